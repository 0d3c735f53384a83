// Sizes of batches (see bdta3_size.h).
#include "batch/bdta3_size.h"

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "types/dta_var.h"
#include "calc/dec_value.h"
#include "types/ntype.h"

using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::str_cell;

namespace {

// Computes lengths without changing the batch, in two groups. The record functions walk the
// variable fields of a layout in order, each field's offsets built from the previous field's
// offset and length arrays, and then check every row's totals against the limits. The byte-length
// functions add a header, a per-column part and the values of the non-NULL rows, through one
// shared column routine that takes the row lookup as a parameter. Those sums run in 64 bits and
// are clamped at the end.
constexpr uint32_t kHdr = 15;

// Bytes per value of the fixed layouts; 0 for the counted ones.
uint32_t fixed_bytes(uint16_t type, bool ext, int32_t rowid_form, bool site)
{
    // A result of 0 sends column_bytes to the kind of the type, where decimals and strings are
    // measured row by row and other kinds add nothing. Types 9, 24 and 25 take that path only in
    // the extended form without site; otherwise they count 28.
    switch (type) {
    case 3: case 5: case 6: case 7: case 10: case 13: case 29: return 4;
    case 8: case 11: return 8;
    case 14: case 15: case 16: case 22: case 23: return site ? 13 : 12;
    case 20: return 12;
    case 26: case 27: return 13;
    case 21: case 53: return 24;
    case 28: return site || rowid_form != 0 ? 12 : 8;
    case 52: return 6;
    case 9: case 24: case 25: return ext && !site ? 0 : 28;
    default: return 0;
    }
}

// The values of one column: phys(j) gives the data row of position j.
template <typename Phys>
uint64_t column_bytes(const bdta3* b, uint16_t i, uint32_t start, uint32_t n, bool ext, int32_t rowid_form, bool site,
                      Phys phys)
{
    const uint16_t type = b->types[i];
    const bdta3_col* c = &b->cols[i];
    // Four bytes plus one status byte per row are counted even when the column has no data. Three
    // rows of type 7 with one NULL give 4 + 3 + 2 * 4 = 15.
    uint64_t len = 4 + uint64_t{n};
    if (c->data == nullptr)
        return len;
    const bool all = c->all_not_null != 0;
    const uint8_t* status = c->data->status;
    const uint32_t fixed = fixed_bytes(type, ext, rowid_form, site);
    const Kind kind = kind_of(type);
    for (uint32_t j = start; j < start + n; j++) {
        // The status array and the cells are both indexed by the physical row r, never by the
        // position j.
        const uint32_t r = phys(c, j);
        // With all_not_null set the status bytes are not consulted, so each row counts as a value.
        if (!all && status[r] == DOP_NULL)
            continue;
        if (fixed != 0)
            len += fixed;
        else if (kind == Kind::dec)
            len += 4 + rvi::batch::load<xdec>(rvi::batch::elem_at(c->data, r)).len;
        else if (kind == Kind::str)
            len += 8 + str_cell(c->data, r)->len;
        // A type without values (status bytes only) counts none: there is
        // no cell to read.
    }
    return len;
}

uint32_t clamp32(uint64_t v)
{
    // Saturates instead of wrapping, so a huge batch cannot appear to need only a small buffer.
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// One variable field of rows start .. end - 1; prev_lens/prev_offs null
// for the first, which starts at first_off.
int32_t var_field(exec_env* env, const bdta3* b, uint32_t start, uint32_t end, uint16_t col,
                  const bdta3_rec_layout* lay, uint32_t* rec_lens, uint16_t* inner_lens, uint16_t first_off,
                  const uint16_t* prev_lens, const uint16_t* prev_offs, uint16_t* lens, uint16_t* offs,
                  int32_t bitmap, const char* name)
{
    // The arrays are indexed by the batch row itself, not by i - start, so they must reach up to
    // end - 1.
    for (uint32_t i = start; i < end; i++) {
        const void* elem = bdta3_get_fld_ptr(b, i, col);
        uint16_t l = 0;
        int32_t rc = bdta3_calc_data_len(env, elem, lay, col, i, &l, bitmap);
        uint16_t inner = 0;
        // The inner length is asked for only after the data length succeeded and when the field
        // has an element; otherwise it adds 0.
        if (rc == 0 && inner_lens != nullptr && elem != nullptr)
            rc = bdta3_calc_var_data_inner_len(elem, lay, col, &inner);
        if (rc < 0) {
            zverr_stk_push(env, rc, name);
            return rc;
        }
        // Lengths are added to what the caller put in rec_lens, so a second run over the same rows
        // without resetting it would count the field twice.
        rec_lens[i] += l;
        // A field starts where the previous one ends: a previous offset of 20 with length 5 gives
        // 25. This is why the previous field's arrays must already be filled for the same rows.
        offs[i] = prev_lens == nullptr ? first_off : static_cast<uint16_t>(prev_offs[i] + prev_lens[i]);
        lens[i] = l;
        if (inner_lens != nullptr)
            inner_lens[i] = static_cast<uint16_t>(inner_lens[i] + inner);
    }
    return 0;
}

} // namespace

extern "C" {

int32_t bdta3_calc_lst_var_col_len_for_rec(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end,
                                           uint16_t col, uint16_t, const bdta3_rec_layout* lay,
                                           uint32_t* rec_lens, uint16_t* inner_lens, uint16_t first_off,
                                           uint16_t* lens, uint16_t* offs, int32_t bitmap)
{
    return var_field(env, batch, start, end, col, lay, rec_lens, inner_lens, first_off, nullptr, nullptr, lens, offs,
                     bitmap, "bdta3_calc_lst_var_col_len_for_rec");
}

int32_t bdta3_calc_col_len_for_rec(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end, uint16_t col,
                                   uint16_t, const bdta3_rec_layout* lay, uint32_t* rec_lens,
                                   uint16_t* inner_lens, const uint16_t* prev_lens, const uint16_t* prev_offs,
                                   uint16_t* lens, uint16_t* offs, int32_t bitmap)
{
    // The 0 passed as first_off has no effect, because prev_lens is given and the offset comes
    // from the previous field.
    return var_field(env, batch, start, end, col, lay, rec_lens, inner_lens, 0, prev_lens, prev_offs, lens, offs,
                     bitmap, "bdta3_calc_col_len_for_rec");
}

int32_t bdta3_calc_rec_len_arr(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end,
                               const bdta3_rec_layout* lay, uint32_t* rec_lens, uint16_t* inner_lens,
                               const uint8_t* inner_flags, uint16_t* const* lens, uint16_t* const* offs,
                               uint16_t first_off, int32_t bitmap)
{
    static const char kName[] = "bdta3_calc_rec_len_arr";
    const uint16_t f = lay->n_flds;
    const uint16_t v = lay->first_var;
    // Variable fields are the layout positions from first_var up to n_flds, and fld_map turns each
    // into a batch column. They must run in ascending order, since step k reads the arrays that
    // step k - 1 filled.
    for (uint16_t k = 0; v + k < f; k++) {
        const uint16_t col = lay->fld_map[v + k];
        // A null inner pointer switches off inner counting for this column only; columns whose
        // flag is set still add to the shared inner_lens.
        uint16_t* inner = inner_flags != nullptr && inner_flags[col] != 0 ? inner_lens : nullptr;
        const int32_t rc = k == 0 ? bdta3_calc_lst_var_col_len_for_rec(env, batch, start, end, col, col, lay,
                                                                       rec_lens, inner, first_off, lens[0], offs[0],
                                                                       bitmap)
                                  : bdta3_calc_col_len_for_rec(env, batch, start, end, col, col, lay, rec_lens,
                                                               inner, lens[k - 1], offs[k - 1], lens[k], offs[k],
                                                               bitmap);
        // The field function has already pushed the code under its own name; pushing it again here
        // records the caller as well.
        if (rc < 0) {
            zverr_stk_push(env, rc, kName);
            return rc;
        }
    }
    // The limits are read once, before the loop, so all rows are checked against the same values.
    const auto max_rec = static_cast<uint16_t>(ini_get_max_rec_len());
    const auto max_inner = static_cast<uint16_t>(ini_get_max_innr_data_len());
    const auto max_data = static_cast<uint32_t>(global_dta_var.rec_data_len);
    const auto max_sec = static_cast<uint32_t>(ini_get_value(nullptr, INI_P_MAX_SEC_INDEX_SIZE));
    // The data length wraps for a record shorter than its header, and so
    // fails the data length limit: kept as the record writer sees it.
    const uint32_t head = 2 + (uint32_t{f} + 2) / 4;
    for (uint32_t i = start; i < end; i++) {
        const uint32_t r = rec_lens[i];
        const uint32_t d = r - head;
        // The MAX_SEC_INDEX_SIZE limit applies only to layouts with mvcc_flag 0. The inner check
        // runs whenever inner_lens is given, even if no column was flagged, and then tests the
        // values the caller passed in.
        if (r > max_rec || d > max_data || (lay->mvcc_flag == 0 && d > max_sec) ||
            (inner_lens != nullptr && inner_lens[i] > max_inner)) {
            zverr_stk_push(env, BDTA3_EC_REC_TOO_LONG, kName);
            return BDTA3_EC_REC_TOO_LONG;
        }
    }
    return 0;
}

uint32_t bdta3_calc_single_row_size(const bdta3* batch)
{
    // The sum depends on the column types alone; neither the data nor the status bytes are looked
    // at.
    uint32_t sum = 0;
    for (uint16_t i = 0; i < batch->n_cols; i++)
        sum += ntype_get_bdta_len_low(batch->types[i]);
    return sum;
}

uint32_t bdta3_calc_size(const bdta3* batch)
{
    return bdta3_calc_single_row_size(batch) * batch->n_rows;
}

uint32_t bdta3_get_byte_len_low_ex(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list,
                                   int32_t ext_form, int32_t rowid_form)
{
    const bool ext = ext_form != 0;
    // Each column adds 2 bytes to the header in the plain form and 6 in the extended one.
    uint64_t len = kHdr + uint64_t{batch->n_cols} * (ext ? 6 : 2);
    // With no rows each column still has its 4 bytes, the same as column_bytes would give for n =
    // 0. Two plain columns make 15 + 4 + 8 = 27.
    if (n == 0)
        return clamp32(len + 4ull * batch->n_cols);
    for (uint16_t i = 0; i < batch->n_cols; i++)
        len += column_bytes(batch, i, start, n, ext, rowid_form, false, [list](const bdta3_col* c, uint32_t j) {
            // A list entry is already a physical row and bypasses the row map; only without a list
            // is the position mapped.
            return list != nullptr ? list[j] : rvi::batch::phys_row(c, j);
        });
    return clamp32(len);
}

uint32_t bdta3_get_byte_len_low(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list)
{
    // Fixes the plain form and 12-byte ROWIDs.
    return bdta3_get_byte_len_low_ex(batch, start, n, list, 0, 1);
}

uint32_t bdta3_get_byte_len(const bdta3* batch)
{
    return batch == nullptr ? 0 : bdta3_get_byte_len_low(batch, 0, batch->n_rows, nullptr);
}

uint32_t bdta3_get_byte_len_with_site_ex(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list)
{
    // An empty run takes 0 bytes here, not even a header, unlike bdta3_get_byte_len_low_ex.
    if (n == 0)
        return 0;
    uint64_t len = kHdr + uint64_t{batch->n_cols} * 2;
    for (uint16_t i = 0; i < batch->n_cols; i++)
        len += column_bytes(batch, i, start, n, false, 1, true, [list](const bdta3_col* c, uint32_t j) {
            // Here list entries are logical rows and still go through the column's row map, so a
            // list made for bdta3_get_byte_len_low_ex is not interchangeable with one for this
            // function unless the columns have no map.
            return rvi::batch::phys_row(c, list != nullptr ? list[j] : j);
        });
    return clamp32(len);
}

uint32_t bdta3_get_byte_len_with_site(const bdta3* batch, uint32_t start, uint32_t n, uint32_t* count)
{
    // The count is simply the n asked for, and it is set even when n is 0 and the length returned
    // is 0.
    if (count != nullptr)
        *count = n;
    return bdta3_get_byte_len_with_site_ex(batch, start, n, nullptr);
}

} // extern "C"
