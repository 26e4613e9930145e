/*
 * Builds a fresh main window on an initialised SANE and takes both down again, with one test
 * environment shared by the whole process.
 */
#include "MainWindowFixture.h"

#include "common/Globals.h"

#include <sane/sane.h>

TestEnvironment& MainWindowFixture::environment() {
    static TestEnvironment environment;
    return environment;
}

std::unique_ptr<DorvaneMainwindow> MainWindowFixture::makeWindow() {
    environment();
    SANE_Int version = 0;
    sane_init(&version, nullptr);
    return std::make_unique<DorvaneMainwindow>(nullptr);
}

void MainWindowFixture::dispose(std::unique_ptr<DorvaneMainwindow>& window) {
    // The window goes first, because its threads may still use the device.
    window.reset();
    if (device) {
        sane_close(device);
        device = nullptr;
    }
    // sane_exit after an earlier sane_exit is harmless.
    sane_exit();
}
