// Data resources built into the program, found by numeric identifier and
// type name, in the four steps of the system's resource calls: find, size,
// load, lock. The sound effects are resources of type "ZIRIVIVA". The data
// stays where the program holds it; nothing is copied.
// Any thread; the table never changes.
#pragma once
#include <cstdint>
#include <cstring>

namespace plat {

// One built-in resource.
struct ResourceEntry {
    uint32_t id;
    const char* type;
    const uint8_t* data;
    uint32_t size;
};

class IResourceModule {
public:
    virtual ~IResourceModule() = default;
    // The resource with this identifier and type, or null.
    virtual const ResourceEntry* Find(uint32_t id, const char* type) const = 0;
    virtual uint32_t SizeOf(const ResourceEntry* resource) const = 0;
    // A handle to the loaded data, or null when it cannot be loaded.
    virtual const void* Load(const ResourceEntry* resource) const = 0;
    // The first byte of loaded data, or null when it cannot be locked.
    virtual const uint8_t* Lock(const void* loaded) const = 0;
};

// A module whose resources are a table in memory.
class TableResourceModule final : public IResourceModule {
public:
    TableResourceModule(const ResourceEntry* entries, size_t count) : entries_(entries), count_(count) {}
    const ResourceEntry* Find(uint32_t id, const char* type) const override {
        for (size_t i = 0; i < count_; ++i)
            if (entries_[i].id == id && std::strcmp(entries_[i].type, type) == 0) return &entries_[i];
        return nullptr;
    }
    uint32_t SizeOf(const ResourceEntry* resource) const override { return resource ? resource->size : 0; }
    const void* Load(const ResourceEntry* resource) const override { return resource; }
    const uint8_t* Lock(const void* loaded) const override {
        return loaded ? static_cast<const ResourceEntry*>(loaded)->data : nullptr;
    }

private:
    const ResourceEntry* entries_;
    size_t count_;
};

}  // namespace plat
