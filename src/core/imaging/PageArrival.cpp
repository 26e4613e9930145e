#include "PageArrival.h"

#include <chrono>

namespace {
// How often a waiting writer looks at its stop flag.
constexpr auto StopCheck = std::chrono::milliseconds(200);
} // namespace

PageArrival::PageArrival(long long size) : m_size(size) {}

void PageArrival::arrived(long long bytes) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_ended || bytes <= m_final)
        return;
    m_final = bytes < m_size ? bytes : m_size;
    // Woken only once what it waits for is there: one wake-up per stretch of rows, not one per read.
    if (m_wanted > 0 && m_final >= m_wanted)
        m_changed.notify_all();
    // A writer that follows gets the rows while they are in the cache. The wait is bounded all the same
    // (a writer that has stopped says so, one that is slow is waited for).
    while (m_following && m_final - m_used > m_lead) {
        m_scannerWaits = true;
        m_changed.wait_for(lock, StopCheck);
        m_scannerWaits = false;
    }
}

void PageArrival::finish(bool kept) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_ended)
            return;
        m_ended = true;
        m_kept = kept;
        if (kept)
            m_final = m_size;
    }
    m_changed.notify_all();
}

long long PageArrival::waitFor(long long bytes, const std::atomic<bool>* stop) {
    if (bytes > m_size)
        bytes = m_size;
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_final < bytes && !m_ended) {
        if (stop && stop->load())
            return -1;
        m_wanted = bytes;
        m_changed.wait_for(lock, StopCheck);
        m_wanted = 0;
    }
    if (m_ended && !m_kept)
        return -1;
    return m_final;
}

void PageArrival::follow(long long lead) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_following = true;
    m_lead = lead;
}

void PageArrival::used(long long bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (bytes > m_used)
        m_used = bytes;
    // The scanner's side goes on once half the lead is free again, so the two take turns in long
    // stretches.
    if (m_scannerWaits && m_final - m_used <= m_lead / 2)
        m_changed.notify_all();
}

void PageArrival::stopFollowing() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_following = false;
    }
    m_changed.notify_all();
}

bool PageArrival::dropped() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ended && !m_kept;
}
