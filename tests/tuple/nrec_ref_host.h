// A reference host for the stored record readers: the field locators,
// converter and value hooks a server installs in global_dta_hook, written
// from the record format alone (length word, marks, fixed widths, field
// and appended heads, trailer sizes) and not from the library's writer.
// Every read is bounded by the record's length word; a field it cannot
// find in a well-formed record comes back as the column's stored default.
// The calls are counted so that tests can check which locator a reader
// chose.  With `decrypt` set, the locators turn a stored field of an
// encrypted column back into its plain stored form in their scratch
// buffer, as a server's locators do (a field that does not decrypt comes
// back NULL, counted).  One host at a time (Host::cur); install() sets the
// slots.
#ifndef RVI_TESTS_TUPLE_NREC_REF_HOST_H
#define RVI_TESTS_TUPLE_NREC_REF_HOST_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/cyt_cipher.h"
#include "tuple/tuple4.h"
#include "tuple/tuple4_nrec_read.h"
#include "types/dta_var.h"
#include "types/nrec_cyt.h"

namespace nrechost {

// The stored width of a fixed kind, -1 for a variable kind.
inline int fixed_width(const ntype& t)
{
    switch (t.type) {
    case 0: case 17: return t.len;
    case 3: case 5: return 1;
    case 6: return 2;
    case 7: case 10: case 13: case 24: case 29: return 4;
    case 8: case 11: case 16: case 25: return 8;
    case 14: return 3;
    case 15: return 5;
    case 20: case 28: return 12;
    case 21: return 24;
    case 22: return 7;
    case 23: return 10;
    case 26: return 9;
    case 27: return 11;
    case 52: return 6;
    case 31: case 32: case 33: case 53: case 54: return 0;
    default: return -1;
    }
}

inline uint32_t trailer_bytes(const tuple4_tab_desc& d)
{
    if (d.rowid_only_flag)
        return 6;
    if (d.rbp_flag)
        return 7 + 6 + (d.extra_word_flag ? 6 : 0) + (d.implicit_rowid_flag ? 0 : 6);
    return 12 + (d.placeholder_flag ? 7 : 0);
}

// The width of a fixed kind's field in the record: the encrypted width for
// an encrypted column, -1 when the cipher layer knows no size for it.
inline int stored_width(const tuple4_col_desc& c, int w)
{
    if (w < 0 || c.encrypted == 0 || c.cyt == nullptr)
        return w;
    const uint32_t e = cyt_get_cipher_hash_col_size(c.cyt->algo_id, c.cyt->hash_id, static_cast<uint32_t>(w),
                                                    static_cast<uint8_t>(c.cyt->key_mode));
    return e == CYT_SIZE_NONE || e > 0x7FFF ? -1 : static_cast<int>(e);
}

struct Loc {
    const uint8_t* p = nullptr;
    uint16_t len = 0xFFFE;
    uint8_t out_text = 0;
    uint16_t off = 0;
    bool in_rec = false; // the bytes lie in the record (not a stored default)
};

// Column col of rec under d.  False for a malformed record (then NULL).
inline bool locate(const tuple4_tab_desc& d, const uint8_t* rec, uint16_t col, Loc* out)
{
    *out = Loc{};
    const uint32_t len = ((rec[0] & 0x7Fu) << 8) | rec[1];
    const uint32_t hdr = 2 + (d.n_flds + 3u) / 4u;
    if (len < hdr + trailer_bytes(d) || col >= d.ncols)
        return false;
    const uint32_t end = len - trailer_bytes(d);
    uint32_t cur = hdr;
    for (uint32_t i = 0; i < d.n_flds; i++) {
        const uint16_t c = d.fld_map[i];
        if (c >= d.ncols)
            return false;
        const uint8_t mark = (rec[2 + i / 4] >> (2 * (i % 4))) & 3;
        const int plain = fixed_width(d.cols[c].type);
        const int w = stored_width(d.cols[c], plain);
        if (plain >= 0 && w < 0)
            return false;
        Loc l;
        l.out_text = mark == 1;
        if (w >= 0) {
            if (cur + static_cast<uint32_t>(w) > end)
                return false;
            l.off = static_cast<uint16_t>(cur);
            if (mark != 3) {
                l.p = rec + cur;
                l.len = static_cast<uint16_t>(w);
                l.in_rec = true;
            }
            cur += static_cast<uint32_t>(w);
        } else if (mark != 3) {
            if (cur >= end)
                return false;
            uint32_t n;
            if (rec[cur] & 0x80) {
                n = rec[cur] & 0x7Fu;
                cur += 1;
            } else {
                if (cur + 2 > end)
                    return false;
                n = (uint32_t{rec[cur]} << 8) | rec[cur + 1];
                cur += 2;
            }
            if (cur + n > end)
                return false;
            l.off = static_cast<uint16_t>(cur);
            l.p = rec + cur;
            l.len = static_cast<uint16_t>(n);
            l.in_rec = true;
            cur += n;
        }
        if (c == col) {
            *out = l;
            return true;
        }
    }
    // Appended fields: position p holds column p.
    for (uint32_t pos = d.n_flds; pos < d.ncols && cur < end; pos++) {
        const uint8_t b = rec[cur];
        Loc l;
        l.out_text = (b >> 5) & 1;
        uint32_t n = 0;
        if ((b & 0xC0) == 0xC0) { // bit 7 and bit 6: NULL
            cur += 1;
            l.out_text = 0;
        } else if (b & 0x80) {
            n = b & 0x1Fu;
            cur += 1;
        } else {
            if (cur + 2 > end)
                return false;
            n = ((b & 0x1Fu) << 8) | rec[cur + 1];
            cur += 2;
        }
        if ((b & 0xC0) != 0xC0) {
            if (cur + n > end)
                return false;
            l.p = rec + cur;
            l.len = static_cast<uint16_t>(n);
            l.off = static_cast<uint16_t>(cur);
            l.in_rec = true;
            cur += n;
        }
        if (pos == col) {
            *out = l;
            return true;
        }
    }
    if (col < d.n_flds)
        return true; // a column no field holds: NULL
    out->p = d.cols[col].def;
    out->len = d.cols[col].def_len;
    return true;
}

struct Host {
    static inline Host* cur = nullptr;
    std::vector<uint16_t> by11, by12, by13, lobs; // columns asked for, per slot
    int n14 = 0, n2 = 0, n3 = 0, n4 = 0, n20 = 0, n7 = 0;
    int64_t row = 0;        // slot 2
    int32_t extra = 0;      // slot 20
    int64_t v3 = 333, v4 = 444;
    uint16_t special = 0;   // the id slot 8 claims (0: none)
    int32_t special_rc = 0; // what slot 7 answers
    bool bad13 = false;     // slot 13 asked for a column not above the previous one
    bool decrypt = false;   // hand encrypted columns back decrypted
    int n_dec = 0, n_dec_failed = 0;

    static void hand(exec_env* env, const uint8_t* rec, const tuple4_tab_desc* d, uint16_t col, uint8_t* scratch,
                     uint16_t* len, uint8_t* ot, uint16_t* off, const uint8_t** p)
    {
        Loc l;
        locate(*d, rec, col, &l);
        const tuple4_col_desc& c = d->cols[col < d->ncols ? col : 0];
        if (cur->decrypt && l.in_rec && col < d->ncols && c.encrypted != 0 && c.cyt != nullptr) {
            uint16_t n = TUPLE4_FLD_CAP;
            if (nrec_decrypt_it_with_length(env, c.cyt, &c.type, l.p, l.len, &n, scratch) == 0) {
                cur->n_dec++;
                l.p = scratch;
                l.len = n;
            } else {
                cur->n_dec_failed++;
                l.p = nullptr;
                l.len = 0xFFFE;
            }
        }
        *len = l.len;
        *ot = l.out_text;
        *off = l.off;
        *p = l.p;
    }
    static const uint8_t* s11(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, uint16_t col,
                              uint8_t* scratch, uint16_t* len, uint8_t* ot)
    {
        cur->by11.push_back(col);
        uint16_t off;
        const uint8_t* p;
        hand(env, rec, d, col, scratch, len, ot, &off, &p);
        return p;
    }
    static const uint8_t* s12(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, uint16_t col,
                              uint8_t* scratch, uint16_t* pw, uint16_t* len, uint16_t* lw, uint8_t* ot)
    {
        cur->by12.push_back(col);
        const uint8_t* p;
        hand(env, rec, d, col, scratch, len, ot, pw, &p);
        *lw = *len;
        return p;
    }
    static const uint8_t* s13(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, uint16_t col,
                              uint8_t* scratch, uint16_t* len, uint16_t prev, uint16_t, uint16_t, uint16_t* pw,
                              uint16_t* lw, uint8_t* ot)
    {
        cur->by13.push_back(col);
        if (col <= prev)
            cur->bad13 = true;
        const uint8_t* p;
        hand(env, rec, d, col, scratch, len, ot, pw, &p);
        *lw = *len;
        return p;
    }
    // The application-view form of the tests: the stored bytes reversed.
    static int32_t s14(exec_env*, uint8_t* out, uint32_t cap, const uint8_t* f, uint16_t len, uint16_t* out_len,
                       const struct cyt_col_desc*)
    {
        cur->n14++;
        if (len == 0xFFFE) {
            *out_len = len;
            return 0;
        }
        if (len > cap)
            return -6108;
        std::reverse_copy(f, f + len, out);
        *out_len = len;
        return 0;
    }
    static void s10(const uint8_t*, uint16_t col, const tuple4_tab_desc*, const uint8_t*, const zvrd*)
    {
        cur->lobs.push_back(col);
    }
    static int64_t s2(const uint8_t*) { return cur->n2++, cur->row; }
    static int64_t s3(const uint8_t*) { return cur->n3++, cur->v3; }
    static int64_t s4(const uint8_t*) { return cur->n4++, cur->v4; }
    static int32_t s8(uint16_t id) { return cur->special != 0 && id == cur->special; }
    static int32_t s7(exec_env*, int32_t, rt_memobj*, uint16_t, const uint8_t*, dop_data* cell)
    {
        cur->n7++;
        if (cur->special_rc < 0)
            return cur->special_rc;
        cell->i.status = 1;
        cell->i.v = 77;
        return 0;
    }
    static int32_t s20(const tuple4_tab_desc*, const uint8_t*) { return cur->n20++, cur->extra; }

    void install()
    {
        cur = this;
        void** s = global_dta_hook.slot;
        s[DTA_HOOK_FLD_GET] = reinterpret_cast<void*>(&s11);
        s[DTA_HOOK_VAR_FLD_FIRST] = reinterpret_cast<void*>(&s12);
        s[DTA_HOOK_VAR_FLD_NEXT] = reinterpret_cast<void*>(&s13);
        s[DTA_HOOK_FLD_TO_STORED] = reinterpret_cast<void*>(&s14);
        s[DTA_HOOK_LOB_POST] = reinterpret_cast<void*>(&s10);
        s[DTA_HOOK_REC_ROWNO] = reinterpret_cast<void*>(&s2);
        s[DTA_HOOK_FILL_FLD] = reinterpret_cast<void*>(&s3);
        s[DTA_HOOK_FILL_FLD2] = reinterpret_cast<void*>(&s4);
        s[DTA_HOOK_HOST_COL] = reinterpret_cast<void*>(&s8);
        s[DTA_HOOK_CALC_COL] = reinterpret_cast<void*>(&s7);
        s[DTA_HOOK_EXTRA_VAL] = reinterpret_cast<void*>(&s20);
    }
    void reset_counts()
    {
        by11.clear(), by12.clear(), by13.clear(), lobs.clear();
        n14 = n2 = n3 = n4 = n20 = n7 = n_dec = n_dec_failed = 0;
        bad13 = false;
    }
};

} // namespace nrechost

#endif
