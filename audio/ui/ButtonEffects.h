// The three press-and-hold voice-effect buttons of the console window. Each
// raises its engine flag when the left mouse button or a key goes down on
// it and lowers the flag when it comes up; the mixer does the rest. Every
// event then goes on to the ordinary push-button handling, so the button
// still looks pressed while held.
//
// A held key repeats its key-down: each repeat restarts the echo. The
// desktop also sends a key-up before each repeat; that one is not a release.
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
