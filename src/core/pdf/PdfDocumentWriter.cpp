/*
 * Writes a PDF file front to back, object by object, while the document is still being built. A
 * caller begins a document, loads images, places them on pages and ends each page before the next
 * begins, then ends the document. Image data goes out as soon as it is loaded; what is kept for
 * later is object numbers, byte offsets and sizes, from which the page tree and cross-reference
 * table are written last. The QPDF object hands out object numbers and its handles build and print
 * the dictionaries. An image refused before its object is begun returns -1 and leaves the document
 * usable, while misuse and output errors throw PdfWriterError.
 */
#include "PdfDocumentWriter.h"

#include "JpegHeader.h"
#include "PdfWriterError.h"
#include "imaging/CheckedImageFile.h"
#include "imaging/FreeImageBitmap.h"

#include <QFile>
#include <QFileInfo>

#include <FreeImage.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The catalog and the page tree of qpdf's empty document.
constexpr long long CatalogObject = 1;
// endDocument() writes this object last but one, yet each page names it as its parent long before.
// That works because the number is fixed from the start.
constexpr long long PagesObject = 2;
// JPEG bytes are copied in pieces of this size.
constexpr qint64 CopyChunk = 256 * 1024;

// A PDF number: fixed notation (PDF has no exponents), at most four decimals, no trailing zeros.
std::string number(double value) {
    // 612 becomes "612.0000", loses its zeros and then its point, and ends as "612"; 595.27559
    // ends as "595.2756".
    QString text = QString::number(value, 'f', 4);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative value such as -0.00001 rounds to "-0.0000", which the trimming above
    // shortens to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.toStdString();
}

QPDFObjectHandle name(const char* text) {
    return QPDFObjectHandle::newName(text);
}

// FreeImage reads a cut-off BMP file as if the missing rows were black; an uncompressed BMP file must hold
// all the rows its header announces.
bool bmpIsComplete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 34 bytes reach just past the last field read below, the 4-byte compression value at offset
    // 30.
    const QByteArray header = file.read(34);
    if (header.size() < 34)
        return false;
    // BMP fields are little-endian, so the loop starts at the highest byte: 36 00 00 00 (hex)
    // gives 54.
    auto le = [&](int offset, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | quint8(header[offset + i]);
        return value;
    };
    const qint64 offset = le(10, 4);
    const qint64 width = qint32(le(18, 4));
    // A negative height marks a BMP stored top row first. Widening to 64 bits before qAbs keeps
    // the most negative 32-bit value from overflowing.
    const qint64 height = qAbs(qint64(qint32(le(22, 4))));
    const qint64 bits = le(28, 2);
    const quint32 compression = le(30, 4);
    if (compression != 0 && compression != 3) // run-length data has no fixed size
        return true;
    // BMP rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 gives 8 units, so 32 bytes.
    const qint64 stride = ((width * bits + 31) / 32) * 4;
    // A longer file passes as well, since extra bytes after the rows do no harm to the picture.
    return file.size() >= offset + stride * height;
}

// The points an image of `pixels` measures at `dpi` (72 when the file gives none).
double points(qint64 pixels, double dpi) {
    // A PDF point is 1/72 inch, so 2480 pixels at 300 dpi measure 595.2 points. At the fallback of
    // 72 dpi one pixel is one point.
    return pixels * 72.0 / (dpi > 0 ? dpi : 72.0);
}

// Whether the JPEG in `file` ends with its end-of-image marker (FF D9), followed by nothing but a few
// padding bytes. In the coded data an FF byte is always followed by 00, so the marker cannot occur there.
// Reads only the file's tail and leaves the file positioned at its start.
bool endsWithEndOfImage(QFile& file, qint64 size) {
    constexpr qint64 Tail = 1024;
    // A file shorter than the tail is read whole, from position 0.
    const qint64 from = std::max<qint64>(0, size - Tail);
    if (!file.seek(from))
        return false;
    const QByteArray tail = file.read(size - from);
    // addJpeg() copies from the file's current position afterwards, so without this rewind it
    // would embed the tail alone.
    file.seek(0);
    return tail.size() == size - from && tail.lastIndexOf("\xff\xd9") >= 0;
}

// A BMP or TIFF page decoded for embedding, in a standard pixel layout of FreeImage; empty with the reason.
FreeImageBitmap loadDecodedPage(const QString& type, const QString& path, QString* why) {
    const bool bmp = type == QLatin1String("bmp");
    const FREE_IMAGE_FORMAT fif = bmp ? FIF_BMP : FIF_TIFF;
    if (!QFileInfo::exists(path)) {
        *why = QStringLiteral("the file does not exist");
        return {};
    }
    // First, before anything opens it by name: a FIFO must not block, a page beyond the bounds is not
    // decoded, a page cut short is named as such.
    CheckedImageFile checked(path, CheckedImageFile::Use::Copy);
    if (!checked.ok()) {
        *why = checked.error();
        return {};
    }
    if (checked.header().format != fif) {
        *why = bmp ? QStringLiteral("it is not a BMP file") : QStringLiteral("it is not a TIFF file");
        return {};
    }
    // This has to come before the decoding, whose result would no longer show that rows were
    // missing.
    if (bmp && !bmpIsComplete(path)) {
        *why = QStringLiteral("the file is cut short");
        return {};
    }
    FreeImageBitmap dib = checked.decode();
    if (!dib) {
        *why = QStringLiteral("the image library cannot read it");
        return {};
    }
    // Samples that are not plain bitmap pixels, such as 16-bit grey, are scaled linearly down to a
    // standard bitmap. The result may be null, which is why the next step tests dib again.
    if (FreeImage_GetImageType(dib.get()) != FIT_BITMAP)
        dib = FreeImageBitmap(FreeImage_ConvertToStandardType(dib.get(), TRUE));
    // 16-bit pixels pack their three colours into two bytes, a layout addDecoded() has no branch
    // for.
    if (dib && FreeImage_GetBPP(dib.get()) == 16)
        dib = FreeImageBitmap(FreeImage_ConvertTo24Bits(dib.get()));
    if (!dib)
        *why = QStringLiteral("its pixel format cannot be converted");
    return dib;
}

} // namespace

// The end of every pipeline: the temporary file, counting the bytes so object offsets are known.
class PdfDocumentWriter::OutputSink : public Pipeline {
public:
    // The null next pipeline makes this the last stage: bytes go to the file rather than onward.
    // The file is borrowed, and PdfDocumentWriter owns both.
    explicit OutputSink(ExportOutputFile* file) : Pipeline("pdf file", nullptr), m_file(file) {}
    void write(unsigned char const* data, size_t len) override {
        if (len == 0)
            return;
        if (!m_file->write(data, len))
            throw PdfWriterError("the PDF file cannot be written: " + m_file->errorString().toStdString());
        // Counted only after the write succeeded, so offset() is the position where the next byte
        // will land.
        m_offset += qint64(len);
    }
    // Pl_Flate passes its finish() on to the next stage after each image. More objects follow in
    // the same file, so nothing may be closed here.
    void finish() override {}
    qint64 offset() const { return m_offset; }

private:
    ExportOutputFile* m_file;
    qint64 m_offset = 0;
};

// The page under construction, measured in points. Nothing of it reaches the file until endPage(),
// so fitImage() can still change its size.
struct PdfDocumentWriter::Page {
    double width = 0;
    double height = 0;
    std::vector<Placement> placements;
};

PdfDocumentWriter::PdfDocumentWriter() = default;

// An unfinished document never reaches its target: the output file removes its temporary file.
PdfDocumentWriter::~PdfDocumentWriter() = default;

// Image files store whole dots per metre, which blurs round dpi values. 11811 gives 299.9994; 300
// dpi converts back to 11811, so 300 is returned. 11800 gives 299.72, and 300 does not convert
// back to it, so the exact value stays. 0 means that no resolution is stated.
double PdfDocumentWriter::dpiFromDotsPerMetre(unsigned dotsPerMetre) {
    if (dotsPerMetre == 0)
        return 0;
    const double dpi = dotsPerMetre * 0.0254;
    const double whole = std::round(dpi);
    if (whole > 0 && std::lround(whole / 0.0254) == long(dotsPerMetre))
        return whole;
    return dpi;
}

// For failures that leave the document intact: it keeps the reason and returns the -1 that callers
// pass on, without marking the document broken.
int PdfDocumentWriter::fail(const QString& why) {
    m_error = why;
    return -1;
}

// Guards the public calls that need an open document. It runs outside guarded(), so a call made at
// the wrong time throws without spoiling a document that is still good.
void PdfDocumentWriter::requireDocument(const char* call) const {
    if (!m_file || !m_sink)
        throw PdfWriterError(std::string(call) + ": no document has been begun");
    if (m_broken)
        throw PdfWriterError(std::string(call) + ": the document was abandoned after an error");
}

void PdfDocumentWriter::requirePage(const char* call) const {
    requireDocument(call);
    if (!m_page)
        throw PdfWriterError(std::string(call) + ": no page has been begun");
}

// Runs a step that may write to the file. Once such a step throws, an object may be half written
// and the recorded offsets no longer describe a usable file, so m_broken makes requireDocument()
// refuse further work. Return values pass through, so a -1 from fail() does not break the
// document.
template <typename Action> auto PdfDocumentWriter::guarded(Action action) -> decltype(action()) {
    try {
        return action();
    } catch (const PdfWriterError&) {
        m_broken = true;
        throw;
    } catch (const std::exception& e) {
        // qpdf's pipelines raise their own errors; to the caller they are the writer's.
        m_broken = true;
        throw PdfWriterError(e.what());
    }
}

long long PdfDocumentWriter::reserveObject() {
    // qpdf numbers the objects; a placeholder holds the number until the object is written.
    return m_objects->makeIndirectObject(QPDFObjectHandle::newInteger(0)).getObjectID();
}

// Yields an indirect handle: placed inside a dictionary or array it prints as "5 0 R", not as the
// object's contents. The object may therefore be named before it is written.
QPDFObjectHandle PdfDocumentWriter::reference(long long object) const {
    return m_objects->getObject(int(object), 0);
}

void PdfDocumentWriter::write(const std::string& text) {
    m_sink->write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The offset must be taken before the header text goes out, because the cross-reference table
// points at the object number itself. The caller writes the closing "endobj".
void PdfDocumentWriter::beginObject(long long object) {
    m_offsets[object] = m_sink->offset();
    write(std::to_string(object) + " 0 obj\n");
}

template <typename Body>
void PdfDocumentWriter::writeStream(long long object, QPDFObjectHandle dictionary, Body body) {
    // The length is unknown until the body has run, and the output is never rewound. The
    // dictionary therefore refers to a separate integer object, written right after the stream. In
    // a new document the first image is object 3 and its length object 4.
    const long long length = reserveObject();
    dictionary.replaceKey("/Length", reference(length));
    beginObject(object);
    // unparseResolved() prints the dictionary's own contents, as an object definition needs.
    write(dictionary.unparseResolved());
    write("\nstream\n");
    const qint64 start = m_sink->offset();
    body(static_cast<Pipeline*>(m_sink.get()));
    // Measured at the sink, so a compressing body is counted by its compressed bytes. The body
    // must flush everything before it returns, or the rest would fall outside the count.
    const qint64 size = m_sink->offset() - start;
    write("\nendstream\nendobj\n");
    beginObject(length);
    write(std::to_string(size) + "\nendobj\n");
}

// Returns 1, or -1 with the reason in m_error when the output file cannot be opened. The replace
// rule is only stored here and takes effect at the commit in endDocument().
int PdfDocumentWriter::beginDocument(const QString& path, ExportOutputFile::Replace replace) {
    if (m_file)
        throw PdfWriterError("beginDocument: a document is already begun");
    m_error.clear();
    auto file = std::make_unique<ExportOutputFile>();
    if (!file->open(path))
        return fail(file->errorString());
    // Taken over only once open, so after a failed open no document counts as begun and the call
    // can be repeated.
    m_file = std::move(file);
    m_replace = replace;
    m_sink = std::make_unique<OutputSink>(m_file.get());
    m_objects = std::make_unique<QPDF>();
    // Creates the catalog and the empty page tree, so numbers from reserveObject() start after
    // those two.
    m_objects->emptyPDF();
    m_kids.clear();
    m_offsets.clear();
    m_images.clear();
    m_broken = false;
    guarded([this] {
        // The second line marks the file as binary for transfer programs.
        write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    });
    return 1;
}

// Returns a handle for fitImage(), or -1 with the reason in m_error. The type names must match
// exactly, in lower case. The image is written to the file at once, even if no page ever uses it.
int PdfDocumentWriter::loadImage(const QString& type, const QString& file) {
    requireDocument("loadImage");
    m_error.clear();
    return guarded([&] {
        if (type == QLatin1String("jpeg"))
            return addJpeg(file);
        if (type == QLatin1String("bmp") || type == QLatin1String("tiff"))
            return addDecoded(type, file);
        return fail(QStringLiteral("the image type \"%1\" is not supported").arg(type));
    });
}

int PdfDocumentWriter::addJpeg(const QString& path) {
    JpegHeader header;
    QString why;
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("the file does not exist"));
    // Embedded as it is, so its size costs nothing; but a FIFO must not block the read.
    why = CheckedImageFile::refusal(path, CheckedImageFile::Use::Copy);
    if (!why.isEmpty())
        return fail(why);
    if (!JpegHeader::read(path, &header, &why))
        return fail(why);
    const char* space = header.components == 1   ? "/DeviceGray"
                        : header.components == 3 ? "/DeviceRGB"
                        : header.components == 4 ? "/DeviceCMYK"
                                                 : nullptr;
    // Two components, for example, have no colour space here. Every refusal in this method comes
    // before reserveObject(): a number reserved but never written would make endDocument() throw.
    if (!space || header.precision != 8)
        return fail(QStringLiteral("JPEG files with %1 components of %2 bits cannot be embedded")
                        .arg(header.components)
                        .arg(header.precision));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const qint64 size = file.size();
    // The header may be whole while the picture data was cut off (a copy broken off, a full disk):
    // embedded as it is, such a page would show grey in every viewer. A complete JPEG ends with its
    // end-of-image marker, which some writers follow with a few padding bytes.
    if (!endsWithEndOfImage(file, size))
        return fail(QStringLiteral("the JPEG file is cut short (it has no end-of-image marker)"));

    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Type", name("/XObject"));
    dictionary.replaceKey("/Subtype", name("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(header.width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(header.height));
    dictionary.replaceKey("/ColorSpace", name(space));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dictionary.replaceKey("/Filter", name("/DCTDecode"));
    // The pairs form [1 0 1 0 1 0 1 0], which maps a stored 0 to full ink and 255 to none.
    if (header.components == 4 && header.adobe) {
        // Adobe's CMYK JPEG files hold inverted inks.
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        for (int i = 0; i < 4; ++i) {
            decode.appendItem(QPDFObjectHandle::newInteger(1));
            decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        dictionary.replaceKey("/Decode", decode);
    }

    const long long object = reserveObject();
    writeStream(object, dictionary, [&](Pipeline* out) {
        // No larger than the file needs: a 600 KB file is copied as 256, 256 and 88 KB, a 100 KB
        // file in one piece.
        std::vector<unsigned char> buffer(size_t(std::min(CopyChunk, std::max<qint64>(size, 1))));
        qint64 copied = 0;
        while (copied < size) {
            const qint64 got = file.read(reinterpret_cast<char*>(buffer.data()),
                                         std::min<qint64>(qint64(buffer.size()), size - copied));
            // The stream's dictionary is already in the output, so returning -1 is no longer
            // possible; throwing makes guarded() abandon the document.
            if (got <= 0)
                throw PdfWriterError("the image file " + QFile::encodeName(path).toStdString() +
                                     " could not be read to its end");
            out->write(buffer.data(), size_t(got));
            copied += got;
        }
    });
    // The counter is not reset between documents, so a handle from an earlier document is not
    // mistaken for a new image.
    const int handle = m_nextImage++;
    m_images[handle] = Image{object, points(header.width, header.dpiX), points(header.height, header.dpiY)};
    return handle;
}

int PdfDocumentWriter::addDecoded(const QString& type, const QString& path) {
    QString why;
    FreeImageBitmap dib = loadDecodedPage(type, path, &why);
    if (!dib)
        return fail(why);
    // Sizes in 64 bits: a row of a very wide page passes 2 GB long before the page does.
    const qint64 width = FreeImage_GetWidth(dib.get());
    const qint64 height = FreeImage_GetHeight(dib.get());
    const int bpp = int(FreeImage_GetBPP(dib.get()));
    if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return fail(QStringLiteral("images of %1 bits per pixel cannot be embedded").arg(bpp));

    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Type", name("/XObject"));
    dictionary.replaceKey("/Subtype", name("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dictionary.replaceKey("/Filter", name("/FlateDecode"));
    qint64 rowBytes = 0;
    // 24- and 32-bit pixels both end as three bytes per pixel; the fourth byte of a 32-bit pixel
    // is dropped.
    if (bpp >= 24) {
        dictionary.replaceKey("/ColorSpace", name("/DeviceRGB"));
        dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        rowBytes = width * 3;
    } else {
        dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bpp));
        // Rounded up to whole bytes: 2479 pixels of 1 bit need 310 bytes. FreeImage pads its rows
        // to a multiple of 4, here 312, and that padding must not enter the PDF data.
        rowBytes = (width * bpp + 7) / 8;
        const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(dib.get());
        if (colours == FIC_MINISBLACK || colours == FIC_MINISWHITE) {
            // A grey ramp: the pixel values are the grey levels, upside down where white comes first.
            dictionary.replaceKey("/ColorSpace", name("/DeviceGray"));
            // The reversed range [1 0] turns the values round, so 0 shows as white without
            // touching the pixels.
            if (colours == FIC_MINISWHITE) {
                QPDFObjectHandle decode = QPDFObjectHandle::newArray();
                decode.appendItem(QPDFObjectHandle::newInteger(1));
                decode.appendItem(QPDFObjectHandle::newInteger(0));
                dictionary.replaceKey("/Decode", decode);
            }
        } else {
            // Any other palette is looked up as it stands.
            const unsigned entries = std::max(1u, std::min(FreeImage_GetColorsUsed(dib.get()), 1u << bpp));
            const RGBQUAD* palette = FreeImage_GetPalette(dib.get());
            std::string lookup;
            for (unsigned i = 0; i < entries; ++i) {
                lookup.push_back(char(palette[i].rgbRed));
                lookup.push_back(char(palette[i].rgbGreen));
                lookup.push_back(char(palette[i].rgbBlue));
            }
            QPDFObjectHandle space = QPDFObjectHandle::newArray();
            space.appendItem(name("/Indexed"));
            space.appendItem(name("/DeviceRGB"));
            // The PDF colour space wants the highest index, not the count: 256 entries give 255
            // and a lookup string of 768 bytes.
            space.appendItem(QPDFObjectHandle::newInteger(entries - 1));
            space.appendItem(QPDFObjectHandle::newString(lookup));
            dictionary.replaceKey("/ColorSpace", space);
        }
    }

    const double dpiX = dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterX(dib.get()));
    const double dpiY = dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterY(dib.get()));
    const long long object = reserveObject();
    writeStream(object, dictionary, [&](Pipeline* out) {
        Pl_Flate flate("image", out, Pl_Flate::a_deflate);
        const size_t step = size_t(bpp / 8);
        std::vector<unsigned char> row(bpp >= 24 ? size_t(rowBytes) : 0);
        // FreeImage keeps the bottom row first; PDF images begin at the top.
        for (qint64 y = height - 1; y >= 0; --y) {
            const BYTE* line = FreeImage_GetScanLine(dib.get(), unsigned(y));
            if (bpp >= 24) {
                for (size_t x = 0; x < size_t(width); ++x) {
                    // FreeImage's byte order within a pixel depends on the platform, so its index
                    // constants pick the colours; PDF wants red, green, blue.
                    row[3 * x] = line[step * x + FI_RGBA_RED];
                    row[3 * x + 1] = line[step * x + FI_RGBA_GREEN];
                    row[3 * x + 2] = line[step * x + FI_RGBA_BLUE];
                }
                flate.write(row.data(), row.size());
            } else {
                flate.write(line, size_t(rowBytes));
            }
        }
        // Pushes out what the compressor still holds. It has to happen inside the body, before
        // writeStream() takes the size.
        flate.finish();
    });
    const int handle = m_nextImage++;
    m_images[handle] = Image{object, points(width, dpiX), points(height, dpiY)};
    return handle;
}

// In points, at the image's own resolution. An unknown or closed handle gives -1 rather than an
// exception, unlike fitImage().
double PdfDocumentWriter::imageWidth(int image) const {
    const auto found = m_images.find(image);
    return found == m_images.end() ? -1 : found->second.width;
}

double PdfDocumentWriter::imageHeight(int image) const {
    const auto found = m_images.find(image);
    return found == m_images.end() ? -1 : found->second.height;
}

void PdfDocumentWriter::beginPage(double width, double height) {
    requireDocument("beginPage");
    if (m_page)
        throw PdfWriterError("beginPage: the previous page has not been ended");
    // Written as a negated comparison so that NaN is refused too.
    if (!(width > 0) || !(height > 0))
        throw PdfWriterError("beginPage: a page needs a positive size");
    m_page = std::make_unique<Page>();
    m_page->width = width;
    m_page->height = height;
}

// Places the image at its natural size, with x and y in points from the lower left corner of the
// page.
void PdfDocumentWriter::fitImage(int image, double x, double y, const QString& options) {
    requirePage("fitImage");
    const auto found = m_images.find(image);
    if (found == m_images.end())
        throw PdfWriterError("fitImage: unknown image handle " + std::to_string(image));
    const QString option = options.trimmed();
    if (!option.isEmpty() && option != QLatin1String("adjustpage"))
        throw PdfWriterError("fitImage: unknown option " + option.toStdString());
    const Image& placed = found->second;
    // Object number and size are copied, so closeImage() may follow at once, even before
    // endPage().
    m_page->placements.push_back(Placement{placed.object, x, y, placed.width, placed.height});
    // The page is resized to end at the image's right and top edges: 595.2 x 841.92 points placed
    // at 10, 20 give 605.2 x 861.92. With several such calls the last one decides.
    if (option == QLatin1String("adjustpage")) {
        m_page->width = x + placed.width;
        m_page->height = y + placed.height;
    }
}

// Forgets the handle only. The image object stays in the file, and pages that already placed it
// keep showing it.
void PdfDocumentWriter::closeImage(int image) {
    requireDocument("closeImage");
    if (m_images.erase(image) == 0)
        throw PdfWriterError("closeImage: unknown image handle " + std::to_string(image));
}

void PdfDocumentWriter::endPage() {
    requirePage("endPage");
    guarded([this] {
        std::string content;
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        int k = 0;
        for (const Placement& placement : m_page->placements) {
            // Names count from /Im1 on each page. An image placed twice gets two names for one
            // object, so its data is stored once.
            const std::string key = "/Im" + std::to_string(++k);
            xobjects.replaceKey(key, reference(placement.object));
            // PDF draws an image into a unit square, which the matrix before "cm" stretches to the
            // wanted size and moves into place. "q" and "Q" keep that matrix from affecting the
            // next image.
            content += "q\n" + number(placement.width) + " 0 0 " + number(placement.height) + " " +
                       number(placement.x) + " " + number(placement.y) + " cm\n" + key + " Do\nQ\n";
        }
        const long long contents = reserveObject();
        writeStream(contents, QPDFObjectHandle::newDictionary(), [&](Pipeline* out) {
            out->write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
        });

        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        if (k > 0)
            resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        box.appendItem(QPDFObjectHandle::newInteger(0));
        box.appendItem(QPDFObjectHandle::newInteger(0));
        box.appendItem(QPDFObjectHandle::newReal(m_page->width, 4));
        box.appendItem(QPDFObjectHandle::newReal(m_page->height, 4));
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", name("/Page"));
        page.replaceKey("/Parent", reference(PagesObject));
        page.replaceKey("/MediaBox", box);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", reference(contents));
        const long long object = reserveObject();
        beginObject(object);
        write(page.unparseResolved());
        write("\nendobj\n");
        // The order of the endPage() calls becomes the order of the pages.
        m_kids.push_back(object);
        m_page.reset();
        // The disk starts on the pages while the next ones are read, so the sync at the end is short.
        m_file->startWriteback();
    });
}

void PdfDocumentWriter::endDocument() {
    requireDocument("endDocument");
    if (m_page)
        throw PdfWriterError("endDocument: the last page has not been ended");
    if (m_kids.empty())
        throw PdfWriterError("endDocument: the document has no pages");
    guarded([this] {
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (long long kid : m_kids)
            kids.appendItem(reference(kid));
        QPDFObjectHandle pages = QPDFObjectHandle::newDictionary();
        pages.replaceKey("/Type", name("/Pages"));
        pages.replaceKey("/Kids", kids);
        pages.replaceKey("/Count", QPDFObjectHandle::newInteger(qint64(m_kids.size())));
        // Possible only now that all pages are known. It replaces the empty page tree, to which
        // the catalog written next already points.
        beginObject(PagesObject);
        write(pages.unparseResolved());
        write("\nendobj\n");
        beginObject(CatalogObject);
        write(m_objects->getRoot().unparseResolved());
        write("\nendobj\n");

        // One more than the highest number written. A document of one page with one image uses 1
        // to 7 (image 3, its length 4, contents 5, their length 6, page 7), so the size is 8.
        const long long size = m_offsets.empty() ? 1 : m_offsets.rbegin()->first + 1;
        const qint64 xref = m_sink->offset();
        write("xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n");
        char entry[32];
        for (long long object = 1; object < size; ++object) {
            const auto found = m_offsets.find(object);
            // Each number below the size needs an entry, so one that was reserved but never
            // written stops the document here, before the commit.
            if (found == m_offsets.end())
                throw PdfWriterError("endDocument: object " + std::to_string(object) + " was never written");
            // The PDF format fixes each entry at exactly 20 bytes, line end included, so readers
            // can jump to it by number. The first object follows the 15-byte file header and gets
            // "0000000015 00000 n".
            std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", static_cast<long long>(found->second));
            write(entry);
        }
        write("trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n");
        // The target receives the document only here, after its last byte, so an earlier error
        // leaves no partial PDF there.
        if (!m_file->commit(m_replace))
            throw PdfWriterError("the PDF file cannot be completed: " + m_file->errorString().toStdString());
    });
    // Reached only after a successful commit. Releasing the file lets beginDocument() start
    // another document with the same writer.
    m_file.reset();
    m_sink.reset();
    m_objects.reset();
    m_kids.clear();
    m_offsets.clear();
    m_images.clear();
}
