#include "AirTimePainter.h"

#include <QEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "DirectPaint.h"

namespace {
bool IsClockCharacter(QChar c) { return (c >= u'0' && c <= u'9') || c == u':' || c == u'.' || c == u'-'; }

// The text up to its hundredths (all of it when it has none).
QStringView WithoutHundredths(const QString& text) {
    const qsizetype dot = text.lastIndexOf(u'.');
    return dot < 0 ? QStringView(text) : QStringView(text).left(dot);
}

// Antialiasing and hinting may reach a pixel or two past a glyph's ink.
constexpr int kInkMargin = 2;
}  // namespace

AirTimePainter::AirTimePainter(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
    FollowBackground();
}

bool AirTimePainter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label_) return false;
    if (event->type() == QEvent::PaletteChange) FollowBackground();
    if (event->type() != QEvent::Paint) return false;
    const QRect area = static_cast<QPaintEvent*>(event)->rect();
    QPainter painter(label_);
    if (fillsBackground_) painter.fillRect(area, label_->palette().brush(label_->backgroundRole()));
    if (Paint(painter, area)) return true;
    // The label paints its other texts itself, over the background.
    painter.end();
    return false;
}

void AirTimePainter::FollowBackground() {
    strips_.clear();
    const QBrush brush = label_->palette().brush(label_->backgroundRole());
    fillsBackground_ = label_->autoFillBackground() && brush.style() != Qt::NoBrush && brush.isOpaque();
    fillsPlainColour_ = fillsBackground_ && brush.style() == Qt::SolidPattern;
    label_->setAttribute(Qt::WA_OpaquePaintEvent, fillsBackground_);
}

QString AirTimePainter::Text() const {
    // Anyone else's setText on the label takes the screen back.
    return !given_.isNull() && label_->text() == given_ ? shown_ : label_->text();
}

void AirTimePainter::Show(const QString& text) {
    if (text == Text()) return;
    // The label's own text follows whenever more than the hundredths change,
    // and always when the label paints it itself.
    if (given_.isNull() || label_->text() != given_ || WithoutHundredths(text) != WithoutHundredths(given_) ||
        !Place(text, next_)) {
        given_ = shown_ = text;
        label_->setText(text);
        return;
    }
    const bool comparable = Placed(shown_) && placed_.indexes.size() == next_.indexes.size() &&
                            placed_.origin == next_.origin;
    QRect dirty;
    if (comparable) {
        for (qsizetype i = 0; i < next_.indexes.size(); ++i)
            if (placed_.indexes[i] != next_.indexes[i] || placed_.positions[i] != next_.positions[i])
                dirty |= Span(placed_, i) | Span(next_, i);
    } else {
        dirty = label_->rect();
    }
    shown_ = text;
    std::swap(placed_, next_);
    placedText_ = text;
    // Painted at once, in this pass of the event loop: on air this is every
    // tick, and a posted request would wake the loop again for it.
    Repaint(dirty);
}

void AirTimePainter::Repaint(const QRect& dirty) {
    if (!RepaintInBackingStore(dirty)) label_->repaint(dirty);
}

bool AirTimePainter::RepaintInBackingStore(const QRect& dirty) {
    if (!fillsPlainColour_) return false;
    const QRect painted = dirty & label_->rect();
    const QImage::Format format = plat::DirectFormat(label_);
    if (painted.isEmpty() || format == QImage::Format_Invalid)
        return plat::PaintDirect(label_, painted, [&](QPainter& painter) {
            painter.fillRect(painted, label_->palette().brush(label_->backgroundRole()));
            Draw(painter, painted);
        });
    return plat::CopyDirect(label_, painted.topLeft(), Strip(painted, format));
}

const QImage& AirTimePainter::Strip(const QRect& area, QImage::Format format) {
    Collect(area);
    // Everything the strip's picture depends on besides the font, which
    // empties the cache when it changes. The colours are those of the
    // palette's current group (active or not), which changes without a
    // palette change.
    QByteArray& key = stripKey_;
    key.clear();
    auto add = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    for (int v : {area.x(), area.y(), area.width(), area.height(), int(format)}) add(v);
    const QPalette& palette = label_->palette();
    add(palette.brush(label_->backgroundRole()).color().rgba64());
    add(palette.brush(label_->foregroundRole()).color().rgba64());
    add(placed_.origin.x());
    add(placed_.origin.y());
    for (qsizetype i = 0; i < next_.indexes.size(); ++i) {
        add(next_.indexes[i]);
        add(next_.positions[i].x());
    }
    auto found = strips_.constFind(key);
    if (found != strips_.constEnd()) return *found;
    if (strips_.size() >= kMaxStrips) strips_.clear();
    QImage strip(area.size(), format);
    {
        QPainter painter(&strip);
        painter.translate(-area.topLeft());
        painter.fillRect(area, label_->palette().brush(label_->backgroundRole()));
        DrawCollected(painter);
    }
    return *strips_.insert(key, strip);
}

QRect AirTimePainter::Span(const Placement& p, qsizetype i) const {
    const qreal x = p.origin.x() + p.positions[i].x();
    const Glyph& g = p.glyphs[i];
    const qreal left = x + std::min(qreal(0), g.inkLeft);
    const qreal right = x + std::max(g.advance, g.inkRight);
    const int from = int(std::floor(left)) - kInkMargin;
    return QRect(from, 0, int(std::ceil(right)) + kInkMargin - from, label_->height());
}

const AirTimePainter::Glyph* AirTimePainter::GlyphOf(QChar c) {
    auto it = glyphs_.constFind(c);
    if (it != glyphs_.constEnd()) return &*it;
    QTextLayout layout(QString(c), font_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A character the font draws with another font's glyph, or with more
    // than one, is not placed by hand.
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1 || runs[0].rawFont() != raw_) return nullptr;
    const quint32 index = runs[0].glyphIndexes()[0];
    const QRectF ink = raw_.boundingRect(index);
    return &*glyphs_.insert(c, Glyph{index, layout.lineAt(0).naturalTextWidth(), ink.left(), ink.right()});
}

bool AirTimePainter::Place(const QString& text, Placement& placement) {
    if (text.isEmpty() || !label_->isEnabled() || label_->frameWidth() != 0 || label_->margin() != 0 ||
        label_->indent() > 0 || label_->alignment() != (Qt::AlignHCenter | Qt::AlignVCenter) ||
        label_->layoutDirection() != Qt::LeftToRight)
        return false;
    if (!(font_ == label_->font() && raw_.isValid())) {
        font_ = label_->font();
        raw_ = QRawFont::fromFont(font_);
        glyphs_.clear();
        strips_.clear();
        placedText_ = QString();
        if (!raw_.isValid()) return false;
        const QFontMetricsF metrics(font_);
        ascent_ = metrics.ascent();
        lineHeight_ = metrics.height();
    }
    placement.indexes.clear();
    placement.positions.clear();
    placement.glyphs.clear();
    qreal width = 0;
    for (QChar c : text) {
        const Glyph* g = IsClockCharacter(c) ? GlyphOf(c) : nullptr;
        if (!g) return false;
        placement.indexes.push_back(g->index);
        placement.glyphs.push_back(*g);
        placement.positions.push_back(QPointF(width, 0));
        width += g->advance;
    }
    placement.width = width;
    // Centred in the contents as the label's own text layout centres it.
    const QRect r = label_->contentsRect();
    placement.origin = QPointF(r.x() + (r.width() - width) / 2, r.y() + (r.height() - lineHeight_) / 2 + ascent_);
    return true;
}

bool AirTimePainter::Paint(QPainter& painter, const QRect& area) {
    const QString text = Text();
    if (!Place(text, placed_)) {
        placedText_ = QString();
        return false;
    }
    placedText_ = text;
    Draw(painter, area);
    return true;
}

void AirTimePainter::Draw(QPainter& painter, const QRect& area) {
    Collect(area);
    DrawCollected(painter);
}

void AirTimePainter::Collect(const QRect& area) {
    // Most paints are of a few changed glyphs: the others would be clipped
    // away after all the work of drawing them.
    QList<quint32>& indexes = next_.indexes;
    QList<QPointF>& positions = next_.positions;
    indexes.clear();
    positions.clear();
    for (qsizetype i = 0; i < placed_.indexes.size(); ++i)
        if (Span(placed_, i).intersects(area)) {
            indexes.push_back(placed_.indexes[i]);
            positions.push_back(placed_.positions[i]);
        }
}

void AirTimePainter::DrawCollected(QPainter& painter) {
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(next_.indexes);
    run.setPositions(next_.positions);
    painter.setPen(QPen(label_->palette().brush(label_->foregroundRole()), 1));
    painter.drawGlyphRun(placed_.origin, run);
}
