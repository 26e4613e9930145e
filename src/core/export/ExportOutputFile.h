#pragma once

#include <QString>

#include <cstddef>
#include <vector>

// The one way a multi-page file (an export, the PDF of a batch) reaches its name. It is written in full to a
// temporary file beside the target (TemporaryBeside: created exclusively, never through a link, locked while
// it is written); commit() syncs it to the disk and renames it onto the target, which replaces a file or
// a link of that name instead of writing through it. Until then the target stays as it was; an object that
// goes without a commit removes its temporary file. A temporary file that outlived its writer (the program
// was killed) is no longer locked, and the next file opened in that folder removes it.
//
// Writes are buffered here and go to the file with the system's own calls, so a failure is seen where it
// happens and reported with the system's reason ("No space left on device").
class ExportOutputFile {
public:
    // Replace an existing file or link at the target, or fail when the name is taken (for names the
    // program chose itself).
    enum class Replace { Existing, Never };

    ExportOutputFile() = default;
    ~ExportOutputFile();
    ExportOutputFile(const ExportOutputFile&) = delete;
    ExportOutputFile& operator=(const ExportOutputFile&) = delete;

    // Removes the leftovers in the target's folder, then creates the temporary file. False with the reason.
    bool open(const QString& target);
    bool isOpen() const { return m_descriptor >= 0; }
    const QString& target() const { return m_target; }
    const QString& temporaryPath() const { return m_temporary; }

    // Sequential and positioned access, as a file format library needs it. A failure sticks: every later
    // call fails too, and errorString() keeps the first reason.
    bool write(const void* data, size_t size);
    bool seek(qint64 position);
    qint64 position() const { return m_position; }
    qint64 size() const { return m_size; }
    // Reads at the current position; the count read, -1 on failure.
    qint64 read(void* data, size_t size);
    bool flush();
    // Asks the system to start writing what has been written so far to the disk, so the sync in commit()
    // has less left to wait for.
    void startWriteback();

    // Flushes, syncs the file's data to the disk and renames it onto the target. False with the reason; the
    // temporary file is removed either way.
    bool commit(Replace replace = Replace::Existing);
    // Removes the temporary file (an abandoned or failed output).
    void discard();

    bool failed() const { return m_errno != 0 || !m_failure.isEmpty(); }
    // The reason of the first failure: the system's text where a system call failed.
    QString errorString() const;
    // The errno of the first failure, 0 when none or not a system call's.
    int errorCode() const { return m_errno; }

private:
    bool fail(int error);
    bool writeAt(qint64 offset, const char* data, size_t size);
    void close();

    QString m_target;
    QString m_temporary;
    int m_descriptor = -1;
    std::vector<char> m_buffer;
    qint64 m_bufferStart = 0; // file offset of the buffer's first byte
    qint64 m_position = 0;
    qint64 m_size = 0;
    qint64 m_writebackFrom = 0;
    int m_errno = 0;
    QString m_failure;
};
