/*
 * Load hands out the address of the symbol map registered under a path as the library handle,
 * Symbol reads names from it, and `loaded` counts loads minus unloads.
 */
#include "FakeLibraryLoader.h"

namespace plat {

void* FakeLibraryLoader::Load(const std::string& path) {
    auto it = libs_.find(path);
    if (it == libs_.end()) return nullptr;
    ++loaded;
    // Every load of a path returns the same map address.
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
