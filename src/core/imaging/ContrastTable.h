#pragma once

#include <array>

// The 256-entry contrast tables the writers pass page bytes through (input value -> output value).
class ContrastTable {
public:
    using Table = std::array<int, 256>;

    // The fixed table of the older writer variant: a contrast factor of 1.4 about 128.
    static Table gray();
    // The table for grey and colour pages: a 5 % contrast stretch about 127, then the gamma setting as a
    // linear factor about 128.
    static Table color(float gamma);
};
