// CStreamSource: the console's side of the streaming server. Login opens a
// probe connection (".rnx") that learns whether the programme is an artist
// programme, then the source connection (".mp3") in the Icecast source style,
// which then carries the MP3 frames that frame delivery queues on it; Flush
// pumps them out. A second connection asks for the listener count (".nln")
// every 10 seconds while on air.
//
// Threads: user-interface thread only. Login and Flush block it (each silent
// stretch up to the connection's 30 s idle time-out); the listener query
// never does. Failures are returned:
// 1 success, 0 failure. The only message Login shows itself is the one for
// an artist programme with the wrong stream format.
#pragma once
#include <cstdint>
#include <string>

#include "Clock.h"
#include "MessageBox.h"
#include "SockClient.h"

namespace net {

// What the source login sends, copied from the console's settings before
// each broadcast. Texts are UTF-8; the ice- values go out as CP932.
struct SourceSettings {
    std::string serverId;  // the programme's mount name
    std::string serverPass;
    std::string programName;
    std::string programUrl;
    std::string programUrl4bbs;
    std::string programGenre;
    std::string programDesc;
    uint16_t bitrateKbps = 0;
    uint32_t sampleRate = 0;
    uint8_t channelMode = 1;  // channel count

    // Copies the fields of the same names from the console's settings.
    template <class Settings>
    void Assign(const Settings& s) {
        serverId = s.serverId;
        serverPass = s.serverPass;
        programName = s.programName;
        programUrl = s.programUrl;
        programUrl4bbs = s.programUrl4bbs;
        programGenre = s.programGenre;
        programDesc = s.programDesc;
        bitrateKbps = s.bitrateKbps;
        sampleRate = s.sampleRate;
        channelMode = s.channelMode;
    }
};

class CStreamSource {
public:
    // Request lines are formatted into buffers of this many bytes, the Basic
    // credential into kCredentialSize; longer values are cut at a character
    // boundary.
    static constexpr uint32_t kLineSize = 1024;
    static constexpr uint32_t kCredentialSize = 256;
    static constexpr uint32_t kListenerPollMs = 10000;
    // How long a listener query may take before it is given up.
    static constexpr uint32_t kListenerLimitMs = 5000;
    static constexpr const char* kArtistFormatMessage =
        "アーティストプログラムへの接続は、\n96kbps/44100Hz/Stereoの設定にしてください。";

    CStreamSource(plat::IClock& clock, plat::IMessageBox& messages);
    // Closes the connections.
    ~CStreamSource();
    CStreamSource(const CStreamSource&) = delete;
    CStreamSource& operator=(const CStreamSource&) = delete;

    // Probe, then source login to host:port with `settings`. 1 logged in
    // (the connection stays open for the stream); 0 failed with the
    // connection reset. The listener query uses the same endpoint; a query
    // or answer left from an earlier broadcast is dropped, as its count is
    // not this broadcast's.
    int Login(const char* host, uint16_t port);
    // The source connection is up and takes frames: logged in, and neither
    // lost nor closed since.
    bool TakesFrames() const { return connection_.writable && connection_.socket != -1; }
    // The source connection is open (whether or not it is up yet).
    bool Connected() const { return connection_.socket != -1; }
    // Queues one frame (`length` bytes, copied) on the source connection as
    // a send-queue block of its own; Flush sends it. 1 queued; 0 when the
    // connection is not up or memory ran out.
    int QueueFrame(const uint8_t* frame, uint32_t length);
    // Pumps out everything queued on the source connection. 1 when all of it
    // went (or nothing was queued); 0 when the connection is lost.
    int Flush();
    // Closes the source connection.
    void Disconnect();

    // On every console tick: nothing off air; on air, starts a ".nln"
    // request at most once per 10 s of the clock and moves the open one
    // along. Never waits: the connect, the request and the answer move in
    // zero-time polls. A query still open after kListenerLimitMs is given
    // up, and the next one starts a whole interval later. Failures are
    // ignored; the display keeps its last text.
    void ListenerQuery(bool onAir);
    // The listener count of the last answer, once the server has closed that
    // query: 1 with *count set, 0 when no complete answer is present. The
    // same answer reads again until the next request.
    int ListenerReply(long* count);
    // A listener query is under way (connecting, sending or awaiting the
    // server's close).
    bool ListenerQueryOpen() const { return queryOpen_; }

    // The probe's reply handler: 1 once the reply header is complete and
    // the body holds a space (the end of its number); then headerEnd,
    // statusLine, status and reason describe it and a zero byte follows the
    // received bytes.
    static int32_t OnSourceReply(CSockClient& connection);
    // Reads the programme offset from a probe answer's body: the number
    // before the first space (which becomes a zero), white space before it
    // skipped. 0 when the zero-terminated body has no space.
    static int ReadProbeBody(char* body, int32_t* offset);

    // The credential: Base64 of "source:" and the password, cut to fit.
    std::string Credential() const;
    // The probe's and the source login's request lines, in order.
    std::string ProbeRequest() const;
    std::string LoginRequest() const;
    std::string ListenerRequest() const;

    // Where the stream source and frame delivery tell the user.
    plat::IMessageBox& Messages() { return messages_; }

    SourceSettings settings;
    int32_t headerEnd = 0;
    char* statusLine = nullptr;
    int16_t status = 0;
    char* reason = nullptr;
    // 0 for an ordinary programme; seconds before the air-time clock reaches
    // zero for an artist programme. Set by Login.
    int32_t programOffset = 0;

    std::string host;  // the endpoint of the last Login
    uint16_t port = 0;
    // Where listener queries go: the numeric address the last Login reached,
    // or `host` when there was none.
    const std::string& ListenerHost() const { return listenerHost_.empty() ? host : listenerHost_; }

private:
    // Tests and benchmarks reach the connections through it: a socket pair
    // stands in for a login, a reply is fed to a parser.
    friend struct StreamSourceAccess;

    int Fail();

    CSockClient connection_;
    CSockClient listenerPoll_;
    plat::IClock& clock_;
    plat::IMessageBox& messages_;
    std::string listenerHost_;
    bool polled_ = false;            // a listener request has been sent
    bool queryOpen_ = false;         // that request has not yet ended
    uint32_t lastListenerPoll_ = 0;  // when it started, or when it was given up
};

// "現在 %ld / 最高 %ld": the listener display.
std::string ListenerText(long count, long peak);

// UTF-8 to CP932 (Shift-JIS as the service's server reads it). Characters
// CP932 lacks and malformed bytes become '?'.
std::string ToCp932(const std::string& utf8);
// Length of the longest prefix of `text` (`cp932` or UTF-8) that holds
// whole characters and is at most `room` bytes.
size_t CutAtCharacter(const std::string& text, size_t room, bool cp932);

}  // namespace net
