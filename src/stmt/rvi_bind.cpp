// Bind-data helpers: row addressing, input lengths, stored lengths, fixed widths and the
// parameter fold.

#include "stmt/rvi_bind.h"

#include "containers/hash.h"
#include "conv/rvi_num.h"
#include "conv/rvi_types.h"
#include "rvi.h"
#include "text/charset.h"
#include "util/mbtext.h"

#include <string.h>

namespace {

constexpr int32_t kCtypeChar = 0;
constexpr int32_t kCtypeBinary = 12;
constexpr int32_t kCtypeDefault = RVI_CTYPE_DEFAULT;

// Delivered lengths by server type class for the binary (column 0) and the default
// (column 1) application types.  kValLen: the value's own length; -1: not fixed.
constexpr int8_t kValLen = -2;
constexpr int8_t kD2cLen[29][2] = {
    {kValLen, -1},      // 0 CHAR
    {kValLen, -1},      // 1 CHAR unpadded
    {kValLen, -1},      // 2 VARCHAR
    {1, 1},             // 3 BIT
    {-1, -1},           // 4
    {1, 1},             // 5 TINYINT
    {2, 2},             // 6 SMALLINT
    {4, 4},             // 7 INTEGER
    {8, 8},             // 8 BIGINT
    {19, 19},           // 9 DEC
    {4, 4},             // 10 REAL
    {8, 8},             // 11 DOUBLE
    {kValLen, kValLen}, // 12 BLOB
    {-1, -1},           // 13 BOOLEAN
    {6, 6},             // 14 DATE
    {6, 6},             // 15 TIME
    {16, 16},           // 16 TIMESTAMP
    {kValLen, kValLen}, // 17 BINARY
    {kValLen, kValLen}, // 18 VARBINARY
    {kValLen, -1},      // 19 TEXT
    {28, 28},           // 20 INTERVAL YEAR TO MONTH
    {28, 28},           // 21 INTERVAL DAY TO SECOND
    {-1, -1},           // 22 TIME WITH TIME ZONE
    {-1, -1},           // 23 TIMESTAMP WITH TIME ZONE
    {-1, -1},           // 24 class
    {-1, -1},           // 25 record
    {16, 16},           // 26 array
    {-1, -1},           // 27 static array
    {12, 12},           // 28 ROWID
};

rvi_ad_cells cells_of_rec(const rvi_ad_rec* rec)
{
    return rvi_ad_cells{rec->data, rec->buf_len, rec->ind, rec->oct_len, rec->third, rec->ctype,
                        rec->zone.client_code, rvi_ad_elem_len(rec->ctype, rec->buf_len)};
}

template <typename T> T load(const void* p, size_t off = 0)
{
    T v;
    memcpy(&v, static_cast<const uint8_t*>(p) + off, sizeof v);
    return v;
}

// The application interval structure: field words at 8, 12, 16 and 20.  Bit i of the mask
// takes field i + 1.
uint32_t interval_fold(const void* v, uint32_t mask)
{
    uint32_t fold = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if ((mask & (1u << i)) != 0)
            fold |= load<uint32_t>(v, 8 + 4 * i);
    return static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(v, 4))) + fold;
}

// Fields used by each interval type, 17 YEAR .. 29 MINUTE TO SECOND.
constexpr uint8_t kIntervalFields[13] = {0x1, 0x2, 0x1, 0x2, 0x4, 0x8, 0x3, 0x3, 0x7, 0xF, 0x6, 0xE, 0xC};

} // namespace

extern "C" {

int32_t rvi_get_fix_ctype_len(int32_t ctype)
{
    return rvi_ctype_fix_width(ctype);
}

int64_t rvi_get_d2c_val_len(int32_t ctype, int32_t cls, int64_t val_len)
{
    if (rvi_ctype_is_fix_len(ctype))
        return rvi_get_fix_ctype_len(ctype);
    if ((ctype != kCtypeBinary && ctype != kCtypeDefault) || cls < 0 || cls > 28)
        return -1;
    const int8_t n = kD2cLen[cls][ctype == kCtypeBinary ? 0 : 1];
    return n == kValLen ? val_len : n;
}

int32_t rvi_is_need_data_len(int64_t len)
{
    return rvi_len_at_exec(len);
}

int64_t rvi_ad_cells_computed_len(int32_t ctype, int32_t client_code, const void* data)
{
    if (data == nullptr)
        return 0;
    if (ctype == kCtypeChar)
        return zv_mb_len(static_cast<const char*>(data), client_code == PG_UTF16);
    if (ctype == kCtypeBinary)
        return static_cast<int64_t>(strlen(static_cast<const char*>(data)));
    return 0;
}

void rvi_get_nth_row_ad_data_ptr(const rvi_ad_rec* rec, int64_t bind_type, int64_t len_stride, int64_t row,
                                 int64_t bind_off, void** data, int64_t* buf_len, int64_t** ind,
                                 int64_t** oct_len, int64_t** third)
{
    const rvi_ad_cells c = cells_of_rec(rec);
    rvi_ad_cells_nth_row_ptr(&c, bind_type, len_stride, row, bind_off, data, buf_len, ind, oct_len, third);
}

void rvi_get_nth_row_ad_data(const rvi_ad_rec* rec, int64_t bind_type, int64_t len_stride, int64_t row,
                             int64_t bind_off, void** data, int64_t* len)
{
    const rvi_ad_cells c = cells_of_rec(rec);
    rvi_ad_cells_nth_row(&c, bind_type, len_stride, row, bind_off, data, len);
}

uint32_t rvi_get_param_val_fold(int32_t ctype, const void* value, int64_t len)
{
    if (len == RVI_NULL_DATA || value == nullptr || ctype < 0 || ctype > 29)
        return 0;
    switch (ctype) {
    case kCtypeChar:
    case kCtypeBinary:
        // The length as bound: a terminated text is measured; data-at-execution and other
        // negative lengths have no bytes here to fold.
        if (len == RVI_NTS)
            len = static_cast<int64_t>(strlen(static_cast<const char*>(value)));
        if (len < 0 || len > UINT32_MAX)
            return 0;
        return hash_get_fold_ex(static_cast<const char*>(value), static_cast<uint32_t>(len));
    case 1:
        return static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(value)));
    case 2:
        return load<uint16_t>(value);
    case 3:
    case 4:
    case 5:
        return load<uint32_t>(value);
    case 6:
    case 10:
    case 11: {
        const uint64_t w = load<uint64_t>(value);
        return static_cast<uint32_t>(w) + static_cast<uint32_t>(w >> 32);
    }
    case 7:
        return load<uint8_t>(value) != 0 ? 1 : 0;
    case 8:
        return static_cast<uint32_t>(static_cast<int32_t>(load<int8_t>(value)));
    case 9:
        return load<uint8_t>(value);
    case 13:
        return static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(value))) | load<uint16_t>(value, 2) |
               load<uint16_t>(value, 4);
    case 14:
        return static_cast<uint32_t>(load<uint16_t>(value) | load<uint16_t>(value, 2) |
                                     load<uint16_t>(value, 4));
    case 15: {
        uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(value)));
        for (size_t off = 2; off <= 10; off += 2)
            f |= load<uint16_t>(value, off);
        return f;
    }
    case 16:
        return load<uint32_t>(value, 3);
    default:
        return ctype >= 17 ? interval_fold(value, kIntervalFields[ctype - 17]) : 0;
    }
}

} // extern "C"
