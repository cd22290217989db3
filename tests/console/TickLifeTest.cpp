// The console tick's life off air: it sleeps while nothing it shows or
// plays can change, and it is woken for everything that can. Driven on the
// real window with the fake microphone fed in real time, as the capture
// thread would be by a sound server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <cstring>
#include <vector>

#include "BroadcastControl.h"
#include "ConsoleFixture.h"
#include "MediaCorpus.h"
#include "Meter.h"
#include "Screenshot.h"
#include "SongList.h"
#include "WhenReady.h"
#include "WinConfig.h"

namespace {

using enum ConsoleControls::Id;

// Counts the timer events a window receives: each is one wake-up of the
// user-interface thread for the console tick.
class TimerCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return false;
    }
};

class TickLife : public ConsoleFixture {
protected:
    // Runs the window for about `ms` of real time, moving the test clock in
    // step and feeding the microphone a 10 ms piece at `level` every 10 ms.
    void Run(int ms) {
        QElapsedTimer real;
        real.start();
        qint64 fed = 0;
        while (real.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qSleep(2);
            const qint64 now = real.elapsed();
            for (; fed + 10 <= now; fed += 10) {
                clock.Advance(10);
                if (feeding) fakes.endpoints.Push(Piece(level));
            }
        }
    }
    template <class Pred>
    bool RunUntil(Pred done, int limitMs = 15000) {
        for (int t = 0; t < limitMs; t += 20) {
            if (done()) return true;
            Run(20);
        }
        return done();
    }
    // 10 ms of the input's format: every sample of the magnitude `level`.
    std::vector<uint8_t> Piece(int16_t value) const {
        const snd::PcmFormat f = app.input->Format();
        std::vector<int16_t> s(size_t(f.rate / 100) * f.channels);
        for (size_t i = 0; i < s.size(); ++i) s[i] = (i / f.channels) % 2 ? int16_t(-value) : value;
        std::vector<uint8_t> bytes(s.size() * 2);
        memcpy(bytes.data(), s.data(), bytes.size());
        return bytes;
    }
    std::unique_ptr<CTsbdjDlg> OpenAndLetItSleep() {
        auto dlg = Open();
        // The start-up picture's marks fall first (700 ms, then a row a tick).
        EXPECT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0; })) << "the tick never went to sleep";
        return dlg;
    }
    const MeterModel& Meter(CTsbdjDlg& dlg) { return dlg.Meter()->Model(); }

    bool feeding = true;
    int16_t level = 600;
};

TEST_F(TickLife, AQuietConsoleDoesNotTickAndItsCaptureQueueDoesNotGrow) {
    auto dlg = OpenAndLetItSleep();
    ASSERT_EQ(Meter(*dlg).LitRows(0), 1u) << "the quiet input's bar is the bottom row";
    TimerCounter timers;
    dlg->installEventFilter(&timers);
    int most = 0;
    for (int i = 0; i < 50; ++i) {
        Run(20);
        most = std::max(most, int(app.input->Queue().Snapshot().count));
    }
    EXPECT_EQ(timers.count, 0) << "timer wake-ups in a quiet second";
    EXPECT_EQ(dlg->TickInterval(), 0);
    EXPECT_LE(most, 2) << "blocks piled up in the capture queue while the tick slept";
    EXPECT_LE(fakes.endpoints.Pending(), 5u) << "the capture side kept up";

    // A silent input (nothing captured at all) is just as quiet.
    feeding = false;
    timers.count = 0;
    Run(500);
    EXPECT_EQ(timers.count, 0);
}

TEST_F(TickLife, ABurstBeforeAirMovesTheMeterWhichFallsBackAndSleepsAgain) {
    auto dlg = OpenAndLetItSleep();
    level = 20000;
    ASSERT_TRUE(RunUntil([&] { return Meter(*dlg).Level(0) >= 20000; }, 3000)) << "the meter froze: no wake";
    Run(60);
    level = 600;
    // The bar drops back while the mark stays in row 19 for 700 ms.
    ASSERT_TRUE(RunUntil([&] { return Meter(*dlg).LitRows(0) == (1u | 1u << 19); }, 3000));
    const uint32_t dropped = clock.Now();
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-meter-mark-held-before-air").empty());
    // Then the mark falls a row a tick down to the bar, and the tick sleeps.
    ASSERT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0 && Meter(*dlg).LitRows(0) == 1u; }, 6000))
        << "the hold mark never fell back";
    EXPECT_GE(clock.Now() - dropped, 600u) << "the mark was not held";
    EXPECT_EQ(Meter(*dlg).LitRows(1), 1u);
    // The picture on screen is the model's.
    QApplication::processEvents();
    const QImage shot = dlg->Meter()->grab().toImage();
    const int w = (shot.width() - 6) / 2;
    EXPECT_EQ(shot.pixelColor(2 + w / 2, 2 + 31 * 3), QColor(0, 255, 0)) << "the bottom row lit";
    EXPECT_EQ(shot.pixelColor(2 + w / 2, 2 + (31 - 19) * 3), QColor(0, 0, 0)) << "the mark has gone";
}

// The settings dialog reopens the input (here in stereo) while the tick
// sleeps: the new capture keeps the resting meter and wakes the tick for a
// burst as the old one did.
TEST_F(TickLife, AfterTheSettingsReopenTheInputABurstStillWakesTheMeter) {
    auto dlg = OpenAndLetItSleep();
    const int opens = int(fakes.endpoints.tried.size());
    WhenModalDialog([](plat::Dialog& config) {
        config.CheckItem(CWinConfig::kStereo, true);
        config.SendCommand(CWinConfig::kStereo);
        config.SendCommand(1);
    });
    QTest::mouseClick(dlg->Item(kSettings), Qt::LeftButton);
    ASSERT_GT(int(fakes.endpoints.tried.size()), opens) << "the input was not reopened";
    ASSERT_EQ(app.input->Format().channels, 2);
    ASSERT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0; })) << "the tick never slept after the settings";
    level = 20000;
    ASSERT_TRUE(RunUntil([&] { return Meter(*dlg).Level(0) >= 20000 && Meter(*dlg).Level(1) >= 20000; }, 3000))
        << "the meter froze after the input was reopened";
    level = 600;
    EXPECT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0 && Meter(*dlg).LitRows(1) == 1u; }, 6000))
        << "the meter did not fall back to rest";
    for (auto& m : messages.shown) ADD_FAILURE() << m;
}

TEST_F(TickLife, ASongDroppedWhileTheTickSleepsIsPrepared) {
    TempDir songs;
    const std::string wav = MakeWav(songs.Path(), "song", 12.0, 22050, 1);
    const std::string mp3 = Lame(songs.Path(), "song.mp3", wav, "-b 32");
    auto dlg = OpenAndLetItSleep();
    dlg->ItemAs<CSongList>(kSongList)->OnDropFiles({mp3});
    EXPECT_TRUE(RunUntil([&] { return dlg->ItemText(kSongStatus) == "READY"; }))
        << "the dropped song was never prepared";
    EXPECT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0; })) << "the tick went on after the song was ready";
}

// The queue overflows while nothing drains it, as behind the box a lost
// connection opens inside the tick: every dropped delivery is a "full" for
// the listener display. They are all shown before the tick sleeps, not kept
// for whatever wakes it next (the next broadcast's first ticks).
TEST_F(TickLife, OverflowNoticesAreShownBeforeTheTickSleepsNotAfterTheNextWake) {
    auto dlg = OpenAndLetItSleep();
    app.input->Queue().KeepOnlyNewest(false);
    auto delivered = [&] {
        for (int i = 0; i < 5000 && fakes.endpoints.Pending() > 0; ++i) QTest::qSleep(1);
        return fakes.endpoints.Pending() == 0;
    };
    // No events run here: the tick neither drains the queue nor sees a wake.
    for (int i = 0; i < 500 && !app.input->Full(); ++i) {
        for (int k = 0; k < 10; ++k) fakes.endpoints.Push(Piece(level));
        ASSERT_TRUE(delivered());
    }
    ASSERT_TRUE(app.input->Full());
    for (int i = 0; i < 40; ++i) fakes.endpoints.Push(Piece(level));
    ASSERT_TRUE(delivered());

    ASSERT_TRUE(RunUntil([&] { return dlg->ItemText(kListeners) == "full"; }, 3000)) << "the overflow was not shown";
    ASSERT_TRUE(RunUntil([&] { return dlg->TickInterval() == 0; })) << "the tick never slept after the overflow";
    EXPECT_EQ(app.input->Queue().Snapshot().count, 1u) << "the queue was not trimmed again off air";

    // What the DJ does next writes the display; a burst wakes the tick.
    dlg->SetItemText(kListeners, BroadcastControl::kListenersOnAir);
    level = 20000;
    ASSERT_TRUE(RunUntil([&] { return Meter(*dlg).Level(0) >= 20000; }, 3000)) << "the meter froze: no wake";
    level = 600;
    Run(300);
    EXPECT_EQ(dlg->ItemText(kListeners), BroadcastControl::kListenersOnAir) << "an old overflow was shown again";
}

TEST_F(TickLife, OnAirTheTickRunsEveryThirtyMsAndAnEffectFiredIsHeard) {
    auto dlg = OpenAndLetItSleep();
    // Nothing is sent in this test: without an encoder nothing goes out.
    app.encoder.Close();
    app.encoder.output.Clear();  // the last frames it flushed
    app.engine.onAir = true;
    dlg->UpdateControls();
    app.engine.monitorOn = true;
    app.monitor->Listen(true);
    ASSERT_EQ(dlg->TickInterval(), 0) << "nothing has woken the tick yet";
    QTest::mouseClick(dlg->Item(CTsbdjDlg::kShotButtons[0]), Qt::LeftButton);
    ASSERT_TRUE(app.engine.effectPlaying);
    auto heard = [&] {
        const uint8_t* ring = app.monitor->Ring();
        for (int32_t i = 0; i < app.monitor->RingSize(); ++i)
            if (ring[i]) return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(heard, 3000)) << "the effect never reached the monitor";
    EXPECT_TRUE(app.engine.onAir);
    for (auto& m : messages.shown) ADD_FAILURE() << m;
    TimerCounter timers;
    dlg->installEventFilter(&timers);
    Run(1000);
    EXPECT_EQ(dlg->TickInterval(), CTsbdjDlg::kConsoleTimerMs);
    // About 33 a second; a loaded machine may merge a few.
    EXPECT_GE(timers.count, 15);
    app.engine.onAir = false;
}

}  // namespace
