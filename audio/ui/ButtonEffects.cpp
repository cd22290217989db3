#include "ButtonEffects.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "VoiceEffects.h"

CEffectButton::CEffectButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void CEffectButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Press();
    QPushButton::mousePressEvent(event);
}

void CEffectButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Release();
    QPushButton::mouseReleaseEvent(event);
}

void CEffectButton::keyPressEvent(QKeyEvent* event) {
    Press();
    QPushButton::keyPressEvent(event);
}

void CEffectButton::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) Release();
    QPushButton::keyReleaseEvent(event);
}

CButtonEcho::CButtonEcho(EngineState& state, plat::IClock& clock, QWidget* parent)
    : CEffectButton(QString::fromUtf8("エコー"), parent), state_(state), clock_(clock) {}

void CButtonEcho::Press() { voice::PressEcho(state_, clock_.Now()); }

void CButtonEcho::Release() { voice::ReleaseEcho(state_); }

CButtonVCDown::CButtonVCDown(EngineState& state, QWidget* parent)
    : CEffectButton(QString::fromUtf8("犯人"), parent), state_(state) {}

CButtonVCTanuki::CButtonVCTanuki(EngineState& state, QWidget* parent)
    : CEffectButton(QString::fromUtf8("たぬき"), parent), state_(state) {}
