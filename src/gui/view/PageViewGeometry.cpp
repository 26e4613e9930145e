/*
 * Does the arithmetic of the page view without keeping state: zoom steps, page placement, and
 * conversion of mouse positions to page pixels. A position is first divided by the scale and
 * stored; the page's offset, divided by the same scale, is subtracted later to get the page pixel.
 * Conversions to int saturate, and functions that divide by the scale handle a scale of zero or
 * less separately.
 */
#include "view/PageViewGeometry.h"

#include "common/ImageTypes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace PageViewGeometry {

namespace {

// Truncation toward zero into an int, saturating: a tiny scale must never turn a division into undefined
// behaviour.
int truncated(double value) {
    // NaN passes through clamp unchanged, and converting it to int would be undefined.
    if (std::isnan(value))
        return 0;
    return int(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

int rounded(double value) {
    return truncated(std::round(value));
}

int saturated(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Rotations are expected as 0, 90, 180 or 270; any other value counts as upright.
bool sideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

// Floating-point residue of the steps must not count as a scale inside the bounds (0.4 - 4 * 0.1 is not 0).
constexpr double ScaleTolerance = 1e-9;

// The line tool has always measured with this value of pi; the reported angles depend on it.
constexpr double LineToolPi = 3.1415;

// The painter turns the page clockwise about its top-left corner; this is where that corner lands when the
// turned page's bounding box (rw x rh) has its top-left corner at (bx, by).
QPoint turnedOrigin(double bx, double by, double rw, double rh, int rotation) {
    // At 90 degrees the page's top-left corner becomes the top-right one of the box: bx = 10 and
    // rw = 200 give x = 210.
    const double x = bx + (rotation == 90 || rotation == 180 ? rw : 0.0);
    const double y = by + (rotation == 180 || rotation == 270 ? rh : 0.0);
    return {truncated(x), truncated(y)};
}

} // namespace

// At least one pixel each way: 1000 x 10 at 0.01 gives 10 x 1, not an empty size.
QSize presmoothSize(QSize page, double scale) {
    return {std::max(1, rounded(page.width() * scale)), std::max(1, rounded(page.height() * scale))};
}

// A turned page swaps its sides and truncates, an upright one rounds: 101 x 200 at 0.5 gives 51 x
// 100 upright and 100 x 50 turned.
QSize scaledPageSize(QSize page, double scale, int rotation) {
    if (sideways(rotation))
        return {truncated(scale * page.height()), truncated(scale * page.width())};
    return {rounded(page.width() * scale), rounded(page.height() * scale)};
}

// The tighter side decides. A window of 800 x 600 and a page of 1000 x 2000 give 0.3 upright, but
// 0.4 at 90 degrees. Zero means nothing can be fitted, and place() then does not draw.
double fitScale(QSize window, QSize page, int rotation) {
    if (page.isEmpty() || window.isEmpty())
        return 0.0;
    const double w = sideways(rotation) ? page.height() : page.width();
    const double h = sideways(rotation) ? page.width() : page.height();
    return std::min(window.width() / w, window.height() / h);
}

Placement place(int mode, QSize window, QSize view, QSize page, double scale, int rotation) {
    Placement placement;
    if (page.isEmpty())
        return placement;
    const double W = window.width();
    const double H = window.height();
    switch (mode) {
    // The scale passed in is ignored here; the fitted one is returned in the placement.
    case AUTO_ZOOM: {
        const double s = fitScale(window, page, rotation);
        const double rw = s * (sideways(rotation) ? page.height() : page.width());
        const double rh = s * (sideways(rotation) ? page.width() : page.height());
        placement.drawPage = s > 0.0;
        placement.scale = s;
        placement.resizeView = true;
        placement.viewSize = window;
        placement.offset = turnedOrigin((W - rw) / 2, (H - rh) / 2, rw, rh, rotation);
        return placement;
    }
    case AUTO_SIZE:
    case FIXED_SIZE: {
        const double s = scale;
        const double rw = s * (sideways(rotation) ? page.height() : page.width());
        const double rh = s * (sideways(rotation) ? page.width() : page.height());
        double bx = 0.0;
        double by = 0.0;
        // A side that fits keeps the window's length and the page is centred along it; a side that
        // does not fit takes the page's length. A 1000 x 500 page at scale 1 in an 800 x 600
        // window makes the view 1000 x 600.
        if (rw <= W && rh <= H) {
            placement.viewSize = window;
            bx = (W - rw) / 2;
            by = (H - rh) / 2;
        } else if (rw <= W) {
            placement.viewSize = QSize(window.width(), truncated(rh));
            bx = (W - rw) / 2;
        } else if (rh <= H) {
            placement.viewSize = QSize(truncated(rw), window.height());
            by = rotation == 270 ? 0.0 : (H - rh) / 2;
        } else {
            // Larger both ways: the view is the scaled page, as the zoom step sized it.
            placement.viewSize = scaledPageSize(page, s, rotation);
        }
        placement.drawPage = s > 0.0;
        placement.scale = s;
        placement.resizeView = true;
        placement.offset = turnedOrigin(bx, by, rw, rh, rotation);
        return placement;
    }
    // Centres in the view as it is, without resizing it or using the rotation. The offset turns
    // negative when the page is larger: view 400 and page 600 give -100.
    case FIX_SIZE_CENTRED:
        placement.drawPage = scale > 0.0;
        placement.scale = scale;
        placement.offset = QPoint(truncated((view.width() - scale * page.width()) / 2),
                                  truncated((view.height() - scale * page.height()) / 2));
        return placement;
    default:
        return placement;
    }
}

std::optional<double> enlargedScale(double scale) {
    const double next = scale + ZoomStep;
    // The upper limit is exclusive: a step that would reach LargestZoom is refused with nullopt.
    if (next < LargestZoom - ScaleTolerance)
        return next;
    return std::nullopt;
}

std::optional<double> reducedScale(double scale) {
    const double next = scale - ZoomStep;
    if (next > ScaleTolerance)
        return next;
    return std::nullopt;
}

bool stepPresmooths(double scale) {
    return scale < 1.0 - ScaleTolerance;
}

double levelScale(int level) {
    // Level 3 is full size and each level adds a quarter; level -1 would give 0 and is raised to
    // 0.01.
    return std::clamp((level + 1) / 4.0, 0.01, 100.0);
}

QPoint storedPoint(QPointF position, double scale) {
    if (scale <= 0.0)
        return {};
    return {truncated(position.x() / scale), truncated(position.y() / scale)};
}

int pagePixel(int stored, int offset, double scale) {
    if (scale <= 0.0)
        return stored;
    // Subtracts first and truncates once: stored 10, offset 5 and scale 2 give 7. splitPixel
    // truncates the offset part first and gets 8, so the two are not interchangeable.
    return truncated(stored - offset / scale);
}

int splitPixel(int stored, int offset, double scale) {
    if (scale <= 0.0)
        return stored;
    // Computed in 64 bits, as the truncated quotient may already be at the int limit.
    return saturated(qint64(stored) - truncated(offset / scale));
}

// Sorting the corners lets the drag run in any direction. Both corners belong to the rectangle, so
// equal points give 1 x 1.
QRect selectionRect(QPoint start, QPoint end, QPoint offset, double scale) {
    const int left = pagePixel(std::min(start.x(), end.x()), offset.x(), scale);
    const int right = pagePixel(std::max(start.x(), end.x()), offset.x(), scale);
    const int top = pagePixel(std::min(start.y(), end.y()), offset.y(), scale);
    const int bottom = pagePixel(std::max(start.y(), end.y()), offset.y(), scale);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QPoint boundedDeskewEnd(QPoint end, QPoint offset, double scale, QSize page) {
    if (scale <= 0.0)
        return end;
    // The limits are in stored coordinates: offset 100, scale 2 and page width 400 allow x from 50
    // to 450.
    const int left = truncated(offset.x() / scale);
    const int top = truncated(offset.y() / scale);
    return {std::clamp(end.x(), left, saturated(qint64(left) + page.width())),
            std::clamp(end.y(), top, saturated(qint64(top) + page.height()))};
}

// Screen y grows downward, so a negative dy points up, and the angle counts counter-clockwise from
// the right. Truncation and the short pi show in the results: (10, -10) gives 45, but (-10, -10)
// gives 134 and (10, 10) gives 314 with a caption of 46. A line to the right, or of no length,
// keeps the default result.
DeskewAngle deskewAngle(int dx, int dy) {
    const double degreesPerRadian = 180 / LineToolPi;
    DeskewAngle result;
    if (dy < 0) {
        if (dx == 0)
            result.angle = 90;
        else if (dx > 0)
            result.angle = truncated(-std::atan(double(dy) / dx) * degreesPerRadian);
        else
            result.angle = truncated(180 - std::atan(double(dy) / dx) * degreesPerRadian);
        result.caption = DeskewCaption::Clockwise;
        result.captionDegrees = result.angle;
    } else if (dy > 0) {
        if (dx == 0)
            result.angle = 270;
        else if (dx < 0)
            result.angle = truncated(180 - std::atan(double(dy) / dx) * degreesPerRadian);
        else
            result.angle = truncated(360 - std::atan(double(dy) / dx) * degreesPerRadian);
        result.caption = DeskewCaption::CounterClockwise;
        result.captionDegrees = 360 - result.angle;
    } else if (dx < 0) {
        result.angle = 180;
        result.caption = DeskewCaption::HalfTurn;
        result.captionDegrees = 180;
    }
    return result;
}

int captionPointSize(double scale) {
    if (scale <= 0.0)
        return 16;
    // Dividing by the scale offsets the zoom: 0.5 gives 32 points. Above 16 the quotient truncates
    // to 0 and is raised to 1.
    return std::max(1, truncated(16 / scale));
}

int splitLinePosition(int stored, int offset, double scale, int size) {
    // The inner max keeps the bounds in order for a size of 0, where the result is 0.
    return std::clamp(splitPixel(stored, offset, scale), 0, std::max(0, size - 1));
}

HandToolMove handToolMove(bool dragBegun, bool leftDeadZone, QPoint anchor, QPoint position) {
    if (!dragBegun)
        return HandToolMove::Begin;
    const QPoint distance = position - anchor;
    // Each axis is tested separately, so the zone is a square, its edge included. Once it has been
    // left, returning near the anchor still pans.
    if (!leftDeadZone && std::abs(distance.x()) <= HandToolDeadZone &&
        std::abs(distance.y()) <= HandToolDeadZone)
        return HandToolMove::PassOn;
    return HandToolMove::Pan;
}

} // namespace PageViewGeometry
