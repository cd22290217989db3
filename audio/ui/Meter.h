// CMeter: the two-channel input level meter of the console window (control
// 1025). It only paints the MeterModel; the console's tick feeds it with
// SetLevel and Tick. User-interface thread only.
#pragma once
#include <QRect>
#include <QWidget>

#include <array>

#include "Clock.h"
#include "MeterModel.h"

class QPainter;

class CMeter : public QWidget {
public:
    CMeter(plat::IClock& clock, QWidget* parent = nullptr);

    void SetLevel(uint16_t left, uint16_t right);
    // Lets the hold marks fall and repaints the rows whose lit segments
    // differ from what was last painted (unless a paint is running), straight
    // into the window where nothing covers them (plat::PaintDirect).
    void Tick();
    // How many times the meter has painted itself, whole or in part.
    int Frames() const { return frames_; }

    const MeterModel& Model() const { return model_; }
    // The console hands the model to the capture side while its tick sleeps
    // and takes it back here.
    MeterModel& Model() { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The whole meter, or what the painter's clip lets through.
    void Paint(QPainter& p);
    // The lit segments of both bars, one bit a row: all a paint depends on.
    std::array<uint32_t, 2> LitRows() const;
    QRect SegmentRect(int channel, int row) const;
    // The rectangle around the segments of the rows set in `rows` (one bit
    // a row, per bar).
    QRect RowsRect(const std::array<uint32_t, 2>& rows) const;

    plat::IClock& clock_;
    MeterModel model_;
    bool painting_ = false;
    int frames_ = 0;
    std::array<uint32_t, 2> painted_{~0u, ~0u};  // no real picture lights every row and none
};
