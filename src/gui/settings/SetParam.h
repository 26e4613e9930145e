#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSet>
#include <QString>

#include <memory>

#include <sane/sane.h>

class QCloseEvent;
class QShowEvent;
class QComboBox;
class QFileDialog;
class QSettings;
class AddTemplate;
class showLog;

namespace Ui {
class SetParam;
}

// The settings dialog: scan options, templates, naming, storage and connection. Its values live in one
// INI file per user and device model; the scan command reads them through the getters before each batch.
class SetParam : public QDialog {
    Q_OBJECT
public:
    explicit SetParam(QWidget* parent = nullptr);
    ~SetParam() override;

    // Pushes every chosen option to the open device before a batch; sets `adf`.
    void setAllParam();
    void getDelayScanSetting(bool& b, int& delay_time);
    void getNameFormat(QString& nameb, QString& dateformat, bool& date, bool& time, int& serialnum,
                       bool& cover);
    void getImageConfig(bool& colordetection, float& gamma, bool& connect_mode, bool& b_rmgray,
                        int& filetype_index, QString& filepath, QString& IP, int& imagequality,
                        int& resolution, int& rotate, bool& imprevention, int& background_processing,
                        int& background_processing_sensitivity, int& background_processing_setting);
    QComboBox* getresolution();
    QString getResolution();

    // Settings file of the open model (empty before a device was opened).
    QString settingsFilePath() const;
    // The current settings group (the model, or the selected template's name).
    QString currentSettingGroup() const { return mSettingGroup; }

    void initSetting(QString model);
    void wirteDefaultConfig(QString model);
    void wirteUserTemplateConfig(QString model);
    void loadConfig(QString model);
    void loadwriteUserTemplatesList(QString model);
    void GetDeviceParamValue();

    // Whether the preview can show a frame of these parameters: one 8-bit RGB frame of a known size whose
    // lines hold three bytes per pixel.
    static bool canPreview(const SANE_Parameters& parameters);

    // The file-name prefix check: true when acceptable, else false with the message (UTF-8, at most 127
    // bytes) in `Visibledchar`.
    static bool fileNameFormatIsEnabled(QString nameFormat, char* Visibledchar, int maxlength);

public Q_SLOTS:
    // The device name travels by value (see CScanThread::mopendevice).
    void reopendevice(QByteArray devname, QString model);
    void opendevice(QByteArray devname, QString model);
    void setDriverParam(const char* param_name, const char* value);
    void getSelectedRect(QRect rect, float inc);
    // Escape: the same as Cancel (revert to the stored group).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Every opening shows the connection the backend is configured for.
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void on_sure_clicked();
    void on_cancel_clicked();
    // Connected by name to the int signal (Qt 6 has no text overload); reads the entry's text.
    void on_resolution_gengel_slide_currentIndexChanged(int index);
    void on_m_selectpath_clicked();
    void on_template_add_clicked();
    void on_template_remove_clicked();
    void on_template_rename_clicked();
    void on_template_reset_clicked();
    void on_usertemplate_currentIndexChanged(int index);
    void on_default_setting_clicked();
    void on_paper_size_currentIndexChanged(int index);
    void on_showlog_clicked();
    void on_preview_clicked();
    void on_tabWidget_currentChanged(int index);
    void on_background_processing_currentIndexChanged(int index);
    void on_filetype_currentIndexChanged(int index);
    void on_mode_currentIndexChanged(int index);
    void on_gamma_set_valueChanged(int value);
    void on_gamma_value_valueChanged(double value);
    void on_IP_set_clicked();
    void on_USB_set_clicked();

private:
    enum class NetworkStep { Unchanged, Installed, Failed };

    void revertToStoredGroup();
    // The 29 setting keys and the widgets' values as stored, in the order every save writes them.
    QList<QPair<const char*, QString>> settingValues() const;
    void writeSettingKeys();
    // A stored value that was not used: named in the user log (once per run).
    void reportUnusableValue(const QString& group, const char* key, const QString& stored,
                             const QString& used);
    // Fills the Connection tab from the installed backend configuration (the one file of the machine that
    // decides how the scanner is reached, whatever a model's group remembers) and notes what it showed.
    void showInstalledConnection();
    // The user changed the connection since the tab was filled: another mode, or another address.
    bool connectionChanged() const;
    NetworkStep networkSetUp();
    bool isReservedTemplateName(const QString& name) const;
    void removeTemplateGroup(const QString& name);
    int sameNamePosition(const QString& name) const;
    // Runs the template-name dialog; empty when no name was given or the name was refused (with its message).
    QString askTemplateName();
    void writeTemplateList(const QString& first, int index);
    // Writes pending changes to disk; tells the user once when that fails.
    bool syncSettings();
    void resetScanArea();
    // The SANE value of the chosen source (empty when none is chosen or the entry is unknown).
    QString chosenSourceValue() const;
    // The device's own spelling of "Flatbed" when it offers the flatbed; empty otherwise.
    QString flatbedValue() const;
    // The preview's options, scan and read; the message to show, empty when there is none.
    QString previewScan();

    // The largest preview read into memory.
    static constexpr long long MaxPreviewBytes = 512LL * 1024 * 1024;

    std::unique_ptr<Ui::SetParam> ui;
    long long m_curtime = 0;
    long long m_lasttime = 0;
    char mResolution[16] = {};
    QString mModel;
    QString mDevicename;
    QString mSettingGroup;
    QString mDefaultSettingGroup;
    std::unique_ptr<QSettings> mSettingConfig;
    QFileDialog* m_fileDialog = nullptr;
    AddTemplate* m_templateName = nullptr;
    showLog* m_showLog = nullptr;
    // The widgets' values before any group was loaded, by key.
    QHash<QString, QString> m_factoryDefaults;
    QSet<QString> m_reportedValues;
    // What the Connection tab showed when it was filled from the installed configuration.
    bool m_shownNetwork = false;
    QString m_shownAddress;
};

// A packed 24-bit image (r, g, b per pixel, rows without gaps) as 32-bit pixels with the bytes b, g, r, 0;
// the caller releases the result with free. Null when the buffer cannot be allocated.
unsigned char* RGB24TO32(unsigned char* src, int width, int height);
