// Writes the program's icon (resource 104) as the PNG files a desktop's icon
// theme wants: DIR/32/nocturo.png and DIR/16/nocturo.png.
#include <QDir>
#include <QImage>

#include <cstdio>

#include "nocturo/resources.h"
#include "nocturo/shell.h"

namespace {

// The device draws its icons on light grey; on the desktop that grey is
// transparent, as the command bar's images are.
bool Write(const char *const *xpm, int size, const QString &directory) {
    QImage image(xpm);
    if (image.isNull() || image.width() != size || image.height() != size)
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb grey = qRgb(0xc6, 0xc6, 0xc6);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == grey)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    const QString folder = directory + QStringLiteral("/") + QString::number(size);
    return QDir().mkpath(folder) && image.save(folder + QStringLiteral("/nocturo.png"), "PNG");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const plat::IconResource *icon = plat::FindIcon(&noc::ProgramModule, noc::kIconKey);
    const QString directory = QString::fromLocal8Bit(argv[1]);
    if (icon == nullptr || !Write(icon->large, 32, directory) ||
        !Write(icon->small, 16, directory)) {
        std::fprintf(stderr, "%s: cannot convert icon %u\n", argv[0], noc::kIconKey);
        return 1;
    }
    return 0;
}
