// Text carets blink only while the user is busy with the program.
//
// A blinking caret wakes the user-interface thread twice a second to repaint
// its field, for as long as a window with a focused text field stays open.
// As desktop toolkits do (GTK's cursor blink time-out), carets stop blinking,
// and stay shown, once nothing has been typed or clicked for a while; a key
// or mouse press, a focus change or a change of the focused field's text, in
// any window of the program, starts them again at once.
//
// It works through the application's cursor flash time, which every Qt text
// field (line edits, plain and rich text edits, the fields of spin and combo
// boxes) follows while it has focus: 0 stops a field's blink timer with its
// caret shown, the desktop's value starts the timer again.
//
// User-interface thread only. One per program, made after the QApplication
// and before the first window; where the desktop does not blink carets at
// all, it changes nothing.
#pragma once
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace plat {

class CaretBlinkTimeout : public QObject {
    Q_OBJECT
public:
    // GTK's default for gtk-cursor-blink-timeout.
    static constexpr std::chrono::milliseconds kIdle{10000};

    // Watches every event of the application; carets blink for `idle` from now.
    explicit CaretBlinkTimeout(std::chrono::milliseconds idle = kIdle);
    // Gives the desktop's flash time back.
    ~CaretBlinkTimeout() override;

    bool Blinking() const { return idle_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Starts the blinking again (at once, caret shown) or keeps it going for
    // another idle time.
    void Wake();

private:
    void Rest();
    // Follows the text of the field that has just taken the focus.
    void WatchText(QObject* field);

    const int flashTime_;  // the desktop's, in ms
    QTimer idle_;
    QMetaObject::Connection textWatch_;
};

}  // namespace plat
