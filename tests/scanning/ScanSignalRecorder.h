#pragma once

#include <QObject>
#include <QStringList>

class CScanThread;
class CSaveImageThread;

// Records the signals of the scan and save threads as text ("name(arg,arg)"), one list per thread, in
// the order they were emitted (each list is filled by queued deliveries from one thread).
class ScanSignalRecorder : public QObject {
    Q_OBJECT
public:
    ScanSignalRecorder(CScanThread* scan, CSaveImageThread* save);

    QStringList scanSignals;
    QStringList saveSignals;
    // The texts of the save failures, in order.
    QStringList saveMessages;
    // The texts of the scan thread's page-table messages.
    QStringList scanMessages;
    // The texts of the scan thread's notes on sheets (cut short, empty, the scanner stopped answering).
    QStringList notices;
    // The texts of the save thread's busy notices.
    QStringList busyMessages;
    void clear();

    // The scan-side signals without the per-page progress bar ones, for tables that care about the shape.
    QStringList scanOutline() const;
};
