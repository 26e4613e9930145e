#pragma once

#include <QString>

// The status-bar line of the open page: name, size in pixels, resolution and file size, in MB above
// 1,000,000 bytes and in KB otherwise (decimal units, as the line has always shown them).
class PageStatusLine {
public:
    // How long the status bar shows the line.
    static constexpr int ShownForMs = 3000000;

    static QString compose(const QString& filePath, int width, int height, const QString& resolution,
                           qint64 sizeBytes);
};
