/*
 * Implements the library loader over dlopen, dlsym and dlclose; Symbol and Unload accept a null
 * handle, returning null or doing nothing.
 */
#include "Library.h"

#include <dlfcn.h>

namespace plat {

void* DlLibraryLoader::Load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* DlLibraryLoader::Symbol(void* library, const std::string& name) {
    return library ? dlsym(library, name.c_str()) : nullptr;
}

void DlLibraryLoader::Unload(void* library) {
    if (library) dlclose(library);
}

}  // namespace plat
