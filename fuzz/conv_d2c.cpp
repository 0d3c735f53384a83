// Server values toward the application: arbitrary bytes as the value of any server type, into
// any C type, any capacity, with or without a terminator, in the client code page or UTF-16,
// under several code-page pairs.  A text target gets a heap buffer of exactly the capacity, so
// a write past it shows under AddressSanitizer; a fixed-width target is written at its width
// whatever the capacity says, as the application promises that width, and gets room for the
// widest.  What a conversion reports must agree with what it wrote.
//
// Input: 9 header bytes, then the value.
//   0 type (an index into the server types, plus the BFILE column)
//   1 C type (0 .. 35; 35 stands for 1002)
//   2-3 capacity, little-endian, below 1,024; capacity bit 15 asks for no destination
//   4 flags: 1 terminator, 2 UTF-16 output, 4 character check, 8 exponent number text
//   5 code-page pair
//   6-7 scale word, little-endian
//   8 declared length
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const int32_t kTypes[] = {
    DT_CHAR,    DT_CHAR_NOPAD,  DT_VARCHAR,   DT_CLOB,         DT_BIT,       DT_TINYINT,     DT_SMALLINT,
    DT_INT,     DT_BIGINT,      DT_DEC,       DT_REAL,         DT_DOUBLE,    DT_BLOB,        DT_BOOLEAN,
    DT_DATE,    DT_TIME,        DT_DATETIME,  DT_BINARY,       DT_VARBINARY, DT_INTERVAL_YM, DT_INTERVAL_DT,
    DT_TIME_TZ, DT_DATETIME_TZ, DT_DATETIME2, DT_DATETIME2_TZ, DT_ROWID,     DT_CLASS,       4,
    -1};
constexpr size_t kBfile = sizeof kTypes / sizeof kTypes[0];
constexpr int64_t kWidest = 32; // no fixed-width C type is wider (interval structures: 28)

const int32_t kCodes[][2] = {{PG_UTF8, PG_UTF8},   {PG_GBK, PG_UTF8},    {PG_UTF8, PG_GBK},
                             {PG_GBK, PG_GB18030}, {PG_GB18030, PG_GBK}, {PG_GBK, PG_GBK},
                             {PG_BIG5, PG_UTF8},   {PG_UTF8, PG_BIG5},   {PG_EUC_KR, PG_UTF8}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    dtype_info dt;
    memset(&dt, 0, sizeof dt);
    const size_t t = data[0] % (kBfile + 1);
    dt.type = t == kBfile ? DT_VARCHAR : kTypes[t];
    dt.len = t == kBfile ? 512 : data[8];
    dt.scale = t == kBfile ? 6 : static_cast<int32_t>(data[6] | (data[7] << 8));
    const int16_t ctype = data[1] % 36 == 35 ? 1002 : static_cast<int16_t>(data[1] % 36);
    const uint16_t cap_word = static_cast<uint16_t>(data[2] | (data[3] << 8));
    const bool no_dst = (cap_word & 0x8000) != 0;
    const int64_t cap = cap_word % 1024;
    const uint8_t flags = data[4];
    const int32_t* codes = kCodes[data[5] % (sizeof kCodes / sizeof kCodes[0])];

    rvi_cnvt_info cp;
    memset(&cp, 0, sizeof cp);
    cp.client_code = codes[0];
    cp.svr_code = codes[1];
    cp.to_svr = rvi_need_cnvt(&cp, 1);
    cp.from_svr = rvi_need_cnvt(&cp, 0);
    rvi_zone_info ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.cnvt = &cp;
    ctx.client_code = (flags & 2) != 0 ? PG_UTF16 : codes[0];
    ctx.term = (flags & 1) != 0 ? 1 : 0;
    ctx.chr_chk = (flags & 4) != 0 ? 1 : 0;
    ctx.fnum2char_mode = (flags & 8) != 0 ? 1 : 0;
    ctx.cur_svr = RVI_ZONE_NO_SVR;
    ctx.sess_tz = 480;

    const size_t n = size - 9;
    std::unique_ptr<uint8_t[]> src(new uint8_t[n]);
    memcpy(src.get(), data + 9, n);
    const int32_t cls = rvi_get_client_dtype(dt.type);
    const bool text = ctype == 0 || ctype == 12 ||
                      (ctype == 30 && (cls <= DT_VARCHAR || cls == DT_CLOB || cls == DT_DEC ||
                                       cls == DT_TIME_TZ || cls == DT_DATETIME_TZ));
    const size_t room = text || cap >= kWidest ? static_cast<size_t>(cap) : kWidest;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
    memset(buf.get(), 0xA5, room);

    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    const int32_t rc = rvi_dtype2ctype(&dt, n == 0 ? nullptr : src.get(), static_cast<uint32_t>(n), ctype,
                                       no_dst ? nullptr : buf.get(), cap, &ctx, &consumed, &stored, &needed);
    check(rc < 0 || rc == RVI_WARN_SUCCESS || rc == RVI_WARN_STRING_TRUNCATE || rc == RVI_WARN_LOST_SCALE);
    if (rc < 0)
        return 0;
    check(consumed <= n);
    check(stored >= 0 && needed >= 0);
    if (no_dst) {
        check(stored == 0);
        return 0;
    }
    if (ctype != 0)
        return 0;
    // Text: what was stored fits with its terminator, and the terminator is there.
    check(stored <= needed);
    if (ctx.client_code == PG_UTF16) {
        if (cap >= 2) {
            check(stored + 2 <= cap);
            check(buf[static_cast<size_t>(stored)] == 0 && buf[static_cast<size_t>(stored) + 1] == 0);
        }
    } else if (ctx.term != 0) {
        if (cap >= 1) {
            check(stored < cap);
            check(buf[static_cast<size_t>(stored)] == 0);
        }
    } else {
        check(stored <= cap);
    }
    if (rc == RVI_WARN_SUCCESS && t != kBfile)
        check(stored == needed || dt.type == DT_CHAR || dt.type == DT_CHAR_NOPAD);
    return 0;
}
