// The three press-and-hold voice-effect buttons of the console window. An
// effect is on exactly while its button is held, by the left mouse button or
// by the Space key; the mixer does the rest. Anything else that could leave
// it on ends the hold: another key (Escape may open a modal box that takes
// the key-up), losing the keyboard focus, being disabled (a lost connection;
// no release follows) or hidden. Other keys never turn an effect on; they go
// on to the window as usual. Every event then goes on to the ordinary
// push-button handling, so the button still looks pressed while held.
//
// A held Space repeats its key-down: each repeat restarts the echo. The
// desktop also sends a key-up before each repeat; that one is not a release.
// A repeat that arrives after the hold has ended starts nothing.
//
// User-interface thread only.
#pragma once
#include <QPushButton>

#include "Clock.h"
#include "EngineState.h"

class CEffectButton : public QPushButton {
    Q_OBJECT
public:
    CEffectButton(const QString& caption, QWidget* parent);

protected:
    virtual void Press() = 0;
    virtual void Release() = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Hold();
    // Ends a hold, if there is one, and draws the button released.
    void EndHold();

    bool held_ = false;
};

// "エコー" (control 1024).
class CButtonEcho : public CEffectButton {
    Q_OBJECT
public:
    CButtonEcho(EngineState& state, plat::IClock& clock, QWidget* parent = nullptr);

protected:
    void Press() override;
    void Release() override;

private:
    EngineState& state_;
    plat::IClock& clock_;
};

// "犯人" (control 1026): the lowered voice.
class CButtonVCDown : public CEffectButton {
    Q_OBJECT
public:
    explicit CButtonVCDown(EngineState& state, QWidget* parent = nullptr);

protected:
    void Press() override { state_.voiceDownOn = true; }
    void Release() override { state_.voiceDownOn = false; }

private:
    EngineState& state_;
};

// "たぬき" (control 1027): the comic voice.
class CButtonVCTanuki : public CEffectButton {
    Q_OBJECT
public:
    explicit CButtonVCTanuki(EngineState& state, QWidget* parent = nullptr);

protected:
    void Press() override { state_.tanukiVoiceOn = true; }
    void Release() override { state_.tanukiVoiceOn = false; }

private:
    EngineState& state_;
};
