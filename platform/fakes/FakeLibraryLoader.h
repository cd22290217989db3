// The library loader the tests hand symbols to.
#pragma once
#include <map>
#include <string>

#include "Library.h"

namespace plat {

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
