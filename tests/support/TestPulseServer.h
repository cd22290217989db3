// The PulseAudio server of a test: the one ./test shares (its address in
// TSBDJ_TEST_PULSE_SERVER), or a private one with the same null output and
// 440 Hz sine microphone, started here and stopped with this object.
#pragma once
#include <cstdlib>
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
        own_ = std::make_unique<TempDir>();
        if (system(Session("start").c_str()) == 0) address_ = "unix:" + own_->Path() + "/rt/pulse/native";
    }
    ~TestPulseServer() {
        if (own_) (void)!system(Session("stop").c_str());
    }
    TestPulseServer(const TestPulseServer&) = delete;
    TestPulseServer& operator=(const TestPulseServer&) = delete;

    // "unix:<socket>", or empty when no server could be started.
    const std::string& Address() const { return address_; }

private:
    std::string Session(const char* verb) const {
        return std::string(TSBDJ_SOURCE_DIR) + "/scripts/pulse-session " + verb + " " + own_->Path() + "/rt";
    }

    std::unique_ptr<TempDir> own_;
    std::string address_;
};
