#include "DirectPaint.h"

#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QPainter>
#include <QWidget>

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
}  // namespace

bool PaintDirect(QWidget* widget, const QRegion& area, const std::function<void(QPainter&)>& paint) {
    if (!widget->isVisible() || !widget->updatesEnabled()) return false;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    QBackingStore* store = PlainStore(top, window);
    if (!store) return false;
    const QRegion painted = area & widget->rect();
    if (painted.isEmpty()) return true;
    // Nothing else may show there. `bounds` is in the coordinates of `w`.
    QRect bounds = painted.boundingRect();
    const QWidget* below = nullptr;
    for (const QWidget* w = widget;; below = w, w = w->parentWidget()) {
        const QObjectList& children = w->children();
        for (qsizetype i = below ? children.indexOf(below) + 1 : 0; i < children.size(); ++i) {
            if (!children[i]->isWidgetType()) continue;
            const auto* over = static_cast<const QWidget*>(children[i]);
            if (!over->isWindow() && over->isVisible() && over->geometry().intersects(bounds)) return false;
        }
        if (w == top) break;
        if (!w->rect().contains(bounds) || w->internalWinId() || w->graphicsEffect() || !w->mask().isEmpty())
            return false;
        bounds.translate(w->pos());
    }
    const QPoint offset = bounds.topLeft() - painted.boundingRect().topLeft();
    const QRegion inWindow = painted.translated(offset);
    store->beginPaint(inWindow);
    {
        QPainter painter(store->paintDevice());
        painter.translate(offset);
        painter.setClipRegion(painted);
        paint(painter);
    }
    store->endPaint();
    if (current)
        current->Add(top, window, inWindow);
    else
        store->flush(inWindow, window);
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
