/*
 * Writes image files with a computed pattern and reads images, PDF and TIFF files back into plain
 * values that a test can compare. Image work goes through FreeImage, whose rows count from the
 * bottom, while x and y here count from the top left, so both the writer and the reader flip y.
 * PDF pages are taken apart with qpdf into PdfPage values, whose pixel() then works on the stored
 * bytes alone. External checkers run through runTool, which pdfImagesList builds on. No state is
 * kept between calls, and failures come back as false, an empty result or exit code -1.
 */
#include "ExportTestFiles.h"

#include "imaging/FreeImageBitmap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; runTool hands it on so that the child gets the
// same environment.
extern char** environ;

namespace ExportTestFiles {

namespace {

// The result is a deep copy, so it stays valid after qpdf's buffer is released. A null buffer
// gives an empty array.
QByteArray bufferBytes(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

bool writeImage(const QString& path, FREE_IMAGE_FORMAT fif, int width, int height, int bpp, int dpi,
                Palette palette, int flags, int dpiY) {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, bpp));
    if (!dib)
        return false;
    // Up to 8 bits a pixel holds a palette index, so the table has to be filled as well as the
    // pixels; deeper images take colours directly.
    if (bpp <= 8) {
        const int entries = 1 << bpp;
        RGBQUAD* table = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < entries; ++i) {
            int r = 0, g = 0, b = 0;
            switch (palette) {
            case Palette::BlackFirst:
            case Palette::Grey:
                // Spreads the entries evenly from 0 to 255: 1 bit gives 0 and 255, 4 bits give
                // steps of 17 (entry 5 is 85), 8 bits give the index itself.
                r = g = b = entries == 1 ? 0 : i * 255 / (entries - 1);
                break;
            case Palette::WhiteFirst:
                r = g = b = 255 - (entries == 1 ? 0 : i * 255 / (entries - 1));
                break;
            case Palette::Colour:
            // An indexed image written without a palette choice therefore gets the coloured table,
            // not a grey one.
            case Palette::None:
                r = (i * 53) % 256;
                g = (i * 101 + 40) % 256;
                // The remainder is taken before the subtraction, so the result stays within 0 to
                // 255: entry 10 gives 290 % 256 = 34, then 221.
                b = (255 - i * 29 % 256);
                break;
            }
            table[i].rgbRed = BYTE(r);
            table[i].rgbGreen = BYTE(g);
            table[i].rgbBlue = BYTE(b);
            table[i].rgbReserved = 0;
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                BYTE index = BYTE((x * 3 + y * 5 + x * y) % entries);
                // Row 0 is the bottom one in FreeImage, so y = 0 goes to row height - 1.
                FreeImage_SetPixelIndex(dib.get(), unsigned(x), unsigned(height - 1 - y), &index);
            }
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                RGBQUAD colour{};
                colour.rgbRed = BYTE((x * 9 + y) % 256);
                colour.rgbGreen = BYTE((y * 11 + 3 * x) % 256);
                colour.rgbBlue = BYTE((x * y + 17) % 256);
                // Fully opaque where the format has an alpha channel (32 bits).
                colour.rgbReserved = 255;
                FreeImage_SetPixelColor(dib.get(), unsigned(x), unsigned(height - 1 - y), &colour);
            }
    }
    // FreeImage keeps whole dots per metre: 300 per inch is 11811.02, stored as 11811. Zero stays
    // zero, meaning no resolution.
    auto dotsPerMetre = [](int perInch) {
        return perInch > 0 ? unsigned(std::lround(perInch / 0.0254)) : 0u;
    };
    FreeImage_SetDotsPerMeterX(dib.get(), dotsPerMetre(dpi));
    // Only a negative dpiY copies the horizontal value; 0 leaves the vertical resolution unset.
    FreeImage_SetDotsPerMeterY(dib.get(), dotsPerMetre(dpiY < 0 ? dpi : dpiY));
    return FreeImage_Save(fif, dib.get(), QFile::encodeName(path).constData(), flags);
}

// An image that cannot be loaded gives an invalid QColor, which differs from black. Alpha is
// dropped. The caller keeps x and y inside the image.
QColor filePixel(const QString& path, int x, int y) {
    const QByteArray name = QFile::encodeName(path);
    FreeImageBitmap dib(FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0));
    if (!dib)
        return {};
    const unsigned row = FreeImage_GetHeight(dib.get()) - 1 - unsigned(y);
    if (FreeImage_GetBPP(dib.get()) <= 8) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(dib.get(), unsigned(x), row, &index);
        const RGBQUAD entry = FreeImage_GetPalette(dib.get())[index];
        return QColor(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    RGBQUAD colour{};
    FreeImage_GetPixelColor(dib.get(), unsigned(x), row, &colour);
    return QColor(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
}

bool setJfifDensity(const QString& path, int unit, int x, int y) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The marker, its length and the identifier come first, so "JFIF" with its zero byte sits at
    // offset 6 and the density fields end at byte 17. A file without this header is left
    // unchanged.
    if (bytes.size() < 18 || bytes.mid(6, 5) != QByteArray("JFIF\0", 5))
        return false;
    bytes[13] = char(unit);
    // Both densities are stored high byte first: 300 becomes 1 and 44.
    bytes[14] = char(x >> 8);
    bytes[15] = char(x & 0xff);
    bytes[16] = char(y >> 8);
    bytes[17] = char(y & 0xff);
    // Reading left the position at the end; without the seek the bytes would be appended. The
    // length is unchanged, so nothing old remains behind them.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// Needs decoded rows, which readPdf fills only for /FlateDecode images, and a position inside the
// image.
QColor PdfPage::pixel(int x, int y) const {
    const int components = colourSpace == QLatin1String("/DeviceRGB") ? 3 : 1;
    // Each row is padded to a whole byte: 236 one-bit pixels take (236 + 7) / 8 = 30 bytes.
    const int rowBytes = (imageWidth * components * bitsPerComponent + 7) / 8;
    const auto* row = reinterpret_cast<const uchar*>(decoded.constData()) + qsizetype(y) * rowBytes;
    auto sample = [&](int index) {
        const int bit = index * bitsPerComponent;
        const int byte = row[bit / 8];
        // Samples are packed from the high bit down. With 4 bits, sample 1 starts at bit 4 and
        // needs a shift of 0; with 1 bit, sample 5 needs a shift of 2. This holds for 1, 2, 4 and
        // 8 bits, where no sample crosses a byte.
        const int shift = 8 - bitsPerComponent - bit % 8;
        return (byte >> shift) & ((1 << bitsPerComponent) - 1);
    };
    if (colourSpace == QLatin1String("/DeviceRGB"))
        return QColor(sample(3 * x), sample(3 * x + 1), sample(3 * x + 2));
    int value = sample(x);
    if (colourSpace == QLatin1String("/Indexed")) {
        const auto* lookup = reinterpret_cast<const uchar*>(palette.constData());
        return QColor(lookup[3 * value], lookup[3 * value + 1], lookup[3 * value + 2]);
    }
    const int top = (1 << bitsPerComponent) - 1;
    // Only grey samples are turned round by /Decode; the colour and indexed cases have returned
    // already.
    if (inverted)
        value = top - value;
    // Scales to 0..255: a 4-bit sample of 5 gives 5 * 255 / 15 = 85.
    const int grey = value * 255 / top;
    return QColor(grey, grey, grey);
}

QList<PdfPage> readPdf(const QString& path, QString* error) {
    QList<PdfPage> pages;
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path).constData());
        for (QPDFPageObjectHelper& helper : QPDFPageDocumentHelper(pdf).getAllPages()) {
            PdfPage page;
            QPDFObjectHandle box = helper.getObjectHandle().getKey("/MediaBox");
            // The box holds two corners, so the size is their difference, in points of 1/72 inch.
            page.width = box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue();
            page.height = box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue();
            const std::map<std::string, QPDFObjectHandle> images = helper.getImages();
            page.images = int(images.size());
            if (!images.empty()) {
                // The count covers all images of the page, but the fields below describe just the
                // first by resource name.
                QPDFObjectHandle image = images.begin()->second;
                QPDFObjectHandle dict = image.getDict();
                page.imageWidth = int(dict.getKey("/Width").getIntValue());
                page.imageHeight = int(dict.getKey("/Height").getIntValue());
                page.bitsPerComponent = int(dict.getKey("/BitsPerComponent").getIntValue());
                page.filter = QString::fromStdString(dict.getKey("/Filter").getName());
                QPDFObjectHandle space = dict.getKey("/ColorSpace");
                if (space.isName()) {
                    page.colourSpace = QString::fromStdString(space.getName());
                } else if (space.isArray()) {
                    page.colourSpace = QString::fromStdString(space.getArrayItem(0).getName());
                    // An indexed space is an array of its name, the base space, the highest index
                    // and the lookup table, here expected as a string.
                    page.palette = QByteArray::fromStdString(space.getArrayItem(3).getStringValue());
                }
                QPDFObjectHandle decode = dict.getKey("/Decode");
                page.inverted = decode.isArray() && decode.getArrayNItems() == 2 &&
                                decode.getArrayItem(0).getNumericValue() == 1 &&
                                decode.getArrayItem(1).getNumericValue() == 0;
                // Kept undecoded, so that an embedded JPEG can be compared byte for byte with its
                // source file.
                page.raw = bufferBytes(image.getRawStreamData());
                // Asking qpdf for the decoded data of a stream it cannot decode throws, which
                // would lose the whole result; `decoded` stays empty for other filters.
                if (page.filter == QLatin1String("/FlateDecode"))
                    page.decoded = bufferBytes(image.getStreamData(qpdf_dl_generalized));
            }
            pages.append(page);
        }
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        // Pages read before the exception are dropped too, so a partly readable file never looks
        // like a shorter one.
        return {};
    }
    return pages;
}

ToolRun runTool(const QString& program, const QStringList& arguments) {
    // Started with posix_spawn, not fork: the thread checker refuses to start threads in a process that has
    // forked, and the export starts its workers anew for every TIFF file.
    ToolRun run;
    int pipeEnds[2];
    // The child loses both original ends when the program starts; the duplicates made below do not
    // inherit the flag and stay open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        args.push_back(QFile::encodeName(argument));
    // These pointers lead into `args`, which must be complete before they are taken and must
    // outlive the spawn.
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // Error messages share the pipe, so `output` holds both streams.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next; while it stayed open, reading would never see the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    // Read until the program closes its output, for five minutes at most; a program still running then
    // is ended and counts as failed.
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    for (;;) {
        // The limit covers the whole reading, not each wait, so it is worked out anew on every
        // pass.
        const qint64 left = 300000 - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Zero means the time ran out; a negative value is a poll error and does not get the
            // program killed.
            timedOut = ready == 0;
            break;
        }
        char buffer[65536];
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        output.append(buffer, int(count));
    }
    ::close(pipeEnds[0]);
    // Must come before the wait below, which would otherwise block on a program that is still
    // running.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.output = QString::fromLocal8Bit(output);
    // A program ended by a signal reports -1, as one that never started does.
    run.exitCode = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QList<QStringList> pdfImagesList(const QString& path) {
    QList<QStringList> rows;
    const ToolRun run = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    // A failed run gives the same empty list as a PDF without images.
    if (run.exitCode != 0)
        return rows;
    // Skipping empty parts drops the piece after the last newline, and below it joins the runs of
    // spaces that pad the columns.
    const QStringList lines = run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i)
        rows.append(lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts));
    return rows;
}

QList<TiffPage> readTiff(const QString& path) {
    QList<TiffPage> pages;
    FIMULTIBITMAP* multi =
        FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(path).constData(), FALSE, TRUE, TRUE, 0);
    if (!multi)
        return pages;
    for (int i = 0; i < FreeImage_GetPageCount(multi); ++i) {
        FIBITMAP* dib = FreeImage_LockPage(multi, i);
        // A page that cannot be locked is skipped, so the list can be shorter than the page count
        // and its positions can shift.
        if (!dib)
            continue;
        // Whole dots per metre turn back only roughly: 11811 * 0.0254 is 299.9994, so compare with
        // a tolerance.
        pages.append(TiffPage{int(FreeImage_GetWidth(dib)), int(FreeImage_GetHeight(dib)),
                              int(FreeImage_GetBPP(dib)), FreeImage_GetDotsPerMeterX(dib) * 0.0254,
                              FreeImage_GetDotsPerMeterY(dib) * 0.0254});
        // Each locked page is given back before the file closes; FALSE says it was not changed.
        FreeImage_UnlockPage(multi, dib, FALSE);
    }
    FreeImage_CloseMultiBitmap(multi, 0);
    return pages;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An existing file is emptied first.
bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList folderEntries(const QString& folder) {
    // Hidden files are listed, so leftovers with a leading dot show up; subfolders are not.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace ExportTestFiles
