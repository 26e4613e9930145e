#pragma once

#include <mutex>
#include <string>

// Appends one line per SANE call to the file named by the "calllog" line. The file is opened, written and
// closed for every line, so each line is on disk when the call returns and a test may delete the file
// between batches.
class CallLog {
public:
    void setPath(const std::string& path);
    void write(const std::string& line);

private:
    std::mutex m_mutex;
    std::string m_path;
};
