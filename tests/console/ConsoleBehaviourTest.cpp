#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AirClock.h"
#include "AirTimePainter.h"
#include "ConsoleFixture.h"
#include "Screenshot.h"
#include "WhenReady.h"
#include "WinConfig.h"
#include "WinDescription.h"
#include "WinInfo.h"

namespace {

using enum ConsoleControls::Id;

class ConsoleBehaviour : public ConsoleFixture {
protected:
    std::unique_ptr<CTsbdjDlg> OpenOnAir() {
        auto dlg = Open();
        app.engine.onAir = true;
        dlg->UpdateControls();
        return dlg;
    }
    void Click(CTsbdjDlg& dlg, int id) { QTest::mouseClick(dlg.Item(id), Qt::LeftButton); }
    // The air time on screen (the label's own text follows it in seconds).
    static std::string ShownTime(const CTsbdjDlg& dlg) {
        return dlg.Item(kTime)->findChild<AirTimePainter*>()->Text().toStdString();
    }
    // Presses OK (or Cancel) on the next modal dialog that opens.
    static void AnswerNextDialog(int button) {
        WhenModalDialog([button](plat::Dialog& dialog) { dialog.SendCommand(button); });
    }
};

TEST_F(ConsoleBehaviour, BedsExcludeEachOtherAndBackgroundMusic) {
    auto dlg = OpenOnAir();
    Click(*dlg, CTsbdjDlg::kBedButtons[1]);
    Click(*dlg, CTsbdjDlg::kBedButtons[3]);
    EXPECT_TRUE(app.engine.bedPlaying);
    EXPECT_EQ(app.engine.bedIndex, 3);
    EXPECT_EQ(app.engine.bedDivisor, 3);
    for (int id : CTsbdjDlg::kBedButtons) EXPECT_EQ(dlg->IsItemChecked(id), id == CTsbdjDlg::kBedButtons[3]) << id;
    EXPECT_FALSE(app.engine.bgmMode);
    EXPECT_FALSE(dlg->IsItemChecked(kBgmPlay));
    Click(*dlg, CTsbdjDlg::kBedButtons[3]);
    EXPECT_FALSE(app.engine.bedPlaying);
}

TEST_F(ConsoleBehaviour, OneShotsAndTalk) {
    auto dlg = OpenOnAir();
    Click(*dlg, CTsbdjDlg::kShotButtons[12]);
    EXPECT_TRUE(app.engine.effectPlaying);
    EXPECT_EQ(app.engine.effectIndex, 12);
    app.engine.effectPos = 400;
    Click(*dlg, CTsbdjDlg::kShotButtons[0]);  // a new press replaces it from its start
    EXPECT_EQ(app.engine.effectIndex, 0);
    EXPECT_EQ(app.engine.effectPos, 0u);
    Click(*dlg, kTalk);
    EXPECT_TRUE(app.engine.micOn);
    Click(*dlg, kTalk);
    EXPECT_FALSE(app.engine.micOn);
}

TEST_F(ConsoleBehaviour, MonitorSwitch) {
    auto dlg = Open();
    // The headphones are off from the start: the output plays nothing.
    ASSERT_TRUE(fakes.monitor.IsOpen());
    EXPECT_TRUE(fakes.monitor.paused);
    const int16_t tone[64] = {1000, -1000};
    auto written = [&] {
        app.monitor->Write(tone, sizeof tone);
        return !app.monitor->Resync();
    };
    ASSERT_TRUE(written());
    app.settings.soundInType = 1;  // desktop sound would loop back
    Click(*dlg, kMonitor);
    EXPECT_EQ(messages.shown, std::vector<std::string>{CTsbdjDlg::kMsgMonitorLoopback});
    EXPECT_FALSE(dlg->IsItemChecked(kMonitor));
    EXPECT_FALSE(app.engine.monitorOn);
    EXPECT_FALSE(app.monitor->Resync());  // the ring was left alone
    EXPECT_TRUE(fakes.monitor.paused);

    app.settings.soundInType = 0;
    Click(*dlg, kMonitor);
    EXPECT_TRUE(app.engine.monitorOn);
    EXPECT_FALSE(fakes.monitor.paused);
    EXPECT_TRUE(app.monitor->Resync());  // reset: silent, the next write places itself afresh
    ASSERT_NE(dlg->monitorNotice, nullptr);
    EXPECT_NE(dlg->monitorNotice->ItemText(CWinInfo::kText).find("ヘッドフォン"), std::string::npos);
    CWinInfo* first = dlg->monitorNotice;
    ASSERT_TRUE(written());
    Click(*dlg, kMonitor);
    EXPECT_FALSE(app.engine.monitorOn);
    EXPECT_TRUE(fakes.monitor.paused);
    EXPECT_TRUE(app.monitor->Resync());
    Click(*dlg, kMonitor);
    EXPECT_EQ(dlg->monitorNotice, first);  // one warning at a time
}

TEST_F(ConsoleBehaviour, DetailsCopyTheNameInAndOut) {
    auto dlg = Open();
    dlg->SetItemText(kProgramName, "新しい番組");
    WhenModalDialog([](plat::Dialog& details) {
        EXPECT_EQ(details.ItemText(CWinDescription::kName), "新しい番組");
        details.SetItemText(CWinDescription::kName, "番組の正式名");
        details.SendCommand(1);
    });
    Click(*dlg, kDetails);
    EXPECT_EQ(dlg->ItemText(kProgramName), "番組の正式名");
    EXPECT_EQ(app.settings.programName, "番組の正式名");
}

TEST_F(ConsoleBehaviour, BroadcastValidationInOrder) {
    struct Case {
        const char* name;
        const char* id;
        const char* pass;
        const char* message;
    };
    const Case cases[] = {
        {"A", "dj01", "secret", "番組名が短すぎます。"},
        {"AB", "dj", "secret", "IDを正しく入力してください。"},
        {"AB", "dj1", "pw", "パスワードを正しく入力してください。"},
        // Lengths count the bytes that go on the wire, in CP932: a full-width
        // character is two there (three in UTF-8).
        {"あ", "あ", "secret", "IDを正しく入力してください。"},
        {"AB", "dj1", "あ", "パスワードを正しく入力してください。"},
        {"A", "あい", "あい", "番組名が短すぎます。"},
    };
    auto dlg = Open();
    // While the refusal is up, 放送する must not be lit as if on air.
    std::vector<bool> litUnderBox;
    messages.onShow = [&](const std::string&) { litUnderBox.push_back(dlg->IsItemChecked(kBroadcast)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        messages.shown.clear();
        litUnderBox.clear();
        dlg->SetItemText(kProgramName, c.name);
        dlg->SetItemText(kServerId, c.id);
        dlg->SetItemText(kServerPass, c.pass);
        Click(*dlg, kBroadcast);
        EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
        EXPECT_EQ(litUnderBox, std::vector<bool>{false});
        EXPECT_FALSE(dlg->IsItemChecked(kBroadcast));
        EXPECT_FALSE(app.engine.onAir);
    }
}

TEST_F(ConsoleBehaviour, FailedLoginReturnsToStandby) {
    // A port on which nothing listens.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    fakes.backends.streamHost = "127.0.0.1";
    fakes.backends.streamPort = ntohs(addr.sin_port);

    auto dlg = Open();
    dlg->SetItemText(kProgramName, "AB");
    dlg->SetItemText(kServerId, "dj1");
    dlg->SetItemText(kServerPass, "pw1");
    bool litUnderBox = true;
    std::string picture;
    messages.onShow = [&](const std::string&) {
        litUnderBox = dlg->IsItemChecked(kBroadcast);
        picture = SaveScreenshot(dlg.get(), "console-cannot-connect-unlit");
    };
    Click(*dlg, kBroadcast);
    EXPECT_EQ(messages.shown.back(), CTsbdjDlg::kMsgCannotConnect);
    EXPECT_FALSE(litUnderBox) << "放送する lit while the box says the broadcast could not start";
    EXPECT_FALSE(picture.empty());
    EXPECT_FALSE(dlg->IsItemChecked(kBroadcast));
    EXPECT_FALSE(app.engine.onAir);
    EXPECT_EQ(dlg->ItemText(kListeners), "--");
    EXPECT_TRUE(dlg->IsItemEnabled(kProgramName));
    // The recording path was formed from the folder and the local time.
    ASSERT_EQ(app.recordFilePath.size(), records.Path().size() + 1 + 18);
    EXPECT_EQ(app.recordFilePath.substr(0, records.Path().size() + 1), records.Path() + "/");
    EXPECT_EQ(app.recordFilePath.substr(app.recordFilePath.size() - 4), ".mp3");
}

TEST_F(ConsoleBehaviour, TicksWaitWhileATickHoldsAMessageBox) {
    auto dlg = OpenOnAir();
    // A lost connection: output to send, but no connection.
    Block* b = app.encoder.output.Append(500);
    memset(b->data, 0, 500);
    b->position = 500;
    dlg->CheckItem(kBroadcast, true);
    std::string timeBefore;
    int nestedDepth = 0;
    messages.onShow = [&](const std::string&) {
        timeBefore = ShownTime(*dlg);
        app.engine.onAir = true;  // make a nested tick want to run
        app.engine.mixStarted = true;
        clock.Advance(5000);
        dlg->ConsoleTick();
        nestedDepth = dlg->timerDepth;
        app.engine.onAir = false;
    };
    dlg->ConsoleTick();
    EXPECT_EQ(messages.shown, std::vector<std::string>{CTsbdjDlg::kMsgLost});
    EXPECT_EQ(nestedDepth, 1);
    EXPECT_EQ(ShownTime(*dlg), timeBefore);  // the nested tick showed no time
    EXPECT_EQ(dlg->timerDepth, 0);
    EXPECT_FALSE(dlg->IsItemChecked(kBroadcast));
    EXPECT_EQ(app.encoder.output.count, 0);
}

TEST_F(ConsoleBehaviour, ALostConnectionResetsTheMonitor) {
    auto dlg = OpenOnAir();
    const int16_t tone[64] = {1000, -1000};
    app.monitor->Write(tone, sizeof tone);
    ASSERT_FALSE(app.monitor->Resync());
    Block* b = app.encoder.output.Append(500);  // output to send, but no connection
    memset(b->data, 0, 500);
    b->position = 500;
    dlg->CheckItem(kBroadcast, true);
    dlg->ConsoleTick();
    ASSERT_EQ(messages.shown, std::vector<std::string>{CTsbdjDlg::kMsgLost});
    // Silenced, as at a stop: the ring does not replay the programme's last second.
    EXPECT_TRUE(app.monitor->Resync());
}

TEST_F(ConsoleBehaviour, NoVoiceEffectOutlivesItsButton) {
    auto dlg = OpenOnAir();
    QApplication::setActiveWindow(dlg.get());
    // Escape on a clicked effect button asks to quit (here: refused while on
    // air); nothing is coloured while the box is up, nor after.
    for (int id : {kEcho, kVoiceDown, kTanuki}) {
        SCOPED_TRACE(id);
        messages.shown.clear();
        bool colouredDuringBox = true;
        messages.onShow = [&](const std::string&) {
            colouredDuringBox = app.engine.echoOn || app.engine.voiceDownOn || app.engine.tanukiVoiceOn;
        };
        QTest::mouseClick(dlg->Item(id), Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), dlg->Item(id));
        QTest::keyClick(dlg->Item(id), Qt::Key_Escape);
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_FALSE(colouredDuringBox);
        EXPECT_FALSE(app.engine.echoOn || app.engine.voiceDownOn || app.engine.tanukiVoiceOn);
    }
    messages.onShow = nullptr;

    // A lost connection disables a button held with the mouse: no release
    // comes, and the effect ends with the broadcast.
    QTest::mousePress(dlg->Item(kEcho), Qt::LeftButton);
    ASSERT_TRUE(app.engine.echoOn);
    Block* b = app.encoder.output.Append(500);
    memset(b->data, 0, 500);
    b->position = 500;
    dlg->CheckItem(kBroadcast, true);
    dlg->ConsoleTick();
    ASSERT_FALSE(dlg->IsItemEnabled(kEcho));
    EXPECT_FALSE(app.engine.echoOn);
    QTest::mouseRelease(dlg->Item(kEcho), Qt::LeftButton);
    EXPECT_FALSE(app.engine.echoOn);
}

TEST_F(ConsoleBehaviour, AirTimeCountsFromTheFirstMix) {
    auto dlg = OpenOnAir();
    app.onAirStartTime = clock.Now();
    app.engine.mixStarted = false;
    dlg->ConsoleTick();
    EXPECT_EQ(ShownTime(*dlg), "STANDBY");  // nothing mixed yet
    app.engine.mixStarted = true;
    clock.Advance(65370);
    dlg->ConsoleTick();
    EXPECT_EQ(ShownTime(*dlg), "0:01:05.37");
    app.source.programOffset = 5;
    app.onAirStartTime = clock.Now() - 30;
    dlg->ConsoleTick();
    EXPECT_EQ(ShownTime(*dlg), "-0:00:04.97");
    app.engine.onAir = false;
}

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    std::map<QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// What `change` paints again of `widget`, as a rectangle of the widget: the
// widget's pixels in its window's backing store are first overwritten with
// a colour nothing here paints, and put back wherever nothing painted. The
// air time is painted there past the widget's paint events.
QRect Repainted(QWidget* widget, const std::function<void()>& change) {
    QWidget* window = widget->window();
    QBackingStore* store = window->backingStore();
    if (store->paintDevice()->devType() != QInternal::Image) {
        ADD_FAILURE() << "the window's backing store is not an image";
        return QRect();
    }
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Between beginPaint and endPaint, as the display server may still be
    // reading the image (shared memory) otherwise.
    auto inStore = [&](const std::function<void(QImage&)>& work) {
        store->beginPaint(area);
        work(*static_cast<QImage*>(store->paintDevice()));
        store->endPaint();
    };
    QImage before;
    const QColor unpainted(0xFF, 0x00, 0xFF);
    inStore([&](QImage& image) {
        before = image.copy(area);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) image.setPixelColor(x, y, unpainted);
    });
    change();
    QRect repainted;
    inStore([&](QImage& image) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QPoint inWidget = QPoint(x, y) - area.topLeft();
                if (image.pixelColor(x, y) == unpainted)
                    image.setPixel(x, y, before.pixel(inWidget));
                else
                    repainted |= QRect(inWidget, QSize(1, 1));
            }
    });
    return repainted;
}

TEST_F(ConsoleBehaviour, TicksRepaintOnlyWhatChanged) {
    auto dlg = OpenOnAir();
    app.onAirStartTime = clock.Now();
    app.engine.mixStarted = true;
    PaintCounter counter;
    const int watched[] = {CTsbdjDlg::kTime, CTsbdjDlg::kListeners, CTsbdjDlg::kMeter};
    for (int id : watched) dlg->Item(id)->installEventFilter(&counter);
    QWidget* time = dlg->Item(CTsbdjDlg::kTime);
    auto tick = [&] {
        dlg->ConsoleTick();
        QApplication::processEvents();
    };
    tick();  // the clock leaves STANDBY, the meter shows its first picture
    counter.paints.clear();
    // Time stands still and the input is silent: nothing shown changes.
    EXPECT_EQ(Repainted(time,
                        [&] {
                            for (int i = 0; i < 20; ++i) tick();
                        }),
              QRect());
    for (int id : watched) EXPECT_EQ(counter.paints[dlg->Item(id)], 0) << id;
    // The air time moves on: its text alone is painted again.
    clock.Advance(10);
    EXPECT_NE(Repainted(time, tick), QRect());
    EXPECT_EQ(ShownTime(*dlg), "0:00:00.01");
    EXPECT_EQ(counter.paints[dlg->Item(CTsbdjDlg::kListeners)], 0);
    EXPECT_EQ(counter.paints[dlg->Item(CTsbdjDlg::kMeter)], 0);
    app.engine.onAir = false;
}

// The label's own paint, without the air-time painter: the label fills its
// background itself then, as it is not opaque without the painter.
// What the label's window holds where the label is: its picture on screen.
QImage ShownInWindow(QLabel* label) {
    QWidget* window = label->window();
    const QPoint at = label->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), label->width(), label->height()).toImage();
}

QImage LabelsOwnPaint(QLabel* label, AirTimePainter* painter) {
    label->removeEventFilter(painter);
    const bool opaque = label->testAttribute(Qt::WA_OpaquePaintEvent);
    label->setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage image = label->grab().toImage();
    label->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    label->installEventFilter(painter);
    return image;
}

// The air-time label is opaque, so that neither the window nor its style
// sheet is painted under it on every tick: its paint must then cover every
// pixel of it, whoever paints the text. A background the window must show
// through makes it an ordinary label again.
TEST_F(ConsoleBehaviour, TheAirTimeLabelPaintsEveryPixelOfItsOpaqueRectangle) {
    auto dlg = Open();
    auto* label = dlg->ItemAs<QLabel>(CTsbdjDlg::kTime);
    auto* painter = label->findChild<AirTimePainter*>();
    ASSERT_TRUE(painter);
    ASSERT_TRUE(label->testAttribute(Qt::WA_OpaquePaintEvent));
    const QColor unpainted(0xFF, 0x00, 0xFF);  // a colour the label never paints
    auto painted = [&](const QRect& area) {
        QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(unpainted);
        // Without the window's background: only what the label paints.
        label->render(&image, area.topLeft(), QRegion(area), QWidget::RenderFlags());
        return image;
    };
    auto unpaintedPixels = [&](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == unpainted;
        return n;
    };
    const QRect whole = label->rect();
    const QRect someGlyphs(whole.width() / 2, 0, whole.width() / 4, whole.height());
    for (const char* text : {"0:00:09.98", "-0:00:04.97", "123:45:06.89", "STANDBY"}) {
        SCOPED_TRACE(text);
        painter->Show(text);
        for (const QRect& area : {whole, someGlyphs})
            EXPECT_EQ(unpaintedPixels(painted(area), area), 0) << "left unpainted in a paint of " << area.width();
    }
    label->setEnabled(false);  // painted by the label, dimmed
    EXPECT_EQ(unpaintedPixels(painted(whole), whole), 0);
    label->setEnabled(true);

    QPalette translucent = label->palette();
    translucent.setColor(QPalette::Window, QColor(0, 0, 0x42, 0x80));
    label->setPalette(translucent);
    EXPECT_FALSE(label->testAttribute(Qt::WA_OpaquePaintEvent));
    painter->Show("0:00:09.98");
    EXPECT_TRUE(label->grab().toImage() == LabelsOwnPaint(label, painter));
}

// The air-time display is painted from glyphs shaped once, not by its
// label's own paint: every text the clock shows must come out pixel for
// pixel as the label would paint it, and any other text is left to the
// label.
TEST_F(ConsoleBehaviour, TheAirTimeLooksAsItsLabelWouldPaintIt) {
    auto dlg = Open();
    auto* label = dlg->ItemAs<QLabel>(CTsbdjDlg::kTime);
    auto* painter = label->findChild<AirTimePainter*>();
    ASSERT_TRUE(painter);
    // Sees the paints the painter leaves to the label.
    PaintCounter leftToLabel;
    label->installEventFilter(&leftToLabel);
    label->installEventFilter(painter);  // asked first again
    struct Case {
        const char* text;
        bool byGlyphs;
    } cases[] = {
        {"0:00:00.00", true},  {"0:01:05.37", true},   {"-0:00:04.97", true}, {"12:34:56.78", true},
        {"1:11:11.11", true},  {"123:45:06.89", true}, {"STANDBY", false},    {"00:00:00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->SetItemText(CTsbdjDlg::kTime, c.text);
        leftToLabel.paints.clear();
        const QImage painted = label->grab().toImage();
        EXPECT_EQ(leftToLabel.paints[label], c.byGlyphs ? 0 : 1);
        EXPECT_TRUE(painted == LabelsOwnPaint(label, painter)) << "the display differs from the label's own paint";
    }
    dlg->SetItemText(CTsbdjDlg::kTime, "0:01:05.37");
    SaveScreenshot(dlg.get(), "console-air-time");
}

// From tick to tick the clock repaints only the glyphs that changed: what
// the window then holds must be what the label paints for the whole new
// text, step after step, and the label's own text follows in seconds.
TEST_F(ConsoleBehaviour, TheAirTimeRepaintsItsChangedGlyphsAlone) {
    auto dlg = Open();
    auto* label = dlg->ItemAs<QLabel>(CTsbdjDlg::kTime);
    auto* painter = label->findChild<AirTimePainter*>();
    ASSERT_TRUE(painter);
    // The label's own paint of the whole text; the window repaints all of
    // the label afterwards, as it was.
    auto byLabel = [&](const QString& text) {
        const QString kept = label->text();
        label->setText(text);
        const QImage image = LabelsOwnPaint(label, painter);
        label->setText(kept);
        QApplication::processEvents();
        return image;
    };
    struct Step {
        const char* text;
        const char* labelText;  // what ItemText reads
    } steps[] = {
        {"0:00:09.98", "0:00:09.98"}, {"0:00:09.99", "0:00:09.98"}, {"0:00:10.00", "0:00:10.00"},
        {"0:00:10.01", "0:00:10.00"}, {"0:00:10.11", "0:00:10.00"}, {"0:00:10.25", "0:00:10.00"},
        {"0:00:10.52", "0:00:10.00"}, {"0:00:10.10", "0:00:10.00"}, {"-0:00:04.97", "-0:00:04.97"},
        {"-0:00:04.96", "-0:00:04.97"}, {"9:59:59.99", "9:59:59.99"}, {"10:00:00.00", "10:00:00.00"},
        {"STANDBY", "STANDBY"},       {"0:00:00.00", "0:00:00.00"}, {"0:00:00.03", "0:00:00.00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        const QRect painted = Repainted(label, [&] {
            painter->Show(step.text);
            QApplication::processEvents();
        });
        EXPECT_EQ(painter->Text().toStdString(), step.text);
        EXPECT_EQ(dlg->ItemText(CTsbdjDlg::kTime), step.labelText);
        const QImage shown = ShownInWindow(label);
        EXPECT_TRUE(shown == byLabel(step.text)) << "the window differs from the label's paint of the whole text";
        // The same glyphs in another order take the same width: only the
        // two hundredths are painted again.
        if (std::string(step.text) == "0:00:10.52") {
            EXPECT_LT(painted.width(), label->width() / 3) << "more than the changed glyphs repainted";
        }
    }
    // Anyone else's text on the label takes the screen back.
    dlg->SetItemText(CTsbdjDlg::kTime, "STANDBY");
    EXPECT_EQ(painter->Text(), "STANDBY");
}

// On air the clock's changed glyphs are put in from pictures made the first
// time they showed: counting on through seconds, where the same hundredths
// come back beside other seconds, every picture must still be the text's.
TEST_F(ConsoleBehaviour, TheAirTimeStaysTrueAsItsGlyphsComeBack) {
    auto dlg = Open();
    auto* label = dlg->ItemAs<QLabel>(CTsbdjDlg::kTime);
    auto* painter = label->findChild<AirTimePainter*>();
    ASSERT_TRUE(painter);
    int wrong = 0;
    for (uint32_t hundredths = 890; hundredths <= 1120; ++hundredths) {
        const QString text = QString::fromStdString(AirTimeText(hundredths * 10, 0, 0));
        const QString kept = label->text();
        label->setText(text);
        const QImage byLabel = LabelsOwnPaint(label, painter);
        label->setText(kept);
        // The window repaints the label here, before the clock moves on.
        QApplication::processEvents();
        painter->Show(text);
        QApplication::processEvents();
        if (ShownInWindow(label) != byLabel) {
            ADD_FAILURE() << "the window differs from the label's paint at " << text.toStdString();
            if (++wrong == 3) break;
        }
    }
}

// A red bar across the middle of a widget that lets the rest show through.
class SeeThroughBar : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr QRgb kRed = 0xFFC02020;
    QRect Bar() const { return rect().adjusted(0, height() / 3, 0, -height() / 3); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(Bar(), QColor(kRed)); }
};

// The clock's glyphs go straight into the window's picture only where the
// label alone shows: under a widget raised over the label, or a child of
// it, they are repainted as any widget is, and what covers them stays on top.
TEST_F(ConsoleBehaviour, TheAirTimeStaysUnderWhatCoversIt) {
    auto dlg = Open();
    auto* label = dlg->ItemAs<QLabel>(CTsbdjDlg::kTime);
    auto* painter = label->findChild<AirTimePainter*>();
    ASSERT_TRUE(painter);
    // Over the right third of the label, where the hundredths are.
    const QRect right(label->width() * 2 / 3, 0, label->width() - label->width() * 2 / 3, label->height());
    painter->Show("0:00:10.00");
    QApplication::processEvents();
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child of the label" : "a sibling raised over it");
        auto cover = std::make_unique<SeeThroughBar>(child ? static_cast<QWidget*>(label) : dlg.get());
        cover->setGeometry(child ? right : right.translated(label->pos()));
        cover->show();
        cover->raise();
        const QRect bar = cover->Bar().translated(right.topLeft());  // in the label
        auto barShown = [&] { return ShownInWindow(label).pixel(bar.center()) == SeeThroughBar::kRed; };
        // The window paints a shown widget a little later.
        ASSERT_TRUE(QTest::qWaitFor(barShown, 5000));
        const QString text = child ? "0:00:10.02" : "0:00:10.01";
        EXPECT_NE(Repainted(label,
                            [&] {
                                painter->Show(text);
                                QApplication::processEvents();
                            }),
                  QRect());
        const QImage shown = ShownInWindow(label);
        const QString kept = label->text();
        label->setText(text);
        const QImage byLabel = LabelsOwnPaint(label, painter);
        label->setText(kept);
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                wrong += shown.pixel(x, y) != (bar.contains(x, y) ? SeeThroughBar::kRed : byLabel.pixel(x, y));
        EXPECT_EQ(wrong, 0) << "pixels differ from the clock under the bar";
        cover.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !barShown(); }, 5000));
    }
}

TEST_F(ConsoleBehaviour, SettingsReopenOnlyWhatChanged) {
    auto dlg = Open();
    int inputOpens = int(fakes.endpoints.tried.size());
    int encoderChunk = int(app.encoder.samplesPerChunk);
    AnswerNextDialog(1);  // OK without a change
    Click(*dlg, kSettings);
    EXPECT_EQ(int(fakes.endpoints.tried.size()), inputOpens);

    WhenModalDialog([](plat::Dialog& config) {
        config.CheckItem(CWinConfig::kStereo, true);  // row kept
        config.SendCommand(CWinConfig::kStereo);
        config.SendCommand(1);
    });
    Click(*dlg, kSettings);
    EXPECT_EQ(app.settings.channelMode, 2);
    EXPECT_GT(int(fakes.endpoints.tried.size()), inputOpens);
    EXPECT_EQ(fakes.endpoints.openedFormat.channels, 2);
    EXPECT_EQ(fakes.monitor.format.channels, 2);
    EXPECT_NE(int(app.encoder.samplesPerChunk), encoderChunk);
    EXPECT_EQ(dlg->ItemText(kNotes), "24kbps 11025Hz Stereo");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ConsoleBehaviour, AFailedReopenAsksAgainAndACancelRestoresTheOldChoice) {
    auto dlg = Open();
    ASSERT_EQ(app.settings.channelMode, 1);
    WhenModalDialog([this](plat::Dialog& config) {
        config.CheckItem(CWinConfig::kStereo, true);
        config.SendCommand(CWinConfig::kStereo);
        fakes.endpoints.openFails = true;  // the new choice cannot be opened
        config.SendCommand(1);
    });
    int dialogs = 0;
    messages.onShow = [&](const std::string& text) {
        if (text == CSoundInput::kMsgOpenHint) {
            ++dialogs;
            // The same dialog comes back; this time the DJ cancels, and the
            // old choice opens again.
            WhenModalDialog([this](plat::Dialog& config) {
                fakes.endpoints.openFails = false;
                config.SendCommand(2);
            });
        }
    };
    Click(*dlg, kSettings);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app.settings.channelMode, 1);
    EXPECT_EQ(app.settings.sampleRate, 22050u);
    EXPECT_EQ(dlg->ItemText(kNotes), "24kbps 22050Hz Monoral");
    EXPECT_TRUE(app.input->IsOpen());
    EXPECT_EQ(fakes.endpoints.openedFormat.channels, 1);
}

}  // namespace
