// The page edits of the main window: the tools that mark a place on the page, the edits themselves, undo and
// redo through the edit cache, Save back into the page file, and the adjustment dialog and deskew window as
// far as the main window opens them and takes their results.
//
// The work on page files runs in the page worker (editing/PageWorker): the window asks, shows that it is
// busy, keeps painting, and changes the undo lists and the command states only when the result arrives.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "editing/EditCache.h"
#include "editing/PageWorker.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageStatusLine.h"
#include "view/AdvanceImageProcessing.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"
#include "view/imagemagick.h"

#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>

#include <cstdio>
#include <utility>

namespace {

using Kind = PageWorkRequest::Kind;

// How long the status bar shows a short word about the page work.
constexpr int NoticeMs = 5000;

QByteArray listEntry(const QString& file) {
    return QFile::encodeName(file);
}

QString fileOf(const QByteArray& entry) {
    return QFile::decodeName(entry);
}

} // namespace

// ---- Messages and small helpers

void DorvaneMainwindow::promptWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, tr("Prompt"), text, QMessageBox::Ok, this);
    box.exec();
}

void DorvaneMainwindow::promptInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, tr("Prompt"), text, QMessageBox::Ok, this);
    box.exec();
}

QListWidgetItem* DorvaneMainwindow::openPageItem() const {
    return mCurrentItem > 0 ? ui->listWidget->item(mCurrentItem - 1) : nullptr;
}

QListWidgetItem* DorvaneMainwindow::itemOfFile(const QString& file, int row) const {
    QMyListWidget* list = ui->listWidget;
    if (QListWidgetItem* at = list->item(row); at && at->toolTip() == file)
        return at;
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->toolTip() == file)
            return list->item(r);
    return nullptr;
}

bool DorvaneMainwindow::shownFileExists() {
    if (QFileInfo::exists(itemname))
        return true;
    if (!itemname.isEmpty())
        promptWarning(tr("The shown file %1 no longer exists.").arg(itemname));
    return false;
}

// An armed tool belongs to the image it was armed on: after an edit its place would land on another one
// (and a split on an edit-cache file would put a new page into the cache folder).
void DorvaneMainwindow::disarmPageTools() {
    // Only a tool that is armed: disarming repaints the view, which costs a 1200-dpi page some 30 ms.
    if (picturebox->armedTool() != NONEOPT)
        picturebox->setRipewhiteEnable(NONEOPT);
    picturebox->setSplitImage(0);
}

void DorvaneMainwindow::releaseHandTool() {
    ui->action_2->setChecked(false);
    on_action_2_toggled(false);
}

// ---- Page work

// The page the view held (with its reduced copies) is let go in the worker's thread: freeing a 1200-dpi
// page would hold up the window for some 60 ms. It goes once the view has painted what replaced it, since
// freeing that much memory holds up the memory the view takes for its first paint of a page.
void DorvaneMainwindow::showOnPageView(const QImage& image) {
    retirePage(picturebox->takePage());
    picturebox->setImage(image);
}

void DorvaneMainwindow::clearPageView() {
    retirePage(picturebox->takePage());
}

void DorvaneMainwindow::retirePage(QList<QImage> page) {
    if (!m_retiredPage.isEmpty())
        m_pageWorker->dispose(std::exchange(m_retiredPage, {}));
    m_retiredPage = std::move(page);
}

bool DorvaneMainwindow::eventFilter(QObject* watched, QEvent* event) {
    // Queued, the page retired goes right after this paint.
    if (watched == picturebox && event->type() == QEvent::Paint && !m_retiredPage.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { m_pageWorker->dispose(std::exchange(m_retiredPage, {})); }, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

bool DorvaneMainwindow::startPageWork(const PageWorkRequest& request) {
    if (pageWorkRunning()) {
        refusePageWork();
        return false;
    }
    // A tool still armed would mark a place on a page that is about to change.
    disarmPageTools();
    m_work = request;
    m_workTicket = m_pageWorker->request(request);
    updatePageWorkState();
    return true;
}

void DorvaneMainwindow::refusePageWork() {
    statusBar()->showMessage(tr("Please wait until the work on the page has ended."), NoticeMs);
}

void DorvaneMainwindow::updatePageWorkState() {
    const bool working = pageWorkRunning();
    // The group keeps each command's own state and gives it back when it is enabled again.
    m_pageWorkCommands->setEnabled(!working);
    ui->listWidget->setDragEnabled(!working);
    QString text;
    if (working) {
        switch (m_work.kind) {
        case Kind::Rotate:
            text = tr("Turning the page ...");
            break;
        case Kind::Crop:
            text = tr("Cropping the page ...");
            break;
        case Kind::WipeWhite:
            text = tr("Wiping the area white ...");
            break;
        case Kind::ClearSide:
            text = tr("Removing the black border ...");
            break;
        case Kind::Show:
            text = tr("Showing the page ...");
            break;
        case Kind::Save:
            text = tr("Saving the page ...");
            break;
        case Kind::Split:
            text = tr("Splitting the page ...");
            break;
        case Kind::Merge:
            text = tr("Combining the pages ...");
            break;
        default:
            text = tr("Working on the page ...");
            break;
        }
    } else if (m_openTicket != 0) {
        text = tr("Opening %1 ...").arg(QFileInfo(itemname).fileName());
    }
    m_pageWorkLabel->setText(text);
    m_pageWorkLabel->setVisible(!text.isEmpty());
    m_pageWorkBar->setVisible(!text.isEmpty());
}

void DorvaneMainwindow::pageWorkFinished(PageWorkResult result) {
    if (result.ticket == m_openTicket) {
        m_openTicket = 0;
        showOpenedPage(result);
        updatePageWorkState();
        return;
    }
    // Anything else unasked for (an opening replaced by a later one, the emptying of the cache) is done.
    if (result.ticket != m_workTicket)
        return;
    m_workTicket = 0;
    updatePageWorkState();
    switch (result.request.kind) {
    case Kind::Rotate:
    case Kind::Crop:
    case Kind::WipeWhite:
    case Kind::ClearSide:
        editFinished(result);
        break;
    case Kind::Show:
        stepFinished(result);
        break;
    case Kind::Save:
        saveFinished(result);
        break;
    case Kind::Split:
        splitFinished(result);
        break;
    case Kind::Merge:
        mergeFinished(result);
        break;
    default:
        break;
    }
    if (!pageWorkRunning())
        openDeferredPage();
}

void DorvaneMainwindow::openDeferredPage() {
    if (m_deferredOpenFile.isEmpty())
        return;
    QListWidgetItem* item = itemOfFile(m_deferredOpenFile, m_deferredOpenRow);
    m_deferredOpenFile.clear();
    m_deferredOpenRow = -1;
    if (!item)
        return;
    ui->listWidget->setCurrentItem(item);
    on_listWidget_itemClicked(item);
}

void DorvaneMainwindow::finishPageWork() {
    if (!m_pageWorker)
        return;
    // Whatever runs is let to end, so no page file is left half replaced and no cache file half written.
    if (!m_pageWorker->waitUntilIdle(PageWorkCloseTimeoutMs)) {
        std::fprintf(stderr, "close: the page work did not end within %d ms\n", PageWorkCloseTimeoutMs);
        return;
    }
    // An edit that Save has not written is lost with the window; its files go with it.
    remove_dir(QFile::encodeName(EditCache().folder()).constData());
}

bool DorvaneMainwindow::editPending() const {
    return !undolist.isEmpty() || !redolist.isEmpty() || itemname != mCurrentfile;
}

void DorvaneMainwindow::dropPendingEdit() {
    if (!editPending())
        return;
    undolist.clear();
    redolist.clear();
    dropPendingEditFiles();
}

void DorvaneMainwindow::dropPendingEditFiles() {
    PageWorkRequest clear;
    clear.kind = Kind::ClearCache;
    m_pageWorker->request(clear);
}

// ---- Recording an edit

void DorvaneMainwindow::recordEdit(const QString& cacheFile, const QImage& shown) {
    undolist.append(listEntry(itemname));
    redolist = {listEntry(cacheFile)};
    itemname = cacheFile;
    showOnPageView(shown);
    disarmPageTools();
    for (QAction* action :
         {ui->action_split_tb, ui->action_split_lr, ui->action_merge_lr, ui->action_merge_tb})
        action->setEnabled(false);
    ui->save->setEnabled(true);
    ui->undo->setEnabled(true);
    ui->redo->setEnabled(false);
}

void DorvaneMainwindow::editFinished(const PageWorkResult& result) {
    // A click on another page waits for the edit; only a page that went meanwhile (deleted with the list)
    // leaves the result to no one, and its file goes with the cache.
    if (result.request.file != itemname) {
        if (result.done())
            dropPendingEditFiles();
        return;
    }
    if (result.outcome == PageWorkResult::Outcome::Unchanged)
        return;
    if (!result.done()) {
        QString failure;
        switch (result.request.kind) {
        case Kind::Rotate:
            failure = tr("The page could not be rotated");
            break;
        case Kind::Crop:
            failure = tr("The page could not be cropped");
            break;
        case Kind::WipeWhite:
            failure = tr("The area could not be wiped white");
            break;
        default:
            failure = tr("The black border could not be removed");
            break;
        }
        // Nothing is recorded: Save and Undo stay as they were.
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, result.error));
        return;
    }
    recordEdit(result.file, result.image);
}

// ---- The edits

namespace {

PageWorkRequest editRequest(Kind kind, const QString& file, int x = 0, int y = 0, int w = 0, int h = 0) {
    PageWorkRequest request;
    request.kind = kind;
    request.file = file;
    request.area = QRect(x, y, w, h);
    return request;
}

} // namespace

int DorvaneMainwindow::pxo_Rotate(const QString& filename, int rotate) {
    PageWorkRequest request = editRequest(Kind::Rotate, filename);
    request.angle = rotate;
    return startPageWork(request) ? 1 : 0;
}

int DorvaneMainwindow::pxo_imageCut(const QString& filename, int pos_x, int pos_y, int width, int height) {
    return startPageWork(editRequest(Kind::Crop, filename, pos_x, pos_y, width, height)) ? 1 : 0;
}

int DorvaneMainwindow::pxo_WipeWhite(const QString& filename, int pos_x, int pos_y, int width, int height,
                                     int red, int green, int blue) {
    // The window only ever wipes white, which is what the work paints.
    Q_UNUSED(red);
    Q_UNUSED(green);
    Q_UNUSED(blue);
    return startPageWork(editRequest(Kind::WipeWhite, filename, pos_x, pos_y, width, height)) ? 1 : 0;
}

int DorvaneMainwindow::pxo_ClearSide(const QString& filename, int pos_x, int pos_y, int width, int height) {
    return startPageWork(editRequest(Kind::ClearSide, filename, pos_x, pos_y, width, height)) ? 1 : 0;
}

void DorvaneMainwindow::on_transfer_left_triggered() {
    pxo_Rotate(itemname, 90);
}

void DorvaneMainwindow::on_transfer_right_triggered() {
    pxo_Rotate(itemname, 270);
}

void DorvaneMainwindow::mImagemagick(int rotate) {
    // Both senders mean a clockwise turn, the deskew line's 90 and 270 included; the rotate edit turns
    // exact quarter turns the other way, so those go to it as the counter-clockwise equivalent.
    const int turn = ((rotate % 360) + 360) % 360;
    pxo_Rotate(itemname, turn % 90 == 0 ? (360 - turn) % 360 : rotate);
}

void DorvaneMainwindow::getselectedRect(QRect rect, int index) {
    // A rectangle's size is right - left by bottom - top, as the page view reports it.
    const int x = rect.left(), y = rect.top();
    const int w = rect.right() - rect.left(), h = rect.bottom() - rect.top();
    switch (index) {
    case RIPEWHITE:
        pxo_WipeWhite(itemname, x, y, w, h, 255, 255, 255);
        break;
    case REMOVEBL:
        pxo_ClearSide(itemname, x, y, w, h);
        break;
    case IMAGECUT:
        pxo_imageCut(itemname, x, y, w, h);
        break;
    default:
        break;
    }
}

// ---- Undo, redo and Save

int DorvaneMainwindow::pxo_Undo(QString& cache_image) {
    cache_image.clear();
    if (undolist.isEmpty())
        return 0;
    const QByteArray previous = undolist.takeLast();
    redolist.append(previous);
    cache_image = fileOf(previous);
    return 1;
}

int DorvaneMainwindow::pxo_Redo(QString& cache_image) {
    cache_image.clear();
    if (redolist.size() < 2)
        return 0;
    undolist.append(redolist.takeLast());
    cache_image = fileOf(redolist.last());
    return 1;
}

void DorvaneMainwindow::applyUndo(const QImage& shown) {
    QString file;
    pxo_Undo(file);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        itemname = file;
        if (!shown.isNull())
            showOnPageView(shown);
    }
    if (undolist.isEmpty()) {
        ui->undo->setEnabled(false);
        ui->save->setEnabled(false);
    }
    if (redolist.size() > 1)
        ui->redo->setEnabled(true);
}

void DorvaneMainwindow::applyRedo(const QImage& shown) {
    QString file;
    pxo_Redo(file);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        itemname = file;
        if (!shown.isNull())
            showOnPageView(shown);
    }
    if (!undolist.isEmpty()) {
        ui->undo->setEnabled(true);
        ui->save->setEnabled(true);
    }
    if (redolist.size() == 1)
        ui->redo->setEnabled(false);
}

void DorvaneMainwindow::on_undo_triggered() {
    if (pageWorkRunning()) {
        refusePageWork();
        return;
    }
    const QString file = undolist.isEmpty() ? QString() : fileOf(undolist.last());
    // A step to a file that is gone moves the lists and shows nothing new: there is nothing to decode.
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        applyUndo({});
        return;
    }
    PageWorkRequest request;
    request.kind = Kind::Show;
    request.file = file;
    m_stepIsUndo = true;
    startPageWork(request);
}

void DorvaneMainwindow::on_redo_triggered() {
    if (pageWorkRunning()) {
        refusePageWork();
        return;
    }
    const QString file = redolist.size() < 2 ? QString() : fileOf(redolist.at(redolist.size() - 2));
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        applyRedo({});
        return;
    }
    PageWorkRequest request;
    request.kind = Kind::Show;
    request.file = file;
    m_stepIsUndo = false;
    startPageWork(request);
}

void DorvaneMainwindow::stepFinished(const PageWorkResult& result) {
    // The step lands on the file it decoded, or moves the lists and shows nothing new when that failed.
    if (m_stepIsUndo)
        applyUndo(result.image);
    else
        applyRedo(result.image);
}

void DorvaneMainwindow::on_save_triggered() {
    if (pageWorkRunning()) {
        refusePageWork();
        return;
    }
    if (itemname == mCurrentfile) {
        finishSaveState();
        return;
    }
    PageWorkRequest request;
    request.kind = Kind::Save;
    request.file = itemname;
    request.pageFile = mCurrentfile;
    startPageWork(request);
}

void DorvaneMainwindow::finishSaveState() {
    undolist.clear();
    redolist.clear();
    for (QAction* action :
         {ui->action_split_tb, ui->action_split_lr, ui->action_merge_lr, ui->action_merge_tb})
        action->setEnabled(true);
    ui->save->setEnabled(false);
    ui->undo->setEnabled(false);
    ui->redo->setEnabled(false);
}

void DorvaneMainwindow::saveFinished(const PageWorkResult& result) {
    if (result.request.pageFile != mCurrentfile) {
        // The page is no longer open (the list was rebuilt meanwhile); its item still gets its thumbnail.
        if (result.done())
            if (QListWidgetItem* item = itemOfFile(result.request.pageFile))
                ui->listWidget->showThumbnail(item, result.thumbnail);
        return;
    }
    if (result.outcome == PageWorkResult::Outcome::Failed) {
        // The page file is as it was; the edit, its cache files and the undo lists stay, so nothing is
        // lost and Save can be tried again.
        promptWarning(tr("The edited page could not be saved to %1: %2\nThe page file is unchanged and "
                         "the edit is kept.")
                          .arg(mCurrentfile, result.error));
        return;
    }
    itemname = mCurrentfile;
    if (result.outcome == PageWorkResult::Outcome::EditGone) {
        // The edit's file is gone: the page file as it is becomes the shown file again.
        if (!result.image.isNull())
            showOnPageView(result.image);
    } else {
        m_imageinfo = PageStatusLine::compose(mCurrentfile, result.size.width(), result.size.height(),
                                              m_resolution_img, result.fileSize);
        statusBar()->showMessage(m_imageinfo, PageStatusLine::ShownForMs);
        // The open page's item, wherever the keyboard has moved the list's current item meanwhile.
        if (QListWidgetItem* item = openPageItem())
            ui->listWidget->showThumbnail(item, result.thumbnail);
    }
    finishSaveState();
}

// ---- Tools that mark a place on the page

void DorvaneMainwindow::on_action_2_toggled(bool checked) {
    m_scrollArea->setMouseMoveEnable(checked);
    m_scrollArea->setCursor(checked ? Qt::OpenHandCursor : Qt::ArrowCursor);
    picturebox->setRipewhiteEnable(NONEOPT);
}

void DorvaneMainwindow::armPageTool(int tool, int splitDirection) {
    if (!shownFileExists())
        return;
    releaseHandTool();
    picturebox->setRipewhiteEnable(IMAGE_OPTION(tool));
    if (splitDirection != 0)
        picturebox->setSplitImage(splitDirection);
}

void DorvaneMainwindow::on_ripewight_triggered() {
    armPageTool(RIPEWHITE);
}

void DorvaneMainwindow::on_clearblackline_triggered() {
    armPageTool(REMOVEBL);
}

void DorvaneMainwindow::on_action_cut_triggered() {
    armPageTool(IMAGECUT);
}

void DorvaneMainwindow::on_correct_triggered() {
    if (!shownFileExists())
        return;
    releaseHandTool();
    mImgmagick->setImage(QFile::encodeName(itemname).constData());
    mImgmagick->setrotate(0);
    mImgmagick->show();
}

void DorvaneMainwindow::on_correct_toggled(bool) {
    releaseHandTool();
    picturebox->setRipewhiteEnable(IMAGEMAGICK);
}

// ---- The adjustment dialog

void DorvaneMainwindow::openAdjustmentDialog(std::initializer_list<int> tabs, const QString& file) {
    for (int tab : tabs)
        m_advaceImageProcessing->setTabEnable(tab);
    m_advaceImageProcessing->setCurImage(file);
    m_advaceImageProcessing->show();
}

// The adjustments read the shown file, so they chain on a pending edit.
void DorvaneMainwindow::on_brightness_set_triggered() {
    openAdjustmentDialog({BANDC}, itemname);
}

void DorvaneMainwindow::on_contrast_set_triggered() {
    openAdjustmentDialog({BANDC}, itemname);
}

void DorvaneMainwindow::on_gamma_triggered() {
    openAdjustmentDialog({GAMMA}, itemname);
}

void DorvaneMainwindow::on_sharpen_triggered() {
    openAdjustmentDialog({SHARPENING}, itemname);
}

void DorvaneMainwindow::on_hot_pixel_triggered() {
    openAdjustmentDialog({HOTPIXEL}, itemname);
}

void DorvaneMainwindow::on_action_triggered() {
    QFileDialog dialog(this, tr("Select the file"), QStringLiteral("/tmp/"),
                       QStringLiteral("JPG(*.jpg *.jpeg *.bmp);;TIFF(*.tif *.tiff);;BMP(*.bmp)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    openAdjustmentDialog({COLOR_CORRECT, GAMMA, BANDC}, dialog.selectedFiles().first());
}

void DorvaneMainwindow::slot_advanceimage_processing(QString cache) {
    // Without an open page the result belongs to no page: recording it would let Save write nowhere.
    if (mCurrentfile.isEmpty()) {
        promptInformation(
            tr("No page is open, so the adjusted image was not applied to a page. It is kept "
               "in %1 until the edit cache is emptied, at the latest when the program is closed.")
                .arg(cache));
        return;
    }
    // The dialog's own result is shown: it is what was just written.
    recordEdit(cache, m_advaceImageProcessing->getCurImage());
}
