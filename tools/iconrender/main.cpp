// Build-time tool: renders SVG drawings into PNG (or ICO) files.
//   iconrender <size> <input.svg> <output.png|output.ico> [<input.svg> <output> ...]
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool render(int size, const QString& input, const QString& output) {
    QSvgRenderer renderer(input);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", qPrintable(input));
        return false;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the areas the drawing leaves
    // uncovered would hold garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no target rectangle given, the drawing is scaled to fill the whole square image.
    renderer.render(&painter);
    // Painting must be finished before the image is handed to the writer.
    painter.end();
    // The output format follows from the file name's suffix.
    QImageWriter writer(output);
    if (!writer.write(image)) {
        std::fprintf(stderr, "iconrender: cannot write %s: %s\n", qPrintable(output),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // After the program name and size, the rest must form pairs: 4 or 6 entries pass, 5 leaves an
    // input without an output.
    if (args.size() < 4 || (args.size() - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: iconrender <size> <input.svg> <output> [...]\n");
        return 2;
    }
    bool ok = false;
    const int size = args[1].toInt(&ok);
    if (!ok || size <= 0 || size > 1024) {
        std::fprintf(stderr, "iconrender: bad size %s\n", qPrintable(args[1]));
        return 2;
    }
    // One size applies to every pair. The first failure ends the run, leaving files already
    // written in place.
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (!render(size, args[i], args[i + 1]))
            return 1;
    }
    return 0;
}
