// The stored record readers on arbitrary records: byte 0 chooses the
// trailer flags, byte 1 the column count (1 to 8) and how many are record
// fields, the next bytes the column types and key columns; the rest is the
// record, whose length word is set to its size (the readers trust the
// length word as a host's page gives it) and which lies in an exactly
// sized block so that a read past it shows under ASan.  Fields are found by
// the tests' reference locator; the record goes through tuple4_from_nrec,
// a fill information over every pseudo column, tuple4_key_from_nrec and
// the inner-record bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "../tests/tuple/nrec_ref_host.h"
#include "errlog/errstk.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_key_nrec.h"
#include "tuple/tuple4_nrec_read.h"

namespace {

ntype type_of(uint8_t b)
{
    static const uint16_t ids[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR, NTYPE_CHAR, NTYPE_DEC, NTYPE_DATE,
                                   NTYPE_BOOLEAN, NTYPE_TEXT, NTYPE_VARBINARY, NTYPE_DOUBLE, NTYPE_TIMESTAMP};
    ntype t{};
    t.type = ids[b % (sizeof ids / sizeof ids[0])];
    if (t.type == NTYPE_VARCHAR || t.type == NTYPE_VARBINARY)
        t.len = 300;
    if (t.type == NTYPE_CHAR)
        t.len = 5;
    if (t.type == NTYPE_DEC) {
        t.len = 10;
        t.prec = 2;
    }
    return t;
}

nrechost::Host host;

// The input's memory object: malloc and free, with the blocks it holds listed.  A fill
// information that cannot be made (no memory, a BOOLEAN column, an id naming no column) comes
// back NULL and leaves what it allocated to the memory object, which its caller releases as a
// whole; those blocks are released here.  Anything else left is reported by LeakSanitizer.
std::unordered_set<void*> g_blocks;

void* block_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    void* p = malloc(len == 0 ? 1 : len);
    if (p != nullptr)
        g_blocks.insert(p);
    return p;
}

void block_free(void*, void*, void* p)
{
    g_blocks.erase(p);
    free(p);
}

// Frees the blocks made since `before` was taken.
void release_since(const std::unordered_set<void*>& before)
{
    for (auto it = g_blocks.begin(); it != g_blocks.end();) {
        if (before.count(*it) == 0) {
            free(*it);
            it = g_blocks.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0x7FFF)
        return 0;
    const uint8_t flags = data[0];
    const uint16_t ncols = 1 + (data[1] & 7);
    const uint16_t n_flds = static_cast<uint16_t>(ncols - ((data[1] >> 3) & 1));
    if (size < 2u + 2u * ncols + 2u)
        return 0;
    std::vector<tuple4_col_desc> cols(ncols);
    std::vector<uint16_t> map(ncols);
    std::vector<tuple4_key_col> keys;
    static const uint8_t def[4] = {1, 0, 0, 0};
    uint32_t size_cells = 32 + 24;
    for (uint16_t i = 0; i < ncols; i++) {
        const uint8_t b = data[2 + 2 * i];
        cols[i].type = type_of(b);
        cols[i].fix_off = (b & 0x80) != 0 ? 0 : TUPLE4_NO_FIX_OFF;
        cols[i].out_text = (b >> 6) & 1;
        cols[i].def_len = TUPLE4_DEF_NULL;
        if (cols[i].type.type == NTYPE_INT && (b & 0x20) != 0) {
            cols[i].def = def;
            cols[i].def_len = 4;
        }
        map[i] = i;
        const uint8_t k = data[3 + 2 * i];
        if ((k & 0x80) != 0)
            keys.push_back(tuple4_key_col{'A', 0, static_cast<uint16_t>(k % ncols)});
        size_cells += (ntype_get_dop_length_by_plsql_type(cols[i].type.type) + 7u) / 8u * 8u;
    }
    tuple4_tab_desc d{};
    d.ncols = ncols;
    d.n_flds = n_flds;
    d.cols = cols.data();
    d.fld_map = map.data();
    d.rbp_flag = flags & 1;
    d.implicit_rowid_flag = (flags >> 1) & 1;
    d.extra_word_flag = (flags >> 2) & 1;
    d.placeholder_flag = (flags >> 3) & 1;
    d.rowid_only_flag = (flags >> 4) & 1;
    d.extra_part = (flags >> 5) & 1;
    d.app_view = (flags >> 6) & 1;
    d.data_size = size_cells;
    d.n_keys = static_cast<uint16_t>(keys.size());
    d.keys = keys.data();
    int32_t kds = 24 + (d.extra_part == 1 ? 8 : 0);
    for (const tuple4_key_col& k : keys)
        kds += static_cast<int32_t>((ntype_get_dop_length_by_plsql_type(cols[k.col].type.type) + 7u) / 8u * 8u);
    d.key_data_size = kds;

    const size_t off = 2 + 2u * ncols;
    const size_t n = size - off;
    auto* rec = static_cast<uint8_t*>(malloc(n));
    memcpy(rec, data + off, n);
    rec[0] = static_cast<uint8_t>(n >> 8);
    rec[1] = static_cast<uint8_t>(n & 0xFF);

    rt_memobj mo = mallocmo::make();
    mo.alloc = block_alloc;
    mo.free = block_free;
    exec_env env{};
    zverr_stk stk{};
    zverr_stk_init(&env, &stk);
    host.install();
    host.reset_counts();

    int32_t code = 0;
    if (tuple4* tp = tuple4_from_nrec(&env, &mo, rec, &d, &code))
        tuple4_free(&env, &mo, tp, &d);
    std::vector<uint16_t> ids;
    for (uint16_t i = 0; i < ncols; i++)
        ids.push_back(static_cast<uint16_t>(ncols - 1 - i));
    for (uint16_t id : {0xFFFFu, 0xFFFEu, 0xFFFDu, 0xFFF4u, 0xFFF3u, 0xFFF2u, 0xFFECu})
        ids.push_back(id);
    const std::unordered_set<void*> before = g_blocks;
    if (tuple4_fillinfo* fi =
            tuple4_fillinfo_space_create(&env, &mo, &d, ids.data(), static_cast<uint16_t>(ids.size()))) {
        tuple4_fill_data(&env, nullptr, fi, rec, rec, &mo, &d);
        tuple4_fillinfo_free(&env, &mo, fi, &d);
    } else {
        release_since(before);
    }
    if (!keys.empty()) {
        if (tuple4_key* key = tuple4_key_from_nrec(&env, &mo, rec, &d))
            tuple4_key_free(&env, &mo, key, &d);
        (void)tuple4_inner_rec_len_by_nrec(&env, rec, &d);
    }
    zverr_stk_deinit(&env);
    free(rec);
    return 0;
}
