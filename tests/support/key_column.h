// A one-column batch over a value array its user owns: the key column that
// the sorts of one key read through bdta3_sort_args, for tests and
// benchmarks that give the values without building a real batch.
#ifndef RVI_TESTS_SUPPORT_KEY_COLUMN_H
#define RVI_TESTS_SUPPORT_KEY_COLUMN_H

#include <cstdint>

#include "batch/bdta3.h"

namespace keycol {

struct KeyColumn {
    uint16_t type = 7;
    uint16_t col_no = 0;
    bdta3_coldata data{};
    bdta3_col col{};
    bdta3 batch{};

    KeyColumn() = default;
    KeyColumn(uint16_t t, void* values, int16_t elem_size) { set(t, values, elem_size); }
    KeyColumn(const KeyColumn&) = delete; // the batch points into itself
    KeyColumn& operator=(const KeyColumn&) = delete;

    void set(uint16_t t, void* values, int16_t elem_size)
    {
        type = t;
        data.values = static_cast<uint8_t*>(values);
        data.elem_size = elem_size;
        col.data = &data;
        batch.n_cols = 1;
        batch.types = &type;
        batch.cols = &col;
    }
};

} // namespace keycol

#endif
