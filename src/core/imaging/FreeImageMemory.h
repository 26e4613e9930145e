#pragma once

#include <FreeImage.h>

// Owns one FreeImage memory stream (a file image held in memory) and closes it when it goes out of scope.
class FreeImageMemory {
public:
    FreeImageMemory() : m_memory(FreeImage_OpenMemory()) {}
    ~FreeImageMemory() {
        if (m_memory)
            FreeImage_CloseMemory(m_memory);
    }
    FreeImageMemory(const FreeImageMemory&) = delete;
    FreeImageMemory& operator=(const FreeImageMemory&) = delete;

    FIMEMORY* get() const { return m_memory; }
    explicit operator bool() const { return m_memory != nullptr; }

private:
    FIMEMORY* m_memory = nullptr;
};
