// The page list slots of the main window: adding, opening, deleting and clearing pages. The page table is
// the truth: whenever a table change fails, the list is rebuilt from the table, so that row r always shows
// page id r+1 and a click never opens the wrong page.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/Globals.h"
#include "editing/PageWorker.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageStatusLine.h"
#include "pages/PageTable.h"
#include "view/PictureBox.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int StatusLineTimeoutMs = PageStatusLine::ShownForMs;

void printError(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Files that Delete or Empty left in place because the program did not save them (see PageTable).
void reportKeptFiles(QStatusBar* bar, const QStringList& kept) {
    if (kept.isEmpty())
        return;
    printError(kept.join(QLatin1Char('\n')));
    bar->showMessage(
        QCoreApplication::translate("DorvaneMainwindow",
                                    "The pages were deleted, but these files were left in place: %1")
            .arg(kept.join(QStringLiteral("; "))),
        StatusLineTimeoutMs);
}

// Every command that works on the open page.
QList<QAction*> pageCommands(Ui::DorvaneMainwindow* ui) {
    return {ui->transfer_left,   ui->transfer_right,  ui->action_merge_lr, ui->action_merge_tb,
            ui->action_split_lr, ui->action_split_tb, ui->brightness_set,  ui->contrast_set,
            ui->gamma,           ui->sharpen,         ui->hot_pixel,       ui->ripewight,
            ui->action_cut,      ui->correct,         ui->clearblackline};
}

// Puts the item of page `index` for `filename` at row `index` (a row beyond the end appends). Its thumbnail
// comes from `knownIcons` when that holds one for the file, else it is decoded off the GUI thread.
QListWidgetItem* insertPageItem(QMyListWidget* list, int index, const QString& filename,
                                const QHash<QString, QIcon>& knownIcons) {
    QListWidgetItem* item = list->makePageItem(index, filename);
    list->insertItem(index, item);
    const auto known = knownIcons.constFind(filename);
    if (known != knownIcons.constEnd())
        item->setIcon(*known);
    else
        list->requestThumbnail(item, filename);
    return item;
}

} // namespace

// Forgets the open page: nothing is shown, and Save can never write over a page that is gone.
void DorvaneMainwindow::resetOpenPage() {
    dropPendingEdit();
    m_openTicket = 0;
    updatePageWorkState();
    mCurrentItem = 0;
    m_currentItem = nullptr;
    itemname.clear();
    mCurrentfile.clear();
    m_resolution_img.clear();
    m_imageinfo.clear();
    undolist.clear();
    redolist.clear();
    for (QAction* action : pageCommands(ui.get()))
        action->setEnabled(false);
    ui->save->setEnabled(false);
    ui->undo->setEnabled(false);
    ui->redo->setEnabled(false);
    clearPageView();
}

// The first page of a batch (or the page a rebuild opens) becomes the open page; the previous current
// item must not stay selected.
void DorvaneMainwindow::openAsFirstPage(QListWidgetItem* item) {
    QMyListWidget* list = ui->listWidget;
    QListWidgetItem* previous = list->currentItem();
    Qt::ItemFlags previousFlags;
    if (previous) {
        previousFlags = previous->flags();
        previous->setFlags(previousFlags & ~Qt::ItemIsSelectable);
    }
    list->setCurrentItem(item);
    m_currentItem = item;
    if (previous) {
        previous->setSelected(false);
        previous->setFlags(previousFlags);
    }
    mCurrentItem = 0;
    on_listWidget_itemClicked(item);
}

// Fills the list again from the table. openId > 0 opens that page; otherwise the open page stays open,
// under its new id, if it is still in the table. Returns false (the list untouched) when the table cannot
// be read.
bool DorvaneMainwindow::rebuildFromTable(int openId) {
    PageTable table;
    QList<PageRow> rows;
    if (!table.readRows(rows)) {
        printError(table.lastError());
        return false;
    }
    QMyListWidget* list = ui->listWidget;
    // The thumbnails of the items being replaced, by page file, so that a rebuild decodes no page again;
    // a page file just written has its new one.
    QHash<QString, QIcon> icons = list->iconsByFile();
    for (auto written = m_writtenThumbnails.cbegin(); written != m_writtenThumbnails.cend(); ++written)
        icons.insert(written.key(), written.value());
    const QString openFile = mCurrentfile;
    list->clear();
    m_currentItem = nullptr;
    const bool anyToOpen =
        std::any_of(rows.begin(), rows.end(), [openId](const PageRow& row) { return row.id == openId; });
    for (const PageRow& row : rows) {
        QListWidgetItem* item = insertPageItem(list, row.id, row.filename, icons);
        if (anyToOpen && row.id == openId)
            openAsFirstPage(item);
    }
    if (rows.isEmpty()) {
        resetOpenPage();
        return true;
    }
    if (!anyToOpen && mCurrentItem != 0) {
        const auto open = std::find_if(rows.begin(), rows.end(),
                                       [&openFile](const PageRow& row) { return row.filename == openFile; });
        if (open == rows.end()) {
            resetOpenPage();
        } else {
            mCurrentItem = open->id;
            m_currentItem = list->item(open->id - 1);
            list->setCurrentItem(m_currentItem);
        }
    }
    return true;
}

void DorvaneMainwindow::add_listweight(int index, QString filename, bool firstimage) {
    QMyListWidget* list = ui->listWidget;
    // A page that does not fit the list (a split whose row was not recorded, or a list that has drifted
    // from the table) makes the list follow the table instead.
    bool inStep = true;
    if (mSplitImage) {
        PageTable table;
        QList<PageRow> rows;
        inStep = table.readRows(rows) && rows.size() == list->count() + 1 && index >= 0 &&
                 index < rows.size() && rows.at(index).filename == filename;
    } else if (index != list->count() + 1) {
        // Rebuild only where the table knows the page, so the rebuilt list does show it.
        PageTable table;
        QList<PageRow> rows;
        inStep = !(table.readRows(rows) && index >= 1 && index <= rows.size() &&
                   rows.at(index - 1).filename == filename);
    }
    if (!inStep) {
        printError(QStringLiteral("page %1 (%2) does not fit the page list; rebuilding it")
                       .arg(index)
                       .arg(filename));
        rebuildFromTable(mSplitImage || !firstimage ? 0 : index);
        return;
    }
    QListWidgetItem* item = insertPageItem(list, index, filename, m_writtenThumbnails);

    if (mSplitImage) {
        for (int r = 0; r < list->count(); ++r)
            list->item(r)->setText(QMyListWidget::pageLabel(r + 1));
        return;
    }
    if (firstimage)
        openAsFirstPage(item);
}

void DorvaneMainwindow::on_listWidget_itemClicked(QListWidgetItem* item) {
    QMyListWidget* list = ui->listWidget;
    if (!item || list->row(item) < 0)
        return;
    const int id = list->row(item) + 1;
    if (id == mCurrentItem) {
        statusBar()->showMessage(m_imageinfo);
        return;
    }
    // The work on the open page ends first; the page clicked last is opened then.
    if (pageWorkRunning()) {
        m_deferredOpenFile = item->toolTip();
        m_deferredOpenRow = list->row(item);
        statusBar()->showMessage(tr("The page opens when the work on the current page has ended."),
                                 StatusLineTimeoutMs);
        return;
    }
    // An edit that Save has not written is dropped, and the edit cache with it.
    dropPendingEdit();
    mCurrentItem = id;
    m_currentItem = list->currentItem();
    PageTable table;
    if (const std::optional<PageRow> row = table.row(id)) {
        itemname = row->filename;
        mCurrentfile = row->filename;
        m_resolution_img = QString::number(row->resolution);
    } else {
        printError(table.lastError());
    }

    // The shown page goes first: two 1200-dpi pages would need over a gigabyte at once. The page is
    // decoded by the page worker; until it arrives no command works on it.
    clearPageView();
    undolist.clear();
    redolist.clear();
    ui->save->setEnabled(false);
    ui->undo->setEnabled(false);
    ui->redo->setEnabled(false);
    for (QAction* action : pageCommands(ui.get()))
        action->setEnabled(false);
    PageWorkRequest request;
    request.kind = PageWorkRequest::Kind::Open;
    request.file = itemname;
    m_openTicket = m_pageWorker->request(request);
    updatePageWorkState();
}

void DorvaneMainwindow::showOpenedPage(const PageWorkResult& result) {
    if (!result.done()) {
        // A damaged or missing page file: say so, and offer no command that would work on nothing.
        m_imageinfo = result.notice.isEmpty() ? tr("The page file %1 cannot be read").arg(itemname)
                                              : tr("The page file cannot be read: %1").arg(result.notice);
        statusBar()->showMessage(m_imageinfo, StatusLineTimeoutMs);
        clearPageView();
        return;
    }
    m_imageinfo = PageStatusLine::compose(itemname, result.size.width(), result.size.height(),
                                          m_resolution_img, result.fileSize);
    // A page shown though it is cut short says so: its missing part shows as grey or black.
    if (!result.notice.isEmpty())
        m_imageinfo = tr("%1 — %2").arg(m_imageinfo, result.notice);
    statusBar()->showMessage(m_imageinfo, StatusLineTimeoutMs);
    showOnPageView(result.image);

    for (QAction* action : {ui->transfer_left, ui->transfer_right, ui->action_merge_lr, ui->action_merge_tb,
                            ui->action_split_lr, ui->action_split_tb, ui->ripewight, ui->action_cut,
                            ui->correct, ui->clearblackline})
        action->setEnabled(true);
    ui->view_edit->setEnabled(true);
    const bool adjustable = result.depth != 1;
    for (QAction* action : {ui->brightness_set, ui->contrast_set, ui->gamma, ui->sharpen, ui->hot_pixel})
        action->setEnabled(adjustable);
}

void DorvaneMainwindow::listWidget_customContextMenuRequested(QPoint pos) {
    const bool enabled = ui->listWidget->itemAt(pos) != nullptr || mCurrentItem != 0;
    for (QAction* action : {m_deleteSeeds, m_clearSeeds, m_saveimageas})
        action->setEnabled(enabled);
    m_popMenu->popup(QCursor::pos());
}

void DorvaneMainwindow::setListWidgetCurrentIndex(QListWidgetItem* item) {
    if (!item || ui->listWidget->row(item) < 0)
        return;
    ui->listWidget->setCurrentItem(item);
    mCurrentItem = 0;
    on_listWidget_itemClicked(item);
}

void DorvaneMainwindow::deleteImage() {
    // Save, split and merge write page files and the table: the list waits for them.
    if (pageWorkRunning()) {
        refusePageWork();
        return;
    }
    QMyListWidget* list = ui->listWidget;
    if (!list->currentItem() || list->selectedItems().isEmpty()) {
        QMessageBox box(QMessageBox::Information, tr("Prompt"),
                        tr("Please select the image you want to delete"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Prompt of delete"),
                    tr("Do you want to delete the selected image?"), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        DeleteImage(nullptr);
}

void DorvaneMainwindow::clearImageList() {
    if (pageWorkRunning()) {
        refusePageWork();
        return;
    }
    if (ui->listWidget->count() == 0) {
        QMessageBox box(QMessageBox::Information, tr("Prompt"), tr("List is empty"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Prompt of empty"), tr("Clear the list?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        ClearList();
}

void DorvaneMainwindow::DeleteImage(QListWidgetItem* item) {
    QMyListWidget* list = ui->listWidget;
    QList<QListWidgetItem*> doomed;
    int openId = 1;
    if (item) {
        if (list->row(item) < 0)
            return;
        doomed = {item};
        openId = list->row(item);
    } else {
        doomed = list->selectedItems();
    }
    if (doomed.isEmpty())
        return;
    QList<int> ids;
    for (const QListWidgetItem* page : std::as_const(doomed))
        ids.append(QMyListWidget::labelNumber(page));
    std::sort(ids.begin(), ids.end());
    const bool openPageDeleted = ids.contains(mCurrentItem);

    // The table changes first, in one transaction; page files go only after the commit.
    PageTable table;
    if (!table.deletePages(ids)) {
        printError(table.lastError());
        statusBar()->showMessage(tr("The pages could not be deleted: %1").arg(table.lastError()),
                                 StatusLineTimeoutMs);
        rebuildFromTable(0);
        return;
    }
    if (openPageDeleted)
        resetOpenPage();
    if (!rebuildFromTable(openId)) {
        // The table changed but cannot be read back: show nothing rather than stale rows.
        list->clear();
        resetOpenPage();
    }
    reportKeptFiles(statusBar(), table.keptFiles());
}

bool DorvaneMainwindow::ClearList() {
    // The table is emptied first; only then are the page files and the table file removed.
    PageTable table;
    if (!table.clear()) {
        printError(table.lastError());
        statusBar()->showMessage(tr("The pages could not be deleted: %1").arg(table.lastError()),
                                 StatusLineTimeoutMs);
        rebuildFromTable(0);
        return false;
    }
    ui->listWidget->clear();
    resetOpenPage();
    reportKeptFiles(statusBar(), table.keptFiles());
    return true;
}
