#include "Globals.h"

// Construction order of the file-level objects matters to nobody but is kept as declared.
std::condition_variable scan_mutex_wait;
std::condition_variable saveas_mutex_wait;
std::mutex scan_mutex;
std::mutex mutex_saveas;
QString current_model;
QString dorvane_cache;
QString m_file_path;
QList<QByteArray> undolist;
QList<QByteArray> redolist;
QString current_name;

SANE_Handle device = nullptr;
const SANE_Device** device_list = nullptr;

unsigned char* data = nullptr;
SANE_Parameters params{};
int totalsize = 0;

sem_t mutex_save;
sem_t mutex_scan;

std::atomic<bool> firstImage{false};
std::atomic<bool> cancel_scan{false};
std::atomic<int> adf{0};
std::atomic<bool> reopendev{false};
int index_pdf_ofd = 0;
int page_to_scan = 0;
bool zunbra_dri = false;
