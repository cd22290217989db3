// Painting straight into a window, against a real X server (a private Xvfb
// started here): what the display shows is read back from the server, so a
// pixel painted but not yet sent shows as not there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "DirectPaint.h"
#include "Peers.h"

namespace {

constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kBlue = 0xFF2040C0;
constexpr QRgb kRed = 0xFFC02020;

// A widget that paints itself one colour and counts its paints.
class Patch : public QWidget {
public:
    Patch(QRgb colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(colour_));
    }

private:
    QRgb colour_;
};

class DirectPaint : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->setGeometry(40, 40, 240, 120);
        window->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
        window->setPalette(palette);
        left = new Patch(kGrey, window.get());
        left->setGeometry(20, 20, 80, 40);
        right = new Patch(kGrey, window.get());
        right->setGeometry(130, 20, 80, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(left, QPoint(1, 1)) == kGrey && Shown(right, {1, 1}) == kGrey; }));
        left->paints = right->paints = 0;
    }

    // The pixel at `at` of `w` as the X server has it.
    static QRgb Shown(QWidget* w, QPoint at) {
        const QPoint p = w->mapTo(w->window(), at);
        return w->screen()->grabWindow(w->window()->winId(), p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
    }
    static std::function<void(QPainter&)> Fill(QRgb colour, QRect r) {
        return [colour, r](QPainter& p) { p.fillRect(r, QColor(colour)); };
    }

    std::unique_ptr<QWidget> window;
    Patch* left = nullptr;
    Patch* right = nullptr;
};

// Painted straight in, the area reaches the display at once, with no paint
// of the widget, and only the area: the painter is clipped to it and placed
// in the widget's coordinates.
TEST_F(DirectPaint, TheAreaReachesTheDisplayAtOnceWithoutAPaintOfTheWidget) {
    const QRect area(10, 10, 20, 10);
    ASSERT_TRUE(plat::PaintDirect(right, area, Fill(kBlue, right->rect())));
    EXPECT_EQ(Shown(right, area.center()), kBlue);
    EXPECT_EQ(Shown(right, area.topLeft()), kBlue);
    EXPECT_EQ(Shown(right, area.bottomRight()), kBlue);
    EXPECT_EQ(Shown(right, area.topLeft() - QPoint(1, 1)), kGrey) << "painted past the area";
    EXPECT_EQ(Shown(right, area.bottomRight() + QPoint(1, 1)), kGrey) << "painted past the area";
    EXPECT_EQ(Shown(left, area.center()), kGrey);
    EXPECT_EQ(right->paints, 0);
}

// In a batch nothing reaches the display until the batch ends, then the
// areas of every widget do; a loop that waits for events inside the batch
// gets what was painted before it waits.
TEST_F(DirectPaint, ABatchSendsItsAreasWhenItEndsOrBeforeALoopWaits) {
    {
        plat::DisplayBatch batch;
        {
            plat::DisplayBatch inner;
            ASSERT_TRUE(plat::PaintDirect(left, QRect(0, 0, 10, 10), Fill(kBlue, left->rect())));
        }
        ASSERT_TRUE(plat::PaintDirect(right, QRect(0, 0, 10, 10), Fill(kRed, right->rect())));
        EXPECT_EQ(Shown(left, {5, 5}), kGrey) << "sent when the inner batch ended";
        EXPECT_EQ(Shown(right, {5, 5}), kGrey);
    }
    EXPECT_EQ(Shown(left, {5, 5}), kBlue);
    EXPECT_EQ(Shown(right, {5, 5}), kRed);

    plat::DisplayBatch batch;
    ASSERT_TRUE(plat::PaintDirect(left, QRect(0, 0, 10, 10), Fill(kRed, left->rect())));
    EXPECT_EQ(Shown(left, {5, 5}), kBlue);
    QEventLoop loop;  // as a message box's
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(Shown(left, {5, 5}), kRed);
    EXPECT_EQ(left->paints + right->paints, 0);
}

// A picture made before is put in as it is, in the window's own format or
// converted from another, clipped to the widget, and sent like a paint.
TEST_F(DirectPaint, APictureIsCopiedInAsItIs) {
    for (QImage::Format format : {plat::DirectFormat(right), QImage::Format_RGB888}) {
        SCOPED_TRACE(format);
        ASSERT_NE(format, QImage::Format_Invalid);
        right->paints = 0;
        QImage picture(12, 8, format);
        picture.fill(QColor(kBlue));
        picture.setPixelColor(6, 4, QColor(kRed));
        ASSERT_TRUE(plat::CopyDirect(right, QPoint(5, 5), picture));
        EXPECT_EQ(Shown(right, {5, 5}), kBlue);
        EXPECT_EQ(Shown(right, {11, 9}), kRed);
        EXPECT_EQ(Shown(right, {16, 12}), kBlue);
        EXPECT_EQ(Shown(right, {17, 13}), kGrey) << "copied past the picture";
        EXPECT_EQ(Shown(right, {4, 4}), kGrey) << "copied past the picture";
        // Half of it outside the widget: the rest lands where it belongs.
        ASSERT_TRUE(plat::CopyDirect(right, QPoint(-6, 30), picture));
        EXPECT_EQ(Shown(right, {0, 34}), kRed);
        EXPECT_EQ(Shown(left, {79, 34}), kGrey) << "copied over the neighbour";
        EXPECT_EQ(right->paints, 0);
        right->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(right, {5, 5}) == kGrey && Shown(right, {0, 34}) == kGrey; }));
    }
}

// Wherever anything but the widget may show in the area, nothing is painted
// and the caller repaints the widget as any widget is; an area beside what
// covers the widget, or a widget below it, does not stop it.
TEST_F(DirectPaint, NothingIsPaintedWhereAnythingElseMayShow) {
    const QRect area(30, 10, 20, 10);  // of `left`
    // A patch shown at `where` (in `parent`), raised over its siblings or
    // lowered under them.
    auto patch = [](QWidget* parent, QRect where, bool raised) -> std::unique_ptr<QWidget> {
        auto w = std::make_unique<Patch>(kGrey, parent);
        w->setGeometry(where);
        w->show();
        raised ? w->raise() : w->lower();
        return w;
    };
    const int x = left->geometry().x();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;  // what it shows, or null
        std::function<void()> undo;
        bool painted;
    } cases[] = {
        {"a sibling raised over the area", [&] { return patch(window.get(), {x + 35, 25, 10, 10}, true); }, [] {},
         false},
        {"a sibling beside the area", [&] { return patch(window.get(), {x + 60, 25, 10, 10}, true); }, [] {}, true},
        {"a child of the widget over the area", [&] { return patch(left, {32, 12, 4, 4}, true); }, [] {}, false},
        {"a sibling lowered under the widget", [&] { return patch(window.get(), {x + 35, 25, 10, 10}, false); },
         [] {}, true},
        {"an effect on the widget",
         [&] {
             left->setGraphicsEffect(new QGraphicsOpacityEffect);
             return nullptr;
         },
         [&] { left->setGraphicsEffect(nullptr); }, false},
        {"the widget hidden",
         [&] {
             left->hide();
             return nullptr;
         },
         [&] { left->show(); }, false},
        {"updates off",
         [&] {
             left->setUpdatesEnabled(false);
             return nullptr;
         },
         [&] { left->setUpdatesEnabled(true); }, false},
    };
    QRgb colour = kBlue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> other = c.make();
        QTest::qWait(50);
        colour = colour == kBlue ? kRed : kBlue;
        const QRgb before = Shown(left, area.center());
        EXPECT_EQ(plat::PaintDirect(left, area, Fill(colour, left->rect())), c.painted);
        EXPECT_EQ(Shown(left, area.center()) == colour, c.painted && left->isVisible());
        if (!c.painted) {
            EXPECT_EQ(Shown(left, area.center()), before);
        }
        other.reset();
        c.undo();
        QTest::qWait(50);
    }
    // Outside the widget there is nothing to paint.
    EXPECT_TRUE(plat::PaintDirect(left, QRect(200, 200, 5, 5), [](QPainter&) { ADD_FAILURE() << "painted"; }));
}

}  // namespace

// A private X server for the whole binary, reached as the console reaches
// its display (no shared memory).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    peers::ChildProcess xvfb;
    if (!xvfb.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"})) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string number = xvfb.ReadLine(10000);
    if (number.empty()) {
        fprintf(stderr, "Xvfb gave no display number\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_NO_MITSHM", "1");
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    xvfb.Stop();
    return result;
}
