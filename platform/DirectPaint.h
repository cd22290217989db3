// Painting a few changed pixels of a widget straight into its window's
// backing store, and sending them to the display.
//
// A widget's repaint takes its pixels through the window's repaint
// bookkeeping (a dirty region, the siblings over it, a paint event, a
// painter set up for the widget) and then sends them to the display in a
// message of their own. For a clock or a meter that changes a few pixels on
// every tick this costs more than the painting, and two such widgets
// changing in one tick send two messages. PaintDirect paints the area
// itself, where nothing but the widget shows in it; while a DisplayBatch
// lives, what it painted reaches the display in one message for the window
// when the batch ends.
//
// User-interface thread only.
#pragma once
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <functional>
#include <vector>

class QBackingStore;
class QPainter;
class QWidget;

namespace plat {

// Paints `area` (widget coordinates) of `widget` with `paint`, given a
// painter in the widget's coordinates clipped to `area`, which must cover
// every pixel of it: nothing is painted under it. False, with nothing
// painted, where the widget must be repainted as any widget is: where
// anything else may show in the area (a child of the widget, a sibling above
// it or above any of its parents, a parent clipping it, an effect, a mask or
// a native window on the way), or where the window is not a plain raster
// window on screen at its backing store's size. True for an area outside
// the widget.
bool PaintDirect(QWidget* widget, const QRegion& area, const std::function<void(QPainter&)>& paint);

// The pixel format of `widget`'s window, in which CopyDirect copies without
// converting; Format_Invalid where the window is not painted into an image
// or PaintDirect would not paint.
QImage::Format DirectFormat(QWidget* widget);

// Puts `pixels` at `at` (widget coordinates) of `widget` as they are, where
// PaintDirect would paint them, and sends them likewise: a picture made
// before, in DirectFormat, needs no painter. False where PaintDirect is.
bool CopyDirect(QWidget* widget, const QPoint& at, const QImage& pixels);

// While one lives, the areas PaintDirect paints are sent to the display when
// it ends, together, instead of at once. One inside another adds to the
// outer one. Should an event loop wait for events while it lives (a message
// box's), what is painted so far is sent before it waits.
class DisplayBatch {
public:
    DisplayBatch();
    ~DisplayBatch();
    DisplayBatch(const DisplayBatch&) = delete;
    DisplayBatch& operator=(const DisplayBatch&) = delete;

private:
    friend bool PaintDirect(QWidget*, const QRegion&, const std::function<void(QPainter&)>&);
    friend bool CopyDirect(QWidget*, const QPoint&, const QImage&);
    // Sends `region` of `top`'s store now, or when the current batch ends.
    static void Painted(QBackingStore* store, QWidget* top, QWindow* window, const QRegion& region);
    struct Pending {
        QPointer<QWindow> window;
        QPointer<QWidget> top;
        QRegion region;  // window coordinates
    };
    void Add(QWidget* top, QWindow* window, const QRegion& region);
    void Send();
    DisplayBatch* outer_;
    std::vector<Pending> pending_;
};

}  // namespace plat
