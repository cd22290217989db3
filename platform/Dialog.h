// The dialog framework: a window built from a DialogTemplate on Qt Widgets.
// Controls are reached by their numeric ID, command handlers are bound by ID
// (the window's message map), a modal run returns the end code, and window
// timers call OnTimer with their ID. User-interface thread only.
#pragma once
#include <QDialog>
#include <QFont>
#include <QRect>

#include <functional>
#include <map>
#include <string>

#include "DialogTemplate.h"

class QButtonGroup;

namespace plat {

// The font a template names, mapped onto an installed Japanese UI font.
QFont DialogFont(const char* family, int pointSize);

// Dialog base units of a font (average character width and height in pixels).
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits(const QFont& font);

// Processes waiting window messages; false when the program was asked to quit.
bool PumpMessages();

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(const DialogTemplate& tmpl, QWidget* parent = nullptr);
    ~Dialog() override;

    // Builds the controls, calls OnInitDialog and runs modally; returns the
    // end code given to EndDialog. Ending during OnInitDialog returns at once.
    int DoModal();
    // Builds and initialises a modeless window (shown when the template or
    // OnInitDialog says so; call ShowWindow otherwise).
    bool Create(QWidget* parent = nullptr);
    // Modal: leaves DoModal with `code`. Modeless: hides the window.
    void EndDialog(int code);
    bool IsEnded() const { return ended_; }
    int EndCode() const { return endCode_; }

    // Controls by ID (null when the template has no such control).
    QWidget* Item(int id) const;
    template <class T>
    T* ItemAs(int id) const {
        return qobject_cast<T*>(Item(id));
    }
    void SetItemText(int id, const std::string& text);
    std::string ItemText(int id) const;
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    void CheckItem(int id, bool checked);
    bool IsItemChecked(int id) const;
    void ShowItem(int id, bool show);
    void SetItemIcon(int id, const QString& resourcePath);
    // The rectangle of a control in the window's client coordinates.
    QRect ItemRect(int id) const;

    void SetTimer(int id, int intervalMs);
    void KillTimer(int id);

    // Sends a command as a click of control `id` would (IDs 1 and 2 reach
    // OnOK and OnCancel).
    void SendCommand(int id);

    const DialogTemplate& Template() const { return tmpl_; }
    QRect DluToPixels(int x, int y, int width, int height) const;

protected:
    // Binds a command handler to a control ID: one entry of the message map.
    void Bind(int id, std::function<void()> handler);
    // Lets the window make its own widget for an ID (custom controls);
    // call before DoModal or Create.
    void SetControlFactory(int id, std::function<QWidget*(QWidget* parent)> factory);

    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(kOk); }
    virtual void OnCancel() { EndDialog(kCancel); }
    virtual void OnTimer(int /*id*/) {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void reject() override;  // Qt's own Esc path ends here too

    static constexpr int kOk = kOkButton;
    static constexpr int kCancel = kCancelButton;

private:
    void Build();
    QWidget* MakeControl(const ControlTemplate& c);
    void Dispatch(int id);

    DialogTemplate tmpl_;
    QFont font_;
    BaseUnits units_{};
    bool built_ = false;
    bool modal_ = false;
    bool ended_ = false;
    int endCode_ = 0;
    std::map<int, QWidget*> items_;
    std::map<int, std::function<void()>> handlers_;
    std::map<int, std::function<QWidget*(QWidget*)>> factories_;
    // Window timer ID -> Qt's timer ID (0 while stopped). Plain object
    // timers, not QTimer: a tick then reaches OnTimer without a signal and
    // its connection, many times a second for the whole session.
    std::map<int, int> timers_;
    QButtonGroup* radioGroup_ = nullptr;
};

}  // namespace plat
