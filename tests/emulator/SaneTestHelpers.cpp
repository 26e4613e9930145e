/*
 * Drives one SANE device for the tests: it starts and ends the library, opens and closes a handle,
 * finds options by name and reads pages. The option methods look up the index by name on each
 * call, so none is kept when the option list changes. A session has to outlive its devices,
 * because its destructor calls sane_exit() while theirs call sane_close().
 */
#include "SaneTestHelpers.h"

#include <cstring>
#include <vector>

SaneSession::SaneSession() {
    SANE_Int version = 0;
    m_status = sane_init(&version, nullptr);
}

SaneSession::~SaneSession() {
    sane_exit();
}

SaneDevice::~SaneDevice() {
    close();
}

SANE_Status SaneDevice::open(const QString& name) {
    close();
    return sane_open(name.toUtf8().constData(), &m_handle);
}

// Clearing the handle makes a second call harmless, which open() and the destructor rely on.
void SaneDevice::close() {
    if (m_handle)
        sane_close(m_handle);
    m_handle = nullptr;
}

int SaneDevice::optionIndex(const char* name) const {
    SANE_Int count = 0;
    if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    // Option 0 holds the number of options, itself included, so the search starts at 1.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* desc = sane_get_option_descriptor(m_handle, i);
        if (desc && desc->name && std::strcmp(desc->name, name) == 0)
            return i;
    }
    return -1;
}

const SANE_Option_Descriptor* SaneDevice::descriptor(const char* name) const {
    const int index = optionIndex(name);
    return index < 0 ? nullptr : sane_get_option_descriptor(m_handle, index);
}

SANE_Status SaneDevice::setString(const char* name, const QString& value, SANE_Int* info) {
    const int index = optionIndex(name);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(m_handle, index);
    QByteArray buffer = value.toUtf8();
    // Room for the text and its terminator, and at least the size the descriptor states.
    buffer.resize(qMax<qsizetype>(buffer.size() + 1, desc->size));
    return sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, buffer.data(), info);
}

SANE_Status SaneDevice::setWord(const char* name, SANE_Word value, SANE_Int* info) {
    const int index = optionIndex(name);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    return sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, &value, info);
}

SANE_Status SaneDevice::setMillimetres(const char* name, double mm, SANE_Int* info) {
    return setWord(name, SANE_FIX(mm), info);
}

QString SaneDevice::getString(const char* name) const {
    const int index = optionIndex(name);
    if (index < 0)
        return {};
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(m_handle, index);
    // Zero-filled with one byte to spare, so the text is terminated even if the backend fills the
    // whole size.
    std::vector<char> buffer(size_t(desc->size) + 1, '\0');
    sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr);
    return QString::fromUtf8(buffer.data());
}

SANE_Word SaneDevice::getWord(const char* name) const {
    const int index = optionIndex(name);
    // Returned unchanged when the option does not exist.
    SANE_Word value = -12345;
    if (index >= 0)
        sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, &value, nullptr);
    return value;
}

SaneDevice::Page SaneDevice::scanPage(int request, qint64 stopAfter) {
    Page page;
    page.startStatus = int(sane_start(m_handle));
    if (page.startStatus != SANE_STATUS_GOOD)
        return page;
    sane_get_parameters(m_handle, &page.params);
    std::vector<SANE_Byte> buffer(static_cast<size_t>(request));
    for (;;) {
        // Checked before each read, so the data can pass the limit by up to one request.
        if (stopAfter >= 0 && page.data.size() >= stopAfter)
            break;
        SANE_Int length = 0;
        page.lastStatus = int(sane_read(m_handle, buffer.data(), request, &length));
        if (page.lastStatus != SANE_STATUS_GOOD)
            break;
        // A GOOD read may bring 0 bytes; the loop then simply goes on.
        page.data.append(reinterpret_cast<const char*>(buffer.data()), length);
    }
    return page;
}
