#include "ContrastTable.h"

namespace {
// Single precision and truncation toward zero throughout, so the tables match the ones users are used to.
int clampByte(float value) {
    const int v = static_cast<int>(value);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
} // namespace

ContrastTable::Table ContrastTable::gray() {
    Table table{};
    for (int i = 0; i < 256; ++i)
        table[i] = clampByte(static_cast<float>(i - 128) * 1.4f + 128.0f);
    return table;
}

ContrastTable::Table ContrastTable::color(float gamma) {
    const float stretch = 1.0f / (1.0f - 5.0f / 100.0f) - 1.0f;
    Table table{};
    for (int i = 0; i < 256; ++i) {
        const int t = clampByte(static_cast<float>(i) + static_cast<float>(i - 127) * stretch);
        table[i] = clampByte(static_cast<float>(t - 128) * gamma + 128.0f);
    }
    return table;
}
