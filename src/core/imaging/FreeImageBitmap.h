/*
 * Ties a bitmap handle to one scope. A move hands the handle over and leaves the source null, so
 * the source's destructor unloads nothing; get() only lends the handle out.
 */
#pragma once

#include <FreeImage.h>

#include <utility>

// Owns one FreeImage bitmap and unloads it when it goes out of scope.
class FreeImageBitmap {
public:
    FreeImageBitmap() = default;
    explicit FreeImageBitmap(FIBITMAP* dib) : m_dib(dib) {}
    ~FreeImageBitmap() { reset(); }
    FreeImageBitmap(const FreeImageBitmap&) = delete;
    FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;
    FreeImageBitmap(FreeImageBitmap&& other) noexcept : m_dib(std::exchange(other.m_dib, nullptr)) {}
    FreeImageBitmap& operator=(FreeImageBitmap&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_dib, nullptr));
        return *this;
    }

    FIBITMAP* get() const { return m_dib; }
    explicit operator bool() const { return m_dib != nullptr; }
    // The new handle must differ from the one held, because that one is unloaded first.
    void reset(FIBITMAP* dib = nullptr) {
        if (m_dib)
            FreeImage_Unload(m_dib);
        m_dib = dib;
    }

private:
    FIBITMAP* m_dib = nullptr;
};
