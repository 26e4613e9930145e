/*
 * Filters mouse events to pan the page with the hand tool. Each left-button move is classified by
 * PageViewGeometry::handToolMove from the stored drag state, then starts a drag, passes on or
 * scrolls; release ends the drag.
 */
#include "MyScrollArea.h"

#include "view/PageViewGeometry.h"

#include <QMouseEvent>
#include <QScrollBar>

MyScrollArea::MyScrollArea(QWidget* parent) : QScrollArea(parent) {
    // QScrollArea::setWidget installs this filter on the page view too.
    installEventFilter(this);
}

MyScrollArea::~MyScrollArea() = default;

void MyScrollArea::setMouseMoveEnable(bool enable) {
    mMoveEnable = enable;
}

bool MyScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // Whatever is not consumed goes on through the base class, which follows the page view's resizes.
    if (mMoveEnable) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            setCursor(Qt::ClosedHandCursor);
            break;
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            // A move event carries no single button, so the held ones are tested.
            if (!(move->buttons() & Qt::LeftButton))
                break;
            // Global coordinates, because scrolling shifts the page view under the mouse and local
            // positions would shift with it.
            const QPoint position = move->globalPosition().toPoint();
            switch (PageViewGeometry::handToolMove(mMoveStart, mContinuousMove, mMousePoint, position)) {
            case PageViewGeometry::HandToolMove::Begin:
                mMoveStart = true;
                // Cleared here because release resets only mMoveStart.
                mContinuousMove = false;
                mMousePoint = position;
                return true;
            case PageViewGeometry::HandToolMove::PassOn:
                break;
            case PageViewGeometry::HandToolMove::Pan: {
                const QPoint distance = position - mMousePoint;
                mContinuousMove = true;
                // The page follows the hand.
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - distance.x());
                verticalScrollBar()->setValue(verticalScrollBar()->value() - distance.y());
                // The anchor moves along, so the next distance covers only the new step.
                mMousePoint = position;
                return true;
            }
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            mMoveStart = false;
            setCursor(Qt::OpenHandCursor);
            break;
        default:
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
