// Server values toward the application, per value, through the dispatcher rvi_dtype2ctype
// (checks, table lookup, converter), beside the peers a user would otherwise pick for the same
// result: a 4-byte memcpy for INTEGER into a C int, memcpy with a terminator for VARCHAR(32)
// text, snprintf("%.2f") of a double for DEC(12,2) text (binary, so only a floor: it cannot
// hold every decimal), and snprintf of the broken-down fields and strftime for TIMESTAMP text.
// TIMESTAMP into the application's timestamp structure runs beside glibc's gmtime_r, which
// breaks a binary timestamp (seconds since the epoch, as libpq's binary form gives after the
// epoch shift) into the same fields.
// The row-range road (rvi_dtype2ctype_ex over a 1,000-row batch column into bound arrays)
// runs beside 1,000 single-value calls on the same values; both report items per row.
// Numbers: DEC(18,2) into a double and a C int64 (rounded half away from zero) beside
// std::from_chars on the value's text (what an application that fetched text would run), and
// DOUBLE into a C int32 (truncated, 70005 on a dropped fraction) beside a hand-written range
// test and cast.
// The lean forms the fetch road calls for the usual value (one call, the text written whole)
// run beside their members on the same values: VARCHAR(32), positive DEC(12,2) and TIMESTAMP
// text by the session format 'YYYY-MM-DD HH24:MI:SS.FF'.
// Every benchmark checks its results; the conversions allocate nothing (pinned by the tests
// under the sanitizers' allocation hooks).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_check.h"
#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "conv_bench_ctx.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_zone.h"
#include "text/charset.h"

namespace {

// It must also stay at least kRows, because the row-range columns further down take their first
// 1,000 values from these sets.
constexpr size_t kCount = 1024; // a power of two: the index wraps with a mask

using convbench::Ctx;

// One generator with a fixed seed feeds all the value sets. Each set is drawn when it is first
// asked for, so its values depend on which sets were built before it, and running a subset of the
// benchmarks can change them.
std::mt19937_64& rng()
{
    static std::mt19937_64 r(52);
    return r;
}

// ---------------------------------------------------------------- INTEGER -> C int32

const std::vector<int32_t>& ints()
{
    // A function-local static is built on the first call and kept until exit. Benchmarks take the
    // reference before their loop, so building the set is not timed.
    static const std::vector<int32_t> v = [] {
        std::vector<int32_t> out(kCount);
        // The cast keeps the low 32 bits of a 64-bit draw, so negative values and the extremes of
        // the range can occur.
        for (int32_t& e : out)
            e = static_cast<int32_t>(rng()());
        return out;
    }();
    return v;
}

void BM_D2c_IntegerToCInt32(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_INT, 4, 0, nullptr};
    const std::vector<int32_t>& v = ints();
    int32_t out = 0;
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        // The 3 selects a 32-bit C integer, which is why both the source and the target length are
        // 4. The check stays inside the timed loop here and in the peer, so both figures carry its
        // cost.
        const int32_t rc = rvi_dtype2ctype(&dt, &v[i], 4, 3, &out, 4, &ctx.z, &consumed, &stored, &needed);
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && out == v[i]);
        // Wraps without a division: 1023 + 1 = 1024, and 1024 & 1023 = 0.
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_IntegerToCInt32);

void BM_D2c_IntegerToCInt32_MemcpyPeer(benchmark::State& st)
{
    const std::vector<int32_t>& v = ints();
    int32_t out = 0;
    size_t i = 0;
    for (auto _ : st) {
        memcpy(&out, &v[i], 4);
        // Forces the copy to really happen. Without it the compiler could see that out equals v[i]
        // and drop both the copy and the check.
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(out == v[i]);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_IntegerToCInt32_MemcpyPeer);

// ---------------------------------------------------------------- VARCHAR(32) -> char

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out(kCount);
        for (std::string& e : out) {
            // The length runs from 1 to 32: never empty, so the checks may look at the first
            // character, and never longer than the VARCHAR(32) column.
            const size_t n = 1 + rng()() % 32;
            for (size_t k = 0; k < n; ++k)
                e.push_back(static_cast<char>('a' + rng()() % 26));
        }
        return out;
    }();
    return v;
}

// arg 0: no conversion (UTF-8 both sides); 1: UTF-8 server, GBK client (measured and
// converted); 2: UTF-16 output.
void BM_D2c_Varchar32ToChar(benchmark::State& st)
{
    // The constructor derives the conversion modes from the two code pages, so the GBK client has
    // to be passed here rather than set afterwards.
    Ctx ctx(st.range(0) == 1 ? PG_GBK : PG_UTF8, PG_UTF8);
    // Only the zone's client code changes. The code-page record keeps the modes derived for UTF-8
    // on both sides, and the UTF-16 output is asked for through the zone alone.
    if (st.range(0) == 2)
        ctx.z.client_code = PG_UTF16;
    // The texts are ASCII letters, which take one byte in UTF-8 and in GBK but two in UTF-16, so a
    // 5-letter text must report 5 or 10 bytes.
    const int64_t unit = st.range(0) == 2 ? 2 : 1;
    const dtype_info dt = {DT_VARCHAR, 32, 0, nullptr};
    const std::vector<std::string>& v = texts();
    // Room for the longest case: 32 letters in UTF-16 take 64 bytes, and a two-byte terminator
    // makes 66.
    char out[70];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const std::string& s = v[i];
        const int32_t rc = rvi_dtype2ctype(&dt, s.data(), static_cast<uint32_t>(s.size()), 0, out, sizeof out,
                                           &ctx.z, &consumed, &stored, &needed);
        // stored does not count the terminator, which is why out[stored] must be the zero byte.
        // For UTF-16 the comparison of the first byte holds because the low byte of each unit
        // comes first.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == unit * static_cast<int64_t>(s.size()) &&
                    out[0] == s[0] && out[stored] == '\0');
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Varchar32ToChar)->Arg(0)->Arg(1)->Arg(2);

void BM_D2c_Varchar32ToChar_MemcpyPeer(benchmark::State& st)
{
    const std::vector<std::string>& v = texts();
    char out[40];
    size_t i = 0;
    for (auto _ : st) {
        const std::string& s = v[i];
        // Copies by the known length and adds the terminator by hand; 32 characters and the
        // terminator fit the 40 bytes.
        memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(out[0] == s[0]);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Varchar32ToChar_MemcpyPeer);

void BM_D2cLean_Varchar32ToChar(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_VARCHAR, 32, 0, nullptr};
    // The lean form is picked once from the column type, the C type and the buffer size, so the
    // loop times the bare call without any selection. The 40 has to match the size of out below.
    const d2c_direct_fn lean = rvi_d2c_direct_of(rvi_d2c_choose(&dt, RVSQL_C_CHAR, 40));
    // A null result would mean that this combination has no lean form, and the loop would then
    // call through a null pointer.
    BENCH_CHECK(lean != nullptr);
    const std::vector<std::string>& v = texts();
    char out[40];
    size_t i = 0;
    for (auto _ : st) {
        const std::string& s = v[i];
        // The text length is the return value itself; the consumed, stored and needed outputs of
        // the dispatcher have no counterpart here.
        const int64_t n = lean(s.data(), static_cast<uint32_t>(s.size()), &dt, out, sizeof out, &ctx.z);
        BENCH_CHECK(n == static_cast<int64_t>(s.size()) && out[0] == s[0] && out[n] == '\0');
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2cLean_Varchar32ToChar);

// ---------------------------------------------------------------- DEC(12,2) -> text

struct DecCase {
    // The decimal in its stored form. The length varies with the value, so it is kept in a vector
    // cut to the bytes written.
    std::vector<uint8_t> rec;
    // The nearest double, used by the snprintf peer and to pick out the positive cases.
    double value;
    std::string text;
};

const std::vector<DecCase>& decs()
{
    static const std::vector<DecCase> v = [] {
        std::vector<DecCase> out(kCount);
        // The last digit of the amount is replaced by 1 to 9: a draw of 123456 becomes 123450 and
        // then, say, 123457, written as 1234.57. Both fraction digits are therefore significant,
        // the expected text is the same for the decimal and for "%.2f", and no value is zero.
        for (DecCase& e : out) {
            // Ten integer digits and two fraction digits at most, the last one not zero.
            const int64_t cents =
                static_cast<int64_t>(rng()() % 1000000000000ull) / 10 * 10 + 1 + rng()() % 9;
            char t[32];
            // The sign is written as text because the integer part alone can lose it: minus 5
            // cents must read -0.05, while -5 / 100 is plain 0.
            snprintf(t, sizeof t, "%s%lld.%02lld", rng()() % 2 ? "-" : "",
                     static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
            xdec d;
            // The stored bytes are made from the text by way of the loaded decimal, so rec, value
            // and text all describe the same number. Both steps are checked, since a bad record
            // would otherwise show up only as a failed conversion later.
            BENCH_CHECK(xdec_from_char(&d, t, static_cast<uint32_t>(strlen(t))) == 0);
            uint8_t rec[XDEC_REC_MAX];
            uint16_t len = 0;
            BENCH_CHECK(xdec_write_to_rec(&d, rec, &len) >= 0);
            e.rec.assign(rec, rec + len);
            e.value = strtod(t, nullptr);
            e.text = t;
        }
        return out;
    }();
    return v;
}

void BM_D2c_Dec12_2ToText(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_DEC, 12, 2, nullptr};
    const std::vector<DecCase>& v = decs();
    char out[64];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const DecCase& c = v[i];
        const int32_t rc = rvi_dtype2ctype(&dt, c.rec.data(), static_cast<uint32_t>(c.rec.size()), 0, out,
                                           sizeof out, &ctx.z, &consumed, &stored, &needed);
        // The length is compared first, so out[stored - 1] is read only when stored is known to be
        // the length of a non-empty text. The last digit is a cheap sample of the contents that
        // suits a timed loop.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == static_cast<int64_t>(c.text.size()) &&
                    out[stored - 1] == c.text.back());
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Dec12_2ToText);

void BM_D2c_Dec12_2ToText_SnprintfDoublePeer(benchmark::State& st)
{
    const std::vector<DecCase>& v = decs();
    char out[64];
    size_t i = 0;
    for (auto _ : st) {
        const DecCase& c = v[i];
        // At most twelve significant digits are involved, well within a double's fifteen, so
        // rounding to two places gives a text as long as the decimal's.
        const int n = snprintf(out, sizeof out, "%.2f", c.value);
        BENCH_CHECK(n == static_cast<int>(c.text.size()));
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Dec12_2ToText_SnprintfDoublePeer);

// The positive values of decs(): the lean road's case.
const std::vector<DecCase>& positive_decs()
{
    static const std::vector<DecCase> v = [] {
        std::vector<DecCase> out;
        // Each sign is equally likely, so about half of the cases are kept.
        for (const DecCase& c : decs())
            if (c.value > 0)
                out.push_back(c);
        // Fills up to kCount by repeating the first seven entries, so at least seven positive
        // values must exist. With 510 entries, 510 % 7 = 6 picks the seventh. Passing push_back an
        // element of the same vector is allowed even when the vector has to grow.
        while (out.size() < kCount)
            out.push_back(out[out.size() % 7]);
        out.resize(kCount);
        return out;
    }();
    return v;
}

// One value a pass, as text into a 64-byte buffer: arg 0 through the member (the
// dispatcher), arg 1 through its lean form; src(c) gives a case's stored bytes and length,
// ok(c, out, stored) checks the text.
template <typename Case, typename Src, typename Ok>
void member_or_lean(benchmark::State& st, const dtype_info& dt, rvi_zone_info* z, const std::vector<Case>& v,
                    Src src, Ok ok)
{
    // The lean form is chosen for a 64-byte buffer, so this number and the size of out have to
    // change together. The lookup also runs for arg 0, but outside the timed loop.
    const d2c_direct_fn lean = rvi_d2c_direct_of(rvi_d2c_choose(&dt, RVSQL_C_CHAR, 64));
    BENCH_CHECK(lean != nullptr);
    const bool use_lean = st.range(0) == 1;
    char out[64];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const Case& c = v[i];
        // src returns a pointer into the case and a length, so no value bytes are copied in the
        // loop.
        const auto [bytes, len] = src(c);
        // The returned length goes into stored, the same variable the dispatcher fills, so one ok
        // check serves both roads.
        if (use_lean)
            stored = lean(bytes, len, &dt, out, sizeof out, z);
        else
            BENCH_CHECK(rvi_dtype2ctype(&dt, bytes, len, RVSQL_C_CHAR, out, sizeof out, z, &consumed, &stored,
                                        &needed) == RVI_WARN_SUCCESS);
        BENCH_CHECK(ok(c, out, stored));
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_D2cLean_PositiveDec12_2ToText(benchmark::State& st)
{
    Ctx ctx;
    // The dtype_info temporary lives until the whole call has ended, so the reference held inside
    // member_or_lean stays valid for all iterations.
    member_or_lean(
        st, dtype_info{DT_DEC, 12, 2, nullptr}, &ctx.z, positive_decs(),
        [](const DecCase& c) { return std::pair{c.rec.data(), static_cast<uint32_t>(c.rec.size())}; },
        [](const DecCase& c, const char* out, int64_t stored) {
            return stored == static_cast<int64_t>(c.text.size()) && out[stored - 1] == c.text.back();
        });
}
BENCHMARK(BM_D2cLean_PositiveDec12_2ToText)->Arg(0)->Arg(1);

// ---------------------------------------------------------------- DEC(18,2) -> double, int64

struct Dec18Case {
    std::vector<uint8_t> rec;
    // The loaded form of the same number. dec18_col copies it into the batch column, while the
    // single calls read rec.
    xdec value;
    double d;     // strtod of the text: the decimal's double is correctly rounded too
    int64_t i64;  // rounded half away from zero
    std::string text;
};

const std::vector<Dec18Case>& dec18s()
{
    static const std::vector<Dec18Case> v = [] {
        std::vector<Dec18Case> out(kCount);
        // Draws stay below 10^18, which fits a signed 64-bit integer, so the sums below cannot
        // overflow.
        for (Dec18Case& e : out) {
            // Sixteen integer digits and two fraction digits at most; a quarter of the values end
            // in .50 so that rounding away from zero is exercised.
            int64_t cents = static_cast<int64_t>(rng()() % 1000000000000000000ull);
            // Replaces the two fraction digits with 50: 12345 becomes 12300 + 50 = 12350, that is
            // 123.50, a tie that must go away from zero.
            if (rng()() % 4 == 0)
                cents = cents / 100 * 100 + 50;
            const bool minus = rng()() % 2 != 0;
            char t[32];
            snprintf(t, sizeof t, "%s%lld.%02lld", minus ? "-" : "", static_cast<long long>(cents / 100),
                     static_cast<long long>(cents % 100));
            BENCH_CHECK(xdec_from_char(&e.value, t, static_cast<uint32_t>(strlen(t))) == 0);
            uint8_t rec[XDEC_REC_MAX];
            uint16_t len = 0;
            BENCH_CHECK(xdec_write_to_rec(&e.value, rec, &len) >= 0);
            e.rec.assign(rec, rec + len);
            e.d = strtod(t, nullptr);
            // Rounds the magnitude and applies the sign afterwards, which gives half away from
            // zero on both sides: 123.50 becomes 124 and -123.50 becomes -124.
            const int64_t whole = cents / 100 + (cents % 100 >= 50 ? 1 : 0);
            e.i64 = minus ? -whole : whole;
            e.text = t;
        }
        return out;
    }();
    return v;
}

// One DEC(18,2) value per iteration into a C T (C type ctype); want(case) is the value expected.
template <typename T, typename Want>
void dec18_single(benchmark::State& st, int16_t ctype, Want want)
{
    Ctx ctx;
    const dtype_info dt = {DT_DEC, 18, 2, nullptr};
    const std::vector<Dec18Case>& v = dec18s();
    T out = 0;
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const Dec18Case& c = v[i];
        const int32_t rc = rvi_dtype2ctype(&dt, c.rec.data(), static_cast<uint32_t>(c.rec.size()), ctype, &out,
                                           sizeof out, &ctx.z, &consumed, &stored, &needed);
        // The comparison is exact, also for doubles. Dropping the fraction of a DEC on the way to
        // an integer still returns plain success, unlike DOUBLE into int32 below, where it is a
        // warning.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && out == want(c));
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_D2c_Dec18_2ToDouble(benchmark::State& st)
{
    // Type code 6 stands for a C double here. The expected value is strtod's, so the conversion
    // has to round correctly to the last bit.
    dec18_single<double>(st, 6, [](const Dec18Case& c) { return c.d; });
}
BENCHMARK(BM_D2c_Dec18_2ToDouble);

void BM_D2c_Dec18_2ToDouble_FromCharsTextPeer(benchmark::State& st)
{
    const std::vector<Dec18Case>& v = dec18s();
    double out = 0;
    size_t i = 0;
    for (auto _ : st) {
        const std::string& t = v[i].text;
        // from_chars takes an end pointer and needs no terminator. It leaves out untouched on
        // failure, so the error code is checked along with the value, which could be left over
        // from the previous pass.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        BENCH_CHECK(r.ec == std::errc() && out == v[i].d);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Dec18_2ToDouble_FromCharsTextPeer);

void BM_D2c_Dec18_2ToInt64(benchmark::State& st)
{
    // Type code 10 goes with the 64-bit integer target, and i64 already holds the rounded value.
    dec18_single<int64_t>(st, 10, [](const Dec18Case& c) { return c.i64; });
}
BENCHMARK(BM_D2c_Dec18_2ToInt64);

// The integer digits of the text, then the first fraction digit rounds away from zero.
void BM_D2c_Dec18_2ToInt64_FromCharsTextPeer(benchmark::State& st)
{
    const std::vector<Dec18Case>& v = dec18s();
    int64_t out = 0;
    size_t i = 0;
    for (auto _ : st) {
        const std::string& t = v[i].text;
        // The sign is taken off first so that the rounding works on the magnitude: -123.50 parses
        // as 123, becomes 124 and is then negated. Parsing the minus as well would turn -123 into
        // -122.
        const bool minus = t[0] == '-';
        const char* b = t.data() + (minus ? 1 : 0);
        const auto r = std::from_chars(b, t.data() + t.size(), out);
        // Parsing stops at the point, which each text has with two digits behind it, so r.ptr[1]
        // is the first fraction digit. That digit alone settles the rounding: 5 or more means at
        // least one half.
        if (*r.ptr == '.' && r.ptr[1] >= '5')
            ++out;
        if (minus)
            out = -out;
        BENCH_CHECK(r.ec == std::errc() && out == v[i].i64);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_Dec18_2ToInt64_FromCharsTextPeer);

// ---------------------------------------------------------------- DOUBLE -> C int32

struct DoubleCase {
    double d;
    int32_t i32; // truncated toward zero
    bool lost;   // a fraction was dropped
};

const std::vector<DoubleCase>& doubles()
{
    static const std::vector<DoubleCase> v = [] {
        std::vector<DoubleCase> out(kCount);
        for (DoubleCase& e : out) {
            // Half whole numbers, half with a fraction, all within the 32-bit range.
            const int32_t whole = static_cast<int32_t>(static_cast<int64_t>(rng()() % 4000000000ull) - 2000000000);
            // Either zero or 0.001 to 0.999, so the fraction never carries into the whole part.
            const double frac = rng()() % 2 == 0 ? 0.0 : static_cast<double>(1 + rng()() % 999) / 1000.0;
            // The fraction moves the value away from zero, so truncation gives back whole: -7 with
            // 0.25 is -7.25 and truncates to -7. Adding it instead would give -6.75 and truncate
            // to -6.
            e.d = whole < 0 ? whole - frac : whole + frac;
            e.i32 = whole;
            e.lost = frac != 0.0;
        }
        return out;
    }();
    return v;
}

void BM_D2c_DoubleToCInt32(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_DOUBLE, 8, 0, nullptr};
    const std::vector<DoubleCase>& v = doubles();
    int32_t out = 0;
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const DoubleCase& c = v[i];
        const int32_t rc = rvi_dtype2ctype(&dt, &c.d, 8, 3, &out, 4, &ctx.z, &consumed, &stored, &needed);
        // A dropped fraction is reported as a warning, yet the truncated value is still delivered,
        // so out is checked in both cases.
        BENCH_CHECK(rc == (c.lost ? RVI_WARN_LOST_SCALE : RVI_WARN_SUCCESS) && out == c.i32);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_DoubleToCInt32);

// What an application writes by hand: the range test, the cast, the dropped-fraction test.
void BM_D2c_DoubleToCInt32_CastPeer(benchmark::State& st)
{
    const std::vector<DoubleCase>& v = doubles();
    size_t i = 0;
    for (auto _ : st) {
        const double d = v[i].d;
        // Hides where d came from, so the compiler cannot simplify the tests below.
        benchmark::DoNotOptimize(d);
        // The range test must come before the cast, because casting a double that does not fit is
        // undefined. A NaN fails both comparisons and is rejected as well.
        const bool in = d >= -2147483648.0 && d <= 2147483647.0;
        const int32_t out = in ? static_cast<int32_t>(d) : 0;
        // Converting back shows the loss: 7.25 becomes 7, and 7.0 differs from 7.25.
        const bool lost = static_cast<double>(out) != d;
        BENCH_CHECK(in && out == v[i].i32 && lost == v[i].lost);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_DoubleToCInt32_CastPeer);

// ---------------------------------------------------------------- TIMESTAMP -> text

struct TsCase {
    uint8_t rec[ZVDT_LEN];
    // Kept in the conventions of struct tm: the year counts from 1900 and the month from 0, so
    // each comparison with converter output adds 1900 and 1.
    struct tm fields;
    int32_t usec;
};

const std::vector<TsCase>& stamps()
{
    static const std::vector<TsCase> v = [] {
        std::vector<TsCase> out(kCount);
        for (TsCase& e : out) {
            // Both bounds are included: pick(1, 28) is 1 plus a remainder of 0 to 27.
            auto pick = [](int32_t lo, int32_t hi) {
                return lo + static_cast<int32_t>(rng()() % (hi - lo + 1));
            };
            // Clears the members that are not drawn below, such as the weekday and the
            // daylight-saving flag, so strftime and timegm never see indeterminate values.
            memset(&e.fields, 0, sizeof e.fields);
            // Starting at 1970 keeps the epoch times non-negative, so the gmtime_r peer can split
            // them with plain / and %.
            e.fields.tm_year = pick(1970, 2100) - 1900;
            e.fields.tm_mon = pick(0, 11);
            // Day 28 exists in every month, so any combination of fields is a real date. That
            // matters because the encoder called below does not check its input.
            e.fields.tm_mday = pick(1, 28);
            e.fields.tm_hour = pick(0, 23);
            e.fields.tm_min = pick(0, 59);
            e.fields.tm_sec = pick(0, 59);
            e.usec = pick(0, 999999);
            zvtime t;
            zvtime_encode_without_check(&t, e.fields.tm_year + 1900, e.fields.tm_mon + 1, e.fields.tm_mday,
                                        e.fields.tm_hour, e.fields.tm_min, e.fields.tm_sec, e.usec * 1000,
                                        ZVTIME_TZ_NONE);
            // The value is encoded in nanoseconds (the microseconds times 1000, at most
            // 999,999,000, which fits 32 bits) and then written in the stored form the column
            // would hold.
            BENCH_CHECK(zvtime_write_to_rec4(t, DT_DATETIME, e.rec, 0, 0) == ZVDT_LEN);
        }
        return out;
    }();
    return v;
}

void BM_D2c_TimestampToText(benchmark::State& st)
{
    // This context carries no session format, so the conversion uses its default text form; the
    // lean benchmark below sets a format explicitly.
    Ctx ctx;
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    const std::vector<TsCase>& v = stamps();
    char out[40];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const TsCase& c = v[i];
        const int32_t rc =
            rvi_dtype2ctype(&dt, c.rec, ZVDT_LEN, 0, out, sizeof out, &ctx.z, &consumed, &stored, &needed);
        // The text has 19 characters for date and time, a point and six digits, 26 in all.
        // Position 18 is the last digit of the seconds and position 25 the last digit of the
        // microseconds.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == 26 && out[18] == '0' + c.fields.tm_sec % 10 &&
                    out[25] == '0' + c.usec % 10);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_TimestampToText);

void BM_D2c_TimestampToText_SnprintfPeer(benchmark::State& st)
{
    const std::vector<TsCase>& v = stamps();
    char out[40];
    size_t i = 0;
    for (auto _ : st) {
        const TsCase& c = v[i];
        const struct tm& f = c.fields;
        // The fraction is padded to six digits, so 123 microseconds print as 000123 and the length
        // is always 26.
        const int n = snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%06d", f.tm_year + 1900,
                               f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, c.usec);
        BENCH_CHECK(n == 26 && out[25] == '0' + c.usec % 10);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_TimestampToText_SnprintfPeer);

void BM_D2c_TimestampToText_StrftimePeer(benchmark::State& st)
{
    const std::vector<TsCase>& v = stamps();
    char out[40];
    size_t i = 0;
    for (auto _ : st) {
        const TsCase& c = v[i];
        // strftime has no conversion for a fraction, so this peer writes only the first 19
        // characters and does less work than the others.
        const size_t n = strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &c.fields);
        BENCH_CHECK(n == 19 && out[18] == '0' + c.fields.tm_sec % 10);
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_TimestampToText_StrftimePeer);

// A context with the session's TIMESTAMP format, as a connection fills it.
struct SessionCtx {
    explicit SessionCtx(const char* fmt)
    {
        // The environment comes first because the connection is allocated from it. Each step is
        // checked, since the next one uses its result.
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
        rhcon h = nullptr;
        BENCH_CHECK(rvi_alloc_con(env, &h) == RVSQL_SUCCESS);
        con = static_cast<rvi_con*>(h);
        // Language, code pages and format are put on the connection before rvi_init_zone_info
        // receives it, so the zone is built from finished settings.
        con->cnvt.date_lang = 1;
        con->cnvt.client_code = PG_UTF8;
        con->cnvt.svr_code = PG_UTF8;
        BENCH_CHECK(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con, fmt, static_cast<int32_t>(strlen(fmt))) ==
                    RVI_WARN_SUCCESS);
        rvi_init_zone_info(&z, con);
        // Set after the init call, so these are the values the conversions see: UTF-8 text with a
        // terminator, as in Ctx.
        z.client_code = PG_UTF8;
        z.term = 1;
    }
    // Releases in the reverse order of construction: the zone was set up from the connection, and
    // the connection was allocated from the environment.
    ~SessionCtx()
    {
        rvi_deinit_zone_info(&z);
        rvi_free_con(con);
        rvi_free_env(env);
    }
    // The destructor frees the handles, so a copy would free them a second time.
    SessionCtx(const SessionCtx&) = delete;
    SessionCtx& operator=(const SessionCtx&) = delete;
    rhenv env = nullptr;
    rvi_con* con = nullptr;
    rvi_zone_info z{};
};

// The member and its lean form (the fetch road's usual value), as member_or_lean.
void BM_D2cLean_TimestampToText_SessionFormat(benchmark::State& st)
{
    // This format spells out the same layout as the default text, so the 26-character check
    // applies here too.
    SessionCtx ctx("YYYY-MM-DD HH24:MI:SS.FF");
    member_or_lean(
        st, dtype_info{DT_DATETIME, 8, 6, nullptr}, &ctx.z, stamps(),
        [](const TsCase& c) { return std::pair{static_cast<const uint8_t*>(c.rec), static_cast<uint32_t>(ZVDT_LEN)}; },
        [](const TsCase& c, const char* out, int64_t stored) {
            return stored == 26 && out[18] == '0' + c.fields.tm_sec % 10 && out[25] == '0' + c.usec % 10;
        });
}
BENCHMARK(BM_D2cLean_TimestampToText_SessionFormat)->Arg(0)->Arg(1);

// ---------------------------------------------------------------- TIMESTAMP -> rvi_timestamp

bool same_fields(const rvi_timestamp& t, const TsCase& c)
{
    // Translates between the two conventions: tm_year 124 and tm_mon 4 match year 2024 and month
    // 5. The fraction is in nanoseconds, so 123457 microseconds must appear as 123457000.
    return t.year == c.fields.tm_year + 1900 && t.month == c.fields.tm_mon + 1 && t.day == c.fields.tm_mday &&
           t.hour == c.fields.tm_hour && t.minute == c.fields.tm_min && t.second == c.fields.tm_sec &&
           t.fraction == static_cast<uint32_t>(c.usec) * 1000u;
}

void BM_D2c_TimestampToCTimestamp(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    const std::vector<TsCase>& v = stamps();
    rvi_timestamp out;
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    size_t i = 0;
    for (auto _ : st) {
        const TsCase& c = v[i];
        const int32_t rc = rvi_dtype2ctype(&dt, c.rec, ZVDT_LEN, RVSQL_C_TIMESTAMP, &out, sizeof out, &ctx.z,
                                           &consumed, &stored, &needed);
        // 16 is the size of the whole structure, the same width the row-range benchmark uses per
        // row.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == 16 && same_fields(out, c));
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_TimestampToCTimestamp);

// The same instants as microseconds since the epoch, the binary form a user would otherwise decode.
const std::vector<int64_t>& epoch_usecs()
{
    static const std::vector<int64_t> v = [] {
        std::vector<int64_t> out;
        for (const TsCase& c : stamps()) {
            // timegm normalizes its argument and fills in the weekday and day of the year, so it
            // gets a copy and the shared case stays unchanged.
            struct tm f = c.fields;
            // timegm reads the fields as UTC, matching gmtime_r in the peer, so the machine's time
            // zone plays no part. The widening to 64 bits comes before the multiplication: seconds
            // around the year 2100 are near 4.1 * 10^9, and a million times that needs 64 bits.
            out.push_back(static_cast<int64_t>(timegm(&f)) * 1000000 + c.usec);
        }
        return out;
    }();
    return v;
}

void BM_D2c_TimestampToCTimestamp_GmtimePeer(benchmark::State& st)
{
    const std::vector<TsCase>& v = stamps();
    const std::vector<int64_t>& us = epoch_usecs();
    rvi_timestamp out;
    size_t i = 0;
    for (auto _ : st) {
        // The quotient is whole seconds and the remainder, used below for fraction, is the
        // microseconds. Truncating division is right only because no value is negative.
        const time_t secs = static_cast<time_t>(us[i] / 1000000);
        struct tm f;
        gmtime_r(&secs, &f);
        out.year = static_cast<int16_t>(f.tm_year + 1900);
        out.month = static_cast<uint16_t>(f.tm_mon + 1);
        out.day = static_cast<uint16_t>(f.tm_mday);
        out.hour = static_cast<uint16_t>(f.tm_hour);
        out.minute = static_cast<uint16_t>(f.tm_min);
        out.second = static_cast<uint16_t>(f.tm_sec);
        out.fraction = static_cast<uint32_t>(us[i] % 1000000) * 1000u;
        BENCH_CHECK(same_fields(out, v[i]));
        i = (i + 1) & (kCount - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_D2c_TimestampToCTimestamp_GmtimePeer);


// ---------------------------------------------------------------- row ranges
//
// A 1,000-row batch column made by hand (status bytes all 1, elements in the batch's form),
// converted into column-wise bound arrays with indicator and length arrays, as a block fetch
// does; beside it the same 1,000 values through rvi_dtype2ctype one by one.

constexpr uint32_t kRows = 1000;

struct RangeCol {
    // One status byte per row and one contiguous block of values: element j starts at byte elem *
    // j, where the column builders below copy it. Eight spare bytes follow the last element.
    RangeCol(size_t elem) : status(kRows, 1), values(elem * kRows + 8)
    {
        data.elem_size = static_cast<int16_t>(elem);
        data.capacity = kRows;
        data.status = status.data();
        data.values = values.data();
        col.data = &data;
    }
    std::vector<uint8_t> status;
    std::vector<uint8_t> values;
    bdta3_coldata data{};
    bdta3_col col{};
};

struct RangeOut {
    // The application's side of a block fetch: row j's value starts at byte elem * j of buf, and
    // each row has its own indicator, length and flag entry. fi and ei only point into these
    // vectors, so the vectors must keep their size while a conversion uses them.
    explicit RangeOut(int64_t elem) : buf(static_cast<size_t>(elem) * kRows), ind(kRows), len(kRows), flags(kRows)
    {
        fi.buf = buf.data();
        fi.elem_len = elem;
        fi.ind = ind.data();
        fi.len = len.data();
        ei.flags = flags.data();
        // The capacity equals the number of rows converted, so there is a flag for each row.
        ei.flags_cap = kRows;
        ei.col = 1;
    }
    std::vector<char> buf;
    std::vector<int64_t> ind, len;
    std::vector<uint8_t> flags;
    rvi_fill_info fi{};
    rvi_row_err_info ei{};
};

// Converts the range, checking the call, the counts (warns: the rows that warn) and two rows'
// values.
template <typename Check>
void run_range(benchmark::State& st, const dtype_info& dt, RangeCol& c, int16_t ctype, int64_t elem, Check check,
               uint32_t warns = 0)
{
    Ctx ctx;
    // The output arrays are allocated once, outside the loop, so the timing covers the conversion
    // alone.
    RangeOut o(elem);
    for (auto _ : st) {
        // The check below expects the warnings of a single range, so the count starts from zero on
        // each pass.
        o.ei.n_warn = 0;
        const int32_t rc =
            rvi_dtype2ctype_ex(&dt, &c.col, 0, kRows, ctype, &ctx.z, nullptr, nullptr, &o.fi, &o.ei);
        // Warnings on rows do not change the return code of the range; they appear only in n_warn.
        // The first and the last row are checked, which catches a wrong stride or a range cut
        // short without comparing all the rows.
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && o.ei.n_err == 0 && o.ei.n_warn == warns && check(o, 0) &&
                    check(o, kRows - 1));
        benchmark::DoNotOptimize(o.buf.data());
    }
    // Counts rows rather than calls, so the figure compares directly with the single-call
    // benchmarks.
    st.SetItemsProcessed(st.iterations() * kRows);
}

RangeCol& int_col()
{
    static RangeCol c = [] {
        RangeCol r(4);
        // Native integers are laid out in the batch just as in the vector, so one copy of the
        // first 1,000 values fills the column.
        memcpy(r.values.data(), ints().data(), 4 * kRows);
        return r;
    }();
    return c;
}

void BM_D2cRange_IntegerToCInt32_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_INT, 4, 0, nullptr};
    run_range(st, dt, int_col(), 3, 4, [](const RangeOut& o, uint32_t j) {
        int32_t v;
        memcpy(&v, o.buf.data() + 4 * j, 4);
        return v == ints()[j] && o.len[j] == 4;
    });
}
BENCHMARK(BM_D2cRange_IntegerToCInt32_1000Rows);

void BM_D2cRange_IntegerToCInt32_1000SingleCalls(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_INT, 4, 0, nullptr};
    const std::vector<int32_t>& v = ints();
    std::vector<int32_t> out(kRows);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        // Each row repeats the checks and the table lookup of the dispatcher, work the range call
        // can do once per range.
        for (uint32_t j = 0; j < kRows; ++j) {
            const int32_t rc =
                rvi_dtype2ctype(&dt, &v[j], 4, 3, &out[j], 4, &ctx.z, &consumed, &stored, &needed);
            BENCH_CHECK(rc == RVI_WARN_SUCCESS);
        }
        BENCH_CHECK(out[0] == v[0] && out[kRows - 1] == v[kRows - 1]);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}
BENCHMARK(BM_D2cRange_IntegerToCInt32_1000SingleCalls);

// Numbers by range: the batch holds loaded decimals and native doubles.
RangeCol& dec18_col()
{
    static RangeCol c = [] {
        // The elements are loaded decimals, not record bytes, so the range benchmark does not
        // decode a record per row while the single calls do.
        RangeCol r(sizeof(xdec));
        for (uint32_t j = 0; j < kRows; ++j)
            memcpy(r.values.data() + j * sizeof(xdec), &dec18s()[j].value, sizeof(xdec));
        return r;
    }();
    return c;
}

RangeCol& double_col()
{
    static RangeCol c = [] {
        RangeCol r(8);
        for (uint32_t j = 0; j < kRows; ++j)
            memcpy(r.values.data() + 8 * j, &doubles()[j].d, 8);
        return r;
    }();
    return c;
}

// Reads row j by memcpy, since the buffer is plain char and a cast pointer would break the
// aliasing rules. The bound element width has to equal sizeof(T), otherwise the offset falls on
// the wrong row.
template <typename T>
T elem_at(const RangeOut& o, uint32_t j)
{
    T v;
    memcpy(&v, o.buf.data() + sizeof(T) * j, sizeof v);
    return v;
}

void BM_D2cRange_Dec18_2ToDouble_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_DEC, 18, 2, nullptr};
    run_range(st, dt, dec18_col(), 6, 8, [](const RangeOut& o, uint32_t j) {
        return elem_at<double>(o, j) == dec18s()[j].d && o.len[j] == 8;
    });
}
BENCHMARK(BM_D2cRange_Dec18_2ToDouble_1000Rows);

void BM_D2cRange_Dec18_2ToInt64_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_DEC, 18, 2, nullptr};
    // No warning count is passed, so the default of zero applies: rounding a decimal to an integer
    // must not warn on any row.
    run_range(st, dt, dec18_col(), 10, 8, [](const RangeOut& o, uint32_t j) {
        return elem_at<int64_t>(o, j) == dec18s()[j].i64 && o.len[j] == 8;
    });
}
BENCHMARK(BM_D2cRange_Dec18_2ToInt64_1000Rows);

void BM_D2cRange_DoubleToCInt32_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_DOUBLE, 8, 0, nullptr};
    // A dropped fraction warns, as for a single value: half the rows.
    uint32_t lost = 0;
    // Counts only the rows the column holds, not the whole set of 1024, since the result must
    // equal n_warn exactly.
    for (uint32_t j = 0; j < kRows; ++j)
        lost += doubles()[j].lost ? 1 : 0;
    run_range(
        st, dt, double_col(), 3, 4,
        [](const RangeOut& o, uint32_t j) { return elem_at<int32_t>(o, j) == doubles()[j].i32 && o.len[j] == 4; },
        lost);
}
BENCHMARK(BM_D2cRange_DoubleToCInt32_1000Rows);

// The same values through rvi_dtype2ctype one by one: DEC(18,2) into double (arg 0) or int64
// (arg 1), DOUBLE into int32 (arg 2).
void BM_D2cRange_Numbers_1000SingleCalls(benchmark::State& st)
{
    Ctx ctx;
    const int64_t which = st.range(0);
    const dtype_info dt = which == 2 ? dtype_info{DT_DOUBLE, 8, 0, nullptr} : dtype_info{DT_DEC, 18, 2, nullptr};
    const int16_t ctype = which == 0 ? 6 : which == 1 ? 10 : 3;
    // The width serves as the target length, the distance between rows and the expected stored
    // length.
    const int64_t width = which == 2 ? 4 : 8;
    // Sized for the 8-byte targets; the int32 case fills only the first half.
    std::vector<char> out(8 * kRows);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        for (uint32_t j = 0; j < kRows; ++j) {
            const void* src = which == 2 ? static_cast<const void*>(&doubles()[j].d)
                                         : static_cast<const void*>(dec18s()[j].rec.data());
            const uint32_t len = which == 2 ? 8 : static_cast<uint32_t>(dec18s()[j].rec.size());
            const int32_t rc = rvi_dtype2ctype(&dt, src, len, ctype, &out[static_cast<size_t>(width) * j], width,
                                               &ctx.z, &consumed, &stored, &needed);
            // Any non-negative code passes, because a DOUBLE with a dropped fraction returns a
            // warning, which is positive.
            BENCH_CHECK(rc >= 0 && stored == width);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Starts at zero because the int32 case copies only four bytes into it. On a little-endian
    // machine those are the low bytes, which the cast below extracts.
    int64_t last = 0;
    memcpy(&last, &out[static_cast<size_t>(width) * (kRows - 1)], static_cast<size_t>(width));
    if (which == 2)
        BENCH_CHECK(static_cast<int32_t>(last) == doubles()[kRows - 1].i32);
    else if (which == 1)
        BENCH_CHECK(last == dec18s()[kRows - 1].i64);
    st.SetItemsProcessed(st.iterations() * kRows);
}
BENCHMARK(BM_D2cRange_Numbers_1000SingleCalls)->Arg(0)->Arg(1)->Arg(2);

RangeCol& varchar_col()
{
    static RangeCol c = [] {
        RangeCol r(sizeof(bdta3_colstr));
        for (uint32_t j = 0; j < kRows; ++j) {
            const std::string& t = texts()[j];
            // The element is a descriptor with the length and a pointer to the characters; the
            // text itself is not copied. The pointer stays valid because texts() returns a static
            // set that is never changed. The const_cast is needed only because the field is not
            // const.
            bdta3_colstr s{static_cast<uint32_t>(t.size()), 0, const_cast<char*>(t.data())};
            memcpy(r.values.data() + j * sizeof s, &s, sizeof s);
        }
        return r;
    }();
    return c;
}

void BM_D2cRange_Varchar32ToChar_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_VARCHAR, 32, 0, nullptr};
    // 33 bytes hold the longest text of 32 characters and its terminator. Rows are 33 bytes apart
    // whatever their length, so row 999 starts at byte 32967.
    run_range(st, dt, varchar_col(), 0, 33, [](const RangeOut& o, uint32_t j) {
        const std::string& t = texts()[j];
        return o.len[j] == static_cast<int64_t>(t.size()) && memcmp(o.buf.data() + 33 * j, t.data(), t.size()) == 0 &&
               o.buf[33 * j + t.size()] == '\0';
    });
}
BENCHMARK(BM_D2cRange_Varchar32ToChar_1000Rows);

void BM_D2cRange_Varchar32ToChar_1000SingleCalls(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_VARCHAR, 32, 0, nullptr};
    // The same 33-byte layout as the range benchmark, so both write to equally spaced targets.
    std::vector<char> out(33 * kRows);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        for (uint32_t j = 0; j < kRows; ++j) {
            const std::string& s = texts()[j];
            const int32_t rc = rvi_dtype2ctype(&dt, s.data(), static_cast<uint32_t>(s.size()), 0, &out[33 * j], 33,
                                               &ctx.z, &consumed, &stored, &needed);
            BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == static_cast<int64_t>(s.size()));
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}
BENCHMARK(BM_D2cRange_Varchar32ToChar_1000SingleCalls);

RangeCol& stamp_col()
{
    static RangeCol c = [] {
        RangeCol r(sizeof(zvtime));
        for (uint32_t j = 0; j < kRows; ++j) {
            // The records are decoded into zvtime values while the column is built, before any
            // timing. The single calls start from the stored record instead and decode it on each
            // call.
            const zvtime t = zvtime_from_rec4(stamps()[j].rec, DT_DATETIME, 0, 0);
            memcpy(r.values.data() + j * sizeof t, &t, sizeof t);
        }
        return r;
    }();
    return c;
}

void BM_D2cRange_TimestampToText_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    // 40 is both the capacity and the distance between rows; the 26 characters and the terminator
    // take 27 bytes of it.
    run_range(st, dt, stamp_col(), 0, 40, [](const RangeOut& o, uint32_t j) {
        const TsCase& c = stamps()[j];
        const char* t = o.buf.data() + 40 * j;
        return o.len[j] == 26 && t[18] == '0' + c.fields.tm_sec % 10 && t[25] == '0' + c.usec % 10;
    });
}
BENCHMARK(BM_D2cRange_TimestampToText_1000Rows);

void BM_D2cRange_TimestampToText_1000SingleCalls(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    std::vector<char> out(40 * kRows);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        for (uint32_t j = 0; j < kRows; ++j) {
            const int32_t rc = rvi_dtype2ctype(&dt, stamps()[j].rec, ZVDT_LEN, 0, &out[40 * j], 40, &ctx.z, &consumed,
                                               &stored, &needed);
            BENCH_CHECK(rc == RVI_WARN_SUCCESS && stored == 26);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}
BENCHMARK(BM_D2cRange_TimestampToText_1000SingleCalls);

void BM_D2cRange_TimestampToCTimestamp_1000Rows(benchmark::State& st)
{
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    // The rows lie 16 bytes apart, so the buffer has the layout of an array of rvi_timestamp. The
    // memcpy avoids reading the char buffer through a pointer of another type.
    run_range(st, dt, stamp_col(), RVSQL_C_TIMESTAMP, 16, [](const RangeOut& o, uint32_t j) {
        rvi_timestamp t;
        memcpy(&t, o.buf.data() + 16 * j, sizeof t);
        return o.len[j] == 16 && same_fields(t, stamps()[j]);
    });
}
BENCHMARK(BM_D2cRange_TimestampToCTimestamp_1000Rows);

void BM_D2cRange_TimestampToCTimestamp_1000SingleCalls(benchmark::State& st)
{
    Ctx ctx;
    const dtype_info dt = {DT_DATETIME, 8, 6, nullptr};
    std::vector<rvi_timestamp> out(kRows);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        for (uint32_t j = 0; j < kRows; ++j) {
            const int32_t rc = rvi_dtype2ctype(&dt, stamps()[j].rec, ZVDT_LEN, RVSQL_C_TIMESTAMP, &out[j], 16,
                                               &ctx.z, &consumed, &stored, &needed);
            BENCH_CHECK(rc == RVI_WARN_SUCCESS);
        }
        // The contents are compared for the first and the last row only, after the inner loop, as
        // run_range does for its range.
        BENCH_CHECK(same_fields(out[0], stamps()[0]) && same_fields(out[kRows - 1], stamps()[kRows - 1]));
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}
BENCHMARK(BM_D2cRange_TimestampToCTimestamp_1000SingleCalls);

} // namespace
