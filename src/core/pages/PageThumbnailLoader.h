#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Decodes page thumbnails on worker threads so that a batch of large colour pages never stalls the window.
// JPEG pages are decoded at reduced size and BMP pages read only the rows the thumbnail needs, which is far
// faster than a full decode of a 600- or 1200-dpi page.
// The workers are plain threads on standard primitives, so the thread checker sees every hand-over.
class PageThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit PageThumbnailLoader(QObject* parent = nullptr);
    ~PageThumbnailLoader() override;

    // Queues a decode; thumbnailReady(key, ...) follows, in the thread of this object.
    void request(quint64 key, const QString& file);
    // Waits until every queued decode has reported; false on time-out.
    bool waitForDone(int timeoutMs);

    // A thumbnail is never wider than this: the list shows every thumbnail at most 100 pixels wide, and a
    // one-row page of 65500 x 1 pixels would otherwise ask for 6,550,000 x 100 (2.6 GB).
    static constexpr int MaxThumbnailWidth = 1000;

    // Height 100, width 100 * width / height (truncated, computed in 64 bits), held to 1 ..
    // MaxThumbnailWidth; an empty size for an empty image.
    static QSize thumbnailSize(const QSize& imageSize);
    // The thumbnail of one file, decoded in the calling thread; a null image when the file cannot be read.
    static QImage load(const QString& file);

Q_SIGNALS:
    void thumbnailReady(quint64 key, QImage image);

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<quint64, QString>> m_queue;
    int m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};
