// The batch, its column data and the string area (see bdta3.h).
//
// The one rule this unit never breaks: a size is computed in 64 bits and
// checked against what the memory object can give (a 32-bit length) before
// anything is allocated, so a row count from outside can never wrap into a
// small block that later writes overrun.
#include "batch/bdta3.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nblob.h"
#include "types/ntype.h"
#include "util/aq_print.h"
#include "util/ticks.h"

using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::kind_row;
using rvi::batch::str_cell;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

static_assert(sizeof(bdta3_colstr) == 16);
static_assert(sizeof(bdta3_col) == 24);
static_assert(sizeof(bdta3_coldata_node) == 32);

namespace {

constexpr uint64_t kStrCell = sizeof(bdta3_colstr);
constexpr uint64_t kStrRow = kStrCell + BDTA3_STR_AREA_PER_ROW; // cell and area bytes of one row
constexpr uint64_t kAlignSlack = 8;                              // room to align values

uint64_t round8(uint64_t n)
{
    return (n + 7) & ~uint64_t{7};
}

bool frees_singly(const rt_memobj* mo)
{
    return mo != nullptr && mo->target != nullptr && mo->free != nullptr;
}

// Blocks of at least one byte, so that a capacity of 0 still gives status
// bytes to point at.
void* alloc_block(exec_env* env, rt_memobj* mo, uint64_t len)
{
    return mo_block_alloc(env, mo, len == 0 ? 1 : len, __FILE__, __LINE__);
}

bdta3* create_batch(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types)
{
    const uint64_t type_bytes = round8(uint64_t{n_cols} * sizeof(uint16_t));
    const uint64_t size = sizeof(bdta3) + (n_cols == 0 ? 0 : type_bytes + uint64_t{n_cols} * sizeof(bdta3_col));
    auto* b = static_cast<bdta3*>(alloc_block(env, mo, size));
    if (b == nullptr)
        return nullptr;
    b->row_counter = 0;
    b->n_cols = n_cols;
    b->n_rows = 0;
    b->types = nullptr;
    b->cols = nullptr;
    if (n_cols > 0) {
        auto* base = reinterpret_cast<uint8_t*>(b + 1);
        b->types = reinterpret_cast<uint16_t*>(base);
        memcpy(b->types, types, n_cols * sizeof(uint16_t));
        b->cols = reinterpret_cast<bdta3_col*>(base + type_bytes);
        for (uint16_t i = 0; i < n_cols; i++) {
            b->cols[i].all_not_null = 0;
            b->cols[i].attached = 0;
            b->cols[i].row_map = nullptr;
            b->cols[i].data = nullptr;
        }
    }
    return b;
}

struct CreateMode {
    bool zero_str_status; // string kinds start with every row NULL and empty cells
    bool refuse_class;    // CLASS is -7150, not status-only data
};

// Bytes of the value block of a kind for capacity rows (0: no block).
uint64_t value_block_size(Kind k, uint32_t capacity)
{
    if (k == Kind::none)
        return 0;
    if (k == Kind::str)
        return capacity * kStrRow + kAlignSlack;
    return uint64_t{capacity} * static_cast<uint16_t>(kind_row(k).elem_size) + kAlignSlack;
}

// The record and the status bytes of new column data whose value block
// will be block_len bytes, set into the entry.  A block the object cannot
// give is -503 before anything is made; a refusal later leaves what was
// made with the entry.
int32_t new_coldata(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t capacity, uint64_t block_len,
                    bdta3_coldata** out)
{
    if (block_len > UINT32_MAX)
        return DTA_EC_OUT_OF_MEMORY;
    auto* d = static_cast<bdta3_coldata*>(alloc_block(env, mo, sizeof(bdta3_coldata)));
    if (d == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    memset(d, 0, sizeof *d);
    d->capacity = capacity;
    col->all_not_null = 0;
    col->attached = 0;
    col->row_map = nullptr;
    col->data = d;
    d->status = static_cast<uint8_t*>(alloc_block(env, mo, capacity));
    if (d->status == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    *out = d;
    return 0;
}

void set_kind(bdta3_coldata* d, Kind k)
{
    const rvi::batch::KindRow& row = kind_row(k);
    d->get = row.get;
    d->set = row.set;
    d->cpy = row.cpy;
    d->ptr = row.ptr;
    d->elem_size = row.elem_size;
}

void set_values(bdta3_coldata* d, void* block)
{
    d->block = block;
    d->values = reinterpret_cast<uint8_t*>(round8(reinterpret_cast<uintptr_t>(block)));
}

int32_t create_coldata(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t capacity,
                       CreateMode mode)
{
    if (type == NTYPE_CLASS && mode.refuse_class) {
        zverr_stk_push(env, -7150, "bdta3_col_data_create_low");
        return -7150;
    }
    const Kind k = kind_of(type);
    const uint64_t block_len = value_block_size(k, capacity);
    bdta3_coldata* d = nullptr;
    const int32_t rc = new_coldata(env, mo, col, capacity, block_len, &d);
    if (rc != 0)
        return rc;
    set_kind(d, k);
    if (k == Kind::none)
        return 0;
    if (k == Kind::str) {
        if (mode.zero_str_status)
            memset(d->status, 0, capacity);
        d->str_start = d->str_used = static_cast<uint32_t>(capacity * kStrCell);
        d->str_end = static_cast<uint32_t>(capacity * kStrRow);
    }
    void* block = alloc_block(env, mo, block_len);
    if (block == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    set_values(d, block);
    // Empty cells rather than whatever the object handed out: a copier may
    // give a row a marker status without writing its cell, and a reader of
    // that row must find lengths that match its bytes.
    if (k == Kind::str && mode.zero_str_status)
        memset(d->values, 0, capacity * kStrCell);
    return 0;
}

uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// A column whose data is not this type's stops the process: whatever reads
// it next would take its elements for another layout.
[[noreturn]] __attribute__((noinline, cold)) void attach_misfit(uint16_t type, int32_t elem_size)
{
    elog_warn_report(ELOG_NO_EID, 0, "unexpected datatype, expect datatype[%d], actual col step len[%d]", type,
                     elem_size);
    aq_fprintf_inner(stderr, "Server internal error at %s:%u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
    aq_fprintf_inner(stderr, "System Halt!\n");
    err_none();
}

void check_attached(uint16_t type, const bdta3_coldata* d)
{
    if (type == NTYPE_CLASS)
        return;
    const Kind k = kind_of(type);
    if (k == Kind::none || d == nullptr)
        attach_misfit(type, d == nullptr ? 0 : d->elem_size);
    const rvi::batch::KindRow& row = kind_row(k);
    if (d->get != row.get || d->cpy != row.cpy)
        attach_misfit(type, d->elem_size);
}

void clear_cell(bdta3_colstr* cell)
{
    cell->len = 0;
    cell->n_blanks = 0;
    cell->data = nullptr;
}

int32_t assign_bytes(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes, uint32_t len,
                     uint32_t n_blanks, bool trim)
{
    bdta3_coldata* d = col->data;
    bdta3_colstr* cell = str_cell(d, row);
    if (len == 0 && n_blanks == 0) {
        if (global_dta_var.compat_mode == DTA_COMPAT_ORACLE && d->status[row] == 1) {
            d->status[row] = 0;
            col->all_not_null = 0;
            return 0;
        }
        clear_cell(cell);
        return 0;
    }
    const uint32_t tb = trim ? rvi::types::trailing_blanks(bytes, len) : 0;
    cell->len = len - tb;
    cell->n_blanks = n_blanks + tb;
    return rvi::batch::store_str_bytes(env, mo, d, cell, bytes);
}

// n bytes of the area given back by one row; once all its bytes are back
// the area is empty again.
void give_back(bdta3_coldata* d, uint32_t n)
{
    d->str_freed += n;
    if (uint64_t{d->str_freed} + d->str_start == d->str_used) {
        d->str_used = d->str_start;
        d->str_freed = 0;
    }
}

// Reopens a closed area at offset off, rows 0 .. last - 1 kept, when none of
// them has bytes apart or bytes of the area at or above off; the bytes below
// off that no kept row holds count as given back.  False, nothing changed,
// otherwise.
bool reopen_at(bdta3_coldata* d, uint32_t last, uint32_t off)
{
    const uintptr_t top = addr(d->values) + off;
    uint64_t held = 0;
    for (uint32_t r = 0; r < last; r++) {
        if (d->status[r] == 0)
            continue;
        const bdta3_colstr* c = str_cell(d, r);
        if (c->data == nullptr || c->len == 0)
            continue;
        if (bdta3_str_is_in_local(d, c->data) == 0 || addr(c->data) >= top)
            return false;
        held += c->len;
    }
    if (held > off - d->str_start)
        return false;
    d->str_used = off;
    d->str_freed = static_cast<uint32_t>(off - d->str_start - held);
    return true;
}

} // namespace

namespace rvi::batch {

int32_t coldata_record(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t capacity, uint64_t block_len,
                       bdta3_coldata** out)
{
    return new_coldata(env, mo, col, capacity, block_len, out);
}

void coldata_set_kind(bdta3_coldata* d, Kind k)
{
    set_kind(d, k);
}

void coldata_set_values(bdta3_coldata* d, void* block)
{
    set_values(d, block);
}

} // namespace rvi::batch

namespace rvi::batch {

int32_t store_str_bytes(exec_env* env, rt_memobj* mo, bdta3_coldata* data, bdta3_colstr* cell, const char* bytes)
{
    // No room is asked for an empty value: a closed area would send even 0
    // bytes to the memory object, which may refuse them.
    if (cell->len == 0) {
        cell->data = nullptr;
        return 0;
    }
    char* p = bdta3_col_space_alloc(env, mo, data, cell->len);
    cell->data = p;
    if (p == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    memcpy(p, bytes, cell->len);
    return 0;
}

} // namespace rvi::batch

extern "C" {

// ---------------------------------------------------------------- creation

bdta3* bdta3_create(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types)
{
    return create_batch(env, mo, n_cols, types);
}

bdta3* bdta3_create_without_zero_cols(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types)
{
    return create_batch(env, mo, n_cols, types);
}

int32_t bdta3_col_data_create_low(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t capacity)
{
    return create_coldata(env, mo, col, type, capacity, {true, true});
}

int32_t bdta3_col_data_create_low2(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type,
                                   uint32_t capacity)
{
    return create_coldata(env, mo, col, type, capacity, {false, false});
}

bdta3* bdta3_create_with_col_data(exec_env* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types,
                                  uint32_t capacity)
{
    bdta3* b = bdta3_create(env, mo, n_cols, types);
    if (b == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < n_cols; i++)
        if (bdta3_col_data_create_low(env, mo, &b->cols[i], types[i], capacity) < 0)
            return nullptr; // what was made is left to the memory object
    return b;
}

int32_t bdta3_col_data_create_for_fldr(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t, uint32_t capacity)
{
    const uint64_t cells = capacity * kStrCell;
    const uint64_t block_len = cells + BDTA3_FLDR_STR_AREA + kAlignSlack;
    bdta3_coldata* d = nullptr;
    const int32_t rc = new_coldata(env, mo, col, capacity, block_len, &d);
    if (rc != 0)
        return rc;
    memset(d->status, 0, capacity);
    set_kind(d, Kind::str);
    d->str_start = d->str_used = static_cast<uint32_t>(cells);
    d->str_end = static_cast<uint32_t>(cells + BDTA3_FLDR_STR_AREA);
    void* block = alloc_block(env, mo, block_len);
    if (block == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    set_values(d, block);
    memset(d->values, 0, cells);
    return 0;
}

int32_t bdta3_col_data_create(exec_env* env, rt_memobj* mo, bdta3_reginfo* reg, bdta3_col* col, uint16_t type,
                              uint32_t capacity)
{
    const int32_t rc = bdta3_col_data_create_low(env, mo, col, type, capacity);
    if (rc < 0) {
        zverr_stk_push(env, rc, "bdta3_col_data_create");
        return rc;
    }
    if (reg->count < BDTA3_REGINFO_SLOTS) {
        reg->slots[reg->count++] = col->data;
        return 0;
    }
    auto* node = static_cast<bdta3_coldata_node*>(alloc_block(env, mo, sizeof(bdta3_coldata_node)));
    if (node == nullptr)
        return 0; // unregistered: it goes with the memory object
    node->data = col->data;
    node->word = 0;
    node->prev = reg->overflow.last;
    node->next = nullptr;
    if (reg->overflow.last != nullptr)
        reg->overflow.last->next = node;
    else
        reg->overflow.first = node;
    reg->overflow.last = node;
    reg->overflow.count++;
    return 0;
}

int32_t bdta3_col_data_recreate(exec_env* env, rt_memobj* mo, bdta3_reginfo* reg, bdta3_col* col, uint16_t type,
                                uint32_t capacity)
{
    bdta3_coldata* old = col->data;
    const int32_t rc = bdta3_col_data_create_low(env, mo, col, type, capacity);
    if (rc < 0)
        return rc;
    col->data->recreated = 1;
    if (old == nullptr)
        return -1;
    for (uint16_t i = 0; i < reg->count && i < BDTA3_REGINFO_SLOTS; i++) {
        if (reg->slots[i] == old) {
            reg->slots[i] = col->data;
            return 0;
        }
    }
    for (bdta3_coldata_node* n = reg->overflow.first; n != nullptr; n = n->next) {
        if (n->data == old) {
            n->data = col->data;
            return 0;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- sharing

bdta3_col* bdta3_col_attach(bdta3* batch, uint16_t col, const bdta3_col* src, uint16_t* row_map)
{
    bdta3_col* c = &batch->cols[col];
    c->row_map = row_map;
    c->data = src->data;
    c->all_not_null = 0;
    c->attached = 1;
    check_attached(batch->types[col], c->data);
    return c;
}

int32_t bdta3_has_attach_col(const bdta3* batch)
{
    for (uint16_t i = 0; i < batch->n_cols; i++)
        if (batch->cols[i].attached == 1)
            return 1;
    return 0;
}

// ---------------------------------------------------------------- rows and state

int32_t bdta3_is_empty(const bdta3* batch)
{
    return batch->n_rows == 0 ? 1 : 0;
}

int32_t bdta3_is_full(const bdta3* batch, uint32_t rows)
{
    return batch->n_rows >= rows ? 1 : 0;
}

void bdta3_delete_last_row(exec_env* env, rt_memobj* mo, bdta3* batch)
{
    if (batch->n_rows == 0)
        return;
    const uint32_t last = batch->n_rows - 1;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_coldata* d = batch->cols[i].data;
        if (!rvi::batch::is_str_kind(batch->types[i]) || d == nullptr || d->status[last] == 0)
            continue;
        d->status[last] = 0;
        bdta3_colstr* cell = str_cell(d, last);
        if (cell->data == nullptr || !bdta3_str_is_in_local(d, cell->data)) {
            mo_block_free(env, mo, cell->data);
            continue;
        }
        const uint32_t off = static_cast<uint32_t>(addr(cell->data) - addr(d->values));
        if (d->str_used == d->str_end) {
            // Reopening at the row's bytes frees everything above them: only
            // when no earlier row has bytes there or apart (an open area
            // holds no string apart: its clear looks no further).  The count
            // of bytes given back is made anew, since bytes freed earlier
            // may have lain above the row's.
            reopen_at(d, last, off);
        } else if (uint64_t{off} + cell->len == d->str_used) {
            d->str_used = off;
        } else {
            // Rows written out of order: bytes below others of the area are
            // given back as a single-row free gives them.
            give_back(d, cell->len);
        }
    }
    batch->n_rows = last;
}

void bdta3_clear(exec_env* env, rt_memobj* mo, bdta3* batch)
{
    if (batch == nullptr)
        return;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_col* c = &batch->cols[i];
        c->all_not_null = 0;
        if (c->attached == 0 && c->data != nullptr && c->data->str_end != 0)
            bdta3_coldata_str_free(env, mo, c->data, batch->n_rows);
    }
    batch->row_counter = 0;
    batch->n_rows = 0;
}

void bdta3_col_clear_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start, uint32_t n)
{
    bdta3_coldata* d = col->data;
    if (d == nullptr || d->str_end == 0 || d->str_used == 0)
        return;
    if (start == 0) {
        bdta3_coldata_str_free(env, mo, d, n);
        return;
    }
    const uint64_t end = std::min<uint64_t>(uint64_t{start} + n, d->capacity);
    for (uint64_t r = start; r < end; r++)
        bdta3_col_space_free(env, mo, d, static_cast<uint32_t>(r));
}

void bdta3_row_space_free(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t row)
{
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_coldata* d = batch->cols[i].data;
        if (d != nullptr && d->str_used != 0)
            bdta3_col_space_free(env, mo, d, row);
    }
}

// ---------------------------------------------------------------- the string area

char* bdta3_col_space_alloc(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t len)
{
    const uint32_t u = data->str_used;
    if (uint64_t{u} + len < data->str_end) {
        data->str_used = u + len;
        return reinterpret_cast<char*>(data->values + u);
    }
    // The first miss closes the area: later strings go apart too, even
    // short ones, until the area is emptied.
    data->str_used = data->str_end;
    return static_cast<char*>(mo_block_alloc(env, mo, len, __FILE__, __LINE__));
}

void bdta3_col_space_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t row)
{
    if (data->str_used == 0 || data->status[row] == 0)
        return;
    bdta3_colstr* cell = str_cell(data, row);
    if (cell->data != nullptr && bdta3_str_is_in_local(data, cell->data)) {
        give_back(data, cell->len);
    } else {
        mo_block_free(env, mo, cell->data);
    }
    data->status[row] = 0;
    cell->len = 0;
    cell->data = nullptr;
}

int32_t bdta3_str_is_in_local(const bdta3_coldata* data, const void* p)
{
    const uintptr_t a = addr(p);
    const uintptr_t v = addr(data->values);
    return a >= v + data->str_start && a <= v + data->str_end ? 1 : 0;
}

void bdta3_coldata_str_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t n_rows)
{
    if (data->str_end == 0)
        return;
    const bool closed = data->str_used == data->str_end;
    data->str_used = data->str_start;
    data->str_freed = 0;
    if (!closed)
        return; // every string lay in the area
    // Once the area has closed, strings apart and strings in the area may
    // stand in any row order (rows written out of order, a row freed and
    // written again), so every row is looked at.  0 means the whole
    // capacity.  (The area's size over 48 is that for every column but the
    // fast loader's, whose area is a fixed 1,024 bytes: counted so, the
    // strings apart past its 21st row would never be given back.)  No walk
    // passes the rows the data holds.
    const uint32_t n = n_rows == 0 || n_rows > data->capacity ? data->capacity : n_rows;
    for (uint32_t r = n; r-- > 0;) {
        if (data->status[r] == 0)
            continue;
        bdta3_colstr* cell = str_cell(data, r);
        if (cell->data != nullptr && bdta3_str_is_in_local(data, cell->data))
            continue;
        mo_block_free(env, mo, cell->data);
        data->status[r] = 0;
        cell->data = nullptr;
    }
}

// ---------------------------------------------------------------- storing cells

int32_t bdta3_col_assign_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                             uint32_t len, uint32_t n_blanks)
{
    return assign_bytes(env, mo, col, row, bytes, len, n_blanks, true);
}

int32_t bdta3_col_assign_bin(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                             uint32_t len)
{
    return assign_bytes(env, mo, col, row, bytes, len, 0, false);
}

int32_t bdta3_col_assign_text(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* bytes,
                              uint32_t len)
{
    bdta3_coldata* d = col->data;
    bdta3_colstr* cell = str_cell(d, row);
    const uint64_t total = uint64_t{len} + NBLOB_HEAD;
    cell->n_blanks = 0;
    cell->data = nullptr;
    if (total > UINT32_MAX)
        return DTA_EC_OUT_OF_MEMORY;
    cell->len = static_cast<uint32_t>(total);
    auto* p = reinterpret_cast<uint8_t*>(bdta3_col_space_alloc(env, mo, d, cell->len));
    if (p == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    if (len > 0)
        memcpy(p + NBLOB_HEAD, bytes, len);
    p[0] = NBLOB_KIND_INROW;
    const int64_t no_id = -1;
    memcpy(p + NBLOB_OFF_ID, &no_id, sizeof no_id);
    memcpy(p + NBLOB_OFF_LEN, &len, sizeof len);
    memset(p + NBLOB_OFF_REF, 0, NBLOB_OFF_EXT_WORD - NBLOB_OFF_REF); // as nblob_assign_const leaves them
    nstr_lob_fill_extend_data_invalid(p);
    cell->data = reinterpret_cast<char*>(p);
    return 0;
}

char* bdta3_colstr_assign_without_value(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t row,
                                        uint32_t len, uint32_t n_blanks)
{
    bdta3_colstr* cell = str_cell(data, row);
    cell->len = len;
    cell->n_blanks = n_blanks;
    if (len == 0) {
        // Nothing to reserve; a pointer at the area's free byte says "no
        // failure" and counts as inside the area.
        cell->data = reinterpret_cast<char*>(data->values + data->str_used);
        return cell->data;
    }
    cell->data = bdta3_col_space_alloc(env, mo, data, len);
    return cell->data;
}

// ---------------------------------------------------------------- freeing

void bdta3_coldata_free(exec_env* env, rt_memobj* mo, bdta3_coldata* data, uint32_t n_rows)
{
    bdta3_coldata_str_free(env, mo, data, n_rows);
    if (!frees_singly(mo))
        return;
    mo_block_free(env, mo, data->block);
    mo_block_free(env, mo, data->status);
    mo_block_free(env, mo, data);
}

void bdta3_free2(exec_env* env, rt_memobj* mo, bdta3* batch)
{
    if (batch == nullptr)
        return;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_col* c = &batch->cols[i];
        if (c->attached != 0)
            continue;
        if (c->data == nullptr)
            break; // later columns were never made
        bdta3_coldata_free(env, mo, c->data, batch->n_rows);
    }
    mo_block_free(env, mo, batch);
}

void bdta3_free(exec_env* env, rt_memobj* mo, void* p)
{
    mo_block_free(env, mo, p);
}

} // extern "C"
