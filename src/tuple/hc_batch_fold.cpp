// Batch key folds and NULL marking of the hash layer (tuple/hc_batch_fold.h).
#include "tuple/hc_batch_fold.h"

#include <cstring>

#include "containers/mo_block.h"
#include "types/dta_err.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

// Combines the folds of several key columns into one 32-bit number per batch row, for plain
// batches and for the two sides of an operator node. For a node, the kind and the side letter
// first settle which key list and batch to read; then each column is folded in turn and mixed into
// the caller's array. The first column's fold lands directly in that array and later ones pass
// through a scratch area. The marking and selecting variants hook into the same loop to look for
// NULL keys while a column's own fold is still at hand.
constexpr uint32_t kLocalRows = 1000;

enum class Mix { shift, xorp, fnv };

// Adds the fold f of the key column at position pos (from 1) to h.
void mix(Mix m, uint32_t* h, const uint32_t* f, uint32_t rows, uint32_t pos)
{
    // All modes wrap modulo 2^32. Shift mode multiplies before it XORs: h = 2 and f = 5 give
    // 33555238 ^ 5 = 33555235.
    switch (m) {
    case Mix::shift:
        for (uint32_t i = 0; i < rows; i++) h[i] = h[i] * BFD_FNV_PRIME ^ f[i];
        break;
    case Mix::xorp:
        // The position keeps equal folds from cancelling out: two columns that both fold to 6 give
        // 6 ^ 6 ^ 1 = 1 instead of 0.
        for (uint32_t i = 0; i < rows; i++) h[i] = h[i] ^ f[i] ^ pos;
        break;
    case Mix::fnv:
        for (uint32_t i = 0; i < rows; i++) {
            uint32_t v = h[i];
            const uint32_t w = f[i];
            v = (v ^ (w & 0xFFu)) * BFD_FNV_PRIME;
            v = (v ^ (w >> 8 & 0xFFu)) * BFD_FNV_PRIME;
            v = (v ^ (w >> 16 & 0xFFu)) * BFD_FNV_PRIME;
            // The top byte needs no mask, since shifting an unsigned 32-bit word by 24 leaves just
            // that byte.
            h[i] = (v ^ (w >> 24)) * BFD_FNV_PRIME;
        }
        break;
    }
}

// One call's area of rows entries: local up to 1,000 rows, else from the
// memory object, given back when the call ends.
template <class T>
class Area {
  public:
    Area(exec_env* env, rt_memobj* mo) : env_(env), mo_(mo) {}
    ~Area()
    {
        // p_ is still null when get was not called or was refused. That differs from local_, so
        // mo_block_free is then handed a null pointer.
        if (p_ != local_) mo_block_free(env_, mo_, p_);
    }
    // A copy would hold a pointer into the other object's local array or free the same block a
    // second time.
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    // 0, or -503 when the memory object refuses the area.
    int32_t get(uint32_t rows)
    {
        // Call this once per area, since a second block would overwrite the pointer to the first.
        // 1,000 rows still fit locally; 1,001 rows of uint32_t ask for 4,004 bytes. The entries
        // are not initialised either way.
        if (rows <= kLocalRows) {
            p_ = local_;
            return 0;
        }
        p_ = static_cast<T*>(mo_block_alloc(env_, mo_, static_cast<uint64_t>(rows) * sizeof(T), __FILE__, __LINE__));
        return p_ == nullptr ? -503 : 0;
    }
    T* data() { return p_; }

  private:
    exec_env* env_;
    rt_memobj* mo_;
    T* p_ = nullptr;
    T local_[kLocalRows];
};

// A row without a value in either fold family.
inline bool maybe_null(uint32_t f)
{
    // This is a filter and no proof, because a real value may fold to the same number. Both users
    // confirm a hit with the status byte.
    return f == 0 || f == BFD_FNV_NO_VALUE;
}

inline uint8_t status_of(const bdta3_col* col, uint32_t i)
{
    // With a row map the batch row is translated first: for a map of {4, 7}, row 1 reads
    // status[7]. Without one, rows and status bytes run in step.
    return col->data->status[col->row_map == nullptr ? i : col->row_map[i]];
}

// Fold functions go by key position and not by column number: with key_cols {3, 1}, fns[0] folds
// column 3 and fns[1] folds column 1.
uint32_t* batch_fold(exec_env* env, rt_memobj* mo, const bdta3* batch, uint16_t n_keys, const uint16_t* key_cols,
                     const bfd_fold_fn* fns, uint32_t* folds, int32_t* code, Mix m, const char* name)
{
    *code = 0;
    // Without a key list n_keys is ignored and every column of the batch is a key.
    const uint32_t n = key_cols != nullptr ? n_keys : batch->n_cols;
    const uint32_t rows = batch->n_rows;
    // No key: every row folds to 0, and no key list or fold is read.
    if (n == 0) {
        // memset requires a valid pointer even for zero bytes, so an empty batch skips it.
        if (rows != 0) memset(folds, 0, static_cast<size_t>(rows) * sizeof(uint32_t));
        return folds;
    }
    Area<uint32_t> scratch(env, mo);
    // A single key is folded straight into folds and needs no scratch area. A refused area is
    // reported through *code alone and pushes no error.
    if (n > 1 && scratch.get(rows) != 0) {
        *code = -503;
        return folds;
    }
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t c = key_cols != nullptr ? key_cols[k] : k;
        // Columns are checked as they are reached, so a bad second key is found after the first
        // has already filled folds.
        if (c >= batch->n_cols) {
            rvi::types::dta_internal_error_log(name, __LINE__);
            *code = rvi::types::dta_push(env, -543, name);
            return folds;
        }
        uint32_t* out = k == 0 ? folds : scratch.data();
        *code = fns[k](env, &batch->cols[c], rows, out);
        // Only a negative status ends the loop.
        if (*code < 0) return folds;
        if (k > 0) mix(m, folds, out, rows, k);
    }
    return folds;
}

// What a child fold reads for a side: the key list, the batch and whether
// the kind keeps NULL-equal flags.
struct Side {
    const hc_key_col* keys;
    const bdta3* batch;
    bool has_null_equ;
};

// Names the entry point that asks: the plain fold, the marking fold or the FNV-1a fold. Some kinds
// serve only part of them, and kind 252 picks its right batch by it.
enum class Variant { fold, mark, fnv };

bool side_of(const hc_node* n, char side, Variant v, Side* o)
{
    // Any letter other than L or l means the right side.
    const bool left = side == 'L' || side == 'l';
    const bdta3* lb = n->left != nullptr ? n->left->cur : nullptr;
    const bdta3* rb = n->right != nullptr ? n->right->cur : nullptr;
    o->has_null_equ = false;
    switch (n->kind) {
    case 199:
    case 221:
    case 268:
        // The flag is parked in o and picked up by the shared assignment below, which builds its
        // temporary from the old value before overwriting o.
        o->has_null_equ = true;
        [[fallthrough]];
    case 227:
    case 228:
    case 229:
        *o = {left ? n->keys1 : n->keys2, left ? lb : rb, o->has_null_equ};
        return true;
    // Only the key lists are crossed here: the left child's batch is read with keys2 and the right
    // child's with keys1.
    case 223:
        *o = {left ? n->keys2 : n->keys1, left ? lb : rb, true};
        return true;
    case 230: // the first list runs over the right child's rows
        *o = {left ? n->keys1 : n->keys2, left ? rb : lb, true};
        return true;
    case 251:
    case 701:
        // The marking fold still works for these two kinds when it gets no flag area, because it
        // then hands over to the plain fold.
        if (v != Variant::fold) return false;
        *o = {n->keys1, left ? lb : rb, false};
        return true;
    case 266:
        if (v == Variant::fnv) return false;
        *o = {n->keys1, left ? lb : rb, false};
        return true;
    case 271:
    case 299:
        *o = {n->keys1, left ? lb : rb, false};
        return true;
    case 252:
        if (v == Variant::fnv) return false;
        // The left side reads the node's buffered batch, not the one the left child currently
        // holds.
        if (left)
            *o = {n->keys1, n->buffered, false};
        else // the marking variant always folds the right child's batch
            *o = {n->keys2, v == Variant::fold && n->use_saved != 0 ? n->saved : rb, false};
        return true;
    default:
        return false;
    }
}

// Looks up the side of the node; -543 (logged) for a kind without one.
int32_t take_side(const hc_node* node, char side, Variant v, Side* s, const char* name)
{
    // The batch and key list are looked at only once side_of has filled them. A missing key list
    // is accepted when there are no keys. Nothing is pushed here; the callers do that through
    // finish.
    if (!side_of(node, side, v, s) || s->batch == nullptr || (node->n_keys != 0 && s->keys == nullptr)) {
        rvi::types::dta_internal_error_log(name, __LINE__);
        return -543;
    }
    return 0;
}

// Folds the node's keys over the side's batch into folds, combining with
// m; on_key(k, column, fold of the column) runs after each column's fold.
template <class OnKey>
int32_t fold_keys(const hc_node* node, const Side& s, const bfd_fold_fn* fns, uint32_t* folds, uint32_t* scratch,
                  Mix m, const char* name, OnKey on_key)
{
    exec_env* env = node->ctx->env;
    // The row count comes from the side's batch even for a key column taken from the node's own
    // batch, so that batch must cover at least as many rows.
    const uint32_t rows = s.batch->n_rows;
    int32_t st = 0;
    for (uint32_t k = 0; k < node->n_keys; k++) {
        const bdta3_col* col = rvi::tuple::hc_key_column(node, s.batch, s.keys[k], name);
        if (col == nullptr) return -543;
        uint32_t* out = k == 0 ? folds : scratch;
        st = fns[k](env, col, rows, out);
        // Leaving before on_key means the callback sees only columns whose fold succeeded.
        if (st < 0) return st;
        // For the first key out is folds itself, which the next key's mix overwrites. The callback
        // must therefore read the column's fold now and not keep the pointer for later.
        on_key(k, col, out);
        if (k > 0) mix(m, folds, out, rows, k);
    }
    return st;
}

int32_t finish(const hc_node* node, int32_t st, const char* name)
{
    if (st < 0) zverr_stk_push(node->ctx->env, st, name);
    return st;
}

} // namespace

namespace rvi::tuple {

const bdta3_col* hc_key_column(const hc_node* node, const bdta3* side_batch, const hc_key_col& key,
                               const char* name)
{
    // The returned pointer refers into the batch and is valid only as long as the batch is.
    const bdta3* b = key.source != 0 ? node->own : side_batch;
    if (b == nullptr || key.col >= b->n_cols || b->cols[key.col].data == nullptr) {
        rvi::types::dta_internal_error_log(name, __LINE__);
        return nullptr;
    }
    return &b->cols[key.col];
}

} // namespace rvi::tuple

extern "C" {

uint32_t* hc_batch_calc_fold(exec_env* env, rt_memobj* mo, const bdta3* batch, uint16_t n_keys,
                             const uint16_t* key_cols, const bfd_fold_fn* fns, uint32_t* folds, int32_t* code)
{
    return batch_fold(env, mo, batch, n_keys, key_cols, fns, folds, code, Mix::shift, "hc_batch_calc_fold");
}

uint32_t* hc_batch_calc_fold_xor(exec_env* env, rt_memobj* mo, const bdta3* batch, uint16_t n_keys,
                                 const uint16_t* key_cols, const bfd_fold_fn* fns, uint32_t* folds, int32_t* code)
{
    return batch_fold(env, mo, batch, n_keys, key_cols, fns, folds, code, Mix::xorp, "hc_batch_calc_fold_xor");
}

int32_t hc_batch_calc_child_fold(hc_node* node, uint32_t* folds, char side)
{
    static const char* const kName = "hc_batch_calc_child_fold";
    Side s{};
    int32_t st = take_side(node, side, Variant::fold, &s, kName);
    if (st < 0) return finish(node, st, kName);
    const uint32_t rows = s.batch->n_rows;
    // The first key's column is read only when there is a first key.
    if (node->n_keys == 0) {
        if (rows != 0) memset(folds, 0, static_cast<size_t>(rows) * sizeof(uint32_t));
        return 0;
    }
    Area<uint32_t> scratch(node->ctx->env, node->ctx->mo);
    // A refused scratch area returns directly instead of through finish, so no error is pushed.
    if (scratch.get(rows) != 0) return -503;
    st = fold_keys(node, s, node->folds, folds, scratch.data(), Mix::shift, kName,
                   [](uint32_t, const bdta3_col*, const uint32_t*) {});
    return finish(node, st, kName);
}

int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_node* node, uint32_t* folds, char side,
                                                         uint32_t* any_null, uint8_t* flags)
{
    return hc_batch_calc_child_fold_and_mark_key_null_flag_cap(node, folds, side, any_null, flags,
                                                               HC_NULL_FLAG_AREA);
}

int32_t hc_batch_calc_child_fold_and_mark_key_null_flag_cap(hc_node* node, uint32_t* folds, char side,
                                                             uint32_t* any_null, uint8_t* flags, uint32_t flag_size)
{
    static const char* const kName = "hc_batch_calc_child_fold_and_mark_key_null_flag";
    *any_null = 0;
    // Without flags this becomes a plain fold in every respect: *any_null stays 0 whatever the
    // keys hold, and the right side of kind 252 may read the saved batch.
    if (flags == nullptr) return hc_batch_calc_child_fold(node, folds, side);
    Side s{};
    int32_t st = take_side(node, side, Variant::mark, &s, kName);
    if (st < 0) return finish(node, st, kName);
    const uint32_t rows = s.batch->n_rows;
    // The flags are written per row: a batch larger than the caller's area
    // would write past it (buffered batches hold up to 65,534 rows).
    if (rows > flag_size) {
        rvi::types::dta_internal_error_log(kName, __LINE__);
        return finish(node, -543, kName);
    }
    if (node->n_keys == 0) {
        if (rows != 0) memset(folds, 0, static_cast<size_t>(rows) * sizeof(uint32_t));
        memset(flags, 0, flag_size);
        return 0;
    }
    Area<uint32_t> scratch(node->ctx->env, node->ctx->mo);
    if (scratch.get(rows) != 0) return -503;
    bool cleared = false;
    st = fold_keys(node, s, node->folds, folds, scratch.data(), Mix::shift, kName,
                   [&](uint32_t, const bdta3_col* col, const uint32_t* f) {
                       // Clearing waits for the first key's fold, so flags stay untouched if that
                       // fold fails. It also comes before the not-null shortcut, so a batch
                       // without NULLs still leaves a cleared area.
                       if (!cleared) {
                           memset(flags, 0, flag_size);
                           cleared = true;
                       }
                       if (col->all_not_null != 0) return;
                       // The fold only filters; the status byte decides, so
                       // a bound marker folds like a NULL but is no NULL.
                       for (uint32_t i = 0; i < rows; i++)
                           if (maybe_null(f[i]) && flags[i] == 0 && status_of(col, i) == 0) {
                               // A mark is never taken back: a row with NULL in the first key and
                               // a value in the second stays marked.
                               flags[i] = 1;
                               *any_null = 1;
                           }
                   });
    return finish(node, st, kName);
}

int32_t hc_batch_calc_child_fnv1a_fold(hc_node* node, uint32_t* folds, char side, uint32_t* sel, uint32_t* n_sel)
{
    static const char* const kName = "hc_batch_calc_child_fnv1a_fold";
    Side s{};
    int32_t st = take_side(node, side, Variant::fnv, &s, kName);
    if (st < 0) return finish(node, st, kName);
    const uint32_t rows = s.batch->n_rows;
    // Kind 199 may carry its own FNV-1a column folds; otherwise the ordinary fold table feeds the
    // FNV-1a mixing.
    const bfd_fold_fn* fns = node->kind == 199 && node->fnv_folds != nullptr ? node->fnv_folds : node->folds;
    const uint16_t* equ = s.has_null_equ ? node->null_equ : nullptr;
    auto null_equal = [equ](uint32_t k) { return equ != nullptr && equ[k] != 0; };
    if (node->n_keys == 0) {
        if (rows != 0) memset(folds, 0, static_cast<size_t>(rows) * sizeof(uint32_t));
        // A key without columns cannot hold a NULL, so every row is selected.
        if (sel != nullptr) hc_set_all_selector(rows, sel, n_sel);
        return 0;
    }
    Area<uint32_t> scratch(node->ctx->env, node->ctx->mo);
    if (scratch.get(rows) != 0) return -503;
    // Without a selector no NULL check is made and *n_sel is left as it was.
    if (sel == nullptr) {
        st = fold_keys(node, s, fns, folds, scratch.data(), Mix::fnv, kName,
                       [](uint32_t, const bdta3_col*, const uint32_t*) {});
        return finish(node, st, kName);
    }
    // With one key its status bytes already say which rows to keep, so they go to the selector
    // directly and no keep area is needed. The callback runs exactly once on success, which
    // guarantees that key is set.
    if (node->n_keys == 1) {
        const bdta3_col* key = nullptr;
        st = fold_keys(node, s, fns, folds, scratch.data(), Mix::fnv, kName,
                       [&](uint32_t, const bdta3_col* col, const uint32_t*) { key = col; });
        if (st < 0) return finish(node, st, kName);
        if (null_equal(0))
            hc_set_all_selector(rows, sel, n_sel);
        else
            hc_set_all_not_null_selector(rows, key->data->status, key->row_map, sel, n_sel);
        return st;
    }
    Area<uint8_t> keep(node->ctx->env, node->ctx->mo);
    if (keep.get(rows) != 0) return -503;
    uint8_t* kp = keep.data();
    // Every row starts as kept, and a NULL in any key whose NULLs are not equal drops it for good.
    if (rows != 0) memset(kp, 1, rows);
    st = fold_keys(node, s, fns, folds, scratch.data(), Mix::fnv, kName,
                   [&](uint32_t k, const bdta3_col* col, const uint32_t* f) {
                       // NULLs that count as equal may match, so such a key drops no row.
                       if (null_equal(k) || col->all_not_null != 0) return;
                       for (uint32_t i = 0; i < rows; i++)
                           if (maybe_null(f[i]) && status_of(col, i) == 0) kp[i] = 0;
                   });
    if (st < 0) return finish(node, st, kName);
    hc_set_all_not_null_selector(rows, kp, nullptr, sel, n_sel);
    return st;
}

void hc_set_all_selector(uint32_t n, uint32_t* sel, uint32_t* n_sel)
{
    for (uint32_t i = 0; i < n; i++) sel[i] = i;
    *n_sel = n;
}

// sel needs room for n entries even if few rows pass, since each row is written before it is
// tested. With flags {1, 0, 1}, row 1 is written to sel[1] but not counted, then row 2 overwrites
// it, giving {0, 2}.
void hc_set_all_not_null_selector(uint32_t n, const uint8_t* flags, const uint16_t* map, uint32_t* sel,
                                  uint32_t* n_sel)
{
    uint32_t c = 0;
    if (map == nullptr) {
        for (uint32_t i = 0; i < n; i++) {
            sel[c] = i;
            c += flags[i] != 0;
        }
    } else {
        for (uint32_t i = 0; i < n; i++) {
            sel[c] = i;
            // The map only finds the flag; what is selected is the batch row i, not map[i].
            c += flags[map[i]] != 0;
        }
    }
    *n_sel = c;
}

int32_t hc_set_key_null_equ_flag(exec_env* env, mem_heap* heap, const uint16_t* flags, uint16_t n, uint16_t** copy,
                                 uint16_t* any_set)
{
    *copy = nullptr;
    *any_set = 0;
    if (flags == nullptr || n == 0) return 0;
    auto* c = static_cast<uint16_t*>(mem_heap_alloc_low(env, heap, n * 2, 0, __FILE__, __LINE__));
    // On refusal *copy is still null and *any_set still 0, as set at the start.
    if (c == nullptr) return -503;
    memcpy(c, flags, static_cast<size_t>(n) * 2);
    for (uint16_t i = 0; i < n; i++)
        if (c[i] != 0) *any_set = 1;
    *copy = c;
    return 0;
}

} // extern "C"
