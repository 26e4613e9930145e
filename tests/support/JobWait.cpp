#include "JobWait.h"

#include <QCoreApplication>
#include <QTest>

bool waitForJobEnd(const std::function<bool()>& ended, const QString& what, int timeoutMs) {
    if (!QTest::qWaitFor(ended, timeoutMs)) {
        QTest::qFail(qPrintable(QStringLiteral("%1 did not end within %2 s").arg(what).arg(timeoutMs / 1000)),
                     __FILE__, __LINE__);
        return false;
    }
    // The worker posted its last signals before it became idle: they are all in this thread's queue now.
    QCoreApplication::sendPostedEvents();
    return true;
}
