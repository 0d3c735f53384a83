/* The row walk of the batch hash folds (tuple/bfd_fold.h), shared by the
 * fold units of this module and by nothing else.
 *
 * A walk visits logical rows 0 .. rows - 1 through the row map (when there
 * is one) and writes one word per logical row.  The choice among its four
 * loops (all_not_null or status bytes, row map or not) is made once per
 * call.  A row has a value when all_not_null is set or its status byte is
 * 1; any other row gets the member's no-value fold and its element is not
 * read.
 *
 * The fallible walk serves the folds that allocate or call the host: its
 * rule writes the row's word itself and returns 0 or a negative code, and
 * the first negative code stops the walk with the later outputs unwritten. */
#ifndef RVI_TUPLE_BFD_FRAME_H
#define RVI_TUPLE_BFD_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "batch/bdta3.h"

namespace rvi::tuple {

/* out[i] = rule(element of the row) for rows with a value, none otherwise. */
template <class Rule>
inline void bfd_frame(const bdta3_col* col, uint32_t rows, uint32_t* out, uint32_t stride, uint32_t none, Rule rule)
{
    const uint8_t* vals = col->data->values;
    const uint8_t* st = col->data->status;
    const uint16_t* map = col->row_map;
    if (col->all_not_null != 0) {
        if (map == nullptr)
            for (uint32_t i = 0; i < rows; i++) out[i] = rule(vals + static_cast<size_t>(i) * stride);
        else
            for (uint32_t i = 0; i < rows; i++) out[i] = rule(vals + static_cast<size_t>(map[i]) * stride);
    } else if (map == nullptr) {
        for (uint32_t i = 0; i < rows; i++)
            out[i] = st[i] == 1 ? rule(vals + static_cast<size_t>(i) * stride) : none;
    } else {
        for (uint32_t i = 0; i < rows; i++) {
            const uint32_t p = map[i];
            out[i] = st[p] == 1 ? rule(vals + static_cast<size_t>(p) * stride) : none;
        }
    }
}

/* rule(element, &out[i]) -> 0 or a negative code for rows with a value;
 * none for the others.  Returns 0, or the first negative code. */
template <class Rule>
inline int32_t bfd_frame_rc(const bdta3_col* col, uint32_t rows, uint32_t* out, uint32_t stride, uint32_t none,
                            Rule rule)
{
    const uint8_t* vals = col->data->values;
    const uint8_t* st = col->data->status;
    const uint16_t* map = col->row_map;
    for (uint32_t i = 0; i < rows; i++) {
        const uint32_t p = map == nullptr ? i : map[i];
        if (col->all_not_null == 0 && st[p] != 1) {
            out[i] = none;
            continue;
        }
        const int32_t rc = rule(vals + static_cast<size_t>(p) * stride, &out[i]);
        if (rc < 0) return rc;
    }
    return 0;
}

/* The physical row that every logical row names: true when the column has a
 * row map, rows is at least 1 and map[0] .. map[rows - 1] are all equal. */
inline bool bfd_one_row(const bdta3_col* col, uint32_t rows)
{
    const uint16_t* map = col->row_map;
    if (map == nullptr || rows == 0) return false;
    for (uint32_t i = 1; i < rows; i++)
        if (map[i] != map[0]) return false;
    return true;
}

/* The one-row shortcut: folds the row of logical row 0 once (through walk,
 * with rows = 1) and copies its word to every output.  A failing fold
 * leaves its code and out[0] as the walk wrote it. */
template <class Walk>
inline int32_t bfd_fold_once(uint32_t rows, uint32_t* out, Walk walk)
{
    const int32_t rc = walk(1u);
    if (rc < 0) return rc;
    for (uint32_t i = 1; i < rows; i++) out[i] = out[0];
    return rc;
}

} // namespace rvi::tuple

#endif
