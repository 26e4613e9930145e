#include "pages/PageThumbnailLoader.h"

#include "pages/PageImageLoader.h"

#include <QThread>

#include <algorithm>
#include <chrono>

PageThumbnailLoader::PageThumbnailLoader(QObject* parent) : QObject(parent) {
    // The image reader's limit is one process-wide value: raise it here, before any worker reads it.
    PageImageLoader::allowLargePages();
    // A few threads are enough to keep up with a scanner and leave the machine usable.
    const int count = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { work(); });
}

PageThumbnailLoader::~PageThumbnailLoader() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        // Requests not yet started are dropped unreported; the joins below still wait for a decode
        // in progress.
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void PageThumbnailLoader::request(quint64 key, const QString& file) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.emplace_back(key, file);
    }
    m_wake.notify_one();
}

bool PageThumbnailLoader::waitForDone(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_idle.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [this] { return m_queue.empty() && m_busy == 0; });
}

void PageThumbnailLoader::work() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const auto [key, file] = m_queue.front();
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        QImage thumbnail;
        try {
            thumbnail = load(file);
        } catch (...) {
            // Nothing may leave a worker thread (it would end the program); the page just gets no thumbnail.
        }
        Q_EMIT thumbnailReady(key, thumbnail);
        lock.lock();
        --m_busy;
        if (m_queue.empty() && m_busy == 0)
            m_idle.notify_all();
    }
}

QSize PageThumbnailLoader::thumbnailSize(const QSize& imageSize) {
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    // In 64 bits: 100 times a width beyond 21 million pixels would not fit an int.
    const qint64 width = qint64(100) * imageSize.width() / imageSize.height();
    return {int(std::clamp<qint64>(width, 1, MaxThumbnailWidth)), 100};
}

QImage PageThumbnailLoader::load(const QString& file) {
    return PageImageLoader::loadScaled(file, &PageThumbnailLoader::thumbnailSize);
}
