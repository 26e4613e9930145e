#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QString>
#include <QStringList>

#include <memory>

class ExportOutputFile;
struct tiff;
namespace tiffpage {
struct LibraryError;
}

// Writes a multi-page TIFF file with libtiff into an ExportOutputFile. Every page is decoded (FreeImage) and
// compressed into memory by a libtiff encoder of its own, and its compressed strips are then written into the
// file in page order, so no page is encoded twice. With encodeAhead() the pages are compressed on worker
// threads ahead of the writing, a few at a time: memory is bounded by the pages in flight, never by the page
// count. Pages are stored losslessly: CCITT G4 for black-and-white pages, LZW for all others, with horizontal
// differencing for the 8-bit samples of grey and colour pages. Files that may pass 4 GB are written as
// BigTIFF.
class MultiPageTiffWriter {
public:
    enum class Append { Added, Unreadable, WriteFailed };

    MultiPageTiffWriter();
    ~MultiPageTiffWriter();
    MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
    MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;

    // Begins the file in `file`, an opened and empty output that outlives the writer; `bigTiff` chooses
    // 64-bit offsets.
    bool open(ExportOutputFile* file, bool bigTiff, QString* error);
    // Starts compressing `files` on up to `workers` threads; appendNext() adds them in this order.
    void encodeAhead(const QStringList& files, int workers);
    // Adds the next page of encodeAhead()'s list, waiting for its compression if need be.
    Append appendNext(QString* error);
    // Compresses the image file here and adds it as the next page, read in the format its name says.
    // Unreadable: nothing was written and the file goes on; WriteFailed: the file is unusable.
    Append appendPage(const QString& file, QString* error);
    // Ends the compression ahead: the pages being compressed stop within a few rows, the others are not
    // begun. Also done by close() and by the destructor.
    void stopEncoding();
    // Completes the file (not yet synced or renamed: the output does that): false when it could not be
    // written whole.
    bool close(QString* error);
    int pageCount() const { return m_pages; }
    // The pages of encodeAhead()'s list whose compression has begun.
    int pagesBegun() const;

    // The uncompressed size of an image file's pixels, from its header; -1 when it cannot be read.
    static qint64 pixelBytes(const QString& file);
    // Above this many uncompressed bytes in all, a file is written as BigTIFF (LZW may expand data that
    // does not compress, and a classic TIFF file ends at 4 GB).
    static constexpr qint64 ClassicLimit = 2500LL * 1000 * 1000;
    // How many pages of at most `largestPage` pixel bytes are compressed at once: as many as there are
    // cores, within a memory budget for the pages in flight.
    static int workersFor(qint64 largestPage);
    // A page file as it is exported, in a pixel layout the writer stores; empty with the reason.
    static FreeImageBitmap loadPage(const QString& file, QString* error);

    struct Encoded;

private:
    struct Ahead;
    Append write(Encoded& page, QString* error);
    QString writeError() const;

    tiff* m_tiff = nullptr;
    ExportOutputFile* m_file = nullptr;
    int m_pages = 0;
    std::unique_ptr<Ahead> m_ahead;
    std::unique_ptr<tiffpage::LibraryError> m_libraryError;
};
