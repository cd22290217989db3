// Draws the console's button icons and the monitor bitmap into PNG files,
// and the application icon at the desktop's sizes for the installation.
// Run once by hand (build target make_images) when a picture changes; the
// PNG files are committed beside the resource list.
//   QT_QPA_PLATFORM=offscreen build/bin/make_images resources/icons resources/desktop/icons
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct Glyph {
    int id;
    const char* text;
    QColor background;
    const char* corner;  // small text at the bottom right (bed numbers)
};

void DrawTile(QPainter& p, const QColor& background) {
    QLinearGradient fill(0, 0, 0, 32);
    fill.setColorAt(0, background.lighter(140));
    fill.setColorAt(1, background);
    p.setBrush(fill);
    p.setPen(QPen(background.darker(160), 1));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
}

// Drawn on a 32-pixel grid, scaled to `size`.
QImage DrawGlyph(const Glyph& g, int size = 32) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(size / 32.0, size / 32.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawTile(p, g.background);
    QString text = QString::fromUtf8(g.text);
    QFont font("IPAGothic");
    font.setBold(true);
    font.setPixelSize(text.size() >= 2 ? 12 : 20);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, g.corner ? -3 : 0, 32, 32), Qt::AlignCenter, text);
    if (g.corner) {
        QFont small("IPAGothic");
        small.setBold(true);
        small.setPixelSize(10);
        p.setFont(small);
        p.drawText(QRectF(0, 18, 29, 12), Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8(g.corner));
    }
    return image;
}

// Headphones for the monitor switch.
QImage DrawHeadphones() {
    QImage image(24, 22, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 2, 18, 18), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(1.5, 10, 5, 9), 2, 2);
    p.drawRoundedRect(QRectF(17.5, 10, 5, 9), 2, 2);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QString out = argc > 1 ? argv[1] : "resources/icons";
    QDir().mkpath(out);
    const Glyph glyphs[] = {
        // application icon and one-shot 0: the swallow
        {128, "燕", QColor(30, 90, 200), nullptr},
        {141, "♪", QColor(220, 160, 20), nullptr},   // chime
        {140, "ドン", QColor(150, 80, 40), nullptr},  // drum roll
        {135, "パチ", QColor(230, 110, 30), nullptr}, // applause
        {134, "笑", QColor(230, 70, 120), nullptr},   // laughter
        {139, "プー", QColor(120, 150, 30), nullptr}, // horn
        {161, "×", QColor(200, 30, 30), nullptr},     // buzzer
        {188, "ヒュ", QColor(40, 160, 190), nullptr}, // whoosh
        {181, "♫", QColor(140, 60, 190), nullptr},    // jingle
        {194, "★", QColor(210, 140, 0), nullptr},     // fanfare
        {179, "！", QColor(200, 60, 60), nullptr},    // surprise
        {202, "？", QColor(60, 120, 200), nullptr},   // question
        {197, "♥", QColor(220, 60, 140), nullptr},    // sweet
        {196, "☆", QColor(90, 90, 180), nullptr},     // sparkle
        // the eight loop beds
        {137, "∞", QColor(30, 130, 90), "1"},
        {211, "∞", QColor(30, 110, 150), "2"},
        {175, "∞", QColor(110, 80, 160), "3"},
        {180, "∞", QColor(160, 90, 40), "4"},
        {176, "∞", QColor(40, 140, 140), "5"},
        {204, "∞", QColor(150, 50, 90), "6"},
        {203, "∞", QColor(80, 120, 40), "7"},
        {210, "∞", QColor(70, 70, 150), "8"},
    };
    for (const Glyph& g : glyphs) {
        QString path = QString("%1/%2.png").arg(out).arg(g.id);
        if (!DrawGlyph(g).save(path)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!DrawHeadphones().save(out + "/165.png")) return 1;
    // The application icon for the desktop's icon theme.
    QString desktop = argc > 2 ? argv[2] : "resources/desktop/icons";
    QDir().mkpath(desktop);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QString path = QString("%1/%2.png").arg(desktop).arg(size);
        if (!DrawGlyph(glyphs[0], size).save(path)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
