/*
 * Turns a DialogTemplate into a fixed-size Qt dialog whose controls are placed by converting
 * dialog units through the font's base units. Build makes each control once, either from a factory
 * registered for its ID or by its Kind, records it by ID in items_, and connects button clicks,
 * combo choices and list clicks to Dispatch. Dispatch sends IDs 1 and 2 to OnOK and OnCancel and
 * every other ID to the handler bound to it. Enter, Esc, reject and the close box of a live window
 * also reach Dispatch. DoModal and Create build before OnInitDialog runs, and EndDialog stops
 * every timer before leaving the modal loop or hiding the window.
 */
#include "Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimerEvent>
#include <QTreeWidget>

namespace plat {
namespace {

// Windows shows "&&" as one ampersand in every control; Qt only in buttons.
QString LabelText(const char* caption) { return QString::fromUtf8(caption).replace("&&", "&"); }

// A radio button whose exclusion the window keeps itself: a click checks it
// and never unchecks it, as for a radio in a group. Qt's non-exclusive radio
// would toggle like a check box, and the window's handler would then check
// the other choice of the pair.
class StandaloneRadio : public QRadioButton {
public:
    StandaloneRadio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
        // Turned off so that Qt does not uncheck sibling radios of the same parent; the window
        // keeps the pair exclusive itself.
        setAutoExclusive(false);
    }

protected:
    // A click can only check the radio; it becomes unchecked only when code calls
    // setChecked(false), as CheckItem does.
    void nextCheckState() override { setChecked(true); }
};

// Application-wide filter that only records that a Quit event passed; it returns the base result,
// so the event still reaches its target.
class QuitWatcher : public QObject {
public:
    bool quitRequested = false;
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() == QEvent::Quit) quitRequested = true;
        return QObject::eventFilter(obj, event);
    }
};

}  // namespace

// A null family counts as empty and maps to IPAPGothic, and a point size of zero or less becomes
// 9. For example, ("MS UI Gothic", 0) gives IPAPGothic at 9 points with 95% letter spacing.
QFont DialogFont(const char* family, int pointSize) {
    QString name = QString::fromUtf8(family ? family : "");
    // The templates name the Japanese system UI fonts of the original
    // platform; IPA P Gothic has the same proportional design. The UI face
    // is set a little narrower, as the original is, so that texts sized for
    // it fit their controls.
    bool uiFace = name == "MS UI Gothic";
    if (uiFace || name == "MS Shell Dlg" || name.isEmpty()) name = "IPAPGothic";
    QFont font(name);
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    font.setStyleHint(QFont::SansSerif);
    if (uiFace) font.setLetterSpacing(QFont::PercentageSpacing, 95);
    return font;
}

BaseUnits DialogBaseUnits(const QFont& font) {
    QFontMetrics fm(font);
    // The same average the original dialog manager takes over the alphabet.
    int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // width/26 is twice the average over the 52 letters, so adding 1 and halving rounds the
    // average. For example, 338 px gives 13, then (13+1)/2 = 7, which is 6.5 rounded up.
    return {(width / 26 + 1) / 2, fm.height()};
}

bool PumpMessages() {
    // Installed on first use and kept for the whole run, so later calls share one watcher.
    static QuitWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new QuitWatcher;
        qApp->installEventFilter(watcher);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (watcher->quitRequested) {
        // The flag is cleared so that only one call reports a given quit request.
        watcher->quitRequested = false;
        return false;
    }
    return true;
}

Dialog::Dialog(const DialogTemplate& tmpl, QWidget* parent)
    : QDialog(parent), tmpl_(tmpl), font_(DialogFont(tmpl.font, tmpl.pointSize)) {
    units_ = DialogBaseUnits(font_);
    setFont(font_);
    setWindowTitle(QString::fromUtf8(tmpl_.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // A tool window replaces the base flags rather than adding to them; the close box needs
    // kDsSysMenu without kDsNoCloseBox.
    if (tmpl_.style & kDsToolWindow) flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((tmpl_.style & kDsSysMenu) && !(tmpl_.style & kDsNoCloseBox)) flags |= Qt::WindowCloseButtonHint;
    if (tmpl_.style & kDsMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl_.style & kDsTopMost) flags |= Qt::WindowStaysOnTopHint;
    // Only the window type is swapped for Qt::Window; the button and stay-on-top hints chosen
    // above are kept.
    if (tmpl_.style & kDsAppWindow) flags = (flags & ~Qt::WindowType_Mask) | Qt::Window;
    setWindowFlags(flags);
    QRect r = DluToPixels(0, 0, tmpl_.width, tmpl_.height);
    // The template's size is fixed, so the user cannot resize the window.
    setFixedSize(r.size());
}

Dialog::~Dialog() = default;

QRect Dialog::DluToPixels(int x, int y, int width, int height) const {
    // x values scale by units_.x/4 and y values by units_.y/8, each rounded to nearest. Width and
    // height are taken as the difference of converted edges, so controls that touch in dialog
    // units also touch in pixels. With units {7,16}, x=10, width=50 gives mx(10)=18 and
    // mx(60)=105, so the width is 87.
    auto mx = [&](int v) { return (v * units_.x + 2) / 4; };
    auto my = [&](int v) { return (v * units_.y + 4) / 8; };
    return QRect(mx(x), my(y), mx(x + width) - mx(x), my(y + height) - my(y));
}

// A second Bind for the same ID replaces the earlier handler.
void Dialog::Bind(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }

void Dialog::SetControlFactory(int id, std::function<QWidget*(QWidget*)> factory) {
    factories_[id] = std::move(factory);
}

QWidget* Dialog::MakeControl(const ControlTemplate& c) {
    QWidget* w = nullptr;
    auto factory = factories_.find(c.id);
    // Factories are consulted only for addressable IDs. A factory that returns null falls back to
    // the control made for the template's Kind.
    if (c.id >= 0 && factory != factories_.end()) {
        w = factory->second(this);
    }
    if (!w) {
        switch (c.kind) {
            case Kind::Static: {
                auto* label = new QLabel(LabelText(c.caption), this);
                // Multiline text starts at the top and single lines are centred vertically;
                // kCenter takes precedence over kRight.
                Qt::Alignment align = (c.style & kMultiline) ? Qt::AlignTop : Qt::AlignVCenter;
                if (c.style & kCenter) align |= Qt::AlignHCenter;
                else if (c.style & kRight) align |= Qt::AlignRight;
                else align |= Qt::AlignLeft;
                label->setAlignment(align);
                label->setWordWrap(c.style & kMultiline);
                if (c.style & kGrayRect) {
                    label->setAutoFillBackground(true);
                    QPalette p = label->palette();
                    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
                    label->setPalette(p);
                }
                if (c.style & kSunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                w = label;
                break;
            }
            case Kind::Edit:
                if (c.style & kMultiline) {
                    auto* edit = new QPlainTextEdit(QString::fromUtf8(c.caption), this);
                    edit->setReadOnly(c.style & kReadOnly);
                    w = edit;
                } else {
                    auto* edit = new QLineEdit(QString::fromUtf8(c.caption), this);
                    if (c.style & kPassword) edit->setEchoMode(QLineEdit::Password);
                    edit->setReadOnly(c.style & kReadOnly);
                    w = edit;
                }
                break;
            case Kind::Button:
            case Kind::DefButton:
            case Kind::PushCheck: {
                auto* button = new QPushButton(QString::fromUtf8(c.caption), this);
                // Taking focus never makes a button the default; only a DefButton is default, and
                // Enter is handled in keyPressEvent.
                button->setAutoDefault(false);
                button->setDefault(c.kind == Kind::DefButton);
                button->setCheckable(c.kind == Kind::PushCheck);
                w = button;
                break;
            }
            case Kind::CheckBox:
                w = new QCheckBox(QString::fromUtf8(c.caption), this);
                break;
            case Kind::Radio: {
                if (c.style & kOwnGroup) {
                    w = new StandaloneRadio(QString::fromUtf8(c.caption), this);
                    break;
                }
                auto* radio = new QRadioButton(QString::fromUtf8(c.caption), this);
                // Radios are exclusive within a group that a kGroup button opens.
                if (!radioGroup_ || (c.style & kGroup)) {
                    radioGroup_ = new QButtonGroup(this);
                }
                radioGroup_->addButton(radio);
                w = radio;
                break;
            }
            case Kind::GroupBox:
                w = new QGroupBox(LabelText(c.caption), this);
                break;
            case Kind::ListView: {
                // Shown as a flat list with no branch decoration and no header.
                auto* list = new QTreeWidget(this);
                list->setRootIsDecorated(false);
                list->setHeaderHidden(true);
                w = list;
                break;
            }
            case Kind::ListBox:
                w = new QListWidget(this);
                break;
            case Kind::ComboBox:
                w = new QComboBox(this);
                break;
            case Kind::Progress: {
                auto* bar = new QProgressBar(this);
                bar->setTextVisible(false);
                w = bar;
                break;
            }
            case Kind::Custom:
                w = new QWidget(this);
                break;
        }
    }
    // The factory's widget is forced into this dialog and given the dialog font, whatever the
    // factory set.
    w->setParent(this);
    w->setFont(font_);
    w->setGeometry(DluToPixels(c.x, c.y, c.width, c.height));
    // The name "id<N>" lets the control be found by its ID through Qt's object lookup.
    if (c.id >= 0) w->setObjectName(QString("id%1").arg(c.id));
    if (c.style & kDisabled) w->setEnabled(false);
    if (c.style & kHidden) w->hide();
    int id = c.id;
    // Every button kind, including check boxes and radios, reports clicked. Edits, statics and
    // report lists get no command connection, and controls with a negative ID get none at all.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (id >= 0) connect(button, &QAbstractButton::clicked, this, [this, id] { Dispatch(id); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A choice made by the user is the control's selection-change command.
        if (id >= 0) connect(combo, &QComboBox::activated, this, [this, id] { Dispatch(id); });
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (id >= 0) connect(list, &QListWidget::itemClicked, this, [this, id] { Dispatch(id); });
    }
    return w;
}

void Dialog::Build() {
    // A second DoModal or Create keeps the existing controls and their state instead of making
    // duplicates.
    if (built_) return;
    built_ = true;
    // Group boxes are made first so that they lie beneath the controls they frame.
    for (const auto& c : tmpl_.controls)
        if (c.kind == Kind::GroupBox) {
            // Siblings stack in creation order, so frames made first are drawn beneath the
            // controls made later. For a repeated ID, the control made later replaces the earlier
            // one in items_.
            QWidget* w = MakeControl(c);
            if (c.id >= 0) items_[c.id] = w;
        }
    for (const auto& c : tmpl_.controls) {
        if (c.kind == Kind::GroupBox) continue;
        QWidget* w = MakeControl(c);
        if (c.id >= 0) items_[c.id] = w;
    }
}

void Dialog::Dispatch(int id) {
    // Handlers bound to 1 or 2 are never called; those IDs always go to the virtual OnOK and
    // OnCancel.
    if (id == kOk) {
        OnOK();
        return;
    }
    if (id == kCancel) {
        OnCancel();
        return;
    }
    auto it = handlers_.find(id);
    if (it != handlers_.end()) it->second();
}

void Dialog::SendCommand(int id) { Dispatch(id); }

int Dialog::DoModal() {
    modal_ = true;
    ended_ = false;
    Build();
    OnInitDialog();
    // EndDialog called inside OnInitDialog only records the code, because the window is not yet
    // visible, so the dialog is never shown.
    if (ended_) return endCode_;
    if (tmpl_.style & kDsCentered) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    // The return value of OnInitDialog does not affect a modal run.
    exec();
    return endCode_;
}

bool Dialog::Create(QWidget* parent) {
    modal_ = false;
    ended_ = false;
    // Passing the current flags keeps the dialog a top-level window; setParent without flags would
    // reset them and make it a child widget.
    if (parent) setParent(parent, windowFlags());
    Build();
    bool ok = OnInitDialog();
    if (tmpl_.style & kDsCentered) {
        QWidget* anchor = parentWidget();
        // The dialog is centred over the parent's frame, or else over the primary screen's free
        // area; when neither exists it stays where it is.
        QRect area = anchor ? anchor->frameGeometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                : QRect());
        if (area.isValid()) move(area.center() - rect().center());
    }
    return ok;
}

void Dialog::EndDialog(int code) {
    ended_ = true;
    endCode_ = code;
    // Entries are kept with the value 0, so SetTimer and KillTimer still work after the dialog
    // ends.
    for (auto& [id, timer] : timers_) {
        if (timer) killTimer(timer);
        timer = 0;
    }
    if (modal_) {
        // Not visible means a modal dialog is still in OnInitDialog; DoModal then returns endCode_
        // itself.
        if (isVisible()) done(code);
    } else {
        hide();
    }
}

QWidget* Dialog::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void Dialog::SetItemText(int id, const std::string& text) {
    // An unknown ID yields null, which fails every cast below, so the call does nothing.
    QWidget* w = Item(id);
    QString t = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(t);
        edit->setCursorPosition(0);  // show the start of a long text, not its tail
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->setPlainText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(t);
    else if (w) w->setWindowTitle(t);
}

// Controls with no text of their own, such as lists and combo boxes, fall through to windowTitle,
// so text written by SetItemText is read back from there.
std::string Dialog::ItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
    return w ? w->windowTitle().toStdString() : std::string();
}

void Dialog::EnableItem(int id, bool enable) {
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const {
    QWidget* w = Item(id);
    return w && w->isEnabled();
}

void Dialog::CheckItem(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id))) button->setChecked(checked);
}

bool Dialog::IsItemChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    return button && button->isChecked();
}

void Dialog::ShowItem(int id, bool show) {
    if (QWidget* w = Item(id)) w->setVisible(show);
}

void Dialog::SetItemIcon(int id, const QString& resourcePath) {
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id))) {
        QIcon icon(resourcePath);
        button->setIcon(icon);
        // The icon fills the button less 3 pixels on each side and is capped at 32x32. For
        // example, a 40x24 button gets a 32x18 icon.
        QSize inner = button->size() - QSize(6, 6);
        button->setIconSize(inner.boundedTo(QSize(32, 32)));
    }
}

QRect Dialog::ItemRect(int id) const {
    QWidget* w = Item(id);
    return w ? w->geometry() : QRect();
}

void Dialog::SetTimer(int id, int intervalMs) {
    // Creates an entry with the value 0 for a new ID.
    int& timer = timers_[id];
    // Set again, a running timer starts its interval afresh.
    if (timer) killTimer(timer);
    timer = startTimer(intervalMs, Qt::PreciseTimer);
}

void Dialog::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end() || !it->second) return;
    killTimer(it->second);
    it->second = 0;
}

void Dialog::timerEvent(QTimerEvent* event) {
    // The lookup is a linear search by Qt's timer ID; timers started elsewhere go to the base
    // class.
    for (const auto& [id, timer] : timers_) {
        if (timer == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Dispatch(kCancel);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused push button takes Enter; otherwise it is the OK command.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            // A checkable PushCheck, or a disabled focused button, does not take Enter; the key
            // then becomes the OK command.
            if (button && !button->isCheckable() && button->isEnabled()) {
                button->click();
            } else {
                Dispatch(kOk);
            }
            return;
        }
        default:
            QDialog::keyPressEvent(event);
    }
}

void Dialog::closeEvent(QCloseEvent* event) {
    // The close box arrives as the cancel command; the window decides.
    if (ended_ || !isVisible()) {
        event->accept();
        return;
    }
    event->ignore();
    Dispatch(kCancel);
}

void Dialog::reject() {
    // Once the dialog has ended, Qt's own reject runs. Before that, a reject becomes the cancel
    // command, which by default calls EndDialog(kCancel).
    if (ended_) {
        QDialog::reject();
        return;
    }
    Dispatch(kCancel);
}

}  // namespace plat
