// Per-user profile store: sections of typed values under the company key
// and the executable's name (the registry profile of the original system).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plat {

class IProfile {
public:
    virtual ~IProfile() = default;
    // A value that is missing or stored with the other type reads as nullopt.
    virtual std::optional<uint32_t> GetInt(const std::string& section, const std::string& name) = 0;
    virtual std::optional<std::string> GetString(const std::string& section, const std::string& name) = 0;
    // Return false when the store cannot be written; callers may ignore it.
    virtual bool WriteInt(const std::string& section, const std::string& name, uint32_t value) = 0;
    virtual bool WriteString(const std::string& section, const std::string& name, const std::string& value) = 0;

    uint32_t GetInt(const std::string& section, const std::string& name, uint32_t fallback) {
        return GetInt(section, name).value_or(fallback);
    }
    std::string GetString(const std::string& section, const std::string& name, const std::string& fallback) {
        return GetString(section, name).value_or(fallback);
    }
};

// The real store: an INI file, "~/.config/<company>/<profile>.conf", one
// group per section. Integers are written as "dword:XXXXXXXX" and strings
// as text, so that each value keeps its type. An unreadable or damaged
// file reads as empty; every write goes to the file at once.
class IniProfile final : public IProfile {
public:
    IniProfile(const std::string& company, const std::string& profile);
    explicit IniProfile(const std::string& filePath);
    ~IniProfile() override;

    static std::string DefaultPath(const std::string& company, const std::string& profile);
    const std::string& Path() const { return path_; }

    std::optional<uint32_t> GetInt(const std::string& section, const std::string& name) override;
    std::optional<std::string> GetString(const std::string& section, const std::string& name) override;
    bool WriteInt(const std::string& section, const std::string& name, uint32_t value) override;
    bool WriteString(const std::string& section, const std::string& name, const std::string& value) override;
    using IProfile::GetInt;
    using IProfile::GetString;

private:
    std::optional<std::string> Raw(const std::string& section, const std::string& name);
    bool WriteRaw(const std::string& section, const std::string& name, const std::string& value);

    std::string path_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Test store kept in memory; values keep their type as in the real store.
class MemoryProfile final : public IProfile {
public:
    std::optional<uint32_t> GetInt(const std::string& section, const std::string& name) override;
    std::optional<std::string> GetString(const std::string& section, const std::string& name) override;
    bool WriteInt(const std::string& section, const std::string& name, uint32_t value) override;
    bool WriteString(const std::string& section, const std::string& name, const std::string& value) override;
    using IProfile::GetInt;
    using IProfile::GetString;

    // Order of the writes as "Section/name", for tests of the save order.
    std::string writeLog;
    bool failWrites = false;

private:
    struct Value {
        bool isInt = false;
        uint32_t number = 0;
        std::string text;
    };
    std::map<std::string, Value> values_;
};

}  // namespace plat
