/*
 * Takes a broadcast through its life on the parts in p_: Prepare checks the three programme fields
 * and names the recording, GoOnAir logs in with them, each Tick sends the encoder's blocks, reads
 * the air time and the listener count, and Stop or EndLost take it off air again. Prepare must
 * come before GoOnAir, since the recording path GoOnAir hands to the recording is only set there.
 * The engine's onAir flag is the state all of them share: Tick does its sending and listener
 * reading only while it is set.
 */
#include "BroadcastControl.h"

#include <algorithm>
#include <cstdio>

#include "AirClock.h"
#include "FrameDelivery.h"

std::string RecordingName(time_t now) {
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[80];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d.mp3", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

namespace {

// Takes `text` into `member`; true when it has at least `minimum` bytes as
// it goes on the wire: the server counts them in CP932.
bool TakeField(std::string& member, const std::string& text, size_t minimum) {
    // The text is kept in the settings even when it is refused, so the DJ's typing is not lost.
    member = text;
    return net::ToCp932(member).size() >= minimum;
}

}  // namespace

BroadcastControl::Check BroadcastControl::Prepare(const Fields& fields, std::string& refusal, time_t now) {
    EngineState& e = p_.engine;
    Settings& s = p_.settings;
    // Cleared before any check, even when already on air, so the air time stops until mixing
    // starts again.
    e.mixStarted = false;
    if (e.onAir) return Check::OnAirAlready;
    // Checked in order and stopped at the first failure, so later fields keep their earlier
    // settings.
    if (!TakeField(s.programName, fields.programName, kMinNameBytes)) refusal = kMsgShortName;
    else if (!TakeField(s.serverId, fields.serverId, kMinIdBytes)) refusal = kMsgBadId;
    else if (!TakeField(s.serverPass, fields.serverPass, kMinPassBytes)) refusal = kMsgBadPass;
    else {
        // The folder is joined with no separator, so it must end in one, as installDir does.
        p_.recordFilePath = s.recordFolder + RecordingName(now);
        return Check::Accepted;
    }
    return Check::Refused;
}

bool BroadcastControl::GoOnAir() {
    net::CStreamSource& source = p_.source;
    source.settings.Assign(p_.settings);
    // With recording off the path is emptied.
    p_.recording.SetPath(p_.settings.recordEnabled ? p_.recordFilePath : "");
    // A failed login changes nothing else: still off air, peak and monitor as they were.
    if (!source.Login(p_.host.c_str(), p_.port)) return false;
    p_.maxListeners = 0;
    p_.monitor.Reset();
    // Whatever the encoder made before this start belongs to no broadcast.
    p_.encoded.Clear();
    p_.engine.onAir = true;
    // The start time AirTimeText measures the air time from.
    p_.onAirStartTime = p_.clock.Now();
    return true;
}

bool BroadcastControl::Stop() {
    p_.engine.mixStarted = false;
    p_.engine.onAir = false;
    bool recorded = p_.recording.Close() != 0;
    p_.source.Disconnect();
    p_.monitor.Reset();
    return recorded;
}

std::string BroadcastControl::RecordingEndedQuestion() const {
    return "放送の録音が終わりました。\n\n" + p_.recordFilePath + "\n\nこのフォルダを開きますか？";
}

BroadcastTick BroadcastControl::Tick() {
    BroadcastTick tick;
    EngineState& e = p_.engine;
    if (e.onAir && e.mixStarted) tick.airTime = AirTimeText(p_.clock.Now(), p_.onAirStartTime, p_.source.programOffset);
    // Short-circuits: nothing is sent off air, and output of 128 bytes or fewer waits for a later
    // tick.
    if (e.onAir && p_.encoded.totalBytes > kSendThreshold && !SendEncoded()) {
        EndLost();
        tick.lost = true;
    }
    // Checked on every tick, on air or not.
    if (p_.recording.TakeFailure()) tick.recordFailure = RecordFileMessage(p_.recording.Path());
    tick.listeners = ListenerText();
    return tick;
}

bool BroadcastControl::SendEncoded() {
    CBlockList& output = p_.encoded;
    // A block leaves the list only once delivered; on a failure it and those after it stay until
    // EndLost clears them.
    while (Block* block = output.head) {
        if (!DeliverEncoded(p_.source, p_.recording, block->data, block->position)) return false;
        p_.sentBytes += block->position;
        output.Remove(block);
    }
    // The flush decides too: the blocks may all be handed over and the connection still count as
    // lost.
    return p_.source.Flush() != 0;
}

void BroadcastControl::EndLost() {
    // The recording ends here too, so that the next broadcast writes its
    // own file.
    p_.encoded.Clear();
    p_.engine.onAir = false;
    EndLostBroadcast(p_.source, p_.recording);
    // Silenced as at a stop, or the ring would replay the last second.
    p_.monitor.Reset();
}

std::string BroadcastControl::ListenerText() {
    // The query goes out on every tick; the reply is only read on air, and off air the empty text
    // leaves the display as it is.
    p_.source.ListenerQuery(p_.engine.onAir);
    long count = 0;
    if (!p_.engine.onAir || !p_.source.ListenerReply(&count)) return {};
    // Keeps the peak, which GoOnAir resets.
    p_.maxListeners = std::max(p_.maxListeners, count);
    return net::ListenerText(count, p_.maxListeners);
}
