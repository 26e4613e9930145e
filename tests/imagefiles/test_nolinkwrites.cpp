// No file the program writes goes through a link: a link planted at the target of any writer (the page
// writers of the save thread, Save and merge, the staged parts of split, the edit cache) is refused with a
// message, and what the link points to, the link itself and the rest of the folder stay as they were.
#include "HostileFiles.h"
#include "common/StagedFile.h"
#include "common/TemporaryBeside.h"
#include "editing/EditImageFiles.h"
#include "imaging/FreeImageBitmap.h"
#include "imaging/PageImageWriter.h"
#include "imaging/SafeImageFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace HostileFiles;

namespace {

const QByteArray VictimBytes = "a file of the user's own, never to be written by the scanning program";

FreeImageBitmap colourBitmap(int width, int height) {
    FreeImageBitmap bitmap(FreeImage_Allocate(width, height, 24));
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), unsigned(y));
        for (int x = 0; x < width; ++x) {
            line[3 * x] = BYTE(x * 9);
            line[3 * x + 1] = BYTE(y * 17);
            line[3 * x + 2] = BYTE(200);
        }
    }
    return bitmap;
}

// Writes `file` with one of the program's writers; empty on success, else the writer's reason.
QString writeWith(const QString& writer, const QString& file) {
    if (writer == "bytes")
        return SafeImageFile::writeBytes(file, "new bytes", 9);
    if (writer == "bitmap")
        return SafeImageFile::saveBitmap(colourBitmap(8, 6), FIF_BMP, 0, file);
    if (writer == "staged part") {
        StagedImageFile staged(file);
        const QString why = EditImageFiles::stagePageFile(colourBitmap(8, 6).get(), staged, 0);
        return why.isEmpty() ? staged.commit() : why;
    }
    if (writer == "page file")
        return EditImageFiles::writePageFile(colourBitmap(8, 6).get(), file,
                                             EditImageFiles::saveFlags(EditImageFiles::formatFromName(file)));
    if (writer == "edit cache")
        return EditImageFiles::writeCacheFile(colourBitmap(8, 6).get(), file);
    if (writer == "scanned page") {
        // A grey page of 16 x 4 as the save thread hands it to the page writers.
        QByteArray pixels(16 * 4, '\x80');
        PageImageWriter pages;
        pages.SetImageConfig(1.0f, 3, 300, 0, false, 0, 0, 0);
        const PageWriteResult result = pages.SaveImageFile(
            file, 16, 16, 4, 8, reinterpret_cast<const unsigned char*>(pixels.constData()),
            int(pixels.size()));
        return result.ok ? QString() : result.error;
    }
    return "unknown writer";
}

} // namespace

class TestNoLinkWrites : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkAtTheTargetIsRefused_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dangling");
        const struct {
            const char* writer;
            const char* name;
        } writers[] = {
            {"bytes", "page.pnm"},
            {"bitmap", "page.bmp"},
            {"staged part", "page.jpg"},
            {"page file", "page.tif"},
            {"edit cache", "cache_0.bmp"},
            {"scanned page", "IMAGE-0001.jpg"},
            {"scanned page", "IMAGE-0001.bmp"},
            {"scanned page", "IMAGE-0001.tif"},
        };
        for (const auto& w : writers) {
            QTest::addRow("%s %s, link to a file", w.writer, w.name) << w.writer << w.name << false;
            QTest::addRow("%s %s, link to nothing", w.writer, w.name) << w.writer << w.name << true;
        }
    }
    void linkAtTheTargetIsRefused() {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QFETCH(bool, dangling);
        QTemporaryDir pages, elsewhere;
        const QString victim = elsewhere.filePath("victim");
        if (!dangling)
            QVERIFY(write(victim, VictimBytes));
        const QString target = pages.filePath(name);
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()) == 0);
        const QMap<QString, QByteArray> before = snapshot(pages.path());

        const QString why = writeWith(writer, target);
        QVERIFY2(why.contains(target + " is a link; the program writes no file through a link"),
                 qPrintable(why));
        // The link is still the link, its target untouched (or still missing), and no file was left behind.
        QCOMPARE(snapshot(pages.path()), before);
        if (dangling)
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(snapshot(elsewhere.path()), (QMap<QString, QByteArray>{{"victim", VictimBytes}}));
    }

    // Every writer still writes a plain file, and replaces one, in full.
    void plainTargetsAreWritten_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::newRow("bytes") << "bytes"
                               << "page.pnm";
        QTest::newRow("page file") << "page file"
                                   << "page.jpg";
        QTest::newRow("scanned page") << "scanned page"
                                      << "IMAGE-0001.tif";
    }
    void plainTargetsAreWritten() {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QTemporaryDir pages;
        const QString target = pages.filePath(name);
        QVERIFY(write(target, "old"));
        QCOMPARE(writeWith(writer, target), QString());
        QCOMPARE(QDir(pages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{name});
        QVERIFY(snapshot(pages.path()).value(name) != "old");
    }

    // A link planted after the file was opened, while it is written, is refused at the rename.
    void linkPlantedWhileWritingIsRefused() {
        QTemporaryDir pages, elsewhere;
        const QString victim = elsewhere.filePath("victim");
        QVERIFY(write(victim, VictimBytes));
        const QString target = pages.filePath("page.jpg");
        StagedFile file(target);
        QVERIFY(file.open());
        QVERIFY(file.write("new", 3));
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()) == 0);
        QVERIFY(!file.commit());
        QCOMPARE(file.error(), StagedFile::linkRefusal(target));
        QCOMPARE(snapshot(pages.path()),
                 (QMap<QString, QByteArray>{{"page.jpg", "-> " + QFile::encodeName(victim)}}));
        QCOMPARE(snapshot(elsewhere.path()), (QMap<QString, QByteArray>{{"victim", VictimBytes}}));
    }

    // A replaced file keeps its permissions; a new file gets those the umask leaves.
    void permissionsAreKept() {
        QTemporaryDir pages;
        const QString kept = pages.filePath("kept.jpg"), fresh = pages.filePath("fresh.jpg");
        QVERIFY(write(kept, "old"));
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0600) == 0);
        const mode_t mask = ::umask(022);
        const QString keptWhy = SafeImageFile::writeBytes(kept, "new", 3);
        const QString freshWhy = SafeImageFile::writeBytes(fresh, "new", 3);
        ::umask(mask);
        QCOMPARE(keptWhy, QString());
        QCOMPARE(freshWhy, QString());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(kept).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), 0600);
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), 0644); // 0666 less 022
    }

    // Whether a name is free counts a link that points nowhere as taken.
    void danglingLinkTakesItsName() {
        QTemporaryDir pages;
        const QString link = pages.filePath("IMAGE-0001.jpg");
        QVERIFY(!StagedFile::nameTaken(link));
        QVERIFY(::symlink("/nonexistent/target", QFile::encodeName(link).constData()) == 0);
        QVERIFY(!QFileInfo::exists(link)); // what the name check must not rely on
        QVERIFY(StagedFile::nameTaken(link));
        QVERIFY(StagedFile::isLink(link));
    }

    // The file being written is hidden, ours by its name, and locked: clearing the folder meanwhile leaves
    // it. Once its writer is killed it is a leftover, and clearing the folder removes it.
    void temporaryFileIsLockedUntilItsWriterIsGone() {
        QTemporaryDir pages;
        const QString target = pages.filePath("page.jpg");
        {
            StagedFile file(target);
            QVERIFY(file.open());
            QVERIFY(file.write("new", 3));
            const QStringList hidden = QDir(pages.path()).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(hidden.size(), 1);
            QVERIFY2(TemporaryBeside::isTemporaryName(hidden.at(0)), qPrintable(hidden.at(0)));
            QCOMPARE(TemporaryBeside::removeLeftovers(pages.path()), 0);
            QVERIFY(file.commit());
        }
        QCOMPARE(snapshot(pages.path()), (QMap<QString, QByteArray>{{"page.jpg", "new"}}));

        const pid_t writer = ::fork();
        QVERIFY(writer >= 0);
        if (writer == 0) {
            StagedFile file(pages.filePath("next.jpg"));
            if (file.open() && file.write("half", 4))
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(writer, &status, 0), writer);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer was not killed mid-write");
        QCOMPARE(QDir(pages.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QCOMPARE(TemporaryBeside::removeLeftovers(pages.path()), 1);
        QCOMPARE(snapshot(pages.path()), (QMap<QString, QByteArray>{{"page.jpg", "new"}}));
    }
};

QTEST_GUILESS_MAIN(TestNoLinkWrites)
#include "test_nolinkwrites.moc"
