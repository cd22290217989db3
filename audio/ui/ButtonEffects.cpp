/*
 * Turns each left-button or Space hold into calls of the subclass's Press and Release. Hold sets
 * held_ and presses, Space repeats included. EndHold releases only while held_ is set, so a later
 * second end does nothing. Each handler then passes the event on to QPushButton.
 */
#include "ButtonEffects.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "VoiceEffects.h"

CEffectButton::CEffectButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void CEffectButton::Hold() {
    held_ = true;
    Press();
}

void CEffectButton::EndHold() {
    if (!held_) return;
    held_ = false;
    Release();
    // An end by focus loss, disabling or hiding brings no release event that would redraw the
    // button up.
    setDown(false);
}

void CEffectButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Hold();
    QPushButton::mousePressEvent(event);
}

void CEffectButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) EndHold();
    QPushButton::mouseReleaseEvent(event);
}

void CEffectButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        EndHold();
        QPushButton::keyPressEvent(event);
        return;
    }
    // Returning before the base handler starts no effect and draws no press.
    if (event->isAutoRepeat() && !held_) {
        event->accept();  // the hold this repeat belonged to has ended
        return;
    }
    Hold();
    QPushButton::keyPressEvent(event);
}

void CEffectButton::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat key-ups precede each repeat and are skipped, so only the real key-up ends the
    // hold.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) EndHold();
    QPushButton::keyReleaseEvent(event);
}

void CEffectButton::focusOutEvent(QFocusEvent* event) {
    EndHold();
    QPushButton::focusOutEvent(event);
}

void CEffectButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) EndHold();
    QPushButton::changeEvent(event);
}

void CEffectButton::hideEvent(QHideEvent* event) {
    EndHold();
    QPushButton::hideEvent(event);
}

CButtonEcho::CButtonEcho(EngineState& state, plat::IClock& clock, QWidget* parent)
    : CEffectButton(QString::fromUtf8("エコー"), parent), state_(state), clock_(clock) {}

// Each Space repeat calls this again, restarting the silent period from now.
void CButtonEcho::Press() { PressEcho(state_, clock_.Now()); }

void CButtonEcho::Release() { ReleaseEcho(state_); }

CButtonVCDown::CButtonVCDown(EngineState& state, QWidget* parent)
    : CEffectButton(QString::fromUtf8("犯人"), parent), state_(state) {}

CButtonVCTanuki::CButtonVCTanuki(EngineState& state, QWidget* parent)
    : CEffectButton(QString::fromUtf8("たぬき"), parent), state_(state) {}
