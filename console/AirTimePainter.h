// Paints the console's air-time display in place of its label's own paint.
// On air the text is new on every tick, and a label lays its text out
// afresh (shaping, line breaking) for each paint, which costs more than the
// rest of the tick. The display only ever shows digits, ':', '.' and '-':
// each of these is shaped once per font, and a text is painted as their
// glyphs side by side, centred as the label centres it: the same pixels,
// for a fraction of the work. Any other text (STANDBY), another alignment,
// a frame or a disabled label are left to the label's own paint.
#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRawFont>

class QLabel;

class AirTimePainter : public QObject {
    Q_OBJECT
public:
    // Paints `label` from now on; owned by the label.
    explicit AirTimePainter(QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
    };
    // False when the text or the label is one this painter leaves alone.
    bool Paint();
    // The glyph of `c` in the label's font, shaped on first use.
    const Glyph* GlyphOf(QChar c);

    QLabel* label_;
    QFont font_;
    QRawFont raw_;
    QHash<QChar, Glyph> glyphs_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
};
