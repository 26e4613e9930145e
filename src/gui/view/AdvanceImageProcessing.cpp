#include "AdvanceImageProcessing.h"

#include "ui_AdvanceImageProcessing.h"

#include "BackgroundTasks.h"
#include "PreviewLabel.h"

#include "common/ImageTypes.h"
#include "editing/BitmapImages.h"
#include "editing/EditCache.h"
#include "imaging/CheckedImageFile.h"
#include "regions/OpenCvGuard.h"
#include "regions/PackedBuffer.h"
#include "regions/RegionDetection.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <new>
#include <optional>
#include <utility>

// QT_TRANSLATE_NOOP only marks the titles for translation; the lookup happens in setTabEnable, in
// the language then active. The order must match the tab order in the form, because one index
// serves both.
const char* const tabname[5] = {
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Brightness/Contrast"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Gamma"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Blur/Sharpen"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Noise optimization"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "色彩修正"),
};

namespace {

constexpr int TabCount = 5;
// The kind of task of a new result from the base image: only the newest one waiting is worth computing.
constexpr int AdjustmentTask = 1;

void showWarning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Prompt"), text, QMessageBox::Ok, parent);
    box.exec();
}

// Runs one computation; an OpenCV failure or a lack of memory becomes the warning the dialog shows.
template <typename Computation> QString guarded(const char* what, Computation computation) {
    try {
        computation();
        return {};
    } catch (const cv::Exception& error) {
        return QStringLiteral("The image could not be %1: %2")
            .arg(QLatin1String(what), QString::fromStdString(error.msg));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("The image could not be %1: not enough memory.").arg(QLatin1String(what));
    }
}

// Where the preview shows an image of `size`: as large as the preview area allows, its aspect kept.
QRect previewFrame(QSize size, int areaWidth, int areaHeight) {
    const float w = float(size.width());
    const float h = float(size.height());
    const float W = float(areaWidth);
    const float H = float(areaHeight);
    const float rw = W / w;
    const float rh = H / h;
    if (rw > rh)
        return QRect(int((W - w * rh) / 2), 0, int(w * rh), int(H));
    return QRect(0, int((H - h * rw) / 2), int(W), int(h * rw));
}

// The preview in the pixel format its pixmap takes, converted in the worker: converting a 1200-dpi page
// takes the window's thread hundreds of milliseconds.
QImage pixmapReady(const QImage& image) {
    return BitmapImages::paintableImage(image);
}

} // namespace

// The picture returned owns its pixels in every branch, so the matrix may be changed or released
// afterwards.
QImage cvMat2QImage(const cv::Mat& mat) {
    if (mat.empty() || mat.dims != 2)
        return {};
    switch (mat.type()) {
    case CV_8UC1: {
        QImage image(mat.cols, mat.rows, QImage::Format_Indexed8);
        if (image.isNull())
            return {};
        QList<QRgb> greys;
        greys.reserve(256);
        for (int i = 0; i < 256; ++i)
            greys.append(qRgb(i, i, i));
        image.setColorTable(greys);
        // Copied row by row because QImage pads each line to a multiple of four bytes: a row 5
        // pixels wide takes 8 bytes there but may take 5 in the matrix.
        for (int y = 0; y < mat.rows; ++y)
            memcpy(image.scanLine(y), mat.ptr(y), size_t(mat.cols));
        return image;
    }
    // The temporary QImage only wraps the matrix memory. rgbSwapped() turns OpenCV's
    // blue-green-red order into RGB and at the same time makes the independent copy that the
    // return needs.
    case CV_8UC3:
        return QImage(mat.data, mat.cols, mat.rows, qsizetype(mat.step), QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
        return QImage(mat.data, mat.cols, mat.rows, qsizetype(mat.step), QImage::Format_ARGB32).copy();
    default:
        return {};
    }
}

// The matrices first built here only wrap the pixels of the by-value image, which die with the
// parameter, hence the clone() calls. bytesPerLine() is passed as the step so that the line
// padding of QImage is skipped.
cv::Mat QImage2cvMat(QImage image) {
    return withoutOpenCvExceptions(cv::Mat(), [&]() -> cv::Mat {
        switch (image.format()) {
        case QImage::Format_Indexed8:
            return cv::Mat(image.height(), image.width(), CV_8UC1, image.bits(), size_t(image.bytesPerLine()))
                .clone();
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()))
                .clone();
        case QImage::Format_RGB888: {
            const cv::Mat wrapped(image.height(), image.width(), CV_8UC3, image.bits(),
                                  size_t(image.bytesPerLine()));
            // cvtColor allocates this matrix itself, so no clone is needed in this branch.
            cv::Mat converted;
            cv::cvtColor(wrapped, converted, cv::COLOR_BGRA2RGBA);
            return converted;
        }
        default:
            return {};
        }
    });
}

// On failure `path` keeps its former value; only the return value and `error` tell the caller.
bool GetCacheFileName(QString& path, QString* error) {
    const QString next = EditCache().nextFreeFile(error);
    if (next.isEmpty())
        return false;
    path = next;
    return true;
}

struct AdvanceImageProcessing::Images {
    // The base image (the file as loaded, or binarised) and the current result.
    cv::Mat base;
    cv::Mat result;
    // The loaded file's resolution and whether it is grey, for the file Save writes.
    AdjustedImageFile::ImageLook look;
    // Which setCurImage they come from.
    quint64 load = 0;
};

struct AdvanceImageProcessing::PreviewArea {
    int width = 0;
    int height = 0;
    qreal ratio = 1;

    // The preview of an image whose base image has `baseSize`: the frame is the one fitted to the base
    // image when it was loaded.
    void show(Outcome& outcome, const QImage& preview, QSize baseSize) const;
};

struct AdvanceImageProcessing::Outcome {
    QString warning;
    // The new result (getCurImage); unset when it stays.
    std::optional<QImage> result;
    // The new preview, ready for its pixmap; unset when it stays, null to clear it. `fitted` is it
    // stretched to the preview's frame.
    std::optional<QImage> preview;
    QImage fitted;
    // A file was loaded: the preview is fitted to it. `unreadable` names what could not be read.
    bool loaded = false;
    QString unreadable;
    // Save: the file written; `closing` when the dialog closes.
    QString saved;
    QImage savedImage;
    bool closing = false;
    // A Save's outcome, written or not.
    bool saveEnded = false;
};

void AdvanceImageProcessing::PreviewArea::show(Outcome& outcome, const QImage& preview,
                                               QSize baseSize) const {
    outcome.preview = pixmapReady(preview);
    if (!outcome.preview->isNull() && !baseSize.isEmpty())
        outcome.fitted =
            PreviewLabel::stretched(*outcome.preview, previewFrame(baseSize, width, height).size() * ratio);
}

AdvanceImageProcessing::PreviewArea AdvanceImageProcessing::previewArea() const {
    return {m_maxWidth, m_maxHeight, ui->imageBox->devicePixelRatio()};
}

AdvanceImageProcessing::AdvanceImageProcessing(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AdvanceImageProcessing>()),
      m_images(std::make_shared<Images>()), m_tasks(std::make_unique<BackgroundTasks>()) {
    ui->setupUi(this);
    m_reset = false;
    m_handlePress = false;
    setFixedSize(size());
    for (int i = 0; i < TabCount; ++i)
        ui->tabWidget->setTabEnabled(i, false);
    m_maxWidth = ui->imageBox_widget->width();
    m_maxHeight = ui->imageBox_widget->height();
    connect(m_tasks.get(), &BackgroundTasks::busyChanged, this, &AdvanceImageProcessing::updateBusyState);
}

AdvanceImageProcessing::~AdvanceImageProcessing() {
    m_tasks.reset();
}

// An index out of range changes nothing. Tabs enabled earlier stay enabled, so several calls offer
// several tabs and the last one is in front.
void AdvanceImageProcessing::setTabEnable(int index) {
    if (index < 0 || index >= TabCount)
        return;
    m_tabIndex = index;
    ui->tabWidget->setTabEnabled(index, true);
    ui->tabWidget->setCurrentIndex(index);
    ui->tabWidget->setTabText(index, QCoreApplication::translate("AdvanceImageProcessing", tabname[index]));
}

void AdvanceImageProcessing::setCurImage(QString path) {
    m_tasks->dispose(std::exchange(m_curImage, QImage()));
    m_tasks->dispose(std::exchange(m_savedImage, QImage()));
    const quint64 load = ++m_loads;
    m_tasks->post(
        [this, images = m_images, path, area = previewArea(), load]() -> BackgroundTasks::Continuation {
            images->load = load;
            images->base.release();
            images->result.release();
            images->look = {};
            Outcome outcome;
            outcome.loaded = true;
            // The result goes into the edit cache: only a file that may be decoded whole is read.
            const QString refused = CheckedImageFile::refusal(path, CheckedImageFile::Use::Copy);
            const cv::Mat loaded =
                refused.isEmpty()
                    ? withoutOpenCvExceptions(
                          cv::Mat(),
                          [&] { return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR); })
                    : cv::Mat();
            if (loaded.empty() || loaded.type() != CV_8UC3) {
                outcome.unreadable = refused.isEmpty() ? path : refused;
            } else {
                images->base = loaded;
                images->look = AdjustedImageFile::readLook(path);
                QImage result;
                outcome.warning = guarded("loaded", [&] {
                    images->result = images->base.clone();
                    result = cvMat2QImage(images->base);
                    area.show(outcome, result, result.size());
                });
                outcome.result = result;
            }
            return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
        });
}

void AdvanceImageProcessing::releaseImages() {
    // In the worker, after what runs there now; a file loaded since keeps its images.
    m_tasks->post([images = m_images, load = m_loads]() -> BackgroundTasks::Continuation {
        if (images->load == load) {
            images->base.release();
            images->result.release();
        }
        return nullptr;
    });
}

QImage AdvanceImageProcessing::getCurImage() const {
    return m_curImage;
}

bool AdvanceImageProcessing::isBusy() const {
    return !m_tasks->isIdle();
}

void AdvanceImageProcessing::setSaving(bool saving) {
    // Save and Cancel wait for the file being written; the result stays open to look at.
    m_saving = saving;
    ui->saveImage->setEnabled(!saving);
    ui->cancel->setEnabled(!saving);
}

void AdvanceImageProcessing::updateBusyState(bool busy) {
    // The controls stay usable (a value being typed goes on): what they ask is done after what runs now,
    // in order, and a newer adjustment replaces one not started yet. Cancel drops what is not shown.
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    emit busyChanged(busy);
}

void AdvanceImageProcessing::showOutcome(Outcome outcome) {
    if (outcome.saveEnded)
        setSaving(false);
    if (outcome.loaded && !outcome.unreadable.isEmpty()) {
        // Nothing can be adjusted; the preview says why instead of staying blank.
        ui->imageBox->setGeometry(0, 0, m_maxWidth, m_maxHeight);
        ui->imageBox->setText(QStringLiteral("The image file cannot be read:\n%1").arg(outcome.unreadable));
        return;
    }
    if (!outcome.warning.isEmpty()) {
        showWarning(this, outcome.warning);
        return;
    }
    // What is replaced goes in the worker: freeing a 1200-dpi page takes the window tens of milliseconds.
    if (outcome.result)
        m_tasks->dispose(std::exchange(m_curImage, *outcome.result));
    if (outcome.preview) {
        const QImage replaced = ui->imageBox->pixmap().toImage();
        // Moved into the pixmap, already in its format: nothing is converted or copied here.
        const QPixmap pixmap = QPixmap::fromImage(std::move(*outcome.preview));
        if (outcome.loaded)
            ui->imageBox->setGeometry(previewFrame(pixmap.size(), m_maxWidth, m_maxHeight));
        ui->imageBox->setPreview(pixmap, outcome.fitted);
        m_tasks->dispose(replaced);
    }
    if (!outcome.saved.isEmpty()) {
        m_holdImages = true;
        m_savedImage = outcome.savedImage;
        emit sign_advanceimage_processing(outcome.saved);
    }
    if (outcome.closing)
        close();
}

template <typename Adjustment> void AdvanceImageProcessing::adjust(const char* what, Adjustment adjustment) {
    m_tasks->post(
        [this, images = m_images, what, adjustment, area = previewArea()]() -> BackgroundTasks::Continuation {
            if (images->base.empty())
                return nullptr;
            Outcome outcome;
            outcome.warning = guarded(what, [&] {
                cv::Mat result = adjustment(images->base);
                QImage shown = cvMat2QImage(result);
                area.show(outcome, shown, QSize(images->base.cols, images->base.rows));
                outcome.result = std::move(shown);
                images->result = result;
            });
            return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
        },
        AdjustmentTask);
}

void AdvanceImageProcessing::restoreBaseImage() {
    adjust("restored", [](const cv::Mat& base) { return base.clone(); });
}

void AdvanceImageProcessing::setimage_pix(int brightness, int contrast) {
    adjust("adjusted", [brightness, contrast](const cv::Mat& base) {
        const float alpha = float((contrast + 100) / 100.0);
        // The new value depends on the old one only, so one table serves every pixel and channel.
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = cv::saturate_cast<uchar>(float(brightness) + float(i) * alpha);
        cv::Mat result = cv::Mat::zeros(base.size(), base.type());
        if (base.channels() == 3 || base.channels() == 1)
            cv::LUT(base, table, result);
        return result;
    });
}

void AdvanceImageProcessing::gammaCorrection(float gamma) {
    adjust("adjusted", [gamma](const cv::Mat& base) {
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = cv::saturate_cast<uchar>(255.0f * std::pow(float(i / 255.0), gamma));
        cv::Mat result = base.clone();
        if (base.channels() == 3 || base.channels() == 1)
            cv::LUT(base, table, result);
        return result;
    });
}

void AdvanceImageProcessing::imageSharpen(int level) {
    adjust("sharpened", [level](const cv::Mat& base) {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, float(5 + 0.2 * level), -1, 0, -1, 0);
        cv::Mat result;
        cv::filter2D(base, result, base.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
        return result;
    });
}

void AdvanceImageProcessing::imageBlur(int level) {
    adjust("blurred", [level](const cv::Mat& base) {
        const int size = std::abs(level);
        cv::Mat result;
        cv::blur(base, result, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        return result;
    });
}

void AdvanceImageProcessing::imagebilateral(int level) {
    adjust("filtered", [level](const cv::Mat& base) {
        cv::Mat result;
        cv::bilateralFilter(base, result, level, 2 * level, level / 2, cv::BORDER_DEFAULT);
        return result;
    });
}

void AdvanceImageProcessing::applyBrightnessContrast() {
    setimage_pix(ui->brightness_silder->value(), ui->contrast_slider->value());
}

// One slider serves two filters: right of zero sharpens, left of zero blurs, and zero brings back
// the base image without filtering.
void AdvanceImageProcessing::applySharpenLevel(int level) {
    if (level >= 1)
        imageSharpen(level);
    else if (level < 0)
        imageBlur(level);
    else
        restoreBaseImage();
}

void AdvanceImageProcessing::applyNoiseLevel(int level) {
    if (level < 1)
        restoreBaseImage();
    else
        imagebilateral(level);
}

// While a handle is held, the valueChanged slots skip the computation, and the sliderReleased slot
// applies the final value once. Changes by keyboard or wheel come without a press and are applied
// at once. Every slider follows this scheme.
void AdvanceImageProcessing::on_brightness_silder_sliderPressed() {
    m_handlePress = true;
}
void AdvanceImageProcessing::on_contrast_slider_sliderPressed() {
    m_handlePress = true;
}
void AdvanceImageProcessing::on_gamma_slider_sliderPressed() {
    m_handlePress = true;
}
void AdvanceImageProcessing::on_sharpen_slider_sliderPressed() {
    m_handlePress = true;
}
void AdvanceImageProcessing::on_hotpixel_slider_sliderPressed() {
    m_handlePress = true;
}

void AdvanceImageProcessing::on_brightness_silder_valueChanged(int) {
    if (m_reset || m_handlePress)
        return;
    applyBrightnessContrast();
}

void AdvanceImageProcessing::on_contrast_slider_valueChanged(int) {
    if (m_reset || m_handlePress)
        return;
    applyBrightnessContrast();
}

void AdvanceImageProcessing::on_brightness_silder_sliderReleased() {
    if (!m_reset)
        applyBrightnessContrast();
    m_handlePress = false;
}

void AdvanceImageProcessing::on_contrast_slider_sliderReleased() {
    if (!m_reset)
        applyBrightnessContrast();
    m_handlePress = false;
}

void AdvanceImageProcessing::on_gamma_slider_valueChanged(int value) {
    // Set before the check below, so the displayed number follows the handle during a drag and
    // during a reset. The slider counts in hundredths: 150 means gamma 1.5.
    ui->gamma_value->setValue(value / 100.0);
    if (m_reset || m_handlePress)
        return;
    gammaCorrection(float(value) / 100.0f);
}

void AdvanceImageProcessing::on_gamma_slider_sliderReleased() {
    if (!m_reset)
        gammaCorrection(float(ui->gamma_slider->value()) / 100.0f);
    m_handlePress = false;
}

void AdvanceImageProcessing::on_sharpen_slider_valueChanged(int value) {
    if (m_reset || m_handlePress)
        return;
    applySharpenLevel(value);
}

void AdvanceImageProcessing::on_sharpen_slider_sliderReleased() {
    if (!m_reset)
        applySharpenLevel(ui->sharpen_slider->value());
    m_handlePress = false;
}

void AdvanceImageProcessing::on_hotpixel_slider_valueChanged(int value) {
    if (m_reset || m_handlePress)
        return;
    applyNoiseLevel(value);
}

void AdvanceImageProcessing::on_hotpixel_slider_sliderReleased() {
    if (!m_reset)
        applyNoiseLevel(ui->hotpixel_slider->value());
    m_handlePress = false;
}

void AdvanceImageProcessing::on_bw_clicked() {
    bool isNumber = false;
    int threshold = ui->thred->text().toInt(&isNumber, 10);
    if (!isNumber)
        threshold = 0;
    m_tasks->post(
        [this, images = m_images, threshold, area = previewArea()]() -> BackgroundTasks::Continuation {
            if (images->base.empty())
                return nullptr;
            Outcome outcome;
            outcome.warning = guarded("binarised", [&] {
                cv::Mat binarised;
                cv::threshold(images->base, binarised, threshold, 255, cv::THRESH_BINARY);
                images->base = binarised;
                images->result = images->base.clone();
                QImage shown = cvMat2QImage(images->result);
                area.show(outcome, shown, QSize(images->base.cols, images->base.rows));
                outcome.result = std::move(shown);
            });
            return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
        });
}

void AdvanceImageProcessing::on_jiupian_clicked() {
    m_tasks->post([this, images = m_images, area = previewArea()]() -> BackgroundTasks::Continuation {
        if (images->base.empty())
            return nullptr;
        Outcome outcome;
        outcome.warning = guarded("deskewed", [&] {
            cv::Mat grey;
            cv::cvtColor(images->base, grey, cv::COLOR_BGR2GRAY);
            unsigned char* buffer = nullptr;
            cv::Rect rect;
            PackedGeometry geometry;
            if (FindROI_1(images->result, grey, &buffer, rect, &geometry) != 0 &&
                FindROI_2(images->result, grey, &buffer, rect, &geometry) != 0) {
                outcome.preview = QImage();
                return;
            }
            PackedBufferPtr owner(buffer);
            const cv::Mat region(geometry.lines, geometry.pixels_per_line, images->result.type(), buffer,
                                 size_t(geometry.bytes_per_line));
            // Shown only: the base image, the result and getCurImage stay as they are.
            area.show(outcome, cvMat2QImage(region), QSize(images->base.cols, images->base.rows));
        });
        return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
    });
}

void AdvanceImageProcessing::on_reset_clicked() {
    // setValue emits valueChanged at once; the flag keeps those slots from computing a result for
    // each slider. It is cleared only after the single restore at the end.
    m_reset = true;
    ui->brightness_silder->setValue(0);
    ui->contrast_slider->setValue(0);
    // 100 stands for gamma 1.0, the neutral position; the other sliders are neutral at 0.
    ui->gamma_slider->setValue(100);
    ui->sharpen_slider->setValue(0);
    ui->hotpixel_slider->setValue(0);
    restoreBaseImage();
    m_reset = false;
}

void AdvanceImageProcessing::on_saveImage_clicked() {
    if (m_saving)
        return;
    setSaving(true);
    m_tasks->post([this, images = m_images]() -> BackgroundTasks::Continuation {
        Outcome outcome;
        outcome.saveEnded = true;
        if (images->result.empty()) {
            outcome.closing = true;
            return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
        }
        QString path;
        QString error;
        if (GetCacheFileName(path, &error)) {
            // Written like every edit's result: the page's resolution kept, a grey page grey, and complete
            // before it has its name (never through a link).
            error = AdjustedImageFile::writeCacheFile(images->result, images->look, path);
            if (error.isEmpty()) {
                outcome.saved = path;
                outcome.closing = true;
                // What the page view shows next, made ready for it here.
                guarded("shown", [&] { outcome.savedImage = pixmapReady(cvMat2QImage(images->result)); });
            } else {
                error = QStringLiteral("The adjusted image could not be saved to %1: %2").arg(path, error);
            }
        }
        // Nothing was recorded; the dialog stays open with the result, so the user may try again or cancel.
        outcome.warning = error;
        return [this, outcome = std::move(outcome)]() mutable { showOutcome(std::move(outcome)); };
    });
}

void AdvanceImageProcessing::on_cancel_clicked() {
    close();
}

void AdvanceImageProcessing::cleanUpAfterClose() {
    // Every tab goes, so the next opening shows only the tabs it enables.
    for (int i = 0; i < TabCount; ++i) {
        ui->tabWidget->setTabEnabled(i, false);
        ui->tabWidget->setTabText(i, QString());
    }
    // What was asked and not shown is dropped. After a Save the images stay until releaseImages(): freeing
    // them while the page view paints the saved page for the first time would hold that paint up.
    m_tasks->dropPending();
    if (!std::exchange(m_holdImages, false))
        releaseImages();
    m_handlePress = false;
    on_reset_clicked();
}

void AdvanceImageProcessing::closeEvent(QCloseEvent* event) {
    // A Save asked for ends the dialog itself: writing the file is not cut short.
    if (m_saving) {
        event->ignore();
        return;
    }
    cleanUpAfterClose();
    event->accept();
}

void AdvanceImageProcessing::reject() {
    if (m_saving)
        return;
    cleanUpAfterClose();
    QDialog::reject();
}
