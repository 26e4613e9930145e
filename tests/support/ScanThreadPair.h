#pragma once

#include <memory>

class CScanThread;
class CSaveImageThread;

// The scan and save threads of a test program, owned here: created together, started once the test has
// made its connections, and stopped and joined (each within a bound) before they are destroyed.
class ScanThreadPair {
public:
    ScanThreadPair();
    ~ScanThreadPair();
    ScanThreadPair(const ScanThreadPair&) = delete;
    ScanThreadPair& operator=(const ScanThreadPair&) = delete;

    CScanThread* scan() const { return m_scan.get(); }
    CSaveImageThread* save() const { return m_save.get(); }

    void start();
    // Asks both threads to end and waits for each; false when one did not end within its bound. A thread
    // that did not end is left running (destroying a running QThread ends the program).
    bool stop();

private:
    std::unique_ptr<CSaveImageThread> m_save;
    std::unique_ptr<CScanThread> m_scan;
};
