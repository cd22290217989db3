#include "AirTimePainter.h"

#include <QEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

namespace {
bool IsClockCharacter(QChar c) { return (c >= u'0' && c <= u'9') || c == u':' || c == u'.' || c == u'-'; }
}  // namespace

AirTimePainter::AirTimePainter(QLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }

bool AirTimePainter::eventFilter(QObject* watched, QEvent* event) {
    return watched == label_ && event->type() == QEvent::Paint && Paint();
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
    return &*glyphs_.insert(c, Glyph{runs[0].glyphIndexes()[0], layout.lineAt(0).naturalTextWidth()});
}

bool AirTimePainter::Paint() {
    const QString text = label_->text();
    if (text.isEmpty() || !label_->isEnabled() || label_->frameWidth() != 0 || label_->margin() != 0 ||
        label_->indent() > 0 || label_->alignment() != (Qt::AlignHCenter | Qt::AlignVCenter) ||
        label_->layoutDirection() != Qt::LeftToRight)
        return false;
    if (!(font_ == label_->font() && raw_.isValid())) {
        font_ = label_->font();
        raw_ = QRawFont::fromFont(font_);
        glyphs_.clear();
        if (!raw_.isValid()) return false;
    }
    indexes_.clear();
    positions_.clear();
    qreal width = 0;
    for (QChar c : text) {
        const Glyph* g = IsClockCharacter(c) ? GlyphOf(c) : nullptr;
        if (!g) return false;
        indexes_.push_back(g->index);
        positions_.push_back(QPointF(width, 0));
        width += g->advance;
    }
    // Centred in the contents as the label's own text layout centres it.
    const QRect r = label_->contentsRect();
    const QFontMetricsF metrics(font_);
    const QPointF origin(r.x() + (r.width() - width) / 2, r.y() + (r.height() - metrics.height()) / 2 + metrics.ascent());
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes_);
    run.setPositions(positions_);
    QStyleOption option;
    option.initFrom(label_);
    QPainter painter(label_);
    painter.setPen(QPen(option.palette.brush(label_->foregroundRole()), 1));
    painter.drawGlyphRun(origin, run);
    return true;
}
