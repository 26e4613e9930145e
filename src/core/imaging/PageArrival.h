#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// How far the scanner has filled the buffer of a page that is still being read, so that a writer can
// encode the page while the rest of it arrives: the rows come out of the cache instead of memory.
//
// The buffer is filled front to back. The scanner's side says how many bytes are final after every read,
// and at the end whether the page is kept (every byte final, whatever the device did not send already
// made white) or dropped (a read failed or brought nothing: no file may be made of it). The writer's side
// waits for the bytes it needs next.
//
// While the writer follows, the scanner's side keeps at most a cache's worth ahead of it: it waits when it
// is further ahead than that. So the rows are encoded while they are still in the cache on one core too,
// where the two sides take turns.
class PageArrival {
public:
    explicit PageArrival(long long size);
    PageArrival(const PageArrival&) = delete;
    PageArrival& operator=(const PageArrival&) = delete;

    long long size() const { return m_size; }

    // The scanner's side: the first `bytes` bytes of the buffer are final. Returns once the writer, if it
    // follows, is no further behind than the lead (see follow).
    void arrived(long long bytes);
    // The scanner's side, once: the page is complete (kept) or is to be thrown away.
    void finish(bool kept);

    // The writer's side: waits until at least `bytes` bytes are final or the page has ended, and returns
    // the number of final bytes (the whole size once the page is kept), or -1 once it is dropped, or once
    // `stop` is set (looked at every few hundred milliseconds, so a scanner that never ends its page cannot
    // keep a closing program waiting).
    long long waitFor(long long bytes, const std::atomic<bool>* stop = nullptr);
    // Waits for the page's end: true when it is kept.
    bool waitForEnd(const std::atomic<bool>* stop = nullptr) { return waitFor(m_size, stop) == m_size; }

    // The writer's side: from now on it reads the page as it arrives, and the scanner's side stays at most
    // `lead` bytes ahead of what it has used. Until stopFollowing, the writer must say how far it got
    // (used) every so often.
    void follow(long long lead);
    void used(long long bytes);
    // The writer reads no more of the page: the scanner's side never waits for it again.
    void stopFollowing();

    // Whether the page has ended and was dropped (never changes from true back to false).
    bool dropped() const;

private:
    const long long m_size;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    long long m_final = 0;  // guarded by m_lock
    bool m_ended = false;   // guarded by m_lock
    bool m_kept = false;    // guarded by m_lock
    long long m_wanted = 0; // what the waiting writer waits for; 0 when none waits (guarded by m_lock)
    // The writer follows, keeping the scanner's side at most m_lead ahead of m_used (guarded by m_lock).
    bool m_following = false;
    long long m_lead = 0;
    long long m_used = 0;
    bool m_scannerWaits = false; // guarded by m_lock
};
