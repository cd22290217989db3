/*
 * Creates a uniquely named folder under /tmp with mkdtemp, writes and reads whole files in it as
 * raw bytes, and deletes the folder with everything in it on destruction.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    char pattern[] = "/tmp/tsbdj-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the created path.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec instead of being thrown, so the destructor never throws; a failed removal
    // leaves files behind.
    std::error_code ec;
    // Read-only entries are made writable first so that they can go too.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string path = File(name);
    // Binary mode writes content byte for byte and truncates an existing file. A failed open is
    // not reported; the path is still returned.
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

// A file that cannot be opened gives an empty string.
std::string TempDir::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
