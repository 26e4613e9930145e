#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>

class QObject;

// Makes the main window's numbered signal/slot connections and remembers, for each number, whether Qt
// accepted it, so a broken signature shows up as a failed entry instead of a warning on the console.
class ConnectionRecorder {
public:
    struct Entry {
        int number = 0;
        QString signal;
        QString slot;
        bool ok = false;
    };

    // A string-based automatic connection; `signal` and `slot` are SIGNAL()/SLOT() texts.
    bool connect(int number, const QObject* sender, const char* signal, const QObject* receiver,
                 const char* slot);

    const QList<Entry>& entries() const { return m_entries; }
    // The entry with this number, or nullptr.
    const Entry* find(int number) const;

private:
    QList<Entry> m_entries;
};
