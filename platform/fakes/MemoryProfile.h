// The profile store the tests use, kept in memory.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Profile.h"

namespace plat {

// Test store kept in memory; values keep their type as in the real store.
class MemoryProfile final : public IProfile {
public:
    std::optional<uint32_t> GetInt(const std::string& section, const std::string& name) override;
    std::optional<std::string> GetString(const std::string& section, const std::string& name) override;
    bool WriteInt(const std::string& section, const std::string& name, uint32_t value) override;
    bool WriteString(const std::string& section, const std::string& name, const std::string& value) override;
    bool Commit() override {
        ++commits;
        return !failWrites;
    }
    using IProfile::GetInt;
    using IProfile::GetString;

    int commits = 0;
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
