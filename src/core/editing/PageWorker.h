#pragma once

#include "editing/PageWorkRequest.h"
#include "editing/PageWorkResult.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <thread>

// The one worker thread of page work: opening pages, the edits, Save, split and merge. Requests go in
// through a queue and are done one after the other, in order; each result comes back as a `finished` signal
// in the thread of this object (the window's), which only reacts to it. A request to open a page replaces
// any earlier opening that has not started yet, so the last page asked for is the one decoded.
// The worker is a plain thread on standard primitives, so the thread checker sees every hand-over.
class PageWorker : public QObject {
    Q_OBJECT
public:
    // Longest time the destructor lets a running request finish.
    static constexpr int FinishTimeoutMs = 60000;

    explicit PageWorker(QObject* parent = nullptr);
    // Drops what has not started and lets the running request finish (within FinishTimeoutMs); no result
    // is delivered after this.
    ~PageWorker() override;

    // Queues a request; returns its ticket, which its result carries.
    quint64 request(const PageWorkRequest& request);
    // Lets go of an image in the worker's thread: a 1200-dpi page takes the window tens of milliseconds
    // just to free. It goes before the next request starts.
    void dispose(QImage image);
    void dispose(const QList<QImage>& images);
    // Whether nothing is running or waiting.
    bool isIdle() const;
    // Blocks until nothing is running or waiting; false when that takes longer than `timeoutMs`. Results
    // are delivered later, by the event loop.
    bool waitUntilIdle(int timeoutMs) const;

Q_SIGNALS:
    void finished(PageWorkResult result);

private Q_SLOTS:
    // Emits `finished` for every result the worker has handed over, in the thread of this object.
    void deliverResults();

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared, PageWorker* self);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    quint64 m_nextTicket = 1;
};
