// Key batches and left-side buffering of the hash join (tuple/hc_key.h).
#include "tuple/hc_key.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_copy.h"
#include "batch/bdta3_scatter.h"
#include "batch/bdta3_size.h"
#include "batch/mem_quota.h"
#include "containers/mo_block.h"
#include "types/dta_err.h"
#include "types/ntype.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::tuple::hc_key_column;

namespace {

constexpr double kMiB = 1048576.0;
// Row cap of one block for node kind 252, applied in hc_hash_buf_info_init when the configured
// block size would give more rows.
constexpr uint32_t kMaxBlockRows252 = 65534;
constexpr uint32_t kOptExtraCols = 2;
constexpr uint32_t kMaxOptCols = 4096; // room of the enveloped batch's type list

// Every character other than L and l means the right side, so a wrong letter is not reported here.
bool is_left(char side)
{
    return side == 'L' || side == 'l';
}

// The key list and batch of hc_create_key; false for kinds without one.
bool key_side(const hc_node* n, char side, const hc_key_col** keys, bdta3** batch)
{
    // Read before the kind is tested, as both kinds choose by it.
    const bool left = is_left(side);
    if (n->kind == 199) {
        *keys = left ? n->keys1 : n->keys2;
        *batch = left ? (n->left != nullptr ? n->left->cur : nullptr) : (n->right != nullptr ? n->right->cur : nullptr);
    } else if (n->kind == 252) {
        *keys = left ? n->keys1 : n->keys2;
        *batch = left ? n->buffered : (n->right != nullptr ? n->right->cur : nullptr);
    } else {
        return false;
    }
    // A missing child leaves *batch null, so it fails here in the same way as an unsupported kind.
    return *batch != nullptr && (*keys != nullptr || n->n_keys == 0);
}

// The batch whose rows a block key covers.
const bdta3* buffered_side(const hc_node* n)
{
    // Kind 252 buffers its right side, and use_saved decides between the saved batch and the one
    // the child holds now. The other kinds count the rows of the left child's batch.
    if (n->kind == 252) return n->use_saved != 0 ? n->saved : (n->right != nullptr ? n->right->cur : nullptr);
    return n->left != nullptr ? n->left->cur : nullptr;
}

// Column k of dst shares the column the key names, with its row map when
// it comes from the side's batch.
bool attach_key(hc_node* node, bdta3* dst, uint16_t k, const bdta3* side, const hc_key_col& key, const char* name)
{
    const bdta3_col* src = hc_key_column(node, side, key, name);
    if (src == nullptr) return false;
    // No rows are copied: dst reads the source column's data, so it is usable only as long as that
    // data is. A key with a source other than 0 names a column of the node's own batch and is
    // attached without a row map.
    bdta3_col_attach(dst, k, src, key.source != 0 ? nullptr : src->row_map);
    return true;
}

// Appends rows of the own-batch column the key names to blk's column k at
// the block key's row count.
int32_t append_own(hc_node* node, rt_memobj* mo, bdta3* blk, uint16_t k, const hc_key_col& key, uint32_t rows)
{
    static const char* const kName = "hc_create_blk_key";
    const bdta3_col* src = hc_key_column(node, nullptr, key, kName);
    if (src == nullptr) return rvi::types::dta_push(node->ctx->env, -543, kName);
    // Writes at blk->n_rows but does not advance it. The caller adds the rows once, after the last
    // key column, so that all columns of one call start at the same row.
    const int32_t rc = bdta3_col_append(node->ctx->env, mo, &blk->cols[k], src, rows, blk->n_rows);
    return rc < 0 ? rvi::types::dta_push(node->ctx->env, rc, kName) : 0;
}

// Appends n rows of src (all rows, or the rows sel names) to dst at start.
int32_t append_rows(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t start, const bdta3_col* src,
                    uint16_t type, const uint32_t* sel, uint32_t n, bool all)
{
    // With all set, sel is not read, so the caller may pass any pointer for it.
    if (all) return bdta3_col_append(env, mo, dst, src, n, start);
    return bdta3_col_scatter_append(env, mo, dst, start, src, sel, n, type);
}

// The two extra INTEGER columns of the n new rows at start.
void put_extra(bdta3* buf, uint32_t start, const uint32_t* a, const uint32_t* b, const uint32_t* sel, uint32_t n,
               bool all)
{
    // a and b are indexed by source row, not by output row. With start 10 and sel {2, 5}, rows 10
    // and 11 receive a[2] and a[5] in the first extra column, b[2] and b[5] in the second.
    const uint32_t* vals[2] = {a, b};
    for (uint32_t e = 0; e < kOptExtraCols; e++) {
        // The extra columns are found from the end of the batch, so buf must have been built with
        // them as its last two columns.
        bdta3_coldata* d = buf->cols[buf->n_cols - kOptExtraCols + e].data;
        // Status 1 marks each new row as holding a value, which the all_not_null flag of these
        // columns promises. The tests of n keep memset and memcpy from being called for an empty
        // batch.
        if (n != 0) memset(d->status + start, 1, n);
        auto* out = reinterpret_cast<uint32_t*>(d->values) + start;
        if (all) {
            if (n != 0) memcpy(out, vals[e], static_cast<size_t>(n) * sizeof(uint32_t));
        } else {
            for (uint32_t j = 0; j < n; j++) out[j] = vals[e][sel[j]];
        }
    }
}

} // namespace

extern "C" {

// Builds a key batch whose columns share those of the chosen side's current batch or of the node's
// own batch. Returns null on failure; only an unusable side is logged here. The row count is not
// set, unlike in hc_create_blk_key.
bdta3* hc_create_key(hc_node* node, char side)
{
    static const char* const kName = "hc_create_key";
    const hc_key_col* keys = nullptr;
    bdta3* batch = nullptr;
    if (!key_side(node, side, &keys, &batch)) {
        rvi::types::dta_internal_error_log(kName, __LINE__);
        return nullptr;
    }
    bdta3* key = bdta3_create(node->ctx->env, node->ctx->mo, node->n_keys, node->key_types);
    if (key == nullptr) return nullptr;
    for (uint16_t k = 0; k < node->n_keys; k++)
        if (!attach_key(node, key, k, batch, keys[k], kName)) return nullptr;
    return key;
}

// Points an existing right key batch at the batch the right child holds now. Keys computed into
// the node's own batch (source other than 0) keep their attachment, since a new child batch does
// not move them.
void hc_right_key_reattach_right_child(hc_node* node, bdta3* key)
{
    static const char* const kName = "hc_right_key_reattach_right_child";
    if ((node->kind != 199 && node->kind != 252) || node->right == nullptr || node->right->cur == nullptr) {
        rvi::types::dta_internal_error_log(kName, __LINE__);
        return;
    }
    for (uint16_t k = 0; k < node->n_keys; k++)
        if (node->keys2[k].source == 0) attach_key(node, key, k, node->right->cur, node->keys2[k], kName);
}

// Attaches the right child's columns to the output batch, each with its own row map. maps must
// have room for batch_rows entries per output column of side R.
void hc_bdta_reattach_right_child(hc_node* node, uint16_t* maps)
{
    static const char* const kName = "hc_bdta_reattach_right_child";
    const bdta3* rb = node->right != nullptr ? node->right->cur : nullptr;
    uint32_t d = 0;
    for (uint16_t i = 0; i < node->n_out; i++) {
        if (node->out_sides[i] != 'R') continue;
        if (rb == nullptr || node->out_cols[i] >= rb->n_cols) {
            rvi::types::dta_internal_error_log(kName, __LINE__);
            return;
        }
        // d counts right-side columns only, not output positions. With batch_rows 1000 and sides
        // L, R, R, output column 1 uses the map at entry 0 and output column 2 the map at entry
        // 1000.
        bdta3_col_attach(node->out, i, &rb->cols[node->out_cols[i]],
                         maps + static_cast<size_t>(d) * node->ctx->batch_rows);
        d++;
    }
}

// Picks the key list of the side a node kind buffers. For a kind not listed, only *n is set (to 0)
// and the other two outputs stay as they were, so callers must initialise them or test *n first.
void hc_get_key_info(const hc_node* node, uint16_t* n, const hc_key_col** keys, const uint16_t** types)
{
    switch (node->kind) {
    case 199:
    case 221:
    case 268:
    case 227:
    case 228:
    case 229:
        *keys = node->keys1;
        break;
    case 223:
    case 230:
    case 252: // kind 252 buffers its right side
        *keys = node->keys2;
        break;
    default:
        *n = 0;
        return;
    }
    *n = node->n_keys;
    *types = node->key_types;
}

// Names two neighbouring INTEGER columns, c and c + 1, as keys. With c equal to the child's column
// count, these are the extra columns that the _for_opt batch builders add at the end. Both arrays
// need room for two entries.
void hc_get_key_info_for_opt(uint16_t c, uint16_t* n, hc_key_col* keys, uint16_t* types)
{
    *n = 2;
    for (uint16_t e = 0; e < 2; e++) {
        keys[e] = hc_key_col{0, static_cast<uint16_t>(c + e), 0, 0};
        types[e] = NTYPE_INT;
    }
}

// The first call (*blk null) creates the block key and later calls extend it. Keys of source 0
// share the columns of keys_batch, while the others are copied into storage of their own with room
// for capacity rows. *blk is set only when every column succeeded.
int32_t hc_create_blk_key(rt_memobj* mo, hc_node* node, uint32_t capacity, bdta3* keys_batch, bdta3** blk)
{
    static const char* const kName = "hc_create_blk_key";
    exec_env* env = node->ctx->env;
    uint16_t n = 0;
    const hc_key_col* keys = nullptr;
    const uint16_t* types = nullptr;
    hc_get_key_info(node, &n, &keys, &types);
    const bdta3* side = buffered_side(node);
    if (side == nullptr) {
        rvi::types::dta_internal_error_log(kName, __LINE__);
        return rvi::types::dta_push(env, -543, kName);
    }
    // The count comes from the buffered side, not from keys_batch, because the own-batch key
    // columns hold one value per row of that side.
    const uint32_t rows = side->n_rows;
    if (*blk != nullptr) {
        for (uint16_t k = 0; k < n; k++) {
            if (keys[k].source == 0) continue; // attached: nothing to copy
            const int32_t rc = append_own(node, mo, *blk, k, keys[k], rows);
            if (rc < 0) return rc;
        }
        (*blk)->n_rows += rows;
        return 0;
    }
    bdta3* b = bdta3_create(env, mo, n, types);
    if (b == nullptr) return rvi::types::dta_push(env, -503, kName);
    for (uint16_t k = 0; k < n; k++) {
        if (keys[k].source != 0) {
            const int32_t rc = bdta3_col_data_create_low(env, mo, &b->cols[k], types[k], capacity);
            if (rc < 0) return rvi::types::dta_push(env, rc, kName);
            const int32_t ra = append_own(node, mo, b, k, keys[k], rows); // pushed there
            // A keys_batch is needed only if some key has source 0; without one, such a key ends
            // the call with -543.
            if (ra < 0) return ra;
        } else if (keys_batch == nullptr || !attach_key(node, b, k, keys_batch, keys[k], kName)) {
            return rvi::types::dta_push(env, -543, kName);
        }
    }
    b->n_rows = rows;
    *blk = b;
    return 0;
}

// Both key columns share src, so nothing is copied at any call. A key whose source is not 0 is
// passed over and its column stays unattached.
int32_t hc_create_blk_key_for_opt(rt_memobj* mo, hc_node* node, void*, bdta3* src, bdta3** blk)
{
    static const char* const kName = "hc_create_blk_key_for_opt";
    // The count is set, not added as in hc_create_blk_key: the columns attached by the first call
    // are those of src, whose own count already covers its rows. Later calls must therefore pass
    // the same src.
    if (*blk != nullptr) {
        (*blk)->n_rows = src->n_rows;
        return 0;
    }
    bdta3* b = bdta3_create(node->ctx->env, mo, 2, node->opt_types);
    if (b == nullptr) return rvi::types::dta_push(node->ctx->env, -503, kName);
    for (uint16_t k = 0; k < 2; k++)
        if (node->opt_keys[k].source == 0 && !attach_key(node, b, k, src, node->opt_keys[k], kName))
            return rvi::types::dta_push(node->ctx->env, -543, kName);
    b->n_rows = src->n_rows;
    *blk = b;
    return 0;
}

// Turns the configured sizes in MiB into row counts: s is the bytes per row, r the rows that fit
// one block, b the rows of a batch. A block is given room for at least one whole batch, and the
// buffer limit for at least one block.
void hc_hash_buf_info_init(const hc_node* node, const bdta3* batch, hc_hash_buf_info* info)
{
    uint16_t n = 0;
    const hc_key_col* keys = nullptr;
    const uint16_t* types = nullptr;
    hc_get_key_info(node, &n, &keys, &types);
    // The added 48 also keeps s above 0 for a batch without columns, so the divisions by s are
    // defined.
    uint64_t s = static_cast<uint64_t>(bdta3_calc_single_row_size(batch)) + 48;
    for (uint16_t k = 0; k < n; k++)
        if (keys[k].source != 0) s += ntype_get_bdta_len_low(types[k]);
    // A batch size of 0 would divide by zero below; one row is the least.
    const uint64_t b = std::max<uint32_t>(node->ctx->batch_rows, 1);
    const double k_mib = node->ctx->blk_mib;
    uint64_t r = static_cast<uint64_t>(node->ctx->blk_mib) * 1048576u / s;
    uint64_t cap;
    // One batch does not fit the configured block, so the block grows. With 1 MiB, s 2000 and b
    // 1000, r is 524; the block gets 1000 rows and about 1.91 MiB.
    if (r < b) {
        info->rows_per_blk = static_cast<uint32_t>(b);
        info->blk_mib = std::max(k_mib, static_cast<double>(s * b) / kMiB);
        cap = b;
    } else if (node->kind == 252 && r > kMaxBlockRows252) {
        info->rows_per_blk = kMaxBlockRows252;
        info->blk_mib = static_cast<double>(s * kMaxBlockRows252) / kMiB;
        cap = kMaxBlockRows252;
    } else {
        // With b 1000, r 2600 gives q 2 and a remainder of 0.6 batch, so r becomes 3000; r 2400
        // stays as it is.
        const uint64_t q = r / b;
        // Small blocks are rounded up to whole batches when more than half
        // a batch would be left over.
        if (q < 10 && static_cast<double>(r) / static_cast<double>(b) - static_cast<double>(q) > 0.5)
            r = (q + 1) * b;
        info->rows_per_blk = static_cast<uint32_t>(std::min<uint64_t>(r, UINT32_MAX));
        info->blk_mib = static_cast<double>(s * r) / kMiB;
        // Kinds other than 252 never report less than the configured size, even where the division
        // by s rounded the rows down.
        if (node->kind != 252) info->blk_mib = std::max(info->blk_mib, k_mib);
        cap = r;
    }
    info->row_size = static_cast<uint32_t>(s);
    info->n_buffered = 0;
    // Taking at least cap keeps a small buffer setting from declaring the buffer full before one
    // block is filled.
    info->row_limit = std::max<uint64_t>(static_cast<uint64_t>(node->ctx->buf_mib) * 1048576u / s, cap);
}

int32_t hc_left_buf_is_full(const hc_hash_buf_info* info, const bdta3* batch)
{
    // Asks whether the next batch still fits, not whether the limit is reached: with 100 rows
    // left, a batch of 100 fits and one of 101 does not. n_buffered must not exceed row_limit, or
    // the unsigned difference wraps.
    return info->row_limit - info->n_buffered < batch->n_rows ? 1 : 0;
}

int32_t hc_blk_is_not_full(const uint32_t* capacity, const bdta3* blk, const bdta3* batch)
{
    // The block must not hold more rows than *capacity, for the same reason of wrapping. An exact
    // fit counts as not full.
    return *capacity - blk->n_rows >= batch->n_rows ? 1 : 0;
}

// Copies all rows of src behind those of buf, or into a new batch with room for capacity rows when
// buf is null. The row count moves only after every column was appended, so a null return leaves
// an existing buf with its old count.
bdta3* hc_left_bdta_get(exec_env* env, rt_memobj* mo, uint32_t capacity, const bdta3* src, bdta3* buf)
{
    const uint32_t rows = src->n_rows;
    if (buf != nullptr) {
        for (uint16_t c = 0; c < src->n_cols; c++)
            if (bdta3_col_append(env, mo, &buf->cols[c], &src->cols[c], rows, buf->n_rows) < 0) return nullptr;
        buf->n_rows += rows;
        return buf;
    }
    bdta3* b = bdta3_create(env, mo, src->n_cols, src->types);
    if (b == nullptr) return nullptr;
    for (uint16_t c = 0; c < src->n_cols; c++) {
        if (bdta3_col_data_create_low(env, mo, &b->cols[c], src->types[c], capacity) < 0) return nullptr;
        if (bdta3_col_append(env, mo, &b->cols[c], &src->cols[c], rows, 0) < 0) return nullptr;
    }
    b->n_rows = rows;
    return b;
}

// Wraps src without copying it: its columns are attached with their row maps, and two INTEGER
// columns with storage of their own follow. Their values are not written here, though the row
// count already covers them.
bdta3* hc_envelop_child_bdta_for_opt(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t capacity)
{
    static const char* const kName = "hc_envelop_child_bdta_for_opt";
    // The type list of the result has room for 4,096 ids.
    if (src->n_cols > kMaxOptCols - kOptExtraCols) {
        rvi::types::dta_internal_error_log(kName, __LINE__);
        zverr_stk_push(env, -543, kName);
        return nullptr;
    }
    uint16_t types[kMaxOptCols];
    if (src->n_cols != 0) memcpy(types, src->types, static_cast<size_t>(src->n_cols) * sizeof(uint16_t));
    types[src->n_cols] = NTYPE_INT;
    types[src->n_cols + 1] = NTYPE_INT;
    const auto n = static_cast<uint16_t>(src->n_cols + kOptExtraCols);
    bdta3* b = bdta3_create(env, mo, n, types);
    if (b == nullptr) return nullptr;
    for (uint16_t c = 0; c < src->n_cols; c++) bdta3_col_attach(b, c, &src->cols[c], src->cols[c].row_map);
    for (uint16_t c = src->n_cols; c < n; c++) {
        if (bdta3_col_data_create_low(env, mo, &b->cols[c], NTYPE_INT, capacity) < 0) return nullptr;
        b->cols[c].all_not_null = 1;
    }
    b->n_rows = src->n_rows;
    return b;
}

// Like hc_left_bdta_get, but takes only the rows sel names and adds a and b as two INTEGER columns
// at the end. The same src layout must be used for every call on one buf.
bdta3* hc_left_bdta_get_for_opt(exec_env* env, rt_memobj* mo, uint32_t capacity, const bdta3* src, bdta3* buf,
                                const uint32_t* a, const uint32_t* b, const uint32_t* sel, uint32_t n_sel)
{
    // A selection as long as the batch is taken as all rows in order and sel is not read, so sel
    // must not repeat or reorder rows.
    const bool all = n_sel == src->n_rows;
    const uint16_t n_data = src->n_cols;
    if (buf == nullptr) {
        // The column count with the two extra ones must still fit 16 bits.
        if (n_data > UINT16_MAX - kOptExtraCols) return nullptr;
        auto* types = static_cast<uint16_t*>(
            mo_block_alloc(env, mo, (static_cast<uint64_t>(n_data) + kOptExtraCols) * sizeof(uint16_t), __FILE__,
                           __LINE__));
        if (types == nullptr) return nullptr;
        if (n_data != 0) memcpy(types, src->types, static_cast<size_t>(n_data) * sizeof(uint16_t));
        types[n_data] = NTYPE_INT;
        types[n_data + 1] = NTYPE_INT;
        buf = bdta3_create(env, mo, static_cast<uint16_t>(n_data + kOptExtraCols), types);
        // buf->types is read below, after this block is gone, so the batch must not refer to the
        // list passed to bdta3_create.
        mo_block_free(env, mo, types);
        if (buf == nullptr) return nullptr;
        for (uint16_t c = 0; c < buf->n_cols; c++)
            if (bdta3_col_data_create_low(env, mo, &buf->cols[c], buf->types[c], capacity) < 0) return nullptr;
        buf->cols[n_data].all_not_null = 1;
        buf->cols[n_data + 1].all_not_null = 1;
    } else if (buf->n_cols != n_data + kOptExtraCols) {
        rvi::types::dta_internal_error_log("hc_left_bdta_get_for_opt", __LINE__);
        return nullptr;
    }
    const uint32_t start = buf->n_rows;
    // The two value columns are written here directly, not through the
    // batch layer's capacity checks.
    const bdta3_coldata* extra = buf->cols[n_data].data;
    // Testing the first extra column covers both, as they were created with one capacity. The sum
    // is formed in 64 bits so that it cannot wrap.
    if (extra == nullptr || static_cast<uint64_t>(start) + n_sel > extra->capacity) {
        rvi::types::dta_internal_error_log("hc_left_bdta_get_for_opt", __LINE__);
        return nullptr;
    }
    for (uint16_t c = 0; c < n_data; c++)
        if (append_rows(env, mo, &buf->cols[c], start, &src->cols[c], src->types[c], sel, n_sel, all) < 0)
            return nullptr;
    put_extra(buf, start, a, b, sel, n_sel, all);
    buf->n_rows = start + n_sel;
    return buf;
}

// Gives back the value blocks of columns that hold no value in any buffered row, and raises the
// row limit by the rows those bytes could hold. Only a memory object of pool type is handled.
int32_t hc_free_null_coldata_if_necessary(exec_env* env, rt_memobj* mo, hc_hash_buf_info* info, bdta3* buf)
{
    if (mo == nullptr || mo->type != RT_MEMOBJ_POOL || buf == nullptr || buf->n_rows == 0 || buf->n_cols == 0)
        return 0;
    const uint32_t rows = buf->n_rows;
    uint64_t freed = 0;
    for (uint16_t c = 0; c < buf->n_cols; c++) {
        bdta3_col* col = &buf->cols[c];
        bdta3_coldata* d = col->data;
        // A column released by an earlier call has no block: its bytes
        // were given back then and are not counted again.
        if (col->all_not_null != 0 || col->attached != 0 || col->row_map != nullptr || d == nullptr ||
            d->block == nullptr)
            continue;
        const uint16_t type = buf->types[c];
        const bool str = rvi::types::ntype_is_str(type);
        const uint64_t e = str ? BDTA3_STR_AREA_PER_ROW : ntype_get_mem_len_low(type);
        bool has_value = false;
        for (uint32_t i = 0; i < rows && !has_value; i++) {
            const uint8_t s = d->status[i];
            // For strings, status 2 counts as a value as well, so one such row keeps the block.
            has_value = s == 1 || (s == 2 && str);
        }
        if (has_value) continue;
        mo_block_free(env, mo, d->block);
        // Both pointers go: values points into the freed block.
        d->block = nullptr;
        d->values = nullptr;
        freed += rows * e;
    }
    if (freed != 0) {
        hc_free_global_hj_buf(0, static_cast<double>(freed) / kMiB);
        // With 1,000,000 rows of 4 bytes and a row_size of 100, 4,000,000 bytes are freed and the
        // limit rises by 40,000 rows.
        if (info->row_size != 0) info->row_limit += freed / info->row_size;
    }
    return 0;
}

int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t opt)
{
    return static_cast<int32_t>(opt & 1u);
}

int32_t hc_cmp_is_opt_for_grp(uint32_t opt)
{
    // The shift binds tighter than the mask, so this tests bit 2. An opt of 12 answers 1 here and
    // in hc_cmp_is_opt_for_disintct, but 0 in hc_cmp_is_opt_for_grp_disintct.
    return static_cast<int32_t>(opt >> 2 & 1u);
}

int32_t hc_cmp_is_opt_for_disintct(uint32_t opt)
{
    return static_cast<int32_t>(opt >> 3 & 1u);
}

} // extern "C"
