// Run-time library loading (dlopen/dlsym).
#pragma once
#include <map>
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

// Test loader: libraries are maps of symbol names to addresses, registered
// under a path; any other path fails to load.
class FakeLibraryLoader final : public ILibraryLoader {
public:
    void Add(const std::string& path, std::map<std::string, void*> symbols) { libs_[path] = std::move(symbols); }
    void* Load(const std::string& path) override;
    void* Symbol(void* library, const std::string& name) override;
    void Unload(void* library) override;
    int loaded = 0;

private:
    std::map<std::string, std::map<std::string, void*>> libs_;
};

}  // namespace plat
