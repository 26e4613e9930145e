// The output file of the exports on real folders: the target is replaced, never written through; a name the
// program chose is never taken from anything that holds it; the temporary file is hidden, locked while it is
// written and gone after a failure; leftovers of killed exports are removed and nothing else is; and a full
// disk is reported with the system's own reason.
#include "ExportTestFiles.h"
#include "TinyFileSystem.h"
#include "common/SystemError.h"
#include "common/TemporaryBeside.h"
#include "export/ExportOutputFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ExportTestFiles;

namespace {

bool writeAll(ExportOutputFile& file, const QByteArray& bytes) {
    return file.write(bytes.constData(), size_t(bytes.size()));
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

QString linkTarget(const QString& path) {
    return QFileInfo(path).symLinkTarget();
}

} // namespace

class TestExportOutputFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What is at the target before the commit, and what the commit leaves there and elsewhere.
    void replacing_data() {
        QTest::addColumn<QString>("existing"); // "", "file", "link", "dangling link"
        QTest::addColumn<bool>("chosenByUs");  // Replace::Never
        QTest::newRow("nothing there") << "" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link to a file") << "link" << false;
        QTest::newRow("a link to nothing") << "dangling link" << false;
        QTest::newRow("our own name, free") << "" << true;
        QTest::newRow("our own name, a file there") << "file" << true;
        QTest::newRow("our own name, a link there") << "link" << true;
        QTest::newRow("our own name, a link to nothing there") << "dangling link" << true;
    }
    void replacing() {
        QFETCH(QString, existing);
        QFETCH(bool, chosenByUs);
        QTemporaryDir folder;
        const QString target = folder.filePath("out.pdf");
        const QString elsewhere = folder.filePath("elsewhere.txt");
        if (existing == "file") {
            QVERIFY(writeText(target, "the earlier file"));
            QCOMPARE(chmod(QFile::encodeName(target).constData(), 0640), 0);
        } else if (existing == "link") {
            QVERIFY(writeText(elsewhere, "what the link leads to"));
            QVERIFY(QFile::link(elsewhere, target));
        } else if (existing == "dangling link") {
            QVERIFY(QFile::link(elsewhere, target));
        }

        ExportOutputFile file;
        QVERIFY(file.open(target));
        QVERIFY(writeAll(file, "the new file"));
        const bool committed =
            file.commit(chosenByUs ? ExportOutputFile::Replace::Never : ExportOutputFile::Replace::Existing);
        QCOMPARE(committed, !chosenByUs || existing.isEmpty());

        // Whatever a link led to is never written.
        if (existing == "link")
            QCOMPARE(fileBytes(elsewhere), QByteArray("what the link leads to"));
        if (existing == "dangling link" && !committed)
            QVERIFY(!QFile::exists(elsewhere));
        QStringList expected{"out.pdf"};
        if (existing == "link")
            expected.prepend("elsewhere.txt");
        QCOMPARE(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            expected);
        if (committed) {
            QVERIFY(!QFileInfo(target).isSymLink());
            QCOMPARE(fileBytes(target), QByteArray("the new file"));
            // A file replaced keeps who may read it.
            if (existing == "file")
                QCOMPARE(modeOf(target), 0640u);
        } else {
            QCOMPARE(file.errorCode(), EEXIST);
            QCOMPARE(file.errorString(), systemErrorText(EEXIST));
            if (existing == "file")
                QCOMPARE(fileBytes(target), QByteArray("the earlier file"));
            else
                QCOMPARE(linkTarget(target), elsewhere);
        }
    }

    // While written, the file is hidden beside the target under our pattern and locked; abandoned, it goes.
    void temporaryFile() {
        QTemporaryDir folder;
        const QString target = folder.filePath("report.tiff");
        QVERIFY(writeText(target, "the earlier file"));
        {
            ExportOutputFile file;
            QVERIFY(file.open(target));
            QVERIFY(writeAll(file, QByteArray(3 * 1024 * 1024 + 17, 'x'))); // past the buffer
            const QString name = QFileInfo(file.temporaryPath()).fileName();
            QCOMPARE(QFileInfo(file.temporaryPath()).absolutePath(), folder.path());
            QVERIFY2(name.startsWith(".report.tiff."), qPrintable(name));
            QVERIFY(TemporaryBeside::isTemporaryName(name));
            QCOMPARE(folderEntries(folder.path()), (QStringList{name, "report.tiff"}));
            const int other = ::open(QFile::encodeName(file.temporaryPath()).constData(), O_RDONLY);
            QVERIFY(other >= 0);
            QCOMPARE(flock(other, LOCK_EX | LOCK_NB), -1);
            ::close(other);
            // Not removed as a leftover while it is written.
            QCOMPARE(TemporaryBeside::removeLeftovers(folder.path()), 0);
            QVERIFY(QFile::exists(file.temporaryPath()));
        }
        QCOMPARE(folderEntries(folder.path()), QStringList{"report.tiff"});
        QCOMPARE(fileBytes(target), QByteArray("the earlier file"));
    }

    // The next file opened in a folder removes the leftovers of killed exports there: regular files of ours
    // with our pattern that nobody holds. Everything else stays as it is.
    void leftoversOfKilledExports() {
        QTemporaryDir folder;
        const QString dir = folder.path();
        const QStringList leftovers{".five.tiff.vkdscan-Ab3dE9", ".20240131-154502.pdf.vkdscan-000000",
                                    ".a name with blanks.tiff.vkdscan-zzzzzz"};
        for (const QString& name : leftovers)
            QVERIFY(writeText(dir + "/" + name, QByteArray(73 * 1024, 't')));
        // Look-alikes: other programs' temporary files, other lengths, a visible name.
        const QStringList others{
            ".five.tiff.Ab3dE9",         ".five.tiff.vkdscan-Ab3dE", ".five.tiff.vkdscan-Ab3dE9x",
            "five.tiff.vkdscan-Ab3dE9x", ".vkdscan-Ab3dE9",          "five.tiff"};
        for (const QString& name : others)
            QVERIFY(writeText(dir + "/" + name, "not ours"));
        // Our pattern, but not a leftover of ours: a link (and what it leads to), a folder, a file with a
        // second name, a file being written by another export.
        QVERIFY(writeText(dir + "/precious.pdf", "led to by a link"));
        QVERIFY(QFile::link(dir + "/precious.pdf", dir + "/.link.pdf.vkdscan-linked"));
        QVERIFY(QDir().mkpath(dir + "/.folder.pdf.vkdscan-folder/inside"));
        QVERIFY(writeText(dir + "/twice.pdf", "a file with two names"));
        QCOMPARE(::link(QFile::encodeName(dir + "/twice.pdf").constData(),
                        QFile::encodeName(dir + "/.twice.pdf.vkdscan-second").constData()),
                 0);
        QVERIFY(writeText(dir + "/.busy.pdf.vkdscan-Busy00", "being written"));
        const int busy = ::open(QFile::encodeName(dir + "/.busy.pdf.vkdscan-Busy00").constData(), O_RDONLY);
        QVERIFY(busy >= 0);
        QCOMPARE(flock(busy, LOCK_EX), 0);
        QStringList kept = others;
        kept << "precious.pdf"
             << ".link.pdf.vkdscan-linked"
             << ".folder.pdf.vkdscan-folder"
             << "twice.pdf"
             << ".twice.pdf.vkdscan-second"
             << ".busy.pdf.vkdscan-Busy00";
        // Someone else's file (as root, who may give it away).
        if (geteuid() == 0) {
            QVERIFY(writeText(dir + "/.theirs.pdf.vkdscan-theirs", "another user's"));
            QCOMPARE(chown(QFile::encodeName(dir + "/.theirs.pdf.vkdscan-theirs").constData(), 65534, 65534),
                     0);
            kept << ".theirs.pdf.vkdscan-theirs";
        }
        std::sort(kept.begin(), kept.end());

        ExportOutputFile file;
        QVERIFY(file.open(dir + "/five.tiff"));
        QVERIFY(writeAll(file, "the new export"));
        QVERIFY(file.commit());
        ::close(busy);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name),
                 kept);
        QCOMPARE(fileBytes(dir + "/five.tiff"), QByteArray("the new export"));
        QCOMPARE(fileBytes(dir + "/precious.pdf"), QByteArray("led to by a link"));
        QVERIFY(QFileInfo::exists(dir + "/.folder.pdf.vkdscan-folder/inside"));
    }

    // A folder that does not exist: the system's reason, and nothing made.
    void folderMissing() {
        QTemporaryDir folder;
        ExportOutputFile file;
        QVERIFY(!file.open(folder.filePath("gone/out.pdf")));
        QCOMPARE(file.errorString(), systemErrorText(ENOENT));
        QVERIFY(!file.write("x", 1));
        QVERIFY(!file.commit());
        QVERIFY(folderEntries(folder.path()).isEmpty());
    }

    // A disk that fills up: the write that meets it (or the sync) fails with the system's reason, every later
    // call fails too, and the temporary file is gone; an earlier file of the name stays.
    void fullDisk() {
        QTemporaryDir folder;
        TinyFileSystem disk(folder.path(), 64);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString target = folder.filePath("big.pdf");
        QVERIFY(writeText(target, "the earlier file"));
        ExportOutputFile file;
        QVERIFY(file.open(target));
        const QByteArray block(16 * 1024, 'b');
        bool wrote = true;
        for (int i = 0; i < 64 && wrote; ++i)
            wrote = writeAll(file, block);
        QVERIFY(!file.commit());
        QCOMPARE(file.errorCode(), ENOSPC);
        QCOMPARE(file.errorString(), systemErrorText(ENOSPC));
        QVERIFY(!writeAll(file, "more"));
        QCOMPARE(folderEntries(folder.path()), QStringList{"big.pdf"});
        QCOMPARE(fileBytes(target), QByteArray("the earlier file"));
    }
};

QTEST_GUILESS_MAIN(TestExportOutputFile)
#include "test_exportoutputfile.moc"
