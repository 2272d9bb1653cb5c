/*
 * Checks the application icon that AppIconImage draws at several sizes, its SVG form from
 * AppIconSvg, and the icon files built from them. A small SVG renderer here draws only the
 * elements the icon uses, so the SVG can be compared pixel by pixel with the drawn image.
 * DifferentPixels counts the pixels that differ past a tolerance, and one test moves a shape to
 * make sure that count notices a real change. Pixel and Near sample a point given as a fraction of
 * the image's size and compare colours with some room for antialiasing.
 */
#include "app/AppIcon.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace oribel;

namespace {

const QColor kTile(0, 128, 0);
const QColor kNote(255, 255, 0);

QColor Pixel(const QImage& image, double x, double y)
{
    // Fractions map to pixels by truncation, clamped so the point stays inside: at 16 px, 0.99
    // gives 15 and 1.0 would give 16, clamped to 15.
    const int px = std::min(static_cast<int>(x * image.width()), image.width() - 1);
    const int py = std::min(static_cast<int>(y * image.height()), image.height() - 1);
    return QColor::fromRgba(image.pixel(px, py));
}

bool Near(const QColor& a, const QColor& b)
{
    // Up to 40 apart in each colour channel, and nearly opaque (alpha above 215), so a pixel half
    // blended with a transparent corner fails.
    constexpr int kRoom = 40;
    return std::abs(a.red() - b.red()) <= kRoom && std::abs(a.green() - b.green()) <= kRoom &&
           std::abs(a.blue() - b.blue()) <= kRoom && a.alpha() > 255 - kRoom;
}

// Enough of SVG to draw what the icon uses: filled rect (with rx/ry), ellipse, and paths made of
// M, C and Z with absolute coordinates; fill inherited from a group. The document's viewBox is
// mapped onto a `size` x `size` image. Fails the test on anything else.
QImage RenderSvg(const QByteArray& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QXmlStreamReader xml(svg);
    // A stack of fills with one entry per open element, so an element without a fill inherits its
    // parent's. The bottom entry is an invalid colour that serves as the root's parent.
    std::vector<QColor> fills{QColor()};
    const auto number = [&](const char* name) {
        return xml.attributes().value(QLatin1String(name)).toDouble();
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Every end tag pops once, matching the push that every start tag makes, whether or not
        // that element has its own fill.
        if (token == QXmlStreamReader::EndElement) {
            fills.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView fill = xml.attributes().value(QLatin1String("fill"));
        fills.push_back(fill.isEmpty() ? fills.back() : QColor(fill.toString()));
        p.setBrush(fills.back());
        const QStringView name = xml.name();
        if (name == u"svg") {
            const QStringList box =
                xml.attributes().value(QLatin1String("viewBox")).toString().split(u' ');
            EXPECT_EQ(box.size(), 4);
            // Only the viewBox's width and height set the scale: a 100-unit box drawn into 32 px
            // scales by 0.32.
            if (box.size() == 4)
                p.scale(size / box[2].toDouble(), size / box[3].toDouble());
        } else if (name == u"g") {
        } else if (name == u"rect") {
            // A missing rx or ry reads as 0, which draws a plain rectangle.
            p.drawRoundedRect(QRectF(number("x"), number("y"), number("width"), number("height")),
                              number("rx"), number("ry"));
        } else if (name == u"ellipse") {
            p.drawEllipse(QPointF(number("cx"), number("cy")), number("rx"), number("ry"));
        } else if (name == u"path") {
            // Each token is a command letter or a number; commas and spaces between tokens are
            // skipped by the match.
            static const QRegularExpression item(QStringLiteral("[MCZ]|-?[0-9.]+"));
            QPainterPath path;
            QChar command;
            std::vector<double> args;
            auto it = item.globalMatch(xml.attributes().value(QLatin1String("d")).toString());
            while (it.hasNext()) {
                const QString t = it.next().captured();
                if (t == u"Z") {
                    path.closeSubpath();
                } else if (t == u"M" || t == u"C") {
                    command = t[0];
                    args.clear();
                } else {
                    // Numbers accumulate until the current command has its arguments, 2 for M and
                    // 6 for C, and are then drawn and cleared, so coordinates repeated after one C
                    // draw further curves.
                    args.push_back(t.toDouble());
                    if (command == u'M' && args.size() == 2) {
                        path.moveTo(args[0], args[1]);
                        args.clear();
                    } else if (command == u'C' && args.size() == 6) {
                        path.cubicTo(args[0], args[1], args[2], args[3], args[4], args[5]);
                        args.clear();
                    }
                }
            }
            // Numbers left over mean that the last command was cut short.
            EXPECT_TRUE(args.empty()) << "a path command lacks coordinates";
            p.drawPath(path);
        } else {
            ADD_FAILURE() << "unexpected SVG element " << name.toString().toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return image;
}

// Pixels whose colour (or coverage) differs by more than `tolerance` in any channel.
int DifferentPixels(const QImage& a, const QImage& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            if (std::abs(qRed(pa) - qRed(pb)) > tolerance ||
                std::abs(qGreen(pa) - qGreen(pb)) > tolerance ||
                std::abs(qBlue(pa) - qBlue(pb)) > tolerance ||
                std::abs(qAlpha(pa) - qAlpha(pb)) > tolerance)
                ++count;
        }
    }
    return count;
}

TEST(AppIconTest, EverySizeShowsTheNoteOnTheTile)
{
    for (int size : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        // AppIconImage is expected to return exactly size by size pixels, which Pixel's fractions
        // rely on.
        const QImage image = AppIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Rounded corners stay (almost) transparent; the tile is green; head, stem and flag are
        // yellow. Small sizes blend the edges, so colours are compared with some room.
        EXPECT_LT(Pixel(image, 0, 0).alpha(), 32);
        EXPECT_LT(Pixel(image, 0.99, 0.99).alpha(), 32);
        EXPECT_TRUE(Near(Pixel(image, 0.1, 0.5), kTile));
        EXPECT_TRUE(Near(Pixel(image, 0.9, 0.9), kTile));
        EXPECT_TRUE(Near(Pixel(image, 0.65, 0.6), kTile));
        EXPECT_TRUE(Near(Pixel(image, 0.3, 0.75), kNote));
        if (size >= 32) { // the stem and the flag are thinner than a pixel or two below that
            EXPECT_TRUE(Near(Pixel(image, 0.48, 0.45), kNote));
            EXPECT_TRUE(Near(Pixel(image, 0.62, 0.30), kNote));
        }
    }
}

TEST(AppIconTest, ScalableIconIsTheSamePicture)
{
    const QByteArray svg = AppIconSvg();
    ASSERT_TRUE(svg.startsWith("<?xml"));
    for (int size : {32, 128}) {
        SCOPED_TRACE(size);
        const QImage drawn = AppIconImage(size);
        const QImage rendered = RenderSvg(svg, size);
        // Edges may be antialiased a little differently; anything more is a different picture.
        EXPECT_LE(DifferentPixels(drawn, rendered, 24), size / 8);
    }
}

TEST(AppIconTest, SvgCheckCatchesAMovedShape)
{
    // The comparison above must notice a shape out of place: move the note head.
    QByteArray svg = AppIconSvg();
    // ASSERT that the head's centre is there, so the replace below really moves it.
    ASSERT_TRUE(svg.contains("cx=\"35\""));
    svg.replace("cx=\"35\"", "cx=\"40\"");
    // More than 128 differing pixels, eight times the 16 that the comparison above allows at this
    // size.
    EXPECT_GT(DifferentPixels(AppIconImage(128), RenderSvg(svg, 128), 24), 128);
}

TEST(AppIconTest, BuiltIconFilesAreThePicture)
{
    const QString dir = QStringLiteral(ORIBEL_ICON_DIR "/");
    const QString name = QStringLiteral(ORIBEL_APP_ID);
    for (int size : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        // Each size has its own folder, such as 48x48/apps/, holding a PNG named after the app id.
        QImage file(dir + QStringLiteral("%1x%1/apps/").arg(size) + name + QStringLiteral(".png"));
        ASSERT_FALSE(file.isNull());
        // Converted to the drawn image's format so both are read alike; a tolerance of 1 allows
        // only rounding differences.
        file = file.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(DifferentPixels(file, AppIconImage(size), 1), 0);
    }
    QFile svg(dir + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    // The scalable file must equal AppIconSvg byte for byte.
    EXPECT_EQ(svg.readAll(), AppIconSvg());
}

} // namespace
