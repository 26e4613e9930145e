#include "DorvaneMainwindow.h"

// Placeholder; the scan command replaces it.
void DorvaneMainwindow::on_scan_action_triggered() {}
