/*
 * Draws a page in a widget held by a scroll area and turns mouse drags into a selection, a deskew
 * angle or a split point, reported by signals. Changes of page, mode, scale, rotation or window
 * size lead to updatePlacement(), which takes offset and scale from place() and then runs
 * updateSelection(). The mouse handlers keep positions divided by the scale; updateSelection()
 * turns them into page pixels with the current offset. Below scale 1 the page can be painted from
 * cached tiles that PageReduction computes on demand. The tiles belong to one page and one scale,
 * so presmooth() and useUnsmoothedPage() empty the cache.
 */
#include "PictureBox.h"

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

using namespace PageViewGeometry;

namespace {

// Side of a tile of the reduced page, and how many reduced pixels of tiles are kept at most.
constexpr int TileSide = 128;
// 8 << 20 is 8388608 pixels, or 512 tiles of 128 x 128; at four bytes a pixel that is 32 MiB.
constexpr qsizetype KeptTilePixels = qsizetype(8) << 20;

// Row in the high 32 bits, column in the low ones: column 3, row 2 gives 0x0000000200000003.
// drawReducedPage() takes keys apart again, so both must change together.
quint64 tileKey(int column, int row) {
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// These tools share one course: a drag spans a rectangle, the rest of the page is darkened, and
// the release reports it through selected().
bool isRectangleTool(IMAGE_OPTION option) {
    return option == RIPEWHITE || option == REMOVEBL || option == IMAGECUT;
}

// Pages are drawn from a 32-bit copy: other formats would be converted again at every zoom step and paint.
QImage drawableImage(const QImage& image) {
    // PageReduction::setPage() takes the same two formats unconverted, so m_image and the
    // reduction share one set of pixels.
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent), m_brush(QColor(254, 254, 254)) {
    resize(0, 0);
    // The parent's size is the window the page is placed in, so its resizes must be seen here;
    // event() moves the filter when the parent changes.
    m_watchedParent = parentWidget();
    if (m_watchedParent)
        m_watchedParent->installEventFilter(this);
}

PictureBox::~PictureBox() = default;

// Scale and mode carry over from the previous page, the rotation does not. A null image returns
// false and leaves the page shown so far in place.
bool PictureBox::setImage(QImage image) {
    m_rotate = 0;
    if (image.isNull())
        return false;
    m_image = drawableImage(image);
    m_reduction.setPage(m_image);
    // Both branches empty the tiles, which still show the previous page.
    if (m_scale != 0.0) {
        // A new page in fit-to-window mode is smoothed once, for its own fit scale.
        const double fit = fitScale(windowSize(), m_image.size(), 0);
        if (m_mode == AUTO_ZOOM && fit > 0.0)
            m_scale = fit;
        presmooth(m_scale);
    } else {
        useUnsmoothedPage();
    }
    if (m_mode == AUTO_SIZE)
        fixViewSize(scaledPageSize(m_image.size(), m_scale, 0));
    setMode(m_mode);
    return true;
}

// Outside AUTO_ZOOM the view grows to the window only when it is smaller both ways: a 900 x 400
// view in an 800 x 600 window keeps its size.
void PictureBox::setMaxwindows(bool flag) {
    m_Maxwindows = flag;
    const QSize window = windowSize();
    if (!m_image.isNull() &&
        (m_mode == AUTO_ZOOM || (width() < window.width() && height() < window.height()))) {
        fixViewSize(window);
        updatePlacement();
    }
}

// Scale and mode stay, so the next setImage() continues with them.
void PictureBox::clearpaint() {
    m_image = QImage();
    m_reduction.clear();
    m_tiles.clear();
    m_presmoothedFor = 0.0;
    m_drawPage = false;
    update();
}

// Hands over every image held here, so that the caller decides where the memory is freed. m_image
// may share its pixels with the reduction's page; clearpaint() therefore has to drop this view's
// own reference too, or the pixels would outlive the returned list.
QList<QImage> PictureBox::takePage() {
    QList<QImage> held = {m_image};
    for (QImage& copy : m_reduction.take())
        held.append(std::move(copy));
    clearpaint();
    return held;
}

void PictureBox::setRotate(int degrees) {
    m_rotate = degrees;
    if (m_mode != AUTO_ZOOM)
        fixViewSize(scaledPageSize(m_image.size(), m_scale, m_rotate));
    updatePlacement();
}

int PictureBox::getRotate() const {
    return m_rotate;
}

void PictureBox::setRipewhiteEnable(IMAGE_OPTION option) {
    m_imageOptions = option;
    // The rectangle, angle or line is worked out for the active tool only, so it has to be
    // computed anew when the tool changes.
    updateSelection();
    update();
}

void PictureBox::setSplitImage(int direction) {
    m_split_image = direction;
}

// Enlarges the page; zoomin() is the one that shrinks it.
void PictureBox::zoomout() {
    zoomTo(enlargedScale(m_scale));
}

void PictureBox::zoomin() {
    zoomTo(reducedScale(m_scale));
}

void PictureBox::zoomTo(std::optional<double> next) {
    // A step beyond the bounds does nothing at all, not even a mode change.
    if (m_image.isNull() || !next)
        return;
    if (m_mode != AUTO_SIZE)
        setMode(AUTO_SIZE);
    // Set after setMode(), which still sizes the view by the old scale; the calls below bring
    // smoothing, size and placement in line with the new one.
    m_scale = *next;
    if (stepPresmooths(*next))
        presmooth(*next);
    else
        useUnsmoothedPage();
    fixViewSize(scaledPageSize(m_image.size(), m_scale, 0));
    updatePlacement();
}

void PictureBox::setautosize() {
    if (!m_image.isNull())
        setMode(AUTO_ZOOM);
}

// An unknown number keeps the current mode but still resets the rotation and lays the page out
// again.
void PictureBox::setMode(int mode) {
    m_rotate = 0;
    if (mode == AUTO_ZOOM || mode == AUTO_SIZE || mode == FIX_SIZE_CENTRED)
        m_mode = PB_MODE(mode);
    if (m_mode == AUTO_SIZE) {
        fixViewSize(scaledPageSize(m_image.size(), m_scale, 0));
    } else {
        // The size holds, but is no longer fixed.
        fixViewSize(windowSize());
        relaxViewSize();
    }
    updatePlacement();
}

// Does not call presmooth(), so the tiles usually belong to another scale; paintEvent() notices
// this and scales m_image directly. In AUTO_ZOOM updatePlacement() puts the fit scale back when
// there is one.
void PictureBox::setScale(int level) {
    m_scale = levelScale(level);
    if (m_mode == AUTO_SIZE)
        fixViewSize(scaledPageSize(m_image.size(), m_scale, m_rotate));
    updatePlacement();
}

void PictureBox::setBackground(QBrush brush) {
    m_brush = brush;
    update();
}

void PictureBox::setImage_test() {}

// Inside a scroll area the parent is the viewport; a view without a parent is its own window.
QSize PictureBox::windowSize() const {
    return parentWidget() ? parentWidget()->size() : size();
}

void PictureBox::fixViewSize(QSize size) {
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

void PictureBox::relaxViewSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void PictureBox::updatePlacement() {
    // fixViewSize() below can send a resize event, and resizeEvent() calls this method again; the
    // flag ends that inner call.
    if (m_placing)
        return;
    m_placing = true;
    m_drawPage = false;
    if (!m_image.isNull()) {
        // paintEvent() leaves out the rotation in this mode as well; the two must agree or the
        // offset would not fit the drawn page.
        const int rotation = m_mode == FIX_SIZE_CENTRED ? 0 : m_rotate;
        const Placement placement = place(m_mode, windowSize(), size(), m_image.size(), m_scale, rotation);
        // m_scale and m_presmoothedFor receive the same value here, so the exact comparison in
        // paintEvent() holds. An unchanged scale keeps the tiles.
        if (m_mode == AUTO_ZOOM && placement.scale > 0.0 && placement.scale != m_scale) {
            m_scale = placement.scale;
            presmooth(m_scale);
        }
        if (placement.resizeView)
            fixViewSize(placement.viewSize);
        m_drawPage = placement.drawPage;
        m_offset = placement.offset;
        m_allarea = QRect(QPoint(0, 0), m_image.size());
    }
    m_placing = false;
    updateSelection();
    update();
}

// Only records what to draw and drops old tiles; the reducing itself waits for drawReducedPage(),
// so parts never shown cost nothing.
void PictureBox::presmooth(double scale) {
    if (m_image.isNull() || scale <= 0.0)
        return;
    ++m_presmoothings;
    m_presmoothedFor = scale;
    m_tiles.clear();
    // Below 1 the page is drawn smoothly reduced to the scale's size (the tiles on screen are reduced when
    // painted); from 1 on the painter smooths the enlargement of the visible part.
    m_reducedSize = scale < 1.0 ? presmoothSize(m_image.size(), scale) : QSize();
    m_smoothDraw = scale >= 1.0;
}

void PictureBox::useUnsmoothedPage() {
    m_tiles.clear();
    m_reducedSize = QSize();
    // Zero equals no positive scale, so paintEvent() draws m_image itself.
    m_presmoothedFor = 0.0;
    m_smoothDraw = false;
}

// Expects the painter moved and turned but not yet scaled, since tiles are already at screen size.
void PictureBox::drawReducedPage(QPainter& painter, const QRect& exposed) {
    // The exposed rectangle is mapped back through offset and rotation and rounded outward. With
    // offset x 100 and no rotation, view columns 300..555 become 200..455, which touch tile
    // columns 1 to 3.
    const QRect wanted = painter.transform().inverted().mapRect(QRectF(exposed)).toAlignedRect() &
                         QRect(QPoint(0, 0), m_reducedSize);
    if (wanted.isEmpty())
        return;
    const int left = wanted.left() / TileSide;
    const int right = wanted.right() / TileSide;
    const int top = wanted.top() / TileSide;
    const int bottom = wanted.bottom() / TileSide;
    const auto tileRect = [](int column, int row) {
        return QRect(column * TileSide, row * TileSide, TileSide, TileSide);
    };
    QList<QRect> missing;
    QList<quint64> missingKeys;
    qsizetype missingPixels = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            if (!m_tiles.contains(tileKey(column, row))) {
                // Tiles at the right and bottom edge may reach past the page; reduced() cuts them.
                // At a reduced width of 300, column 2 asks for 256..383 and gets an image 44
                // pixels wide.
                missing.append(tileRect(column, row));
                missingKeys.append(tileKey(column, row));
                missingPixels += qsizetype(TileSide) * TileSide;
            }
    if (!missing.isEmpty()) {
        // Past the budget, only the tiles of this paint stay.
        if ((m_tiles.size() * TileSide * TileSide) + missingPixels > KeptTilePixels) {
            for (auto tile = m_tiles.begin(); tile != m_tiles.end();) {
                // Undoes tileKey().
                const int column = int(quint32(tile.key()));
                const int row = int(tile.key() >> 32);
                if (column < left || column > right || row < top || row > bottom)
                    tile = m_tiles.erase(tile);
                else
                    ++tile;
            }
        }
        // One call for all missing tiles lets PageReduction spread them over several cores.
        const QList<QImage> reduced = m_reduction.reduced(m_reducedSize, missing);
        for (int i = 0; i < missing.size(); ++i)
            m_tiles.insert(missingKeys[i], reduced[i]);
    }
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            // A tile that could not be made for lack of memory is a null image; the background
            // shows in its place.
            const QImage tile = m_tiles.value(tileKey(column, row));
            if (!tile.isNull())
                painter.drawImage(tileRect(column, row).topLeft(), tile);
        }
}

// Keeps the last results while there is no page, no placement or no scale.
void PictureBox::updateSelection() {
    if (m_image.isNull() || !m_drawPage || m_scale <= 0.0)
        return;
    const double s = m_scale;
    const QSize page = m_image.size();
    if (isRectangleTool(m_imageOptions)) {
        const QRect rect = selectionRect(startPos, endPos, m_offset, s);
        mMin_x = rect.left();
        mMin_y = rect.top();
        mMax_x = rect.right();
        mMax_y = rect.bottom();
    } else if (m_imageOptions == IMAGEMAGICK && m_pressedFlag) {
        // Only the end point is bounded, and before the angle is taken, so the angle matches the
        // line drawn.
        const QPoint end = boundedDeskewEnd(currPos, m_offset, s, page);
        m_deskew = deskewAngle(end.x() - startPos.x(), end.y() - startPos.y());
        m_angle = m_deskew.angle;
        // With offset 50 and scale 0.5, a mouse x of 150 is stored as 300 and becomes page pixel
        // 300 - 100 = 200.
        m_deskewStart =
            QPoint(pagePixel(startPos.x(), m_offset.x(), s), pagePixel(startPos.y(), m_offset.y(), s));
        m_deskewEnd = QPoint(pagePixel(end.x(), m_offset.x(), s), pagePixel(end.y(), m_offset.y(), s));
    } else if (m_imageOptions == SPLITIMAGE && currPos != QPoint(0, 0)) {
        // Direction 1 is a horizontal line placed by y, direction 2 a vertical one placed by x. A
        // position of (0, 0) counts as not yet set.
        if (m_split_image == 1)
            m_splitLine = splitLinePosition(currPos.y(), m_offset.y(), s, page.height());
        else if (m_split_image == 2)
            m_splitLine = splitLinePosition(currPos.x(), m_offset.x(), s, page.width());
        // Rounds differently from pagePixel(): stored 3, offset 5 and scale 2 give 3 - 2 = 1 here,
        // but trunc(0.5) = 0 there. Unlike m_splitLine, the point is not bounded to the page.
        spliPoint =
            QPoint(splitPixel(currPos.x(), m_offset.x(), s), splitPixel(currPos.y(), m_offset.y(), s));
    }
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_scale == 0.0)
        return;
    m_pressedFlag = true;
    // All three start equal, so a click without a move spans a single point and nothing remains of
    // an earlier drag.
    startPos = endPos = currPos = storedPoint(event->position(), m_scale);
    updateSelection();
    update();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedFlag || m_scale == 0.0)
        return;
    currPos = endPos = storedPoint(event->position(), m_scale);
    updateSelection();
    update();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // Copied first, because a directly connected slot may change m_imageOptions while the signals
    // below are sent; the checks still see the tool that was released.
    const IMAGE_OPTION tool = m_imageOptions;
    const bool left = event->button() == Qt::LeftButton;
    if (left && isRectangleTool(tool))
        Q_EMIT selected(QRect(QPoint(mMin_x, mMin_y), QPoint(mMax_x, mMax_y)), tool);
    if (left && tool == IMAGEMAGICK && m_pressedFlag) {
        m_pressedFlag = false;
        Q_EMIT mimagemagick(m_angle);
    }
    if (left && tool == SPLITIMAGE && m_split_image != 0) {
        const int direction = m_split_image;
        Q_EMIT selected_split_point(spliPoint, direction);
        m_split_image = 0;
        currPos = startPos = endPos = spliPoint = QPoint(0, 0);
    }
    // Any button ends the tool: a right click cancels it without a report.
    m_pressedFlag = false;
    // Comes after the signals, so a tool that a directly connected slot switches on is switched
    // off again here.
    m_imageOptions = NONEOPT;
    currPos = startPos = endPos = QPoint(0, 0);
    update();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_brush);
    if (!m_drawPage)
        return;
    // Moved first, then turned: the page rotates about its own top-left corner, which lands at
    // m_offset.
    painter.translate(m_offset);
    if (m_mode != FIX_SIZE_CENTRED && m_rotate != 0)
        painter.rotate(m_rotate);
    if (m_presmoothedFor == m_scale && m_scale < 1.0) {
        // The reduced page is already at the screen's size.
        drawReducedPage(painter, event->rect());
        // Both branches leave the painter scaled, because drawOverlay() works in page pixels.
        painter.scale(m_scale, m_scale);
    } else {
        painter.scale(m_scale, m_scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smoothDraw);
        painter.drawImage(QPointF(0, 0), m_image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    drawOverlay(painter);
}

void PictureBox::drawOverlay(QPainter& painter) const {
    const int w = m_image.width();
    const int h = m_image.height();
    const double s = m_scale;
    if (isRectangleTool(m_imageOptions)) {
        if (m_pressedFlag && s != 0.0) {
            // A pen of width 0 stays one screen pixel wide at every scale.
            painter.setPen(QPen(QColor(255, 0, 0), 0));
            const int cx = pagePixel(currPos.x(), m_offset.x(), s);
            const int cy = pagePixel(currPos.y(), m_offset.y(), s);
            painter.drawLine(0, cy, w, cy);
            painter.drawLine(cx, 0, cx, h);
        } else {
            painter.setPen(QPen(Qt::black, 0));
        }
        // Everything outside the selection is darkened and outlined.
        const QRect selection(QPoint(mMin_x, mMin_y), QPoint(mMax_x, mMax_y));
        painter.setBrush(QColor(0, 0, 0, 100));
        // The clip leaves a hole at the selection, so the fill below darkens only what lies around
        // it.
        painter.setClipRegion(QRegion(0, 0, w, h).subtracted(QRegion(selection)));
        painter.drawRect(QRect(0, 0, w, h));
    } else if (m_imageOptions == IMAGEMAGICK && m_pressedFlag && s != 0.0) {
        painter.setPen(QPen(QColor(255, 0, 0), 0));
        painter.drawLine(m_deskewStart, m_deskewEnd);
        // The level line to the right edge is the zero direction from which the angle is measured.
        painter.drawLine(m_deskewStart, QPoint(w, m_deskewStart.y()));
        QFont font(QStringLiteral("Microsoft YaHei"));
        // The painter's scale shrinks or enlarges the text too: at 0.5 the size is 32 points,
        // which shows as 16.
        font.setPointSize(captionPointSize(s));
        font.setItalic(true);
        font.setUnderline(true);
        font.setOverline(true);
        font.setCapitalization(QFont::SmallCaps);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 20);
        painter.setFont(font);
        painter.drawText(m_deskewEnd, deskewCaption());
    } else if (m_imageOptions == SPLITIMAGE) {
        // Three page pixels wide, so this line grows and shrinks with the zoom.
        painter.setPen(QPen(QBrush(QColor(255, 0, 0)), 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        if (currPos != QPoint(0, 0)) {
            if (m_split_image == 1)
                painter.drawLine(0, m_splitLine, w - 1, m_splitLine);
            else if (m_split_image == 2)
                painter.drawLine(m_splitLine, 0, m_splitLine, h - 1);
        }
    }
}

QString PictureBox::deskewCaption() const {
    const QString degrees = QString::number(m_deskew.captionDegrees);
    switch (m_deskew.caption) {
    case DeskewCaption::Clockwise:
        return tr("顺时针旋转%1度").arg(degrees);
    case DeskewCaption::CounterClockwise:
        return tr("逆时针旋转%1度").arg(degrees);
    case DeskewCaption::HalfTurn:
        return tr("旋转%1度").arg(degrees);
    case DeskewCaption::None:
        break;
    }
    return tr("不旋转");
}

// The view's own size is an input of place(), so the offset has to be worked out again.
void PictureBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePlacement();
}

bool PictureBox::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && m_watchedParent) {
        // Taken off before the move, so that resizes of the former parent no longer arrive here.
        m_watchedParent->removeEventFilter(this);
        m_watchedParent = nullptr;
    } else if (event->type() == QEvent::ParentChange) {
        // The scroll area hands the view to its viewport, whose size is the window the page is fitted to.
        m_watchedParent = parentWidget();
        if (m_watchedParent)
            m_watchedParent->installEventFilter(this);
        updatePlacement();
    }
    return QWidget::event(event);
}

// Only watches: the base class returns false, so the parent still handles its own events.
bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        updatePlacement();
    return QWidget::eventFilter(watched, event);
}
