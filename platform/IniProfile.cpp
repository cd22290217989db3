#include "Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace plat {
namespace {

// Integers carry this prefix so that a string can never be taken for one;
// a string that happens to start with a prefix is stored behind "sz:".
constexpr const char* kIntPrefix = "dword:";
constexpr const char* kStringPrefix = "sz:";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Makes every missing folder of `folder` readable by the user alone.
bool MakePrivateFolders(const std::string& folder) {
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        size_t next = folder.find('/', at + 1);
        path = folder.substr(0, next);
        at = next;
        if (path.empty()) continue;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes group and other access away from an existing settings file.
void TightenFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        chmod(path.c_str(), st.st_mode & 07700);
}

}  // namespace

struct IniProfile::Impl {
    explicit Impl(const QString& path) : settings(path, QSettings::IniFormat) {}
    QSettings settings;
    // Writes since the last Commit, by "section/name". QSettings only sees
    // them in Commit: left to itself it would write the file from the event
    // loop, creating it with the default mode.
    std::map<std::string, std::string> pending;
};

std::string IniProfile::DefaultPath(const std::string& company, const std::string& profile) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return (base + "/" + QString::fromStdString(company) + "/" + QString::fromStdString(profile) + ".conf")
        .toStdString();
}

IniProfile::IniProfile(const std::string& company, const std::string& profile)
    : IniProfile(DefaultPath(company, profile)) {}

IniProfile::IniProfile(const std::string& filePath)
    : path_(filePath), impl_(std::make_unique<Impl>(QString::fromStdString(filePath))) {
    TightenFile(path_);
}

IniProfile::~IniProfile() {
    if (!impl_->pending.empty()) Commit();
}

std::optional<std::string> IniProfile::Raw(const std::string& section, const std::string& name) {
    if (auto it = impl_->pending.find(section + "/" + name); it != impl_->pending.end()) return it->second;
    QVariant v = impl_->settings.value(QString::fromStdString(section + "/" + name));
    if (!v.isValid()) return std::nullopt;
    // A hand-edited value with commas comes back as a list; keep it as text.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(",").toStdString();
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<uint32_t> IniProfile::GetInt(const std::string& section, const std::string& name) {
    auto raw = Raw(section, name);
    if (!raw || !StartsWith(*raw, kIntPrefix)) return std::nullopt;
    std::string digits = raw->substr(std::string(kIntPrefix).size());
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + uint32_t(d);
    }
    return value;
}

std::optional<std::string> IniProfile::GetString(const std::string& section, const std::string& name) {
    auto raw = Raw(section, name);
    if (!raw || StartsWith(*raw, kIntPrefix)) return std::nullopt;
    if (StartsWith(*raw, kStringPrefix)) return raw->substr(std::string(kStringPrefix).size());
    return raw;
}

bool IniProfile::WriteRaw(const std::string& section, const std::string& name, const std::string& value) {
    impl_->pending[section + "/" + name] = value;
    return true;
}

bool IniProfile::Commit() {
    // Kept for a later Commit when the folder cannot be made.
    if (!MakePrivateFolders(QFileInfo(QString::fromStdString(path_)).absolutePath().toStdString())) return false;
    std::map<std::string, std::string> pending;
    pending.swap(impl_->pending);
    // The file exists, 0600, before the first save: QSettings writes a new
    // temporary file with the old file's mode and renames it over the old one.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    TightenFile(path_);
    for (const auto& [key, value] : pending)
        impl_->settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
    impl_->settings.sync();
    return impl_->settings.status() == QSettings::NoError;
}

bool IniProfile::WriteInt(const std::string& section, const std::string& name, uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%s%08x", kIntPrefix, value);
    return WriteRaw(section, name, text);
}

bool IniProfile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    if (StartsWith(value, kIntPrefix) || StartsWith(value, kStringPrefix))
        return WriteRaw(section, name, kStringPrefix + value);
    return WriteRaw(section, name, value);
}

}  // namespace plat
