/*
 * Runs the scanner search at start-up and turns its result into an open device and a main window.
 * The constructor starts a worker thread whose signals drive the search notice and fill this list.
 * When the list holds exactly one row, that device is opened without showing the dialog; otherwise
 * the user picks. Rows and the two string lists grow together, so one row number finds both the
 * name and the model.
 */
#include "Devicelist.h"

#include "ui_Devicelist.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "scanning/SearchScannerThread.h"
#include "settings/SetParam.h"
#include "startup/SearchWarring.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <sane/sane.h>

Devicelist::Devicelist(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Devicelist>()) {
    ui->setupUi(this);
    setFixedSize(size());

    m_searchScaner = new SearchScannerThread(this);

    m_searchwarring = std::make_unique<SearchWarring>(nullptr);
    m_searchwarring->move(centredPosition(m_searchwarring->size()));

    // Both connections are made before the thread starts, so no result is emitted without a
    // receiver.
    connect(m_searchScaner, SIGNAL(searchdev(bool, bool)), m_searchwarring.get(),
            SLOT(searchdev_or_error(bool, bool)));
    connect(m_searchScaner, SIGNAL(showdevlist(QStringList, QStringList)), this,
            SLOT(showdevicelist(QStringList, QStringList)));

    m_searchScaner->start(QThread::InheritPriority);
}

Devicelist::~Devicelist() {
    // The thread object is a child, deleted later by the base destructor, and Qt aborts the
    // program when a QThread is destroyed while still running.
    m_searchScaner->wait();
    // The main window goes first: it stops the worker threads that report to its dialogs.
    m_mainWindow.reset();
}

QListWidget* Devicelist::deviceListWidget() const {
    return ui->devicelist;
}

QPoint Devicelist::centredPosition(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0};
    // This area may not begin at 0,0, hence the offset added below. In a 1920 by 1080 area, a 400
    // by 300 window lands 760 right of and 390 below the corner.
    const QRect desk = screen->availableGeometry();
    const int x = (desk.width() - size.width()) / 2;
    const int y = (desk.height() - size.height()) / 2;
    // A window larger than the screen starts at its corner, so its title bar stays reachable.
    return {desk.left() + qMax(0, x), desk.top() + qMax(0, y)};
}

QString Devicelist::rowText(const QString& name, const QString& model) {
    return model + QStringLiteral("  [") + name.mid(10) + QStringLiteral(" ] ");
}

void Devicelist::showdevicelist(QStringList names, QStringList models) {
    // Stops at the shorter list, so an entry without a partner is dropped.
    const int count = int(qMin(names.size(), models.size()));
    for (int i = 0; i < count; ++i) {
        m_devnameList.append(names[i]);
        m_modelList.append(models[i]);
        ui->devicelist->addItem(rowText(names[i], models[i]));
    }
    if (ui->devicelist->count() == 1) {
        on_select_clicked();
        return;
    }
    show();
}

void Devicelist::on_select_clicked() {
    if (m_mainWindow)
        return;
    // The automatic opening can arrive with no current row, so the first one is taken.
    if (ui->devicelist->currentRow() < 0 && ui->devicelist->count() > 0)
        ui->devicelist->setCurrentRow(0);
    const int row = ui->devicelist->currentRow();
    // Nothing to open: an empty list, or a row without a device behind it.
    if (row < 0 || row >= m_devnameList.size() || row >= m_modelList.size())
        return;

    const QString name = m_devnameList[row];
    current_model = m_modelList[row];
    current_name = name;

    // Every run begins with an empty page table; a missing file is fine.
    const QString pageTable = FixedPaths::pageTableFile();
    if (QFile::exists(pageTable))
        QFile::remove(pageTable);

    const QByteArray saneName = name.toUtf8();
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(saneName.constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"),
                              QStringLiteral("Failed to open. Please try again."), QMessageBox::Ok);
        return;
    }
    device = handle;

    m_mainWindow = std::make_unique<DorvaneMainwindow>(nullptr);
    // A signal reaches only receivers already connected, so this comes before the emits. The
    // windows share this thread, so the slots run inside each emit, opendevice first.
    connect(this, &Devicelist::mopendevice, m_mainWindow->getsetparam(), &SetParam::opendevice);
    connect(this, &Devicelist::mcurrentdeviceinfo, m_mainWindow.get(), &DorvaneMainwindow::curdeviceinfo);
    m_mainWindow->move(centredPosition(m_mainWindow->size()));
    m_mainWindow->show();
    emit mopendevice(saneName, current_model);
    emit mcurrentdeviceinfo(saneName, current_model);
    close();
}

void Devicelist::on_cancel_clicked() {
    close();
}
