#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <optional>

// The arithmetic of the page view, free of widgets: where the page is placed for each zoom mode, the zoom
// steps, how mouse positions become page pixels, the deskew angle and the hand tool's dead zone.
//
// Coordinates: the view draws the page's top-left corner at the integer offset (ox, oy) and scales it by s
// screen pixels per page pixel. A mouse position (x, y) is kept as (trunc(x / s), trunc(y / s)) ("stored
// units"), and a stored value v becomes the page pixel trunc(v - ox / s).
namespace PageViewGeometry {

// Smallest and largest scale the enlarge and shrink steps may reach (both excluded), and the step.
constexpr double ZoomStep = 0.1;
constexpr double LargestZoom = 3.0;

// Where and how large the page is drawn.
struct Placement {
    bool drawPage = false;   // false for a mode that draws no page
    bool resizeView = false; // whether the view takes viewSize
    QSize viewSize;
    QPoint offset; // the page's top-left corner (for a turned page: where its origin lands)
    double scale = 0.0;
};

// The size of the pre-smoothed copy: each side times the scale, rounded, and at least one pixel.
QSize presmoothSize(QSize page, double scale);
// The scaled page as the zoom steps size the view: each side rounded; at 90 and 270 degrees the sides are
// exchanged and truncated.
QSize scaledPageSize(QSize page, double scale, int rotation);
// The largest scale that shows the whole (turned) page in the window; 0 for an empty page or window.
double fitScale(QSize window, QSize page, int rotation);
// The placement for `mode` (PB_MODE) of a page of `page` pixels turned by `rotation` degrees (0, 90, 180,
// 270), in a window (the scroll area's viewport) of `window` pixels; `view` is the view's own size, and
// `scale` the user scale (ignored in AUTO_ZOOM, which fits).
Placement place(int mode, QSize window, QSize view, QSize page, double scale, int rotation);

// One enlarge or shrink step from `scale`, or nothing when it would reach LargestZoom or 0.
std::optional<double> enlargedScale(double scale);
std::optional<double> reducedScale(double scale);
// Whether a zoom step to `scale` pre-smooths the page: only below 1.
bool stepPresmooths(double scale);
// The scale of a zoom level: (level + 1) / 4, bounded to 0.01 .. 100.
double levelScale(int level);

// A mouse position in view pixels as stored units; {0, 0} while the scale is 0.
QPoint storedPoint(QPointF position, double scale);
// A stored coordinate as a page pixel: trunc(v - offset / s), the subtraction in real numbers.
int pagePixel(int stored, int offset, double scale);
// The split point's form: v - trunc(offset / s), an integer subtraction.
int splitPixel(int stored, int offset, double scale);

// The rectangle dragged from `start` to `end` (stored units) in page pixels: left and top the smaller, right
// and bottom the larger values, both corners inside it. Not bounded to the page.
QRect selectionRect(QPoint start, QPoint end, QPoint offset, double scale);

// The deskew line's end point held inside the page, in stored units.
QPoint boundedDeskewEnd(QPoint end, QPoint offset, double scale, QSize page);

// How the deskew caption reads.
enum class DeskewCaption { Clockwise, CounterClockwise, HalfTurn, None };
struct DeskewAngle {
    int angle = 0; // direction of the line, counter-clockwise from rightward, 0..359
    DeskewCaption caption = DeskewCaption::None;
    int captionDegrees = 0; // the number the caption shows
};
// The angle of a line from the start point by (dx, dy) stored units, y downward.
DeskewAngle deskewAngle(int dx, int dy);
// The caption's point size at scale s: trunc(16 / s), at least 1.
int captionPointSize(double scale);

// The split line's place along its axis: stored coordinate minus trunc(offset / s), held within 0 .. size-1.
int splitLinePosition(int stored, int offset, double scale, int size);

// One mouse move of the hand tool with the left button held.
enum class HandToolMove {
    Begin,  // the drag begins here: the anchor is set, the event consumed
    PassOn, // still inside the dead zone: the event goes on to the page view
    Pan     // the page follows the hand by the distance from the anchor, the event consumed
};
HandToolMove handToolMove(bool dragBegun, bool leftDeadZone, QPoint anchor, QPoint position);
// Half the side of the dead zone: moves up to this many pixels in each direction do not pan.
constexpr int HandToolDeadZone = 9;

} // namespace PageViewGeometry
