#pragma once

#include "TestEnvironment.h"

#include "mainwindow/DorvaneMainwindow.h"

#include <memory>

// One private world per test process (created before the first sane_init), and a fresh main window for
// each test: SANE is initialised before it and ended after it, as the program does around its window.
class MainWindowFixture {
public:
    static TestEnvironment& environment();

    // sane_init, then a new window (not shown).
    static std::unique_ptr<DorvaneMainwindow> makeWindow();
    // Deletes the window (its threads stop) and ends SANE unless the window's close already did.
    static void dispose(std::unique_ptr<DorvaneMainwindow>& window);
};
