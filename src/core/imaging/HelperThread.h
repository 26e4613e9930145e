#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One long-lived thread that runs one job at a time for its owner (the page writer), so preparing the rows
// of a page beside the encoder starts no thread per page. It starts with the first job.
class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs the job on the helper; false (the job not taken) when no thread can be had or a job still runs,
    // and the caller does the work itself.
    bool start(std::function<void()> job);
    // Returns once the job started last has returned.
    void wait();

private:
    void loop();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job; // guarded by m_lock
    bool m_busy = false;         // guarded by m_lock
    bool m_quit = false;         // guarded by m_lock
    std::thread m_thread;
};
