// Batches of INTEGER key columns written cell by cell ({status, value}),
// optionally read through a row map, for the row comparisons, group ends
// and searches of sorted batches.
#ifndef RVI_TESTS_BATCH_KEY_BATCH_H
#define RVI_TESTS_BATCH_KEY_BATCH_H

#include <cstring>
#include <deque>
#include <vector>

#include "batch/batch_fixture.h"

namespace batchtest {

struct KeyCell {
    uint8_t st;
    int32_t v;
};
constexpr KeyCell kNullCell{0, 0};
inline KeyCell val(int32_t v)
{
    return {1, v};
}

class KeyBatchTest : public OwnedBatchTest {
  protected:
    // Columns of INTEGER (type 7) cells; every column may hold NULLs.
    bdta3* ints(const std::vector<std::vector<KeyCell>>& cols, uint16_t type = 7)
    {
        const auto n = static_cast<uint32_t>(cols.empty() ? 0 : cols[0].size());
        bdta3* b = keep(make(std::vector<uint16_t>(cols.size(), type), n == 0 ? 1 : n));
        for (uint16_t c = 0; c < cols.size(); c++) {
            b->cols[c].all_not_null = 0;
            for (uint32_t r = 0; r < n; r++) {
                b->cols[c].data->status[r] = cols[c][r].st;
                memcpy(b->cols[c].data->values + 4 * r, &cols[c][r].v, 4);
            }
        }
        b->n_rows = n;
        return b;
    }
    // Stores the physical rows in reverse (physical row n - 1 - p holds
    // logical row p) and reads every column through a map back: the same
    // logical rows, with status bytes and values elsewhere.
    void reverse_storage(bdta3* b)
    {
        const uint32_t n = b->n_rows;
        std::vector<uint16_t>& map = maps_.emplace_back(n);
        for (uint32_t p = 0; p < n; p++)
            map[p] = static_cast<uint16_t>(n - 1 - p);
        for (uint16_t c = 0; c < b->n_cols; c++) {
            bdta3_coldata* d = b->cols[c].data;
            const auto es = static_cast<uint32_t>(d->elem_size);
            std::vector<uint8_t> st(d->status, d->status + n);
            std::vector<uint8_t> v(d->values, d->values + es * n);
            for (uint32_t p = 0; p < n; p++) {
                d->status[n - 1 - p] = st[p];
                memcpy(d->values + es * (n - 1 - p), v.data() + es * p, es);
            }
            b->cols[c].row_map = map.data();
        }
    }
    std::deque<std::vector<uint16_t>> maps_;
};

} // namespace batchtest

#endif
