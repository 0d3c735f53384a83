// Feeds random application values to the dispatcher toward the server.  The first bytes pick
// the C type, the server type with its length and scale, the code pages, the context's
// switches, the length convention and the destination capacity; the rest is the value (a
// fixed-width type reads its width from a zero-padded copy of it).  Checks: no access
// outside the value or the destination (both heap blocks of exactly their size), results
// from the documented set, and a written length within the capacity.
#include "conv/conv_value.h"
#include "conv/ctype2dtype.h"

#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// Server types worth reaching, the character ones most often.
constexpr int32_t kTypes[] = {DT_CHAR,         DT_CHAR_NOPAD,   DT_VARCHAR,    DT_CLOB,        DT_INT,
                              DT_BIGINT,       DT_DATE,         DT_BOOLEAN,    DT_CLASS,       4,
                              DT_UNKNOWN,      DT_VARCHAR,      DT_CHAR,       DT_CLOB,        DT_BIT,
                              DT_TINYINT,      DT_SMALLINT,     DT_DEC,        DT_REAL,        DT_DOUBLE,
                              DT_BLOB,         DT_BINARY,       DT_VARBINARY,  DT_ROWID,       DT_DEC,
                              DT_VARBINARY,    DT_TIME,         DT_DATETIME,   DT_DATETIME2,   DT_TIME_TZ,
                              DT_DATETIME_TZ,  DT_DATETIME2_TZ, DT_INTERVAL_YM, DT_INTERVAL_DT, DT_INTERVAL_DT};

bool known(int32_t rc)
{
    switch (rc) {
    case 70000:
    case 70001:
    case 70002:
    case 70005:
    case -70005:
    case -70006:
    case -70007:
    case -70008:
    case -70010:
    case -70011:
    case -70012:
    case -70013:
    case -70015:
    case -70016:
    case -70017:
    case -70035:
    case -70044:
    case -70047:
    case -70100:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const int16_t ctype = static_cast<int16_t>(data[0] % 40); // a few beyond the last row
    dtype_info dt{};
    dt.type = kTypes[data[1] % (sizeof kTypes / sizeof kTypes[0])];
    dt.len = data[2] % 64;
    dt.scale = data[1] & 0x80 ? 6 : 0;
    if (dt.type == DT_DEC)
        dt.scale = dt.len == 0 ? 0 : data[5] % (dt.len + 1); // a scale within the precision
    else if (dt.type == DT_INTERVAL_YM || dt.type == DT_INTERVAL_DT)
        dt.scale = (data[2] % 13) << 8 | (data[5] & 0xFF); // any kind, precisions from outside
    else if (dt.type == DT_DATE || dt.type == DT_TIME || dt.type == DT_DATETIME || dt.type == DT_DATETIME2 ||
             dt.type == DT_TIME_TZ || dt.type == DT_DATETIME_TZ || dt.type == DT_DATETIME2_TZ)
        dt.scale = (data[5] & 0x30) << 8 | data[5] % 10; // digits, local zone and date-form flags
    if ((data[2] & 0xC0) == 0xC0 && dt.type == DT_VARCHAR)
        dt.len = 512; // now and then a BFILE column
    const int32_t client = 1 + data[3] % 11;
    const int32_t svr = 1 + (data[3] >> 4) % 11;
    rvi_cnvt_info cp{};
    cp.client_code = client;
    cp.svr_code = svr;
    cp.lang = 1;
    cp.date_lang = 1;
    cp.to_svr = rvi_need_cnvt(&cp, 1);
    rvi_zone_info z{};
    z.cnvt = &cp;
    z.client_code = data[4] & 1 ? PG_UTF16 : client;
    z.chr_chk = (data[4] >> 1) & 1;
    z.blank_cut = (data[4] >> 2) & 1;
    z.bin_hex = (data[4] >> 3) & 1;
    z.fnum2char_mode = (data[4] >> 4) & 1;
    z.sess_tz = static_cast<int16_t>((data[4] >> 6) * 240 - 300); // -05:00 .. +07:00
    z.db_tz = 0;
    // ROWIDs: the old form at level 8, the 12-byte form above, in a single-node layout.
    z.proto_level = (data[4] >> 5) & 1 ? 9 : 8;
    z.node_bits = 0;
    z.row_bits = 48;
    z.max_epno = 0xFFFE;
    z.max_node = 0;
    const uint64_t cap = data[5];
    const uint8_t lenmode = data[6] % 4;

    const size_t n = size - 7;
    // The value: at least 32 bytes so that every fixed type can be read from it.
    const size_t room = n < 32 ? 32 : n;
    std::unique_ptr<char[]> src(new char[room + 1]);
    memset(src.get(), 0, room + 1);
    memcpy(src.get(), data + 7, n);
    int64_t len = static_cast<int64_t>(n);
    if (lenmode == 1)
        len = RVSQL_NTS; // the copy ends in a zero byte
    else if (lenmode == 2)
        len = -1 - static_cast<int64_t>(data[6] >> 2);
    if (z.client_code == PG_UTF16 && len > 0)
        len &= ~int64_t{1}; // the caller hands UTF-16 on in whole units

    // A BFILE handle is the application's own pointer, not outside input: the fuzzer cannot
    // make a valid one, so the handle road is left to the handle tests.
    if ((ctype == 30 || ctype == 1002) && rvi_dtype_is_bfile(&dt))
        return 0;
    // Object handles (C types 31 to 34, and the default type on an object column) are the
    // application's pointers too: left to the object handle tests.
    if (rvi_ctype_is_obj(ctype) || (ctype == 30 && rvi_dtype_is_obj(&dt)))
        return 0;
    std::unique_ptr<char[]> dst(new char[cap ? cap : 1]);
    uint64_t out_len = 0, chars = 0, bytes = 0;
    const int32_t rc =
        rvi_ctype2dtype(src.get(), len, ctype, dst.get(), cap, &dt, &z, &out_len, &chars, &bytes);
    check(known(rc));
    if (rc >= 70000)
        check(out_len <= cap);
    return 0;
}
