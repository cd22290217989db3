/*
 * Keeps each value under the key "Section/name", tagged int or string: a read finds nothing when
 * the key is absent or holds the other type, and a write replaces both value and type.
 */
#include "MemoryProfile.h"

namespace plat {

std::optional<uint32_t> MemoryProfile::GetInt(const std::string& section, const std::string& name) {
    auto it = values_.find(section + "/" + name);
    if (it == values_.end() || !it->second.isInt) return std::nullopt;
    return it->second.number;
}

std::optional<std::string> MemoryProfile::GetString(const std::string& section, const std::string& name) {
    auto it = values_.find(section + "/" + name);
    if (it == values_.end() || it->second.isInt) return std::nullopt;
    return it->second.text;
}

bool MemoryProfile::WriteInt(const std::string& section, const std::string& name, uint32_t value) {
    // Logged before the failure check, so a refused write still appears in writeLog.
    writeLog += section + "/" + name + ";";
    if (failWrites) return false;
    values_[section + "/" + name] = Value{true, value, {}};
    return true;
}

bool MemoryProfile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    writeLog += section + "/" + name + ";";
    if (failWrites) return false;
    values_[section + "/" + name] = Value{false, 0, value};
    return true;
}

}  // namespace plat
