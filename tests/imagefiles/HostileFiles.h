#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Damaged, hostile and huge image files, written by the tests themselves: headers that promise far more
// pixels than the file holds, a page of one row, files cut short, and a FIFO in place of a page.
namespace HostileFiles {

inline void put16(QByteArray& bytes, int at, quint32 value) {
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char((value >> 8) & 0xff);
}

inline void put32(QByteArray& bytes, int at, quint32 value) {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >> 16);
}

inline bool write(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// The 54-byte header of a BMP file whose pixels start at `pixelOffset`.
inline QByteArray bmpHeader(qint64 width, qint64 height, int bpp, int compression, qint64 pixelOffset,
                            qint64 fileSize) {
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, quint32(fileSize));
    put32(bytes, 10, quint32(pixelOffset));
    put32(bytes, 14, 40);
    put32(bytes, 18, quint32(width));
    put32(bytes, 22, quint32(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, quint32(bpp));
    put32(bytes, 30, quint32(compression));
    put32(bytes, 34, quint32(fileSize - pixelOffset));
    return bytes;
}

// About 1 KB: an 8-bit run-length BMP whose header says width x height and whose data ends at once.
inline QByteArray runLengthBmp(qint64 width, qint64 height) {
    const int palette = 256 * 4;
    const QByteArray data("\x00\x01", 2); // end of the bitmap
    QByteArray bytes = bmpHeader(width, height, 8, 1 /* RLE8 */, 54 + palette, 54 + palette + data.size());
    for (int i = 0; i < 256; ++i)
        bytes += QByteArray(3, char(i)) + '\0';
    return bytes + data;
}

// The colour of pixel (x, y) of the whole fixtures.
inline QRgb colourAt(int x, int y) {
    return qRgb((x * 7) & 0xff, (y * 13 + x) & 0xff, (x * 3 + 100) & 0xff);
}

// A whole, uncompressed 24-bit BMP, rows bottom-up as usual.
inline QByteArray colourBmp(int width, int height) {
    const qint64 stride = (qint64(width) * 3 + 3) / 4 * 4;
    QByteArray bytes = bmpHeader(width, height, 24, 0, 54, 54 + stride * height);
    QByteArray row(int(stride), '\0');
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = colourAt(x, y);
            row[3 * x] = char(qBlue(c));
            row[3 * x + 1] = char(qGreen(c));
            row[3 * x + 2] = char(qRed(c));
        }
        bytes += row;
    }
    return bytes;
}

inline QImage colourImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colourAt(x, y));
    return image;
}

inline QByteArray jpeg(const QImage& image, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// A small progressive JPEG whose frame header says width x height; empty when the writer made no
// progressive file.
inline QByteArray progressiveJpegClaiming(int width, int height) {
    QByteArray bytes = jpeg(colourImage(16, 16), true);
    const int frame = bytes.indexOf(QByteArray("\xff\xc2", 2));
    if (frame < 0)
        return {};
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xff);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xff);
    return bytes;
}

// An uncompressed 8-bit grey TIFF of one strip, its directory first and its pixels after it, so a cut
// file keeps its header whole and loses the end of its strip. `keptPixelBytes` < width * height cuts it.
inline QByteArray greyTiff(int width, int height, int keptPixelBytes) {
    struct Entry {
        int tag;
        int type; // 3 SHORT, 4 LONG
        quint32 value;
    };
    const int entries = 9;
    const int dataOffset = 8 + 2 + entries * 12 + 4;
    const Entry directory[entries] = {{256, 3, quint32(width)},
                                      {257, 3, quint32(height)},
                                      {258, 3, 8},
                                      {259, 3, 1}, // no compression
                                      {262, 3, 1}, // black is zero
                                      {273, 4, quint32(dataOffset)},
                                      {277, 3, 1},
                                      {278, 3, quint32(height)},
                                      {279, 4, quint32(width * height)}};
    QByteArray bytes("II\x2a\x00", 4);
    bytes += QByteArray(4, '\0');
    put32(bytes, 4, 8);
    QByteArray ifd(2 + entries * 12 + 4, '\0');
    put16(ifd, 0, entries);
    for (int i = 0; i < entries; ++i) {
        put16(ifd, 2 + 12 * i, quint32(directory[i].tag));
        put16(ifd, 2 + 12 * i + 2, quint32(directory[i].type));
        put32(ifd, 2 + 12 * i + 4, 1);
        put32(ifd, 2 + 12 * i + 8, directory[i].value);
    }
    bytes += ifd;
    for (int i = 0; i < width * height && i < keptPixelBytes; ++i)
        bytes += char((i * 5) & 0xff);
    return bytes;
}

// Name -> size and bytes of every entry of a folder (links as "-> target"), to show that nothing changed.
inline QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> entries;
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos) {
        if (info.isSymLink()) {
            entries[info.fileName()] = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isFile() && !info.isDir()) {
            QFile file(info.filePath());
            struct stat status {};
            ::lstat(QFile::encodeName(info.filePath()).constData(), &status);
            // A FIFO is named, never opened.
            if (S_ISFIFO(status.st_mode))
                entries[info.fileName()] = "fifo";
            else
                entries[info.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        } else {
            entries[info.fileName()] = "folder";
        }
    }
    return entries;
}

// Lets a call that blocks on a FIFO go again: once `boundMs` has passed without finish(), it opens the
// FIFO's writing end over and over, which releases a reader blocked in its open (and the reader then sees
// the end of the file). So a test of a reader that wrongly opens a FIFO fails by name and never hangs.
class FifoWatchdog {
public:
    FifoWatchdog(const QString& fifo, int boundMs) : m_fifo(QFile::encodeName(fifo)) {
        m_thread = std::thread([this, boundMs] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_finished; }))
                return;
            m_fired = true;
            while (!m_finished) {
                const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_finished; });
            }
        });
    }
    ~FifoWatchdog() { finish(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // The guarded call has returned: true when it only returned because the watchdog released it.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    QByteArray m_fifo;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace HostileFiles
