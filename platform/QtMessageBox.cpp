#include "QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace plat {

int QtMessageBox::Show(const std::string& text, Buttons buttons, Icon icon) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption_));
    // "\r\n" and "\n" both break lines; a lone "\r" would show as a glyph.
    QString body = QString::fromStdString(text);
    body.replace("\r\n", "\n");
    box.setText(body);
    switch (icon) {
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::None: break;
    }
    switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    // Qt's own captions follow the desktop's language (English without a
    // translation); every other word of the program is Japanese.
    const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
        {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "キャンセル"},
        {QMessageBox::Yes, "はい"}, {QMessageBox::No, "いいえ"},
    };
    for (const auto& [standard, caption] : captions)
        if (QAbstractButton* button = box.button(standard)) button->setText(QString::fromUtf8(caption));
    switch (box.exec()) {
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        case QMessageBox::Cancel: return kIdCancel;
        default: return kIdOk;
    }
}

}  // namespace plat
