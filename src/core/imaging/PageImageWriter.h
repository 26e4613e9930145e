#pragma once

#include <QString>

#include <FreeImage.h>

// Outcome of writing one page file.
struct PageWriteResult {
    bool ok = false;
    // Whether the page's completion mark (progress bar at 100) is to be sent.
    bool signalProgress = false;
    // Why the page could not be written (empty on success).
    QString error;
};

// The page image writers: turn the raw pixels of one scanned page into a JPEG, BMP or TIFF file,
// applying the batch's image settings. Used by the save thread, one page at a time.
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

    // Writes one page; the format follows the file name's extension.
    PageWriteResult SaveImageFile(const QString& filename, int bytes_line, int width, int height, int bpp,
                                  const unsigned char* data, int totalsize);
    PageWriteResult SaveImageFile_Autormgray(const QString& filename, int bytes_line, int width, int height,
                                             int bpp, const unsigned char* data, int totalsize);

private:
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
};
