#include "Meter.h"

#include <QPainter>

CMeter::CMeter(plat::IClock& clock, QWidget* parent) : QWidget(parent), clock_(clock), model_(clock.Now()) {
    // Every pixel is painted each time: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CMeter::SetLevel(uint16_t left, uint16_t right) { model_.SetLevel(left, right, clock_.Now()); }

void CMeter::Tick() {
    model_.Tick(clock_.Now());
    if (painting_) return;
    if (LitRows() != painted_)
        update();
    else
        model_.Painted();  // the screen already shows this state: as good as painted
}

std::array<uint32_t, 2> CMeter::LitRows() const {
    std::array<uint32_t, 2> lit{0, 0};
    for (int c = 0; c < 2; ++c)
        for (int row = 0; row < MeterModel::kRows; ++row)
            if (model_.RowLit(c, row)) lit[c] |= 1u << row;
    return lit;
}

void CMeter::paintEvent(QPaintEvent*) {
    painting_ = true;
    painted_ = LitRows();
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    const int w = (r.width() - 6) / 2;
    int y = 2;
    for (int row = MeterModel::kRows - 1; row >= 0; --row, y += 3) {
        for (int c = 0; c < 2; ++c) {
            MeterModel::Colour colour = model_.RowColour(c, row);
            int x = c == 0 ? 2 : r.width() - w - 2;
            p.fillRect(QRect(x, y, w, 2), QColor(colour.r, colour.g, colour.b));
        }
    }
    model_.Painted();
    painting_ = false;
}
