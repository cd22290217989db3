// Another process holding a named mutex, as a second running program would.
// It takes the mutex when constructed and ends, which lets the kernel release
// the mutex, when released or destroyed; closing the pipe is what ends it, so
// a failed assertion in the test never leaves it waiting.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "NamedMutex.h"

class MutexHolderProcess {
public:
    MutexHolderProcess(const std::string& folder, const char* name) {
        int ready[2], release[2];
        if (pipe(ready) != 0) return;
        if (pipe(release) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            plat::NamedMutex mutex(folder);
            char ok = mutex.Create(name) ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(release[0], &c, 1);  // returns once the test's end is closed
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 0;
        held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~MutexHolderProcess() { Release(); }
    MutexHolderProcess(const MutexHolderProcess&) = delete;
    MutexHolderProcess& operator=(const MutexHolderProcess&) = delete;

    bool Held() const { return held_; }

    // Ends the holder and waits until it is gone.
    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};
