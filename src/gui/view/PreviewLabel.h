#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

// The adjustment dialog's preview: a label that shows its pixmap stretched to its size, as a label with
// scaled contents does, but paints a stretched copy made beforehand in a worker thread: stretching a
// 1200-dpi page at the first paint would hold up the window's thread for a few hundred milliseconds.
class PreviewLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The picture of `image` stretched to `size` (in device pixels), smoothed exactly as a label with scaled
    // contents smooths its pixmap. Safe in any thread.
    static QImage stretched(const QImage& image, QSize size);
    // Shows the pixmap; `fitted` is stretched(pixmap's image, the label's size in device pixels), painted
    // in its place while the label keeps that size (otherwise the label stretches the pixmap itself).
    void setPreview(const QPixmap& pixmap, const QImage& fitted);
    // Whether the next paint shows the copy made beforehand (else the label stretches the pixmap itself).
    bool paintsFittedCopy() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect pixmapArea() const;

    qint64 m_pixmapKey = 0;
    QPixmap m_fitted;
};
