/*
 * Draws the program's picture from one set of shapes, given in a square of 100 units, and turns it
 * into three forms. PaintAppIcon scales a painter so those units fill the requested side, then
 * fills the tile, the note head, the stem and the flag. AppIconImage runs it on a transparent
 * square image, and AppIcon puts the 16- and 32-pixel images into one icon. AppIconSvg writes the
 * same constants as SVG elements with a viewBox of the unit square, so the vector and pixel forms
 * agree while both read only these constants.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

namespace oribel {

namespace {

// The shapes in units of 1/100 of the icon's side.
constexpr qreal kUnit = 100;
const QColor kTileColour(0, 128, 0);
const QColor kNoteColour(255, 255, 0);
constexpr qreal kTileCorner = 18;
// The head is the ellipse inside this rectangle, x 18 to 52 and y 62 to 88. Its right edge at 52
// meets the stem's right edge (44 + 8).
const QRectF kNoteHead(18, 62, 34, 26);
// The stem runs from y 14 down to 76 (14 + 62), into the head, so the two fills join without a
// gap.
const QRectF kNoteStem(44, 14, 8, 62);

struct CubicSegment {
    QPointF control1;
    QPointF control2;
    QPointF end;
};

// The flag: from the top of the stem, out and down, and back to the stem along its inner edge.
const QPointF kFlagStart(52, 14);
// Each segment goes on from the end of the one before it. The first starts at (52, 14), the stem's
// top right corner, and the last ends at (52, 34) on the stem's right edge. Closing the path adds
// the straight line back up that edge.
const CubicSegment kFlagSegments[] = {
    {{62, 26}, {82, 30}, {78, 52}},
    {{74, 40}, {64, 34}, {52, 34}},
};

QString Number(qreal v)
{
    // With 'g' and 6 significant digits, whole values print without a decimal point: 100 becomes
    // "100" and 34 / 2 becomes "17". This keeps the SVG attributes short.
    return QString::number(v, 'g', 6);
}

QString Colour(const QColor& c)
{
    // HexRgb gives "#rrggbb" with no alpha, which is the form the SVG fill attribute takes.
    return c.name(QColor::HexRgb);
}

} // namespace

void PaintAppIcon(QPainter& painter, qreal size)
{
    // Paired with restore() at the end, so the caller's transform, pen, brush and hints are as
    // they were after the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 0.32, so the stem's width of 8 units paints 2.56 pixels.
    // Antialiasing set above blends the fractional edges.
    painter.scale(size / kUnit, size / kUnit);
    // The shapes are filled only, with no outline, as in the SVG, where no stroke is given.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTileColour);
    painter.drawRoundedRect(QRectF(0, 0, kUnit, kUnit), kTileCorner, kTileCorner);
    painter.setBrush(kNoteColour);
    painter.drawEllipse(kNoteHead);
    painter.drawRect(kNoteStem);
    QPainterPath flag;
    flag.moveTo(kFlagStart);
    for (const CubicSegment& c : kFlagSegments)
        flag.cubicTo(c.control1, c.control2, c.end);
    flag.closeSubpath();
    painter.drawPath(flag);
    painter.restore();
}

QImage AppIconImage(int size)
{
    // A new QImage's pixels are not set, so the fill is needed. It also leaves the corners outside
    // the rounded tile transparent.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintAppIcon(painter, size);
    // Ends painting before the image is returned, so the painter no longer draws on it.
    painter.end();
    return image;
}

QByteArray AppIconSvg()
{
    QString flag =
        QStringLiteral("M") + Number(kFlagStart.x()) + QLatin1Char(' ') + Number(kFlagStart.y());
    for (const CubicSegment& c : kFlagSegments) {
        flag += QStringLiteral("C") + Number(c.control1.x()) + QLatin1Char(' ') +
                Number(c.control1.y()) + QLatin1Char(' ') + Number(c.control2.x()) +
                QLatin1Char(' ') + Number(c.control2.y()) + QLatin1Char(' ') + Number(c.end.x()) +
                QLatin1Char(' ') + Number(c.end.y());
    }
    flag += QStringLiteral("Z");

    // width and height set the default shown size of 256, while the viewBox maps the 100 units
    // onto it. The ellipse is written from the head rectangle: centre (35, 75), radii 17 and 13.
    const QString svg =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                       "viewBox=\"0 0 ") +
        Number(kUnit) + QLatin1Char(' ') + Number(kUnit) + QStringLiteral("\">\n") +
        QStringLiteral("  <rect x=\"0\" y=\"0\" width=\"") + Number(kUnit) +
        QStringLiteral("\" height=\"") + Number(kUnit) + QStringLiteral("\" rx=\"") +
        Number(kTileCorner) + QStringLiteral("\" ry=\"") + Number(kTileCorner) +
        QStringLiteral("\" fill=\"") + Colour(kTileColour) + QStringLiteral("\"/>\n") +
        QStringLiteral("  <g fill=\"") + Colour(kNoteColour) + QStringLiteral("\">\n") +
        QStringLiteral("    <ellipse cx=\"") + Number(kNoteHead.center().x()) +
        QStringLiteral("\" cy=\"") + Number(kNoteHead.center().y()) + QStringLiteral("\" rx=\"") +
        Number(kNoteHead.width() / 2) + QStringLiteral("\" ry=\"") +
        Number(kNoteHead.height() / 2) + QStringLiteral("\"/>\n") +
        QStringLiteral("    <rect x=\"") + Number(kNoteStem.x()) + QStringLiteral("\" y=\"") +
        Number(kNoteStem.y()) + QStringLiteral("\" width=\"") + Number(kNoteStem.width()) +
        QStringLiteral("\" height=\"") + Number(kNoteStem.height()) + QStringLiteral("\"/>\n") +
        QStringLiteral("    <path d=\"") + flag + QStringLiteral("\"/>\n") +
        QStringLiteral("  </g>\n</svg>\n");
    return svg.toUtf8();
}

QIcon AppIcon()
{
    QIcon icon;
    // QIcon chooses among the added pixmaps by the size that is asked for.
    icon.addPixmap(QPixmap::fromImage(AppIconImage(16)));
    icon.addPixmap(QPixmap::fromImage(AppIconImage(32)));
    return icon;
}

} // namespace oribel
