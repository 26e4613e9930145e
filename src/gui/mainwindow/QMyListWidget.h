#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QPoint>

class PageThumbnailLoader;
class QDrag;

// The page thumbnail list with drag-and-drop reordering. Row r shows page id r+1; its label is that id.
class QMyListWidget : public QListWidget {
    Q_OBJECT
public:
    // Only drags of this list's own pages carry this format.
    static constexpr const char* PageDragMimeType = "application/x-vkdscan-page-list";
    // Item data role of the thumbnail request a list item waits for.
    static constexpr int ThumbnailKeyRole = Qt::UserRole + 1;

    explicit QMyListWidget(QWidget* parent = nullptr);
    ~QMyListWidget() override;

    // Rewrites the page table in the list's order.
    bool successToChangeOrder();

    // The page id an item's label carries.
    static int labelNumber(const QListWidgetItem* item);
    // The label of page `id`: five zero-padded digits (more when the id needs them).
    static QString pageLabel(int id);
    // A new, not yet inserted item of page `id` for `file`: label, tool tip, size hint and flags, no icon.
    QListWidgetItem* makePageItem(int id, const QString& file) const;
    // The thumbnails the items have so far, by page file.
    QHash<QString, QIcon> iconsByFile() const;
    // A drag starts once the pointer has moved more than 50 pixels (Manhattan distance) from the press.
    static bool beyondDragThreshold(const QPoint& pressed, const QPoint& current);

    // The drop and the end of a drag, as the drag-and-drop events run them; callable directly where no
    // real drag can run. dropDraggedItems returns false when the drop is ignored.
    bool dropDraggedItems(const QPoint& position);
    void finishDrag(Qt::DropAction result);

    const QList<QListWidgetItem*>& dragItems() const { return m_dragItems; }
    bool dragAllowed() const { return m_dragEnabled; }

    // Decodes the item's thumbnail off the GUI thread and sets it as the item's icon when it is ready.
    void requestThumbnail(QListWidgetItem* item, const QString& file);
    // Sets a thumbnail made elsewhere (from the pixels just written); a decode still pending for the item is
    // dropped. A null image leaves the item's icon as it is.
    void showThumbnail(QListWidgetItem* item, const QImage& thumbnail);
    // Waits (processing events) until every requested thumbnail has been set; false on time-out.
    bool waitForThumbnails(int timeoutMs);
    int pendingThumbnails() const { return m_pendingThumbnails; }

Q_SIGNALS:
    void myMouseReleaseEvent(const QPoint&);
    void setMyCurrentIndex(QListWidgetItem*);
    void isbusiness(bool);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The view's own item drag (model MIME data, items removed on a move) is never started: the only drag
    // this list offers is its page drag.
    void startDrag(Qt::DropActions supportedActions) override;

    // Runs the drag; returns the action it ended with. A separate step so that it can be replaced where no
    // window system drag is available.
    virtual Qt::DropAction execDrag(QDrag* drag);

private:
    bool acceptsDrag(const QDropEvent* event) const;
    void startDrag();
    void forgetRemovedItems(int first, int last);
    void forgetAllItems();
    // After a refused reorder: the items again as the table lists the pages.
    void rebuildFromTable();
    void restoreLabelOrder();
    void setThumbnail(quint64 key, const QImage& image);

    bool m_dragEnabled = false;
    bool m_isfinished = true;
    QPoint m_dragPoint;
    QList<QListWidgetItem*> m_dragItems;
    QListWidgetItem* m_currentIndex = nullptr;
    QListWidgetItem* m_dragItem = nullptr;

    // The copies the last drop inserted, until the drag has ended.
    QList<QListWidgetItem*> m_dropCopies;
    bool m_dropped = false;
    // Set while the list removes or moves items itself, so the drag state is kept.
    bool m_rearranging = false;

    QMetaObject::Connection m_modelConnections[2];
    PageThumbnailLoader* m_thumbnails = nullptr;
    quint64 m_nextThumbnailKey = 1;
    int m_pendingThumbnails = 0;
};
