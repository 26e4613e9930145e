#include "QMyListWidget.h"

#include "pages/PageTable.h"
#include "pages/PageThumbnailLoader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {
// Identifies the list a drag came from, so a drop of another list's data is never taken for ours.
QByteArray dragToken(const QMyListWidget* list) {
    return QByteArray::number(QApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(list), 16);
}
} // namespace

QMyListWidget::QMyListWidget(QWidget* parent) : QListWidget(parent) {
    m_thumbnails = new PageThumbnailLoader(this);
    connect(m_thumbnails, &PageThumbnailLoader::thumbnailReady, this, &QMyListWidget::setThumbnail,
            Qt::QueuedConnection);
    // Items can leave the list behind our back (a rebuild clears it): never keep a pointer to a freed one.
    m_modelConnections[0] =
        connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { forgetRemovedItems(first, last); });
    m_modelConnections[1] =
        connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetAllItems(); });
}

QMyListWidget::~QMyListWidget() {
    // The model outlives this part of the object while the base class tears down.
    for (const QMetaObject::Connection& connection : m_modelConnections)
        disconnect(connection);
    // Stop the decoders before the items they report to go away.
    delete m_thumbnails;
    m_thumbnails = nullptr;
}

int QMyListWidget::labelNumber(const QListWidgetItem* item) {
    return item ? item->text().toInt() : 0;
}

QString QMyListWidget::pageLabel(int id) {
    return QString::asprintf("%05d", id);
}

QListWidgetItem* QMyListWidget::makePageItem(int id, const QString& file) const {
    auto* item = new QListWidgetItem(pageLabel(id));
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(file);
    const int side = iconSize().width();
    item->setSizeHint(QSize(side, side));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    return item;
}

QHash<QString, QIcon> QMyListWidget::iconsByFile() const {
    QHash<QString, QIcon> icons;
    for (int r = 0; r < count(); ++r) {
        const QListWidgetItem* page = item(r);
        if (!page->icon().isNull())
            icons.insert(page->toolTip(), page->icon());
    }
    return icons;
}

bool QMyListWidget::beyondDragThreshold(const QPoint& pressed, const QPoint& current) {
    return (current - pressed).manhattanLength() > 50;
}

void QMyListWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragPoint = event->position().toPoint();
        m_dragItem = itemAt(m_dragPoint);
        if (m_dragItem) {
            // The selection as it was before this press decides what a drag carries.
            QList<QListWidgetItem*> selection = selectedItems();
            if (selection.size() <= 1) {
                m_dragItems = {m_dragItem};
                m_dragEnabled = true;
            } else {
                std::stable_sort(selection.begin(), selection.end(),
                                 [](const QListWidgetItem* a, const QListWidgetItem* b) {
                                     return labelNumber(a) < labelNumber(b);
                                 });
                m_dragItems = selection;
                m_dragEnabled = selection.contains(m_dragItem);
            }
        } else {
            m_dragItems.clear();
        }
    }
    QListWidget::mousePressEvent(event);
}

void QMyListWidget::mouseMoveEvent(QMouseEvent* event) {
    // A list whose dragging is switched off (while page work runs) only selects.
    if (m_dragItems.isEmpty() || !m_dragEnabled || !dragEnabled()) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (beyondDragThreshold(m_dragPoint, event->position().toPoint()))
        startDrag();
}

void QMyListWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (itemAt(position) || event->button() == Qt::LeftButton)
        QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        Q_EMIT myMouseReleaseEvent(position);
}

void QMyListWidget::startDrag() {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData; // owned by the drag from setMimeData on
    mime->setData(PageDragMimeType, dragToken(this));
    drag->setMimeData(mime);
    if (m_dragItem && !m_dragItem->icon().isNull())
        drag->setPixmap(m_dragItem->icon().pixmap(iconSize()));
    m_dropped = false;
    QPointer<QDrag> guard(drag);
    const Qt::DropAction result = execDrag(drag);
    if (guard)
        guard->deleteLater();
    finishDrag(result);
}

void QMyListWidget::startDrag(Qt::DropActions) {}

Qt::DropAction QMyListWidget::execDrag(QDrag* drag) {
    return drag->exec(Qt::MoveAction);
}

bool QMyListWidget::acceptsDrag(const QDropEvent* event) const {
    const QMimeData* mime = event->mimeData();
    return event->source() == this && mime && mime->hasFormat(PageDragMimeType) &&
           mime->data(PageDragMimeType) == dragToken(this) && !m_dragItems.isEmpty() && m_dragEnabled;
}

void QMyListWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QMyListWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QMyListWidget::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(event) || !dropDraggedItems(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool QMyListWidget::dropDraggedItems(const QPoint& position) {
    if (m_dragItems.isEmpty() || !m_dragEnabled || m_dropped)
        return false;
    Q_EMIT isbusiness(true);
    QListWidgetItem* target = itemAt(position);
    const int firstRow = target ? row(target) : count();
    m_currentIndex = nullptr;
    m_dropCopies.clear();
    for (int i = 0; i < m_dragItems.size(); ++i) {
        QListWidgetItem* original = m_dragItems.at(i);
        QListWidgetItem* copy = original->clone(); // label, icon, tool tip, flags and the thumbnail key
        insertItem(firstRow + i, copy);
        m_dropCopies.append(copy);
        if (original == m_dragItem)
            m_currentIndex = copy;
    }
    m_dragEnabled = false;
    m_dropped = true;
    return true;
}

void QMyListWidget::finishDrag(Qt::DropAction result) {
    if (m_dropped) {
        m_rearranging = true;
        if (result == Qt::MoveAction) {
            for (QListWidgetItem* original : std::as_const(m_dragItems))
                delete original; // the copies stand in their place
        } else {
            // The drag was refused after our drop: take the copies out again, the list stays as it was.
            for (QListWidgetItem* copy : std::as_const(m_dropCopies)) {
                if (copy == m_currentIndex)
                    m_currentIndex = nullptr;
                delete copy;
            }
        }
        m_rearranging = false;
    }
    const bool moved = m_dropped && result == Qt::MoveAction;
    m_dragItems.clear();
    m_dropCopies.clear();
    m_dragItem = nullptr;
    m_dropped = false;
    m_dragEnabled = false;
    if (moved) {
        if (!successToChangeOrder())
            rebuildFromTable();
        Q_EMIT setMyCurrentIndex(m_currentIndex);
    }
    Q_EMIT isbusiness(false);
}

bool QMyListWidget::successToChangeOrder() {
    QList<int> ids;
    ids.reserve(count());
    for (int r = 0; r < count(); ++r)
        ids.append(labelNumber(item(r))); // the labels still carry the old ids
    PageTable table;
    if (!table.reorder(ids)) {
        std::printf("%s\n", table.lastError().toUtf8().constData());
        std::fflush(stdout);
        return false;
    }
    for (int r = 0; r < count(); ++r)
        item(r)->setText(pageLabel(r + 1));
    return true;
}

void QMyListWidget::rebuildFromTable() {
    // The table is the truth: the reorder may have been refused because the list no longer matched it.
    PageTable table;
    QList<PageRow> rows;
    if (!table.readRows(rows)) {
        std::printf("%s\n", table.lastError().toUtf8().constData());
        std::fflush(stdout);
        restoreLabelOrder();
        return;
    }
    const QString openFile = m_currentIndex ? m_currentIndex->toolTip() : QString();
    const QHash<QString, QIcon> icons = iconsByFile();
    clear(); // forgets m_currentIndex with the items
    for (const PageRow& row : std::as_const(rows)) {
        QListWidgetItem* page = makePageItem(row.id, row.filename);
        addItem(page);
        const auto known = icons.constFind(row.filename);
        if (known != icons.constEnd())
            page->setIcon(*known);
        else
            requestThumbnail(page, row.filename);
        if (!openFile.isEmpty() && row.filename == openFile && !m_currentIndex)
            m_currentIndex = page;
    }
    // The moved page is opened again; when the table no longer has it, the first page is.
    if (!m_currentIndex && count() > 0)
        m_currentIndex = item(0);
}

void QMyListWidget::restoreLabelOrder() {
    // The table cannot be read; its order is unchanged and the labels still carry its ids, so putting the
    // items back in label order makes row r show page r+1 again.
    m_rearranging = true;
    for (int r = 0; r < count(); ++r) {
        int best = r;
        for (int k = r + 1; k < count(); ++k) {
            if (labelNumber(item(k)) < labelNumber(item(best)))
                best = k;
        }
        if (best != r)
            insertItem(r, takeItem(best));
    }
    m_rearranging = false;
}

void QMyListWidget::forgetRemovedItems(int first, int last) {
    if (m_rearranging)
        return;
    for (int r = first; r <= last; ++r) {
        const QListWidgetItem* leaving = item(r);
        if (leaving == m_currentIndex)
            m_currentIndex = nullptr;
    }
    // Any other removal is a rebuild: a drag set from before it must never be used.
    m_dragItems.clear();
    m_dropCopies.clear();
    m_dragItem = nullptr;
    m_dragEnabled = false;
    m_dropped = false;
}

void QMyListWidget::forgetAllItems() {
    m_currentIndex = nullptr;
    forgetRemovedItems(0, -1);
}

void QMyListWidget::requestThumbnail(QListWidgetItem* item, const QString& file) {
    if (!item)
        return;
    const quint64 key = m_nextThumbnailKey++;
    item->setData(ThumbnailKeyRole, key);
    ++m_pendingThumbnails;
    m_thumbnails->request(key, file);
}

void QMyListWidget::showThumbnail(QListWidgetItem* item, const QImage& thumbnail) {
    if (!item || thumbnail.isNull())
        return;
    item->setData(ThumbnailKeyRole, QVariant());
    item->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
}

void QMyListWidget::setThumbnail(quint64 key, const QImage& image) {
    --m_pendingThumbnails;
    if (image.isNull())
        return; // an unreadable page keeps an item without a thumbnail
    const QIcon icon(QPixmap::fromImage(image));
    // A drop may have cloned the item meanwhile, and a rebuild may have dropped it: look it up by key.
    for (int r = 0; r < count(); ++r) {
        QListWidgetItem* candidate = item(r);
        if (candidate->data(ThumbnailKeyRole).toULongLong() == key)
            candidate->setIcon(icon);
    }
}

bool QMyListWidget::waitForThumbnails(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_pendingThumbnails > 0) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_pendingThumbnails > 0)
            QThread::msleep(1);
    }
    return true;
}
