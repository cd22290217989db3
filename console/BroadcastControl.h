// BroadcastControl: going on air and off, and the broadcast's share of each
// console tick. It checks the programme fields, logs in and names the
// recording, sends the encoder's output and notices a lost connection, keeps
// the air time and the listener count, and hands back states and the texts
// to show. The console window only sets its captions from them and shows the
// messages; no Qt here.
//
// User-interface thread only. The login and the tick's flush block it, as
// the stream source's do; nothing else waits.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "BlockList.h"
#include "Clock.h"
#include "EngineState.h"
#include "Recording.h"
#include "Settings.h"
#include "SoundMonitor.h"
#include "StreamSource.h"

// What the control works on; all of it outlives the control. The last four
// fields are the broadcast's own record, kept where the rest of the console
// (and the tests) read them.
struct BroadcastParts {
    EngineState& engine;
    Settings& settings;
    net::CStreamSource& source;
    Recording& recording;    // written as the frames go out, when recording is on
    CBlockList& encoded;     // the encoder's output, taken block by block on air
    CSoundMonitor& monitor;  // silenced whenever a broadcast starts or ends
    plat::IClock& clock;
    // The streaming server, read at every login.
    const std::string& host;
    const uint16_t& port;
    uint32_t& onAirStartTime;     // the clock at the login
    long& maxListeners;           // the highest count of this broadcast
    uint64_t& sentBytes;          // MP3 bytes handed to the connection, ever
    std::string& recordFilePath;  // this broadcast's recording, folder included
};

// What one tick of the console came to for the broadcast. Empty texts leave
// their display as it is.
struct BroadcastTick {
    std::string airTime;
    // The connection was lost: the broadcast has ended (recording closed,
    // output dropped, monitor silenced) and the DJ is to see kMsgLost.
    bool lost = false;
    // The recording failed; to be shown from the event loop, outside the
    // tick, so that the ticks behind the box go on sending.
    std::string recordFailure;
    std::string listeners;
};

class BroadcastControl {
public:
    // Refusals of the programme fields, in the order they are checked, with
    // the least number of bytes each must have on the wire (in CP932).
    static constexpr const char* kMsgShortName = "番組名が短すぎます。";
    static constexpr const char* kMsgBadId = "IDを正しく入力してください。";
    static constexpr const char* kMsgBadPass = "パスワードを正しく入力してください。";
    static constexpr size_t kMinNameBytes = 2;
    static constexpr size_t kMinIdBytes = 3;
    static constexpr size_t kMinPassBytes = 3;
    static constexpr const char* kMsgCannotConnect = "サーバーへ接続できません。\n少し時間をおいて再試行してください。";
    static constexpr const char* kMsgLost =
        "サーバーとの接続が切れました。\nＩＤおよびパスワードは間違いありませんか？\n二重に接続しようとしていませんか？\n";
    // The listener display through a broadcast's life.
    static constexpr const char* kListenersConnecting = "サーバーへ接続中...";
    static constexpr const char* kListenersOnAir = "放送中";
    static constexpr const char* kListenersNone = "--";
    // The encoder's output is held back until it holds more than this.
    static constexpr uint32_t kSendThreshold = 128;

    explicit BroadcastControl(const BroadcastParts& parts) : p_(parts) {}

    // The three programme fields as the DJ typed them (UTF-8).
    struct Fields {
        std::string programName;
        std::string serverId;
        std::string serverPass;
    };
    enum class Check { OnAirAlready, Refused, Accepted };
    // The broadcast button pressed in, before the login. The air time waits
    // for the next first mix. Already on air: nothing more. Otherwise the
    // fields go into the settings in order, up to the first one too short,
    // whose refusal is put in `refusal`; when all pass, this broadcast's
    // recording is named after the local time `now`.
    Check Prepare(const Fields& fields, std::string& refusal, time_t now = time(nullptr));
    // The login to the streaming server with the settings; blocks. On
    // success the broadcast is on air from now: listener peak and monitor
    // reset, output made before this start dropped. False when the server
    // cannot be reached or refuses (show kMsgCannotConnect).
    bool GoOnAir();
    // The broadcast button released: off air, the recording closed, the
    // connection closed, the monitor silenced. True when a recording was
    // open; RecordingEndedQuestion then asks whether to open its folder.
    bool Stop();
    std::string RecordingEndedQuestion() const;

    // The broadcast's part of a console tick, after the mixer's pass: the
    // air time (on air, once mixing has started), the encoder's output sent
    // and flushed, a recording failure, the listener query and its count.
    BroadcastTick Tick();

private:
    // True when all the encoder's output went out; false when the connection
    // is lost.
    bool SendEncoded();
    void EndLost();
    std::string ListenerText();

    BroadcastParts p_;
};

// "YYYYMMDDhhmmss.mp3" of the local time `now`: the recording's file name.
std::string RecordingName(time_t now);
