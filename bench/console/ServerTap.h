// A tap in front of a server: it listens on 127.0.0.1, relays every
// connection to the server's port untouched, and watches the streams that
// sources send (a request head beginning with SOURCE or PUT, then the
// stream): when the frame carrying each burst of the test signal reached
// it, and when each lump of the stream came. What arrives here is what the
// server receives, before any buffering of its own: Icecast hands its
// listeners an MP3 stream only in packets of 1,400 bytes, which at
// 96 kbit/s holds back what a listener hears by up to 117 ms.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onair {

class ServerTap {
public:
    ~ServerTap() { Stop(); }
    // Listens on 127.0.0.1:port (0 picks a free one) and relays to
    // 127.0.0.1:serverPort.
    bool Start(uint16_t port, uint16_t serverPort);
    void Stop();
    uint16_t Port() const { return port_; }
    // Arrival times (Now()) of the frames in which a burst begins.
    std::vector<double> Onsets() const;
    // Arrival times of the receives that brought stream bytes: the pace of
    // the source's sends (sends closer than a receive apart count as one).
    std::vector<double> Arrivals() const;

private:
    void Accept();
    void Relay(int client);
    int listener_ = -1;
    uint16_t port_ = 0;
    uint16_t serverPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;  // guards the three below
    std::vector<std::thread> relays_;
    std::vector<double> onsets_;
    std::vector<double> arrivals_;
    mutable std::mutex resultsMutex_;
};

}  // namespace onair
