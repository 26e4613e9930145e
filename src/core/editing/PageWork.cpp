#include "PageWork.h"

#include "editing/BitmapImages.h"
#include "editing/EditCache.h"
#include "editing/EditImageFiles.h"
#include "editing/PageEdits.h"
#include "editing/PageWorkMemory.h"
#include "editing/SplitMerge.h"
#include "imaging/SafeImageFile.h"
#include "pages/PageImageLoader.h"
#include "pages/PageTable.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <opencv2/core.hpp>

namespace {

using Kind = PageWorkRequest::Kind;
using Outcome = PageWorkResult::Outcome;

PageWorkResult failed(PageWorkResult result, const QString& why) {
    result.outcome = Outcome::Failed;
    result.error = why;
    return result;
}

// A page to work on: the bitmap the memory holds for the file, or the file decoded.
class SourcePage {
public:
    SourcePage(const QString& file, PageWorkMemory& memory, bool toChange, QString* error) {
        if (toChange) {
            m_owned = memory.takeHeld(file);
        } else {
            m_bitmap = memory.held(file);
        }
        if (!m_owned && !m_bitmap)
            m_owned = EditImageFiles::load(file, error);
        if (m_owned)
            m_bitmap = m_owned.get();
    }
    FIBITMAP* get() const { return m_bitmap; }
    // The page to change in place; only for a page loaded to be changed.
    FreeImageBitmap& owned() { return m_owned; }
    explicit operator bool() const { return m_bitmap != nullptr; }

private:
    FreeImageBitmap m_owned;
    FIBITMAP* m_bitmap = nullptr;
};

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

void describe(PageWorkResult& result, FIBITMAP* bitmap, const QString& file) {
    result.depth = int(FreeImage_GetBPP(bitmap));
    result.size = QSize(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)));
    result.fileSize = QFileInfo(file).size();
}

// An edit's result into a new cache file, shown from memory and kept for the next step.
PageWorkResult store(PageWorkResult result, FreeImageBitmap edited, PageWorkMemory& memory) {
    QString error;
    const QString cacheFile = EditCache().nextFreeFile(&error);
    if (cacheFile.isEmpty())
        return failed(std::move(result), error);
    error = EditImageFiles::writeCacheFile(edited.get(), cacheFile);
    if (!error.isEmpty())
        return failed(std::move(result), error);
    result.image = BitmapImages::displayImage(edited.get());
    if (result.image.isNull()) {
        QFile::remove(cacheFile);
        return failed(std::move(result), QStringLiteral("not enough memory to show the result"));
    }
    result.outcome = Outcome::Done;
    result.file = cacheFile;
    describe(result, edited.get(), cacheFile);
    memory.hold(cacheFile, std::move(edited));
    return result;
}

PageWorkResult show(PageWorkResult result, PageWorkMemory& memory) {
    const QString& file = result.request.file;
    int depth = 0;
    QImage image = memory.takeShown(file, &depth);
    if (image.isNull()) {
        if (FIBITMAP* held = memory.held(file)) {
            image = BitmapImages::displayImage(held);
            depth = int(FreeImage_GetBPP(held));
        }
    }
    if (image.isNull())
        image = PageImageLoader::load(file, &depth, &result.notice);
    if (result.request.kind == Kind::Open)
        // Another page: what was kept for the last one is only memory now.
        memory.forget();
    result.fileSize = QFileInfo(file).size();
    if (image.isNull())
        return failed(std::move(result), result.notice.isEmpty()
                                             ? QStringLiteral("the page file %1 cannot be read").arg(file)
                                             : result.notice);
    result.outcome = Outcome::Done;
    result.image = image;
    result.depth = depth;
    result.size = image.size();
    return result;
}

PageWorkResult edit(PageWorkResult result, PageWorkMemory& memory) {
    const PageWorkRequest& request = result.request;
    const bool inPlace = request.kind == Kind::WipeWhite || request.kind == Kind::ClearSide;
    QString error;
    SourcePage page(request.file, memory, inPlace, &error);
    if (!page)
        return failed(std::move(result), error);
    int x = request.area.x(), y = request.area.y(), w = request.area.width(), h = request.area.height();
    switch (request.kind) {
    case Kind::Rotate: {
        // A turned page too large to be held is refused with the reason.
        error = PageEdits::turnRefusal(page.get(), request.angle);
        if (!error.isEmpty())
            return failed(std::move(result), error);
        FreeImageBitmap turned = PageEdits::rotated(page.get(), request.angle);
        if (!turned)
            return failed(std::move(result), QStringLiteral("not enough memory to turn the page"));
        memory.discardLater(std::move(page.owned()));
        return store(std::move(result), std::move(turned), memory);
    }
    case Kind::Crop: {
        // A selection outside the page, or one of no row or column, crops nothing.
        if (!correct_slide(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get())), &x, &y,
                           &w, &h) ||
            w <= 0 || h <= 0) {
            result.outcome = Outcome::Unchanged;
            return result;
        }
        FreeImageBitmap crop = PageEdits::cropped(page.get(), x, y, w, h);
        if (!crop)
            return failed(std::move(result), QStringLiteral("not enough memory"));
        memory.discardLater(std::move(page.owned()));
        return store(std::move(result), std::move(crop), memory);
    }
    case Kind::WipeWhite:
    case Kind::ClearSide: {
        FreeImageBitmap& owned = page.owned();
        if (!makePaintable(owned, &error))
            return failed(std::move(result), error);
        if (request.kind == Kind::WipeWhite) {
            if (!PageEdits::wipe(owned.get(), x, y, w, h, 255, 255, 255)) {
                result.outcome = Outcome::Unchanged;
                return result;
            }
        } else {
            // An area outside the page leaves it as it is, and that is recorded as an edit all the same.
            remove_blackboard(owned.get(), x, y, w, h, true);
        }
        return store(std::move(result), std::move(owned), memory);
    }
    default:
        return failed(std::move(result), QStringLiteral("not an edit"));
    }
}

void emptyCache(PageWorkMemory& memory) {
    memory.forget();
    remove_dir(QFile::encodeName(EditCache().folder()).constData());
}

PageWorkResult save(PageWorkResult result, PageWorkMemory& memory) {
    const PageWorkRequest& request = result.request;
    if (request.file == request.pageFile || !QFileInfo::exists(request.file)) {
        // The edit's file is gone: the page file as it is becomes the shown file again.
        emptyCache(memory);
        result.image = PageImageLoader::load(request.pageFile, &result.depth);
        result.size = result.image.size();
        result.fileSize = QFileInfo(request.pageFile).size();
        result.outcome = Outcome::EditGone;
        return result;
    }
    QString error;
    SourcePage edited(request.file, memory, false, &error);
    if (!edited)
        return failed(std::move(result), error);
    const FREE_IMAGE_FORMAT format = EditImageFiles::formatFromName(request.pageFile);
    error = EditImageFiles::writePageFile(edited.get(), request.pageFile, EditImageFiles::saveFlags(format));
    if (!error.isEmpty())
        // The page file is as it was; the edit and its cache files stay, so Save can be tried again.
        return failed(std::move(result), error);
    result.thumbnail = BitmapImages::thumbnail(edited.get());
    describe(result, edited.get(), request.pageFile);
    result.file = request.pageFile;
    result.outcome = Outcome::Done;
    emptyCache(memory);
    return result;
}

PageWorkResult split(PageWorkResult result, PageWorkMemory& memory) {
    const PageWorkRequest& request = result.request;
    const QString& file = request.file;
    memory.forget();
    QString error;
    FreeImageBitmap page = EditImageFiles::load(file, &error);
    // Said as it is: a page that cannot be loaded has no edge to draw a line to.
    if (!page)
        return failed(std::move(result), error);
    const int width = int(FreeImage_GetWidth(page.get()));
    const int height = int(FreeImage_GetHeight(page.get()));
    if (!SplitMerge::leavesTwoParts(width, height, request.position, request.option)) {
        result.outcome = Outcome::Unchanged;
        return result;
    }
    PageTable table;
    const std::optional<PageRow> row = table.row(request.pageId);
    if (!row || row->filename != file)
        return failed(
            std::move(result),
            row ? QStringLiteral("the page list does not match the page table")
                : QStringLiteral("its row in the page table cannot be read (%1)").arg(table.lastError()));
    const QString newFile = SplitMerge::newPageFileName(file);
    if (newFile.isEmpty())
        return failed(std::move(result), QStringLiteral("no free file name is left for the new page"));
    FreeImageBitmap first, second;
    if (!SplitMerge::split(page.get(), request.position, request.option, &first, &second))
        return failed(std::move(result), QStringLiteral("not enough memory"));
    page.reset();

    // Both parts are written in full first: the new page into its own file, the part that stays into a
    // file beside the page that replaces it only once the new page's row is in the table.
    StagedImageFile keptPart(file);
    error = EditImageFiles::stagePageFile(first.get(), keptPart, 0);
    if (error.isEmpty())
        error = EditImageFiles::writePageFile(second.get(), newFile, 0);
    if (!error.isEmpty())
        return failed(std::move(result), error);
    PageRow added = *row;
    added.filename = newFile;
    if (!table.insertAt(row->id + 1, added)) {
        QFile::remove(newFile);
        return failed(std::move(result),
                      QStringLiteral("the page table cannot be changed (%1)").arg(table.lastError()));
    }
    error = keptPart.commit();
    if (!error.isEmpty()) {
        // The new page goes again, with its row, so the table and the files stay in step.
        PageTable rollback;
        if (!rollback.deletePages({row->id + 1}))
            error += QStringLiteral("; the new page %1 could not be taken out of the page table again: %2")
                         .arg(newFile, rollback.lastError());
        return failed(std::move(result), error);
    }
    result.newPageThumbnail = BitmapImages::thumbnail(second.get());
    second.reset();
    result.thumbnail = BitmapImages::thumbnail(first.get());
    result.image = BitmapImages::displayImage(first.get());
    describe(result, first.get(), file);
    result.file = file;
    result.newPage = newFile;
    result.outcome = Outcome::Done;
    return result;
}

PageWorkResult merge(PageWorkResult result, PageWorkMemory& memory) {
    const PageWorkRequest& request = result.request;
    memory.forget();
    QString error;
    FreeImageBitmap first = EditImageFiles::load(request.file, &error);
    FreeImageBitmap second = first ? EditImageFiles::load(request.otherFile, &error) : FreeImageBitmap();
    if (!first || !second)
        return failed(std::move(result), error);
    FreeImageBitmap merged = SplitMerge::merged(first.get(), second.get(), request.option, &error);
    first.reset();
    second.reset();
    if (!merged)
        return failed(std::move(result), error);
    error = EditImageFiles::writePageFile(merged.get(), request.file, 0);
    if (!error.isEmpty())
        return failed(std::move(result), error);
    result.thumbnail = BitmapImages::thumbnail(merged.get());
    // The merged page is opened next: it is shown from memory, not decoded again.
    result.image = BitmapImages::displayImage(merged.get());
    describe(result, merged.get(), request.file);
    if (!result.image.isNull())
        memory.keepShown(request.file, result.image, result.depth);
    result.file = request.file;
    result.outcome = Outcome::Done;
    return result;
}

PageWorkResult runUnguarded(const PageWorkRequest& request, PageWorkMemory& memory) {
    PageWorkResult result;
    result.request = request;
    switch (request.kind) {
    case Kind::Open:
    case Kind::Show:
        return show(std::move(result), memory);
    case Kind::Rotate:
    case Kind::Crop:
    case Kind::WipeWhite:
    case Kind::ClearSide:
        return edit(std::move(result), memory);
    case Kind::Save:
        return save(std::move(result), memory);
    case Kind::Split:
        return split(std::move(result), memory);
    case Kind::Merge:
        return merge(std::move(result), memory);
    case Kind::ClearCache:
        emptyCache(memory);
        result.outcome = Outcome::Done;
        return result;
    }
    return failed(std::move(result), QStringLiteral("unknown page work"));
}

} // namespace

namespace PageWork {

PageWorkResult run(const PageWorkRequest& request, PageWorkMemory& memory) {
    // Nothing thrown may leave the worker (it would end the program): the work fails with a reason, and the
    // page on disk is as it was, since every result is written to a new file first.
    try {
        return runUnguarded(request, memory);
    } catch (const std::bad_alloc&) {
        PageWorkResult result;
        result.request = request;
        return failed(std::move(result), QStringLiteral("there is not enough memory"));
    } catch (const cv::Exception& e) {
        // OpenCV's own text names its source files: the user is told what it means.
        PageWorkResult result;
        result.request = request;
        return failed(std::move(result),
                      e.code == cv::Error::StsNoMem
                          ? QStringLiteral("there is not enough memory")
                          : QStringLiteral("the image routines failed (error %1)").arg(e.code));
    } catch (const std::exception& e) {
        PageWorkResult result;
        result.request = request;
        return failed(std::move(result), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        PageWorkResult result;
        result.request = request;
        return failed(std::move(result), QStringLiteral("an unexpected error"));
    }
}

} // namespace PageWork
