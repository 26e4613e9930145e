#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>

// The one-shot scanner search at start-up: lists the local SANE devices once and reports the names and
// models through queued signals.
class SearchScannerThread : public QThread {
    Q_OBJECT
public:
    explicit SearchScannerThread(QObject* parent = nullptr);
    ~SearchScannerThread() override;

    void init();
    bool devOnline() const { return m_devOnline; }

Q_SIGNALS:
    // searching: the search is running; hasdev: at least one device has been listed.
    void searchdev(bool searching, bool hasdev);
    void showdevlist(QStringList names, QStringList models);

protected:
    void run() override;

private:
    void search();

    std::atomic<bool> m_devOnline{false};
    std::atomic<bool> m_runEnded{false};
};
