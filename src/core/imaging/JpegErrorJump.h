#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// libjpeg reports a fatal error by calling error_exit, which must not return. This one keeps libjpeg's
// message and jumps back to the caller's setjmp on `jump`; only libjpeg's own C frames may lie between, so
// the jump skips no destructor. Install it with `info.err = jpeg_std_error(&errors.pub)` and
// `errors.pub.error_exit = JpegErrorJump::errorExit`.
struct JpegErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];

    static void errorExit(j_common_ptr info) {
        auto* errors = reinterpret_cast<JpegErrorJump*>(info->err);
        (*info->err->format_message)(info, errors->message);
        std::longjmp(errors->jump, 1);
    }
};
