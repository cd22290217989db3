// CMeter: the two-channel input level meter of the console window (control
// 1025). It only paints the MeterModel; the console's tick feeds it with
// SetLevel and Tick. User-interface thread only.
#pragma once
#include <QWidget>

#include "Clock.h"
#include "MeterModel.h"

class CMeter : public QWidget {
public:
    CMeter(plat::IClock& clock, QWidget* parent = nullptr);

    void SetLevel(uint16_t left, uint16_t right);
    // Asks for a repaint (unless one is running) and lets the hold marks fall.
    void Tick();

    const MeterModel& Model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    plat::IClock& clock_;
    MeterModel model_;
    bool painting_ = false;
};
