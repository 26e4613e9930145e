// What an event handler or slot throws is caught where the event is delivered: the program goes on, the
// user is told once in a message and in the user log, and later events are delivered as before.
#include "MessageBoxAnswerer.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "startup/GuardedApplication.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

#include <new>
#include <stdexcept>

namespace {

// Throws from its event handler what it was told to, once.
class ThrowingReceiver : public QObject {
public:
    QString toThrow;
    int delivered = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++delivered;
        const QString kind = std::exchange(toThrow, QString());
        if (kind == "no memory")
            throw std::bad_alloc();
        if (kind == "library")
            throw std::runtime_error("the library gave up");
        if (kind == "other")
            throw 42;
        return true;
    }
};

QByteArray userLog() {
    QFile log(FixedPaths::userLogFile());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT
    TestEnvironment m_environment;

private Q_SLOTS:
    void whatAHandlerThrowsIsReportedAndTheProgramGoesOn_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no memory") << "no memory"
                                   << "there is not enough memory";
        QTest::newRow("a library's exception") << "library"
                                               << "the library gave up";
        QTest::newRow("anything else") << "other"
                                       << "an unexpected error";
    }
    void whatAHandlerThrowsIsReportedAndTheProgramGoesOn() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        ThrowingReceiver receiver;
        receiver.toThrow = kind;
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), 1, 5000);
        const QString expected = GuardedApplication::failureMessage(reason);
        QVERIFY(expected.contains(reason));
        QCOMPARE(answerer.seen().at(0).text, expected);
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Warning);
        QVERIFY2(userLog().contains(QString(expected).replace('\n', ' ').toUtf8()), userLog().constData());

        // The next event reaches the same receiver, and brings no message.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.delivered, 2, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(answerer.seen().size(), 1);
        QFile::remove(FixedPaths::userLogFile());
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_guardedapplication.moc"
