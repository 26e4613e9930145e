#include "pages/PageThumbnailLoader.h"

#include "pages/PageImageLoader.h"

#include <QRunnable>
#include <QThread>

#include <algorithm>

PageThumbnailLoader::PageThumbnailLoader(QObject* parent) : QObject(parent) {
    // A few threads are enough to keep up with a scanner and leave the machine usable.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

PageThumbnailLoader::~PageThumbnailLoader() {
    m_pool.clear();
    m_pool.waitForDone();
    std::lock_guard<std::mutex> lock(m_handOver);
}

void PageThumbnailLoader::request(quint64 key, const QString& file) {
    QRunnable* job = QRunnable::create([this, key, file] {
        { std::lock_guard<std::mutex> lock(m_handOver); }
        // The destructor waits for running decodes, so `this` outlives them.
        Q_EMIT thumbnailReady(key, load(file));
        { std::lock_guard<std::mutex> lock(m_handOver); }
    });
    { std::lock_guard<std::mutex> lock(m_handOver); }
    m_pool.start(job);
}

bool PageThumbnailLoader::waitForDone(int timeoutMs) {
    return m_pool.waitForDone(timeoutMs);
}

QSize PageThumbnailLoader::thumbnailSize(const QSize& imageSize) {
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    const int width = int(100.0 * imageSize.width() / imageSize.height());
    return {std::max(width, 1), 100};
}

QImage PageThumbnailLoader::load(const QString& file) {
    return PageImageLoader::loadScaled(file, &PageThumbnailLoader::thumbnailSize);
}
