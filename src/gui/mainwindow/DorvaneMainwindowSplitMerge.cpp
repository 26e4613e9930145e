// Split and merge: they work on the page files and the page table directly, not through the edit cache,
// and cannot be undone. The work runs in the page worker (editing/PageWork), which never leaves a half-done
// change: every file is written in full before a page file is replaced, and the page table changes only
// when the files it will name are in place. Here the window asks and takes the result into the list.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/ImageTypes.h"
#include "editing/EditImageFiles.h"
#include "editing/SplitMerge.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageStatusLine.h"
#include "view/PictureBox.h"

#include <QFileInfo>
#include <QListWidgetItem>
#include <QStatusBar>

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
    PageWorkRequest request;
    request.kind = PageWorkRequest::Kind::Split;
    request.file = filename;
    request.position = pos;
    request.option = option;
    request.pageId = mCurrentItem;
    return startPageWork(request) ? 1 : 0;
}

void DorvaneMainwindow::splitFinished(const PageWorkResult& result) {
    if (result.outcome == PageWorkResult::Outcome::Unchanged) {
        promptInformation(tr("Lines cannot be drawn to the edge of the image"));
        return;
    }
    if (!result.done()) {
        promptWarning(tr("The page could not be split: %1\nThe page is unchanged.").arg(result.error));
        return;
    }
    // The new page's row is in the table: the list gets its item right after the split page, with the
    // thumbnail made from the part just written.
    const QString& filename = result.request.file;
    const bool stillOpen = mCurrentfile == filename && mCurrentItem == result.request.pageId;
    m_writtenThumbnails.insert(result.newPage, QIcon(QPixmap::fromImage(result.newPageThumbnail)));
    mSplitImage = true;
    add_listweight(stillOpen ? mCurrentItem : result.request.pageId, result.newPage, false);
    mSplitImage = false;
    m_writtenThumbnails.clear();
    if (QListWidgetItem* item = stillOpen ? openPageItem() : itemOfFile(filename))
        ui->listWidget->showThumbnail(item, result.thumbnail);
    if (!stillOpen)
        return;
    showOnPageView(result.image);
    // The open page is now its first part: the status line says so, as after Save.
    m_imageinfo = PageStatusLine::compose(filename, result.size.width(), result.size.height(),
                                          m_resolution_img, result.fileSize);
    statusBar()->showMessage(m_imageinfo, PageStatusLine::ShownForMs);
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
    MergeImage(filename1, filename2, layout, QMyListWidget::labelNumber(removed));
}

int DorvaneMainwindow::MergeImage(const QString& filename1, const QString& filename2, int option,
                                  int removedPageId) {
    if (option != SplitMerge::MergeSideBySide && option != SplitMerge::MergeOneAboveTheOther)
        return -1;
    PageWorkRequest request;
    request.kind = PageWorkRequest::Kind::Merge;
    request.file = filename1;
    request.otherFile = filename2;
    request.option = option;
    request.pageId = removedPageId;
    return startPageWork(request) ? 1 : 0;
}

void DorvaneMainwindow::mergeFinished(const PageWorkResult& result) {
    if (!result.done()) {
        promptWarning(
            tr("The images could not be combined: %1\nBoth pages are unchanged.").arg(result.error));
        return;
    }
    const QString& filename1 = result.request.file;
    // The later page goes only now that the merged page is in place. Its row cannot have moved meanwhile
    // (the list's commands wait for the work); pages a scan added since come after it.
    QListWidgetItem* removed = itemOfFile(result.request.otherFile, result.request.pageId - 1);
    if (!removed)
        return;
    mSplitImage = false;
    // The rebuilt list keeps the old thumbnail of a known file: the merged page gets its new one.
    m_writtenThumbnails.insert(filename1, QIcon(QPixmap::fromImage(result.thumbnail)));
    DeleteImage(removed);
    m_writtenThumbnails.clear();
}
