/* Batch hash folds of the fixed-width and date/time types (bfd_fold.h). */
#include "tuple/bfd_fold.h"

#include <string.h>

#include <cmath>

#include "calc/date_cmp.h"
#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "tuple/bfd_elem.h"
#include "tuple/bfd_frame.h"

namespace {

using namespace rvi::tuple;

// Byte distance between neighbouring values of each column type. Most folds below step by these
// constants and do not consult the column's own elem_size, so a column must hold exactly that
// element form.
constexpr uint32_t kStride4 = 4;
constexpr uint32_t kStride8 = 8;
constexpr uint32_t kStrideDec = sizeof(xdec);
constexpr uint32_t kStrideTime = sizeof(zvtime);
constexpr uint32_t kStrideIvym = 12;
constexpr uint32_t kStrideIvdt = 24;
constexpr uint32_t kStrideRowid = sizeof(zvrd);
constexpr uint32_t kStrideStr = sizeof(bdta3_colstr);
// The rules read fields at fixed byte offsets, so a changed struct size has to stop the build
// here.
static_assert(kStrideDec == 30 && kStrideTime == 13 && kStrideRowid == 16 && kStrideStr == 16,
              "batch element sizes");

// Elements lie 13 bytes apart and so are mostly unaligned; the copy gives the calc functions a
// proper zvtime.
inline zvtime time_at(const uint8_t* p)
{
    zvtime v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Rows without a value get 0, a result that a real value can also have, so equal folds never prove
// equal keys.
template <class Rule>
inline int32_t plain(const bdta3_col* col, uint32_t rows, uint32_t* out, uint32_t stride, Rule rule)
{
    rvi::tuple::bfd_frame(col, rows, out, stride, 0u, rule);
    return 0;
}

template <class Rule>
inline int32_t fnv(const bdta3_col* col, uint32_t rows, uint32_t* out, uint32_t stride, Rule rule)
{
    rvi::tuple::bfd_frame(col, rows, out, stride, BFD_FNV_NO_VALUE, rule);
    return 0;
}

// The low word of every element, for a column read without a row map: a
// straight loop over a stride fixed at compile time, which the compiler
// vectorises (the frame's loop over the column's runtime element size stays
// scalar).  Elements of rows without a value are read too (they lie inside
// the value array), and those rows' words are cleared after.
template <uint32_t Stride>
void low_words(const bdta3_col* col, uint32_t rows, uint32_t* __restrict out)
{
    const uint8_t* __restrict vals = col->data->values;
    // The index is widened before multiplying: at stride 8 a 32-bit product would wrap from row
    // 2^29 on.
    for (uint32_t i = 0; i < rows; i++) out[i] = bfd_le32(vals + static_cast<size_t>(i) * Stride);
    if (col->all_not_null != 0) return;
    const uint8_t* __restrict st = col->data->status;
    // Status 1 makes the mask 0 - 1 = FFFFFFFF and keeps the word; any other status makes it 0 and
    // clears the word, without a branch in the loop.
    for (uint32_t i = 0; i < rows; i++) out[i] &= 0u - static_cast<uint32_t>(st[i] == 1);
}

// bfd_ge4 and bfd_int64: the first four bytes of each element, stepping by
// the column's element size.
int32_t first_words(const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    // For an 8-byte integer only the low half counts: 7 folds to 7 from a 4-byte and from an
    // 8-byte element alike, while 7 and 2^32 + 7 collide. Mapped rows and other element sizes take
    // the frame, with the same rule.
    const uint32_t stride = static_cast<uint32_t>(col->data->elem_size);
    if (col->row_map == nullptr && stride == 8) {
        low_words<8>(col, rows, out);
        return 0;
    }
    if (col->row_map == nullptr && stride == 4) {
        low_words<4>(col, rows, out);
        return 0;
    }
    return plain(col, rows, out, stride, bfd_le32);
}

// A NaN fails the comparison in bfd_tiny and so reaches the branch that unifies its bit patterns.
// Eight zero bytes hash to 0, because the hash starts at 0.
inline uint32_t double_fnv(const uint8_t* p)
{
    uint8_t b[8];
    if (bfd_tiny(bfd_double_at(p))) {
        memset(b, 0, sizeof b); // +0.0: -0.0 and the tiny values fold with it
    } else {
        const uint64_t w = bfd_double_bits(p); // every NaN as the one quiet NaN
        memcpy(b, &w, sizeof b);
    }
    return bfd_fnv1a_bytes(b, sizeof b);
}

} // namespace

extern "C" {

// Trailing 20 bytes are dropped first, so blank-padded text folds like the unpadded text; binary
// values passed here lose such bytes too. The special cases look at the length left: "AB " becomes
// two bytes and gives 0x4241 unhashed, while "A " becomes one byte and gives 0x41 * BFD_FNV_PRIME.
uint32_t bfd_fnv1a_bytes(const uint8_t* b, uint32_t n)
{
    while (n > 0 && b[n - 1] == 0x20) n--;
    if (n == 0) return 0;
    if (n == 2) return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
    // Starting from 0 instead of the usual FNV offset basis means leading zero bytes leave h at 0.
    // Changing the start would change every fold of this family.
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = (h ^ b[i]) * BFD_FNV_PRIME;
    return h;
}

// The length is tested before any blank is dropped: a lone 20 gives 32 here but 0 from
// bfd_fnv1a_bytes, and a lone 41 comes back as 0x41, not multiplied.
uint32_t bfd_fnv1a_cs_bytes(const uint8_t* b, uint32_t n)
{
    if (n == 0) return 0;
    if (n == 1) return b[0];
    return bfd_fnv1a_bytes(b, n);
}

// Byte 0 is left out, so values differing only there fold alike, and a length of 0 or 1 gives 0.
// With length 6, bytes 1..4 form one word and byte 5 a second one; the sum wraps at 32 bits.
uint32_t bfd_calc_dec_fold_single(const xdec* d)
{
    const uint32_t n = d->len;
    uint32_t sum = 0;
    // Stored bytes 1 .. n - 1, four at a time, the last word zero-padded.
    for (uint32_t k = 1; k < n; k += 4) {
        uint8_t w[4] = {0, 0, 0, 0};
        const uint32_t take = n - k < 4 ? n - k : 4;
        memcpy(w, d->value + k, take);
        sum += bfd_le32(w);
    }
    return sum;
}

// Only the low 32 bits of row_no count; rowids that differ elsewhere fold alike.
uint32_t bfd_calc_rowid_fold_single(const zvrd* rd)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(rd->row_no));
}

int32_t bfd_l4(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    // With no rows, neither the column nor its data is touched.
    if (rows == 0) return 0;
    if (col->row_map == nullptr) {
        // One block move, then the rows without a value cleared.
        memcpy(out, col->data->values, static_cast<size_t>(rows) * 4);
        if (col->all_not_null == 0) {
            const uint8_t* st = col->data->status;
            for (uint32_t i = 0; i < rows; i++)
                if (st[i] != 1) out[i] = 0;
        }
        return 0;
    }
    return plain(col, rows, out, kStride4, bfd_le32);
}

int32_t bfd_ge4(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return first_words(col, rows, out);
}

int32_t bfd_int64(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return first_words(col, rows, out);
}

int32_t bfd_float(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    if (col->row_map == nullptr) {
        // The low words as bfd_ge4 takes them, then -0.0 put with +0.0 and
        // every NaN with the quiet NaN (a row without a value is 0 already).
        low_words<kStride4>(col, rows, out);
        // Works in place, each word being read from out before it is overwritten.
        for (uint32_t i = 0; i < rows; i++) out[i] = bfd_float_bits(reinterpret_cast<const uint8_t*>(out + i));
        return 0;
    }
    return plain(col, rows, out, kStride4, bfd_float_bits);
}

// 10:30:15 with a zero fraction byte gives 0x000F1E0A.
int32_t bfd_time(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideTime, bfd_time_rule);
}

// 2023-03-05 gives 5 | 5 << 17 | 3 << 22 | 7 << 26 = 0x1CCA0005. Only three bits of the year are
// kept, so the same day in 2031 folds alike.
int32_t bfd_date(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideTime, bfd_date_rule);
}

// Second and day are added before the OR, and the sum can reach into the minute's bits. 2023-03-05
// 10:30:15 with a zero fraction gives 0x1CCAA794; of the fraction byte only the low three bits
// survive the shift by 29.
int32_t bfd_datetime(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideTime, bfd_datetime_rule);
}

// 2 years 3 months gives 3 | 2 << 4 = 35.
int32_t bfd_ivym(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideIvym, bfd_ivym_rule);
}

// 1 day 2:03:04 gives 4 | 3 << 6 | 2 << 12 | 1 << 18 = 270532.
int32_t bfd_ivdt(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideIvdt, bfd_ivdt_rule);
}

// Adds the two halves of the bit pattern: 1.0 gives 0x3FF00000.
int32_t bfd_double(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStride8, bfd_double_rule);
}

// Unlike bfd_double, the lowest 16 bits of the pattern are dropped, so doubles differing only
// there fold alike.
int32_t bfd_double_lpq(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStride8, bfd_double_lpq_rule);
}

// The copy avoids unaligned access at stride 30, and the shared helper keeps a column's fold equal
// to that of a single value.
int32_t bfd_dec(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideDec, [](const uint8_t* p) {
        xdec d;
        memcpy(&d, p, sizeof d);
        return bfd_calc_dec_fold_single(&d);
    });
}

int32_t bfd_rowid(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideRowid, [](const uint8_t* p) {
        zvrd rd;
        memcpy(&rd, p, sizeof rd);
        return bfd_calc_rowid_fold_single(&rd);
    });
}

int32_t bfd_char1(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideStr, [](const uint8_t* p) {
        bdta3_colstr s;
        memcpy(&s, p, sizeof s);
        // An empty string folds as a blank, 32. The cast to uint8_t prevents sign extension: byte
        // E9 gives 233.
        return s.len != 0 ? static_cast<uint32_t>(static_cast<uint8_t>(s.data[0])) : 32u;
    });
}

// The whole zvtime is handed over, since bfd_time_rule sees only bytes 4 to 7.
int32_t bfd_time_with_tz(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideTime,
                 [](const uint8_t* p) { return static_cast<uint32_t>(zvtime_time_tz_get_hash_fold(time_at(p))); });
}

int32_t bfd_datetime_with_tz(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return plain(col, rows, out, kStrideTime, [](const uint8_t* p) {
        return static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold(time_at(p)));
    });
}

int32_t bfd_l4_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStride4, [](const uint8_t* p) { return bfd_fnv1a_bytes(p, 4); });
}

int32_t bfd_ge4_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    // Any element size other than 4 is folded as a DOUBLE at stride 8, tiny and NaN rules
    // included.
    if (col->data->elem_size == 4) return bfd_l4_fnv1a(env, col, rows, out);
    return bfd_double_fnv1a(env, col, rows, out);
}

// There is no tiny rule for REAL: 1e-20 keeps its own pattern here, but folds as 0 in a DOUBLE
// column.
int32_t bfd_float_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStride4, [](const uint8_t* p) {
        const uint32_t w = bfd_float_bits(p); // -0.0 as +0.0, every NaN as the quiet NaN
        uint8_t b[4];
        memcpy(b, &w, sizeof b);
        return bfd_fnv1a_bytes(b, sizeof b);
    });
}

int32_t bfd_int64_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStride8, [](const uint8_t* p) { return bfd_fnv1a_bytes(p, 8); });
}

int32_t bfd_double_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStride8, double_fnv);
}

// Hashes year, month and day only. A day is at most 31, so the last byte is never 20 and nothing
// is stripped.
int32_t bfd_date_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideTime, [](const uint8_t* p) { return bfd_fnv1a_bytes(p, 4); });
}

// All 12 bytes enter the hash, whereas bfd_ivym_rule reads only the first 8.
int32_t bfd_ivym_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideIvym, [](const uint8_t* p) { return bfd_fnv1a_bytes(p, kStrideIvym); });
}

// All 24 bytes enter, so microseconds count here though bfd_ivdt_rule ignores them.
int32_t bfd_ivdt_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideIvdt, [](const uint8_t* p) { return bfd_fnv1a_bytes(p, kStrideIvdt); });
}

// Hashes the form zvrd_to_bin writes, not the struct's own memory.
int32_t bfd_rowid_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideRowid, [](const uint8_t* p) {
        zvrd rd;
        memcpy(&rd, p, sizeof rd);
        uint8_t bin[ZVRD_BIN_LEN];
        zvrd_to_bin(&rd, bin);
        return bfd_fnv1a_bytes(bin, ZVRD_BIN_LEN);
    });
}

// Takes the length from byte 6 and the digits' stored form from byte 7 on, so it depends on the
// layout of xdec, not just its size. Unlike bfd_dec, the first stored byte counts.
int32_t bfd_dec_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideDec, [](const uint8_t* p) {
        const uint32_t n = p[6] <= XDEC_REC_MAX ? p[6] : XDEC_REC_MAX; // never past the stored form
        return bfd_fnv1a_cs_bytes(p + 7, n);
    });
}

int32_t bfd_time_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideTime, [](const uint8_t* p) {
        uint8_t org[12];
        zvtime_to_org_fmt(time_at(p), org);
        return bfd_fnv1a_bytes(org + 4, 6); // hour .. microseconds
    });
}

int32_t bfd_datetime_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideTime, [](const uint8_t* p) {
        uint8_t org[12];
        zvtime_to_org_fmt(time_at(p), org);
        return bfd_fnv1a_bytes(org, 10); // year .. microseconds, zone left out
    });
}

int32_t bfd_time_with_tz_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideTime, [](const uint8_t* p) {
        return static_cast<uint32_t>(zvtime_time_tz_get_hash_fold_fnv1a(time_at(p)));
    });
}

// Like the zoned time fold above, this leaves the hashing to the calc function; only rows without
// a value are settled by the frame.
int32_t bfd_datetime_with_tz_fnv1a(exec_env*, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return fnv(col, rows, out, kStrideTime, [](const uint8_t* p) {
        return static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold_fnv1a(time_at(p)));
    });
}

} // extern "C"
