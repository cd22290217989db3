// The sound server of a test, reached through the PulseAudio protocol:
//   - TSBDJ_TEST_PULSE_SERVER="unix:<socket>": a server someone else runs;
//   - otherwise, or when asked for with Private{}, a private one started here (scripts/sound-session) and
//     stopped with this object, or by the session itself should the test
//     process die first. TSBDJ_TEST_SOUND_SERVER chooses "pulseaudio" or
//     "pipewire" (PipeWire with WirePlumber and pipewire-pulse; default: the
//     first installed) and TSBDJ_TEST_SOUND_RATE the server's rate (default
//     44100). CTest runs every sound test once per server and rate with
//     these set (tsbdj_add_test ... SOUND_SERVERS).
// Either way the server has a null output "out" described "Headphones" and a
// 440 Hz microphone "mic" described "Sine source at 440 Hz" (half of full
// scale, stereo).
// A server that is asked for but not installed ends the test program with
// kSkipExitCode, which CTest reports as skipped.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "TempDir.h"

class TestPulseServer {
public:
    static constexpr int kSkipExitCode = 77;

    TestPulseServer() {
        if (const char* shared = getenv("TSBDJ_TEST_PULSE_SERVER"); shared && *shared) {
            address_ = shared;
            return;
        }
        StartOwn();
    }
    // Always a server of the test's own, even where a shared one is named:
    // for a test that stops or breaks its server.
    struct Private {};
    explicit TestPulseServer(Private) { StartOwn(); }
    ~TestPulseServer() {
        if (own_) (void)!system((Script() + " stop " + own_->Path() + "/rt").c_str());
    }
    TestPulseServer(const TestPulseServer&) = delete;
    TestPulseServer& operator=(const TestPulseServer&) = delete;

    // "unix:<socket>", or empty when no server could be started.
    const std::string& Address() const { return address_; }
    // "pulseaudio", "pipewire", or empty for a shared server or the default.
    const std::string& Server() const { return server_; }
    // The server's own sample rate (44100 for a shared server).
    int Rate() const { return rate_; }
    // The process that answers the protocol (pulseaudio or pipewire-pulse)
    // of a server started here; 0 for a shared one.
    int Pid() const {
        if (!own_) return 0;
        std::ifstream in(own_->Path() + "/rt/server.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }

private:
    void StartOwn() {
        server_ = Setting("TSBDJ_TEST_SOUND_SERVER", "");
        rate_ = std::atoi(Setting("TSBDJ_TEST_SOUND_RATE", "44100").c_str());
        if (!server_.empty() && !Installed(server_)) {
            fprintf(stderr, "%s is not installed here: the test is skipped.\n", server_.c_str());
            fflush(stderr);
            std::_Exit(kSkipExitCode);
        }
        own_ = std::make_unique<TempDir>();
        std::string start = Script() + " start " + own_->Path() + "/rt --rate " + std::to_string(rate_) +
                            " --watch " + std::to_string(getpid());
        if (!server_.empty()) start += " --server " + server_;
        if (system(start.c_str()) == 0) address_ = "unix:" + own_->Path() + "/rt/pulse/native";
    }
    static std::string Setting(const char* name, const char* fallback) {
        const char* value = getenv(name);
        return value && *value ? value : fallback;
    }
    // (A PULSE_SERVER set for another server would answer the script's check.)
    static std::string Script() {
        return std::string("env -u PULSE_SERVER ") + TSBDJ_SOURCE_DIR + "/scripts/sound-session";
    }
    static bool Installed(const std::string& server) {
        FILE* p = popen((Script() + " servers").c_str(), "r");
        if (!p) return false;
        char line[256] = {};
        const bool read = fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        std::string list = " " + std::string(line, strcspn(line, "\n")) + " ";
        return read && list.find(" " + server + " ") != std::string::npos;
    }

    std::unique_ptr<TempDir> own_;
    std::string address_;
    std::string server_;
    int rate_ = 44100;
};
