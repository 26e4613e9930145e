#pragma once

#include <QBrush>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

enum PRESELECT_STATUS {
    preinitArea = 0,
    prebeginselectArea,
    prefinishselectArea,
    prebeginMoveArea,
    prefinishMoveArea,
    prebeginMoveStretchRect,
    prefinishMoveStretchRect
};

enum PREDTAG_STATUS {
    preNotSelect = 0,
    preTopLeftRect,
    preTopRightRect,
    preBottomLeftRect,
    preBottomRightRect,
    preLeftCenterRect,
    preTopCenterRect,
    preRightCenterRect,
    preBottomCenterRect
};

// Shows the preview scan and lets the user draw, move and stretch the scan area; every repaint with a
// selection reports it in widget pixels together with the pixels per millimetre.
class PreviewBox : public QWidget {
    Q_OBJECT
public:
    // Pixels per millimetre of the shown preview (210 mm are 315 pixels wide).
    static constexpr float inc = 1.5f;

    explicit PreviewBox(QWidget* parent = nullptr);

    // Shows a copy of the image scaled to 315 pixels wide; false for a null image.
    bool setImage(QImage& image);
    // Only while a finished selection exists: moves its start corner to the point in millimetres.
    void setMoveRect(double x_mm, double y_mm);
    // Only while a finished selection exists: sets its size in millimetres.
    void setSelectedRect(double w_mm, double h_mm);
    // Greys the picture out; the selection stays.
    void clearpaint();

    double scale() const { return m_scale; }
    PRESELECT_STATUS state() const { return m_currentState; }
    QRect currentSelection() const { return m_currentSelectRect; }
    QRect imageArea() const { return m_allarea; }
    // The preview as set (the box's own copy of the pixels).
    const QImage& image() const { return m_image; }

Q_SIGNALS:
    void selected(QRect rect, float inc);

public Q_SLOTS:
    void zoomout();
    void zoomin();
    void setScale(int percent);
    void setautosize();
    void setMode(int mode);
    void setBackground(QBrush brush);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect rectOf(QPoint a, QPoint b) const;
    QPoint boundedToImage(QPoint p) const;
    QPoint moveOffset() const;
    QRect stretched() const;
    PREDTAG_STATUS handleAt(QPoint p) const;
    static Qt::CursorShape cursorOf(PREDTAG_STATUS handle);
    QPoint releasePoint(QPoint e) const;
    void reset();

    double m_scale = 0;
    int m_mode = 0;
    PRESELECT_STATUS m_currentState = preinitArea;
    PREDTAG_STATUS m_stretchRectState = preNotSelect;
    QPixmap m_pixmap;
    QImage m_image;
    QPoint m_startPos;
    QPoint m_endPos;
    QPoint m_beginMovePoint;
    QPoint m_endMovePoint;
    QRect m_currentSelectRect;
    QRect m_topLeftRect;
    QRect m_topRightRect;
    QRect m_bottomLeftRect;
    QRect m_bottomRightRect;
    QRect m_leftCenterRect;
    QRect m_topCenterRect;
    QRect m_rightCenterRect;
    QRect m_bottomCenterRect;
    QRect m_allarea;
    QBrush m_background;
};
