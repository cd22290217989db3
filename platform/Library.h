// Run-time library loading (dlopen/dlsym).
#pragma once
#include <string>

namespace plat {

class ILibraryLoader {
public:
    virtual ~ILibraryLoader() = default;
    // Returns an opaque handle, or null when the library cannot be loaded.
    virtual void* Load(const std::string& path) = 0;
    // Returns the address of an exported symbol, or null.
    virtual void* Symbol(void* library, const std::string& name) = 0;
    virtual void Unload(void* library) = 0;
};

class DlLibraryLoader final : public ILibraryLoader {
public:
    void* Load(const std::string& path) override;
    void* Symbol(void* library, const std::string& name) override;
    void Unload(void* library) override;
};

}  // namespace plat
