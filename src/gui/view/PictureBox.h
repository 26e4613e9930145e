#pragma once

#include "common/ImageTypes.h"
#include "view/PageReduction.h"
#include "view/PageViewGeometry.h"

#include <QBrush>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPainter;

// The page view: shows one page fitted to the window or at a user scale, and carries the one-shot selection
// tools (wipe, border, crop, split line, deskew line) that report a place on the page in page pixels.
//
// Sizes and offsets are computed when the page, the zoom or the window changes, never while painting. Below
// 1:1 the page is shown smoothly reduced, but only the part on screen is reduced, in tiles kept until the
// scale or the page changes (reading halved copies of the page for strong reductions): a zoom step costs what
// the window shows, not what the page holds, and a repaint of what was shown before only draws kept tiles.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // Shows a page; false (and only the rotation reset) for a null image.
    bool setImage(QImage image);
    // The main window's resize notification.
    void setMaxwindows(bool flag);
    // Drops the page; scale, mode, size and the armed tool stay.
    void clearpaint();
    // Drops the page as clearpaint() does and hands over the images that held it (the page and its reduced
    // copies), so that they can be freed off the window's thread: a 1200-dpi page takes tens of
    // milliseconds to free.
    QList<QImage> takePage();
    void setRotate(int degrees);
    int getRotate() const;

    // Arms a selection tool (NONEOPT disarms); the next release of any button disarms it again.
    void setRipewhiteEnable(IMAGE_OPTION option);
    // The split direction: 1 horizontal line (top and bottom parts), 2 vertical line, 0 none.
    void setSplitImage(int direction);

    // What the view holds and how it shows it.
    QImage image() const { return m_image; }
    double scale() const { return m_scale; }
    int mode() const { return m_mode; }
    IMAGE_OPTION armedTool() const { return m_imageOptions; }
    int splitDirection() const { return m_split_image; }
    // Where the page's top-left corner is drawn, in view pixels.
    QPoint pageOffset() const { return m_offset; }
    QRect pageArea() const { return m_allarea; }
    // How often the page was pre-smoothed, and the scale of the current drawing copy (0 while the page is
    // drawn unsmoothed).
    int presmoothingCount() const { return m_presmoothings; }
    double presmoothedScale() const { return m_presmoothedFor; }
    // The deskew line's caption as last drawn.
    QString deskewCaption() const;

public Q_SLOTS:
    // Enlarges by one step (the action text reads "放大").
    void zoomout();
    // Reduces by one step (the action text reads "缩小").
    void zoomin();
    // Back to fit-to-window.
    void setautosize();
    // 0 AUTO_ZOOM, 1 AUTO_SIZE, 2 FIX_SIZE_CENTRED; any other value keeps the mode.
    void setMode(int mode);
    // Scale (level + 1) / 4, bounded to 0.01 .. 100.
    void setScale(int level);
    void setBackground(QBrush brush);
    // Reached only from the window's hidden test action; does nothing.
    void setImage_test();

Q_SIGNALS:
    // A rectangle tool's selection in page pixels (both corners inside; not bounded to the page); option is
    // RIPEWHITE, REMOVEBL or IMAGECUT.
    void selected(QRect rect, int option);
    // The split point in page pixels (not bounded to the page); direction 1 uses its y, 2 its x.
    void selected_split_point(QPoint point, int direction);
    // The deskew line's direction in whole degrees, 0..359, counter-clockwise from rightward: turning the
    // page clockwise by this many degrees lays the line level, whatever the angle (its caption says so).
    void mimagemagick(int angle);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize windowSize() const;
    void fixViewSize(QSize size);
    void relaxViewSize();
    // One zoom step to `next`, or nothing when the step would leave the bounds.
    void zoomTo(std::optional<double> next);
    // Places the page for the current mode, window and scale (and re-fits in AUTO_ZOOM), then repaints.
    void updatePlacement();
    void presmooth(double scale);
    void useUnsmoothedPage();
    // Draws the part of the smoothly reduced page that lies in `exposed` (view pixels), reducing the tiles
    // not yet kept.
    void drawReducedPage(QPainter& painter, const QRect& exposed);
    // The tool values (rectangle, deskew angle, split point) for the current points and placement.
    void updateSelection();
    void drawOverlay(QPainter& painter) const;

    // Display.
    QImage m_image;
    // The page smoothly reduced, for a scale below 1, to that scale's size (each side rounded), in tiles of
    // the reduced page made as they come on screen.
    PageReduction m_reduction;
    QSize m_reducedSize;
    QHash<quint64, QImage> m_tiles;
    // The scale the page was pre-smoothed for; 0 for the unsmoothed page.
    double m_presmoothedFor = 0.0;
    // Pre-smoothed for a scale of 1 or more: the painter smooths the enlargement of the visible part instead
    // of a copy several times the page's size.
    bool m_smoothDraw = false;
    double m_scale = 0.0;
    PB_MODE m_mode = AUTO_ZOOM;
    int m_rotate = 0;
    bool m_Maxwindows = false;
    QBrush m_brush;
    QRect m_allarea;
    bool m_drawPage = false;
    QPoint m_offset;
    int m_presmoothings = 0;
    bool m_placing = false;
    QWidget* m_watchedParent = nullptr;

    // Selection tools.
    bool m_pressedFlag = false;
    IMAGE_OPTION m_imageOptions = NONEOPT;
    int m_angle = 0;
    int mMin_x = 0;
    int mMin_y = 0;
    int mMax_x = 0;
    int mMax_y = 0;
    int m_split_image = 0;
    QPoint currPos;
    QPoint spliPoint;
    QPoint startPos;
    QPoint endPos;
    // Drawn by the overlays, in page pixels.
    QPoint m_deskewStart;
    QPoint m_deskewEnd;
    PageViewGeometry::DeskewAngle m_deskew;
    int m_splitLine = 0;
};
