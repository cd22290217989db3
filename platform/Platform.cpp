/*
 * Finds the running executable through the /proc/self/exe link and cuts a path down to its base
 * name.
 */
#include "Platform.h"

#include <unistd.h>

#include <climits>

namespace plat {

std::string ExecutablePath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    // A failed or empty read yields an empty path.
    if (n <= 0) return {};
    return std::string(buffer, size_t(n));
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace plat
