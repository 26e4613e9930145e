// Build-time tool: draws the two animations of the program and writes them as GIF files.
//   gifmaker <loading.gif> <searching.gif>
#include "GifWriter.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

namespace {

// White, then ramps from white to the blue and to the orange of the icons, then greys.
QList<QRgb> paletteOfTheIcons() {
    QList<QRgb> palette;
    const QColor white(255, 255, 255);
    const QColor blue(0x15, 0x65, 0xc0);
    const QColor dark(0x0d, 0x3c, 0x73);
    const QColor orange(0xff, 0x8f, 0x00);
    // Each ramp leaves out its start colour and ends exactly on `to`, because t runs from 1/steps
    // to 1. That avoids storing a joint twice: the blue-to-dark ramp continues from the blue that
    // the first ramp ended on.
    auto ramp = [&palette](const QColor& from, const QColor& to, int steps) {
        for (int i = 0; i < steps; ++i) {
            const double t = double(i + 1) / steps;
            palette << qRgb(int(from.red() + (to.red() - from.red()) * t),
                            int(from.green() + (to.green() - from.green()) * t),
                            int(from.blue() + (to.blue() - from.blue()) * t));
        }
    };
    // The counts add up to 1 + 40 + 15 + 32 + 40 = 128, exactly `GifWriter::PaletteSize`, so
    // lengthening one ramp means shortening another.
    palette << white.rgb();
    ramp(white, blue, 40);
    ramp(blue, dark, 15);
    ramp(white, orange, 32);
    ramp(white, QColor(0x26, 0x32, 0x38), 40);
    return palette;
}

// Expects 0 <= frame < frames. The head moves on by dots / frames positions per frame, so with 12
// frames it steps one dot at a time and the last frame leads straight back to the first.
QImage loadingFrame(int frame, int frames) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int dots = 12;
    for (int i = 0; i < dots; ++i) {
        // The head dot is full blue; the trail fades towards white.
        const int age = (frame * dots / frames - i + dots) % dots;
        // Age counts how many dots a dot lies behind the head. In frame 2 of 12, dot 11 has age (2
        // - 11 + 12) % 12 = 3, so strength is 0.75 and red becomes int(255 - 234 * 0.75) = 79.
        // Adding `dots` before the modulo keeps the value from going negative.
        const double strength = 1.0 - double(age) / dots;
        const QColor colour(int(255 - (255 - 0x15) * strength), int(255 - (255 - 0x65) * strength),
                            int(255 - (255 - 0xc0) * strength));
        // Subtracting a quarter turn puts dot 0 at the top; y grows downwards, so rising angles
        // run clockwise.
        const double angle = 2 * M_PI * i / dots - M_PI / 2;
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(48 + 32 * std::cos(angle), 48 + 32 * std::sin(angle)), 6.5, 6.5);
    }
    return image;
}

QImage searchingFrame(int frame, int frames) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A page with text lines.
    painter.setPen(QPen(QColor(0x0d, 0x3c, 0x73), 2.5));
    painter.setBrush(QColor(0xe3, 0xf2, 0xfd));
    painter.drawRoundedRect(QRectF(22, 12, 44, 62), 3, 3);
    painter.setPen(QPen(QColor(0x90, 0xa4, 0xae), 3, Qt::SolidLine, Qt::RoundCap));
    // The fifth line stops at x = 48 instead of 58, like the short end of a paragraph.
    for (int line = 0; line < 5; ++line)
        painter.drawLine(QPointF(30, 24 + line * 10), QPointF(line == 4 ? 48 : 58, 24 + line * 10));
    // A magnifier circling over it.
    const double angle = 2 * M_PI * frame / frames;
    // The centre stays within x 32 to 60 and y 32 to 56, so the handle's far end reaches at most
    // (84, 80) and is not cut off by the 96-pixel image.
    const QPointF centre(46 + 14 * std::cos(angle), 44 + 12 * std::sin(angle));
    painter.setPen(QPen(QColor(0x0d, 0x3c, 0x73), 7, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first so that the lens ring, drawn next, covers its inner end.
    painter.drawLine(centre + QPointF(11, 11), centre + QPointF(24, 24));
    painter.setPen(QPen(QColor(0x15, 0x65, 0xc0), 4));
    // The partly transparent fill lets the page show through the lens in a paler tone.
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawEllipse(centre, 14, 14);
    painter.setPen(QPen(QColor(0xff, 0x8f, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
    // highlight spans 100 to 170 degrees, at the upper left of the lens.
    painter.drawArc(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), 100 * 16, 70 * 16);
    return image;
}

bool writeAnimation(const QString& path, QImage (*draw)(int, int), int frames, int delayCs) {
    // The size must match the 96 x 96 images that both draw functions return.
    GifWriter writer(96, 96, paletteOfTheIcons());
    for (int i = 0; i < frames; ++i)
        writer.addFrame(draw(i, frames), delayCs);
    QFile file(path);
    const QByteArray bytes = writer.finish();
    // Comparing the count with the full size catches a short write as well as the -1 returned on
    // error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "gifmaker: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: gifmaker <loading.gif> <searching.gif>\n");
        return 2;
    }
    // Eight hundredths of a second per frame gives loops of 0.96 s and 1.28 s. If the first file
    // fails, the second is not attempted.
    if (!writeAnimation(args[1], loadingFrame, 12, 8) || !writeAnimation(args[2], searchingFrame, 16, 8))
        return 1;
    return 0;
}
