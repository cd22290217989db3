#include "AirListener.h"

#include <arpa/inet.h>
#include <mpg123.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TestSignal.h"

namespace onair {

namespace {

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and reads the reply head; true on 200.
bool Tune(int fd, const std::string& mount) {
    const std::string request = "GET /" + mount + " HTTP/1.0\r\nUser-Agent: onair-measure\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
        head += c;
    }
    return head.find(" 200") != std::string::npos;
}

}  // namespace

bool AirListener::Start(uint16_t port, const std::string& mount, int timeoutMs, const std::string& copy) {
    const double end = Now() + timeoutMs / 1000.0;
    while (Now() < end) {
        int fd = Connect(port);
        if (fd >= 0 && Tune(fd, mount)) {
            stopping_ = false;
            thread_ = std::thread(&AirListener::Run, this, fd, copy.empty() ? nullptr : fopen(copy.c_str(), "wb"));
            return true;
        }
        if (fd >= 0) close(fd);
        usleep(200000);
    }
    return false;
}

void AirListener::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<double> AirListener::Onsets() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return onsets_;
}

void AirListener::Run(int fd, FILE* copy) {
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(decoder);
    mpg123_format(decoder, kRate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(decoder);
    // A burst begins in a frame whose peak is loud after at least a quarter
    // second of quiet frames. The console levels the quiet tone up between
    // bursts (to about a fifth of the burst), so the bounds sit above that.
    const int loud = kBurstAmplitude / 2, quiet = kBurstAmplitude * 2 / 5;
    int quietFrames = 0;
    uint8_t buffer[16384];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        const double arrived = Now();
        bytes_ += uint64_t(n);
        if (copy) fwrite(buffer, 1, size_t(n), copy);
        mpg123_feed(decoder, buffer, size_t(n));
        for (;;) {
            off_t frameNumber;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            int rc = mpg123_decode_frame(decoder, &frameNumber, &audio, &bytes);
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) break;
            ++frames_;
            const int16_t* samples = reinterpret_cast<const int16_t*>(audio);
            int peak = 0;
            for (size_t i = 0; i < bytes / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
            if (peak >= loud && quietFrames >= 10) {
                std::lock_guard<std::mutex> hold(mutex_);
                onsets_.push_back(arrived);
            }
            quietFrames = peak < quiet ? quietFrames + 1 : 0;
        }
    }
    mpg123_delete(decoder);
    if (copy) fclose(copy);
    close(fd);
}

std::vector<double> MatchBursts(const std::vector<double>& written, const std::vector<double>& onsets, double from,
                                double to, int* missed) {
    std::vector<double> latencies;
    *missed = 0;
    for (double w : written) {
        if (w < from || w >= to) continue;
        auto first = std::lower_bound(onsets.begin(), onsets.end(), w);
        if (first != onsets.end() && *first - w < 1.0)
            latencies.push_back(*first - w);
        else
            ++*missed;
    }
    return latencies;
}

}  // namespace onair
