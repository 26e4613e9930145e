#pragma once

#include "FreeImageBitmap.h"

#include <QByteArray>
#include <QString>

#include <FreeImage.h>

class QFile;

// What an image file's header says, read without decoding a single pixel.
struct ImageFileHeader {
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    qint64 width = 0;
    qint64 height = 0;
    int bitsPerPixel = 0;
    // Memory the decoder needs besides the decoded image: a JPEG stored in several scans (progressive, or
    // one scan per colour) keeps the coefficients of the whole page until its last scan.
    qint64 decoderBytes = 0;
    // The file ends before its picture does (a copy broken off, a full disk): part of the page is missing.
    bool cutShort = false;
    qint64 fileSize = 0;
};

// The one place that decides whether an image file may be decoded, used by every reader of page files:
// the page view, the thumbnails, the edits, split and merge, both exports and the adjustment and deskew
// windows.
//
// A file passes when it is a regular file (checked with stat before it is opened, and again on the open
// descriptor, so a FIFO or a device never blocks and is never read), its header reads (JPEG, BMP, TIFF
// or PNG; nothing else reaches the program's pages) and the memory its decoding takes stays within the
// bounds below. The object keeps the checked file open: decode() and openForReading() read that same file,
// so what was checked is what is decoded, whatever happens to the name meanwhile.
//
// The bounds, worked out from the largest page a supported scanner makes: 1200 dpi (scanned at 600 dpi
// and doubled by the page writers), the widest area the settings allow by the longest (216 x 356 mm; the
// flatbed stops at 297 mm), 24 bits:
//     216 mm / 25.4 * 1200 = 10205 pixels, 356 mm / 25.4 * 1200 = 16819 pixels (each rounded up),
//     10205 x 16819 = 171,637,895 pixels = 515 MB at 24 bits, 687 MB as the 32-bit image the page view
//     holds.
// MaxDecodedBytes, 1 GiB, holds that page with a margin of half as much again (a deskew turn of the
// largest page by up to about 15 degrees, which enlarges it, still fits); MaxSide leaves every row's byte
// count and every coordinate far inside int and still takes a page nearly four times as long as the
// longest the settings allow.
class CheckedImageFile {
public:
    static constexpr qint64 MaxDecodedBytes = qint64(1) << 30;
    static constexpr qint64 MaxSide = 65535;

    enum class Use {
        // Shown on the screen (page view, thumbnails, deskew window): a page that is cut short is decoded
        // as far as it goes, and notice() names it as such.
        Show,
        // Read to write its pixels into another file (edits, Save, split, merge, both exports, the
        // adjustment dialog): a page that is cut short is refused, so a damaged page never passes for a
        // whole one.
        Copy,
    };

    CheckedImageFile(const QString& file, Use use);
    ~CheckedImageFile();
    CheckedImageFile(const CheckedImageFile&) = delete;
    CheckedImageFile& operator=(const CheckedImageFile&) = delete;

    const QString& file() const { return m_file; }
    // Whether the file may be decoded.
    bool ok() const { return m_fd >= 0; }
    // Why it may not (or why decode() failed), naming the file; empty while nothing failed.
    const QString& error() const { return m_error; }
    // For a page that may be shown though it is cut short: the text that says so, naming the file.
    const QString& notice() const { return m_notice; }
    const ImageFileHeader& header() const { return m_header; }
    // The format name of Qt's image readers ("jpeg", "bmp", "tiff", "png").
    QByteArray qtFormat() const;
    // The memory the decoding of this file takes.
    qint64 decodedBytes() const;

    // The whole image decoded by FreeImage from the checked file. Null, with error(), when the file was
    // refused or the decoder fails on it.
    FreeImageBitmap decode(int flags = 0);
    // Opens `device` on the checked file, at its start, for Qt's readers; the file stays owned here.
    bool openForReading(QFile& device);

    // The memory a decode of width x height pixels of this depth takes: 4 bytes a pixel at least (the
    // 32-bit image the page view holds), more for deeper pixels. Computed in 64 bits.
    static qint64 decodedBytes(qint64 width, qint64 height, int bitsPerPixel = 32);
    // Whether an image of this size, a page or one made from it (a merge, a turned page, a thumbnail),
    // stays within the bounds.
    static bool withinBounds(qint64 width, qint64 height, int bitsPerPixel = 32);
    // The text for an image of this size beyond the bounds; `what` names it.
    static QString beyondBounds(const QString& what, qint64 width, qint64 height, qint64 bytes);

    // The refusal of `file` for `use`, or an empty text when it may be decoded.
    static QString refusal(const QString& file, Use use);

private:
    bool refuse(const QString& why);

    QString m_file;
    int m_fd = -1;
    ImageFileHeader m_header;
    QString m_error;
    QString m_notice;
};
