#include "common/FixedPaths.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "startup/Devicelist.h"
#include "startup/GuardedApplication.h"

#include <QMessageBox>
#include <QTranslator>

#include <sane/sane.h>

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);

    // Qt 6 treats every text as UTF-8, translated ones included; nothing to set up for the codec.

    QTranslator translator;
    // Without the translation file the texts stay as written in the program.
    if (!translator.load(FixedPaths::translationFile()))
        qInfo("No translation loaded from %s", qPrintable(FixedPaths::translationFile()));
    app.installTranslator(&translator);

    // The page table, the save folder and the edit cache all live in the home folder.
    if (!FixedPaths::homeIsSet()) {
        const QString message = QStringLiteral("The environment variable HOME is not set. The program cannot "
                                               "find the folder for its scanned pages and has to end.");
        qCritical("%s", qPrintable(message));
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"), message, QMessageBox::Ok);
        return 2;
    }

    SANE_Int version = 0;
    sane_init(&version, nullptr);

    int result = 0;
    bool saneEnded = false;
    {
        Devicelist list(nullptr);
        result = app.exec();
        saneEnded = list.mainWindow() && list.mainWindow()->hasShutDown();
        // Leaving the scope deletes the main window, which stops and waits for its worker threads.
    }
    // The main window's close ends SANE; when the program ended without it (no scanner, the list closed),
    // SANE is ended here, after every worker has stopped.
    if (!saneEnded)
        sane_exit();
    return result;
}
