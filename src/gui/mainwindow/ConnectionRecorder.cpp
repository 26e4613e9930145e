/*
 * Passes string-based connections to QObject::connect and appends every attempt, accepted or
 * refused, to one list that find() searches by number.
 */
#include "ConnectionRecorder.h"

#include <QObject>

bool ConnectionRecorder::connect(int number, const QObject* sender, const char* signal,
                                 const QObject* receiver, const char* slot) {
    Entry entry;
    entry.number = number;
    // SIGNAL()/SLOT() put a one-character code in front of the signature.
    entry.signal = QString::fromLatin1(signal ? signal + 1 : "");
    entry.slot = QString::fromLatin1(slot ? slot + 1 : "");
    // A null sender or receiver is recorded as failed without calling Qt.
    entry.ok = sender && receiver && bool(QObject::connect(sender, signal, receiver, slot));
    m_entries.append(entry);
    return entry.ok;
}

// For a repeated number the earliest entry wins. A later connect() may invalidate the returned
// pointer.
const ConnectionRecorder::Entry* ConnectionRecorder::find(int number) const {
    for (const Entry& entry : m_entries) {
        if (entry.number == number)
            return &entry;
    }
    return nullptr;
}
