#include "GifWriter.h"

namespace {

constexpr int MinCodeSize = 7;                         // literals 0..127
constexpr unsigned char ClearCode = 1u << MinCodeSize; // 128
constexpr unsigned char EndCode = ClearCode + 1;       // 129
// After a clear the decoder's next free code is 130; it widens its codes to 9 bits once that reaches 256.
// Each literal after the first adds one entry, so a clear every 120 literals keeps every code 8 bits wide.
constexpr int LiteralsPerClear = 120;

void putWord(QByteArray& out, int value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void putSubBlocks(QByteArray& out, const QByteArray& data) {
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype length = qMin<qsizetype>(255, data.size() - at);
        out.append(char(length));
        out.append(data.constData() + at, length);
    }
    out.append(char(0));
}

} // namespace

GifWriter::GifWriter(int width, int height, QList<QRgb> palette)
    : m_width(width), m_height(height), m_palette(std::move(palette)) {
    m_palette.resize(PaletteSize, qRgb(0, 0, 0));
}

QByteArray GifWriter::encodeIndices(const QByteArray& indices) {
    QByteArray codes;
    codes.reserve(indices.size() + indices.size() / LiteralsPerClear + 2);
    int sinceClear = LiteralsPerClear;
    for (char index : indices) {
        if (sinceClear == LiteralsPerClear) {
            codes.append(char(ClearCode));
            sinceClear = 0;
        }
        codes.append(char(static_cast<unsigned char>(index) & 0x7f));
        ++sinceClear;
    }
    codes.append(char(EndCode));
    return codes;
}

void GifWriter::addFrame(const QImage& frame, int delayCs) {
    const QImage indexed = frame.convertToFormat(QImage::Format_RGB32)
                               .scaled(m_width, m_height)
                               .convertToFormat(QImage::Format_Indexed8, m_palette, Qt::ThresholdDither);
    QByteArray indices;
    indices.reserve(m_width * m_height);
    for (int y = 0; y < m_height; ++y)
        indices.append(reinterpret_cast<const char*>(indexed.constScanLine(y)), m_width);

    // Graphic control extension: no transparency, the frame's delay.
    m_frames.append("\x21\xf9\x04\x00", 4);
    putWord(m_frames, delayCs);
    m_frames.append("\x00\x00", 2);
    // Image descriptor: the whole screen, no local palette.
    m_frames.append(char(0x2c));
    putWord(m_frames, 0);
    putWord(m_frames, 0);
    putWord(m_frames, m_width);
    putWord(m_frames, m_height);
    m_frames.append(char(0));
    m_frames.append(char(MinCodeSize));
    putSubBlocks(m_frames, encodeIndices(indices));
}

QByteArray GifWriter::finish() const {
    QByteArray out("GIF89a");
    putWord(out, m_width);
    putWord(out, m_height);
    // Global palette of 2^(6+1) = 128 entries, 8 bits per primary.
    out.append(char(0xf6));
    out.append(char(0));
    out.append(char(0));
    for (QRgb colour : m_palette) {
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    // Loop forever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    out.append(m_frames);
    out.append(char(0x3b));
    return out;
}
