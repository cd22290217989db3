#include "Meter.h"

#include <QPainter>

#include <bit>

#include "DirectPaint.h"

CMeter::CMeter(plat::IClock& clock, QWidget* parent) : QWidget(parent), clock_(clock), model_(clock.Now()) {
    // Every pixel is painted each time: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CMeter::SetLevel(uint16_t left, uint16_t right) { model_.SetLevel(left, right, clock_.Now()); }

void CMeter::Tick() {
    model_.Tick(clock_.Now());
    if (painting_) return;
    const std::array<uint32_t, 2> lit = LitRows();
    if (lit == painted_) {
        model_.Painted();  // the screen already shows this state: as good as painted
        return;
    }
    // Painted now, within the tick, and only the span of rows that changed:
    // no second pass of the event loop for an update request. A meter not
    // shown yet is painted whole when it is.
    if (!isVisible() || painted_ == std::array<uint32_t, 2>{~0u, ~0u}) {
        update();
        return;
    }
    // One rectangle around the changed rows: the rows between are painted
    // as they were, and a single rectangle costs less to paint and to send
    // than a region of the rows alone.
    const QRect rows = RowsRect({lit[0] ^ painted_[0], lit[1] ^ painted_[1]});
    if (!plat::PaintDirect(this, rows, [this](QPainter& p) { Paint(p); })) repaint(rows);
}

QRect CMeter::SegmentRect(int channel, int row) const {
    const int w = (width() - 6) / 2;
    const int x = channel == 0 ? 2 : width() - w - 2;
    return QRect(x, 2 + (MeterModel::kRows - 1 - row) * 3, w, 2);
}

QRect CMeter::RowsRect(const std::array<uint32_t, 2>& rows) const {
    QRect r;
    for (int c = 0; c < 2; ++c)
        if (rows[c])
            r |= SegmentRect(c, 31 - std::countl_zero(rows[c])) | SegmentRect(c, std::countr_zero(rows[c]));
    return r;
}

std::array<uint32_t, 2> CMeter::LitRows() const {
    std::array<uint32_t, 2> lit{0, 0};
    for (int c = 0; c < 2; ++c)
        for (int row = 0; row < MeterModel::kRows; ++row)
            if (model_.RowLit(c, row)) lit[c] |= 1u << row;
    return lit;
}

void CMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void CMeter::Paint(QPainter& p) {
    painting_ = true;
    painted_ = LitRows();
    ++frames_;
    p.fillRect(rect(), Qt::black);
    for (int row = MeterModel::kRows - 1; row >= 0; --row) {
        for (int c = 0; c < 2; ++c) {
            MeterModel::Colour colour = model_.RowColour(c, row);
            p.fillRect(SegmentRect(c, row), QColor(colour.r, colour.g, colour.b));
        }
    }
    model_.Painted();
    painting_ = false;
}
