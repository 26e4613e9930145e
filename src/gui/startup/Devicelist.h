#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class DorvaneMainwindow;
class QListWidget;
class SearchScannerThread;
class SearchWarring;

namespace Ui {
class Devicelist;
}

// The scanner choice at start-up: starts the search, lists what it finds (or takes the only scanner),
// opens the chosen one, and hands it to a new main window.
class Devicelist : public QDialog {
    Q_OBJECT
public:
    explicit Devicelist(QWidget* parent = nullptr);
    ~Devicelist() override;

    DorvaneMainwindow* mainWindow() const { return m_mainWindow.get(); }
    SearchWarring* searchWarring() const { return m_searchwarring.get(); }
    SearchScannerThread* searchThread() const { return m_searchScaner; }
    QListWidget* deviceListWidget() const;

    // Where a window of this size sits centred on the primary screen (never above or left of it).
    static QPoint centredPosition(const QSize& size);
    // The list row of one device: the model, "  [", the name less its first ten characters, " ] ".
    static QString rowText(const QString& name, const QString& model);

Q_SIGNALS:
    // The device name travels by value (a copy, not a pointer into SANE's list).
    void mopendevice(QByteArray devname, QString model);
    void mcurrentdeviceinfo(QByteArray devname, QString model);

public Q_SLOTS:
    void showdevicelist(QStringList names, QStringList models);

private Q_SLOTS:
    void on_select_clicked();
    void on_cancel_clicked();

private:
    std::unique_ptr<Ui::Devicelist> ui;
    std::unique_ptr<DorvaneMainwindow> m_mainWindow;
    std::unique_ptr<SearchWarring> m_searchwarring;
    SearchScannerThread* m_searchScaner = nullptr;
    QStringList m_devnameList;
    QStringList m_modelList;
};
