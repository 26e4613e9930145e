#pragma once

#include "ContrastTable.h"
#include "HelperThread.h"
#include "PageRowSource.h"

#include <QString>

#include <FreeImage.h>

#include <memory>

class FreeImageBitmap;
class PageFileOutput;

// Outcome of writing one page file.
struct PageWriteResult {
    bool ok = false;
    // Whether the page's completion mark (progress bar at 100) is to be sent.
    bool signalProgress = false;
    // Why the page could not be written (empty on success).
    QString error;
    // The page's bytes are all in the file the caller opened, which the caller still has to commit; false
    // where the writer saved a file of its own (already at its name) or nothing.
    bool needsCommit = false;
};

// The page image writers: turn the raw pixels of one scanned page into a JPEG, BMP or TIFF file,
// applying the batch's image settings. Used by the save thread, one page at a time.
//
// Input pages are rows from top to bottom, `bytes_line` bytes each: 1 bit per pixel (leftmost pixel in the
// most significant bit, 1 = black), 8 or 16 bits grey, or 24 or 48 bits R, G, B; of 16-bit samples (in the
// machine's byte order) the high byte is saved. The input is never changed. JPEG and BMP pages are streamed:
// row by row through one row buffer into the encoder and the file, so a page is never copied whole.
// A page file is written to a temporary file beside its target and renamed over it only when complete,
// so a failed write never leaves a truncated page behind.
class PageImageWriter {
public:
    PageImageWriter();

    // Settings of the batch (see CSaveImageThread::SetImageConfig): the JPEG quality level 0..4,
    // the rotation-list index 0..3 and the background settings as the settings dialog holds them.
    void SetImageConfig(float gamma, int imagequality, int resolution, int rotate, bool imprevention,
                        int background_processing, int background_processing_sensitivity,
                        int background_processing_setting);
    // The older writer variant is used until the first SetImageConfig.
    bool autoRemoveGray() const { return mAuto_rmgray; }

    // Writes one page; the format follows the file name's extension. `opened`, when given, is the page
    // file already opened on `filename` by the caller (who then knows before any encoding whether the file
    // can be made); the streamed writers write every byte into it and leave it to the caller to commit
    // (needsCommit), the others save a file of their own and leave `opened` to the caller, who drops it.
    // The caller can so sync the file and put it at its name while the next page is encoded.
    PageWriteResult SaveImageFile(const QString& filename, int bytes_line, int width, int height, int bpp,
                                  const unsigned char* data, int totalsize, PageFileOutput* opened = nullptr);
    // The same page the way it was written before the rows were streamed: through a whole bitmap of the image
    // library. The 1200-dpi enlargement and the older variant still go this way; the streamed files are
    // checked against it.
    PageWriteResult SaveImageFileViaBitmap(const QString& filename, int bytes_line, int width, int height,
                                           int bpp, const unsigned char* data, int totalsize);
    // The older variant: no rotation, no enlargement, the fixed grey table and compressed TIFF files.
    PageWriteResult SaveImageFile_Autormgray(const QString& filename, int bytes_line, int width, int height,
                                             int bpp, const unsigned char* data, int totalsize);

    // Our own uncompressed BMP writer (1, 8 or 24 bits, resolution fields 0): 0, or -1 on failure.
    static int SaveImageFileAsBMP(const QString& filename, int byte_line, int width, int height, int bpp,
                                  const unsigned char* data, int totalsize);
    // Raw PNM (P4, P5 or P6): 0, SANE_STATUS_UNSUPPORTED for another depth, SANE_STATUS_INVAL for data
    // shorter than its rows, SANE_STATUS_ACCESS_DENIED when the file cannot be written.
    static int SaveImageFileAsPnm(const QString& filename, int width, int height, int bpp,
                                  const unsigned char* data, int totalsize);
    // Estimates the background colour of a 24-bit (or 48-bit) page (height rows of bytelines bytes) from
    // random samples; leaves `color` as it was for an empty page.
    static void GetBackgroundColor(const unsigned char* bmp, int bytelines, int width, int height,
                                   RGBQUAD* color, int bpp);

    // Bytes per row of a BMP file (rows padded to 32 bits).
    static int bmpRowStride(int width, int bpp);
    // The resolution as FreeImage and BMP files store it.
    static unsigned dotsPerMetre(int dpi);

    // The background colour estimated for the last colour page.
    RGBQUAD backgroundColor() const { return m_rgb; }
    int imageQualityFlag() const { return mImageQuality; }
    int rotationDegrees() const { return mRotate; }

private:
    enum class Variant { Current, Older };
    enum class Route { Streamed, Bitmap };

    PageWriteResult writePage(Variant variant, Route route, const QString& filename, int bytes_line,
                              int width, int height, int bpp, const unsigned char* data, int totalsize,
                              PageFileOutput* opened = nullptr);
    PageWriteResult writeStreamed(FREE_IMAGE_FORMAT fif, const QString& filename, const ScannedPage& page,
                                  int angle, PageFileOutput* opened);
    PageWriteResult writeThroughBitmap(bool current, FREE_IMAGE_FORMAT fif, const QString& filename,
                                       int bytes_line, int width, int height, int bpp,
                                       const unsigned char* data, int angle, bool enlarge);
    FreeImageBitmap grayBitmap(int bytes_line, int width, int height, const unsigned char* data,
                               const ContrastTable::Table* table) const;
    FreeImageBitmap colorBitmap(int bytes_line, int width, int height, const unsigned char* data) const;
    QString finishAndSave(FreeImageBitmap bitmap, FREE_IMAGE_FORMAT fif, int flags, const QString& filename,
                          int angle, bool enlarge) const;

    bool mAuto_rmgray = true;
    bool m_Imprevention = false;
    float m_gamma = 1.3f;
    int mImageQuality = 256;
    int mResolution = 0;
    int mRotate = 0;
    int mBackground_processing = 0;
    int mBackground_processing_sensitivity = 0;
    int mBackground_processing_setting = 0;
    RGBQUAD m_rgb{};
    ContrastTable::Table arrGamma_color{};
    ContrastTable::Table arrGamma_gray{};
    // Prepares the rows of large pages beside the encoder; started with the first such page.
    std::unique_ptr<HelperThread> m_helper = std::make_unique<HelperThread>();
};
