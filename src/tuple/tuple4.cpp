// Tuples and fill informations (see tuple4.h).
#include "tuple/tuple4.h"

#include <algorithm>
#include <cstring>

#include "calc/rowid.h"
#include "containers/mo_block.h"
#include "tuple/tuple4_manual.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::tuple::tuple_cell_size;

using rvi::types::ntype_is_str;

namespace {

// Builds rows and projection targets in memory. A tuple is a single block holding the header, the
// pointer arrays and the cells, so it is either made whole or not at all. A fill information is
// several blocks tied together by its header, with one block for each cell. Column cells are sized
// from the column type, and pseudo column ids get fixed cells of their own. When a creation fails
// part way it returns null and leaves the blocks already made to the memory object; only the
// string flags are given back at once.
constexpr uint32_t kHeader = (sizeof(tuple4) + 7) / 8 * 8;
// The pointer array starts right behind the header, so the header must fill a multiple of 8: 4 + 2
// bytes, 2 of padding and three 8-byte pointers give 32. The ROWID cell is placed TUPLE4_MVCC_CELL
// bytes after the version cell, so that constant has to match the real cell size.
static_assert(kHeader == 32 && TUPLE4_MVCC_CELL == DOP_MVCC_SIZE);

// Blocks made through this helper are reported with the file and line of the helper, not of its
// caller.
void* block(exec_env* env, rt_memobj* mo, uint64_t len)
{
    return mo_block_alloc(env, mo, len, __FILE__, __LINE__);
}

// A zeroed block of len bytes (a NULL cell of any fixed-size kind).
dop_data* zeroed(exec_env* env, rt_memobj* mo, uint32_t len)
{
    auto* c = static_cast<dop_data*>(block(env, mo, len));
    if (c != nullptr)
        memset(c, 0, len);
    return c;
}

// A tuple's column cell starts NULL: a string empty at its inline buffer,
// the version cell all zero, any other cell its status word.
void init_cell(dop_data* c, uint16_t type)
{
    if (ntype_is_str(type))
        rvi::types::nstr_init(&c->str);
    else if (type == NTYPE_MVCC)
        c->mvcc = dop_mvcc{};
    else
        c->status = DOP_NULL;
}

// Unlike the column cells, the ROWID cell of a new tuple is not NULL: it has value status and
// holds the undefined row id.
void init_rowid_cell(dop_data* c)
{
    c->status = DOP_VALUE;
    c->rowid.v = zvrd_undef_create();
}

// The cell of a pseudo column; NULL also for the id that names none.
dop_data* pseudo_cell(exec_env* env, rt_memobj* mo, uint16_t id)
{
    dop_data* c = nullptr;
    // A nonzero return means the id was a flashback one, even when memory ran out and c is still
    // null, so the result goes back as it is and the switch never sees those ids.
    if (tuple4_fld_fback_data_alloc(env, mo, id, &c) != 0)
        return c;
    switch (id) {
    case TUPLE4_ID_ROWID:
        return tuple4_fld_rowid_data_alloc(env, mo);
    case TUPLE4_ID_STR:
        c = zeroed(env, mo, sizeof(nstr));
        if (c != nullptr)
            rvi::types::nstr_init(&c->str);
        return c;
    case TUPLE4_ID_16: case TUPLE4_ID_EXTRA: case TUPLE4_ID_FFFE:
        return zeroed(env, mo, 16);
    // The null result looks the same as exhausted memory, which is how creation comes to refuse
    // this id.
    case TUPLE4_ID_UNASSIGNED:
        return nullptr;
    default: // 0xFFEC to 0xFFF1, 0xFFF3
        return zeroed(env, mo, 8);
    }
}

// The header and arrays of a fill information (string flags and the
// application-view array when asked for), cells and views NULL; NULL when
// the memory runs out.
tuple4_fillinfo* new_fillinfo(exec_env* env, rt_memobj* mo, uint16_t count, bool app, bool flags)
{
    auto* fi = static_cast<tuple4_fillinfo*>(block(env, mo, sizeof(tuple4_fillinfo)));
    if (fi == nullptr)
        return nullptr;
    memset(fi, 0, sizeof *fi);
    fi->count = count;
    // Zero could be a real value, so -1 marks the field as not yet read.
    fi->extra = -1;
    // An empty list keeps its arrays null. Leaving here also keeps those nulls from being taken
    // for failed allocations in the test below.
    if (count == 0)
        return fi;
    const uint64_t ptrs = uint64_t{count} * sizeof(dop_data*);
    fi->ids = static_cast<uint16_t*>(block(env, mo, uint64_t{count} * sizeof(uint16_t)));
    fi->cells = static_cast<dop_data**>(block(env, mo, ptrs));
    fi->str_flags = flags ? static_cast<uint8_t*>(block(env, mo, count)) : nullptr;
    fi->app = app ? static_cast<dop_data**>(block(env, mo, ptrs)) : nullptr;
    // An array that was not asked for is null too, so each optional one is tested together with
    // its request flag.
    if (fi->ids == nullptr || fi->cells == nullptr || (flags && fi->str_flags == nullptr) ||
        (app && fi->app == nullptr))
        return nullptr;
    // Only the pointer arrays are preset; the ids and string flags hold nothing usable until the
    // caller writes them.
    std::fill(fi->cells, fi->cells + count, nullptr);
    if (app)
        std::fill(fi->app, fi->app + count, nullptr);
    return fi;
}

// The sizes repeat those that pseudo_cell allocates, so a change to one must be made in the other.
// The unassigned id counts 0 because no cell is ever made for it.
uint32_t pseudo_size(uint16_t id)
{
    // The size array runs downward from the last id: 0xFFFC reads entry 0 (20 bytes) and 0xFFF6
    // reads entry 6 (80 bytes).
    if (id >= TUPLE4_ID_FBACK_FIRST && id <= TUPLE4_ID_FBACK_LAST)
        return static_cast<uint32_t>(fback_pseudo_col_len_arr[TUPLE4_ID_FBACK_LAST - id]);
    switch (id) {
    case TUPLE4_ID_ROWID:
        return TUPLE4_ROWID_CELL;
    case TUPLE4_ID_STR:
        return sizeof(nstr);
    case TUPLE4_ID_16: case TUPLE4_ID_EXTRA: case TUPLE4_ID_FFFE:
        return 16;
    case TUPLE4_ID_UNASSIGNED:
        return 0;
    default:
        return 8;
    }
}

} // namespace

namespace rvi::tuple {

uint8_t str_flag(const ntype* t)
{
    if (!ntype_is_str(t->type))
        return 0;
    // The limit itself still counts as inline: a declared length of 48 gives 1, and 49 gives 2.
    return t->len <= TUPLE4_STR_INLINE ? 1 : 2;
}

// Tuple creation calls this once to add up the block and again to step from cell to cell, so both
// passes must get the same answer for a type. A 36-byte decimal takes 40 here.
uint32_t tuple_cell_size(uint16_t type)
{
    // A type without a value cell still gets room for the status word that
    // creation writes.
    const uint32_t n = std::max<uint32_t>(ntype_get_dop_length_by_plsql_type(type), 8);
    return (n + 7) / 8 * 8;
}

// The two system cells are not columns. Testing for fewer than 2 cells first keeps the subtraction
// from wrapping to a huge count; with 5 cells and a descriptor of 4 columns the result is 3.
uint16_t tuple_columns(const tuple4* tp, const tuple4_tab_desc* d)
{
    return tp->n < 2 ? 0 : std::min<uint16_t>(d->ncols, static_cast<uint16_t>(tp->n - 2));
}

} // namespace rvi::tuple

extern "C" {

// Ordered from 0xFFFC down to 0xFFF6. The last entry must have room for a whole nstr, because that
// cell is initialised as a string.
const int32_t fback_pseudo_col_len_arr[TUPLE4_FBACK_N] = {20, 20, 16, 16, 16, 16, 80};

const int32_t* fback_get_pseudo_col_len_arr(void)
{
    return fback_pseudo_col_len_arr;
}

tuple4* tuple4_space_create(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc)
{
    if (desc->app_view > 1)
        return nullptr;
    // The sum is taken in 32 bits so that the size arithmetic below does not wrap at 16.
    const uint32_t n = uint32_t{desc->ncols} + 2;
    // The cells are laid out by their types; the block is never smaller
    // than that layout, whatever size the descriptor was given.
    uint64_t need = TUPLE4_MVCC_CELL + TUPLE4_ROWID_CELL;
    for (uint16_t i = 0; i < desc->ncols; i++)
        need += tuple_cell_size(desc->cols[i].type.type);
    // With an application view a second array of n pointers follows the first in the same block.
    const uint64_t ptrs = uint64_t{n} * sizeof(dop_data*) * (desc->app_view != 0 ? 2 : 1);
    auto* base = static_cast<uint8_t*>(block(env, mo, kHeader + ptrs + std::max<uint64_t>(need, desc->data_size)));
    if (base == nullptr)
        return nullptr;
    auto* tp = reinterpret_cast<tuple4*>(base);
    tp->own_data = 1;
    tp->n = static_cast<uint16_t>(n);
    tp->cells = reinterpret_cast<dop_data**>(base + kHeader);
    tp->app = desc->app_view != 0 ? tp->cells + n : nullptr;
    tp->manual = nullptr;
    // Cells begin after the pointers. With two columns of 8 and 40 bytes and no application view,
    // the pointers take 32 to 63, the columns start at 64 and 72, the version cell at 112 and the
    // ROWID cell at 144, and the block ends at 168.
    uint8_t* p = base + kHeader + ptrs;
    for (uint16_t i = 0; i < desc->ncols; i++) {
        const uint16_t type = desc->cols[i].type.type;
        tp->cells[i] = reinterpret_cast<dop_data*>(p);
        init_cell(tp->cells[i], type);
        p += tuple_cell_size(type);
    }
    tp->cells[n - 2] = reinterpret_cast<dop_data*>(p);
    tp->cells[n - 2]->mvcc = dop_mvcc{};
    tp->cells[n - 1] = reinterpret_cast<dop_data*>(p + TUPLE4_MVCC_CELL);
    init_rowid_cell(tp->cells[n - 1]);
    // Both arrays lead to the same cells at first, so a value written through one is seen through
    // the other until an entry is pointed elsewhere.
    if (tp->app != nullptr)
        memcpy(tp->app, tp->cells, n * sizeof(dop_data*));
    return tp;
}

tuple4* tuple4_space_create_with_str_flag(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc,
                                          uint8_t** flags)
{
    // Flags that exist already are kept, so one flag array can serve several tuples of the same
    // descriptor.
    if (*flags != nullptr)
        return tuple4_space_create(env, mo, desc);
    auto* f = static_cast<uint8_t*>(block(env, mo, uint32_t{desc->ncols} + 2));
    if (f == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < desc->ncols; i++)
        f[i] = rvi::tuple::str_flag(&desc->cols[i].type);
    f[desc->ncols] = f[desc->ncols + 1] = 0;
    tuple4* tp = tuple4_space_create(env, mo, desc);
    if (tp == nullptr) {
        // The caller's pointer is set only after both allocations succeed, so the flags must be
        // freed here or nobody would hold them.
        mo_block_free(env, mo, f);
        return nullptr;
    }
    *flags = f;
    return tp;
}

tuple4* tuple4_space_without_data_create(exec_env* env, rt_memobj* mo, uint16_t ncols)
{
    const uint32_t n = uint32_t{ncols} + 2;
    const uint64_t ptrs = uint64_t{n} * sizeof(dop_data*);
    auto* base = static_cast<uint8_t*>(block(env, mo, kHeader + ptrs + TUPLE4_MVCC_CELL + TUPLE4_ROWID_CELL));
    if (base == nullptr)
        return nullptr;
    auto* tp = reinterpret_cast<tuple4*>(base);
    // Zero records that the column cells, and any string blocks in them, belong to someone else.
    tp->own_data = 0;
    tp->n = static_cast<uint16_t>(n);
    tp->cells = reinterpret_cast<dop_data**>(base + kHeader);
    tp->app = nullptr;
    tp->manual = nullptr;
    // The caller points the columns at its cells and fills the two system
    // cells; the column pointers start null rather than undefined.
    std::fill(tp->cells, tp->cells + ncols, nullptr);
    tp->cells[ncols] = reinterpret_cast<dop_data*>(base + kHeader + ptrs);
    tp->cells[ncols + 1] = reinterpret_cast<dop_data*>(base + kHeader + ptrs + TUPLE4_MVCC_CELL);
    return tp;
}

// Allocates the header alone. Only the manual pointer is set; the caller must fill the other
// fields before using the tuple.
tuple4* tuple4_heap_alloc(exec_env* env, mem_heap* heap)
{
    auto* tp = static_cast<tuple4*>(mem_heap_alloc_low(env, heap, sizeof(tuple4), 0, __FILE__, __LINE__));
    if (tp != nullptr)
        tp->manual = nullptr;
    return tp;
}

// Allocates the header alone and sets no field, not even the manual pointer that tuple4_heap_alloc
// clears.
tuple4* tuple4_memobj_alloc(exec_env* env, rt_memobj* mo)
{
    return static_cast<tuple4*>(block(env, mo, sizeof(tuple4)));
}

dop_data* tuple4_fld_data_alloc_low(exec_env* env, rt_memobj* mo, uint16_t type)
{
    // A single cell exists only for the column types and the two system
    // cells: BOOLEAN and the NULL type, though 8 bytes in a tuple, get none.
    const bool has_cell = (type <= NTYPE_ROWID && type != NTYPE_UNKNOWN && type != NTYPE_BOOLEAN) ||
                          type == NTYPE_BTR_POINTER || type == NTYPE_MVCC;
    if (!has_cell)
        return nullptr;
    // The size is not rounded here: a lone decimal cell has 36 bytes where a tuple reserves 40.
    const uint32_t size = ntype_get_dop_length_by_plsql_type(type);
    dop_data* c = zeroed(env, mo, size);
    if (c != nullptr && ntype_is_str(type))
        rvi::types::nstr_init(&c->str);
    return c;
}

dop_data* tuple4_fld_data_alloc(exec_env* env, rt_memobj* mo, const ntype* t)
{
    return tuple4_fld_data_alloc_low(env, mo, t->type);
}

// The zero status makes this cell NULL, whereas the ROWID cell inside a new tuple starts as a
// value.
dop_data* tuple4_fld_rowid_data_alloc(exec_env* env, rt_memobj* mo)
{
    return zeroed(env, mo, TUPLE4_ROWID_CELL);
}

// The return value says only whether the id is in the flashback range. Callers must test the cell
// as well, since it is null after a 1 when memory ran out, and it is left untouched after a 0.
int32_t tuple4_fld_fback_data_alloc(exec_env* env, rt_memobj* mo, uint16_t id, dop_data** cell)
{
    if (id < TUPLE4_ID_FBACK_FIRST || id > TUPLE4_ID_FBACK_LAST)
        return 0;
    const auto size = static_cast<uint32_t>(fback_pseudo_col_len_arr[TUPLE4_ID_FBACK_LAST - id]);
    dop_data* c = zeroed(env, mo, size);
    if (c != nullptr && id == TUPLE4_ID_FBACK_FIRST) {
        rvi::types::nstr_init(&c->str);
        nstr_assign_const_ex(env, mo, &c->str, 1, "N"); // inline: cannot fail
    }
    *cell = c;
    return 1;
}

tuple4_fillinfo* tuple4_fillinfo_space_create(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* desc,
                                              const uint16_t* ids, uint16_t count)
{
    // An application-view flag other than 0 and 1 would make an array that
    // is filled but never allocated (or the other way round).
    if (desc->app_view > 1)
        return nullptr;
    tuple4_fillinfo* fi = new_fillinfo(env, mo, count, desc->app_view == 1, true);
    if (fi == nullptr)
        return nullptr;
    // With no entries the id array is null and must not be handed to memcpy.
    if (count > 0)
        memcpy(fi->ids, ids, count * sizeof(uint16_t));
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t id = ids[i];
        fi->str_flags[i] = 0;
        dop_data* c = nullptr;
        // The pseudo range is tested before the column count, so an id from 0xFFEC up is never
        // taken for a column number.
        if (id >= TUPLE4_ID_PSEUDO_FIRST) {
            c = pseudo_cell(env, mo, id);
        } else if (id < desc->ncols) {
            const ntype* t = &desc->cols[id].type;
            c = tuple4_fld_data_alloc(env, mo, t);
            fi->str_flags[i] = rvi::tuple::str_flag(t);
        }
        if (c == nullptr) // no memory, or an id that names no column
            return nullptr;
        fi->cells[i] = c;
    }
    // Copied after the loop, when the cells exist; both arrays then share them.
    if (fi->app != nullptr)
        memcpy(fi->app, fi->cells, count * sizeof(dop_data*));
    fi->extra_part = desc->extra_part;
    if (desc->manual == 1 && tuple4_fillinfo_cyt_manual_create(env, mo, count, fi) < 0)
        return nullptr;
    return fi;
}

// Here any application-view or manual value other than 1 just means no such array, while
// tuple4_fillinfo_space_create refuses an application-view flag above 1. The string flags stay
// null and extra_part stays 0.
tuple4_fillinfo* tuple4_fillinfo_space_without_data_create(exec_env* env, rt_memobj* mo, uint16_t count,
                                                           uint32_t app_view, uint32_t manual)
{
    tuple4_fillinfo* fi = new_fillinfo(env, mo, count, app_view == 1, false);
    if (fi == nullptr)
        return nullptr;
    if (manual == 1 && tuple4_fillinfo_cyt_manual_create(env, mo, count, fi) < 0)
        return nullptr;
    return fi;
}

uint32_t tuple4_fillinfo_space_calc(const tuple4_tab_desc* desc, const uint16_t* ids, uint16_t count,
                                    uint8_t* flag)
{
    // Each entry counts 2 bytes of id and an 8-byte cell pointer, plus 8 more with an application
    // view; 56 is the size of the header. A ROWID and an 80-byte string without that view give 20
    // + 56 + 24 + 80 = 180.
    uint32_t total = (desc->app_view != 0 ? 18u : 10u) * count + 56;
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t id = ids[i];
        if (id >= TUPLE4_ID_PSEUDO_FIRST) {
            total += pseudo_size(id);
            continue;
        }
        if (id >= desc->ncols)
            continue; // names no column: creation refuses it
        const ntype* t = &desc->cols[id].type;
        total += ntype_get_dop_length_by_plsql_type(t->type);
        // The flag is only ever raised, so the caller has to clear it before the call.
        if (rvi::tuple::str_flag(t) == 2)
            *flag = 1;
    }
    return total;
}

// Searches from the front, so for an id listed twice the first entry is reported.
int32_t tuple4_colid_is_in_fillinfo(const tuple4_fillinfo* fi, uint16_t id, int16_t* pos)
{
    for (uint16_t i = 0; i < fi->count; i++)
        if (fi->ids[i] == id) {
            *pos = static_cast<int16_t>(i);
            return 1;
        }
    return 0;
}

// Null means the id is not listed, or that its entry has no cell yet, as after creation without
// data.
dop_data* tuple4_fillinfo_get_nth_fld(const tuple4_fillinfo* fi, uint16_t id)
{
    for (uint16_t i = 0; i < fi->count; i++)
        if (fi->ids[i] == id)
            return fi->cells[i];
    return nullptr;
}

} // extern "C"
