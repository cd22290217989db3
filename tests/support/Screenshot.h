// Saves a picture of a widget as <build>/screenshots/<name>.png and returns
// the path (empty on failure).
#pragma once
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <string>

inline std::string SaveScreenshot(QWidget* widget, const std::string& name) {
    QString dir = QString(TSBDJ_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    QString path = dir + "/" + QString::fromStdString(name) + ".png";
    return widget->grab().save(path) ? path.toStdString() : std::string();
}
