#include "DirectPaint.h"

#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QPainter>
#include <QWidget>

#include <cstring>

namespace plat {

namespace {
DisplayBatch* current = nullptr;

// The window's backing store where it may be painted and flushed as it is:
// a raster window on screen, unscaled, whose store has the window's size
// (the window's own repaint resizes a store it outgrew).
QBackingStore* PlainStore(QWidget* top, QWindow* window) {
    QBackingStore* store = top->backingStore();
    if (!window || !store || !window->isExposed() || window->surfaceType() != QSurface::RasterSurface ||
        window->devicePixelRatio() != 1 || store->size() != top->size())
        return nullptr;
    return store;
}

// Where `painted` (widget coordinates, within the widget) of `widget` may
// be painted straight into its window.
struct Target {
    QWidget* top = nullptr;
    QWindow* window = nullptr;
    QBackingStore* store = nullptr;
    QPoint offset;  // from the widget's coordinates to the window's
};

bool Reachable(QWidget* widget, Target& t) {
    if (!widget->isVisible() || !widget->updatesEnabled()) return false;
    t.top = widget->window();
    t.window = t.top->windowHandle();
    t.store = PlainStore(t.top, t.window);
    return t.store != nullptr;
}

// Nothing else may show in `painted`.
bool Uncovered(QWidget* widget, const QRegion& painted, Target& t) {
    QRect bounds = painted.boundingRect();  // in the coordinates of `w`
    const QWidget* below = nullptr;
    for (const QWidget* w = widget;; below = w, w = w->parentWidget()) {
        const QObjectList& children = w->children();
        for (qsizetype i = below ? children.indexOf(below) + 1 : 0; i < children.size(); ++i) {
            if (!children[i]->isWidgetType()) continue;
            const auto* over = static_cast<const QWidget*>(children[i]);
            if (!over->isWindow() && over->isVisible() && over->geometry().intersects(bounds)) return false;
        }
        if (w == t.top) break;
        if (!w->rect().contains(bounds) || w->internalWinId() || w->graphicsEffect() || !w->mask().isEmpty())
            return false;
        bounds.translate(w->pos());
    }
    t.offset = bounds.topLeft() - painted.boundingRect().topLeft();
    return true;
}

}  // namespace

void DisplayBatch::Painted(QBackingStore* store, QWidget* top, QWindow* window, const QRegion& region) {
    store->endPaint();
    if (current)
        current->Add(top, window, region);
    else
        store->flush(region, window);
}

bool PaintDirect(QWidget* widget, const QRegion& area, const std::function<void(QPainter&)>& paint) {
    Target t;
    if (!Reachable(widget, t)) return false;
    const QRegion painted = area & widget->rect();
    if (painted.isEmpty()) return true;
    if (!Uncovered(widget, painted, t)) return false;
    const QRegion inWindow = painted.translated(t.offset);
    t.store->beginPaint(inWindow);
    {
        QPainter painter(t.store->paintDevice());
        painter.translate(t.offset);
        painter.setClipRegion(painted);
        paint(painter);
    }
    DisplayBatch::Painted(t.store, t.top, t.window, inWindow);
    return true;
}

QImage::Format DirectFormat(QWidget* widget) {
    // Only a store PlainStore accepts has its image before a paint begins.
    Target t;
    if (!Reachable(widget, t)) return QImage::Format_Invalid;
    QPaintDevice* device = t.store->paintDevice();
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device)->format()
                                                           : QImage::Format_Invalid;
}

bool CopyDirect(QWidget* widget, const QPoint& at, const QImage& pixels) {
    Target t;
    if (!Reachable(widget, t)) return false;
    const QRect painted = QRect(at, pixels.size()) & widget->rect();
    if (painted.isEmpty()) return true;
    if (!Uncovered(widget, painted, t)) return false;
    const QRect inWindow = painted.translated(t.offset);
    t.store->beginPaint(inWindow);
    QPaintDevice* device = t.store->paintDevice();
    auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QPoint from = painted.topLeft() - at;
    if (image && image->format() == pixels.format() && image->rect().contains(inWindow)) {
        // The rows as they are: no painter to set up for a few pixels.
        const qsizetype bytes = qsizetype(painted.width()) * pixels.depth() / 8;
        const qsizetype skip = qsizetype(from.x()) * pixels.depth() / 8;
        for (int y = 0; y < painted.height(); ++y)
            memcpy(image->scanLine(inWindow.y() + y) + qsizetype(inWindow.x()) * image->depth() / 8,
                   pixels.constScanLine(from.y() + y) + skip, size_t(bytes));
    } else {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(inWindow.topLeft(), pixels, QRect(from, painted.size()));
    }
    DisplayBatch::Painted(t.store, t.top, t.window, inWindow);
    return true;
}

DisplayBatch::DisplayBatch() : outer_(current) {
    current = this;
    // A message box or any other loop that waits for events inside the
    // batch would leave its pixels unsent until it ends: they go first.
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && watched != dispatcher) {
        watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
            for (DisplayBatch* b = current; b; b = b->outer_) b->Send();
        });
    }
}

DisplayBatch::~DisplayBatch() {
    Q_ASSERT(current == this);  // batches end in the order they began
    current = outer_;
    if (!outer_) {
        Send();
        return;
    }
    for (Pending& p : pending_)
        if (p.top && p.window) outer_->Add(p.top, p.window, p.region);
}

void DisplayBatch::Send() {
    for (Pending& p : pending_) {
        // A window that went away, or whose store changed, is painted whole
        // by its own repaint.
        if (!p.top || !p.window) continue;
        if (QBackingStore* store = PlainStore(p.top, p.window)) store->flush(p.region, p.window);
    }
    pending_.clear();
}

void DisplayBatch::Add(QWidget* top, QWindow* window, const QRegion& region) {
    for (Pending& p : pending_)
        if (p.window == window) {
            p.region += region;
            return;
        }
    pending_.push_back({window, top, region});
}

}  // namespace plat
