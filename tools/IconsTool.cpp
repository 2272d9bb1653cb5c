// Writes the program's icons for installing: hicolor PNGs in every size the desktop asks for
// and the scalable SVG, all drawn from the one description of the picture.
//
//     oribel_icons OUTDIR ICON_NAME
//
// writes OUTDIR/hicolor/NxN/apps/ICON_NAME.png and OUTDIR/hicolor/scalable/apps/ICON_NAME.svg.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "app/AppIcon.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: oribel_icons OUTDIR ICON_NAME\n");
        return 2;
    }
    const QString out = QFile::decodeName(argv[1]) + QStringLiteral("/hicolor/");
    const QString name = QFile::decodeName(argv[2]);

    for (int size : {16, 32, 48, 128, 256}) {
        const QString folder = out + QStringLiteral("%1x%1/apps/").arg(size);
        const QString file = folder + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !oribel::AppIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "oribel_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }

    const QString folder = out + QStringLiteral("scalable/apps/");
    QFile svg(folder + name + QStringLiteral(".svg"));
    const QByteArray text = oribel::AppIconSvg();
    if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(text) != text.size() || !svg.flush()) {
        std::fprintf(stderr, "oribel_icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
