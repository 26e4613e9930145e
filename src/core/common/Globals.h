#pragma once

// Process-wide state shared between the GUI thread and the worker threads. Declared once here and
// defined once in Globals.cpp; every other file includes this header.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sane/sane.h>
#include <semaphore.h>

// The open scanner, or nullptr. Written by the device list, SetParam::reopendevice and the scan thread
// (after a communication error); the re-open protocol orders those writes through `reopendev`.
extern SANE_Handle device;
// The array last returned by sane_get_devices (owned by SANE).
extern const SANE_Device** device_list;
// SANE name and model of the open device.
extern QString current_name;
extern QString current_model;

// The save folder of the next batch ("$HOME/scan-image/" until the settings replace it).
extern QString m_file_path;
// The edit-cache folder.
extern QString dorvane_cache;
// Undo and redo lists of the page edits (file paths).
extern QList<QByteArray> undolist;
extern QList<QByteArray> redolist;

// The page in flight: valid between the post of mutex_save and the post of mutex_scan.
extern unsigned char* data;
extern SANE_Parameters params;
extern int totalsize;

// Page hand-off: a page is ready (posted by the scan thread) / the page was taken (by the save thread).
extern sem_t mutex_save;
extern sem_t mutex_scan;

// One scan batch per wake-up, one export per wake-up. Standard primitives rather than Qt's: QWaitCondition
// releases its mutex inside Qt, where the thread checker cannot follow it.
extern std::condition_variable scan_mutex_wait;
extern std::condition_variable saveas_mutex_wait;
extern std::mutex scan_mutex;
extern std::mutex mutex_saveas;

// The next saved page is the first of its batch.
extern std::atomic<bool> firstImage;
// The user's cancel request, read by the scan thread before and right after each page start.
extern std::atomic<bool> cancel_scan;
// 1 when the chosen source is the single-sided feeder entry, else 0 (set by SetParam::setAllParam).
extern std::atomic<int> adf;
// Result of the last re-open request (set by SetParam::reopendevice, polled by the scan thread).
extern std::atomic<bool> reopendev;
// Highest page id before the current batch (the batch PDF takes the pages above it).
extern int index_pdf_ofd;
// Page limit per batch (0: none) and one-page-per-batch switch; nothing in the program changes them.
extern int page_to_scan;
extern bool zunbra_dri;
