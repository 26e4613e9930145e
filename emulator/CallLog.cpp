/*
 * Appends one line at a time under a lock shared with setPath; an empty path or a failed open
 * silently drops the line.
 */
#include "CallLog.h"

#include <cstdio>
#include <memory>

void CallLog::setPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
}

void CallLog::write(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.empty())
        return;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(m_path.c_str(), "a"), &std::fclose);
    if (!file)
        return;
    std::fprintf(file.get(), "%s\n", line.c_str());
}
