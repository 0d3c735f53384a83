// Server values toward the application: arbitrary bytes as the value of any server type, into
// any C type, any capacity, with or without a terminator, in the client code page or UTF-16,
// under several code-page pairs.  A text target gets a heap buffer of exactly the capacity, so
// a write past it shows under AddressSanitizer; a fixed-width target is written at its width
// whatever the capacity says, as the application promises that width, and gets room for the
// widest.  What a conversion reports must agree with what it wrote.  Where the pair has a lean
// form (and a fixed road), each writes into a block of its own and gives one answer, and a
// value it writes is what the member wrote and answered.
//
// Input: 9 header bytes, then the value.
//   0 type (an index into the server types, plus the BFILE column)
//   1 C type (0 .. 35; 35 stands for 1002)
//   2-3 capacity, little-endian, below 1,024; capacity bit 15 asks for no destination
//   4 flags: 1 terminator, 2 UTF-16 output, 4 character check, 8 exponent number text,
//     16 hexadecimal binary, 32 a row range instead of one value, 64 a ROWID layout with two
//     node bits (else the layout outside clusters)
//   5 code-page pair
//   6-7 scale word, little-endian
//   8 declared length
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "calc/date_rec.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "conv/conv_value.h"
#include "conv/d2c_range.h"
#include "conv/d2c_road.h"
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

constexpr uint32_t kMaxRows = 8;

// A batch column of up to 8 rows cut from the value bytes, in the batch's element form of the
// type: the first byte of each row's piece says whether the row is NULL (bit 0) and, for string
// kinds, the piece's length.  Stored forms (decimals, dates, intervals) go through the readers
// the batch unpacker uses, so that every element is one a batch can hold.
struct FuzzCol {
    uint8_t status[kMaxRows];
    alignas(8) uint8_t values[kMaxRows * sizeof(xdec)];
    bdta3_colstr strs[kMaxRows];
    bdta3_coldata data;
    bdta3_col col;
    uint32_t rows = 0;
};

size_t elem_size(int32_t cls)
{
    switch (cls) {
    case DT_BIGINT:
    case DT_DOUBLE:
        return 8;
    case DT_DEC:
        return sizeof(xdec);
    case DT_REAL:
        return 4;
    case DT_DATE:
    case DT_TIME:
    case DT_DATETIME:
    case DT_TIME_TZ:
    case DT_DATETIME_TZ:
        return sizeof(zvtime);
    case DT_INTERVAL_YM:
        return sizeof(interval_ym);
    case DT_INTERVAL_DT:
        return sizeof(interval_dt);
    case DT_ROWID:
        return sizeof(zvrd);
    case DT_CHAR:
    case DT_CHAR_NOPAD:
    case DT_VARCHAR:
    case DT_CLOB:
    case DT_BLOB:
    case DT_BINARY:
    case DT_VARBINARY:
        return sizeof(bdta3_colstr);
    default:
        return 4;
    }
}

void make_col(const dtype_info& dt, const uint8_t* p, size_t n, FuzzCol* c)
{
    memset(c, 0, sizeof *c);
    const int32_t cls = rvi_get_client_dtype(dt.type);
    const size_t es = elem_size(cls);
    const bool str = es == sizeof(bdta3_colstr);
    size_t at = 0;
    while (c->rows < kMaxRows && at < n) {
        const uint8_t head = p[at++];
        const uint32_t j = c->rows++;
        c->status[j] = (head & 1) != 0 ? 0 : 1;
        uint8_t* e = c->values + j * es;
        const size_t left = n - at;
        if (str) {
            const uint32_t len = static_cast<uint32_t>((head >> 1) % 48 < left ? (head >> 1) % 48 : left);
            bdta3_colstr s{len, static_cast<uint32_t>(head >> 6) * 3u,
                           reinterpret_cast<char*>(const_cast<uint8_t*>(p + at))};
            if (cls == DT_BINARY || cls == DT_VARBINARY)
                s.n_blanks = 0;
            memcpy(e, &s, sizeof s);
            at += len;
            continue;
        }
        uint8_t piece[32] = {};
        const size_t take = left < sizeof piece ? left : sizeof piece;
        memcpy(piece, p + at, take);
        at += take < 24 ? take : 24;
        if (cls == DT_DEC) {
            const uint16_t len = static_cast<uint16_t>(1 + piece[0] % XDEC_REC_MAX);
            xdec v;
            if (xdec_validate(piece + 1, len) != 0 || xdec_move_from_nrec(&v, piece + 1, len) != 0)
                v = xdec_zero;
            memcpy(e, &v, sizeof v);
        } else if (es == sizeof(zvtime)) {
            const zvtime v = zvtime_from_rec4(piece, dt.type, 0, 0);
            memcpy(e, &v, sizeof v);
        } else if (cls == DT_INTERVAL_YM) {
            const interval_ym v = zv_interval_ym_read_from_rec(piece);
            memcpy(e, &v, sizeof v);
        } else if (cls == DT_INTERVAL_DT) {
            const interval_dt v = zv_interval_dt_read_from_rec(piece);
            memcpy(e, &v, sizeof v);
        } else {
            memcpy(e, piece, es);
        }
    }
    c->data.elem_size = static_cast<int16_t>(es);
    c->data.capacity = kMaxRows;
    c->data.status = c->status;
    c->data.values = c->values;
    c->col.data = &c->data;
}

// The row range: whatever the member does, every row ends converted, warned, failed or NULL,
// and nothing is stored past an element.
int range(const dtype_info& dt, const uint8_t* p, size_t n, int16_t ctype, bool no_dst, int64_t cap,
          rvi_zone_info* ctx)
{
    FuzzCol* c = new FuzzCol;
    make_col(dt, p, n, c);
    const uint32_t rows = c->rows;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(cap) * kMaxRows + 1]);
    int64_t ind[kMaxRows];
    int64_t len[kMaxRows];
    int64_t st[kMaxRows];
    int64_t stored[kMaxRows];
    uint32_t consumed[kMaxRows];
    uint8_t flags[kMaxRows] = {};
    uint16_t status[kMaxRows] = {};
    for (uint32_t j = 0; j < kMaxRows; ++j)
        ind[j] = len[j] = st[j] = stored[j] = -77;
    rvi_fill_info fi{no_dst ? nullptr : buf.get(), no_dst ? 0 : cap, ind, len, st};
    rvi_row_err_info ei{};
    ei.flags = flags;
    ei.flags_cap = kMaxRows;
    ei.row_status = status;
    const int32_t rc =
        rvi_dtype2ctype_ex(&dt, &c->col, 0, rows, ctype, ctx, consumed, stored, &fi, &ei);
    check(rc == RVI_WARN_SUCCESS || rc < 0);
    for (uint32_t j = 0; j < rows && rc == RVI_WARN_SUCCESS; ++j) {
        check(status[j] == 0 || status[j] == 5 || status[j] == 6);
        check((status[j] == 5) == (flags[j] != 0));
        if (flags[j] != 0 || st[j] == -77)
            continue;
        check(st[j] >= 0 && st[j] <= (no_dst ? 0 : cap));
        check(ind[j] == 0 || ind[j] == -1);
    }
    if (rc < 0 && rc != RVI_ERR_TYPE_NOT_CONVERTIBLE && rc != RVI_ERR_NULL_POINTER) {
        // A failed range leaves no row that reads as converted without being so.
        for (uint32_t j = 0; j < rows; ++j)
            check(status[j] != 0 || ind[j] == -1 || st[j] != -77);
    }
    delete c;
    return 0;
}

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
    ctx.bin_hex = (flags & 16) != 0 ? 1 : 0;
    ctx.row_bits = 48;
    ctx.node_bits = (flags & 64) != 0 ? 2 : 0;
    ctx.max_epno = (flags & 64) != 0 ? 0x3FFF : 0xFFFE;
    ctx.max_node = (flags & 64) != 0 ? 3 : 0;
    // A BFILE handle is the application's own pointer, not outside input: the fuzzer cannot
    // make a valid one, so the handle road is left to the handle tests.
    if ((ctype == 30 || ctype == 1002) && rvi_dtype_is_bfile(&dt))
        return 0;
    // Object handles (C types 31 to 34, and the default type on an object column) are the
    // application's pointers too: left to the object handle tests.
    if (rvi_ctype_is_obj(ctype) || (ctype == 30 && rvi_dtype_is_obj(&dt)))
        return 0;
    if ((flags & 32) != 0)
        return range(dt, data + 9, size - 9, ctype, no_dst, cap, &ctx);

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
    const d2c_direct_fn lean = no_dst ? nullptr : rvi_d2c_direct_of(rvi_d2c_choose(&dt, ctype, cap));
    if (lean != nullptr) {
        const uint8_t* v = n == 0 ? nullptr : src.get();
        std::unique_ptr<uint8_t[]> lb(new uint8_t[room]);
        std::unique_ptr<uint8_t[]> rb(new uint8_t[room]);
        const int64_t got = lean(v, static_cast<uint32_t>(n), &dt, lb.get(), cap, &ctx);
        d2c_road road;
        const bool has_road = rvi_d2c_road_of(lean, &dt, &ctx, &road) != D2C_ROAD_LEAN;
        check(!has_road || rvi_d2c_road_write(&road, v, static_cast<uint32_t>(n), rb.get(), cap) == got);
        if (got >= 0) {
            check(rc == RVI_WARN_SUCCESS && stored == got && needed == got && consumed == n);
            const size_t w = static_cast<size_t>(got) + (text && ctx.term != 0 ? 1 : 0);
            check(w <= room && memcmp(lb.get(), buf.get(), w) == 0);
            check(!has_road || memcmp(rb.get(), buf.get(), w) == 0);
        }
    }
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
