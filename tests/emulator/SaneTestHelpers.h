#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QString>

// Small RAII wrappers and helpers for driving the emulated backend through the real libsane.

// sane_init in the constructor, sane_exit in the destructor.
class SaneSession {
public:
    SaneSession();
    ~SaneSession();
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    SANE_Status status() const { return m_status; }

private:
    SANE_Status m_status;
};

// One open device; closed when it goes out of scope.
class SaneDevice {
public:
    SaneDevice() = default;
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    SANE_Status open(const QString& name);
    void close();
    SANE_Handle handle() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    int optionIndex(const char* name) const;
    const SANE_Option_Descriptor* descriptor(const char* name) const;
    SANE_Status setString(const char* name, const QString& value, SANE_Int* info = nullptr);
    SANE_Status setWord(const char* name, SANE_Word value, SANE_Int* info = nullptr);
    SANE_Status setMillimetres(const char* name, double mm, SANE_Int* info = nullptr);
    QString getString(const char* name) const;
    SANE_Word getWord(const char* name) const;

    // One page: sane_start, sane_get_parameters, then sane_read in requests of `request` bytes until a
    // status other than GOOD (or `stopAfter` bytes were read, when given).
    // Statuses are kept as int: the paper-length error (100) is outside the SANE_Status enumeration, and
    // loading it from an enum variable is undefined behaviour.
    struct Page {
        int startStatus = SANE_STATUS_GOOD;
        SANE_Parameters params{};
        QByteArray data;
        int lastStatus = SANE_STATUS_GOOD;
    };
    Page scanPage(int request = 65536, qint64 stopAfter = -1);

private:
    SANE_Handle m_handle = nullptr;
};

// The default USB device of TestEnvironment::defaultBackendConfig().
inline const char* const kFirstUsbDevice = "dv_mfp:usb 001:001";
