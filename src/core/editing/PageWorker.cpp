#include "PageWorker.h"

#include "editing/PageWork.h"
#include "editing/PageWorkMemory.h"
#include "pages/PageImageLoader.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

struct PageWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    mutable std::condition_variable idle;
    std::deque<std::pair<quint64, PageWorkRequest>> queue;
    std::vector<QImage> disposed;
    // Results handed over and not yet delivered, oldest first.
    std::deque<PageWorkResult> results;
    bool running = false;
    bool stopping = false;
    bool ended = false;
    std::condition_variable endedSignal;
    // Held while a result is posted: once `receiverGone` is set, nothing is posted to the object any more.
    std::mutex deliveryLock;
    bool receiverGone = false;
    // Touched by the worker thread only.
    PageWorkMemory memory;
};

PageWorker::PageWorker(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
    qRegisterMetaType<PageWorkRequest>();
    qRegisterMetaType<PageWorkResult>();
    // The image reader's limit is one process-wide value: raise it here, before the worker reads it.
    PageImageLoader::allowLargePages();
    m_thread = std::thread(&PageWorker::work, m_shared, this);
}

PageWorker::~PageWorker() {
    {
        std::lock_guard<std::mutex> delivery(m_shared->deliveryLock);
        m_shared->receiverGone = true;
    }
    std::unique_lock<std::mutex> lock(m_shared->lock);
    m_shared->stopping = true;
    m_shared->queue.clear();
    m_shared->wake.notify_all();
    const bool ended = m_shared->endedSignal.wait_for(lock, std::chrono::milliseconds(FinishTimeoutMs),
                                                      [this] { return m_shared->ended; });
    lock.unlock();
    // A request stuck beyond the bound (a file system that hangs) keeps its thread, which owns what it
    // uses; it ends with the process.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

quint64 PageWorker::request(const PageWorkRequest& request) {
    const quint64 ticket = m_nextTicket++;
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        auto& queue = m_shared->queue;
        if (request.kind == PageWorkRequest::Kind::Open) {
            for (auto it = queue.begin(); it != queue.end();) {
                if (it->second.kind == PageWorkRequest::Kind::Open)
                    it = queue.erase(it);
                else
                    ++it;
            }
        }
        queue.emplace_back(ticket, request);
    }
    m_shared->wake.notify_one();
    return ticket;
}

void PageWorker::dispose(QImage image) {
    if (image.isNull())
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->disposed.push_back(std::move(image));
    }
    m_shared->wake.notify_one();
}

void PageWorker::dispose(const QList<QImage>& images) {
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        for (const QImage& image : images)
            if (!image.isNull())
                m_shared->disposed.push_back(image);
    }
    m_shared->wake.notify_one();
}

bool PageWorker::isIdle() const {
    std::lock_guard<std::mutex> lock(m_shared->lock);
    return !m_shared->running && m_shared->queue.empty();
}

bool PageWorker::waitUntilIdle(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_shared->lock);
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                   [this] { return !m_shared->running && m_shared->queue.empty(); });
}

void PageWorker::deliverResults() {
    for (;;) {
        PageWorkResult result;
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            if (m_shared->results.empty())
                return;
            result = std::move(m_shared->results.front());
            m_shared->results.pop_front();
        }
        Q_EMIT finished(result);
    }
}

void PageWorker::work(std::shared_ptr<Shared> shared, PageWorker* self) {
    std::unique_lock<std::mutex> lock(shared->lock);
    for (;;) {
        shared->wake.wait(
            lock, [&] { return shared->stopping || !shared->queue.empty() || !shared->disposed.empty(); });
        if (!shared->disposed.empty()) {
            std::vector<QImage> images = std::move(shared->disposed);
            shared->disposed.clear();
            lock.unlock();
            images.clear();
            lock.lock();
            continue;
        }
        if (shared->stopping)
            break;
        auto [ticket, request] = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->running = true;
        lock.unlock();
        PageWorkResult result = PageWork::run(request, shared->memory);
        result.ticket = ticket;
        {
            // The result goes through our own lock, the event only says that there is one: so the thread
            // checker sees the hand-over.
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->results.push_back(std::move(result));
        }
        {
            std::lock_guard<std::mutex> delivery(shared->deliveryLock);
            if (!shared->receiverGone)
                QMetaObject::invokeMethod(self, "deliverResults", Qt::QueuedConnection);
        }
        // What the request no longer needs goes now that its result is on its way.
        shared->memory.discardNow();
        lock.lock();
        shared->running = false;
        if (shared->queue.empty())
            shared->idle.notify_all();
    }
    // What the memory holds goes with this thread, not with a thread that waits for it.
    shared->memory.forget();
    shared->ended = true;
    shared->endedSignal.notify_all();
}
