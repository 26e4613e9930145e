#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

// A small animated-GIF encoder. Frames are mapped to one fixed palette of at most 128 colours; the image
// data uses 8-bit LZW codes with a clear code before the table would grow, which every decoder reads and
// which keeps the encoder trivially correct (the files are a little larger than fully compressed ones).
class GifWriter {
public:
    static constexpr int PaletteSize = 128;

    GifWriter(int width, int height, QList<QRgb> palette);

    // Appends one frame shown for `delayCs` hundredths of a second.
    void addFrame(const QImage& frame, int delayCs);
    // The whole file, looping forever.
    QByteArray finish() const;

    // The LZW stream of one frame's palette indices (exposed for tests of the encoder).
    static QByteArray encodeIndices(const QByteArray& indices);

private:
    int m_width;
    int m_height;
    QList<QRgb> m_palette;
    QByteArray m_frames;
};
