// Value cells and their memory (see dop.h).
#include "types/dop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "containers/mo_block.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::types::dop_node_size;

// Makes, copies, measures, clears and frees value cells whose type the caller passes beside them.
// New cells come from new_cell, which takes its byte count from dop_node_size; the fixed-size
// copies and dop_data_free consult the same function, so the three must agree on which types have
// a cell. String types go through the nstr functions instead of a plain byte copy, because their
// bytes may sit in a separate block. The calculation functions pair list items with array slots by
// position, so a step must not change between creating its cells and clearing or freeing them.
static_assert(sizeof(nstr) == 80 && offsetof(nstr, data) == 64 && offsetof(nstr, owner) == 72);
static_assert(sizeof(dop_mvcc) == DOP_MVCC_SIZE && alignof(dop_mvcc) == 8);
static_assert(offsetof(dop_mvcc, trx2) == 8 && offsetof(dop_mvcc, roll1) == 16 && offsetof(dop_mvcc, roll2) == 20 &&
              offsetof(dop_mvcc, roll3) == 24);
static_assert(offsetof(dop_data, i.v) == 4 && offsetof(dop_data, f.v) == 4 && offsetof(dop_data, dec.v) == 4 &&
              offsetof(dop_data, dt.v) == 4 && offsetof(dop_data, ym.v) == 4 && offsetof(dop_data, ds.v) == 4);
// These values are 8-aligned, so four bytes lie between status and value. Copying the cell by its
// full size carries them along.
static_assert(offsetof(dop_data, l.v) == 8 && offsetof(dop_data, d.v) == 8 && offsetof(dop_data, rowid.v) == 8);
static_assert(sizeof(dop_data::dec) == 36 && sizeof(dop_data::dt) == 20 && sizeof(dop_data::ym) == 16 &&
              sizeof(dop_data::ds) == 28 && sizeof(dop_data::rowid) == 24 && sizeof(dop_data::l) == 16);

using rvi::types::dta_push;
using rvi::types::ntype_is_str;

namespace {

// With these statuses the value bytes mean nothing, so dop_assign copies the status word alone.
bool status_only(int32_t status)
{
    return status == DOP_NULL || status == DOP_LOWEST || status == DOP_MIN_BOUND || status == DOP_MAX_BOUND;
}

bool all_zero(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

// The node-size table's entry (32 for the version cell), 0 above it.
uint16_t node_table_size(uint16_t type)
{
    // The bound is tested before the table is indexed. Ids from 30 up give 0 except the version
    // cell, so no cell is made here for the B-tree pointer type either.
    if (type < DOP_NODE_SIZE_N)
        return dop_node_size_array[type];
    return type == NTYPE_MVCC ? DOP_MVCC_SIZE : 0;
}

dop_data* new_cell(exec_env* env, rt_memobj* mo, uint16_t type)
{
    // A type without a cell and exhausted memory both end in null, so callers cannot tell the two
    // apart from the result.
    const uint16_t size = dop_node_size(type);
    if (size == 0)
        return nullptr;
    auto* cell = static_cast<dop_data*>(mo_block_alloc(env, mo, size, __FILE__, __LINE__));
    if (cell == nullptr)
        return nullptr;
    // Status 0 is NULL, so zeroing already makes a valid NULL cell of a fixed-size type; a string
    // cell also needs its nstr set up.
    memset(cell, 0, size);
    if (ntype_is_str(type))
        rvi::types::nstr_init(&cell->str);
    return cell;
}

// Walks the items of a step with a 16-bit position counter.
template <typename Visit> void each_item(const dop_calc_step* step, Visit visit)
{
    // The position advances for every item, also for those the visitor passes over, so an item
    // keeps the same slot in every walk. A visitor ends the walk by returning false.
    uint16_t pos = 0;
    for (const dop_calc_item* it = step->items; it != nullptr; it = it->next, pos++)
        if (!visit(it, pos))
            return;
}

} // namespace

extern "C" {

// Indexed by type id, so the order of the entries is fixed.
const uint16_t dop_node_size_array[DOP_NODE_SIZE_N] = {
    /*  0 */ 80, 80, 80, 8, 0, 8, 8, 8, 16, 36,
    /* 10 */ 8, 16, 80, 0, 20, 20, 20, 80, 80, 80,
    /* 20 */ 16, 28, 20, 20, 36, 36, 20, 20, 24, 0,
};

// ---------------------------------------------------------------- making and copying

dop_data* dop_null_data_create(exec_env* env, rt_memobj* mo, uint16_t type)
{
    return new_cell(env, mo, type);
}

dop_data* dop_data_copy(exec_env* env, rt_memobj* mo, uint16_t type, const dop_data* src)
{
    dop_data* cell = new_cell(env, mo, type);
    if (cell == nullptr)
        return nullptr;
    if (!ntype_is_str(type)) {
        // Only the type's own size is copied: an INT source may be an 8-byte block, while the
        // whole union takes 80.
        memcpy(cell, src, dop_node_size(type));
        return cell;
    }
    if (nstr_assign(env, mo, &cell->str, &src->str) < 0) {
        // The caller will see only null, so the half-made cell has to go back here. Nothing is
        // pushed on the error stack, unlike in dop_data_duplicate.
        mo_block_free(env, mo, cell);
        return nullptr;
    }
    return cell;
}

dop_data* dop_data_copy_for_bp(exec_env* env, mem_heap* heap, uint16_t type, const dop_data* src, int32_t* code)
{
    static const char kName[] = "dop_data_copy_for_bp";
    rt_memobj mo{};
    rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
    // Taken before any allocation, since both the limit test and the room for string bytes start
    // from it.
    const uint64_t used = mem_heap_get_used(heap);
    const int32_t kb = rvi::types::ini_value(rvi::types::Para::BP_ITEM_MAXSIZE);
    // Widened before multiplying, so a large setting cannot overflow. A setting of 0 or less gives
    // limit 0 and every copy is refused. With 1 kilobyte and 1000 bytes used, an 8-byte cell
    // passes (1008 against 1024) but an 80-byte string cell does not (1080).
    const uint64_t limit = kb > 0 ? uint64_t(kb) * 1024 : 0;
    const uint32_t size = dop_node_size(type);
    *code = 0;
    // A type without a cell is refused like a copy over the limit.
    dop_data* cell = size == 0 || limit < size + used ? nullptr : new_cell(env, &mo, type);
    if (cell == nullptr) {
        *code = dta_push(env, DTA_EC_OUT_OF_MEMORY, kName);
        return nullptr;
    }
    if (!ntype_is_str(type)) {
        memcpy(cell, src, size);
        return cell;
    }
    // A NULL or marker stays what it is; the history keeps no bytes for it.
    if (src->status != DOP_VALUE) {
        cell->str.status = src->status;
        return cell;
    }
    // Cannot wrap below zero: the test above let the cell through only with limit at least used
    // plus size.
    const uint64_t room = limit - used; // before the cell was taken
    const uint32_t n = src->str.len;
    const char* bytes = rvi::types::nstr_bytes(&src->str);
    int32_t rc;
    if (type == NTYPE_BLOB || type == NTYPE_TEXT) {
        // A LOB handle is kept whole or not at all: a cut handle would
        // name data it does not hold.
        rc = room >= uint64_t{size} + n ? binary_assign_const_ex_no_clear(env, &mo, &cell->str, n, bytes)
                                        : DTA_EC_OUT_OF_MEMORY;
    } else if (type == NTYPE_BINARY || type == NTYPE_VARBINARY) {
        // The minimum is taken in 64 bits because room may exceed 32; the result is never above n,
        // so narrowing it loses nothing.
        const uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>(n, room));
        rc = binary_assign_const_ex_no_clear(env, &mo, &cell->str, keep, bytes);
    } else {
        // Bytes take precedence over trailing blanks. With room 100, a value of 90 bytes and 30
        // blanks keeps all its bytes and 10 blanks; one of 150 bytes keeps 100 and no blanks.
        const uint32_t b = src->str.n_blanks;
        uint32_t keep = n, blanks = 0;
        if (room >= n)
            blanks = room >= uint64_t{n} + b ? b : static_cast<uint32_t>(room - n);
        else
            keep = static_cast<uint32_t>(room);
        rc = nstr_assign_const_ex2_no_clear(env, &mo, &cell->str, keep, blanks, bytes);
    }
    if (rc < 0) {
        *code = dta_push(env, rc, kName);
        return nullptr; // the heap keeps the cell until it is freed as a whole
    }
    return cell;
}

int32_t dop_data_duplicate(exec_env* env, rt_memobj* mo, dop_data* dst, const dop_data* src, uint16_t type)
{
    // Besides saving work, this keeps memcpy from being given overlapping ranges, which it does
    // not allow.
    if (dst == src)
        return 0;
    if (ntype_is_str(type)) {
        const int32_t rc = nstr_assign(env, mo, &dst->str, &src->str);
        return rc < 0 ? dta_push(env, rc, "dop_data_duplicate") : 0;
    }
    // For a type without a cell the size is 0: nothing is copied and the call still succeeds.
    memcpy(dst, src, dop_node_size(type));
    return 0;
}

int32_t dop_assign(exec_env* env, rt_memobj* mo, const dop_data* src, dop_data* dst, const ntype* t)
{
    if (dst == src)
        return 0;
    if (ntype_is_str(t->type)) {
        const int32_t rc = nstr_assign(env, mo, &dst->str, &src->str);
        return rc < 0 ? dta_push(env, rc, "dop_assign") : 0;
    }
    // The version cell has no status word: it moves whole.
    if (t->type == NTYPE_MVCC) {
        dst->mvcc = src->mvcc;
        return 0;
    }
    // For NULL and the markers this is the whole copy, and the old value bytes stay in dst.
    // Otherwise the copy below starts at the cell's first byte and writes the status again.
    dst->status = src->status;
    if (!status_only(src->status))
        memcpy(dst, src, ntype_get_dop_length_by_plsql_type(t->type));
    return 0;
}

// ---------------------------------------------------------------- clearing and freeing

void dop_data_clear_ex(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type)
{
    // The bound markers are not exempt and become NULL like ordinary values. The type test also
    // keeps the version cell out, where the write below would overwrite part of its first
    // transaction word.
    if (cell->status == DOP_NULL || cell->status == DOP_LOWEST || type > NTYPE_ROWID || type == NTYPE_UNKNOWN)
        return;
    if (ntype_is_str(type))
        nstr_clear(env, mo, &cell->str);
    else
        cell->status = DOP_NULL; // BOOLEAN too: its NULL is status 0 like every type's
}

void dop_data_clear(exec_env* env, rt_memobj* mo, dop_data* cell, const ntype* t)
{
    dop_data_clear_ex(env, mo, cell, t->type);
}

void dop_data_free(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type)
{
    if (cell == nullptr || dop_node_size(type) == 0)
        return;
    // The bytes go first, because the cell holds the pointer to them.
    if (ntype_is_str(type))
        nstr_clear(env, mo, &cell->str);
    mo_block_free(env, mo, cell);
}

// ---------------------------------------------------------------- sizes and lengths

uint16_t dop_calc_node_size(const ntype* t)
{
    // Reads the table directly, so BOOLEAN gives 0 here but 8 from dop_node_size.
    return node_table_size(t->type);
}

uint32_t dop_estimate_row_max_size(const ntype* types, uint16_t n)
{
    uint32_t total = 0;
    // The declared length is added even where the bytes would fit inside the cell: an INT and a
    // VARCHAR of length 100 give 8 + 80 + 100 = 188.
    for (uint16_t i = 0; i < n; i++)
        total += node_table_size(types[i].type) + (ntype_is_str(types[i].type) ? types[i].len : 0u);
    return total;
}

uint32_t dop_data_get_len(const dop_data* cell, const ntype* t)
{
    // Must come before the status test: a version cell whose first four bytes are 0 would
    // otherwise pass for NULL although other bytes are set.
    if (t->type == NTYPE_MVCC)
        return all_zero(cell, DOP_MVCC_SIZE) ? DOP_LEN_NULL : 14;
    if (cell->status == DOP_NULL)
        return DOP_LEN_NULL;
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_BINARY:
        // Fixed-length types report the declared length, whatever the cell holds at the moment.
        return t->len;
    case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR:
        // Added in 64 bits so the sum cannot wrap, then capped: 7 bytes and 5 blanks in a column
        // of length 10 give 10.
        return static_cast<uint32_t>(std::min<uint64_t>(t->len, uint64_t{cell->str.len} + cell->str.n_blanks));
    case NTYPE_BLOB: case NTYPE_VARBINARY: case NTYPE_TEXT:
        return cell->str.len;
    case NTYPE_DEC:
        return cell->dec.v.len;
    case NTYPE_BIT: case NTYPE_TINYINT:
        // From here on the widths are those of the stored form, not of the cell: a TINYINT counts
        // 1 byte though its cell holds a 32-bit integer.
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT: case NTYPE_REAL: case NTYPE_DEC4: case NTYPE_BOOLEAN:
        return 4;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: case NTYPE_TIMESTAMP: case NTYPE_DEC8:
        return 8;
    case NTYPE_DATE:
        return 3;
    case NTYPE_TIME:
        return 5;
    case NTYPE_IVYM: case NTYPE_ROWID:
        return 12;
    case NTYPE_IVDT:
        return 24;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_TIMESTAMP2:
        return 9;
    case NTYPE_DATETIME2_TZ:
        return 11;
    default:
        return 0;
    }
}

uint32_t dop_data_get_blob_len(const dop_data* cell, const ntype* t)
{
    if (cell->status == DOP_NULL)
        return 0;
    // Fixed-length BINARY is not in this set and gives 0.
    const bool lob_or_bin = t->type == NTYPE_BLOB || t->type == NTYPE_VARBINARY || t->type == NTYPE_TEXT;
    return lob_or_bin ? cell->str.len : 0;
}

int32_t dop_data_without_alen(uint16_t type, const dop_data* cell)
{
    // The status is not looked at, so a caller that must tell NULL from empty has to test it
    // first. Blanks count as content: no bytes and 3 blanks give 0.
    if (ntype_is_charactor(type))
        return cell->str.len == 0 && cell->str.n_blanks == 0 ? 1 : 0;
    if (ntype_is_binary(type))
        return cell->str.len == 0 ? 1 : 0;
    return 0;
}

int32_t dop_lob_is_in_row(const dop_data* cell)
{
    if (cell->status == DOP_NULL)
        return 1;
    // An empty cell has no kind byte to read.
    return cell->str.len > 0 && static_cast<uint8_t>(rvi::types::nstr_bytes(&cell->str)[0]) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- space for calculation

int32_t dop_data_space_create_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step)
{
    int32_t rc = 0;
    each_item(step, [&](const dop_calc_item* it, uint16_t pos) {
        if (it->mark >= 0)
            return true;
        // The walk stops at the first failure, leaving earlier cells in place and later slots
        // unwritten. Freeing by the same step afterwards reads every slot that asks for a cell, so
        // those slots must have been null beforehand.
        cells[pos] = dop_null_data_create(env, mo, it->type);
        if (cells[pos] == nullptr)
            rc = dta_push(env, DTA_EC_OUT_OF_MEMORY, "dop_data_space_create_for_calc");
        return rc == 0;
    });
    return rc;
}

int32_t dop_data_space_create_for_calc_with_free_flag(exec_env* env, rt_memobj* mo, dop_data** cells,
                                                      const dop_calc_step* step, uint16_t* count, uint8_t* flags)
{
    uint16_t n = 0;
    // A pass of its own, so that every flag is defined even if the second pass stops early. An
    // empty list leaves the count at 0.
    each_item(step, [&](const dop_calc_item*, uint16_t pos) {
        flags[pos] = 0;
        n = static_cast<uint16_t>(pos + 1);
        return true;
    });
    int32_t rc = 0;
    each_item(step, [&](const dop_calc_item* it, uint16_t pos) {
        if (it->mark >= 0)
            return true;
        // Set before the allocation; if that fails, the flag stands beside a null slot, which the
        // matching free function skips.
        flags[pos] = ntype_is_str(it->type) ? 1 : 0;
        cells[pos] = dop_null_data_create(env, mo, it->type);
        if (cells[pos] == nullptr)
            rc = dta_push(env, DTA_EC_OUT_OF_MEMORY, "dop_data_space_create_for_calc_with_free_flag");
        return rc == 0;
    });
    // After a failure the caller's count keeps its earlier value.
    if (rc == 0)
        *count = n;
    return rc;
}

void dop_data_space_free_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step)
{
    // Frees cells of fixed-size types too, and tolerates null slots through dop_data_free. The
    // slots keep their old pointers, so they must not be used or freed again.
    each_item(step, [&](const dop_calc_item* it, uint16_t pos) {
        if (it->mark < 0)
            dop_data_free(env, mo, cells[pos], it->type);
        return true;
    });
}

void dop_data_space_free_for_calc_with_free_flag(exec_env* env, rt_memobj* mo, dop_data** cells, uint16_t count,
                                                 const uint8_t* flags)
{
    for (uint16_t pos = 0; pos < count; pos++) {
        // Only string cells are released here; the other cells stay with the memory object.
        if (flags[pos] == 0 || cells[pos] == nullptr)
            continue;
        nstr_clear(env, mo, &cells[pos]->str);
        mo_block_free(env, mo, cells[pos]);
    }
}

void dop_data_space_clear_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step)
{
    each_item(step, [&](const dop_calc_item* it, uint16_t pos) {
        // The null test is needed because dop_data_clear_ex reads the status at once. The cells
        // themselves stay allocated and can take new values.
        if (it->mark < 0 && cells[pos] != nullptr)
            dop_data_clear_ex(env, mo, cells[pos], it->type);
        return true;
    });
}

} // extern "C"

namespace rvi::types {

// With 0 for these two types, new_cell would refuse them and dop_data_free would leave their
// blocks unfreed.
uint16_t dop_node_size(uint16_t type)
{
    // BOOLEAN and the NULL type have no entry in the table but are copied
    // as 8 bytes: a cell made for them needs room for its status word.
    if (type == NTYPE_BOOLEAN || type == NTYPE_NULL)
        return DOP_SMALL_CELL;
    return node_table_size(type);
}

} // namespace rvi::types
