// Broadcast control without a server: the programme fields, the recording's
// name, the stop, the air time, and a connection lost at the first block.
#include <gtest/gtest.h>

#include <ctime>

#include "BroadcastFixture.h"
#include "FrameDelivery.h"

namespace {

using Check = BroadcastControl::Check;

class BroadcastControlTest : public BroadcastFixture {};

TEST_F(BroadcastControlTest, FieldsAreTakenInOrderUpToTheFirstTooShort) {
    struct Case {
        BroadcastControl::Fields fields;
        const char* refusal;  // null: accepted
        int taken;            // fields in the settings afterwards
    };
    const Case cases[] = {
        {{"A", "dj01", "secret"}, BroadcastControl::kMsgShortName, 1},
        {{"AB", "dj", "secret"}, BroadcastControl::kMsgBadId, 2},
        {{"AB", "dj1", "pw"}, BroadcastControl::kMsgBadPass, 3},
        // Lengths count the bytes that go on the wire, in CP932: a full-width
        // character is two there (three in UTF-8).
        {{"あ", "あ", "secret"}, BroadcastControl::kMsgBadId, 2},
        {{"AB", "dj1", "あ"}, BroadcastControl::kMsgBadPass, 3},
        {{"A", "あい", "あい"}, BroadcastControl::kMsgShortName, 1},
        {{"あ", "あい", "abc"}, nullptr, 3},
    };
    BroadcastControl& control = Control();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.programName + " / " + c.fields.serverId + " / " + c.fields.serverPass);
        settings.programName = settings.serverId = settings.serverPass = "before";
        recordFilePath.clear();
        engine.mixStarted = true;
        std::string refusal;
        const Check check = control.Prepare(c.fields, refusal);
        EXPECT_EQ(check, c.refusal ? Check::Refused : Check::Accepted);
        EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
        const std::string typed[] = {c.fields.programName, c.fields.serverId, c.fields.serverPass};
        const std::string* held[] = {&settings.programName, &settings.serverId, &settings.serverPass};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(*held[k], k < c.taken ? typed[k] : "before") << k;
        // Only an accepted start names its recording.
        EXPECT_EQ(recordFilePath.empty(), c.refusal != nullptr);
        EXPECT_FALSE(engine.mixStarted);
        EXPECT_FALSE(engine.onAir);
    }
}

TEST_F(BroadcastControlTest, PressedWhileOnAirChangesNothingButTheAirTimesStart) {
    BroadcastControl& control = Control();
    engine.onAir = true;
    engine.mixStarted = true;
    std::string refusal;
    EXPECT_EQ(control.Prepare({"A", "", ""}, refusal), Check::OnAirAlready);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(settings.programName, "My talk show");
    EXPECT_TRUE(recordFilePath.empty());
    EXPECT_FALSE(engine.mixStarted);
}

TEST_F(BroadcastControlTest, TheRecordingIsNamedAfterTheLocalTimeInTheRecordFolder) {
    struct tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    EXPECT_EQ(RecordingName(when), "20260102030405.mp3");
    std::string refusal;
    ASSERT_EQ(Control().Prepare({"AB", "dj1", "pw1"}, refusal, when), Check::Accepted);
    EXPECT_EQ(recordFilePath, records.Path() + "/20260102030405.mp3");
}

TEST_F(BroadcastControlTest, AirTimeCountsFromTheFirstMixOnAirOnly) {
    BroadcastControl& control = Control();
    onAirStartTime = clock.Now();
    struct Step {
        bool onAir;
        bool mixStarted;
        uint32_t advance;
        int32_t programOffset;
        const char* shown;  // "" leaves the display as it is
    };
    const Step steps[] = {
        {false, true, 0, 0, ""},
        {true, false, 0, 0, ""},
        {true, true, 65370, 0, "0:01:05.37"},
        // An artist programme starts below zero.
        {true, true, 0, 70, "-0:00:04.63"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.shown);
        engine.onAir = s.onAir;
        engine.mixStarted = s.mixStarted;
        source.programOffset = s.programOffset;
        clock.Advance(s.advance);
        EXPECT_EQ(control.Tick().airTime, s.shown);
    }
}

// Output to send, but no connection: the first block is refused, and the
// broadcast ends at once.
TEST_F(BroadcastControlTest, ALostConnectionEndsTheBroadcastOnce) {
    BroadcastControl& control = Control();
    engine.onAir = true;
    Encoded(Frames(2, 1));
    const BroadcastTick lost = control.Tick();
    EXPECT_TRUE(lost.lost);
    EXPECT_FALSE(engine.onAir);
    EXPECT_EQ(encoded.count, 0);
    EXPECT_EQ(sentBytes, 0u);
    // Silenced, as at a stop: the ring does not replay the last second.
    EXPECT_TRUE(monitor.Resync());
    EXPECT_EQ(lost.recordFailure, "");
    EXPECT_EQ(lost.listeners, "");
    Encoded(Frames(1, 2));
    EXPECT_FALSE(control.Tick().lost);  // off air, nothing is sent
    EXPECT_EQ(encoded.count, 1);
}

TEST_F(BroadcastControlTest, OutputIsHeldBackUntilItHoldsMoreThanTheThreshold) {
    BroadcastControl& control = Control();
    engine.onAir = true;
    Encoded(std::string(BroadcastControl::kSendThreshold, '\0'));
    EXPECT_FALSE(control.Tick().lost);  // not yet tried, so not found lost
    EXPECT_EQ(encoded.count, 1);
    EXPECT_TRUE(engine.onAir);
}

TEST_F(BroadcastControlTest, AStopEndsTheRecordingAndAsksAboutItsFolder) {
    BroadcastControl& control = Control();
    std::string refusal;
    ASSERT_EQ(control.Prepare({"AB", "dj1", "pw1"}, refusal), Check::Accepted);
    engine.onAir = true;
    engine.mixStarted = true;
    recording.SetPath(recordFilePath);
    const std::string frame = Frames(1, 1);
    recording.Append(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()));
    ASSERT_TRUE(recording.IsOpen());
    EXPECT_TRUE(control.Stop());
    EXPECT_FALSE(engine.onAir);
    EXPECT_FALSE(engine.mixStarted);
    EXPECT_FALSE(recording.IsOpen());
    EXPECT_TRUE(monitor.Resync());
    EXPECT_EQ(control.RecordingEndedQuestion(),
              "放送の録音が終わりました。\n\n" + recordFilePath + "\n\nこのフォルダを開きますか？");
    // Nothing was recorded the second time.
    EXPECT_FALSE(control.Stop());
}

}  // namespace
