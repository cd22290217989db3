#include "ProcessCpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace onair {

namespace {

// utime + stime of a /proc stat line, in seconds. The command name in
// parentheses may hold spaces, so the fields are counted after its ')'.
double StatSeconds(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return 0;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = strtoull(field.c_str(), nullptr, 10);
        if (index == 15) {
            stime = strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Time on the processor from a schedstat line, -1 without one.
double ScheduledSeconds(const std::string& path) {
    std::ifstream in(path);
    unsigned long long ns = 0;
    if (!(in >> ns)) return -1;
    return double(ns) / 1e9;
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

long VoluntarySwitches(const std::string& statusPath) {
    std::ifstream in(statusPath);
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return atol(line.c_str() + key.size());
    return 0;
}

}  // namespace

ProcessCpu ReadProcessCpu(pid_t pid) {
    ProcessCpu result;
    const std::string base = "/proc/" + std::to_string(pid);
    result.seconds = StatSeconds(base + "/stat");
    DIR* tasks = opendir((base + "/task").c_str());
    if (!tasks) return result;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = base + "/task/" + entry->d_name;
        ThreadCpu thread;
        thread.tid = pid_t(atoi(entry->d_name));
        thread.name = FirstLine(task + "/comm");
        // The scheduler's own count is in nanoseconds; the stat line's is in
        // clock ticks (10 ms), too coarse for a thread that runs a few
        // microseconds at a time over a window of seconds.
        thread.seconds = ScheduledSeconds(task + "/schedstat");
        if (thread.seconds < 0) thread.seconds = StatSeconds(task + "/stat");
        thread.sleeps = VoluntarySwitches(task + "/status");
        result.threads.push_back(thread);
    }
    closedir(tasks);
    return result;
}

std::vector<ThreadCpu> ThreadsBetween(const ProcessCpu& before, const ProcessCpu& after) {
    std::map<pid_t, const ThreadCpu*> earlier;
    for (const ThreadCpu& t : before.threads) earlier[t.tid] = &t;
    std::vector<ThreadCpu> spent;
    for (const ThreadCpu& t : after.threads) {
        ThreadCpu d = t;
        if (auto it = earlier.find(t.tid); it != earlier.end()) {
            d.seconds -= it->second->seconds;
            d.sleeps -= it->second->sleeps;
        }
        spent.push_back(d);
    }
    return spent;
}

}  // namespace onair
