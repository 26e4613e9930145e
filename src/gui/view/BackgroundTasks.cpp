#include "BackgroundTasks.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

struct BackgroundTasks::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    struct Waiting {
        Task task;
        int kind = 0;
        // Not counted as busy, and nothing to show: letting go of an image.
        bool counted = true;
    };
    std::deque<Waiting> waiting;
    // A continuation is empty when its task failed or was dropped: it still counts as shown.
    std::deque<Continuation> done;
    bool stopping = false;
    // Raised by dropPending: the task running now hands over an empty continuation.
    quint64 generation = 0;
};

BackgroundTasks::BackgroundTasks(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_thread = std::thread(&BackgroundTasks::work, m_shared, this);
}

BackgroundTasks::~BackgroundTasks() {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->waiting.clear();
    }
    m_shared->wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundTasks::post(Task task, int kind) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto& waiting = m_shared->waiting;
        if (kind != 0 && !waiting.empty() && waiting.back().counted && waiting.back().kind == kind) {
            // Replaced before it started: counted once, for the task that takes its place.
            waiting.back().task = std::move(task);
            return;
        }
        waiting.push_back({std::move(task), kind, true});
    }
    m_shared->wake.notify_all();
    if (m_outstanding++ == 0)
        emit busyChanged(true);
}

void BackgroundTasks::dispose(QImage image) {
    if (image.isNull())
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->waiting.push_back({[image = std::move(image)]() mutable -> Continuation {
                                         image = QImage();
                                         return nullptr;
                                     },
                                     0, false});
    }
    m_shared->wake.notify_all();
}

void BackgroundTasks::dropPending() {
    int dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        ++m_shared->generation;
        // What was to be let go still goes, in the worker.
        std::deque<Shared::Waiting> kept;
        for (Shared::Waiting& waiting : m_shared->waiting) {
            if (waiting.counted)
                ++dropped;
            else
                kept.push_back(std::move(waiting));
        }
        m_shared->waiting = std::move(kept);
        for (Continuation& continuation : m_shared->done)
            continuation = nullptr;
    }
    // The running task and the continuations already handed over are counted when they arrive.
    for (int i = 0; i < dropped; ++i)
        finishOne();
}

void BackgroundTasks::work(std::shared_ptr<Shared> shared, BackgroundTasks* self) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->waiting.empty(); });
        if (shared->stopping)
            return;
        Task task = std::move(shared->waiting.front().task);
        const bool counted = shared->waiting.front().counted;
        shared->waiting.pop_front();
        const quint64 generation = shared->generation;
        lock.unlock();
        Continuation continuation;
        try {
            continuation = task();
        } catch (...) {
            // Nothing may leave the thread; the task's result is lost, the window stays as it was.
            continuation = nullptr;
        }
        // What the task held (a page's pixels) is let go here, not in the window's thread.
        task = nullptr;
        lock.lock();
        if (shared->stopping)
            return;
        if (!counted)
            continue;
        shared->done.push_back(generation == shared->generation ? std::move(continuation) : nullptr);
        QMetaObject::invokeMethod(self, "runContinuations", Qt::QueuedConnection);
    }
}

void BackgroundTasks::runContinuations() {
    for (;;) {
        Continuation continuation;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->done.empty())
                return;
            continuation = std::move(m_shared->done.front());
            m_shared->done.pop_front();
        }
        if (continuation)
            continuation();
        finishOne();
    }
}

void BackgroundTasks::finishOne() {
    if (m_outstanding > 0 && --m_outstanding == 0)
        emit busyChanged(false);
}
