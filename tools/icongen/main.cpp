// icongen: draws meterdesk's icon set with QPainter.
//
//   icongen <folder> [contact-sheet.png]
//   icongen --hicolor <folder>
//
// The first form writes every picture of the resource tree into <folder>,
// each icon also as name@2x.png at twice the size for screens with a device
// pixel ratio of 2; the optional second argument also writes a contact sheet
// showing each icon at the 16-pixel size the tool bars use and at full size.
// That output is kept in resources/image/, so the normal build does not
// redraw it. The second form writes the application icon for the desktop's
// hicolor theme, <folder>/<N>x<N>/apps/meterdesk.png at the usual sizes;
// the build runs it for the install.
//
// Icons are drawn on a 32-unit grid with bold shapes and thick outlines so
// that they survive being scaled down to 16 pixels.

#include "../buildnoise.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Palette: one strong hue per meaning, each with a darker outline shade.
const QColor Green(0x2f, 0xa8, 0x43);
const QColor Red(0xdc, 0x34, 0x2b);
const QColor Blue(0x2a, 0x6f, 0xd8);
const QColor Orange(0xf0, 0x82, 0x0f);
const QColor Yellow(0xf7, 0xc5, 0x1e);
const QColor Purple(0x7d, 0x4c, 0xd0);
const QColor Teal(0x15, 0x9c, 0xa8);
const QColor Steel(0x6c, 0x7a, 0x8e);
const QColor Ink(0x33, 0x3d, 0x4a);
const QColor Paper(0xfc, 0xfd, 0xff);

// QColor::darker(170) divides the colour's brightness by 1.7, so Green's brightest channel of 168
// becomes about 99. Every outline in the set comes from its fill this way, which keeps each icon
// to a single hue.
QColor outlineOf(const QColor &c) { return c.darker(170); }

QPen pen(const QColor &c, qreal width)
{
    // Round caps and joins keep the thick outlines from growing mitred spikes at sharp corners
    // such as the tip of the play triangle.
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Top-lit fill: a touch lighter at the top, a touch darker at the bottom.
QBrush shaded(const QColor &c, qreal top, qreal bottom)
{
    // The gradient runs straight down in the painter's current coordinates, from 1.25 times the
    // brightness at `top` to 1.1 times darker at `bottom`. Anything outside that band takes the
    // nearest end colour.
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c.darker(110));
    return g;
}

void fillOutlined(QPainter &p, const QPainterPath &path, const QColor &c, qreal width = 2)
{
    // The gradient is fitted to the path's own bounding box, so every shape gets the whole
    // light-to-dark range wherever it sits on the grid.
    const QRectF r = path.boundingRect();
    p.setPen(pen(outlineOf(c), width));
    p.setBrush(shaded(c, r.top(), r.bottom()));
    p.drawPath(path);
}

QPainterPath roundRect(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath circle(const QPointF &c, qreal r)
{
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

// A bold arrow from `from` to `to`: shaft of width `shaft`, head `head` wide.
QPainterPath arrow(const QPointF &from, const QPointF &to, qreal shaft, qreal head)
{
    // The arrow is built lying along +x from the origin, then moved to `from` and turned.
    // QLineF::angle counts counter-clockwise, while QTransform::rotate turns clockwise on a y-down
    // screen, hence the minus. Example: export's arrow from (16,24) to (16,2) has length 22 and
    // angle 90, so rotate(-90) points it up and the tip lands on `to`.
    const QLineF line(from, to);
    const qreal len = line.length();
    // The head is 0.8 of its width long. For head 14 the shaft stops at 22 - 11.2 = 10.8 units
    // along the line.
    const qreal headLen = head * 0.8;
    QPainterPath path;
    path.moveTo(0, -shaft / 2);
    path.lineTo(len - headLen, -shaft / 2);
    path.lineTo(len - headLen, -head / 2);
    path.lineTo(len, 0);
    path.lineTo(len - headLen, head / 2);
    path.lineTo(len - headLen, shaft / 2);
    path.lineTo(0, shaft / 2);
    path.closeSubpath();
    QTransform t;
    t.translate(from.x(), from.y());
    t.rotate(-line.angle());
    return t.map(path);
}

// A sheet of paper with a folded corner.
void page(QPainter &p, const QRectF &r, qreal fold = 7)
{
    // The outline cuts the top-right corner off diagonally by `fold` units.
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    p.drawPath(path);
    // The corner triangle is left open. Its fill closes it implicitly, but only its two inner
    // sides are stroked, because the page outline has already drawn the diagonal.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(0xd5, 0xdb, 0xe3));
    p.drawPath(corner);
}

// Draws `count` lines `step` apart starting at `top`, and the last one stops halfway, like the end
// of a paragraph. In drawNew, (8, 17, 10, 3, 4.5) gives lines at y 10, 14.5 and 19, the last
// ending at x 12.5. A count of 0 draws nothing.
void textLines(QPainter &p, qreal left, qreal right, qreal top, int count, qreal step)
{
    p.setPen(pen(QColor(0x8a, 0x94, 0xa3), 2));
    for (int i = 0; i < count; ++i) {
        const qreal y = top + i * step;
        p.drawLine(QPointF(left, y), QPointF(i == count - 1 ? (left + right) / 2 : right, y));
    }
}

// Glyphs as paths so the result does not depend on hinting.
QPainterPath glyph(const QString &text, const QPointF &centre, qreal pixelSize,
                   bool bold = true, bool italic = false, const QString &family = "DejaVu Sans")
{
    // setPixelSize takes whole pixels, so the requested size is rounded first.
    QFont font(family);
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    font.setItalic(italic);
    QPainterPath path;
    // addText puts the baseline at y = 0. Centring on the bounding box of the outlines then
    // centres the visible ink rather than the font's advance box.
    path.addText(0, 0, font, text);
    const QRectF b = path.boundingRect();
    return QTransform::fromTranslate(centre.x() - b.center().x(), centre.y() - b.center().y()).map(path);
}

// An open tray seen from the front, for import and export.
void tray(QPainter &p)
{
    // The outline runs down the left wall, along the floor and up the right wall, then dips into a
    // notch 4 units deep between x 10 and 22. The import and export arrows pass through that
    // notch.
    QPainterPath path;
    path.moveTo(4, 17);
    path.lineTo(4, 28);
    path.lineTo(28, 28);
    path.lineTo(28, 17);
    path.lineTo(22, 17);
    path.lineTo(22, 21);
    path.lineTo(10, 21);
    path.lineTo(10, 17);
    path.closeSubpath();
    fillOutlined(p, path, Steel, 2);
}

void monitor(QPainter &p, const QColor &screen)
{
    // The stand is drawn first so that the frame, reaching down to y 24, overlaps its top edge.
    p.setPen(pen(Ink, 2));
    p.setBrush(QColor(0x9a, 0xa5, 0xb4));
    p.drawRoundedRect(QRectF(11, 23, 10, 4), 1, 1);
    p.drawRoundedRect(QRectF(2, 5, 28, 19), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    // The screen is inset 3 units inside the frame and drawn without a pen, so it reads as glass
    // set into the bezel.
    p.setBrush(shaded(screen, 8, 21));
    p.drawRect(QRectF(5, 8, 22, 13));
}

// A plug and its socket along a diagonal; `gap` pulls them apart.
void plug(QPainter &p, const QColor &c, qreal gap)
{
    // The rotation is saved and restored so that nothing drawn later is tilted. After rotate(-45)
    // the +x axis points up and to the right.
    p.save();
    p.translate(16, 16);
    p.rotate(-45);
    const QColor line = outlineOf(c);
    // Half the gap moves the plug left and the other half moves the socket right. At gap 0 the
    // prongs span x -1 to 4.5 and the socket, drawn later from 0.5, hides most of them, so they
    // look inserted. At gap 9 the prongs end at 0 and the socket begins at 5, leaving open space.
    const qreal half = gap / 2;
    // cables
    p.setPen(pen(line, 3.5));
    // The cables reach ±23, just past the half-diagonal of about 22.6, so they run off the corners
    // of the image.
    p.drawLine(QPointF(-23, 0), QPointF(-9 - half, 0));
    p.drawLine(QPointF(9 + half, 0), QPointF(23, 0));
    // prongs of the plug
    p.setPen(pen(line, 1.5));
    p.setBrush(QColor(0xd8, 0xdd, 0xe4));
    p.drawRect(QRectF(-1 - half, -4.5, 5.5, 2.6));
    p.drawRect(QRectF(-1 - half, 1.9, 5.5, 2.6));
    // plug body and socket
    QPainterPath body = roundRect(QRectF(-11 - half, -6.5, 10.5, 13), 2.5);
    QPainterPath socket = roundRect(QRectF(0.5 + half, -6.5, 10.5, 13), 2.5);
    p.setPen(pen(line, 2));
    // This gradient is set in the rotated coordinates, so the shading runs across the cable rather
    // than straight down the screen.
    QLinearGradient g(0, -7, 0, 7);
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c.darker(110));
    p.setBrush(g);
    p.drawPath(body);
    p.drawPath(socket);
    p.restore();
}

// The handheld meter: body, display with a reading, two keys.
void meterBody(QPainter &p, const QRectF &r)
{
    // Every size below is a multiple of u, so one drawing fits any rectangle. Examples: measure's
    // 20-wide body gives u = 1 and an outline of 2; the logo's 68 gives u = 3.4; the app icon's
    // 12.5 gives u = 0.625, where 2u = 1.25 falls under the 1.6 floor.
    const qreal u = r.width() / 20.0; // drawn on a 20-unit wide grid
    p.setPen(pen(outlineOf(Orange), 2 * u > 1.6 ? 2 * u : 1.6));
    p.setBrush(shaded(Orange, r.top(), r.bottom()));
    p.drawRoundedRect(r, 4 * u, 4 * u);
    // The display is 14u by 10u, inset 3u from the left and 3.5u from the top.
    const QRectF lcd(r.left() + 3 * u, r.top() + 3.5 * u, 14 * u, 10 * u);
    p.setPen(pen(Ink, 1.2 * u));
    p.setBrush(QColor(0xc8, 0xe6, 0xc9));
    p.drawRoundedRect(lcd, 1.2 * u, 1.2 * u);
    // a waveform on the display
    QPainterPath wave;
    // The sine argument reaches 24 × 2π / 12 = 4π, so the display shows two full periods. Their 3u
    // amplitude stays inside the display's 5u half-height.
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const qreal x = lcd.left() + 1.5 * u + i * (lcd.width() - 3 * u) / steps;
        const qreal y = lcd.center().y() - 3 * u * qSin(i * 2 * M_PI / 12.0);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(pen(QColor(0x1b, 0x5e, 0x20), 1.6 * u));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(pen(Ink, 1.2 * u));
    p.setBrush(QColor(0x3a, 0x44, 0x52));
    // The two keys sit at 19.5u, below the display's bottom edge at 13.5u.
    p.drawEllipse(QPointF(r.left() + 6.5 * u, r.top() + 19.5 * u), 2.3 * u, 2.3 * u);
    p.drawEllipse(QPointF(r.left() + 13.5 * u, r.top() + 19.5 * u), 2.3 * u, 2.3 * u);
}

// --- the icons ------------------------------------------------------------

void drawPlay(QPainter &p)
{
    QPainterPath path;
    path.moveTo(8, 4);
    path.lineTo(28, 16);
    path.lineTo(8, 28);
    path.closeSubpath();
    fillOutlined(p, path, Green, 2.5);
}

void drawStop(QPainter &p)
{
    fillOutlined(p, roundRect(QRectF(5, 5, 22, 22), 3.5), Red, 2.5);
}

// Gap 0 draws plug and socket joined.
void drawConnect(QPainter &p) { plug(p, Green, 0); }

// Gap 9 pulls them 4.5 units apart on each side.
void drawDisconnect(QPainter &p) { plug(p, Red, 9); }

void drawExport(QPainter &p)
{
    // The tray is drawn before the arrow, so the arrow overlaps the tray's notch.
    tray(p);
    fillOutlined(p, arrow(QPointF(16, 24), QPointF(16, 2), 6, 14), Orange, 2);
}

void drawImport(QPainter &p)
{
    tray(p);
    // The arrow runs from y 1 down to 23, pointing into the tray, the reverse of export's.
    fillOutlined(p, arrow(QPointF(16, 1), QPointF(16, 23), 6, 14), Blue, 2);
}

void drawPcDownload(QPainter &p)
{
    monitor(p, QColor(0x3d, 0x82, 0xe6));
    fillOutlined(p, arrow(QPointF(16, 1), QPointF(16, 20), 5.5, 13), Green, 2);
}

void drawOptions(QPainter &p)
{
    // Eight teeth, each spanning radius 8 to 15, are united with a disc of radius 10.5, and a hole
    // of radius 4.5 is then cut out. Because these are path operations, the fill is stroked only
    // along the outer silhouette, with no seams where the teeth meet the disc.
    QPainterPath gear = circle(QPointF(16, 16), 10.5);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-3.4, -15, 6.8, 7), 1.2, 1.2);
        QTransform t;
        t.translate(16, 16);
        t.rotate(i * 45);
        gear = gear.united(t.map(tooth));
    }
    gear = gear.subtracted(circle(QPointF(16, 16), 4.5));
    fillOutlined(p, gear, Steel, 2);
}

void drawAbout(QPainter &p)
{
    fillOutlined(p, circle(QPointF(16, 16), 13.5), Blue, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A white dot and stem drawn over the blue disc.
    p.drawEllipse(QPointF(16, 9), 2.6, 2.6);
    p.drawRoundedRect(QRectF(13.6, 13.5, 4.8, 12), 1.2, 1.2);
}

void drawHelp(QPainter &p)
{
    fillOutlined(p, circle(QPointF(16, 16), 13.5), Purple, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(glyph("?", QPointF(16, 16.5), 24));
}

void drawSync(QPainter &p)
{
    // two arrows chasing each other round a circle
    const QColor c = Teal;
    const QRectF ring(5, 5, 22, 22);
    // One arc and its head are drawn, then the same again turned 180 degrees about the centre,
    // giving two arrows chasing each other.
    for (int k = 0; k < 2; ++k) {
        p.save();
        p.translate(16, 16);
        p.rotate(180 * k);
        p.translate(-16, -16);
        QPainterPath arc;
        // The arc starts at 200 degrees and sweeps 150 degrees clockwise (Qt's negative sweep),
        // ending at 50. The wide dark stroke followed by the narrower light one leaves a border of
        // 1.5 units on each side.
        arc.arcMoveTo(ring, 200);
        arc.arcTo(ring, 200, -150);
        p.setPen(pen(outlineOf(c), 6.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        p.setPen(pen(c.lighter(115), 3.5));
        p.drawPath(arc);
        // head at the end of the arc (angle 50 degrees), pointing clockwise
        const qreal a = qDegreesToRadians(50.0);
        // The tip sits at radius 11, half the 22-unit ring, at 50 degrees. The y term is
        // subtracted because screen y grows downward.
        const QPointF tip(16 + 11 * qCos(a), 16 - 11 * qSin(a));
        QPainterPath head;
        head.moveTo(0, -6);
        head.lineTo(6.5, 0);
        head.lineTo(0, 6);
        head.closeSubpath();
        QTransform t;
        t.translate(tip.x(), tip.y());
        // The head is built pointing along +x. The clockwise tangent at 50 degrees points at 50 -
        // 90 = -40 degrees mathematically, which is +40 in the painter's clockwise rotation.
        t.rotate(90 - 50); // along the clockwise tangent
        fillOutlined(p, t.map(head), c, 1.5);
        p.restore();
    }
}

void drawPrint(QPainter &p)
{
    // The back sheet, the printer body and the front sheet are drawn in that order, so the body
    // hides the lower part of the back sheet and the front sheet covers the body.
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    p.drawRect(QRectF(9, 3, 14, 10));
    fillOutlined(p, roundRect(QRectF(3, 11, 26, 13), 3), QColor(0x8e, 0x99, 0xa8), 2);
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    p.drawRect(QRectF(9, 19, 14, 10));
    p.setPen(pen(QColor(0x8a, 0x94, 0xa3), 1.6));
    p.drawLine(QPointF(12, 23), QPointF(20, 23));
    p.drawLine(QPointF(12, 26), QPointF(18, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4c, 0xe0, 0x6a));
    p.drawEllipse(QPointF(25, 15), 1.6, 1.6);
}

void drawLive(QPainter &p)
{
    p.setPen(pen(Ink, 2));
    p.setBrush(QColor(0x1d, 0x26, 0x30));
    p.drawRoundedRect(QRectF(2, 4, 28, 24), 3, 3);
    QPolygonF pulse;
    pulse << QPointF(4.5, 18) << QPointF(9.5, 18) << QPointF(12.5, 9) << QPointF(16.5, 25)
          << QPointF(20, 13) << QPointF(22.5, 18) << QPointF(27.5, 18);
    p.setPen(pen(QColor(0x4c, 0xf0, 0x82), 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pulse);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x4a, 0x3d));
    p.drawEllipse(QPointF(25.5, 8.5), 2.3, 2.3);
}

void drawActive(QPainter &p)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        // Points alternate between the outer radius 14.5 and the inner radius 6.2, starting at the
        // top (-90 degrees) and stepping 36 degrees. Ten points therefore make five tips around a
        // centre at (16,17).
        const qreal r = i % 2 ? 6.2 : 14.5;
        const qreal a = qDegreesToRadians(-90 + i * 36.0);
        const QPointF pt(16 + r * qCos(a), 17 + r * qSin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(pen(QColor(0xb0, 0x74, 0x00), 2));
    p.setBrush(shaded(Yellow, 3, 29));
    p.drawPath(star);
}

void plusBadge(QPainter &p, const QPointF &c, const QColor &colour)
{
    // The badge has radius 7.5 and a white cross with arms of 4 units.
    fillOutlined(p, circle(c, 7.5), colour, 1.8);
    p.setPen(pen(Qt::white, 2.8));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
}

void drawNew(QPainter &p)
{
    page(p, QRectF(4, 2, 19, 26));
    textLines(p, 8, 17, 10, 3, 4.5);
    // The badge at (23,23) overlaps the page's lower-right corner, since the page ends at x 23 and
    // y 28.
    plusBadge(p, QPointF(23, 23), Green);
}

void drawFunction(QPainter &p)
{
    fillOutlined(p, roundRect(QRectF(3, 3, 26, 26), 5), Purple, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(glyph("fx", QPointF(16, 16.5), 21, true, true, "DejaVu Serif"));
}

void drawClose(QPainter &p)
{
    // a window with a red close box that dominates the title bar
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    p.drawRoundedRect(QRectF(2, 5, 26, 22), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(shaded(Blue, 6, 11));
    p.drawRect(QRectF(3, 6, 24, 5));
    textLines(p, 6, 14, 16, 2, 5);
    // The close box spans x 15 to 31, past the window's right edge at 28, and is drawn after the
    // text lines so that it covers them.
    fillOutlined(p, roundRect(QRectF(15, 13, 16, 16), 3), Red, 1.8);
    p.setPen(pen(Qt::white, 3));
    p.drawLine(QPointF(19.5, 17.5), QPointF(26.5, 24.5));
    p.drawLine(QPointF(26.5, 17.5), QPointF(19.5, 24.5));
}

void drawDelete(QPainter &p)
{
    // a waste bin with a red cross on its front
    QPainterPath bin;
    // The bin narrows from 18 units wide at the top to 14 at the bottom. Its lid and a
    // three-segment handle are drawn above it.
    bin.moveTo(7, 9);
    bin.lineTo(25, 9);
    bin.lineTo(23, 29);
    bin.lineTo(9, 29);
    bin.closeSubpath();
    fillOutlined(p, bin, QColor(0x9a, 0xa5, 0xb4), 2);
    fillOutlined(p, roundRect(QRectF(4, 5, 24, 4.5), 1.5), Steel, 2);
    p.setPen(pen(Ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(13, 5), QPointF(13, 2.5));
    p.drawLine(QPointF(13, 2.5), QPointF(19, 2.5));
    p.drawLine(QPointF(19, 2.5), QPointF(19, 5));
    // Each stroke of the cross is drawn twice: first dark at 5.5, then red at 3. That leaves an
    // outline of 1.25 on each side.
    p.setPen(pen(outlineOf(Red), 5.5));
    p.drawLine(QPointF(11.5, 14), QPointF(20.5, 24));
    p.drawLine(QPointF(20.5, 14), QPointF(11.5, 24));
    p.setPen(pen(Red, 3));
    p.drawLine(QPointF(11.5, 14), QPointF(20.5, 24));
    p.drawLine(QPointF(20.5, 14), QPointF(11.5, 24));
}

void drawExit(QPainter &p)
{
    // an open door with an arrow walking out of it
    p.setPen(pen(Ink, 2));
    p.setBrush(QColor(0x3a, 0x44, 0x52));
    // The dark doorway comes first. The door leaf drawn over it has a near edge stretching down to
    // y 31, so it looks swung towards the viewer.
    p.drawRect(QRectF(3, 3, 15, 26));
    QPainterPath door;
    door.moveTo(3, 3);
    door.lineTo(13, 6);
    door.lineTo(13, 31);
    door.lineTo(3, 29);
    door.closeSubpath();
    fillOutlined(p, door, QColor(0xb5, 0x6a, 0x2c), 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Yellow);
    p.drawEllipse(QPointF(10.5, 18), 1.3, 1.3);
    // The arrow is drawn last, so it crosses both the doorway and the door.
    fillOutlined(p, arrow(QPointF(14, 16), QPointF(31, 16), 6, 13), Red, 2);
}

void drawRename(QPainter &p)
{
    // a name field with a pencil writing into it
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    p.drawRoundedRect(QRectF(2, 16, 28, 12), 2, 2);
    p.setPen(pen(Ink, 2.4));
    // A text cursor at the left of the name field.
    p.drawLine(QPointF(6, 19.5), QPointF(6, 24.5));
    p.save();
    p.translate(18, 14);
    // rotate(-45) about (18,14) maps the point (-13,0) to about (8.8,23.2). That puts the pencil's
    // point inside the field (y 16 to 28), just right of the cursor.
    p.rotate(-45);
    // pencil along +x, tip at x = -12
    QPainterPath body = roundRect(QRectF(-6, -3.5, 16, 7), 1);
    fillOutlined(p, body, Yellow, 1.6);
    QPainterPath eraser = roundRect(QRectF(10, -3.5, 4, 7), 1.5);
    fillOutlined(p, eraser, QColor(0xf2, 0x7f, 0x9a), 1.6);
    QPainterPath tip;
    tip.moveTo(-6, -3.5);
    tip.lineTo(-13, 0);
    tip.lineTo(-6, 3.5);
    tip.closeSubpath();
    p.setPen(pen(QColor(0x7a, 0x55, 0x20), 1.6));
    p.setBrush(QColor(0xf3, 0xd9, 0xa8));
    p.drawPath(tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    QPainterPath lead;
    lead.moveTo(-10.5, -1.3);
    lead.lineTo(-13, 0);
    lead.lineTo(-10.5, 1.3);
    lead.closeSubpath();
    p.drawPath(lead);
    p.restore();
}

void axes(QPainter &p)
{
    p.setPen(pen(Ink, 2.2));
    // The vertical and horizontal axis lines meet at (4,28) and are shared by the chart and
    // histogram icons.
    p.drawLine(QPointF(4, 3), QPointF(4, 28));
    p.drawLine(QPointF(4, 28), QPointF(29, 28));
}

void drawChart(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Paper);
    // The paper is drawn without a pen before the axes, so the axes stay on top.
    p.drawRect(QRectF(4, 3, 25, 25));
    axes(p);
    QPolygonF line;
    line << QPointF(6, 22) << QPointF(11, 15) << QPointF(16, 19) << QPointF(21, 9) << QPointF(27, 12);
    p.setPen(pen(Blue, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.setPen(pen(outlineOf(Blue), 1.2));
    p.setBrush(Qt::white);
    // The markers are drawn after the line, so each white dot covers the joins beneath it.
    for (const QPointF &pt : line)
        p.drawEllipse(pt, 2, 2);
}

void drawItem(QPainter &p)
{
    // histogram bars
    axes(p);
    const qreal heights[] = {8, 16, 22, 13, 6};
    for (int i = 0; i < 5; ++i) {
        // Bars step 4.6 units apart with a width of 4.2. The fifth bar, i = 4, spans x 24.9 to
        // 29.1, and every bar rests on y 27.
        const QRectF bar(6.5 + i * 4.6, 27 - heights[i], 4.2, heights[i]);
        p.setPen(pen(outlineOf(Teal), 1.2));
        p.setBrush(shaded(Teal, bar.top(), bar.bottom()));
        p.drawRect(bar);
    }
}

void drawSave(QPainter &p)
{
    // The disk's outline cuts the top-right corner off by 4 units.
    QPainterPath disk;
    disk.moveTo(3, 3);
    disk.lineTo(25, 3);
    disk.lineTo(29, 7);
    disk.lineTo(29, 29);
    disk.lineTo(3, 29);
    disk.closeSubpath();
    fillOutlined(p, disk, Blue, 2);
    p.setPen(pen(outlineOf(Blue), 1.5));
    p.setBrush(QColor(0xe3, 0xe8, 0xef));
    // A shutter near the top, with a dark slot inside it, and a label area below.
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(outlineOf(Blue));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(18, 5.5, 3, 6));
    p.setPen(pen(outlineOf(Blue), 1.5));
    p.setBrush(Paper);
    p.drawRoundedRect(QRectF(7, 17, 18, 11), 1, 1);
    p.setPen(pen(QColor(0x8a, 0x94, 0xa3), 1.4));
    p.drawLine(QPointF(10, 21), QPointF(22, 21));
    p.drawLine(QPointF(10, 24.5), QPointF(22, 24.5));
}

void drawTable(QPainter &p)
{
    const QRectF r(3, 4, 26, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(Paper);
    p.drawRect(r);
    p.setBrush(shaded(Blue, 4, 10));
    // A 6.5-unit header band across the top of the table.
    p.drawRect(QRectF(3, 4, 26, 6.5));
    p.setPen(pen(QColor(0x7d, 0x8a, 0x9c), 1.4));
    for (qreal y : {16.5, 22.5})
        p.drawLine(QPointF(3, y), QPointF(29, y));
    for (qreal x : {11.5, 20.5})
        p.drawLine(QPointF(x, 10.5), QPointF(x, 28));
    p.setPen(pen(Ink, 2));
    p.setBrush(Qt::NoBrush);
    // The border is drawn last so that it covers the ends of the grid lines.
    p.drawRect(r);
}

void drawRom(QPainter &p)
{
    // a memory chip
    p.setPen(pen(QColor(0x6b, 0x72, 0x7c), 1.2));
    p.setBrush(QColor(0xc9, 0xcf, 0xd6));
    for (int i = 0; i < 4; ++i) {
        // Four pins on each side, at y 7.5, 13, 18.5 and 24, all within the chip body's span from
        // 4 to 28.
        const qreal y = 7.5 + i * 5.5;
        p.drawRect(QRectF(2.5, y, 4.5, 2.6));
        p.drawRect(QRectF(25, y, 4.5, 2.6));
    }
    p.setPen(pen(QColor(0x0e, 0x12, 0x18), 2));
    p.setBrush(shaded(QColor(0x2c, 0x33, 0x3d), 4, 28));
    p.drawRoundedRect(QRectF(7, 4, 18, 24), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6f, 0x7a, 0x88));
    p.drawEllipse(QPointF(11, 8), 1.6, 1.6);
    p.setBrush(QColor(0x5c, 0xd6, 0xe6));
    p.drawPath(glyph("M", QPointF(16, 17.5), 12));
}

void drawDocumentation(QPainter &p)
{
    // a closed book
    p.setPen(pen(Ink, 2));
    p.setBrush(Paper);
    // The page block is offset 3 units right of and below the cover, which is drawn over it, so
    // the pages show along the right side and the bottom.
    p.drawRoundedRect(QRectF(7, 5, 21, 25), 1.5, 1.5);
    fillOutlined(p, roundRect(QRectF(4, 2, 21, 25), 2), Blue, 2);
    p.setPen(pen(outlineOf(Blue), 2));
    p.drawLine(QPointF(8, 3), QPointF(8, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(Paper);
    p.drawRoundedRect(QRectF(11.5, 7, 10, 4.5), 1, 1);
    p.setPen(pen(Yellow, 2));
    p.drawLine(QPointF(12, 17), QPointF(21, 17));
}

void drawCalculate(QPainter &p)
{
    fillOutlined(p, roundRect(QRectF(5, 2, 22, 28), 3), QColor(0x4a, 0x55, 0x66), 2);
    p.setPen(pen(QColor(0x1d, 0x4d, 0x22), 1.2));
    p.setBrush(QColor(0xbd, 0xe8, 0xb0));
    p.drawRect(QRectF(8.5, 5.5, 15, 6.5));
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Only the bottom-right key of the 3-by-3 grid is orange.
            const bool key = row == 2 && col == 2;
            p.setBrush(key ? Orange : QColor(0xe6, 0xea, 0xef));
            // Keys step 5.3 units across and 4.9 down. The third column ends at 8.5 + 10.6 + 4.2 =
            // 23.3, matching the display's right edge.
            p.drawRoundedRect(QRectF(8.5 + col * 5.3, 14.5 + row * 4.9, 4.2, 3.8), 0.8, 0.8);
        }
}

void drawMeasure(QPainter &p) { meterBody(p, QRectF(6, 2, 20, 28)); }

void drawPicture(QPainter &p)
{
    p.setPen(pen(Ink, 2));
    p.setBrush(QColor(0xbf, 0xe3, 0xff));
    p.drawRoundedRect(QRectF(2, 5, 28, 22), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Yellow);
    p.drawEllipse(QPointF(22.5, 11), 3, 3);
    QPainterPath hills;
    hills.moveTo(3, 26);
    hills.lineTo(3, 22);
    hills.lineTo(11, 12);
    hills.lineTo(17, 20);
    hills.lineTo(20, 17);
    hills.lineTo(29, 26);
    hills.closeSubpath();
    p.setBrush(shaded(Green, 12, 26));
    p.drawPath(hills);
    p.setPen(pen(Ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 5, 28, 22), 2, 2);
}

void drawText(QPainter &p)
{
    page(p, QRectF(5, 2, 22, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawPath(glyph("A", QPointF(12, 11.5), 12));
    textLines(p, 9, 23, 18.5, 3, 4);
}

void drawBattery(QPainter &p, int bars)
{
    // 16 by 16: body with a terminal on the right and three bar slots
    const QColor frame = bars == 0 ? QColor(0xb0, 0x24, 0x1c) : Ink;
    // Square caps and mitre joins keep the frame's corners sharp at 16 pixels. The frame turns red
    // when there are no bars.
    p.setPen(QPen(frame, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Paper);
    p.drawRect(QRectF(1.2, 4.2, 12, 7.6));
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRect(QRectF(13.5, 6.2, 2, 3.6));
    // One bar is red and two are orange. Any other count, including 3, picks green, but at 0 no
    // bar is drawn, so the colour goes unused.
    const QColor fill = bars == 1 ? Red : bars == 2 ? Orange : Green;
    p.setBrush(fill);
    for (int i = 0; i < bars; ++i)
        p.drawRect(QRectF(2.8 + i * 3.6, 5.8, 2.8, 4.4));
}

// The program logo: the meter beside its name and a vibration trace.
QImage drawLogo()
{
    // The logo is fixed at 224 by 148. Both sizes fit the single byte each that writeIco stores.
    QImage img(224, 148, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 148);
    bg.setColorAt(0, QColor(0x24, 0x3b, 0x5e));
    bg.setColorAt(1, QColor(0x12, 0x1f, 0x33));
    p.setPen(pen(QColor(0x0b, 0x14, 0x22), 2));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, 222, 146), 16, 16);

    meterBody(p, QRectF(14, 22, 68, 104));

    // vibration trace: a decaying oscillation
    QPainterPath trace;
    // The trace runs from x 92 to 212 and makes seven oscillations. Its amplitude of 24 decays by
    // e^-2.2, about 0.11, down to roughly 2.7 at the right end.
    const qreal x0 = 92, x1 = 212, mid = 50;
    const int steps = 160;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        const qreal x = x0 + t * (x1 - x0);
        const qreal y = mid - 24 * qExp(-2.2 * t) * qSin(t * 7 * 2 * M_PI);
        if (i == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    // A wide translucent stroke drawn beneath a thin bright one gives the trace a glow.
    p.setPen(pen(QColor(0x4c, 0xf0, 0x82, 90), 6));
    p.drawPath(trace);
    p.setPen(pen(QColor(0x7d, 0xff, 0xa6), 2.4));
    p.drawPath(trace);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The name and the caption below it are drawn as paths centred on x 152, under the trace.
    p.drawPath(glyph("KTR-20", QPointF(152, 100), 30));
    p.setBrush(QColor(0xa9, 0xc3, 0xe8));
    p.drawPath(glyph("VIBRATION METER", QPointF(152, 124), 11, true));
    return img;
}

// The application icon for the desktop: the meter and a vibration trace on
// the logo's dark ground, square as icon themes want it.
void drawAppIcon(QPainter &p)
{
    // The same ground colours as the logo, fitted to the 32-unit grid.
    QLinearGradient bg(0, 1, 0, 31);
    bg.setColorAt(0, QColor(0x24, 0x3b, 0x5e));
    bg.setColorAt(1, QColor(0x12, 0x1f, 0x33));
    p.setPen(pen(QColor(0x0b, 0x14, 0x22), 1));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // A 12.5-unit-wide meter gives u = 0.625, so meterBody falls back on its 1.6 minimum outline.
    meterBody(p, QRectF(4, 5.5, 12.5, 21));

    QPainterPath trace;
    const qreal x0 = 18, x1 = 29, mid = 16;
    const int steps = 80;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // Three oscillations of amplitude 7 fill x 18 to 29. The first point uses x0 directly,
        // which equals the formula's value at t = 0.
        const qreal y = mid - 7 * qExp(-2.2 * t) * qSin(t * 3 * 2 * M_PI);
        if (i == 0)
            trace.moveTo(x0, y);
        else
            trace.lineTo(x0 + t * (x1 - x0), y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(QColor(0x4c, 0xf0, 0x82, 90), 3.2));
    p.drawPath(trace);
    p.setPen(pen(QColor(0x7d, 0xff, 0xa6), 1.6));
    p.drawPath(trace);
}

// `size` is both the drawing grid and the pixel size at scale 1: 32 for most icons and 16 for the
// battery icons.
struct Icon {
    const char *name;
    int size;
    std::function<void(QPainter &)> draw;
};

std::vector<Icon> icons()
{
    // The order of this list is also the order of cells on the contact sheet.
    return {
        {"connect.png", 32, drawConnect},
        {"disconnect.png", 32, drawDisconnect},
        {"play.png", 32, drawPlay},
        {"stop.png", 32, drawStop},
        {"export.png", 32, drawExport},
        {"import.png", 32, drawImport},
        {"options.png", 32, drawOptions},
        {"pcdownload.png", 32, drawPcDownload},
        {"sync.png", 32, drawSync},
        {"print.png", 32, drawPrint},
        {"live.png", 32, drawLive},
        {"active.png", 32, drawActive},
        {"new.png", 32, drawNew},
        {"function.png", 32, drawFunction},
        {"close.png", 32, drawClose},
        {"delete.png", 32, drawDelete},
        {"exit.png", 32, drawExit},
        {"about.png", 32, drawAbout},
        {"help.png", 32, drawHelp},
        {"rename.png", 32, drawRename},
        {"chart.png", 32, drawChart},
        {"item.png", 32, drawItem},
        {"table.png", 32, drawTable},
        {"save.png", 32, drawSave},
        {"rom.png", 32, drawRom},
        {"documentation.png", 32, drawDocumentation},
        {"calculate.png", 32, drawCalculate},
        {"measure.png", 32, drawMeasure},
        {"picture.png", 32, drawPicture},
        {"text.png", 32, drawText},
        {"bat0a.png", 16, [](QPainter &p) { drawBattery(p, 0); }},
        {"bat1a.png", 16, [](QPainter &p) { drawBattery(p, 1); }},
        {"bat2a.png", 16, [](QPainter &p) { drawBattery(p, 2); }},
        {"bat3a.png", 16, [](QPainter &p) { drawBattery(p, 3); }},
    };
}

// Draws the icon's grid at `scale` pixels per unit, so a larger size is a
// fresh drawing rather than an enlarged bitmap.
QImage render(const Icon &icon, int scale = 1)
{
    // The image is size × scale pixels square. A battery icon at scale 2, for example, becomes 32
    // by 32.
    QImage img(icon.size * scale, icon.size * scale, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling before drawing maps grid units to pixels, so the shapes are drawn again at the
    // larger size.
    p.scale(scale, scale);
    icon.draw(p);
    return img;
}

QImage renderAppIcon(int pixels)
{
    QImage img(pixels, pixels, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto any pixel size: 22 pixels gives 0.6875 per unit and 256 gives 8.
    p.scale(pixels / 32.0, pixels / 32.0);
    drawAppIcon(p);
    return img;
}

QString atTwoX(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
}

int writeHicolor(const QDir &dir)
{
    // Creates each <size>x<size>/apps folder and writes the icon into it. The first folder or file
    // that fails stops the loop with exit status 1.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString sub = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = dir.filePath(sub + QStringLiteral("/meterdesk.png"));
        if (!QDir().mkpath(dir.filePath(sub)) || !renderAppIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

// ICO with one PNG-compressed entry; Qt's own ICO writer stores BMP entries
// and cannot be asked for PNG, which keeps the alpha channel exact.
bool writeIco(const QImage &img, const QString &path)
{
    // The PNG is encoded into memory first, because its byte length goes into the directory entry
    // ahead of the data.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG"))
        return false;
    QByteArray ico;
    // Values are written little-endian: le16 writes the low byte first, and le32 writes the low
    // 16-bit half first.
    auto le16 = [&ico](quint16 v) { ico.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&le16](quint32 v) { le16(quint16(v & 0xffff)); le16(quint16(v >> 16)); };
    le16(0); // reserved
    le16(1); // type: icon
    le16(1); // one image
    // Width and height take a single byte each. Masking with 0xff turns 256 into 0, which the ICO
    // format reads as 256.
    ico.append(char(img.width() & 0xff)).append(char(img.height() & 0xff));
    ico.append(char(0)).append(char(0)); // no palette, reserved
    le16(1);  // colour planes
    le16(32); // bits per pixel
    le32(quint32(png.size()));
    // 6 + 16 = 22: a 6-byte file header followed by one 16-byte entry (four single bytes, two
    // 16-bit and two 32-bit fields).
    le32(6 + 16); // data follows the one directory entry
    ico.append(png);
    QFile file(path);
    // A failed open, a short write or a failed flush all return false.
    return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size() && file.flush();
}

QImage contactSheet(const std::vector<Icon> &list, const QImage &logo)
{
    // Five 190-pixel columns with 84-pixel rows. The 34 icons need (34 + 4) / 5 = 7 rows, so the
    // sheet is 950 by 7 × 84 + 148 + 20 = 756.
    const int cell = 190, rowH = 84, cols = 5;
    const int rows = int((list.size() + cols - 1) / cols);
    QImage sheet(cols * cell, rows * rowH + logo.height() + 20, QImage::Format_ARGB32);
    sheet.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    p.setFont(font);
    for (size_t i = 0; i < list.size(); ++i) {
        const QImage img = render(list[i]);
        // 32-unit icons are smoothly scaled down to tool-bar size, and 16-pixel icons are used as
        // they are.
        const QImage small = img.width() == 16 ? img
            : img.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int x = int(i % cols) * cell + 6, y = int(i / cols) * rowH + 4;
        // each at tool-bar size, then magnified so single pixels show
        p.drawImage(x, y + 16, small);
        // scaled() without a mode uses fast, nearest-pixel scaling, so the 3× and 2× copies show
        // single pixels as blocks.
        p.drawImage(x + 22, y, small.scaled(48, 48));
        p.drawImage(x + 76, y + 16, img);
        p.drawImage(x + 114, y, img.scaled(64, 64));
        p.setPen(Qt::black);
        p.drawText(QRect(x, y + 66, cell - 8, 16), Qt::AlignLeft, list[i].name);
    }
    // The logo goes beneath the last row of icons.
    p.drawImage(10, rows * rowH + 10, logo);
    return sheet;
}


} // namespace

int main(int argc, char *argv[])
{
    // Uses the offscreen platform unless the caller chose another, so the tool runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The filter is installed before QGuiApplication exists, so warnings raised while the platform
    // starts up are filtered too.
    buildnoise::install();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The hicolor form needs exactly three arguments with the flag first. With two arguments, the
    // first is taken as the folder whatever it says.
    const bool hicolor = args.size() == 3 && args.at(1) == QLatin1String("--hicolor");
    // Bad usage exits with 2, while write failures exit with 1.
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: icongen <folder> [contact-sheet.png]\n"
                             "       icongen --hicolor <folder>\n");
        return 2;
    }
    const QDir dir(args.at(hicolor ? 2 : 1));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "icongen: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }
    if (hicolor)
        return writeHicolor(dir);
    const std::vector<Icon> list = icons();
    for (const Icon &icon : list) {
        for (int scale : {1, 2}) {
            const QString name = QString::fromLatin1(icon.name);
            const QString path = dir.filePath(scale == 1 ? name : atTwoX(name));
            if (!render(icon, scale).save(path, "PNG")) {
                std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    const QImage logo = drawLogo();
    const QString logoPath = dir.filePath("LOGO.ico");
    if (!writeIco(logo, logoPath)) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(logoPath));
        return 1;
    }
    // The hand-built ICO is read back through Qt's image reader, and it counts as written only if
    // it decodes to the logo's 224 by 148.
    QImageReader check(logoPath);
    if (check.read().size() != logo.size()) {
        std::fprintf(stderr, "icongen: %s does not read back as %dx%d\n",
                     qPrintable(logoPath), logo.width(), logo.height());
        return 1;
    }
    // The contact sheet is written only when a second argument names it, after all the icons and
    // the logo.
    if (args.size() == 3 && !contactSheet(list, logo).save(args.at(2), "PNG")) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
