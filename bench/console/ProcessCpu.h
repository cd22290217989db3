// CPU time of a running process read from /proc: the whole process (every
// thread, also the ones that have ended) and each live thread with its name
// and how often it went to sleep by itself (its wake-ups).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace onair {

struct ThreadCpu {
    pid_t tid = 0;
    std::string name;
    double seconds = 0;   // on the processor (user + system where the scheduler does not say)
    long sleeps = 0;      // voluntary context switches
};

struct ProcessCpu {
    double seconds = 0;  // user + system of every thread, ended ones included
    std::vector<ThreadCpu> threads;
};

// Empty (seconds 0, no threads) when the process has gone.
ProcessCpu ReadProcessCpu(pid_t pid);

// What each thread spent between two readings, named as at the later one;
// threads that started in between count from zero.
std::vector<ThreadCpu> ThreadsBetween(const ProcessCpu& before, const ProcessCpu& after);

}  // namespace onair
