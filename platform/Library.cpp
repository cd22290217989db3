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

void* FakeLibraryLoader::Load(const std::string& path) {
    auto it = libs_.find(path);
    if (it == libs_.end()) return nullptr;
    ++loaded;
    return &it->second;
}

void* FakeLibraryLoader::Symbol(void* library, const std::string& name) {
    if (!library) return nullptr;
    auto& symbols = *static_cast<std::map<std::string, void*>*>(library);
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
}

void FakeLibraryLoader::Unload(void* library) {
    if (library) --loaded;
}

}  // namespace plat
