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
    // Writes are kept until Commit, which stores them all at once. They
    // return false when the value cannot be kept; callers may ignore it.
    virtual bool WriteInt(const std::string& section, const std::string& name, uint32_t value) = 0;
    virtual bool WriteString(const std::string& section, const std::string& name, const std::string& value) = 0;
    // Stores every write since the last Commit in one go. Returns false
    // when the store cannot be written; what was stored before stays.
    virtual bool Commit() = 0;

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
// file reads as empty. It holds the server password: the folder is made
// 0700 and the file 0600, and a looser existing file is tightened when it
// is opened. Commit writes the whole file once, to a temporary file in the
// same folder that is then renamed over the old one, so that a crash never
// leaves a half-written file; the destructor commits what is left.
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
    bool Commit() override;
    using IProfile::GetInt;
    using IProfile::GetString;

private:
    std::optional<std::string> Raw(const std::string& section, const std::string& name);
    bool WriteRaw(const std::string& section, const std::string& name, const std::string& value);

    std::string path_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
