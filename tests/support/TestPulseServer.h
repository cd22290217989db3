// The PulseAudio server of a test: the one ./test shares (its address in
// TSBDJ_TEST_PULSE_SERVER), or a private one with the same null output and
// 440 Hz sine microphone, started here and stopped with this object.
#pragma once
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "TempDir.h"

class TestPulseServer {
public:
    TestPulseServer() {
        if (const char* shared = getenv("TSBDJ_TEST_PULSE_SERVER"); shared && *shared) {
            address_ = shared;
            return;
        }
        StartOwn();
    }
    // Always a server of the test's own, even under ./test: for a test that
    // stops or breaks its server.
    struct Private {};
    explicit TestPulseServer(Private) { StartOwn(); }
    ~TestPulseServer() {
        if (own_) (void)!system(Session("stop").c_str());
    }
    TestPulseServer(const TestPulseServer&) = delete;
    TestPulseServer& operator=(const TestPulseServer&) = delete;

    // "unix:<socket>", or empty when no server could be started.
    const std::string& Address() const { return address_; }
    // The process of a server started here; 0 for the shared one.
    int Pid() const {
        if (!own_) return 0;
        std::ifstream in(own_->Path() + "/rt/pulse.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }

private:
    void StartOwn() {
        own_ = std::make_unique<TempDir>();
        if (system(Session("start").c_str()) == 0) address_ = "unix:" + own_->Path() + "/rt/pulse/native";
    }
    std::string Session(const char* verb) const {
        // A PULSE_SERVER set for another server would answer the script's check.
        return std::string("env -u PULSE_SERVER ") + TSBDJ_SOURCE_DIR + "/scripts/pulse-session " + verb + " " +
               own_->Path() + "/rt";
    }

    std::unique_ptr<TempDir> own_;
    std::string address_;
};
