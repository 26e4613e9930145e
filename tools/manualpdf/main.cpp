// Build-time tool: turns the Markdown user manual into the PDF that the Help command opens.
//   manualpdf <manual.md> <output.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Laying out text needs Qt's font system, which requires the application object to exist
    // first.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: manualpdf <manual.md> <output.pdf>\n");
        return 2;
    }
    QFile input(args[1]);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "manualpdf: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QTextDocument document;
    document.setDefaultStyleSheet(QStringLiteral("h1 { color: #0d3c73; } h2 { color: #1565c0; }"));
    // The bytes are decoded explicitly as UTF-8, whatever the build machine's locale.
    document.setMarkdown(QString::fromUtf8(input.readAll()));

    QPdfWriter writer(args[2]);
    writer.setTitle(QStringLiteral("VKD Scan user guide"));
    writer.setCreator(QStringLiteral("VKD Scan"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Page size and margins have to be set before printing, since they determine the area the text
    // is laid out on.
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    document.print(&writer);
    // `print` returns nothing, so the result is judged from the file itself: a missing or empty
    // output makes the tool exit with 1, which lets a build step notice the failure.
    if (!QFile::exists(args[2]) || QFile(args[2]).size() == 0) {
        std::fprintf(stderr, "manualpdf: nothing written to %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
