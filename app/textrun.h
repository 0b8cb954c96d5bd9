#ifndef TEXTRUN_H
#define TEXTRUN_H

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QVector>

class QPainter;

/*
 * One line of plain text in one font, placed as QTextLayout places it, but
 * without shaping every text anew: each character's glyph and advance, and
 * for each pair of neighbours that they stand side by side (no kerning, no
 * ligature), are learnt once from QTextLayout itself. Serves texts of
 * printable ASCII, set left to right, that end in no space and whose
 * characters the font holds; anything else is not such a text, and is left
 * to QTextLayout. A table of readings shows new numbers and times several
 * times a second, all made of a dozen characters.
 */
class TextRun
{
public:
    explicit TextRun(const QFont &font);

    const QFont &font() const { return textFont; }

    // Lays `text` out; false when it is not such a text.
    bool setText(const QString &text);
    // As QTextLine's naturalTextWidth(), ascent() and height() for the
    // text set.
    qreal width() const { return advance / 64.0; }
    qreal ascent() const { return ascent64 / 64.0; }
    qreal height() const { return lineHeight; }
    // Draws the text as QTextLayout::draw() draws a line of width
    // `lineWidth` laid out at (0, 0), with `alignment` (left, right or
    // centred), the layout placed at `at`.
    void draw(QPainter *painter, const QPointF &at, qreal lineWidth, Qt::Alignment alignment) const;

private:
    enum { First = 0x20, Last = 0x7e, Count = Last - First + 1 };
    enum Known : qint8 { Unknown = 0, Plain = 1, Shaped = -1 };

    // Whether `c` is set as its glyph and advance (in 1/64 pixel), and
    // whether `a` and `b` are set side by side; learnt on first use.
    bool learn(int c);
    bool pairPlain(int a, int b);
    // What QTextLayout makes of `text` in one line and one font.
    bool layOut(const QString &text, QVector<quint32> *glyphs, QVector<QPointF> *at, qreal *width) const;

    QFont textFont;
    QRawFont raw;
    int ascent64 = 0;
    qreal lineHeight = 0;
    bool usable = false;
    Known chars[Count] = {};
    quint32 glyph[Count] = {};
    int advance64[Count] = {};
    Known pairs[Count * Count] = {};

    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    int advance = 0;
};

#endif // TEXTRUN_H
