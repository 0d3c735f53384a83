// The lean forms of the fetch road against their members: whenever a lean form writes a value,
// the member writes the same bytes and answers 70000 with that length stored and needed and
// every source byte consumed; and the usual value (ample room, terminator, a code page other
// than UTF-16, a session format the direct writer knows) does take the lean road.  A column's
// fixed road, decided once from the column and the context, answers every value as the lean
// form does (the same length or -1, the same bytes) and is taken for the usual text values.

#include "calc/date_rec.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "conv/d2c_char.h"
#include "conv/d2c_road.h"
#include "conv/d2c_text.h"
#include "conv/dtype2ctype.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_zone.h"
#include "text/charset.h"

#include "d2c_test_util.h"
#include "rvi/con_fixture.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_d2c_lean_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

struct Value {
    dtype_info dt;
    std::vector<uint8_t> src;
    const char* why;
};

std::vector<uint8_t> dec_of(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    uint8_t rec[XDEC_REC_MAX + 8];
    uint16_t n = 0;
    EXPECT_EQ(xdec_write_to_rec(&v, rec, &n), 0) << text;
    return std::vector<uint8_t>(rec, rec + n);
}

std::vector<uint8_t> dt_of(int32_t type, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s,
                           int32_t ns)
{
    zvtime v;
    EXPECT_EQ(zvtime_encode(&v, y, mo, d, h, mi, s, ns, ZVTIME_TZ_NONE), 0);
    uint8_t rec[16];
    const int32_t n = zvtime_write_to_rec4(v, type, rec, 0, 0);
    EXPECT_GT(n, 0);
    return std::vector<uint8_t>(rec, rec + n);
}

std::vector<uint8_t> str(const char* s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}

// One value through the member and, with the same context and capacity, through its lean
// form: what the lean form wrote must be what the member writes and answers.  True when the
// lean form took the value.
// The column's fixed road in the same context gives what the lean form gave (got, and the w
// bytes in lb when it wrote).  True when the column has a fixed road.
bool road_as_lean(const Value& v, d2c_direct_fn lean, int64_t cap, rvi_zone_info* ctx, int64_t got,
                  const uint8_t* lb, size_t w)
{
    d2c_road road;
    memset(&road, 0x5A, sizeof road);
    const int32_t kind = rvi_d2c_road_of(lean, &v.dt, ctx, &road);
    EXPECT_EQ(kind, road.kind) << v.why;
    if (kind == D2C_ROAD_LEAN)
        return false;
    const size_t n = static_cast<size_t>(cap);
    std::unique_ptr<uint8_t[]> rb(new uint8_t[n + 1]);
    memset(rb.get(), 0xA5, n + 1);
    const int64_t r = rvi_d2c_road_write(&road, v.src.data(), static_cast<uint32_t>(v.src.size()), rb.get(), cap);
    EXPECT_EQ(r, got) << v.why << " cap " << cap << ": the fixed road answers otherwise than the lean form";
    if (r == got && got >= 0 && w <= n) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rb.get()), w), std::string(reinterpret_cast<const char*>(lb), w))
            << v.why << " cap " << cap;
    }
    EXPECT_EQ(rb[n], 0xA5) << v.why << ": the fixed road wrote past the capacity";
    return true;
}

bool same_as_member(const Value& v, int16_t ctype, int64_t cap, rvi_zone_info* ctx, bool* road_took = nullptr)
{
    const d2c_conv_fn fn = rvi_d2c_choose(&v.dt, ctype, cap);
    const d2c_direct_fn lean = rvi_d2c_direct_of(fn);
    if (lean == nullptr)
        return false;
    const size_t n = static_cast<size_t>(cap);
    std::unique_ptr<uint8_t[]> lb(new uint8_t[n + 1]);
    memset(lb.get(), 0xA5, n + 1);
    const int64_t got = lean(v.src.data(), static_cast<uint32_t>(v.src.size()), &v.dt, lb.get(), cap, ctx);
    const size_t lw = got < 0 ? 0 : static_cast<size_t>(got) + (ctype == RVSQL_C_CHAR && ctx->term != 0 ? 1 : 0);
    const bool road = road_as_lean(v, lean, cap, ctx, got, lb.get(), lw);
    if (road_took != nullptr && road && got >= 0)
        *road_took = true;
    if (got < 0)
        return false;
    std::vector<uint8_t> mb;
    const Res r = convert(v.dt, v.src, ctype, cap, ctx, &mb);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS) << v.why << " cap " << cap;
    EXPECT_EQ(r.stored, got) << v.why << " cap " << cap;
    EXPECT_EQ(r.needed, got) << v.why << " cap " << cap;
    EXPECT_EQ(r.consumed, v.src.size()) << v.why << " cap " << cap;
    const size_t w = static_cast<size_t>(got) + (ctype == RVSQL_C_CHAR && ctx->term != 0 ? 1 : 0);
    EXPECT_LE(w, n) << v.why;
    if (w <= n) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(lb.get()), w), std::string(reinterpret_cast<char*>(mb.data()), w))
            << v.why << " cap " << cap;
    }
    EXPECT_EQ(lb[n], 0xA5) << v.why << ": written past the capacity";
    return true;
}

// Every capacity from 0 to the text and a little past it, the terminator on and off, UTF-8 and
// UTF-16 output: the lean form never answers otherwise than the member.  It takes the value
// at least once (ample room, terminator, UTF-8) when usual says it should.  Fixed-width C
// types are the width the application's element has (from_cap).
// road: the value's fixed road must write it at least once (ample room, terminator, UTF-8).
void check_all(const Value& v, int16_t ctype, rvi_zone_info* ctx, bool usual, int64_t from_cap = 0,
               bool road = false)
{
    const int32_t client = ctx->client_code;
    const uint8_t term = ctx->term;
    bool taken = false;
    bool road_took = false;
    for (int32_t cc : {client, static_cast<int32_t>(PG_UTF16)})
        for (uint8_t t : {uint8_t{1}, uint8_t{0}})
            for (int64_t cap = from_cap; cap <= 72; ++cap) {
                ctx->client_code = cc;
                ctx->term = t;
                const bool took = same_as_member(v, ctype, cap, ctx, &road_took);
                EXPECT_FALSE(took && ctype == RVSQL_C_CHAR && (cc == PG_UTF16 || t == 0))
                    << v.why << ": the lean road takes only terminated text";
                taken = taken || took;
            }
    ctx->client_code = client;
    ctx->term = term;
    if (usual)
        EXPECT_TRUE(taken) << v.why << ": the usual value takes the lean road";
    if (road)
        EXPECT_TRUE(road_took) << v.why << ": the usual value takes the fixed road";
}

TEST(LeanForms, TextAndNumbersAsTheirMembersWriteThem)
{
    const Value usual[] = {
        {dtype(DT_VARCHAR, 32), str("name-1"), "VARCHAR"},
        {dtype(DT_VARCHAR, 32), str(""), "empty VARCHAR"},
        {dtype(DT_CHAR, 6), str("abcdef"), "CHAR as wide as declared"},
        {dtype(DT_DEC, 12, 2), dec_of("123.45"), "DEC"},
        {dtype(DT_DEC, 38, 10), dec_of("98765432109876543210.0123456789"), "long DEC"},
        {dtype(DT_DEC, 12, 2), dec_of("0.05"), "DEC below 1"},
        {dtype(DT_DEC, 12, 2), dec_of("1200"), "DEC with trailing zero pairs"},
    };
    Ctx ctx;
    for (const Value& v : usual)
        check_all(v, RVSQL_C_CHAR, &ctx.z, true, 0, true);
    // Values the lean road leaves to the member: it must then answer -1, never other bytes.
    const Value other[] = {
        {dtype(DT_CHAR, 10), str("abc"), "CHAR declared wider than the value"},
        {dtype(DT_DEC, 12, 2), dec_of("-123.45"), "negative DEC"},
        {dtype(DT_DEC, 12, 2), dec_of("0"), "DEC zero"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x02}, "truncated DEC"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x00, 0x18}, "DEC with a bad digit byte"},
    };
    for (const Value& v : other)
        check_all(v, RVSQL_C_CHAR, &ctx.z, false);
    std::vector<uint8_t> i4(4);
    const int32_t iv = -123456;
    memcpy(i4.data(), &iv, 4);
    std::vector<uint8_t> i8(8);
    const int64_t bv = INT64_MIN;
    memcpy(i8.data(), &bv, 8);
    check_all({dtype(DT_INT, 4), i4, "INTEGER as a long"}, RVSQL_C_SLONG, &ctx.z, true, 4);
    check_all({dtype(DT_BIGINT, 8), i8, "BIGINT as a 64-bit integer"}, RVSQL_C_SBIGINT, &ctx.z, true, 8);
    check_all({dtype(DT_INT, 4), std::vector<uint8_t>(i4.begin(), i4.begin() + 3), "short INTEGER"}, RVSQL_C_SLONG,
              &ctx.z, false, 4);
    // REAL and DOUBLE are copied as they stand, a NaN's payload and a negative zero included.
    const uint8_t nan_bits[8] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F};
    const uint8_t neg_zero[4] = {0x00, 0x00, 0x00, 0x80};
    check_all({dtype(DT_DOUBLE, 8), std::vector<uint8_t>(nan_bits, nan_bits + 8), "DOUBLE NaN with a payload"},
              RVSQL_C_DOUBLE, &ctx.z, true, 8);
    check_all({dtype(DT_REAL, 4), std::vector<uint8_t>(neg_zero, neg_zero + 4), "REAL -0"}, RVSQL_C_FLOAT, &ctx.z,
              true, 4);
    check_all({dtype(DT_DOUBLE, 8), std::vector<uint8_t>(nan_bits, nan_bits + 7), "short DOUBLE"}, RVSQL_C_DOUBLE,
              &ctx.z, false, 8);
    const dtype_info dd = dtype(DT_DOUBLE, 8);
    const dtype_info rd = dtype(DT_REAL, 4);
    const d2c_direct_fn dl = rvi_d2c_direct_of(rvi_d2c_choose(&dd, RVSQL_C_DOUBLE, 8));
    const d2c_direct_fn rl = rvi_d2c_direct_of(rvi_d2c_choose(&rd, RVSQL_C_FLOAT, 4));
    EXPECT_EQ(rvi_d2c_direct_width(dl), 8u) << "a DOUBLE column is a cell the fetch copies";
    EXPECT_EQ(rvi_d2c_direct_width(rl), 4u) << "a REAL column is a cell the fetch copies";
}

TEST(LeanForms, CodePageConversionsLeftToTheMember)
{
    // GBK client, UTF-8 server: ASCII is copied on the lean road, anything else converted by
    // the member.
    Ctx gbk(PG_GBK, PG_UTF8);
    check_all({dtype(DT_VARCHAR, 32), str("plain ascii"), "ASCII between GBK and UTF-8"}, RVSQL_C_CHAR, &gbk.z,
              true);
    const Value wide{dtype(DT_VARCHAR, 32), str("caf\xC3\xA9"), "UTF-8 into GBK"};
    check_all(wide, RVSQL_C_CHAR, &gbk.z, false);
    EXPECT_FALSE(same_as_member(wide, RVSQL_C_CHAR, 64, &gbk.z)) << "a conversion is never a copy";
}

class LeanDates : public rvitest::ConFixture {
  protected:
    void TearDown() override
    {
        if (filled_)
            rvi_deinit_zone_info(&ctx_);
        rvitest::ConFixture::TearDown();
    }
    rvi_zone_info* ctx(int32_t kind, const char* fmt)
    {
        if (filled_)
            rvi_deinit_zone_info(&ctx_);
        con_->cnvt.date_lang = 1;
        con_->cnvt.client_code = PG_UTF8;
        con_->cnvt.svr_code = PG_UTF8;
        EXPECT_EQ(rvi_set_dtfmt_str(kind, con_, fmt, static_cast<int32_t>(strlen(fmt))), RVI_WARN_SUCCESS) << fmt;
        rvi_init_zone_info(&ctx_, con_);
        ctx_.term = 1;
        ctx_.client_code = PG_UTF8;
        filled_ = true;
        return &ctx_;
    }
    rvi_zone_info ctx_{};
    bool filled_ = false;
};

TEST_F(LeanDates, SessionFormatsWrittenAsTheMemberWritesThem)
{
    struct Fmt {
        int32_t kind;
        const char* text;
        bool known; // the direct writer knows it: usual values take the lean road
    };
    const Fmt fmts[] = {
        {RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS", true},
        {RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS.FF", true},
        {RVI_DTFMT_TIMESTAMP, "DD/MM/YY HH12:MI:SS.FF3", true},
        {RVI_DTFMT_TIMESTAMP, "DD-MON-YYYY HH24:MI:SS", false},
        {RVI_DTFMT_DATE, "YYYY-MM-DD", true},
        {RVI_DTFMT_DATE, "fmDD.MM.YYYY", false},
        {RVI_DTFMT_TIME, "HH24:MI:SS.FF", true},
    };
    // Usual values, month ends, the 1582 gap and years at the edges of four digits.
    const int32_t dates[][3] = {{2024, 1, 1},  {2024, 2, 29}, {1999, 12, 31}, {1582, 10, 4}, {1582, 10, 15},
                                {1, 1, 1},     {9999, 12, 31}, {2024, 6, 30}, {1970, 1, 28}};
    const int32_t times[][4] = {{0, 0, 0, 0}, {12, 30, 59, 500000000}, {23, 59, 59, 999999000}, {13, 1, 2, 1000}};
    for (const Fmt& f : fmts) {
        SCOPED_TRACE(f.text);
        rvi_zone_info* c = ctx(f.kind, f.text);
        for (const auto& d : dates)
            for (const auto& t : times) {
                const int32_t ns_scale = 9;
                const bool usual = f.known && d[2] <= 28 && d[0] != 1582;
                if (f.kind == RVI_DTFMT_TIMESTAMP) {
                    check_all({dtype(DT_DATETIME, 8, 6), dt_of(ZVTIME_DT_TIMESTAMP, d[0], d[1], d[2], t[0], t[1], t[2], t[3]),
                               "TIMESTAMP"},
                              RVSQL_C_CHAR, c, usual, 0, usual);
                    check_all({dtype(DT_DATETIME2, 9, ns_scale),
                               dt_of(ZVTIME_DT_TIMESTAMP_NS, d[0], d[1], d[2], t[0], t[1], t[2], t[3] + 7),
                               "nanosecond TIMESTAMP"},
                              RVSQL_C_CHAR, c, usual, 0, usual);
                } else if (f.kind == RVI_DTFMT_DATE) {
                    check_all({dtype(DT_DATE, 3), dt_of(ZVTIME_DT_DATE, d[0], d[1], d[2], 0, 0, 0, 0), "DATE"},
                              RVSQL_C_CHAR, c, usual, 0, usual);
                    check_all({dtype(DT_DATETIME, 8, ZVTIME_PREC_WHOLE_SECONDS),
                               dt_of(ZVTIME_DT_TIMESTAMP, d[0], d[1], d[2], t[0], t[1], t[2], 0), "DATE kept as a TIMESTAMP"},
                              RVSQL_C_CHAR, c, usual, 0, usual);
                } else {
                    check_all({dtype(DT_TIME, 5, 6), dt_of(ZVTIME_DT_TIME, 1900, 1, 1, t[0], t[1], t[2], t[3]), "TIME"},
                              RVSQL_C_CHAR, c, f.known, 0, f.known);
                }
            }
    }
}

TEST_F(LeanDates, LocalZoneAndMissingFormatLeftToTheMember)
{
    rvi_zone_info* c = ctx(RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS");
    const Value local{dtype(DT_DATETIME, 8, 6 | ZVTIME_PREC_LOCAL_TZ),
                      dt_of(ZVTIME_DT_TIMESTAMP, 2024, 5, 6, 7, 8, 9, 0), "local time zone"};
    c->sess_tz = 60;
    c->db_tz = 0;
    check_all(local, RVSQL_C_CHAR, c, false);
    c->sess_tz = 0;
    check_all(local, RVSQL_C_CHAR, c, true, 0, true); // no move: the usual road
    // No DATE format in the session: the default text is the member's.
    check_all({dtype(DT_DATE, 3), dt_of(ZVTIME_DT_DATE, 2024, 3, 5, 0, 0, 0, 0), "DATE without a format"},
              RVSQL_C_CHAR, c, false);
}

} // namespace

} // namespace rvi_t_d2c_lean_test
