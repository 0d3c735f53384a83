// Clearing, freeing and duplicating tuples, keys and fill informations
// (see tuple4_free.h).
#include "tuple/tuple4_free.h"

#include <algorithm>
#include <cstring>

#include "containers/mo_block.h"
#include "tuple/tuple4_manual.h"
#include "types/dta_err.h"

using rvi::containers::mo_block_free;
using rvi::tuple::key_col;
using rvi::tuple::tuple_columns;
using rvi::types::ntype_is_str;

namespace {

constexpr uint8_t kLongStr = 2; // string flag: the value may own a block

// A cell of its own, freed by its type.  The 6-byte B-tree pointer cell is
// no value cell of the type layer (dop_data_free passes it over): it is
// returned plainly.
void cell_free(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type)
{
    if (type == NTYPE_BTR_POINTER)
        mo_block_free(env, mo, cell);
    else
        dop_data_free(env, mo, cell, type);
}

// An application-view entry that differs from its cell is a cell of its
// own: it is freed and the entry points at the cell again.
void realign(exec_env* env, rt_memobj* mo, dop_data** app, dop_data* const* cells, uint32_t i, uint16_t type)
{
    if (app == nullptr || app[i] == cells[i])
        return;
    cell_free(env, mo, app[i], type);
    app[i] = cells[i];
}

bool is_pseudo(uint16_t id)
{
    return id >= TUPLE4_ID_PSEUDO_FIRST;
}

// A fill-information entry's column, or NULL for a pseudo column or an id
// the table does not have.
const tuple4_col_desc* entry_col(const tuple4_tab_desc* d, uint16_t id)
{
    return is_pseudo(id) || id >= d->ncols ? nullptr : &d->cols[id];
}

// The key columns both the key and the descriptor have.
uint16_t key_columns(const tuple4_key* key, const tuple4_idx_desc* d)
{
    return std::min<uint16_t>(d->n_keys, key->n);
}

// A string cell of a key: the bound part always, the main part when the
// key owns it.
void key_str_clear(exec_env* env, rt_memobj* mo, tuple4_key* key, uint16_t i)
{
    nstr_clear(env, mo, &key->bound[i].value->str);
    if (key->own_data == 1)
        nstr_clear(env, mo, &key->main[i].value->str);
}

// The per-row release of a fill information: its manual cells cleared,
// then for every column entry its view realigned and release(i, column).
template <typename Release>
void per_row(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d, Release release)
{
    if (d->manual == 1)
        tuple4_fillinfo_cyt_manual_clear(env, mo, d, fi);
    for (uint16_t i = 0; i < fi->count; i++) {
        const tuple4_col_desc* c = entry_col(d, fi->ids[i]);
        if (c == nullptr)
            continue;
        realign(env, mo, fi->app, fi->cells, i, c->type.type);
        release(i, c);
    }
}

// The frees of a whole fill information: cell by entry, then the arrays.
// col_free frees the cell of a column entry (realigning its view first).
template <typename ColFree> void fillinfo_free(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, ColFree col_free)
{
    tuple4_fillinfo_cyt_manual_free(env, mo, nullptr, fi);
    for (uint16_t i = 0; i < fi->count; i++) {
        const uint16_t id = fi->ids[i];
        if (tuple4_fld_fback_data_free(env, mo, id, fi->cells[i]) != 0)
            continue;
        if (is_pseudo(id))
            mo_block_free(env, mo, fi->cells[i]);
        else
            col_free(i);
    }
    mo_block_free(env, mo, fi->cells);
    mo_block_free(env, mo, fi->app);
    mo_block_free(env, mo, fi->ids);
    mo_block_free(env, mo, fi->str_flags);
    mo_block_free(env, mo, fi);
}

} // namespace

extern "C" {

void tuple4_fld_data_free(exec_env* env, rt_memobj* mo, dop_data* cell, const ntype* t)
{
    cell_free(env, mo, cell, t->type);
}

void tuple4_fld_rowid_data_free(exec_env* env, rt_memobj* mo, dop_data* cell)
{
    mo_block_free(env, mo, cell);
}

int32_t tuple4_fld_fback_data_free(exec_env* env, rt_memobj* mo, uint16_t id, dop_data* cell)
{
    if (id < TUPLE4_ID_FBACK_FIRST || id > TUPLE4_ID_FBACK_LAST)
        return 0;
    if (id == TUPLE4_ID_FBACK_FIRST && cell != nullptr)
        nstr_clear(env, mo, &cell->str);
    mo_block_free(env, mo, cell);
    return 1;
}

void tuple4_clear_data(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d)
{
    if (d == nullptr)
        return;
    if (d->marker == TUPLE4_MARKER_FOREIGN)
        return;
    if (d->manual == 1)
        tuple4_cyt_manual_clear(env, mo, d, tp);
    for (uint16_t i = 0; i < tuple_columns(tp, d); i++) {
        const ntype* t = &d->cols[i].type;
        realign(env, mo, tp->app, tp->cells, i, t->type);
        dop_data* c = tp->cells[i];
        if (c == nullptr)
            continue;
        if (ntype_is_str(t->type) && tp->own_data == 0) {
            // The bytes belong to another owner: nothing is freed, and only
            // the status and the data pointer change (the length word stays;
            // a NULL value's length is never read).
            c->str.status = DOP_NULL;
            c->str.data = c->str.buf;
            continue;
        }
        dop_data_clear(env, mo, c, t);
    }
}

void tuple4_clear_cpr_fld_data(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d)
{
    if (d == nullptr)
        return;
    if (d->app_view == 0)
        return;
    for (uint16_t i = 0; i < tuple_columns(tp, d); i++)
        realign(env, mo, tp->app, tp->cells, i, d->cols[i].type.type);
}

void tuple4_key_clear_data(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d)
{
    if (d == nullptr)
        return;
    for (uint16_t i = 0; i < key_columns(key, d); i++) {
        const tuple4_col_desc* c = key_col(d, i);
        if (c == nullptr)
            continue;
        if (key->own_data == 1)
            dop_data_clear(env, mo, key->main[i].value, &c->type);
        dop_data_clear(env, mo, key->bound[i].value, &c->type);
    }
}

void tuple4_fillinfo_clear_data(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d)
{
    if (d == nullptr)
        return;
    per_row(env, mo, fi, d,
            [&](uint16_t i, const tuple4_col_desc* c) { dop_data_clear(env, mo, fi->cells[i], &c->type); });
}

void tuple4_fillinfo_free_ex(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d)
{
    if (d == nullptr)
        return;
    per_row(env, mo, fi, d, [&](uint16_t i, const tuple4_col_desc* c) {
        if (rvi::tuple::str_flag(&c->type) == kLongStr)
            nstr_clear(env, mo, &fi->cells[i]->str);
    });
}

void tuple4_fillinfo_free_ex_no_desc(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const void*)
{
    tuple4_fillinfo_cyt_manual_clear(env, mo, nullptr, fi);
    // A fill information made without data has no flag bytes: no entry of
    // it is known to be a string.
    if (fi->str_flags == nullptr)
        return;
    for (uint16_t i = 0; i < fi->count; i++) {
        if (is_pseudo(fi->ids[i]) || fi->str_flags[i] == 0)
            continue;
        realign(env, mo, fi->app, fi->cells, i, NTYPE_VARCHAR);
        nstr_clear(env, mo, &fi->cells[i]->str);
    }
}

void tuple4_key_free_ex(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d)
{
    if (d == nullptr)
        return;
    for (uint16_t i = 0; i < key_columns(key, d); i++) {
        const tuple4_col_desc* c = key_col(d, i);
        if (c != nullptr && rvi::tuple::str_flag(&c->type) == kLongStr)
            key_str_clear(env, mo, key, i);
    }
}

void tuple4_key_free_ex_no_desc(exec_env* env, rt_memobj* mo, tuple4_key* key)
{
    for (uint16_t i = 0; i < key->n; i++)
        if (key->str_flags[i] == kLongStr)
            key_str_clear(env, mo, key, i);
}

void tuple4_free(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d)
{
    if (d == nullptr || tp == nullptr)
        return;
    if (d->marker != TUPLE4_MARKER_FOREIGN && tp->own_data == 1) {
        tuple4_cyt_manual_free(env, mo, d, tp, 0);
        for (uint16_t i = 0; i < tuple_columns(tp, d); i++) {
            const uint16_t type = d->cols[i].type.type;
            // Every column's own view cell goes (not only the strings'):
            // it was allocated for this tuple and nothing else frees it.
            realign(env, mo, tp->app, tp->cells, i, type);
            if (ntype_is_str(type))
                nstr_clear(env, mo, &tp->cells[i]->str);
        }
    }
    mo_block_free(env, mo, tp);
}

void tuple4_free_no_desc(exec_env* env, rt_memobj* mo, tuple4* tp, uint32_t marker, const uint8_t* flags)
{
    if (tp == nullptr)
        return;
    if (marker != TUPLE4_MARKER_FOREIGN && tp->own_data == 1) {
        tuple4_cyt_manual_free(env, mo, nullptr, tp, 0);
        for (uint16_t i = 0; flags != nullptr && i < tp->n; i++) {
            if (flags[i] == 0)
                continue;
            realign(env, mo, tp->app, tp->cells, i, NTYPE_VARCHAR);
            nstr_clear(env, mo, &tp->cells[i]->str);
        }
    }
    mo_block_free(env, mo, tp);
}

void tuple4_key_free(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d)
{
    if (d == nullptr || key == nullptr)
        return;
    for (uint16_t i = 0; i < key_columns(key, d); i++) {
        const tuple4_col_desc* c = key_col(d, i);
        if (c != nullptr && ntype_is_str(c->type.type))
            key_str_clear(env, mo, key, i);
    }
    mo_block_free(env, mo, key);
}

void tuple4_key_free_no_desc(exec_env* env, rt_memobj* mo, tuple4_key* key)
{
    if (key == nullptr)
        return;
    for (uint16_t i = 0; i < key->n; i++)
        if (key->str_flags[i] != 0)
            key_str_clear(env, mo, key, i);
    mo_block_free(env, mo, key);
}

void tuple4_key_free_for_stat(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d)
{
    if (d == nullptr || key == nullptr)
        return;
    for (uint16_t i = 0; i < key_columns(key, d); i++) {
        const tuple4_col_desc* c = key_col(d, i);
        if (c != nullptr)
            tuple4_fld_data_free(env, mo, key->main[i].value, &c->type);
    }
    mo_block_free(env, mo, key->main);
    mo_block_free(env, mo, key);
}

void tuple4_fillinfo_free(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d)
{
    if (fi == nullptr)
        return;
    if (d == nullptr) {
        tuple4_fillinfo_free_no_desc(env, mo, fi, nullptr);
        return;
    }
    fillinfo_free(env, mo, fi, [&](uint16_t i) {
        const tuple4_col_desc* c = entry_col(d, fi->ids[i]);
        const uint16_t type = c == nullptr ? NTYPE_INT : c->type.type; // no such column: a plain block
        realign(env, mo, fi->app, fi->cells, i, type);
        cell_free(env, mo, fi->cells[i], type);
    });
}

void tuple4_fillinfo_free_no_desc(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const void*)
{
    if (fi == nullptr)
        return;
    fillinfo_free(env, mo, fi, [&](uint16_t i) {
        // Without flag bytes (made without data) no entry is a string.
        const bool str = fi->str_flags != nullptr && fi->str_flags[i] != 0;
        const uint16_t type = str ? NTYPE_VARCHAR : NTYPE_INT;
        realign(env, mo, fi->app, fi->cells, i, type);
        cell_free(env, mo, fi->cells[i], type);
    });
}

tuple4* tuple4_duplicate(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, const tuple4* src)
{
    tuple4* tp = tuple4_space_create(env, mo, d);
    if (tp == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < tuple_columns(src, d); i++) {
        const uint16_t type = d->cols[i].type.type;
        if (src->cells[i] == nullptr) // a borrowed column not pointed anywhere yet
            continue;
        if (type == NTYPE_BTR_POINTER) { // no value cell of the type layer: its 6 bytes
            memcpy(tp->cells[i], src->cells[i], DOP_BTR_POINTER_SIZE);
            continue;
        }
        const int32_t rc = dop_data_duplicate(env, mo, tp->cells[i], src->cells[i], type);
        if (rc < 0) {
            zverr_stk_push(env, rc, "tuple4_duplicate");
            tuple4_free(env, mo, tp, d);
            return nullptr;
        }
    }
    const uint16_t n = tp->n;
    if (src->n == n) {
        dop_data_duplicate(env, mo, tp->cells[n - 2], src->cells[n - 2], NTYPE_MVCC);
        dop_data_duplicate(env, mo, tp->cells[n - 1], src->cells[n - 1], NTYPE_ROWID);
    }
    return tp;
}

} // extern "C"
