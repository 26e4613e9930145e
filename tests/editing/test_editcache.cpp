/*
 * Runs EditCache, GetCacheFormat and remove_dir against real folders and checks both what they
 * return and what is left on disk. Most tests work on one path, m_folder, inside a temporary
 * directory that the whole run shares. init clears that path before each test row, then the test
 * builds files, folders, links or a pipe there, makes the call and looks at the result. Two tests
 * use the home folder that TestEnvironment reports instead. Tests that put a plain file or a link
 * at the shared path must take it away themselves, because init's clearing only suits a real
 * folder.
 */
#include "TestEnvironment.h"

#include "editing/EditCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <functional>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a call writes to the error output.
QString errorOutputOf(const std::function<void()>& call) {
    QTemporaryFile capture;
    if (!capture.open())
        return QStringLiteral("(no capture file)");
    // Text still buffered in stderr belongs to the time before the call, so it must go out before
    // descriptor 2 is redirected; otherwise it would land in the capture.
    std::fflush(stderr);
    // The duplicate keeps the real error output open while descriptor 2 points at the capture
    // file; it is put back and closed after the call.
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    call();
    // This flush has to come before the restore, or buffered output of the call would go to the
    // real error output and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Descriptor 2 shares its file offset with the capture file, so the writes have moved it to
    // the end; reading starts from 0 again.
    capture.seek(0);
    return QString::fromLocal8Bit(capture.readAll());
}

} // namespace

// m_folder is the path under test and m_dir the directory around it. m_dir lives as long as the
// test object, so whatever a test puts beside m_folder is still there for later tests.
class TestEditCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaultFolderIsTheUsersCache();
    void firstFreeNumber_data();
    void firstFreeNumber();
    void missingFolderIsCreated();
    void folderTextIsNeverAFormat_data();
    void folderTextIsNeverAFormat();
    void unusableFolder_data();
    void unusableFolder();
    void clearRemovesOnlyItsOwnFiles();
    void clearRemovesAnEmptiedFolder();
    void clearLeavesALinkedFolderAlone();
    void clearOfAMissingFolder();
    void cacheFormatOfTheUsersCache();
    void removeDirEmptiesTheCache_data();
    void removeDirEmptiesTheCache();

private:
    void touch(const QString& path);
    QString m_folder;
    QTemporaryDir m_dir;
};

void TestEditCache::init() {
    // A failed check in init makes Qt Test skip the test function, so no test runs without a
    // directory.
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.filePath(QStringLiteral("cache"));
    QDir(m_folder).removeRecursively();
}

// Creates a file of one byte, or cuts an existing one down to it. The folder must exist already. A
// failed check returns from this helper only: the test counts as failed, but its caller goes on.
void TestEditCache::touch(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

void TestEditCache::defaultFolderIsTheUsersCache() {
    TestEnvironment environment;
    EditCache cache;
    QCOMPARE(cache.folder(), environment.home() + QStringLiteral("/.dorvane_cache"));
    QCOMPARE(cache.nextFreeFile(), environment.home() + QStringLiteral("/.dorvane_cache/cache_0.bmp"));
    // A trailing slash changes nothing.
    QCOMPARE(EditCache(m_folder + QStringLiteral("//")).folder(), m_folder);
}

// The last character of an entry says what to create: "/" a folder, "@" a dangling link, anything
// else a file. The mark itself is not part of the name.
void TestEditCache::firstFreeNumber_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QStringList() << "cache_0.bmp";
    QTest::newRow("0 and 1 taken") << QStringList{"cache_0.bmp", "cache_1.bmp"} << "cache_2.bmp";
    QTest::newRow("a gap is reused") << QStringList{"cache_0.bmp", "cache_2.bmp"} << "cache_1.bmp";
    // "cache_00.bmp" is not the name the cache builds for 0, and neither is the .jpg, so 0 is
    // still free.
    QTest::newRow("other files do not count")
        << QStringList{"cache_00.bmp", "cache_0.jpg", "notes.txt"} << "cache_0.bmp";
    QTest::newRow("a folder takes a name") << QStringList{"cache_0.bmp/"} << "cache_1.bmp";
    QTest::newRow("a dangling link takes a name") << QStringList{"cache_0.bmp@"} << "cache_1.bmp";
    QTest::newRow("ten") << QStringList{"cache_0.bmp", "cache_1.bmp", "cache_2.bmp", "cache_3.bmp",
                                        "cache_4.bmp", "cache_5.bmp", "cache_6.bmp", "cache_7.bmp",
                                        "cache_8.bmp", "cache_9.bmp"}
                         << "cache_10.bmp";
}

void TestEditCache::firstFreeNumber() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QVERIFY(QDir().mkpath(m_folder));
    for (const QString& entry : present) {
        if (entry.endsWith('/'))
            QVERIFY(QDir(m_folder).mkdir(entry.chopped(1)));
        else if (entry.endsWith('@'))
            QVERIFY(
                QFile::link(m_dir.filePath(QStringLiteral("nowhere")), m_folder + '/' + entry.chopped(1)));
        else
            touch(m_folder + '/' + entry);
    }
    const EditCache cache(m_folder);
    QString error;
    QCOMPARE(cache.nextFreeFile(&error), m_folder + '/' + expected);
    QVERIFY(error.isEmpty());
    // Naming takes nothing: the same name again, and nothing was created.
    QCOMPARE(cache.nextFreeFile(), m_folder + '/' + expected);
    // exists() follows links, so together with the next check this also shows that nothing was
    // created through the dangling link.
    QVERIFY(!QFileInfo::exists(m_folder + '/' + expected));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("nowhere"))));
}

void TestEditCache::missingFolderIsCreated() {
    const QString nested = m_folder + QStringLiteral("/inner");
    QVERIFY(QDir().mkpath(m_folder));
    const EditCache cache(nested);
    QCOMPARE(cache.nextFreeFile(), nested + QStringLiteral("/cache_0.bmp"));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(nested).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    // The process mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The folder is asked for with 0775 and the mask takes its bits away: a mask of 022 leaves
    // 0755.
    QCOMPARE(int(status.st_mode & 0777), int(0775 & ~mask));
}

void TestEditCache::folderTextIsNeverAFormat_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("printf directives") << QStringLiteral("%s%d%n%%01d");
    QTest::newRow("non-ASCII") << QStringLiteral("扫描 缓存");
    QTest::newRow("a hash") << QStringLiteral("cache_#");
}

void TestEditCache::folderTextIsNeverAFormat() {
    QFETCH(QString, name);
    const QString folder = m_dir.filePath(name);
    // These folders lie beside m_folder, where init does not clear, so the test removes leftovers
    // itself.
    QDir(folder).removeRecursively();
    const EditCache cache(folder);
    const QString first = cache.nextFreeFile();
    QCOMPARE(first, folder + QStringLiteral("/cache_0.bmp"));
    touch(first);
    QCOMPARE(cache.nextFreeFile(), folder + QStringLiteral("/cache_1.bmp"));
    QVERIFY(cache.clear());
    QVERIFY(!QFileInfo::exists(folder));
}

void TestEditCache::unusableFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a folder") << "link";
    QTest::newRow("a parent that is a file") << "parent";
    QTest::newRow("no folder at all") << "empty";
}

// A link is refused even though the folder it leads to could be used. A refusal gives an empty
// name and a reason, and the reason names the path where there is one.
void TestEditCache::unusableFolder() {
    QFETCH(QString, kind);
    QString folder = m_folder;
    if (kind == "file") {
        touch(m_folder);
    } else if (kind == "link") {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("real"))));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("real")), m_folder));
    } else if (kind == "parent") {
        touch(m_folder);
        folder = m_folder + QStringLiteral("/inner");
    } else {
        folder.clear();
    }
    QString error;
    QCOMPARE(EditCache(folder).nextFreeFile(&error), QString());
    QVERIFY2(!error.isEmpty(), "no reason given");
    if (!folder.isEmpty())
        QVERIFY2(error.contains(folder), qPrintable(error));
    // init cannot undo these cases: QDir takes a plain file for a missing folder, and through a
    // link it would empty the target. So the file or link is removed here.
    QFile::remove(m_folder);
}

void TestEditCache::clearRemovesOnlyItsOwnFiles() {
    // A folder with a cache file's name, and with something in it, must outlive the clearing.
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/cache_4.bmp")));
    for (const char* name : {"cache_0.bmp", "cache_12.bmp", "notes.txt", "cache_x.bmp", "cache_1.bmp.bak",
                             "Cache_2.bmp", "cache_4.bmp/inside.bmp"})
        touch(m_folder + '/' + QLatin1String(name));
    // A link named like a cache file: the link goes, its target stays.
    const QString target = m_dir.filePath(QStringLiteral("precious.bmp"));
    touch(target);
    QVERIFY(QFile::link(target, m_folder + QStringLiteral("/cache_3.bmp")));

    QString error;
    QVERIFY2(EditCache(m_folder).clear(&error), qPrintable(error));
    // QDir::System makes the list show dangling links and pipes too, so nothing left behind goes
    // unseen.
    QStringList left = QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    // The match is exact: a capital C, a letter for the number or a further ending each save a
    // file. The sort goes by character code, which puts the capital first.
    QCOMPARE(left,
             (QStringList{"Cache_2.bmp", "cache_1.bmp.bak", "cache_4.bmp", "cache_x.bmp", "notes.txt"}));
    QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/cache_4.bmp/inside.bmp")));
    QVERIFY(QFileInfo::exists(target));
}

void TestEditCache::clearRemovesAnEmptiedFolder() {
    // nextFreeFile creates the folder that touch needs. Once cache_0.bmp exists, the second call
    // gives cache_1.bmp, hence two files.
    const EditCache cache(m_folder);
    touch(cache.nextFreeFile());
    touch(cache.nextFreeFile());
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 2);
    QVERIFY(cache.clear());
    QVERIFY(!QFileInfo::exists(m_folder));
    // The next edit starts at 0 again.
    QCOMPARE(cache.nextFreeFile(), m_folder + QStringLiteral("/cache_0.bmp"));
}

void TestEditCache::clearLeavesALinkedFolderAlone() {
    const QString real = m_dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(real));
    touch(real + QStringLiteral("/cache_0.bmp"));
    QVERIFY(QFile::link(real, m_folder));
    QString error;
    QVERIFY(!EditCache(m_folder).clear(&error));
    QVERIFY2(error.contains(m_folder), qPrintable(error));
    QVERIFY(QFileInfo::exists(real + QStringLiteral("/cache_0.bmp")));
    QVERIFY(QFileInfo(m_folder).isSymLink());
    QFile::remove(m_folder);
}

// Nothing to clear counts as success, for a missing folder and for an empty path alike.
void TestEditCache::clearOfAMissingFolder() {
    QString error;
    QVERIFY(EditCache(m_folder).clear(&error));
    QVERIFY(error.isEmpty());
    QVERIFY(EditCache(QString()).clear());
}

void TestEditCache::cacheFormatOfTheUsersCache() {
    TestEnvironment environment;
    const QString folder = environment.home() + QStringLiteral("/.dorvane_cache");
    QDir(folder).removeRecursively();
    QString format;
    QVERIFY(GetCacheFormat(format));
    QCOMPARE(format, folder + QStringLiteral("/cache_%01d.bmp"));
    QVERIFY(QFileInfo(folder).isDir());
    // "%01d" asks for at least one digit, so 12 is written in full and the format yields the names
    // nextFreeFile gives.
    QCOMPARE(QString::asprintf(format.toUtf8().constData(), 12), folder + QStringLiteral("/cache_12.bmp"));
    // A '%' of the folder's own name is doubled, so the format still takes one number only.
    QCOMPARE(EditCache(m_dir.filePath(QStringLiteral("100%d"))).fileFormat(),
             m_dir.filePath(QStringLiteral("100%%d/cache_%01d.bmp")));
    // No usable folder: no format.
    QVERIFY(QDir(folder).removeRecursively());
    touch(folder);
    QVERIFY(!GetCacheFormat(format));
    QVERIFY(format.isEmpty());
    QFile::remove(folder);
}

// errorOutput is the start of the expected text, since the system's own message may follow it; an
// empty one means that nothing at all may be written.
void TestEditCache::removeDirEmptiesTheCache_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorOutput");
    QTest::newRow("a cache with its files") << "cache" << 0 << "";
    QTest::newRow("no cache at all") << "missing" << 0 << "";
    QTest::newRow("a cache with a pipe named like a cache file") << "pipe" << 0 << "unknow file type!\n";
    QTest::newRow("a link where the cache should be") << "link" << 0 << "unknow file type!\n";
    QTest::newRow("a path that cannot be examined") << "under a file" << -1 << "get directory stat error: ";
}

void TestEditCache::removeDirEmptiesTheCache() {
    QFETCH(QString, kind);
    QFETCH(int, result);
    QFETCH(QString, errorOutput);
    QString folder = m_folder;
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    if (kind == "cache" || kind == "pipe") {
        QVERIFY(QDir().mkpath(m_folder));
        touch(m_folder + QStringLiteral("/cache_0.bmp"));
        touch(m_folder + QStringLiteral("/cache_7.bmp"));
        // The pipe carries a cache file's name but is no regular file: it stays, a line is written
        // about it, and the result is still 0.
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(m_folder + QStringLiteral("/cache_3.bmp")).constData(), 0600),
                     0);
    } else if (kind == "link") {
        QVERIFY(QDir().mkpath(elsewhere));
        touch(elsewhere + QStringLiteral("/cache_0.bmp"));
        QVERIFY(QFile::link(elsewhere, m_folder));
    } else if (kind == "under a file") {
        touch(m_folder);
        folder = m_folder + QStringLiteral("/inner");
    }
    // 99 is neither of the expected results, so a value that was never assigned would show.
    int returned = 99;
    const QString said = errorOutputOf([&] { returned = remove_dir(QFile::encodeName(folder).constData()); });
    QCOMPARE(returned, result);
    // Every text starts with an empty one, so silence needs a comparison of its own.
    if (errorOutput.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.startsWith(errorOutput), qPrintable(said));
    if (kind == "cache")
        QVERIFY(!QFileInfo::exists(m_folder));
    if (kind == "pipe")
        QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"cache_3.bmp"});
    if (kind == "link") {
        QVERIFY(QFileInfo(m_folder).isSymLink());
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/cache_0.bmp")));
    }
    if (kind == "under a file")
        QVERIFY2(said.contains("Not a directory"), qPrintable(said));
    QFile::remove(m_folder);
}

QTEST_GUILESS_MAIN(TestEditCache)
#include "test_editcache.moc"
