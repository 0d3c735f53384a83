// The two 10,000-row blocks (extended form) of the batch benchmarks:
// fixed-width columns without NULLs (INTEGER, BIGINT, DOUBLE) and a mixed
// one (INTEGER with every tenth row NULL, VARCHAR(20), DEC, TIMESTAMP).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tests/batch/block_builder.h"

namespace batchbench {

inline constexpr uint32_t kRows = 10000;

inline std::vector<uint8_t> fixed_block(bool compressed)
{
    batchtest::BlockBuilder w(kRows, {7, 8, 11}, true);
    w.col(1);
    for (uint32_t r = 0; r < kRows; r++)
        w.put(static_cast<int32_t>(r));
    w.col(1);
    for (uint32_t r = 0; r < kRows; r++)
        w.put(int64_t{r} << 20);
    w.col(1);
    for (uint32_t r = 0; r < kRows; r++)
        w.put(r * 0.5);
    return compressed ? w.compressed() : w.block();
}

inline std::vector<uint8_t> mixed_block(bool compressed)
{
    batchtest::BlockBuilder w(kRows, {7, 2, 9, 16}, true);
    std::vector<uint8_t> st(kRows, 1);
    for (uint32_t r = 0; r < kRows; r += 10)
        st[r] = 0;
    w.col(0, st);
    for (uint32_t r = 0; r < kRows; r++)
        if (st[r] != 0)
            w.put(static_cast<int32_t>(r));
    w.col(1);
    char text[21];
    for (uint32_t r = 0; r < kRows; r++) {
        snprintf(text, sizeof text, "%020u", r);
        w.str(text);
    }
    w.col(1);
    for (uint32_t r = 0; r < kRows; r++) {
        // (r mod 99 + 1).5 in its stored form: exponent byte, pairs + 1
        const uint8_t rec[] = {0xC1, static_cast<uint8_t>(r % 99 + 2), 51};
        w.put(int32_t{3}).raw(rec, sizeof rec);
    }
    w.col(1);
    for (uint32_t r = 0; r < kRows; r++) {
        const uint8_t org[12] = {0xE8, 0x07, 2, static_cast<uint8_t>(1 + r % 28), 13, 14, 15, 0x40, 0xE2, 0x01,
                                 0xE8, 0x03};
        w.raw(org, sizeof org);
    }
    return compressed ? w.compressed() : w.block();
}

} // namespace batchbench
