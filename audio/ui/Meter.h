// CMeter: the two-channel input level meter of the console window (control
// 1025). It only paints the MeterModel; the console's tick feeds it with
// SetLevel and Tick. User-interface thread only.
#pragma once
#include <QRegion>
#include <QWidget>

#include <array>

#include "Clock.h"
#include "MeterModel.h"

class CMeter : public QWidget {
public:
    CMeter(plat::IClock& clock, QWidget* parent = nullptr);

    void SetLevel(uint16_t left, uint16_t right);
    // Lets the hold marks fall and repaints the rows whose lit segments
    // differ from what was last painted (unless a paint is running).
    void Tick();

    const MeterModel& Model() const { return model_; }
    // The console hands the model to the capture side while its tick sleeps
    // and takes it back here.
    MeterModel& Model() { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lit segments of both bars, one bit a row: all a paint depends on.
    std::array<uint32_t, 2> LitRows() const;
    QRect SegmentRect(int channel, int row) const;
    // The segments of the rows set in `rows` (one bit a row, per bar).
    QRegion RowsRegion(const std::array<uint32_t, 2>& rows) const;

    plat::IClock& clock_;
    MeterModel model_;
    bool painting_ = false;
    std::array<uint32_t, 2> painted_{~0u, ~0u};  // no real picture lights every row and none
};
