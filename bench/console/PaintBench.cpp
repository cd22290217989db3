// What the console window's painting costs the user-interface thread, frame
// by frame, on the real window on a real X display (run it under Xvfb:
// xvfb-run -a build/bench/paint_bench). The display is reached as the
// console reaches it (see DisplayConnection.h).
//  - BM_AirTimeFrame: on air, every tick shows the air time one hundredth
//    on; a frame is that text shown, painted and sent to the X server, and
//    the pass of the event loop that does it.
//  - BM_AirTimeAndMeterFrame: the same with the meter moving too, as while
//    the DJ talks; the two sent in one message (1) or one each (0).
//  - BM_CaretBlink: before air, the caret of the focused programme-name
//    field blinks; a frame is one blink, its timer's wake-up included.
// The Time column is the thread's own CPU time in the frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>

#include "AirClock.h"
#include "AirTimePainter.h"
#include "ConsoleFixture.h"
#include "DirectPaint.h"
#include "DisplayConnection.h"
#include "Meter.h"

namespace {

// The console fixture outside a test: one window for every benchmark.
class Rig : public ConsoleFixture {
public:
    Rig() {
        SetUp();
        dlg = Open();
        // Only what a benchmark drives happens: no console tick, no caret.
        dlg->KillTimer(CTsbdjDlg::kConsoleTimer);
        dlg->setFocus();
        // The DJ's window is the active one.
        dlg->activateWindow();
        if (!QTest::qWaitForWindowActive(dlg.get())) fprintf(stderr, "the window did not become active\n");
    }
    ~Rig() override {
        dlg.reset();
        TearDown();
    }
    void TestBody() override {}

    std::unique_ptr<CTsbdjDlg> dlg;
};

std::unique_ptr<Rig> rig;
Rig& TheRig() {
    if (!rig) rig = std::make_unique<Rig>();
    return *rig;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// On air a tick also mixes and encodes, and the machine runs other programs
// in the 30 ms between ticks: a frame finds the processor's caches cold. A
// frame measured back to back costs a fraction of that.
void BetweenTicks() {
    static std::vector<char> other(16 << 20);
    for (size_t i = 0; i < other.size(); i += 64) other[i] = char(other[i] + 1);
    benchmark::DoNotOptimize(other.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void BM_AirTimeFrame(benchmark::State& state) {
    Rig& rig = TheRig();
    auto* painter = rig.dlg->Item(CTsbdjDlg::kTime)->findChild<AirTimePainter*>();
    uint32_t now = 0;
    painter->Show(QString::fromStdString(AirTimeText(now, 0, 0)));
    QApplication::processEvents();
    for (auto _ : state) {
        BetweenTicks();
        const double start = ThreadSeconds();
        now += 10;
        painter->Show(QString::fromStdString(AirTimeText(now, 0, 0)));
        QApplication::processEvents();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    rig.dlg->SetItemText(CTsbdjDlg::kTime, "STANDBY");
    QApplication::processEvents();
}
BENCHMARK(BM_AirTimeFrame)->UseManualTime()->Iterations(600);

// On air with the DJ talking the meter changes on most ticks too. A frame
// is the meter's changed rows and the air time's changed glyphs, painted
// and sent to the X server: with argument 1 in one message, as the tick
// sends them (plat::DisplayBatch), with 0 in one message each.
void BM_AirTimeAndMeterFrame(benchmark::State& state) {
    Rig& rig = TheRig();
    auto* painter = rig.dlg->Item(CTsbdjDlg::kTime)->findChild<AirTimePainter*>();
    CMeter* meter = rig.dlg->Meter();
    const bool batched = state.range(0) != 0;
    uint32_t now = 0;
    painter->Show(QString::fromStdString(AirTimeText(now, 0, 0)));
    QApplication::processEvents();
    int frame = 0;
    for (auto _ : state) {
        BetweenTicks();
        const double start = ThreadSeconds();
        now += 10;
        // Speech: the bars move by a few rows from tick to tick.
        const uint16_t level = uint16_t(6000 + 3000 * (frame++ % 4));
        {
            std::optional<plat::DisplayBatch> batch;
            if (batched) batch.emplace();
            meter->SetLevel(level, uint16_t(level / 2));
            meter->Tick();
            painter->Show(QString::fromStdString(AirTimeText(now, 0, 0)));
        }
        QApplication::processEvents();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    rig.dlg->SetItemText(CTsbdjDlg::kTime, "STANDBY");
    QApplication::processEvents();
}
BENCHMARK(BM_AirTimeAndMeterFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(600);

void BM_CaretBlink(benchmark::State& state) {
    Rig& rig = TheRig();
    auto* name = rig.dlg->ItemAs<QLineEdit>(ConsoleControls::kProgramName);
    const int flashTime = QApplication::cursorFlashTime();
    // A blink every 20 ms: after the pause between frames one is due.
    QApplication::setCursorFlashTime(40);
    rig.dlg->activateWindow();
    name->setFocus();
    QApplication::processEvents();
    for (auto _ : state) {
        BetweenTicks();
        const double start = ThreadSeconds();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(ThreadSeconds() - start);
    }
    QApplication::setCursorFlashTime(flashTime);
    name->clearFocus();
    QApplication::processEvents();
}
BENCHMARK(BM_CaretBlink)->UseManualTime()->Iterations(600);

}  // namespace

int main(int argc, char** argv) {
    DisplayConnectionChoice lean;
    QApplication app(argc, argv);
    lean.Forget();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    return 0;
}
