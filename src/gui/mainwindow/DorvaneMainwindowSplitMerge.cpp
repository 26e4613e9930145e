// Split and merge: they work on the page files and the page table directly, not through the edit cache,
// and cannot be undone. Neither ever leaves a half-done change: every file is written in full before a page
// file is replaced, and the page table changes only when the files it will name are in place.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/ImageTypes.h"
#include "editing/EditImageFiles.h"
#include "editing/SplitMerge.h"
#include "imaging/FreeImageBitmap.h"
#include "imaging/SafeImageFile.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageImageLoader.h"
#include "pages/PageTable.h"
#include "view/PictureBox.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>

#include <optional>
#include <utility>

namespace {

// Whether two page files are one file on disk (the same path, or two paths to it).
bool sameFile(const QString& first, const QString& second) {
    if (first == second)
        return true;
    const QString a = QFileInfo(first).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(second).canonicalFilePath();
}

} // namespace

void DorvaneMainwindow::on_action_split_tb_triggered() {
    armPageTool(SPLITIMAGE, SplitMerge::SplitHorizontal);
}

void DorvaneMainwindow::on_action_split_lr_triggered() {
    armPageTool(SPLITIMAGE, SplitMerge::SplitVertical);
}

void DorvaneMainwindow::getselectedSplitPoint(QPoint splitpos, int option) {
    if (option != SplitMerge::SplitHorizontal && option != SplitMerge::SplitVertical)
        return;
    if (mCurrentItem == 0 || mCurrentfile.isEmpty())
        return;
    // Split works on the page file; a line drawn on an edit that is not saved would split something else.
    if (itemname != mCurrentfile) {
        promptInformation(tr("The page has an edit that is not saved. Save or undo the edit before you split "
                             "the page."));
        return;
    }
    SplitImage(itemname, option == SplitMerge::SplitHorizontal ? splitpos.y() : splitpos.x(), option);
}

int DorvaneMainwindow::SplitImage(const QString& filename, int pos, int option) {
    if (option != SplitMerge::SplitHorizontal && option != SplitMerge::SplitVertical)
        return -1;
    QString error;
    FreeImageBitmap page = EditImageFiles::load(filename, &error);
    if (!page) {
        // Said as it is: a page that cannot be loaded has no edge to draw a line to.
        promptWarning(tr("The page could not be split: %1\nThe page is unchanged.").arg(error));
        return 0;
    }
    const int width = page ? int(FreeImage_GetWidth(page.get())) : 0;
    const int height = page ? int(FreeImage_GetHeight(page.get())) : 0;
    if (!SplitMerge::leavesTwoParts(width, height, pos, option)) {
        promptInformation(tr("Lines cannot be drawn to the edge of the image"));
        return 0;
    }
    const QString failure = tr("The page could not be split: %1\nThe page is unchanged.");
    PageTable table;
    const std::optional<PageRow> row = table.row(mCurrentItem);
    if (!row || row->filename != filename) {
        promptWarning(
            failure.arg(row ? tr("the page list does not match the page table")
                            : tr("its row in the page table cannot be read (%1)").arg(table.lastError())));
        return 0;
    }
    const QString newFile = SplitMerge::newPageFileName(filename);
    if (newFile.isEmpty()) {
        promptWarning(failure.arg(tr("no free file name is left for the new page")));
        return 0;
    }
    FreeImageBitmap first, second;
    if (!SplitMerge::split(page.get(), pos, option, &first, &second)) {
        promptWarning(failure.arg(tr("not enough memory")));
        return 0;
    }
    page.reset();

    // Both parts are written in full first: the new page into its own file, the part that stays into a
    // file beside the page that replaces it only once the new page's row is in the table.
    StagedImageFile keptPart(filename);
    error = EditImageFiles::stagePageFile(first.get(), keptPart, 0);
    first.reset();
    if (error.isEmpty())
        error = EditImageFiles::writePageFile(second.get(), newFile, 0);
    second.reset();
    if (!error.isEmpty()) {
        promptWarning(failure.arg(error));
        return 0;
    }
    PageRow added = *row;
    added.filename = newFile;
    if (!table.insertAt(row->id + 1, added)) {
        QFile::remove(newFile);
        promptWarning(failure.arg(tr("the page table cannot be changed (%1)").arg(table.lastError())));
        return 0;
    }
    error = keptPart.commit();
    if (!error.isEmpty()) {
        // The new page goes again, with its row, so the table and the files stay in step.
        PageTable rollback;
        if (!rollback.deletePages({row->id + 1}))
            promptWarning(tr("The new page %1 could not be taken out of the page table again: %2")
                              .arg(newFile, rollback.lastError()));
        promptWarning(failure.arg(error));
        return 0;
    }

    mSplitImage = true;
    add_listweight(mCurrentItem, newFile, false);
    mSplitImage = false;
    const QImage shown = PageImageLoader::load(filename);
    if (!shown.isNull())
        picturebox->setImage(shown);
    if (QListWidgetItem* item = openPageItem())
        ui->listWidget->requestThumbnail(item, filename);
    return 1;
}

void DorvaneMainwindow::on_action_merge_lr_triggered() {
    mergeSelectedPages(SplitMerge::MergeSideBySide);
}

void DorvaneMainwindow::on_action_merge_tb_triggered() {
    mergeSelectedPages(SplitMerge::MergeOneAboveTheOther);
}

void DorvaneMainwindow::mergeSelectedPages(int layout) {
    QMyListWidget* list = ui->listWidget;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.size() != 2) {
        promptInformation(tr("Please select two images to be combined"));
        return;
    }
    QListWidgetItem* kept = selected.at(0);
    QListWidgetItem* removed = selected.at(1);
    if (QMyListWidget::labelNumber(removed) < QMyListWidget::labelNumber(kept))
        std::swap(kept, removed);
    const QString filename1 = kept->toolTip();
    const QString filename2 = removed->toolTip();
    // Merging a file with itself would delete the merged result with the second page.
    if (sameFile(filename1, filename2)) {
        promptInformation(
            tr("The two selected pages are the same file. Please select two different images to "
               "be combined."));
        return;
    }
    if (MergeImage(filename1, filename2, layout) != 1)
        return;
    // The later page goes only now that the merged page is in place.
    mSplitImage = false;
    DeleteImage(removed);
    // The rebuilt list keeps the old thumbnail of a known file: the merged page gets its new one.
    for (int r = 0; r < list->count(); ++r) {
        QListWidgetItem* item = list->item(r);
        if (item->toolTip() == filename1)
            list->requestThumbnail(item, filename1);
    }
}

int DorvaneMainwindow::MergeImage(const QString& filename1, const QString& filename2, int option) {
    if (option != SplitMerge::MergeSideBySide && option != SplitMerge::MergeOneAboveTheOther)
        return -1;
    const QString failure = tr("The images could not be combined: %1\nBoth pages are unchanged.");
    QString error;
    FreeImageBitmap first = EditImageFiles::load(filename1, &error);
    FreeImageBitmap second = first ? EditImageFiles::load(filename2, &error) : FreeImageBitmap();
    if (!first || !second) {
        promptWarning(failure.arg(error));
        return 0;
    }
    FreeImageBitmap merged = SplitMerge::merged(first.get(), second.get(), option, &error);
    first.reset();
    second.reset();
    if (!merged) {
        promptWarning(failure.arg(error));
        return 0;
    }
    error = EditImageFiles::writePageFile(merged.get(), filename1, 0);
    if (!error.isEmpty()) {
        promptWarning(failure.arg(error));
        return 0;
    }
    return 1;
}
