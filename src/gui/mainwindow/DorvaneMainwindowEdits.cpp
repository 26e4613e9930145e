// The page edits of the main window: the tools that mark a place on the page, the edits themselves (the
// pixel work lives in editing/), undo and redo through the edit cache, Save back into the page file, and
// the adjustment dialog and deskew window as far as the main window opens them and takes their results.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "editing/EditCache.h"
#include "editing/EditImageFiles.h"
#include "editing/PageEdits.h"
#include "imaging/FreeImageBitmap.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageImageLoader.h"
#include "pages/PageStatusLine.h"
#include "view/AdvanceImageProcessing.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"
#include "view/imagemagick.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QStatusBar>

#include <cstdio>

namespace {

QByteArray listEntry(const QString& file) {
    return QFile::encodeName(file);
}

QString fileOf(const QByteArray& entry) {
    return QFile::decodeName(entry);
}

// The edits paint pages of 1, 8, 24 and 32 bits; any other depth is painted in colour.
bool makePaintable(FreeImageBitmap& page, QString* error) {
    if (PageEdits::paintableDepth(page.get()))
        return true;
    FreeImageBitmap colour(FreeImage_ConvertTo24Bits(page.get()));
    if (!colour) {
        *error = QStringLiteral("the page's pixel format cannot be edited");
        return false;
    }
    page = std::move(colour);
    return true;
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

bool DorvaneMainwindow::shownFileExists() {
    if (QFileInfo::exists(itemname))
        return true;
    if (!itemname.isEmpty())
        promptWarning(tr("The shown file %1 no longer exists.").arg(itemname));
    return false;
}

void DorvaneMainwindow::showShownFile() {
    const QImage image = PageImageLoader::load(itemname);
    if (!image.isNull())
        picturebox->setImage(image);
}

// An armed tool belongs to the image it was armed on: after an edit its place would land on another one
// (and a split on an edit-cache file would put a new page into the cache folder).
void DorvaneMainwindow::disarmPageTools() {
    picturebox->setRipewhiteEnable(NONEOPT);
    picturebox->setSplitImage(0);
}

void DorvaneMainwindow::releaseHandTool() {
    ui->action_2->setChecked(false);
    on_action_2_toggled(false);
}

// ---- Recording an edit

bool DorvaneMainwindow::storeEdit(FreeImageBitmap&& result, const QString& failure) {
    FreeImageBitmap edited = std::move(result);
    QString error;
    const QString cacheFile = EditCache().nextFreeFile(&error);
    if (!cacheFile.isEmpty())
        error = EditImageFiles::writeCacheFile(edited.get(), cacheFile);
    if (cacheFile.isEmpty() || !error.isEmpty()) {
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, error));
        return false;
    }
    edited.reset();
    recordEdit(cacheFile, PageImageLoader::load(cacheFile));
    return true;
}

void DorvaneMainwindow::recordEdit(const QString& cacheFile, const QImage& shown) {
    undolist.append(listEntry(itemname));
    redolist = {listEntry(cacheFile)};
    itemname = cacheFile;
    picturebox->setImage(shown);
    disarmPageTools();
    for (QAction* action :
         {ui->action_split_tb, ui->action_split_lr, ui->action_merge_lr, ui->action_merge_tb})
        action->setEnabled(false);
    ui->save->setEnabled(true);
    ui->undo->setEnabled(true);
    ui->redo->setEnabled(false);
}

// ---- The edits

int DorvaneMainwindow::pxo_Rotate(const QString& filename, int rotate) {
    const QString failure = tr("The page could not be rotated");
    QString error;
    FreeImageBitmap page = EditImageFiles::load(filename, &error);
    if (page)
        error = PageEdits::turnRefusal(page.get(), rotate);
    if (page && error.isEmpty()) {
        FreeImageBitmap turned = PageEdits::rotated(page.get(), rotate);
        page.reset();
        if (turned)
            return storeEdit(std::move(turned), failure) ? 1 : 0;
        error = QStringLiteral("not enough memory to turn the page");
    }
    // Nothing is recorded: Save and Undo stay as they were.
    promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, error));
    return 0;
}

int DorvaneMainwindow::pxo_imageCut(const QString& filename, int pos_x, int pos_y, int width, int height) {
    const QString failure = tr("The page could not be cropped");
    QString error;
    const FreeImageBitmap page = EditImageFiles::load(filename, &error);
    if (!page) {
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, error));
        return 0;
    }
    int x = pos_x, y = pos_y, w = width, h = height;
    // A selection outside the page, or one of no row or column, crops nothing.
    if (!correct_slide(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get())), &x, &y, &w,
                       &h) ||
        w <= 0 || h <= 0)
        return 0;
    FreeImageBitmap crop = PageEdits::cropped(page.get(), x, y, w, h);
    if (!crop) {
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, tr("not enough memory")));
        return 0;
    }
    return storeEdit(std::move(crop), failure) ? 1 : 0;
}

int DorvaneMainwindow::pxo_WipeWhite(const QString& filename, int pos_x, int pos_y, int width, int height,
                                     int red, int green, int blue) {
    const QString failure = tr("The area could not be wiped white");
    QString error;
    FreeImageBitmap page = EditImageFiles::load(filename, &error);
    if (!page || !makePaintable(page, &error)) {
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, error));
        return 0;
    }
    if (!PageEdits::wipe(page.get(), pos_x, pos_y, width, height, red, green, blue))
        return 0;
    return storeEdit(std::move(page), failure) ? 1 : 0;
}

int DorvaneMainwindow::pxo_ClearSide(const QString& filename, int pos_x, int pos_y, int width, int height) {
    const QString failure = tr("The black border could not be removed");
    QString error;
    FreeImageBitmap page = EditImageFiles::load(filename, &error);
    if (!page || !makePaintable(page, &error)) {
        promptWarning(tr("%1: %2\nNothing was changed.").arg(failure, error));
        return 0;
    }
    // An area outside the page leaves it as it is, and that is recorded as an edit all the same.
    remove_blackboard(page.get(), pos_x, pos_y, width, height, true);
    return storeEdit(std::move(page), failure) ? 1 : 0;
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

void DorvaneMainwindow::on_undo_triggered() {
    QString file;
    pxo_Undo(file);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        itemname = file;
        showShownFile();
    }
    if (undolist.isEmpty()) {
        ui->undo->setEnabled(false);
        ui->save->setEnabled(false);
    }
    if (redolist.size() > 1)
        ui->redo->setEnabled(true);
}

void DorvaneMainwindow::on_redo_triggered() {
    QString file;
    pxo_Redo(file);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        itemname = file;
        showShownFile();
    }
    if (!undolist.isEmpty()) {
        ui->undo->setEnabled(true);
        ui->save->setEnabled(true);
    }
    if (redolist.size() == 1)
        ui->redo->setEnabled(false);
}

void DorvaneMainwindow::on_save_triggered() {
    if (itemname != mCurrentfile && QFileInfo::exists(itemname)) {
        QString error;
        FreeImageBitmap edited = EditImageFiles::load(itemname, &error);
        int width = 0, height = 0;
        if (edited) {
            width = int(FreeImage_GetWidth(edited.get()));
            height = int(FreeImage_GetHeight(edited.get()));
            const FREE_IMAGE_FORMAT format = EditImageFiles::formatFromName(mCurrentfile);
            error =
                EditImageFiles::writePageFile(edited.get(), mCurrentfile, EditImageFiles::saveFlags(format));
        }
        if (!error.isEmpty()) {
            // The page file is as it was; the edit, its cache files and the undo lists stay, so nothing is
            // lost and Save can be tried again.
            promptWarning(tr("The edited page could not be saved to %1: %2\nThe page file is unchanged and "
                             "the edit is kept.")
                              .arg(mCurrentfile, error));
            return;
        }
        edited.reset();
        QString cacheError;
        if (!EditCache().clear(&cacheError))
            std::fprintf(stderr, "%s\n", cacheError.toLocal8Bit().constData());
        m_imageinfo = PageStatusLine::compose(mCurrentfile, width, height, m_resolution_img,
                                              QFileInfo(mCurrentfile).size());
        statusBar()->showMessage(m_imageinfo, PageStatusLine::ShownForMs);
        itemname = mCurrentfile;
    } else if (itemname != mCurrentfile) {
        // The edit's file is gone: the page file as it is becomes the shown file again.
        itemname = mCurrentfile;
        showShownFile();
    }
    undolist.clear();
    redolist.clear();
    for (QAction* action :
         {ui->action_split_tb, ui->action_split_lr, ui->action_merge_lr, ui->action_merge_tb})
        action->setEnabled(true);
    ui->save->setEnabled(false);
    ui->undo->setEnabled(false);
    ui->redo->setEnabled(false);
    // The open page's item, wherever the keyboard has moved the list's current item meanwhile.
    if (QListWidgetItem* item = openPageItem())
        ui->listWidget->requestThumbnail(item, mCurrentfile);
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
            tr("No page is open, so the adjusted image was not applied to a page. It is kept in %1.")
                .arg(cache));
        return;
    }
    // The dialog's own result is shown: it is what was just written.
    recordEdit(cache, m_advaceImageProcessing->getCurImage());
}
