/*
 * Shows a scaled picture on which the user draws, moves and stretches one selection rectangle. The
 * mouse handlers only record points and switch m_currentState; paintEvent works out the rectangle,
 * commits a finished move or stretch, places the eight handles and emits selected. Hit tests
 * therefore use the rectangle and handles of the last paint, and a change counts only once it has
 * been painted. setMoveRect and setSelectedRect feed the same state from millimetre values, with
 * inc as the number of pixels per millimetre.
 */
#include "PreviewBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {
// A dragged edge never comes closer than this to the opposite edge.
const int MinimumExtent = 18;
// A release this close to the press (in both directions) moves nothing.
const int ClickTolerance = 5;
} // namespace

// The single grey pixel gives paintEvent something to draw before the first setImage.
PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent), m_pixmap(1, 1) {
    m_pixmap.fill(QColor(245, 245, 245));
}

bool PreviewBox::setImage(QImage& image) {
    // A null image leaves the current picture and scale as they were, and keeps a zero width out
    // of the division below.
    if (image.isNull())
        return false;
    // Fits the picture to a width of 210 * inc pixels, whatever its own resolution.
    m_scale = double(inc) * 210.0 / image.width();
    m_image = image.copy();
    // Smoothed once for the display scale, then drawn with a fast transformation at every paint.
    const QSize scaled(int(std::lround(m_image.width() * m_scale)),
                       int(std::lround(m_image.height() * m_scale)));
    // The second scaling restores the image's own size, because paintEvent multiplies the pixmap's
    // size by m_scale.
    m_pixmap =
        QPixmap::fromImage(m_image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(m_image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Selections are bounded in displayed pixels, not in image pixels.
    m_allarea = QRect(0, 0, int(m_image.width() * m_scale), int(m_image.height() * m_scale));
    setMode(m_mode);
    return true;
}

void PreviewBox::setMoveRect(double x_mm, double y_mm) {
    // Only a finished selection can be moved. The state set below also makes setSelectedRect
    // return early until the next paint, so set the size first and the position second.
    if (m_currentState != prefinishselectArea)
        return;
    // Committed by the next paint like a released mouse move, with the same bounds.
    m_beginMovePoint = rectOf(m_startPos, m_endPos).topLeft();
    // Target minus top left corner is the offset that moveOffset computes: from (40, 60) to (100,
    // 80) is a shift of (60, 20).
    m_endMovePoint = QPoint(int(inc * x_mm), int(inc * y_mm));
    m_currentState = prefinishMoveArea;
    update();
}

void PreviewBox::setSelectedRect(double w_mm, double h_mm) {
    if (m_currentState != prefinishselectArea)
        return;
    // The start point stays put and the state does not change, so the next paint simply draws the
    // new extent.
    m_endPos = m_startPos + QPoint(int(inc * w_mm), int(inc * h_mm));
    update();
}

void PreviewBox::clearpaint() {
    // Only the displayed pixmap is overwritten; m_image and the selection stay.
    m_pixmap.fill(QColor(216, 216, 216));
    update();
}

// The inverse of zoomin, so one step each way restores the scale.
void PreviewBox::zoomout() {
    m_scale = m_scale / 1.25;
    update();
}
void PreviewBox::zoomin() {
    m_scale = m_scale * 1.25;
    update();
}
void PreviewBox::setScale(int percent) {
    // The percentage refers to the image's own pixels, not to the fitted size: 50 draws it at half
    // its pixel size. Zero or less keeps the scale.
    if (percent > 0)
        m_scale = percent / 100.0;
    update();
}
// Returns to the fit that setImage chose.
void PreviewBox::setautosize() {
    if (!m_image.isNull())
        m_scale = double(inc) * 210.0 / m_image.width();
    update();
}
void PreviewBox::setMode(int mode) {
    m_mode = mode;
    update();
}
void PreviewBox::setBackground(QBrush brush) {
    m_background = brush;
}

QPoint PreviewBox::boundedToImage(QPoint p) const {
    // The upper limits are width and height, not one less, because rectOf takes the end point as
    // lying just outside. In an area 400 wide, a drag from 300 to 450 ends at 400 and covers
    // pixels 300 to 399.
    return QPoint(qBound(0, p.x(), m_allarea.width()), qBound(0, p.y(), m_allarea.height()));
}

// b is the corner just outside the rectangle; a zero extent becomes 1.
QRect PreviewBox::rectOf(QPoint a, QPoint b) const {
    b = QPoint(qMax(0, b.x()), qMax(0, b.y()));
    // The drag may run in any direction: (50, 40) to (20, 90) gives left 20, top 40, width 30,
    // height 50.
    const int left = a.x() < b.x() ? a.x() : b.x();
    const int top = a.y() < b.y() ? a.y() : b.y();
    const int width = std::abs(a.x() - b.x());
    const int height = std::abs(a.y() - b.y());
    return QRect(qMax(0, left), qMax(0, top), width == 0 ? 1 : width, height == 0 ? 1 : height);
}

// The drag distance, cut so that the rectangle stays inside the picture. In an area 400 wide, a
// rectangle from 300 to 349 dragged by 80 moves only 50, because its last pixel may reach 399.
QPoint PreviewBox::moveOffset() const {
    const QRect r = rectOf(m_startPos, m_endPos);
    const int w = m_allarea.width(), h = m_allarea.height();
    QPoint d = m_endMovePoint - m_beginMovePoint;
    if (r.left() + d.x() < 0)
        d.setX(-r.left());
    if (r.top() + d.y() < 0)
        d.setY(-r.top());
    if (r.right() + d.x() > w - 1)
        d.setX(w - 1 - r.right());
    if (r.bottom() + d.y() > h - 1)
        d.setY(h - 1 - r.bottom());
    return d;
}

QRect PreviewBox::stretched() const {
    const QRect r = rectOf(m_startPos, m_endPos);
    const int w = m_allarea.width(), h = m_allarea.height();
    const QPoint e = m_endMovePoint;
    int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const PREDTAG_STATUS s = m_stretchRectState;
    // A corner handle moves two edges, a centre handle one; the others keep their place. With
    // edges at 100 and 199, dragging the left one to 190 stops it at 199 - 18 = 181.
    const bool movesLeft = s == preTopLeftRect || s == preBottomLeftRect || s == preLeftCenterRect;
    const bool movesRight = s == preTopRightRect || s == preBottomRightRect || s == preRightCenterRect;
    const bool movesTop = s == preTopLeftRect || s == preTopRightRect || s == preTopCenterRect;
    const bool movesBottom = s == preBottomLeftRect || s == preBottomRightRect || s == preBottomCenterRect;
    // Bounds use the edges as they were before the drag.
    if (movesLeft)
        left = qMax(0, qMin(e.x(), r.right() - MinimumExtent));
    if (movesTop)
        top = qMax(0, qMin(e.y(), r.bottom() - MinimumExtent));
    if (movesRight)
        right = qMin(w - 1, qMax(e.x(), r.left() + MinimumExtent));
    if (movesBottom)
        bottom = qMin(h - 1, qMax(e.y(), r.top() + MinimumExtent));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

PREDTAG_STATUS PreviewBox::handleAt(QPoint p) const {
    // The order must match the numbering of PREDTAG_STATUS from 1 to 8, since the index is cast to
    // it. Corners come first, so they win where the squares of a small selection overlap.
    const QRect* handles[] = {&m_topLeftRect,    &m_topRightRect,  &m_bottomLeftRect,  &m_bottomRightRect,
                              &m_leftCenterRect, &m_topCenterRect, &m_rightCenterRect, &m_bottomCenterRect};
    for (int i = 0; i < 8; ++i)
        if (!handles[i]->isEmpty() && handles[i]->contains(p))
            return PREDTAG_STATUS(i + 1);
    return preNotSelect;
}

Qt::CursorShape PreviewBox::cursorOf(PREDTAG_STATUS handle) {
    switch (handle) {
    case preTopLeftRect:
    case preBottomRightRect:
        return Qt::SizeFDiagCursor;
    case preTopRightRect:
    case preBottomLeftRect:
        return Qt::SizeBDiagCursor;
    case preLeftCenterRect:
    case preRightCenterRect:
        return Qt::SizeHorCursor;
    case preTopCenterRect:
    case preBottomCenterRect:
        return Qt::SizeVerCursor;
    case preNotSelect:
        break;
    }
    return Qt::ArrowCursor;
}

// A press at (100, 100) released at (104, 97) leaves a moved rectangle in place; a release at
// (106, 100) shifts it by 6. setMoveRect does not pass through here, so its small shifts count.
QPoint PreviewBox::releasePoint(QPoint e) const {
    const QPoint d = e - m_beginMovePoint;
    if (std::abs(d.x()) <= ClickTolerance && std::abs(d.y()) <= ClickTolerance)
        return m_beginMovePoint;
    return e;
}

// Empties the handles and the rectangle too, so that no later press can hit a selection that is
// gone.
void PreviewBox::reset() {
    m_currentState = preinitArea;
    m_startPos = m_endPos = m_beginMovePoint = m_endMovePoint = QPoint();
    m_currentSelectRect = QRect();
    m_topLeftRect = m_topRightRect = m_bottomLeftRect = m_bottomRightRect = QRect();
    m_leftCenterRect = m_topCenterRect = m_rightCenterRect = m_bottomCenterRect = QRect();
    setCursor(Qt::ArrowCursor);
    update();
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint e = event->position().toPoint();
    m_stretchRectState = handleAt(e);
    // The order of the tests matters: without a selection a left press starts one, and afterwards
    // the handles are tried before the interior, which their squares partly cover.
    if (event->button() == Qt::LeftButton && m_scale != 0 && m_currentState == preinitArea) {
        m_startPos = m_endPos = e;
        m_currentState = prebeginselectArea;
    } else if (m_stretchRectState != preNotSelect) {
        setCursor(cursorOf(m_stretchRectState));
        // The end point starts at the press so a paint before the first move changes nothing.
        m_beginMovePoint = m_endMovePoint = e;
        m_currentState = prebeginMoveStretchRect;
    } else if (event->button() == Qt::LeftButton && m_currentSelectRect.contains(e)) {
        setCursor(Qt::SizeAllCursor);
        m_beginMovePoint = m_endMovePoint = e;
        m_currentState = prebeginMoveArea;
    } else if (event->button() == Qt::RightButton) {
        reset();
    }
    QWidget::mousePressEvent(event);
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint e = event->position().toPoint();
    if (m_currentState == prebeginselectArea)
        m_endPos = boundedToImage(e);
    else if (m_currentState == prebeginMoveArea || m_currentState == prebeginMoveStretchRect)
        m_endMovePoint = e;
    // While an edge is dragged the pointer may leave its handle, so the cursor chosen at the press
    // is kept.
    if (m_currentState != prebeginMoveStretchRect) {
        const PREDTAG_STATUS handle = handleAt(e);
        if (m_currentSelectRect.contains(e) && m_currentState != preinitArea)
            setCursor(Qt::SizeAllCursor);
        else if (handle != preNotSelect)
            setCursor(cursorOf(handle));
        else if (m_currentState != prebeginMoveArea)
            setCursor(Qt::ArrowCursor);
    }
    update();
    QWidget::mouseMoveEvent(event);
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint e = event->position().toPoint();
    // Remembered so that a finished drag gets the paint that commits it.
    const PRESELECT_STATUS before = m_currentState;
    if (m_currentState == prebeginselectArea) {
        m_endPos = boundedToImage(e);
        m_currentState = prefinishselectArea;
    } else if (m_currentState == prebeginMoveArea) {
        m_endMovePoint = releasePoint(e);
        setCursor(Qt::ArrowCursor);
        m_currentState = prefinishMoveArea;
    } else if (m_currentState == prebeginMoveStretchRect) {
        m_endMovePoint = releasePoint(e);
        setCursor(Qt::ArrowCursor);
        m_currentState = prefinishMoveStretchRect;
    }
    // Runs last, so a right release also discards a drag that was finished just above.
    if (event->button() == Qt::RightButton)
        reset();
    if (m_currentState != before)
        update();
    QWidget::mouseReleaseEvent(event);
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_scale > 0)
        painter.drawPixmap(QRect(0, 0, int(m_pixmap.width() * m_scale), int(m_pixmap.height() * m_scale)),
                           m_pixmap);
    else
        painter.drawPixmap(0, 0, m_pixmap);
    // Without a selection there are no handles to place and selected is not emitted.
    if (m_currentState == preinitArea)
        return;

    QRect selection;
    switch (m_currentState) {
    case prebeginMoveArea:
    case prefinishMoveArea: {
        // During the drag the stored points stay unchanged, so every paint applies the whole
        // distance since the press and nothing adds up. Only the finished state writes the offset
        // into them, once.
        const QPoint d = moveOffset();
        selection = rectOf(m_startPos + d, m_endPos + d);
        if (m_currentState == prefinishMoveArea) {
            m_startPos += d;
            m_endPos += d;
            m_beginMovePoint = m_endMovePoint = QPoint();
            m_currentState = prefinishselectArea;
        }
        break;
    }
    case prebeginMoveStretchRect:
    case prefinishMoveStretchRect:
        selection = stretched();
        if (m_currentState == prefinishMoveStretchRect) {
            m_startPos = selection.topLeft();
            // bottomRight() is the last pixel inside, while rectOf expects the corner outside.
            // Edges 100 and 199 are stored as 100 and 200, which gives width 100 again; without
            // the extra pixel each stretch would shrink the selection.
            m_endPos = selection.bottomRight() + QPoint(1, 1);
            m_currentState = prefinishselectArea;
        }
        break;
    default:
        selection = rectOf(m_startPos, m_endPos);
        break;
    }
    m_currentSelectRect = selection;
    painter.drawRect(selection);

    const QRect& r = selection;
    auto square = [](QPoint p) { return QRect(p.x() - 3, p.y() - 3, 6, 6); };
    m_topLeftRect = square(r.topLeft());
    m_topRightRect = square(r.topRight());
    m_bottomLeftRect = square(r.bottomLeft());
    m_bottomRightRect = square(r.bottomRight());
    m_leftCenterRect = square(QPoint(r.left(), (r.top() + r.bottom()) / 2));
    m_topCenterRect = square(QPoint((r.left() + r.right()) / 2, r.top()));
    m_rightCenterRect = square(QPoint(r.right(), (r.top() + r.bottom()) / 2));
    m_bottomCenterRect = square(QPoint((r.left() + r.right()) / 2, r.bottom()));
    // Emitted at every paint with a selection, not only when it changes. A finished drag is
    // already committed here, so a slot may call setSelectedRect, but that schedules another paint
    // and thus another emission.
    emit selected(m_currentSelectRect, inc);
    for (const QRect* handle : {&m_topLeftRect, &m_topRightRect, &m_bottomLeftRect, &m_bottomRightRect,
                                &m_leftCenterRect, &m_topCenterRect, &m_rightCenterRect, &m_bottomCenterRect})
        painter.fillRect(*handle, QColor(0, 174, 255));
}
