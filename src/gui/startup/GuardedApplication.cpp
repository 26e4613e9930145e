/*
 * Exceptions that escape an event handler end in notify, which picks a short reason by exception
 * type; reportFailure builds one message from it for stderr, the user log and a queued message
 * box.
 */
#include "GuardedApplication.h"

#include "common/UserLog.h"

#include <QMessageBox>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <new>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString GuardedApplication::failureMessage(const QString& what) {
    return tr("The program could not finish what it was doing: %1.\nPages already saved are kept; please "
              "check the page that was open.")
        .arg(what.isEmpty() ? tr("an unexpected error") : what);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and show
        // the library's own text.
        reportFailure(tr("there is not enough memory"));
    } catch (const std::exception& e) {
        reportFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // Nothing can be read from an unknown type; the empty text makes failureMessage say "an
        // unexpected error".
        reportFailure(QString());
    }
    return false;
}

void GuardedApplication::reportFailure(const QString& what) {
    const QString message = failureMessage(what);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    // Line breaks become spaces so that one failure stays one line of the log.
    UserLog::append(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Shown once the event that failed has unwound, from the event loop itself.
    QMetaObject::invokeMethod(
        this,
        [message] {
            // Runs after reportFailure has returned, hence the message captured by value; the
            // parent is whichever window is active by then.
            QMessageBox box(QMessageBox::Warning, tr("Prompt"), message, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        },
        Qt::QueuedConnection);
}
