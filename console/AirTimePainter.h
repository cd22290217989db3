// Paints the console's air-time display in place of its label's own paint.
// On air the text is new on every tick, and a label lays its text out
// afresh (shaping, line breaking) for each paint, which costs more than the
// rest of the tick. The display only ever shows digits, ':', '.' and '-':
// each of these is shaped once per font, and a text is painted as their
// glyphs side by side, centred as the label centres it: the same pixels,
// for a fraction of the work. Any other text (STANDBY), another alignment,
// a frame or a disabled label are left to the label's own paint.
//
// The clock's texts come through Show, which repaints only the glyphs that
// differ from the ones on screen (from tick to tick mostly the hundredths),
// not the whole label: a label's setText repaints all of it and sends all
// of it to the display server. The label's own text (what ItemText and
// accessibility read) follows whenever more than the hundredths change.
//
// Where nothing but the label shows in the glyphs' rectangle, Show paints
// them straight into the window (plat::PaintDirect): a repaint of the label
// would take the same pixels through the window's repaint bookkeeping, which
// on every tick costs about as much as the painting itself. Anywhere else
// the label is repainted as any widget is.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>

class QLabel;
class QPainter;

class AirTimePainter : public QObject {
    Q_OBJECT
public:
    // Paints `label` from now on; owned by the label.
    explicit AirTimePainter(QLabel* label);

    // Shows `text` on the label, repainting only what differs from the text
    // on screen where both are painted from glyphs.
    void Show(const QString& text);
    // The text on screen.
    QString Text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
        qreal inkLeft = 0;  // the ink's extent from the glyph's origin
        qreal inkRight = 0;
    };
    // Where each glyph of a text goes, in label coordinates.
    struct Placement {
        QList<quint32> indexes;
        QList<QPointF> positions;  // relative to origin
        QList<Glyph> glyphs;
        qreal width = 0;
        QPointF origin;
    };
    // False when the text or the label is one this painter leaves alone.
    bool Paint(QPainter& painter, const QRect& area);
    // Draws the glyphs of placed_ that reach `area`.
    void Draw(QPainter& painter, const QRect& area);
    // Takes those glyphs into next_ (a paint's work space) ...
    void Collect(const QRect& area);
    // ... and draws them.
    void DrawCollected(QPainter& painter);
    // The picture of `area` of the label, in `format`, made once for the
    // glyphs that reach it: on air the same few strips (the hundredths, a
    // second's digit) come back every second, and copying one costs far
    // less than setting up a painter and drawing glyphs.
    const QImage& Strip(const QRect& area, QImage::Format format);
    // Paints `dirty` of the label now and sends it to the display (at once,
    // or with the rest of a plat::DisplayBatch).
    void Repaint(const QRect& dirty);
    // Does so straight into the window; false where the label must be
    // repainted as a widget.
    bool RepaintInBackingStore(const QRect& dirty);
    // The label is opaque while its background is filled with an opaque
    // brush: the painter fills it, and its parent is not painted under it.
    void FollowBackground();
    bool Place(const QString& text, Placement& placement);
    // The horizontal span the glyph at `i` of `p` may touch, antialiasing
    // included.
    QRect Span(const Placement& p, qsizetype i) const;
    // True when the glyphs of `text` are those on screen, where they are.
    bool Placed(const QString& text) const { return !placedText_.isNull() && placedText_ == text; }
    // The glyph of `c` in the label's font, shaped on first use.
    const Glyph* GlyphOf(QChar c);

    QLabel* label_;
    bool fillsBackground_ = false;
    // ... with a plain colour, which fills alike wherever the painter starts.
    bool fillsPlainColour_ = false;
    QFont font_;
    QRawFont raw_;
    QHash<QChar, Glyph> glyphs_;
    qreal ascent_ = 0;
    qreal lineHeight_ = 0;
    // The placement last painted or shown, of the text placedText_, and
    // the next one (a paint's work space).
    Placement placed_;
    QString placedText_;
    Placement next_;
    // What Show last gave the label, and the text on screen while the
    // label's own text is still that.
    QString given_;
    QString shown_;
    // Strip's pictures, by what they show; emptied when the font or the
    // palette changes (the colours are in the keys too), or when full.
    static constexpr qsizetype kMaxStrips = 256;
    QHash<QByteArray, QImage> strips_;
    QByteArray stripKey_;
};
