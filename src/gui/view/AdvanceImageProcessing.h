#pragma once

#include "editing/AdjustedImageFile.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>

class BackgroundTasks;
class QCloseEvent;
class QPixmap;

namespace Ui {
class AdvanceImageProcessing;
}

// Titles of the adjustment dialog's tabs, indexed by TAB_NAME.
extern const char* const tabname[5];

// The image adjustment dialog: brightness/contrast, gamma, sharpen/blur, noise reduction, binarisation and
// a deskew preview on one image file. Every adjustment is computed from the base image (the file as
// loaded, or its binarised form) and previewed at once; Save writes the result as a new edit-cache file
// and reports it through sign_advanceimage_processing. Loading, every computation and Save run in a worker
// thread, one after the other in the order asked; meanwhile the dialog shows that it is busy.
class AdvanceImageProcessing : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    explicit AdvanceImageProcessing(QWidget* parent = nullptr);
    ~AdvanceImageProcessing() override;

    // Enables the tab of a TAB_NAME, makes it current and gives it its title.
    void setTabEnable(int index);
    // Loads the file as the base image and shows it.
    void setCurImage(QString path);
    // The current result as previewed.
    QImage getCurImage() const;
    // The result as Save wrote it, in the 32-bit form the page view paints (null before a Save).
    QImage savedImage() const { return m_savedImage; }
    // A load, computation or Save asked for has not been shown yet.
    bool isBusy() const;
    // Lets go of the images of the file last loaded (in the worker). Closing does so itself, except after
    // a Save: then the receiver of sign_advanceimage_processing calls this once it has shown the result.
    void releaseImages();

public Q_SLOTS:
    // Escape closes the dialog like Cancel does.
    void reject() override;

Q_SIGNALS:
    // The full path of the edit-cache file just written.
    void sign_advanceimage_processing(QString path);
    // The dialog started working (true) or has shown all it was asked for (false).
    void busyChanged(bool busy);

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_brightness_silder_sliderPressed();
    void on_contrast_slider_sliderPressed();
    void on_gamma_slider_sliderPressed();
    void on_sharpen_slider_sliderPressed();
    void on_hotpixel_slider_sliderPressed();
    void on_brightness_silder_valueChanged(int value);
    void on_contrast_slider_valueChanged(int value);
    void on_brightness_silder_sliderReleased();
    void on_contrast_slider_sliderReleased();
    void on_gamma_slider_valueChanged(int value);
    void on_gamma_slider_sliderReleased();
    void on_sharpen_slider_valueChanged(int value);
    void on_sharpen_slider_sliderReleased();
    void on_hotpixel_slider_valueChanged(int value);
    void on_hotpixel_slider_sliderReleased();
    void on_bw_clicked();
    void on_jiupian_clicked();
    void on_reset_clicked();
    void on_saveImage_clicked();
    void on_cancel_clicked();

private:
    // The images the computations work on; only the worker's tasks touch them, one at a time.
    struct Images;
    // What a computation hands to the dialog's thread.
    struct Outcome;
    // The preview's area and the screen's pixel ratio, for the stretched copy made in the worker.
    struct PreviewArea;
    PreviewArea previewArea() const;

    void setimage_pix(int brightness, int contrast);
    void gammaCorrection(float gamma);
    void imageSharpen(int level);
    void imageBlur(int level);
    void imagebilateral(int level);

    // Queues a computation of a new result from the base image; an OpenCV failure is reported and leaves
    // the result as it was. Nothing happens without a base image.
    template <typename Adjustment> void adjust(const char* what, Adjustment adjustment);
    // Shows an outcome in the dialog's thread.
    void showOutcome(Outcome outcome);
    // The result becomes a copy of the base image, previewed.
    void restoreBaseImage();
    void applySharpenLevel(int level);
    void applyNoiseLevel(int level);
    void applyBrightnessContrast();
    void updateBusyState(bool busy);
    void setSaving(bool saving);
    void cleanUpAfterClose();

    std::unique_ptr<Ui::AdvanceImageProcessing> ui;
    bool m_reset = false;
    bool m_handlePress = false;
    // A Save is asked for and its outcome not shown yet.
    bool m_saving = false;
    // Closed by a Save: the images wait for releaseImages().
    bool m_holdImages = false;
    // setCurImage calls so far.
    quint64 m_loads = 0;
    int m_tabIndex = 0;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
    QImage m_curImage;
    QImage m_savedImage;
    std::shared_ptr<Images> m_images;
    // Last: it goes first, so no task's result arrives in a dialog half destroyed.
    std::unique_ptr<BackgroundTasks> m_tasks;
};

// An 8-bit one-, three- (blue-green-red) or four-channel matrix as a picture of its own (grey indexed,
// RGB888 or ARGB32); a null picture for any other matrix.
QImage cvMat2QImage(const cv::Mat& mat);
// The reverse: indexed 8-bit to one channel; RGB32 and (premultiplied) ARGB32 to four channels; RGB888 to
// four channels with red and blue swapped and an opaque alpha; an empty matrix for other formats. The
// matrix owns its pixels.
cv::Mat QImage2cvMat(QImage image);
// The path of the next free edit-cache file (see EditCache); false, with the reason in `error`, when the
// cache folder cannot be used.
bool GetCacheFileName(QString& path, QString* error = nullptr);
