#include "CaretBlinkTimeout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QStyleHints>

namespace plat {

namespace {

// Qt's text fields blink only with a flash time of at least 2 ms.
constexpr int kLeastBlinkingFlashTime = 2;
// Not blinking: Qt's fields then show their caret steadily.
constexpr int kSteady = 0;

QStyleHints& Hints() { return *QGuiApplication::styleHints(); }

bool IsUserAction(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:  // composed text (Japanese input) arrives without key presses
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::FocusIn:
            return true;
        default:
            return false;
    }
}

}  // namespace

CaretBlinkTimeout::CaretBlinkTimeout(std::chrono::milliseconds idle) : flashTime_(Hints().cursorFlashTime()) {
    if (flashTime_ < kLeastBlinkingFlashTime) return;
    idle_.setSingleShot(true);
    idle_.setInterval(idle);
    connect(&idle_, &QTimer::timeout, this, &CaretBlinkTimeout::Rest);
    QCoreApplication::instance()->installEventFilter(this);
    idle_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    if (flashTime_ >= kLeastBlinkingFlashTime) Hints().setCursorFlashTime(flashTime_);
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (IsUserAction(type)) Wake();
    // A window taking or losing the activation gets focus events too; only a
    // widget has a text.
    if (watched->isWidgetType()) {
        if (type == QEvent::FocusIn) WatchText(watched);
        else if (type == QEvent::FocusOut) disconnect(textWatch_);
    }
    return false;
}

void CaretBlinkTimeout::Wake() {
    idle_.start();
    // Setting the flash time restarts every focused field's blink timer, so
    // only a change is passed on.
    if (Hints().cursorFlashTime() != flashTime_) Hints().setCursorFlashTime(flashTime_);
}

void CaretBlinkTimeout::Rest() { Hints().setCursorFlashTime(kSteady); }

void CaretBlinkTimeout::WatchText(QObject* field) {
    disconnect(textWatch_);
    // Line edits and spin boxes: textChanged(QString); plain and rich text
    // edits: textChanged(); editable combo boxes: editTextChanged(QString).
    const QMetaObject& meta = *field->metaObject();
    const QMetaMethod wake = staticMetaObject.method(staticMetaObject.indexOfSlot("Wake()"));
    for (const char* signal : {"textChanged(QString)", "textChanged()", "editTextChanged(QString)"}) {
        const int index = meta.indexOfSignal(signal);
        if (index < 0) continue;
        textWatch_ = connect(field, meta.method(index), this, wake);
        return;
    }
}

}  // namespace plat
