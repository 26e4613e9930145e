#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <FreeImage.h>

// Page files made for the export tests, and the ways the tests read written PDF and TIFF files back: the
// qpdf library for the structure and the pixels, and the command-line checkers (qpdf, pdfimages, tiffinfo).
namespace ExportTestFiles {

enum class Palette { None, BlackFirst, WhiteFirst, Grey, Colour };

// Writes a width x height image of `bpp` bits in the format `fif` at `dpi` (0: no resolution) with a
// pattern every pixel of which can be told apart from its neighbours; false when FreeImage fails. `dpiY`
// gives the vertical resolution where it differs (-1: the same as `dpi`).
bool writeImage(const QString& path, FREE_IMAGE_FORMAT fif, int width, int height, int bpp, int dpi,
                Palette palette = Palette::None, int flags = 0, int dpiY = -1);
// The colour of pixel (x, y) of an image file, y counted from the top.
QColor filePixel(const QString& path, int x, int y);
// Rewrites the density fields of a JPEG file's JFIF header (unit 0 none, 1 per inch, 2 per centimetre).
bool setJfifDensity(const QString& path, int unit, int x, int y);

// One page of a PDF file as the qpdf library reads it.
struct PdfPage {
    double width = 0;
    double height = 0;
    int images = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int bitsPerComponent = 0;
    QString filter;        // "/DCTDecode", "/FlateDecode"
    QString colourSpace;   // "/DeviceGray", "/DeviceRGB", "/Indexed", ...
    bool inverted = false; // /Decode [1 0]
    QByteArray palette;    // the RGB lookup of an /Indexed space
    QByteArray raw;        // the stream data as stored
    QByteArray decoded;    // the pixel rows, where qpdf can decode them

    // The colour of pixel (x, y) from the decoded rows.
    QColor pixel(int x, int y) const;
};

// The pages of a PDF file; `error` is set when qpdf cannot read it.
QList<PdfPage> readPdf(const QString& path, QString* error = nullptr);

// Runs a checker program; its exit code (-1 when it did not run) and its standard output.
struct ToolRun {
    int exitCode = -1;
    QString output;
};
ToolRun runTool(const QString& program, const QStringList& arguments);

// The rows of `pdfimages -list` after its two header lines, split into columns.
QList<QStringList> pdfImagesList(const QString& path);

// The pages of a multi-page TIFF file: size and resolution in dots per inch, as FreeImage reads them.
struct TiffPage {
    int width = 0;
    int height = 0;
    int bpp = 0;
    double dpiX = 0;
    double dpiY = 0;
};
QList<TiffPage> readTiff(const QString& path);

// A file's bytes (empty when it cannot be read), and a small file written whole.
QByteArray fileBytes(const QString& path);
bool writeText(const QString& path, const QByteArray& text);

// The files in a folder, sorted; for checks that nothing but the expected files remains.
QStringList folderEntries(const QString& folder);

} // namespace ExportTestFiles
