#pragma once

#include <QListWidget>
#include <QPoint>

// The page thumbnail list with drag-and-drop reordering.
class QMyListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit QMyListWidget(QWidget* parent = nullptr);

    // Rewrites the page table in the list's order.
    bool successToChangeOrder();

Q_SIGNALS:
    void myMouseReleaseEvent(const QPoint&);
    void setMyCurrentIndex(QListWidgetItem*);
    void isbusiness(bool);
};
