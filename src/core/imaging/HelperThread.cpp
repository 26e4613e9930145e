/*
 * Passes one job at a time to a single worker through m_job, with m_busy true from start until the
 * job has returned. One condition variable serves both sides: the worker sleeps on it for a job or
 * for quit, and wait sleeps on it until m_busy clears.
 */
#include "HelperThread.h"

#include <system_error>

HelperThread::~HelperThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool HelperThread::start(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_busy || m_quit)
        return false;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&HelperThread::loop, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    m_job = std::move(job);
    m_busy = true;
    m_changed.notify_all();
    return true;
}

void HelperThread::wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void HelperThread::loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_job; });
        if (m_quit)
            return;
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        // Unlocked while the job runs, so start can refuse and wait can sleep meanwhile.
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
