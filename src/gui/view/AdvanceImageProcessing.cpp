#include "AdvanceImageProcessing.h"

#include "ui_AdvanceImageProcessing.h"

#include "common/ImageTypes.h"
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

const char* const tabname[5] = {
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Brightness/Contrast"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Gamma"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Blur/Sharpen"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "Noise optimization"),
    QT_TRANSLATE_NOOP("AdvanceImageProcessing", "色彩修正"),
};

namespace {

constexpr int TabCount = 5;

void showWarning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Prompt"), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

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
        for (int y = 0; y < mat.rows; ++y)
            memcpy(image.scanLine(y), mat.ptr(y), size_t(mat.cols));
        return image;
    }
    case CV_8UC3:
        return QImage(mat.data, mat.cols, mat.rows, qsizetype(mat.step), QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
        return QImage(mat.data, mat.cols, mat.rows, qsizetype(mat.step), QImage::Format_ARGB32).copy();
    default:
        return {};
    }
}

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
            cv::Mat converted;
            cv::cvtColor(wrapped, converted, cv::COLOR_BGRA2RGBA);
            return converted;
        }
        default:
            return {};
        }
    });
}

bool GetCacheFileName(QString& path, QString* error) {
    const QString next = EditCache().nextFreeFile(error);
    if (next.isEmpty())
        return false;
    path = next;
    return true;
}

AdvanceImageProcessing::AdvanceImageProcessing(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AdvanceImageProcessing>()) {
    ui->setupUi(this);
    m_reset = false;
    m_handlePress = false;
    setFixedSize(size());
    for (int i = 0; i < TabCount; ++i)
        ui->tabWidget->setTabEnabled(i, false);
    m_maxWidth = ui->imageBox_widget->width();
    m_maxHeight = ui->imageBox_widget->height();
}

AdvanceImageProcessing::~AdvanceImageProcessing() {}

void AdvanceImageProcessing::setTabEnable(int index) {
    if (index < 0 || index >= TabCount)
        return;
    m_tabIndex = index;
    ui->tabWidget->setTabEnabled(index, true);
    ui->tabWidget->setCurrentIndex(index);
    ui->tabWidget->setTabText(index, QCoreApplication::translate("AdvanceImageProcessing", tabname[index]));
}

void AdvanceImageProcessing::setCurImage(QString path) {
    m_curMat.release();
    m_dstMat.release();
    m_curImage = QImage();
    m_look = {};
    // The result goes into the edit cache: only a file that may be decoded whole is read.
    const QString refused = CheckedImageFile::refusal(path, CheckedImageFile::Use::Copy);
    const cv::Mat loaded =
        refused.isEmpty()
            ? withoutOpenCvExceptions(
                  cv::Mat(),
                  [&] { return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR); })
            : cv::Mat();
    if (loaded.empty() || loaded.type() != CV_8UC3) {
        // Nothing can be adjusted; the preview says why instead of staying blank.
        ui->imageBox->setGeometry(0, 0, m_maxWidth, m_maxHeight);
        ui->imageBox->setText(
            QStringLiteral("The image file cannot be read:\n%1").arg(refused.isEmpty() ? path : refused));
        return;
    }
    m_curMat = loaded;
    m_look = AdjustedImageFile::readLook(path);
    runGuarded("loaded", [this] {
        m_dstMat = m_curMat.clone();
        m_curImage = cvMat2QImage(m_curMat);
    });
    if (!m_curImage.isNull())
        showImage(m_curImage);
}

QImage AdvanceImageProcessing::getCurImage() const {
    return m_curImage;
}

template <typename Computation>
void AdvanceImageProcessing::runGuarded(const char* what, Computation computation) {
    try {
        computation();
        return;
    } catch (const cv::Exception& error) {
        showWarning(this, QStringLiteral("The image could not be %1: %2")
                              .arg(QLatin1String(what), QString::fromStdString(error.msg)));
    } catch (const std::bad_alloc&) {
        showWarning(this,
                    QStringLiteral("The image could not be %1: not enough memory.").arg(QLatin1String(what)));
    }
}

void AdvanceImageProcessing::previewResult() {
    m_curImage = cvMat2QImage(m_dstMat);
    ui->imageBox->setPixmap(QPixmap::fromImage(m_curImage));
}

void AdvanceImageProcessing::restoreBaseImage() {
    if (!hasBaseImage())
        return;
    runGuarded("restored", [this] {
        m_dstMat = m_curMat.clone();
        previewResult();
    });
}

void AdvanceImageProcessing::showImage(QImage image) {
    if (image.isNull())
        return;
    const float w = float(image.width());
    const float h = float(image.height());
    const float W = float(m_maxWidth);
    const float H = float(m_maxHeight);
    const float rw = W / w;
    const float rh = H / h;
    QRect frame;
    if (rw > rh)
        frame = QRect(int((W - w * rh) / 2), 0, int(w * rh), int(H));
    else
        frame = QRect(0, int((H - h * rw) / 2), int(W), int(h * rw));
    ui->imageBox->setPixmap(QPixmap::fromImage(image));
    ui->imageBox->setGeometry(frame);
}

void AdvanceImageProcessing::setimage_pix(int brightness, int contrast) {
    if (!hasBaseImage())
        return;
    runGuarded("adjusted", [&] {
        const float alpha = float((contrast + 100) / 100.0);
        // The new value depends on the old one only, so one table serves every pixel and channel.
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = cv::saturate_cast<uchar>(float(brightness) + float(i) * alpha);
        cv::Mat result = cv::Mat::zeros(m_curMat.size(), m_curMat.type());
        if (m_curMat.channels() == 3 || m_curMat.channels() == 1)
            cv::LUT(m_curMat, table, result);
        m_dstMat = result;
        previewResult();
    });
}

void AdvanceImageProcessing::gammaCorrection(float gamma) {
    if (!hasBaseImage())
        return;
    runGuarded("adjusted", [&] {
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = cv::saturate_cast<uchar>(255.0f * std::pow(float(i / 255.0), gamma));
        cv::Mat result = m_curMat.clone();
        if (m_curMat.channels() == 3 || m_curMat.channels() == 1)
            cv::LUT(m_curMat, table, result);
        m_dstMat = result;
        previewResult();
    });
}

void AdvanceImageProcessing::imageSharpen(int level) {
    if (!hasBaseImage())
        return;
    runGuarded("sharpened", [&] {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, float(5 + 0.2 * level), -1, 0, -1, 0);
        cv::Mat result;
        cv::filter2D(m_curMat, result, m_curMat.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
        m_dstMat = result;
        previewResult();
    });
}

void AdvanceImageProcessing::imageBlur(int level) {
    if (!hasBaseImage())
        return;
    runGuarded("blurred", [&] {
        const int size = std::abs(level);
        cv::Mat result;
        cv::blur(m_curMat, result, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        m_dstMat = result;
        previewResult();
    });
}

void AdvanceImageProcessing::imagebilateral(int level) {
    if (!hasBaseImage())
        return;
    runGuarded("filtered", [&] {
        cv::Mat result;
        cv::bilateralFilter(m_curMat, result, level, 2 * level, level / 2, cv::BORDER_DEFAULT);
        m_dstMat = result;
        previewResult();
    });
}

void AdvanceImageProcessing::applyBrightnessContrast() {
    setimage_pix(ui->brightness_silder->value(), ui->contrast_slider->value());
}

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
    if (!hasBaseImage())
        return;
    bool isNumber = false;
    int threshold = ui->thred->text().toInt(&isNumber, 10);
    if (!isNumber)
        threshold = 0;
    runGuarded("binarised", [&] {
        cv::Mat binarised;
        cv::threshold(m_curMat, binarised, threshold, 255, cv::THRESH_BINARY);
        m_curMat = binarised;
        m_dstMat = m_curMat.clone();
        previewResult();
    });
}

void AdvanceImageProcessing::on_jiupian_clicked() {
    if (!hasBaseImage())
        return;
    runGuarded("deskewed", [&] {
        cv::Mat grey;
        cv::cvtColor(m_curMat, grey, cv::COLOR_BGR2GRAY);
        unsigned char* buffer = nullptr;
        cv::Rect rect;
        PackedGeometry geometry;
        if (FindROI_1(m_dstMat, grey, &buffer, rect, &geometry) != 0 &&
            FindROI_2(m_dstMat, grey, &buffer, rect, &geometry) != 0) {
            ui->imageBox->setPixmap(QPixmap());
            return;
        }
        PackedBufferPtr owner(buffer);
        const cv::Mat region(geometry.lines, geometry.pixels_per_line, m_dstMat.type(), buffer,
                             size_t(geometry.bytes_per_line));
        // Shown only: the base image, the result and m_curImage stay as they are.
        ui->imageBox->setPixmap(QPixmap::fromImage(cvMat2QImage(region)));
    });
}

void AdvanceImageProcessing::on_reset_clicked() {
    m_reset = true;
    ui->brightness_silder->setValue(0);
    ui->contrast_slider->setValue(0);
    ui->gamma_slider->setValue(100);
    ui->sharpen_slider->setValue(0);
    ui->hotpixel_slider->setValue(0);
    restoreBaseImage();
    m_reset = false;
}

void AdvanceImageProcessing::on_saveImage_clicked() {
    if (m_dstMat.empty()) {
        close();
        return;
    }
    QString path;
    QString error;
    if (GetCacheFileName(path, &error)) {
        // Written like every edit's result: the page's resolution kept, a grey page grey, and complete
        // before it has its name (never through a link).
        error = AdjustedImageFile::writeCacheFile(m_dstMat, m_look, path);
        if (error.isEmpty()) {
            emit sign_advanceimage_processing(path);
            close();
            return;
        }
        error = QStringLiteral("The adjusted image could not be saved to %1: %2").arg(path, error);
    }
    // Nothing was recorded; the dialog stays open with the result, so the user may try again or cancel.
    showWarning(this, error);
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
    m_curMat.release();
    m_dstMat.release();
    m_handlePress = false;
    on_reset_clicked();
}

void AdvanceImageProcessing::closeEvent(QCloseEvent* event) {
    cleanUpAfterClose();
    event->accept();
}

void AdvanceImageProcessing::reject() {
    cleanUpAfterClose();
    QDialog::reject();
}
