/*
 * Runs the scanner's settings dialog: it fills the widgets from the device's options and an ini
 * file, sends the chosen values to SANE, and hands them out through getters. The widgets are the
 * working copy: settingValues reads them for a save and loadConfig writes them back, with one ini
 * group per template and the model's own group as the default template. opendevice comes first,
 * because it creates the store, fills the boxes and then loads the stored values against them. OK
 * saves the widgets, while Cancel, Escape and closing load the stored group again. The connection
 * is handled apart from the templates, since the machine has one backend configuration. The
 * preview scans through the same device handle.
 */
#include "SetParam.h"
#include "ui_SetParam.h"

#include "AddTemplate.h"
#include "showLog.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/UserLog.h"
#include "settings/BackendConfig.h"
#include "settings/DeviceOptions.h"
#include "settings/SettingsFolder.h"
#include "settings/StoredSetting.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShowEvent>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// SANE values and shown texts of the paper sources; row i of one belongs to row i of the other.
const char* const source_param[] = {"Auto", "Flatbed", "ADF", "ADF Back", "ADF Duplex"};
// The two Chinese entries are translated like the form's texts; the others are English already.
const char* const source_view[] = {"Auto", "Flatbed", "Automatic Document Feeder",
                                   QT_TRANSLATE_NOOP("SetParam", "反面"),
                                   QT_TRANSLATE_NOOP("SetParam", "双面")};
// SANE values of the modes by position (used when an entry carries no device value).
const char* const mode_param[] = {"Lineart", "Gray", "Color"};
// SANE values of "paper-size" by the paper-size box's index.
const char* const paper_size_param[] = {"user_define", "business_card", "Check", "A4", "A5",
                                        "A6",          "Letter",        "B5",    "B6"};
// Width and height in millimetres of the paper sizes 1..8 (index 0 is the custom area).
const double paper_size_mm[][2] = {{0, 0},     {54, 90},   {80, 170},  {210, 297}, {148, 210},
                                   {105, 148}, {215, 280}, {176, 250}, {125, 176}};
// Position in the mode box, not a device value: setAllParam sends "Color" for it, and
// getImageConfig reports it as colour detection, so both places must agree on this index.
const int MODE_AUTODETECTION = 3;

// A top-level group of the same ini file that holds the model and template groups, which is why
// isReservedTemplateName refuses it as a template name.
const char* const TemplateListGroup = "UserTemplates";
// wirteDefaultConfig writes this text but compares the stored version with the number 102, so the
// two have to change together; otherwise the defaults would be written again at each start.
const char* const ConfigVersion = "102";

// Characters a file-name prefix may not hold, in the order they are tested.
const char forbiddenPrefixChars[] = "~`!@#$%^&*\\{}[]|:;\"'/?.><,";

// The stored form of a check box; loadConfig ticks a box for exactly "1".
QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString number(int value) {
    return QString::number(value);
}

// Reads inside whatever group is open at the moment. An absent key gives an empty text, which
// loadConfig takes as "leave the widget alone" unless the key is read with "always".
QString textOf(QSettings& settings, const char* key) {
    return settings.value(QLatin1String(key)).toString();
}

// Translated at each call, so the text matches what the source box shows. The context must stay
// "SetParam", the one the table's entries are marked with.
QString shownSource(size_t i) {
    return QCoreApplication::translate("SetParam", source_view[i]);
}

// Case does not matter here, so a device that spells the value "adf duplex" still gets the table's
// text. A value outside the table gives an empty text, which chosenSourceValue later treats as
// nothing to send.
QString sourceViewOf(const QString& value) {
    for (size_t i = 0; i < std::size(source_param); ++i)
        if (value.compare(QLatin1String(source_param[i]), Qt::CaseInsensitive) == 0)
            return shownSource(i);
    return {};
}

} // namespace

// The values set here count: the texts and positions the widgets hold before the first load become
// the factory defaults in initSetting, including the save folder below.
SetParam::SetParam(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SetParam>()) {
    ui->setupUi(this);
    // Return always means OK: no other button takes over as the default while it has the focus.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    ui->sure->setDefault(true);
    setFixedSize(size());
    ui->tabWidget->setCurrentIndex(0);
    const QString folder = FixedPaths::homeFolder() + QStringLiteral("/vkd-scan-image/");
    ui->pwd_edit->setText(folder);
    ui->pwd_edit->setToolTip(folder);
    m_fileDialog = new QFileDialog(this, QString(), QString(), QString());
    m_templateName = new AddTemplate(this);
    m_showLog = new showLog(this);
    // The preview button appears only while tab 2 is open; on_tabWidget_currentChanged switches
    // it.
    ui->preview->hide();
    ui->fixed_sizesetting_preview->hide();
    ui->showlog->hide();
    m_curtime = 0;
    m_lasttime = 0;
    // Each selection the preview box reports is converted to millimetres and written to the scan
    // area fields by getSelectedRect.
    connect(ui->widget_preview_box, SIGNAL(selected(QRect, float)), this,
            SLOT(getSelectedRect(QRect, float)));
    ui->printerAddressLineEdit->setEnabled(false);
    ui->printerAddressLineEdit->setPlaceholderText(QStringLiteral("Please enter scaner IP"));
}

SetParam::~SetParam() {}

QString SetParam::settingsFilePath() const {
    return mSettingConfig ? mSettingConfig->fileName() : QString();
}

QComboBox* SetParam::getresolution() {
    return ui->resolution_gengel_slide;
}

QString SetParam::getResolution() {
    return QString::fromUtf8(mResolution);
}

// ---------------------------------------------------------------------------------------------------------
// Device

void SetParam::opendevice(QByteArray devname, QString model) {
    mDevicename = QString::fromUtf8(devname);
    mModel = model;
    mSettingGroup = model;
    setWindowTitle(model);

    // The model comes from the device; FixedPaths reduces it to one safe file name.
    const QString path = FixedPaths::settingsFile(model);
    // An empty text means the folder can be used. On a refusal mSettingConfig stays null, and the
    // methods that load, save or edit templates test for that and return early.
    const QString refusal = SettingsFolder::prepare(path);
    if (!refusal.isEmpty()) {
        // Without a store the dialog works from its widgets for this run.
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"), refusal, QMessageBox::Ok);
    } else {
        mSettingConfig = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    if (mSettingConfig && mSettingConfig->status() == QSettings::FormatError) {
        // The next save rewrites the file from what could be read; keep the original for the user.
        const QString copy = path + QStringLiteral(".damaged");
        // QFile::copy does not overwrite an existing file, so an older copy has to go first or the
        // newly damaged file would not be kept.
        QFile::remove(copy);
        QFile::copy(path, copy);
        QMessageBox::critical(
            nullptr, QStringLiteral("Prompt"),
            QStringLiteral("The settings file %1 is damaged, the readable settings are used and "
                           "the original is kept as %2")
                .arg(path, copy),
            QMessageBox::Ok);
    }

    // Must run before initSetting: loadConfig checks a stored index against the number of entries
    // in its box and a stored length against the range of its field, and both are set from the
    // device here. The values chosen here also become the factory defaults.
    GetDeviceParamValue();

    // A device with "tcp" in its name is held open only while its options are read. With the
    // handle null, setDriverParam does nothing and the preview skips its scan until reopendevice
    // has opened the device again.
    if (mDevicename.contains(QLatin1String("tcp")) && device) {
        sane_close(device);
        device = nullptr;
    }
    initSetting(model);
}

void SetParam::reopendevice(QByteArray devname, QString model) {
    Q_UNUSED(model);
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(devname.constData(), &handle);
    // On a failure the global handle is left as it was and the flag is set to false, so whoever
    // waits on the flag does not go on with a handle from this call.
    if (status != SANE_STATUS_GOOD || !handle) {
        qWarning() << "cannot re-open" << devname << sane_strstatus(status);
        reopendev.store(false, std::memory_order_release);
        return;
    }
    device = handle;
    // A freshly opened handle starts with the device's own option values, so the dialog's choices
    // are sent before the flag below is raised. The release store makes both the handle and these
    // settings visible to a thread that reads the flag with acquire order.
    setAllParam();
    // Only now may the scan thread use the handle.
    reopendev.store(true, std::memory_order_release);
}

// Fills the widgets from the device's options. An option the device does not offer leaves its
// widgets as the form made them, and an invalid readout changes nothing at all.
void SetParam::GetDeviceParamValue() {
    const DeviceOptionReadout options = DeviceOptions::readOut(device);
    if (!options.valid)
        return;
    if (options.hasMode) {
        // The entries follow the device's order and carry the device's spelling as item data. A
        // device listing "Gray", "Color" therefore has Gray at index 0, and setAllParam sends the
        // item data instead of guessing from the position. Values other than these three modes are
        // not offered.
        ui->mode->clear();
        for (const QString& value : options.modes) {
            if (value.compare(QLatin1String("Color"), Qt::CaseInsensitive) == 0)
                ui->mode->addItem(QStringLiteral("Color"), value);
            else if (value.compare(QLatin1String("Gray"), Qt::CaseInsensitive) == 0)
                ui->mode->addItem(QStringLiteral("Gray"), value);
            else if (value.compare(QLatin1String("Lineart"), Qt::CaseInsensitive) == 0)
                ui->mode->addItem(QStringLiteral("Black"), value);
        }
        const int color = ui->mode->findText(QStringLiteral("Color"));
        if (color >= 0)
            ui->mode->setCurrentIndex(color);
    }
    if (options.hasResolution) {
        const QByteArray current = QByteArray::number(options.currentResolution);
        qstrncpy(mResolution, current.constData(), sizeof(mResolution));
        ui->resolution_gengel_slide->clear();
        for (int dpi : options.resolutions)
            ui->resolution_gengel_slide->addItem(QStringLiteral("%1*%1").arg(dpi));
        // Added whatever the device lists, so a device that reports at least one resolution ends
        // up with two entries or more, and the selection of index 1 further down applies.
        ui->resolution_gengel_slide->addItem(QStringLiteral("1200*1200"));
    }
    if (options.hasSource) {
        ui->source->clear();
        // Entry i is always device value i, also for a value the table does not know (empty text).
        for (const QString& value : options.sources)
            ui->source->addItem(sourceViewOf(value), value);
        // Preference order: Auto, then the feeder, then the glass. When none of them is offered
        // the box keeps its present entry.
        int select = ui->source->findText(QStringLiteral("Auto"));
        if (select < 0)
            select = ui->source->findText(QStringLiteral("Automatic Document Feeder"));
        if (select < 0)
            select = ui->source->findText(QStringLiteral("Flatbed"));
        if (select >= 0)
            ui->source->setCurrentIndex(select);
    }
    if (options.tlX.present) {
        // The range comes before the value, because a spin box clamps setValue to the range it has
        // at that moment.
        ui->tl_x->setRange(options.tlX.minimum, options.tlX.maximum);
        ui->offset_x->setRange(options.tlX.minimum, options.tlX.maximum);
        ui->tl_x->setSingleStep(0.1);
        ui->tl_x->setValue(options.tlX.minimum);
    }
    if (options.tlY.present) {
        ui->tl_y->setRange(options.tlY.minimum, options.tlY.maximum);
        ui->offset_y->setRange(options.tlY.minimum, options.tlY.maximum);
        ui->tl_y->setSingleStep(0.1);
        ui->tl_y->setValue(options.tlY.minimum);
    }
    if (options.brX.present) {
        ui->br_x->setRange(options.brX.minimum, 216);
        ui->preview_widget->setRange(options.brX.minimum, options.brX.maximum);
        ui->br_x->setSingleStep(0.1);
        ui->br_x->setValue(210);
    }
    if (options.brY.present) {
        ui->br_y->setRange(options.brY.minimum, 356);
        ui->preview_height->setRange(options.brY.minimum, options.brY.maximum);
        ui->br_y->setSingleStep(0.1);
        ui->br_y->setValue(297);
    }
    // Choosing an entry runs on_resolution_gengel_slide_currentIndexChanged, so from here on
    // mResolution follows the box and no longer the device's current value copied above.
    if (ui->resolution_gengel_slide->count() > 1)
        ui->resolution_gengel_slide->setCurrentIndex(1);
    // Index 3 is A4 in the paper tables. The change handler then writes 0, 0, 210 and 297 to the
    // area fields, so this comes after their ranges are set.
    ui->paper_size->setCurrentIndex(3);
}

void SetParam::setDriverParam(const char* param_name, const char* value) {
    // Without an open device, or with an empty value, nothing is sent. A value the device refuses
    // is only logged: the caller goes on and the device keeps its earlier setting.
    if (!device || !value || !*value)
        return;
    QString error;
    if (!DeviceOptions::setOption(device, param_name, value, &error))
        qDebug() << "option" << param_name << "not set:" << error;
}

QString SetParam::chosenSourceValue() const {
    // Only the table's entries are sent; the device's own spelling of that value is kept as item data.
    const QString sourceText = ui->source->currentText();
    QString sourceValue;
    for (size_t i = 0; i < std::size(source_view); ++i)
        if (!sourceText.isEmpty() && sourceText.compare(shownSource(i), Qt::CaseInsensitive) == 0)
            sourceValue = QLatin1String(source_param[i]);
    // The table entry decides whether a source is sent at all, and the item data decides its
    // spelling. For a device value "adf duplex", the shown text matches the last table row and
    // gives "ADF Duplex", which is then replaced by "adf duplex".
    if (!sourceValue.isEmpty() && !ui->source->currentData().toString().isEmpty())
        sourceValue = ui->source->currentData().toString();
    return sourceValue;
}

// Searches the item data, which is the device's own value, so it does not depend on the shown
// text. An empty result tells on_preview_clicked that there is no glass to switch to.
QString SetParam::flatbedValue() const {
    for (int i = 0; i < ui->source->count(); ++i) {
        const QString value = ui->source->itemData(i).toString();
        if (value.compare(QLatin1String("Flatbed"), Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void SetParam::setAllParam() {
    adf.store(ui->source->currentText() == QLatin1String("Automatic Document Feeder") ? 1 : 0);
    // The source goes first, then mode, picture values, paper and resolution. Each is sent by
    // itself, so one refused option does not stop the ones after it.
    const QString sourceValue = chosenSourceValue();
    if (!sourceValue.isEmpty())
        setDriverParam("source", sourceValue.toUtf8().constData());

    // The mode goes by the entry's own device value, so a device listing "Gray", "Color" gets what the
    // user chose; automatic colour detection scans in colour.
    const int modeIndex = ui->mode->currentIndex();
    QString modeValue;
    // Tested before the item data, because this position means automatic detection whatever the
    // entry carries.
    if (modeIndex == MODE_AUTODETECTION)
        modeValue = QStringLiteral("Color");
    else if (modeIndex >= 0) {
        modeValue = ui->mode->itemData(modeIndex).toString();
        // For an entry without a device value the position counts: index 1 sends "Gray". The bound
        // keeps a longer box from reading past the table.
        if (modeValue.isEmpty() && modeIndex < int(std::size(mode_param)))
            modeValue = QLatin1String(mode_param[modeIndex]);
    }
    if (!modeValue.isEmpty())
        setDriverParam("mode", modeValue.toUtf8().constData());

    setDriverParam("brightness", QByteArray::number(ui->brightness->value()).constData());
    setDriverParam("contrast", QByteArray::number(ui->contrast->value()).constData());
    setDriverParam("color-register", "0");
    const int paper = ui->paper_size->currentIndex();
    if (paper >= 0 && paper < int(std::size(paper_size_param)))
        setDriverParam("paper-size", paper_size_param[paper]);
    // The corners are sent for the custom area alone; for the other entries the device gets just
    // the name of the paper size. They follow "paper-size", which has told the device by then that
    // the area is user-defined.
    if (paper == 0) {
        setDriverParam("tl-x", DeviceOptions::numberText(ui->tl_x->value()).toLatin1().constData());
        setDriverParam("tl-y", DeviceOptions::numberText(ui->tl_y->value()).toLatin1().constData());
        setDriverParam("br-x", DeviceOptions::numberText(ui->br_x->value()).toLatin1().constData());
        setDriverParam("br-y", DeviceOptions::numberText(ui->br_y->value()).toLatin1().constData());
    }
    // The 1200-dpi entry scans at 600 dpi; the page writers enlarge the page.
    if (qstrcmp(mResolution, "1200") == 0)
        setDriverParam("resolution", "600");
    else
        setDriverParam("resolution", mResolution);
}

// ---------------------------------------------------------------------------------------------------------
// Settings file

bool SetParam::syncSettings() {
    if (!mSettingConfig)
        return false;
    // sync() also takes in what another process has written to the file, and it is what makes a
    // write failure show up in status(). Without a store the method returns false and shows no
    // box, as opendevice has already told the user.
    mSettingConfig->sync();
    // A format error only says the file was damaged when it was read; it is written all the same.
    if (mSettingConfig->status() != QSettings::AccessError)
        return true;
    QMessageBox::critical(nullptr, QStringLiteral("Prompt"),
                          QStringLiteral("The settings could not be saved to %1, please check the folder")
                              .arg(mSettingConfig->fileName()),
                          QMessageBox::Ok);
    return false;
}

QList<QPair<const char*, QString>> SetParam::settingValues() const {
    // The one list of stored keys, used for the defaults group, the model's group and the
    // templates, and for the factory defaults. A key added here also needs its line in loadConfig
    // or it is saved but not read back. Boxes are stored by index, so a new entry in the middle of
    // a box changes the meaning of values already saved.
    QList<QPair<const char*, QString>> values;
    values.append({"mode", number(ui->mode->currentIndex())});
    values.append({"connect_mode", flag(ui->IP_set->isChecked())});
    values.append({"source", number(ui->source->currentIndex())});
    values.append({"resolution", number(ui->resolution_gengel_slide->currentIndex())});
    values.append({"name_before", ui->name_before->text()});
    values.append({"image_date", flag(ui->image_date->isChecked())});
    values.append({"dateformat", number(ui->dateformat->currentIndex())});
    values.append({"image_time", flag(ui->image_time->isChecked())});
    values.append({"image_number", flag(ui->image_number->isChecked())});
    values.append({"image_number_2", flag(ui->image_number_2->isChecked())});
    values.append({"image_num_length", number(ui->image_num_length->currentIndex())});
    values.append({"image_cover", flag(ui->image_cover->isChecked())});
    values.append({"imagepath", ui->pwd_edit->text()});
    values.append({"IP", ui->printerAddressLineEdit->text()});
    values.append({"filetype", number(ui->filetype->currentIndex())});
    values.append({"imagequality", number(ui->image_quality_set->value())});
    values.append({"paper_size", number(ui->paper_size->currentIndex())});
    values.append({"tl_x", DeviceOptions::numberText(ui->tl_x->value())});
    values.append({"tl_y", DeviceOptions::numberText(ui->tl_y->value())});
    values.append({"br_x", DeviceOptions::numberText(ui->br_x->value())});
    values.append({"br_y", DeviceOptions::numberText(ui->br_y->value())});
    values.append({"brightness", number(ui->brightness->value())});
    values.append({"contrast", number(ui->contrast->value())});
    // The slider's whole number is stored, not the shown factor: 180 stands for 1.80.
    values.append({"gamma", number(ui->gamma_set->value())});
    values.append({"rotate", number(ui->rotate->currentIndex())});
    values.append({"imprevention", flag(ui->imprevention->isChecked())});
    values.append({"background_processing", number(ui->background_processing->currentIndex())});
    values.append(
        {"background_processing_sensitivity", number(ui->background_processing_sensitivity->value())});
    values.append(
        {"background_processing_setting", number(ui->background_processing_setting->currentIndex())});
    return values;
}

void SetParam::writeSettingKeys() {
    // Writes into the group that is open, so the caller must have called beginGroup; otherwise the
    // keys land at the top level of the file.
    for (const auto& [key, value] : settingValues())
        mSettingConfig->setValue(QLatin1String(key), value);
}

void SetParam::wirteDefaultConfig(QString model) {
    if (!mSettingConfig)
        return;
    QSettings& s = *mSettingConfig;
    // Set before the version test, because on_default_setting_clicked needs the group's name also
    // when the defaults are already in the file.
    mDefaultSettingGroup = model + QStringLiteral("default");
    s.beginGroup(mDefaultSettingGroup);
    const QString version = textOf(s, "config_version");
    bool ok = false;
    // With the current version in the file nothing is written. With another version or none, the
    // defaults group and the model's own group are both overwritten from the widgets, while the
    // user's template groups stay as they are.
    if (!version.isEmpty() && version.toInt(&ok) == 102 && ok) {
        s.endGroup();
        return;
    }
    s.setValue("config_version", QLatin1String(ConfigVersion));
    writeSettingKeys();
    s.endGroup();
    s.beginGroup(model);
    writeSettingKeys();
    s.endGroup();
    s.beginGroup(TemplateListGroup);
    // The list is one text with ";" between the names, and its first entry is the default
    // template. It is seeded only when empty, so names from an earlier run survive a change of the
    // version.
    if (textOf(s, "usertemplate").isEmpty()) {
        s.setValue("usertemplate", QStringLiteral("默认模板"));
        s.setValue("usertemplate_index", QStringLiteral("0"));
    }
    s.endGroup();
}

void SetParam::showInstalledConnection() {
    QString text;
    const bool readable = BackendConfig::readFile(FixedPaths::installedBackendConfig(), &text);
    // A file that cannot be read counts like one without a network host: the tab then shows USB
    // with an empty address.
    const QString host = readable ? BackendConfig::networkHost(text) : QString();
    // The shown state is remembered as the baseline for connectionChanged, which decides whether a
    // save installs anything. It must always match what is put into the widgets below.
    m_shownNetwork = !host.isEmpty();
    m_shownAddress = host;
    // Set without the click handlers, like a loaded value: the address field keeps its enabled state.
    if (m_shownNetwork)
        ui->IP_set->setChecked(true);
    else
        ui->USB_set->setChecked(true);
    ui->printerAddressLineEdit->setText(host);
}

bool SetParam::connectionChanged() const {
    // The address counts only while the network is chosen: text typed there before switching back
    // to USB is no change when USB was shown.
    const bool network = ui->IP_set->isChecked();
    if (network != m_shownNetwork)
        return true;
    return network && ui->printerAddressLineEdit->text() != m_shownAddress;
}

void SetParam::showEvent(QShowEvent* event) {
    // Not when the window manager only shows it again (after a minimise): the user's changes stay.
    if (!event->spontaneous())
        showInstalledConnection();
    QDialog::showEvent(event);
}

SetParam::NetworkStep SetParam::networkSetUp() {
    // Only a change made in this opening is installed. The machine has one backend configuration for all
    // models, so what a model's group remembers may be long out of date: a save that left the connection
    // as shown must not put an old address back.
    if (!connectionChanged())
        return NetworkStep::Unchanged;
    const bool network = ui->IP_set->isChecked();
    const QString address = ui->printerAddressLineEdit->text();
    // No message here: on_sure_clicked has already asked for a correct address before it saves. On
    // Failed, wirteUserTemplateConfig keeps the connection the group had before.
    if (network && !BackendConfig::isValidAddress(address))
        return NetworkStep::Failed;
    const QString host = network ? address : QLatin1String(BackendConfig::UsbHost);

    // The new text is built from the installed configuration, which only root may change, never from the
    // program's copy: that lies in a folder every user may write to.
    const QString systemPath = FixedPaths::installedBackendConfig();
    QString systemText;
    QString error;
    const bool haveSystem = BackendConfig::readFile(systemPath, &systemText, &error);

    QString rewritten;
    // A chain of steps: each runs only if the ones before it succeeded, so the error text shown at
    // the end belongs to the step that stopped it.
    bool done = haveSystem;
    if (done && !BackendConfig::rewrite(systemText, host, &rewritten)) {
        error = QStringLiteral("%1 has no network line to rewrite").arg(systemPath);
        done = false;
    }
    // The program's copy is written in place first (the shared folder lets no user replace a file of
    // another), so a copy that cannot be written stops the step before anything is installed.
    const QString copyPath = FixedPaths::backendConfigCopy();
    // Read before the copy is overwritten, so that a failed installation can put the old text back
    // and the copy does not claim a connection that was not installed.
    QString oldCopy;
    const bool haveOldCopy = BackendConfig::readFile(copyPath, &oldCopy);
    if (done)
        done = BackendConfig::writeInPlace(copyPath, rewritten, &error);
    if (done && !BackendConfig::install(rewritten, systemPath, &error)) {
        done = false;
        // Its own variable, so that trouble with putting the copy back does not replace the
        // installation error the user is shown.
        QString ignored;
        if (haveOldCopy && !BackendConfig::writeInPlace(copyPath, oldCopy, &ignored))
            qWarning() << ignored;
    }
    if (!done) {
        qWarning() << "network set-up failed:" << error;
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"),
                              QStringLiteral("The network connection could not be set up, "
                                             "the connection settings were not saved\n%1")
                                  .arg(error),
                              QMessageBox::Ok);
        return NetworkStep::Failed;
    }
    if (!network)
        ui->printerAddressLineEdit->clear();
    // The tab now shows what is installed: a later save of the same opening has nothing to install.
    m_shownNetwork = network;
    m_shownAddress = network ? address : QString();
    QMessageBox::information(nullptr, QStringLiteral("Prompt"),
                             QStringLiteral("Please restart the scanning software"), QMessageBox::Ok);
    return NetworkStep::Installed;
}

void SetParam::wirteUserTemplateConfig(QString model) {
    if (!mSettingConfig)
        return;
    QSettings& s = *mSettingConfig;
    // Runs before the group is opened, since it decides which connection may be written into it.
    // The other settings are saved whatever its result is.
    const NetworkStep step = networkSetUp();
    s.beginGroup(model);
    // Both have to be read before writeSettingKeys, which overwrites them with what the tab shows.
    // A new template has neither yet, so after a failed step it gets an empty address and "0",
    // meaning USB.
    const QString oldAddress = textOf(s, "IP");
    const QString oldMode = textOf(s, "connect_mode");
    writeSettingKeys();
    if (step == NetworkStep::Failed) {
        // The backend still has the old connection: keep that in the group so the next save tries again.
        s.setValue("IP", oldAddress);
        s.setValue("connect_mode", oldMode.isEmpty() ? QStringLiteral("0") : oldMode);
    }
    s.endGroup();
}

void SetParam::reportUnusableValue(const QString& group, const char* key, const QString& stored,
                                   const QString& used) {
    const QString event =
        StoredSetting::fallbackEvent(settingsFilePath(), group, QLatin1String(key), stored, used);
    // Once per run: Cancel and every template change load the group again.
    if (m_reportedValues.contains(event))
        return;
    m_reportedValues.insert(event);
    // The event goes in as an argument, not as the format: it can hold text from the settings
    // file, where a "%" would otherwise be taken for a conversion.
    qWarning("%s", qPrintable(event));
    QString why;
    if (!UserLog::append(event, QString(), &why))
        qWarning("the user log %s cannot be written: %s", qPrintable(FixedPaths::userLogFile()),
                 qPrintable(why));
}

void SetParam::loadConfig(QString model) {
    if (!mSettingConfig)
        return;
    // The early returns further down sit inside the lambdas and leave only those, so the group
    // opened here is closed again at the end of the method. A group left open would put the next
    // beginGroup inside this one.
    QSettings& s = *mSettingConfig;
    s.beginGroup(model);
    // A value its field could not have stored is not used: the factory default takes its place, and the
    // user log names the key. "always": an absent value counts as 0.
    auto stored = [&](const char* key, bool always) {
        const QString v = textOf(s, key);
        return v.isEmpty() && always ? QStringLiteral("0") : v;
    };
    // Shared by the boxes and sliders. Take a box with three entries, a stored "7" and the factory
    // default "2": 7 is outside 0 to 2, the texts differ, so 2 is applied and the key is reported.
    // When the default does not fit either, the widget keeps its value and the report is still
    // made.
    auto integer = [&](const char* key, int minimum, int maximum, bool always, auto apply) {
        const QString v = stored(key, always);
        if (v.isEmpty())
            return;
        int value = 0;
        if (StoredSetting::integerIn(v, minimum, maximum, &value)) {
            apply(value);
            return;
        }
        // A field the device left empty stores what it shows: nothing to fall back to, nothing to report.
        const QString used = m_factoryDefaults.value(QLatin1String(key));
        // An empty box has the range 0 to -1, so no index fits it, and it stores "-1". Its factory
        // default is "-1" as well, and the load ends here without a report.
        if (v == used)
            return;
        if (StoredSetting::integerIn(used, minimum, maximum, &value))
            apply(value);
        reportUnusableValue(model, key, v, used);
    };
    auto index = [&](QComboBox* box, const char* key, bool always = false) {
        // The upper bound is taken from the box at the time of the load, so a box must have its
        // entries before its key is read.
        integer(key, 0, box->count() - 1, always, [box](int i) { box->setCurrentIndex(i); });
    };
    auto slider = [&](QAbstractSlider* bar, const char* key, bool always = false) {
        integer(key, bar->minimum(), bar->maximum(), always, [bar](int i) { bar->setValue(i); });
    };
    auto check = [&](QAbstractButton* button, const char* key, bool always = false) {
        QString v = stored(key, always);
        if (v.isEmpty())
            return;
        if (!StoredSetting::isFlag(v)) {
            const QString used = m_factoryDefaults.value(QLatin1String(key));
            reportUnusableValue(model, key, v, used);
            v = used;
        }
        // A replaced value comes from settingValues, which writes flags as "0" or "1", so it needs
        // no second test; an empty one leaves the button unchecked.
        button->setChecked(v == QLatin1String("1"));
    };
    auto area = [&](QDoubleSpinBox* box, const char* key) {
        const QString v = textOf(s, key);
        if (v.isEmpty())
            return;
        double value = 0;
        // The field's present range is the test, so the same file can give different results on
        // devices with different limits.
        if (StoredSetting::numberIn(v, box->minimum(), box->maximum(), &value)) {
            box->setValue(value);
            return;
        }
        const QString used = m_factoryDefaults.value(QLatin1String(key));
        if (StoredSetting::numberIn(used, box->minimum(), box->maximum(), &value))
            box->setValue(value);
        reportUnusableValue(model, key, v, used);
    };
    index(ui->mode, "mode");
    // The group's connect_mode and IP are not applied: the tab shows the machine's one configuration.
    showInstalledConnection();
    index(ui->source, "source");
    index(ui->resolution_gengel_slide, "resolution");
    QString v = textOf(s, "name_before");
    if (!v.isEmpty()) {
        // The prefix becomes part of every page file's name: one that OK would refuse (a "/" or "..", too
        // long for the field) never reaches the save thread.
        char message[128] = {};
        if (!fileNameFormatIsEnabled(v, message, ui->name_before->maxLength())) {
            const QString used = m_factoryDefaults.value(QStringLiteral("name_before"));
            reportUnusableValue(model, "name_before", v, used);
            v = used;
        }
        ui->name_before->setText(v);
    }
    check(ui->image_date, "image_date");
    index(ui->dateformat, "dateformat");
    check(ui->image_time, "image_time");
    check(ui->image_number, "image_number");
    check(ui->image_number_2, "image_number_2");
    index(ui->image_num_length, "image_num_length");
    check(ui->image_cover, "image_cover");
    v = textOf(s, "imagepath");
    if (!v.isEmpty()) {
        QString folder = v;
        // The word HOME at the start stands for the user's folder: "HOME/scans" becomes the home
        // folder followed by "/scans", as mid(4) drops just the four letters.
        if (folder.startsWith(QLatin1String("HOME")))
            folder = FixedPaths::homeFolder() + folder.mid(4);
        // A relative folder would be taken from wherever the program was started.
        if (!StoredSetting::isAbsoluteFolder(folder)) {
            folder = m_factoryDefaults.value(QStringLiteral("imagepath"));
            reportUnusableValue(model, "imagepath", v, folder);
        }
        ui->pwd_edit->setText(folder);
        ui->pwd_edit->setToolTip(folder);
    }
    index(ui->filetype, "filetype");
    slider(ui->image_quality_set, "imagequality");
    // Must come before the four area values. Its change handler writes the size's standard corners
    // into those fields, and would overwrite the stored ones if it ran after them.
    index(ui->paper_size, "paper_size");
    area(ui->tl_x, "tl_x");
    area(ui->tl_y, "tl_y");
    area(ui->br_x, "br_x");
    area(ui->br_y, "br_y");
    slider(ui->brightness, "brightness");
    slider(ui->contrast, "contrast");
    slider(ui->gamma_set, "gamma");
    // From here on an absent key counts as 0, so a group without these keys does not keep the
    // values of the template loaded before it.
    index(ui->rotate, "rotate", true);
    check(ui->imprevention, "imprevention", true);
    index(ui->background_processing, "background_processing", true);
    slider(ui->background_processing_sensitivity, "background_processing_sensitivity", true);
    index(ui->background_processing_setting, "background_processing_setting", true);
    s.endGroup();
}

void SetParam::initSetting(QString model) {
    // The order matters: the factory defaults are taken and, if need be, written while the widgets
    // still hold what the constructor and the device put there. loadConfig comes after both, as it
    // changes the widgets and falls back on those defaults.
    if (!mSettingConfig)
        return;
    // The widgets hold the factory defaults now: what a stored value that cannot be used falls back to.
    m_factoryDefaults.clear();
    for (const auto& [key, value] : settingValues())
        m_factoryDefaults.insert(QLatin1String(key), value);
    wirteDefaultConfig(model);
    QSettings& s = *mSettingConfig;
    s.beginGroup(TemplateListGroup);
    const QString indexText = textOf(s, "usertemplate_index");
    if (!indexText.isEmpty()) {
        const QStringList names = textOf(s, "usertemplate").split(QLatin1Char(';'));
        // Starts at 1 because the box already has its entry for the default template, which is the
        // first name in the stored list.
        for (int i = 1; i < names.size(); ++i)
            ui->usertemplate->addItem(names.at(i));
    }
    s.endGroup();
    // An index outside the list (a hand-edited file) falls back to the default template.
    const int index = indexText.toInt();
    if (index > 0 && index < ui->usertemplate->count()) {
        ui->usertemplate->setCurrentIndex(index);
        mSettingGroup = ui->usertemplate->itemText(index);
        loadConfig(mSettingGroup);
    } else {
        mSettingGroup = model;
        loadConfig(model);
    }
    syncSettings();
}

void SetParam::loadwriteUserTemplatesList(QString model) {
    if (!mSettingConfig)
        return;
    wirteDefaultConfig(model);
    QSettings& s = *mSettingConfig;
    s.beginGroup(TemplateListGroup);
    const QString indexText = textOf(s, "usertemplate_index");
    const QStringList names = textOf(s, "usertemplate").split(QLatin1Char(';'));
    // Closed before the box is touched: choosing a template below runs
    // on_usertemplate_currentIndexChanged, which opens groups of its own, and these would be
    // nested in this one.
    s.endGroup();
    if (!indexText.isEmpty()) {
        // Keeps the rebuilding from running the change handler, which would load the default group
        // and store 0 as the chosen index. The blocker ends with this block, so the selection
        // below is reported as usual.
        const QSignalBlocker blocker(ui->usertemplate);
        ui->usertemplate->clear();
        ui->usertemplate->addItems(names);
        ui->usertemplate->setCurrentIndex(0);
    }
    const int index = indexText.toInt();
    if (index > 0 && index < ui->usertemplate->count()) {
        ui->usertemplate->setCurrentIndex(index);
        mSettingGroup = ui->usertemplate->itemText(index);
    } else {
        mSettingGroup = model;
    }
    loadConfig(mSettingGroup);
    syncSettings();
}

// ---------------------------------------------------------------------------------------------------------
// Templates

bool SetParam::isReservedTemplateName(const QString& name) const {
    // These groups hold the default template, the factory defaults and the template list.
    return name == mModel || name == mModel + QStringLiteral("default") ||
           name == QLatin1String(TemplateListGroup);
}

void SetParam::removeTemplateGroup(const QString& name) {
    // An empty name (a hand-edited list with ";;") would make remove() wipe the whole file.
    if (name.isEmpty() || isReservedTemplateName(name))
        return;
    // Called with no group open, so the name is a top-level group and is removed with its keys.
    // The store must exist; the callers test for that.
    mSettingConfig->remove(name);
}

int SetParam::sameNamePosition(const QString& name) const {
    // Gives the position counted from 1, as the message shows it, which leaves 0 free for "not
    // found" and lets askTemplateName use the result as a condition. Upper and lower case are
    // different names here.
    for (int i = 0; i < ui->usertemplate->count(); ++i)
        if (ui->usertemplate->itemText(i) == name)
            return i + 1;
    return 0;
}

void SetParam::writeTemplateList(const QString& first, int index) {
    QStringList names;
    // The list is taken from the box, so the box has to be changed first and this called
    // afterwards. Entry 0 is passed in by the caller, and the loop adds the user templates from 1
    // on.
    names << first;
    for (int i = 1; i < ui->usertemplate->count(); ++i)
        names << ui->usertemplate->itemText(i);
    mSettingConfig->beginGroup(TemplateListGroup);
    mSettingConfig->setValue("usertemplate", names.join(QLatin1Char(';')));
    mSettingConfig->setValue("usertemplate_index", QString::number(index));
    mSettingConfig->endGroup();
}

namespace {
void showSameName(int position) {
    QMessageBox::information(
        nullptr, QStringLiteral("Prompt"),
        QStringLiteral("This template has the same name as the %1 ，please reset").arg(position),
        QMessageBox::Ok);
}
void showReserved(const QString& name) {
    QMessageBox::information(
        nullptr, QStringLiteral("Prompt"),
        QStringLiteral("The name \"%1\" is reserved, please use another template name").arg(name),
        QMessageBox::Ok);
}
} // namespace

QString SetParam::askTemplateName() {
    // An empty result covers a dismissed dialog, a name already in the box and a reserved one; the
    // last two have been explained to the user by then, so callers just stop.
    m_templateName->exec();
    const QString name = m_templateName->getTemplateName();
    if (name.isEmpty())
        return {};
    if (const int position = sameNamePosition(name)) {
        showSameName(position);
        return {};
    }
    if (isReservedTemplateName(name)) {
        showReserved(name);
        return {};
    }
    return name;
}

void SetParam::on_template_add_clicked() {
    if (!mSettingConfig)
        return;
    m_templateName->clearLineEdit();
    const QString name = askTemplateName();
    if (name.isEmpty())
        return;
    // The new entry is added but not selected. Its group is filled from the widgets as they stand
    // now, unsaved changes included, so a template is a snapshot of what the dialog shows.
    ui->usertemplate->addItem(name);
    wirteUserTemplateConfig(name);
    mSettingConfig->beginGroup(TemplateListGroup);
    const QString list = textOf(*mSettingConfig, "usertemplate");
    // Appended to the stored text, which leaves the first name and the stored index alone: "A;B"
    // and the new name "C" give "A;B;C".
    mSettingConfig->setValue("usertemplate", list + QLatin1Char(';') + name);
    mSettingConfig->endGroup();
    if (ui->usertemplate->count() > 1) {
        ui->template_remove->setEnabled(true);
        ui->template_rename->setEnabled(true);
    }
    syncSettings();
}

void SetParam::on_template_remove_clicked() {
    if (!mSettingConfig)
        return;
    const int index = ui->usertemplate->currentIndex();
    // Entry 0 is the default template and cannot be removed; -1 means that nothing is selected.
    if (index <= 0)
        return;
    removeTemplateGroup(ui->usertemplate->itemText(index));
    // Selected before the entry is removed. Removing the current entry would make the box choose a
    // neighbour itself, and the change handler would load that template in passing.
    ui->usertemplate->setCurrentIndex(0);
    ui->usertemplate->removeItem(index);
    writeTemplateList(ui->usertemplate->itemText(0), 0);
    syncSettings();
}

void SetParam::on_template_rename_clicked() {
    if (!mSettingConfig)
        return;
    const int index = ui->usertemplate->currentIndex();
    if (index <= 0)
        return;
    const QString oldName = ui->usertemplate->itemText(index);
    m_templateName->setLineEdit(oldName);
    // The entry still has its old name while the new one is checked, so confirming the unchanged
    // name is answered as a duplicate and nothing is written.
    const QString name = askTemplateName();
    if (name.isEmpty())
        return;
    ui->usertemplate->setItemText(index, name);
    // The new group is written from the widgets before the old one is removed, so the settings are
    // in the store under one of the two names throughout. Unsaved changes on screen become part of
    // the renamed template.
    wirteUserTemplateConfig(name);
    removeTemplateGroup(oldName);
    // setItemText does not change the current index, so the change handler does not run and the
    // group that Cancel reloads has to be updated here.
    mSettingGroup = name;
    writeTemplateList(ui->usertemplate->itemText(0), index);
    syncSettings();
}

void SetParam::on_template_reset_clicked() {
    if (!mSettingConfig || ui->usertemplate->count() <= 1)
        return;
    ui->usertemplate->setCurrentIndex(0);
    // Runs from the end, because removing an entry shifts the ones after it; counting down leaves
    // the positions still to come unchanged. Entry 0 stays.
    for (int i = ui->usertemplate->count() - 1; i >= 1; --i) {
        removeTemplateGroup(ui->usertemplate->itemText(i));
        ui->usertemplate->removeItem(i);
    }
    mSettingConfig->beginGroup(TemplateListGroup);
    mSettingConfig->setValue("usertemplate", QStringLiteral("Default setting"));
    mSettingConfig->setValue("usertemplate_index", QString::number(ui->usertemplate->currentIndex()));
    mSettingConfig->endGroup();
    syncSettings();
}

void SetParam::on_usertemplate_currentIndexChanged(int index) {
    // clear() reports -1; there is nothing to load then.
    if (index < 0 || !mSettingConfig)
        return;
    // The default template is stored under the model's name, not under the label its entry shows;
    // the other groups are named like their entries.
    mSettingGroup = index == 0 ? mModel : ui->usertemplate->itemText(index);
    loadConfig(mSettingGroup);
    mSettingConfig->beginGroup(TemplateListGroup);
    mSettingConfig->setValue("usertemplate_index", QString::number(index));
    mSettingConfig->endGroup();
    syncSettings();
}

void SetParam::on_default_setting_clicked() {
    // Changes just the widgets. mSettingGroup stays, so OK stores the factory values in the chosen
    // template, while Cancel brings back its saved ones.
    if (!mDefaultSettingGroup.isEmpty())
        loadConfig(mDefaultSettingGroup);
}

// ---------------------------------------------------------------------------------------------------------
// Dialog behaviour

bool SetParam::fileNameFormatIsEnabled(QString nameFormat, char* Visibledchar, int maxlength) {
    if (nameFormat.size() > maxlength) {
        // The message buffer must hold at least 128 bytes, as both callers provide, and it is
        // written only on a refusal.
        std::snprintf(Visibledchar, 128, "文件命名长度不能超过%d个字符", maxlength);
        return false;
    }
    // Goes through the table and not through the name, so the message names the first match in
    // table order: for "a/b*c" it is "*", which the table lists before "/". The dot is in the
    // table too, so a prefix cannot hold "..".
    for (const char* c = forbiddenPrefixChars; *c; ++c) {
        if (nameFormat.contains(QLatin1Char(*c))) {
            std::snprintf(Visibledchar, 128, "文件名字不能含有\"%c\"", *c);
            return false;
        }
    }
    return true;
}

void SetParam::resetScanArea() {
    // The A4 area, followed by the tab with these fields, so the user lands where the refused
    // value is corrected.
    ui->tl_x->setValue(0);
    ui->tl_y->setValue(0);
    ui->br_x->setValue(210);
    ui->br_y->setValue(297);
    ui->tabWidget->setCurrentIndex(1);
}

void SetParam::on_sure_clicked() {
    char message[128] = {};
    // The tests run before anything is hidden or written, and the first that fails ends the method
    // with the dialog still open and the user's other changes in place.
    if (!fileNameFormatIsEnabled(ui->name_before->text(), message, 100)) {
        ui->tabWidget->setCurrentIndex(3);
        QMessageBox::information(nullptr, QStringLiteral("Prompt"), QString::fromUtf8(message),
                                 QMessageBox::Ok);
        return;
    }
    // The range allowed for this field goes up to 356, which the glass does not reach: 300 passes
    // for the feeder and is refused for "Flatbed".
    if (ui->br_y->value() > 297 && ui->source->currentText() == QLatin1String("Flatbed")) {
        QMessageBox::critical(
            this, QStringLiteral("Prompt"),
            QStringLiteral("The maximum scanning range of the Flatbed is 216 * 297 (mm), please "
                           "reset it"),
            QMessageBox::Ok);
        resetScanArea();
        return;
    }
    if (ui->br_y->value() == 0 || ui->br_x->value() == 0) {
        QMessageBox::critical(
            this, QStringLiteral("Prompt"),
            QStringLiteral("The width/height of the paper cannot be 0 (mm), please reset it "),
            QMessageBox::Ok);
        resetScanArea();
        return;
    }
    // An address shown as installed is not checked again: OK leaves it as it is.
    if (ui->IP_set->isChecked() && connectionChanged() &&
        !BackendConfig::isValidAddress(ui->printerAddressLineEdit->text())) {
        QMessageBox::information(this, QStringLiteral("Prompt"),
                                 QStringLiteral("Please enter a correct IP address"), QMessageBox::Ok);
        return;
    }
    // Hidden, not closed: close() would run closeEvent, which loads the stored group into the
    // widgets, and the save below would then write the old values instead of the user's.
    hide();
    // The same mapping as in on_usertemplate_currentIndexChanged: entry 0, or no entry, is the
    // model's own group.
    const QString group = ui->usertemplate->currentIndex() <= 0 ? mModel : ui->usertemplate->currentText();
    wirteUserTemplateConfig(group);
    syncSettings();
}

void SetParam::on_cancel_clicked() {
    close();
}

void SetParam::revertToStoredGroup() {
    // Undoes unsaved changes by loading the group again. The dialog object outlives its closing
    // and the getters read the widgets, so without this a cancelled change would still take
    // effect. Without a store nothing is reverted.
    if (mSettingConfig && !mSettingGroup.isEmpty())
        loadConfig(mSettingGroup);
}

void SetParam::closeEvent(QCloseEvent* event) {
    // Accepts the event itself and does not call the base class, whose closeEvent would run
    // reject() and load the group a second time.
    revertToStoredGroup();
    event->accept();
}

void SetParam::reject() {
    revertToStoredGroup();
    QDialog::reject();
}

void SetParam::on_resolution_gengel_slide_currentIndexChanged(int index) {
    if (index < 0)
        return;
    const QString text = ui->resolution_gengel_slide->itemText(index);
    static const char* const known[][2] = {{"1200*1200", "1200"}, {"600*600", "600"}, {"300*300", "300"},
                                           {"200*200", "200"},    {"150*150", "150"}, {"75*75", "75"}};
    for (const auto& entry : known) {
        if (text == QLatin1String(entry[0])) {
            // Texts in the table are reduced to the plain number, so "300*300" is kept as "300".
            // setAllParam relies on this when it compares with "1200".
            qstrncpy(mResolution, entry[1], sizeof(mResolution));
            return;
        }
    }
    QByteArray bytes = text.toUtf8();
    QString cut = text;
    // Another text is kept as it is, up to 15 bytes. It is shortened as a QString and encoded
    // again, so the cut does not fall inside a multi-byte UTF-8 sequence.
    while (bytes.size() > 15) {
        cut.chop(1);
        bytes = cut.toUtf8();
    }
    qstrncpy(mResolution, bytes.constData(), sizeof(mResolution));
}

void SetParam::on_paper_size_currentIndexChanged(int index) {
    if (index < 0)
        return;
    // Index 0 is the custom area, the one case where the user edits the corners; its stored or
    // typed values are left alone here.
    ui->fixed_sizesetting->setEnabled(index == 0);
    // For index 4, A5, the fields become 0, 0, 148 and 210. The bound covers a box with more
    // entries than the table.
    if (index >= 1 && index < int(std::size(paper_size_mm))) {
        ui->tl_x->setValue(0);
        ui->tl_y->setValue(0);
        ui->br_x->setValue(paper_size_mm[index][0]);
        ui->br_y->setValue(paper_size_mm[index][1]);
    }
}

void SetParam::on_tabWidget_currentChanged(int index) {
    ui->preview->setVisible(index == 2);
}

void SetParam::on_background_processing_currentIndexChanged(int index) {
    ui->background_widget->setEnabled(index == 1);
}

void SetParam::on_filetype_currentIndexChanged(int index) {
    ui->widget_quality->setEnabled(index == 0);
}

void SetParam::on_mode_currentIndexChanged(int) {}

void SetParam::on_gamma_set_valueChanged(int value) {
    // Slider and field set each other. This ends by itself because setValue with an unchanged
    // value sends no signal: 180 gives 1.80, which gives 180 again.
    ui->gamma_value->setValue(value / 100.0);
}

void SetParam::on_gamma_value_valueChanged(double value) {
    // Rounded, not cut: 1.15 * 100 comes out just below 115 in floating point, and a plain
    // conversion to int would move the slider to 114 and pull the field along.
    ui->gamma_set->setValue(qRound(value * 100));
}

void SetParam::on_IP_set_clicked() {
    ui->printerAddressLineEdit->setEnabled(true);
}

void SetParam::on_USB_set_clicked() {
    ui->printerAddressLineEdit->setEnabled(false);
}

void SetParam::on_m_selectpath_clicked() {
    m_fileDialog->setWindowTitle(tr("Browse folders"));
    m_fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_fileDialog->setFileMode(QFileDialog::Directory);
    m_fileDialog->setOption(QFileDialog::ShowDirsOnly, true);
    m_fileDialog->setViewMode(QFileDialog::Detail);
    if (m_fileDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = m_fileDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    ui->pwd_edit->setText(chosen.first());
    ui->pwd_edit->setToolTip(chosen.first());
}

void SetParam::on_showlog_clicked() {
    const QString path = FixedPaths::userLogFile();
    if (!QFile::exists(path)) {
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"), QStringLiteral("No logs to view"),
                              QMessageBox::Ok);
        return;
    }
    m_showLog->showUserLog(path);
    if (!m_showLog->readError().isEmpty()) {
        // An empty viewer would look like an empty log.
        QMessageBox::critical(
            nullptr, QStringLiteral("Prompt"),
            QStringLiteral("The log %1 cannot be read: %2").arg(path, m_showLog->readError()),
            QMessageBox::Ok);
        return;
    }
    m_showLog->exec();
}

// ---------------------------------------------------------------------------------------------------------
// Hand-over

void SetParam::getDelayScanSetting(bool& b, int& delay_time) {
    // These two fields are not in settingValues: they are not stored with a template, and Cancel
    // does not set them back.
    b = ui->time_delay_b->isChecked();
    delay_time = ui->time_delay_value->value();
}

void SetParam::getNameFormat(QString& nameb, QString& dateformat, bool& date, bool& time, int& serialnum,
                             bool& cover) {
    nameb = ui->name_before->text();
    dateformat = ui->dateformat->currentText();
    date = ui->image_date->isChecked();
    time = ui->image_time->isChecked();
    // 0 tells the caller that page numbers are switched off; otherwise it is the number shown in
    // the length box, not the index of its entry.
    serialnum = ui->image_number->isChecked() ? ui->image_num_length->currentText().toInt() : 0;
    cover = ui->image_cover->isChecked();
}

void SetParam::getImageConfig(bool& colordetection, float& gamma, bool& connect_mode, bool& b_rmgray,
                              int& filetype_index, QString& filepath, QString& IP, int& imagequality,
                              int& resolution, int& rotate, bool& imprevention, int& background_processing,
                              int& background_processing_sensitivity, int& background_processing_setting) {
    // The device is sent "Color" in this case too, so this flag is what tells automatic detection
    // apart from a plain colour scan.
    colordetection = ui->mode->currentIndex() == MODE_AUTODETECTION;
    // Taken from the field that holds the factor: the slider's 180 arrives here as 1.8.
    gamma = float(ui->gamma_value->value());
    connect_mode = ui->IP_set->isChecked();
    b_rmgray = true;
    filetype_index = ui->filetype->currentIndex();
    filepath = ui->pwd_edit->text();
    IP = ui->printerAddressLineEdit->text();
    imagequality = ui->image_quality_set->value();
    resolution = int(DeviceOptions::leadingInteger(ui->resolution_gengel_slide->currentText().toLatin1()));
    rotate = ui->rotate->currentIndex();
    imprevention = ui->imprevention->isChecked();
    background_processing = ui->background_processing->currentIndex();
    background_processing_sensitivity = ui->background_processing_sensitivity->value();
    background_processing_setting = ui->background_processing_setting->currentIndex();
}

// ---------------------------------------------------------------------------------------------------------
// Preview

void SetParam::getSelectedRect(QRect rect, float inc) {
    // Written this way round so that NaN is refused along with zero and negative values, before it
    // is used as a divisor.
    if (!(inc > 0))
        return;
    // Widget pixels divided by pixels per millimetre: a left edge at 30 with 1.5 pixels per
    // millimetre gives 20 mm. The scan field and its twin on the preview tab get the same value.
    ui->tl_x->setValue(float(rect.left()) / inc);
    ui->offset_x->setValue(float(rect.left()) / inc);
    ui->tl_y->setValue(float(rect.top()) / inc);
    ui->offset_y->setValue(float(rect.top()) / inc);
    ui->br_x->setValue(float(rect.width()) / inc);
    ui->preview_widget->setValue(float(rect.width()) / inc);
    ui->br_y->setValue(float(rect.height()) / inc);
    ui->preview_height->setValue(float(rect.height()) / inc);
}

bool SetParam::canPreview(const SANE_Parameters& parameters) {
    if (parameters.format != SANE_FRAME_RGB || parameters.depth != 8)
        return false;
    // A length settled only while scanning (lines = -1) cannot be read into one buffer.
    if (parameters.pixels_per_line <= 0 || parameters.lines <= 0 ||
        (long long)parameters.bytes_per_line < 3LL * parameters.pixels_per_line)
        return false;
    // Calculated in 64 bits, since the product of two ints could overflow. 4962 bytes per line and
    // 2339 lines make 11606118 bytes, which is then held against the limit. previewScan allocates
    // exactly this size.
    return (long long)parameters.bytes_per_line * parameters.lines <= MaxPreviewBytes;
}

void SetParam::on_preview_clicked() {
    if (ui->paper_size->currentIndex() != 0) {
        QMessageBox::critical(this, QStringLiteral("Prompt"),
                              QStringLiteral("Please set the scan area to 'custom'"), QMessageBox::Ok);
        ui->tabWidget->setCurrentIndex(1);
        return;
    }
    if (ui->br_x->value() > 210 || ui->br_y->value() > 297) {
        QMessageBox::critical(
            this, QStringLiteral("Prompt"),
            QStringLiteral("The maximum range for Preview Scan is 210 * 297 (mm), please reset it"),
            QMessageBox::Ok);
        resetScanArea();
        return;
    }
    if (ui->br_y->value() == 0 || ui->br_x->value() == 0) {
        QMessageBox::critical(this, QStringLiteral("提示"),
                              QStringLiteral("纸张宽/纸张高不能为0（mm），请重新设置"), QMessageBox::Ok);
        QMessageBox::critical(
            this, QStringLiteral("Prompt"),
            QStringLiteral(" The width/height of the paper cannot be 0 (mm), please reset it "),
            QMessageBox::Ok);
        resetScanArea();
        return;
    }
    m_curtime = QDateTime::currentSecsSinceEpoch();
    // Compares whole seconds with the end of the last preview: one that ended in second 100
    // refuses a click in second 100 and accepts one in 101. This catches clicks queued up while
    // the scan blocked the window; 0 means that there was no preview yet.
    if (m_lasttime != 0 && m_curtime - m_lasttime < 1) {
        QMessageBox::critical(this, QStringLiteral("Prompt"),
                              QStringLiteral("Please do not click frequently"), QMessageBox::Ok);
        return;
    }
    if (device) {
        // The preview never pulls a sheet through the feeder (it would be lost to the next batch): it
        // scans the glass whenever the device has one, and sets the chosen source back afterwards.
        const QString flatbed = flatbedValue();
        // Read from the widgets, which the preview does not change, so it is still the user's
        // choice when it is sent back after the scan.
        const QString chosen = chosenSourceValue();
        if (!flatbed.isEmpty())
            setDriverParam("source", flatbed.toUtf8().constData());
        const QString message = previewScan();
        if (!flatbed.isEmpty() && !chosen.isEmpty() && chosen != flatbed)
            setDriverParam("source", chosen.toUtf8().constData());
        if (!message.isEmpty())
            QMessageBox::critical(this, QStringLiteral("Prompt"), message, QMessageBox::Ok);
    }
    m_lasttime = QDateTime::currentSecsSinceEpoch();
}

QString SetParam::previewScan() {
    // The whole range of the fields in colour, whatever the dialog shows. The caller sets back the
    // source; the mode, area and resolution sent here stay in the device until setAllParam sends
    // the dialog's values again.
    setDriverParam("mode", "Color");
    setDriverParam("paper-size", "user_define");
    setDriverParam("tl-x", DeviceOptions::numberText(ui->tl_x->minimum()).toLatin1().constData());
    setDriverParam("br-x", DeviceOptions::numberText(ui->br_x->maximum()).toLatin1().constData());
    setDriverParam("tl-y", DeviceOptions::numberText(ui->tl_y->minimum()).toLatin1().constData());
    setDriverParam("br-y", DeviceOptions::numberText(ui->br_y->maximum()).toLatin1().constData());
    setDriverParam("resolution", "200");

    // Kept in an int: the maker's backend returns statuses outside the enumeration (100).
    int status = sane_start(device);
    if (status != SANE_STATUS_GOOD) {
        static const struct {
            int status;
            const char* text;
            bool cancel;
        } messages[] = {{SANE_STATUS_UNSUPPORTED, "Operation not supported", false},
                        {SANE_STATUS_CANCELLED, "Operation cancelled", false},
                        {SANE_STATUS_DEVICE_BUSY, "The device is busy, please try again later", true},
                        {SANE_STATUS_INVAL, "The data is invalid", false},
                        {SANE_STATUS_EOF, "No available data", true},
                        {SANE_STATUS_JAMMED, "Automatic Document Feeder paper jam ", true},
                        {SANE_STATUS_NO_DOCS, "Automatic Document Feeder paperless", true},
                        {SANE_STATUS_COVER_OPEN, "Cover is Open  ", true},
                        {SANE_STATUS_IO_ERROR, "The device has been unplugged, please reinsert it", false},
                        {SANE_STATUS_NO_MEM, "Memory Error", true},
                        {SANE_STATUS_ACCESS_DENIED, "Accessing resources has never existed ", true}};
        for (const auto& m : messages) {
            if (m.status == status) {
                if (m.cancel)
                    sane_cancel(device);
                return QString::fromUtf8(m.text);
            }
        }
        return {};
    }

    SANE_Parameters p{};
    sane_get_parameters(device, &p);
    QString message;
    if (!canPreview(p)) {
        // Anything but one 8-bit colour frame would be shown as garbage.
        message = QStringLiteral("The scanner's picture cannot be previewed: the preview needs 8-bit colour "
                                 "of a known size");
    } else {
        // canPreview has made sure that both factors are positive and that the product is within
        // the limit, so neither the conversion nor the multiplication can go wrong.
        const size_t size = size_t(p.bytes_per_line) * size_t(p.lines);
        std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
            static_cast<unsigned char*>(std::malloc(size)), &std::free);
        if (!buffer) {
            message = QStringLiteral("Memory Error");
        } else {
            // What the device leaves unfilled shows as white.
            std::memset(buffer.get(), 0xff, size);
            size_t pos = 0;
            while (pos < size) {
                SANE_Int len = 0;
                // At most 1048576 bytes per call, which always fits a SANE_Int. A picture of
                // 2500000 bytes takes two full reads and one of 402848, or more rounds when the
                // device delivers less than asked.
                const SANE_Int room = SANE_Int(std::min<size_t>(size - pos, 1 << 20));
                status = sane_read(device, buffer.get() + pos, room, &len);
                if (status == SANE_STATUS_GOOD)
                    pos += size_t(len);
                // The end of the data arrives as SANE_STATUS_EOF. A good status without bytes also
                // ends the loop, because pos would not move and the loop might not finish.
                if (status != SANE_STATUS_GOOD || len == 0)
                    break;
            }
            if (status == SANE_STATUS_GOOD || status == SANE_STATUS_EOF) {
                // The box keeps its own copy; the buffer goes when this returns.
                QImage image(buffer.get(), p.pixels_per_line, p.lines, p.bytes_per_line,
                             QImage::Format_RGB888);
                // Lines to millimetres at the 200 dpi set above: 2339 lines * 25.4 / 200 is about
                // 297 mm. The two numbers have to change together, or the ruler no longer fits the
                // picture.
                ui->widget_2->setMaxHeight(float(p.lines * 25.4 / 200));
                ui->widget_preview_box->setImage(image);
            }
        }
    }
    // Reached on each path after a successful sane_start, also when the picture was refused: SANE
    // needs the cancel to end the scan before options are set or another one starts.
    sane_cancel(device);
    return message;
}

unsigned char* RGB24TO32(unsigned char* src, int width, int height) {
    // The division tests whether width * height * 4 fits a size_t without calculating the product,
    // which could itself overflow.
    if (!src || width <= 0 || height <= 0 || size_t(width) > SIZE_MAX / 4 / size_t(height))
        return nullptr;
    const size_t pixels = size_t(width) * size_t(height);
    // The result belongs to the caller and comes from malloc, so it is released with free(), not
    // delete. A null result means unusable arguments or no memory.
    auto* out = static_cast<unsigned char*>(std::malloc(pixels * 4));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < pixels; ++i) {
        // Red and blue change places and a zero byte follows: 10, 20, 30 becomes 30, 20, 10, 0.
        // The source is read as 3 * width * height bytes in a row, so its lines must not have
        // padding at the end.
        out[4 * i] = src[3 * i + 2];
        out[4 * i + 1] = src[3 * i + 1];
        out[4 * i + 2] = src[3 * i];
        out[4 * i + 3] = 0;
    }
    return out;
}
