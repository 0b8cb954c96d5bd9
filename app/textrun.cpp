#include "textrun.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// In 1/64 pixel, as QTextLayout keeps positions and widths.
int fixed(qreal value)
{
    return int(std::lround(value * 64));
}

// `layout` holding one line of its text, left to right, or false.
bool oneLine(QTextLayout &layout)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    const bool one = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    return one;
}

} // namespace

TextRun::TextRun(const QFont &font)
    : textFont(font)
{
    // The line's metrics and the font QTextLayout draws with, from a text
    // of one character the font surely holds.
    QTextLayout layout(QStringLiteral("0"), textFont);
    if (!oneLine(layout))
        return;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return;
    raw = runs.first().rawFont();
    ascent64 = fixed(layout.lineAt(0).ascent());
    lineHeight = layout.lineAt(0).height();
    usable = raw.isValid();
}

bool TextRun::layOut(const QString &text, QVector<quint32> *g, QVector<QPointF> *at, qreal *width) const
{
    QTextLayout layout(text, textFont);
    if (!oneLine(layout))
        return false;
    const QTextLine line = layout.lineAt(0);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || !(runs.first().rawFont() == raw) || fixed(line.ascent()) != ascent64
        || line.height() != lineHeight)
        return false;
    *g = runs.first().glyphIndexes();
    *at = runs.first().positions();
    *width = line.naturalTextWidth();
    return g->size() == text.size() && at->size() == text.size();
}

bool TextRun::learn(int c)
{
    Known &known = chars[c - First];
    if (known == Unknown) {
        known = Shaped;
        const quint32 index = raw.glyphIndexesForString(QString(QChar(c))).value(0);
        const QVector<QPointF> advances = raw.advancesForGlyphIndexes(QVector<quint32>() << index);
        if (index != 0 && advances.size() == 1) {
            glyph[c - First] = index;
            advance64[c - First] = fixed(advances.first().x());
            known = Plain;
            // Alone, as the last of a text, it is what QTextLayout makes of
            // it (a space is never last).
            QVector<quint32> g;
            QVector<QPointF> at;
            qreal width = 0;
            if (c != ' '
                && (!layOut(QString(QChar(c)), &g, &at, &width) || g.first() != index || at.first().x() != 0
                    || fixed(width) != advance64[c - First]))
                known = Shaped;
        }
    }
    return known == Plain;
}

bool TextRun::pairPlain(int a, int b)
{
    // Side by side: the second glyph starts where the first one's advance
    // ends, and the two end where both advances do.
    Known &known = pairs[(a - First) * Count + (b - First)];
    if (known == Unknown) {
        known = Shaped;
        QVector<quint32> g;
        QVector<QPointF> at;
        qreal width = 0;
        if (layOut(QString(QChar(a)) + QChar(b), &g, &at, &width) && g.at(0) == glyph[a - First]
            && g.at(1) == glyph[b - First] && at.at(0).x() == 0 && at.at(1).y() == at.at(0).y()
            && fixed(at.at(1).x()) == advance64[a - First]
            && (b == ' ' || fixed(width) == advance64[a - First] + advance64[b - First]))
            known = Plain;
    }
    return known == Plain;
}

bool TextRun::setText(const QString &text)
{
    advance = 0;
    glyphs.resize(0);
    positions.resize(0);
    if (!usable || text.isEmpty() || text.endsWith(QLatin1Char(' ')))
        return false;
    int previous = -1;
    for (const QChar ch : text) {
        const int c = ch.unicode();
        if (c < First || c > Last || !learn(c) || (previous >= 0 && !pairPlain(previous, c)))
            return false;
        glyphs.append(glyph[c - First]);
        positions.append(QPointF(advance / 64.0, 0));
        advance += advance64[c - First];
        previous = c;
    }
    return true;
}

void TextRun::draw(QPainter *painter, const QPointF &at, qreal lineWidth, Qt::Alignment alignment) const
{
    // As the layout aligns its line (halving in whole 1/64 pixels) and
    // sets the glyphs on the baseline.
    int x = 0;
    if (alignment & Qt::AlignRight)
        x = fixed(lineWidth) - advance;
    else if (alignment & Qt::AlignHCenter)
        x = (fixed(lineWidth) - advance) / 2;
    const QPointF origin((fixed(at.x()) + x) / 64.0, (fixed(at.y()) + ascent64) / 64.0);
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter->drawGlyphRun(origin, run);
}
