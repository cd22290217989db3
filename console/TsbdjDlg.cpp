#include "TsbdjDlg.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include "ServiceConfig.h"
#include "Templates.h"
#include "TsbdjApp.h"
#include "WinInfo.h"

const int CTsbdjDlg::kShotButtons[14] = {1029, 1030, 1031, 1032, 1033, 1034, 1035,
                                         1036, 1037, 1045, 1047, 1048, 1049, 1050};
const int CTsbdjDlg::kBedButtons[8] = {1039, 1040, 1041, 1042, 1043, 1051, 1052, 1053};
const int CTsbdjDlg::kBedDivisors[8] = {2, 8, 5, 3, 5, 8, 6, 5};

namespace {

// Icon resources of the one-shot and bed buttons, in button order.
const int kShotIcons[14] = {128, 141, 140, 135, 134, 139, 161, 188, 181, 194, 179, 202, 197, 196};
const int kBedIcons[8] = {137, 211, 175, 180, 176, 204, 203, 210};

constexpr const char* kAboutMenuText = "バージョン情報 tsbdj(&A)...";

QString IconPath(int id) { return QString(":/icons/%1.png").arg(id); }

}  // namespace

CTsbdjDlg::CTsbdjDlg(CTsbdjApp& app) : plat::Dialog(templates::ConsoleWindow()), app_(app) {
    for (int k = 0; k < 14; ++k) Bind(kShotButtons[k], [this, k] { OnShot(k); });
    for (int b = 0; b < 8; ++b) Bind(kBedButtons[b], [this, b] { OnBed(b); });
    Bind(kHelp, [this] { OnHelp(); });
}

CTsbdjDlg::~CTsbdjDlg() {
    delete talkNotice;
    delete monitorNotice;
}

bool CTsbdjDlg::OnInitDialog() {
    setWindowIcon(QIcon(IconPath(128)));
    setWindowTitle(QString("Tsubame DJ - ") + service::kWebSite);
    SetUpTimeDisplay();

    Settings& s = app_.settings;
    SetItemText(kProgramName, s.programName);
    SetItemText(kServerId, s.serverId);
    SetItemText(kServerPass, s.serverPass);
    UpdateControls();
    SetImages();
    app_.ApplyQuality();

    // The start-up notice stays up while the effects load.
    auto* notice = new CWinInfo();
    notice->Create(nullptr);
    notice->ShowItem(CWinInfo::kOkButton, false);
    notice->ShowItem(CWinInfo::kNoMoreBox, false);
    notice->SetText(kStartupNotice);
    notice->show();
    if (!app_.PumpMessages()) {
        delete notice;
        EndDialog(1);
        return true;
    }
    delete notice;

    SetTimer(kConsoleTimer, kConsoleTimerMs);
    return true;
}

void CTsbdjDlg::SetUpTimeDisplay() {
    auto* time = ItemAs<QLabel>(kTime);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(std::max(1, time->height() - 2));
    time->setFont(bold);
    time->setAutoFillBackground(true);
    QPalette p = time->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0x42));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xFF));
    time->setPalette(p);
    SetItemText(kTime, "STANDBY");
}

void CTsbdjDlg::SetImages() {
    SetItemIcon(kMonitor, ":/icons/165.png");
    for (int k = 0; k < 14; ++k) SetItemIcon(kShotButtons[k], IconPath(kShotIcons[k]));
    for (int b = 0; b < 8; ++b) SetItemIcon(kBedButtons[b], IconPath(kBedIcons[b]));
}

void CTsbdjDlg::UpdateControls() {
    EngineState& e = app_.engine;
    const int sound[] = {kTalk, kEcho, kVoiceDown, kTanuki};
    if (e.onAir) {
        for (int id : {kProgramName, kServerId, kServerPass, kDetails, kSettings}) EnableItem(id, false);
        for (int id : sound) EnableItem(id, true);
        EnableItem(kSongPlay, songQueueReady && songQueueReady(true));
        EnableItem(kBgmPlay, songQueueReady && songQueueReady(false) && !e.songMode);
        bool live = !e.songMode;
        for (int id : sound) EnableItem(id, live);
        for (int id : kShotButtons) EnableItem(id, live);
        for (int id : kBedButtons) EnableItem(id, live);
    } else {
        for (int id : {kProgramName, kServerId, kServerPass, kDetails, kSettings}) EnableItem(id, true);
        for (int id : sound) EnableItem(id, false);
        e.songMode = false;
        e.bgmMode = false;
        for (int id : {kSongPlay, kBgmPlay}) {
            CheckItem(id, false);
            EnableItem(id, false);
        }
        for (int id : kShotButtons) EnableItem(id, false);
        for (int id : kBedButtons) {
            EnableItem(id, false);
            CheckItem(id, false);
        }
        e.effectPlaying = false;
        e.effectPos = 0;
        e.bedPlaying = false;
        e.bedPos = 0;
    }
}

void CTsbdjDlg::OnShot(int k) {
    EngineState& e = app_.engine;
    e.effectPlaying = true;
    e.effectIndex = uint8_t(k);
    e.effectPos = 0;
}

void CTsbdjDlg::OnBed(int b) {
    EngineState& e = app_.engine;
    if (IsItemChecked(kBedButtons[b])) {
        e.bedPlaying = true;
        e.bedIndex = uint8_t(b);
        e.bedPos = 0;
        e.bedDivisor = uint8_t(kBedDivisors[b]);
        for (int other : kBedButtons)
            if (other != kBedButtons[b]) CheckItem(other, false);
    } else {
        e.bedPlaying = false;
    }
    UpdateControls();
    CheckItem(kBgmPlay, false);
    e.bgmMode = false;  // beds and background music exclude each other
}

void CTsbdjDlg::OnHelp() { app_.platform.shell.Open(std::string(service::kWebSite) + "dj/"); }

void CTsbdjDlg::OnCancel() {
    if (app_.engine.onAir) {
        app_.platform.messages.Show("放送中は終了できません。\n放送を終了してから終了してください。",
                                    plat::Buttons::Ok, plat::Icon::Warning);
        return;
    }
    if (app_.platform.messages.Show("Tsubame DJ を終了しますか？", plat::Buttons::YesNo, plat::Icon::Question) !=
        plat::kIdYes)
        return;
    EndDialog(kCancel);
    if (onShutdown) onShutdown();
}

void CTsbdjDlg::OnTimer(int id) {
    if (id != kConsoleTimer) return;
    if (onTick) onTick();
}

void CTsbdjDlg::OnSysCommand(int command) {
    if (command >= kAboutCommand && command <= 31) {
        CAboutDlg about(app_, this);
        about.DoModal();
    }
}

void CTsbdjDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window manager owns the title bar's menu here, so the about entry
    // is offered on the window's own background.
    if (childAt(event->pos())) return;
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    if (menu.exec(event->globalPos()) == about) OnSysCommand(kAboutCommand);
}

// ---- CAboutDlg

CAboutDlg::CAboutDlg(CTsbdjApp& app, QWidget* parent) : plat::Dialog(templates::AboutBox(), parent), app_(app) {
    SetControlFactory(kIcon, [](QWidget* parent) {
        auto* icon = new QLabel(parent);
        icon->setPixmap(QIcon(IconPath(128)).pixmap(32, 32));
        return icon;
    });
}

bool CAboutDlg::OnInitDialog() {
    auto* link = ItemAs<QLabel>(kLink);
    link->setText(service::kWebSite);
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    link->setPalette(p);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
    return true;
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Item(kLink) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Item(kLink)->rect().contains(mouse->position().toPoint())) {
            app_.platform.shell.Open(service::kWebSite);
            return true;
        }
    }
    return plat::Dialog::eventFilter(watched, event);
}
