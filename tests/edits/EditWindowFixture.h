#pragma once

#include "DorvaneMainwindowTestAccess.h"
#include "EditFixtures.h"
#include "PageFile.h"
#include "PageWorkWait.h"
#include "TestEnvironment.h"

#include "common/Globals.h"
#include "imaging/FreeImageBitmap.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageTable.h"
#include "view/PictureBox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

#include <FreeImage.h>

#include <memory>

// The main window offscreen in a private HOME, with page files written by the library directly (so the
// checks never depend on the code under test to make their fixtures), recorded in the real page table and
// handed to the page list as the save thread hands them over.
class EditWindowFixture {
public:
    TestEnvironment environment;
    std::unique_ptr<DorvaneMainwindow> window;
    PictureBox* view = nullptr;
    QMyListWidget* list = nullptr;

    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*window); }

    QString folder() const { return environment.home() + QStringLiteral("/scan-image"); }
    QString cacheFolder() const { return environment.home() + QStringLiteral("/.dorvane_cache"); }
    QString cacheFile(int n) const { return cacheFolder() + QStringLiteral("/cache_%1.bmp").arg(n); }

    bool open() {
        // Every test starts from an empty page folder, table included (a test may leave it unusable).
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        QDir(cacheFolder()).removeRecursively();
        QFile::remove(cacheFolder());
        undolist.clear();
        redolist.clear();
        window = std::make_unique<DorvaneMainwindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        view = window->findChild<PictureBox*>();
        list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
        return view && list;
    }
    void close() {
        if (window)
            settle();
        if (list)
            list->waitForThumbnails(60000);
        PageTable().clear();
        window.reset();
        view = nullptr;
        list = nullptr;
    }

    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    bool enabled(const char* name) const { return action(name)->isEnabled(); }
    // Waits until the window has taken the results of the page work it started.
    bool settle() const { return waitForPageWork(*window); }
    // Triggers a command and waits for the page work it starts.
    bool trigger(const char* name) const {
        action(name)->trigger();
        return settle();
    }

    // Writes the bitmap as a page file in the page folder, in the format its name says, with the library's
    // default options.
    QString writePage(const QString& name, FIBITMAP* bitmap) const {
        const QString file = folder() + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(encoded.constData());
        return FreeImage_Save(fif, bitmap, encoded.constData(), 0) ? file : QString();
    }
    // Records the page in the table and hands it to the window; the first page of a batch is opened.
    int addPage(const QString& file, bool first, int resolution = 300) {
        PageRow row;
        row.path = folder();
        row.filename = file;
        row.type = QFileInfo(file).suffix();
        row.resolution = resolution;
        const int id = PageTable().append(row);
        if (id > 0)
            window->add_listweight(id, file, first);
        // The first page of a batch is opened: its page is decoded by the page worker.
        return id > 0 && first && !settle() ? -1 : id;
    }
    // Writes and adds pages page-1.bmp ... page-n.bmp (24-bit colour, each its own size: 6 + i by 5).
    QStringList addColourPages(int count) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const FreeImageBitmap page = EditFixtures::colourBitmap(6 + i, 5);
            const QString file = writePage(QStringLiteral("page-%1.bmp").arg(i + 1), page.get());
            if (file.isEmpty() || addPage(file, i == 0) != i + 1)
                return {};
            files << file;
        }
        return files;
    }
    bool openPage(int row) {
        list->setCurrentItem(list->item(row));
        window->on_listWidget_itemClicked(list->item(row));
        return settle();
    }

    QStringList tooltips() const {
        QStringList files;
        for (int r = 0; r < list->count(); ++r)
            files << list->item(r)->toolTip();
        return files;
    }
    QStringList labels() const {
        QStringList texts;
        for (int r = 0; r < list->count(); ++r)
            texts << list->item(r)->text();
        return texts;
    }
    QList<PageRow> rows() const {
        QList<PageRow> all;
        PageTable().readRows(all);
        return all;
    }
    QStringList tableFiles() const {
        QStringList files;
        for (const PageRow& row : rows())
            files << row.filename;
        return files;
    }
    QStringList cacheFiles() const {
        return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QStringList undoFiles() const { return decoded(undolist); }
    QStringList redoFiles() const { return decoded(redolist); }

    // Takes every free block of the (small) file system that holds `folder`, with the file "filler".
    static bool fillUp(const QString& folder) {
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static QStringList decoded(const QList<QByteArray>& entries) {
        QStringList files;
        for (const QByteArray& entry : entries)
            files << QFile::decodeName(entry);
        return files;
    }
};
