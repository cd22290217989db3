// The console window, unchanged, on air through the local service's gateway
// to a "remote" Icecast on loopback: the remote's listener count reaches the
// window, a refused login shows the console's own message, and an outage
// of the remote is never shown until it outlasts the gateway's limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "ConsoleFixture.h"
#include "IcecastProcess.h"
#include "Peers.h"
#include "Screenshot.h"

namespace {

using enum ConsoleControls::Id;

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

class GatewayConsole : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        remoteOptions.port = peers::FreePort();
        remoteOptions.sourcePassword = "remote-secret";
        ASSERT_TRUE(remote.Start(remoteOptions));
    }
    void TearDown() override {
        if (dlg && app.engine.onAir) {
            messages.answers = {plat::kIdNo};
            Click(kBroadcast);
        }
        dlg.reset();
        ConsoleFixture::TearDown();
        if (gateway) {
            if (HasFailure()) ADD_FAILURE() << "gateway output:\n" << gateway->Output();
            gateway->Stop();
        }
        remote.Stop();
    }

    // The gateway to the remote; the console's password is the remote's.
    void StartGateway(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--uplink", "icecast://127.0.0.1:" + std::to_string(remote.Port()),
                                         "--settings", work.File("service.conf")};
        args.insert(args.end(), extra.begin(), extra.end());
        gateway = std::make_unique<peers::LocalService>(work.Path(), args, work.File("service.err"));
        ASSERT_TRUE(gateway->Ok()) << TempDir::Read(work.File("service.err"));
        fakes.backends.streamHost = "127.0.0.1";
        fakes.backends.streamPort = gateway->Port();
        dlg = Open();
    }

    void Click(int id) { QTest::mouseClick(dlg->Item(id), Qt::LeftButton); }

    void PressBroadcast(const char* password) {
        dlg->SetItemText(kProgramName, "深夜のラジオ");
        dlg->SetItemText(kServerId, "dj01");
        dlg->SetItemText(kServerPass, password);
        Click(kBroadcast);
    }

    // One console tick with 30 ms of a 440 Hz tone from the microphone.
    void Tick() {
        const snd::PcmFormat& format = fakes.endpoints.openedFormat;
        uint32_t rate = format.rate ? format.rate : 44100;
        uint32_t channels = format.channels ? format.channels : 2;
        uint32_t frames = rate * 30 / 1000;
        std::vector<uint8_t> bytes(frames * channels * 2);
        auto* samples = reinterpret_cast<int16_t*>(bytes.data());
        for (uint32_t i = 0; i < frames; ++i, ++toneFrame)
            for (uint32_t c = 0; c < channels; ++c)
                samples[i * channels + c] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(toneFrame) / rate));
        fakes.endpoints.Push(std::move(bytes));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        clock.Advance(30);
        dlg->ConsoleTick();
        QApplication::processEvents();
    }
    // Ticks for `ms` of real time, or until `done`.
    template <class Done>
    bool TickUntil(Done done, int ms) {
        auto start = Clock::now();
        while (MillisSince(start) < ms) {
            Tick();
            if (done()) return true;
        }
        return done();
    }
    // Ticks for `ms` of real time; true when the window is still on air with
    // nothing shown.
    bool TickFor(int ms) {
        TickUntil([] { return false; }, ms);
        return app.engine.onAir && messages.shown.empty();
    }

    TempDir work;
    service::IcecastOptions remoteOptions;
    service::IcecastProcess remote;
    std::unique_ptr<peers::LocalService> gateway;
    std::unique_ptr<CTsbdjDlg> dlg;
    uint64_t toneFrame = 0;
};

TEST_F(GatewayConsole, TheRemotesListenerCountReachesTheWindow) {
    StartGateway();
    PressBroadcast("remote-secret");
    ASSERT_TRUE(app.engine.onAir) << (messages.shown.empty() ? "" : messages.shown.back());
    Click(kTalk);
    ASSERT_TRUE(TickFor(1500));
    pid_t listener = peers::Spawn({"curl", "-s", "-N", "--max-time", "40", "-o", work.File("heard.mp3"),
                                   "http://127.0.0.1:" + std::to_string(remote.Port()) + "/dj01.mp3"});
    EXPECT_TRUE(TickUntil([&] { return dlg->ItemText(kListeners) == "現在 1 / 最高 1"; }, 30000))
        << dlg->ItemText(kListeners);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-on-air-through-gateway").empty());
    messages.answers = {plat::kIdNo};  // to the question about the recording
    Click(kBroadcast);
    peers::WaitExit(listener, 15000);
    EXPECT_GT(TempDir::Read(work.File("heard.mp3")).size(), 10000u);
}

TEST_F(GatewayConsole, AWrongPasswordForTheRemoteShowsCannotConnectAtOnce) {
    StartGateway();
    auto start = Clock::now();
    PressBroadcast("not-the-remotes");
    EXPECT_LT(MillisSince(start), 2000);
    EXPECT_FALSE(app.engine.onAir);
    EXPECT_EQ(messages.shown, std::vector<std::string>{CTsbdjDlg::kMsgCannotConnect});
    EXPECT_EQ(dlg->ItemText(kListeners), "--");
}

TEST_F(GatewayConsole, AnOutageIsNotShownUntilItOutlastsTheLimit) {
    StartGateway({"--outage-limit", "4"});
    PressBroadcast("remote-secret");
    ASSERT_TRUE(app.engine.onAir) << (messages.shown.empty() ? "" : messages.shown.back());
    ASSERT_TRUE(TickFor(1000));
    kill(remote.Pid(), SIGKILL);
    remote.Stop();
    auto down = Clock::now();
    // On air, with nothing shown, until the limit; then the console's own
    // lost-connection message, once.
    EXPECT_TRUE(TickUntil([&] { return !messages.shown.empty(); }, 20000));
    EXPECT_GE(MillisSince(down), 4000);
    EXPECT_EQ(messages.shown, std::vector<std::string>{CTsbdjDlg::kMsgLost});
    EXPECT_FALSE(app.engine.onAir);
}
