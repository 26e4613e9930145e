// The SANE entry points of the dv_mfp backend. libsane's dll loader resolves them by the names
// sane_dv_mfp_<operation>; nothing else of the library is visible.

#include "Backend.h"
#include "ScannerHandle.h"
#include "StatusNames.h"

#include <sane/sane.h>

#include <mutex>
#include <new>
#include <string>

// C linkage keeps each name unmangled, so the loader can look it up as plain text, and the
// visibility attribute exports it even when the library is built with hidden symbols.
#define DV_MFP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Every entry point below works on this one instance and holds its mutex while doing so.
Backend& backend() {
    return Backend::instance();
}

// Statuses travel as int inside the backend: the paper-length error (100) lies outside the enumeration,
// and loading it from a SANE_Status variable is undefined behaviour. It becomes the enum type only here.
SANE_Status toStatus(int status) {
    return static_cast<SANE_Status>(status);
}

// No exception may cross into libsane's C code: a failed allocation becomes NO_MEM, anything else an I/O
// error of the device.
template <typename Call> SANE_Status guarded(Call call) {
    // The call returns its status by value, and its lock is a local of the lambda, so unwinding
    // releases the mutex before the exception becomes a status here.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return SANE_STATUS_NO_MEM;
    } catch (...) {
        return SANE_STATUS_IO_ERROR;
    }
}

template <typename Call> void guardedVoid(Call call) {
    try {
        call();
    } catch (...) {
        // Nothing to report through a void call; the device stays usable.
    }
}
} // namespace

// The lock is taken inside the guarded call, so a mutex error also ends as a status instead of
// crossing into C.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_init(SANE_Int* version_code, SANE_Auth_Callback /*authorize*/) {
    return guarded([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        return toStatus(backend().init(version_code));
    });
}

DV_MFP_EXPORT void sane_dv_mfp_exit(void) {
    guardedVoid([] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        backend().exit();
    });
}

DV_MFP_EXPORT SANE_Status sane_dv_mfp_get_devices(const SANE_Device*** device_list,
                                                  SANE_Bool /*local_only*/) {
    return guarded([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        if (!device_list)
            return SANE_STATUS_INVAL;
        return toStatus(backend().getDevices(device_list));
    });
}

// The null test comes before the backend is asked, so no scanner is opened that the caller has no
// way to receive.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_open(SANE_String_Const name, SANE_Handle* handle) {
    return guarded([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        if (!handle)
            return SANE_STATUS_INVAL;
        return toStatus(backend().open(name, handle));
    });
}

DV_MFP_EXPORT void sane_dv_mfp_close(SANE_Handle handle) {
    guardedVoid([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        backend().close(handle);
    });
}

// Returns null for an unknown handle as well as for an index out of range. The descriptor belongs
// to the handle's ScanOptions, so the pointer must not be used after the handle is closed.
DV_MFP_EXPORT const SANE_Option_Descriptor* sane_dv_mfp_get_option_descriptor(SANE_Handle handle,
                                                                              SANE_Int option) {
    std::lock_guard<std::mutex> lock(backend().mutex());
    ScannerHandle* scanner = backend().handle(handle);
    return scanner ? scanner->options().descriptor(option) : nullptr;
}

DV_MFP_EXPORT SANE_Status sane_dv_mfp_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                     void* value, SANE_Int* info) {
    return guarded([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        ScannerHandle* scanner = backend().handle(handle);
        if (!scanner)
            return SANE_STATUS_INVAL;
        // Stays empty on reads and on a set that is refused before setValue describes it, such as
        // a bad index, a group heading or the read-only option count. Such a set gets the generic
        // line with the option number.
        std::string logLine;
        const SANE_Status status = scanner->options().control(option, action, value, info, &logLine);
        if (action == SANE_ACTION_SET_VALUE) {
            if (logLine.empty())
                logLine = "set option " + std::to_string(option) + " -> " + statusName(status);
            backend().log(logLine);
        }
        return status;
    });
}

DV_MFP_EXPORT SANE_Status sane_dv_mfp_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    return guarded([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        ScannerHandle* scanner = backend().handle(handle);
        return scanner ? toStatus(scanner->getParameters(params)) : SANE_STATUS_INVAL;
    });
}

// A unique_lock is needed here because start may release the mutex during a simulated page delay
// and take it again, which a lock_guard cannot do.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_start(SANE_Handle handle) {
    return guarded([&] {
        std::unique_lock<std::mutex> lock(backend().mutex());
        ScannerHandle* scanner = backend().handle(handle);
        return scanner ? toStatus(scanner->start(lock)) : SANE_STATUS_INVAL;
    });
}

// The length is zeroed before anything can fail, so an unknown handle or an exception still leaves
// the caller with a count of 0. As in start, the lock is handed down so that a paced read can let
// go of it while waiting.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                           SANE_Int* length) {
    if (length)
        *length = 0;
    return guarded([&] {
        std::unique_lock<std::mutex> lock(backend().mutex());
        ScannerHandle* scanner = backend().handle(handle);
        return scanner ? toStatus(scanner->read(lock, data, max_length, length)) : SANE_STATUS_INVAL;
    });
}

// Gets through while another thread waits inside start or read, because that wait releases the
// mutex. The waiting call then notices the cancel and returns CANCELLED.
DV_MFP_EXPORT void sane_dv_mfp_cancel(SANE_Handle handle) {
    guardedVoid([&] {
        std::lock_guard<std::mutex> lock(backend().mutex());
        if (ScannerHandle* scanner = backend().handle(handle))
            scanner->cancel();
    });
}

// Only blocking reads are offered: asking for blocking mode succeeds, asking for non-blocking mode
// is refused, and the handle is checked first in either case.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    std::lock_guard<std::mutex> lock(backend().mutex());
    if (!backend().handle(handle))
        return SANE_STATUS_INVAL;
    return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

// There is no descriptor to wait on, so a front end has to call read and let it block.
DV_MFP_EXPORT SANE_Status sane_dv_mfp_get_select_fd(SANE_Handle /*handle*/, SANE_Int* /*fd*/) {
    return SANE_STATUS_UNSUPPORTED;
}
