#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>

// One worker thread for a window's long computations (decoding a page, adjusting it, writing it). Tasks run
// one after the other, in the order posted; each returns what is left to do in the window's thread (showing
// the result), which runs there, in the same order, from the event loop. A plain thread on standard
// primitives, so the thread checker sees every hand-over.
class BackgroundTasks : public QObject {
    Q_OBJECT
public:
    using Continuation = std::function<void()>;
    using Task = std::function<Continuation()>;

    explicit BackgroundTasks(QObject* parent = nullptr);
    // Lets go of an image in the worker's thread, after the tasks before it; not counted as busy.
    void dispose(QImage image);
    // Drops the tasks not started and lets the running one finish; no continuation runs after this.
    ~BackgroundTasks() override;

    // Queues a task. A task must not throw; one that does is dropped with its continuation. A task of a
    // `kind` other than 0 replaces the last task waiting when that is of the same kind and has not started:
    // for work whose newer request makes the older one pointless.
    void post(Task task, int kind = 0);
    // Drops the tasks not started and the continuations not yet run: what was asked no longer matters.
    void dropPending();
    // Nothing running, waiting, or waiting to be shown.
    bool isIdle() const { return m_outstanding == 0; }

Q_SIGNALS:
    // The tasks became busy (true) or all that was posted has been shown (false).
    void busyChanged(bool busy);

private Q_SLOTS:
    void runContinuations();

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared, BackgroundTasks* self);
    void finishOne();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    // Posted and not yet shown; touched in the owner's thread only.
    int m_outstanding = 0;
};
