#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

class QPainter;

namespace oribel {

// The program's picture: a yellow eighth note on a green tile, the colours of a marked row. One
// description of the shapes serves the window icon, the installed PNG icons and the scalable
// SVG icon, so they all show the same picture.

// Paints the picture into the square (0, 0, size, size) of `painter`.
void PaintAppIcon(QPainter& painter, qreal size);

// The picture as a `size` x `size` image with a transparent background.
QImage AppIconImage(int size);

// The picture as an SVG document, 256 x 256 by default, scalable.
QByteArray AppIconSvg();

// The window icon, in 16 and 32 pixels.
QIcon AppIcon();

} // namespace oribel
