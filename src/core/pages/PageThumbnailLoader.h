#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <mutex>

// Decodes page thumbnails on worker threads so that a batch of large colour pages never stalls the window.
// JPEG pages are decoded at reduced size straight from the file, which is far faster than a full decode.
class PageThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit PageThumbnailLoader(QObject* parent = nullptr);
    ~PageThumbnailLoader() override;

    // Queues a decode; thumbnailReady(key, ...) follows, in the thread of this object.
    void request(quint64 key, const QString& file);
    // Waits until every queued decode has reported; false on time-out.
    bool waitForDone(int timeoutMs);

    // Height 100, width 100 * width / height (truncated); an empty size for an empty image.
    static QSize thumbnailSize(const QSize& imageSize);
    // The thumbnail of one file, decoded in the calling thread; a null image when the file cannot be read.
    static QImage load(const QString& file);

Q_SIGNALS:
    void thumbnailReady(quint64 key, QImage image);

private:
    // QThreadPool hands jobs over inside Qt; passing through this lock on both sides makes the hand-over
    // (and the end of every job) visible to the thread checker as well.
    std::mutex m_handOver;
    QThreadPool m_pool;
};
