// Stored forms, default text and model-less parsing of date/time values,
// per value, beside the peers a user would otherwise pick: a plain 13-byte
// copy of the value for the stored forms, snprintf and strftime for the
// text, strptime (C locale) for the parse.  Conversions of fetched rows and
// bound parameters run these once per value.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "calc/date_text.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

// Timestamps of the Gregorian years 1583 .. 9999 with microsecond
// fractions, no zone.
const std::vector<zvtime>& values()
{
    // Built on the first call and shared by every benchmark here, so timed loops and checks refer
    // to the same values. Callers fetch the reference before their loop, which keeps the
    // construction out of the measured time.
    static const std::vector<zvtime> v = [] {
        std::mt19937 rng(26);
        auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        std::vector<zvtime> out(kCount);
        // The encoder does no checking, so the ranges must give valid dates by themselves: day 28
        // exists in each month. Fractions are whole microseconds times 1000, so 123456 is stored
        // as 123456000 and six printed digits lose nothing.
        for (zvtime& e : out)
            zvtime_encode_without_check(&e, pick(1583, 9999), pick(1, 12), pick(1, 28), pick(0, 23),
                                        pick(0, 59), pick(0, 59), pick(0, 999999) * 1000, ZVTIME_TZ_NONE);
        return out;
    }();
    return v;
}

// Compares the raw bytes of both objects, so fraction and zone must match as well as the calendar
// and clock fields, and so would any padding.
bool same(const zvtime& a, const zvtime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// One output slot per value. It has to hold the longest form written into it, including the 13
// bytes of the plain copy.
struct rec {
    uint8_t b[16];
};

const std::vector<rec>& records(int32_t code)
{
    // One cache per stored form. Any code other than ZVTIME_DT_TIMESTAMP lands in r26, which keeps
    // the form of the first such code, so only one further code can be used.
    static std::vector<rec> r16, r26;
    std::vector<rec>& r = code == ZVTIME_DT_TIMESTAMP ? r16 : r26;
    // Filled once and not resized afterwards, so references handed out earlier stay valid.
    if (r.empty()) {
        r.resize(kCount);
        for (size_t i = 0; i < kCount; ++i)
            zvtime_write_to_rec4(values()[i], code, r[i].b, 0, 0);
    }
    return r;
}

// ---- stored forms ----

void BM_Memcpy13_Peer(benchmark::State& st)
{
    const auto& in = values();
    std::vector<rec> out(kCount);
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        memcpy(out[k].b, &in[k], 13);
        // Makes the compiler assume the stored bytes are read, otherwise it could drop the copies
        // as dead stores.
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(memcmp(out[0].b, &in[0], 13) == 0);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Memcpy13_Peer);

// Times the writer for one stored form; len is the return value expected from each call.
void write_rec(benchmark::State& st, int32_t code, int32_t len)
{
    const auto& in = values();
    std::vector<rec> out(kCount);
    size_t i = 0;
    int32_t n = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        // Equal returns OR to themselves (8 | 8 = 8), so n ends as len when each call returned
        // len. This needs no branch in the timed loop; the bytes themselves are checked by reading
        // them back below.
        n |= zvtime_write_to_rec4(in[k], code, out[k].b, 0, 0);
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(n == len);
    // Short calibration runs may not reach every slot. After 100 iterations only slots 0 to 99
    // hold records, after 10000 all 4096 do, so the check stops at the smaller number.
    const size_t done =
        static_cast<size_t>(st.iterations()) < kCount ? static_cast<size_t>(st.iterations()) : kCount;
    for (size_t k = 0; k < done; ++k)
        BENCH_CHECK(same(zvtime_from_rec4(out[k].b, code, 0, 0), in[k]));
    st.SetItemsProcessed(st.iterations());
}

void BM_RecWrite_Timestamp16(benchmark::State& st)
{
    write_rec(st, ZVTIME_DT_TIMESTAMP, ZVDT_LEN);
}
BENCHMARK(BM_RecWrite_Timestamp16);

void BM_RecWrite_Timestamp26(benchmark::State& st)
{
    write_rec(st, ZVTIME_DT_TIMESTAMP_NS, ZVDT2_LEN);
}
BENCHMARK(BM_RecWrite_Timestamp26);

void read_rec(benchmark::State& st, int32_t code)
{
    // The records come from zvtime_write_to_rec4 and are prepared before the loop; reading them
    // must give back values() exactly.
    const auto& in = records(code);
    std::vector<zvtime> out(kCount);
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        zvtime* dst = &out[k];
        *dst = zvtime_from_rec4(in[k].b, code, 0, 0);
        benchmark::ClobberMemory();
    }
    const size_t done =
        static_cast<size_t>(st.iterations()) < kCount ? static_cast<size_t>(st.iterations()) : kCount;
    for (size_t k = 0; k < done; ++k)
        BENCH_CHECK(same(out[k], values()[k]));
    st.SetItemsProcessed(st.iterations());
}

void BM_RecRead_Timestamp16(benchmark::State& st)
{
    read_rec(st, ZVTIME_DT_TIMESTAMP);
}
BENCHMARK(BM_RecRead_Timestamp16);

void BM_RecRead_Timestamp26(benchmark::State& st)
{
    read_rec(st, ZVTIME_DT_TIMESTAMP_NS);
}
BENCHMARK(BM_RecRead_Timestamp26);

void BM_ZvdtEncodeFast(benchmark::State& st)
{
    const auto& in = values();
    std::vector<rec> out(kCount);
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        zvdt_encode_fast(in[k], out[k].b);
        benchmark::ClobberMemory();
    }
    // The fast encoder must produce the same bytes as the general writer. Slot 0 is enough to look
    // at after any run, since the first iteration fills it.
    BENCH_CHECK(memcmp(out[0].b, records(ZVTIME_DT_TIMESTAMP)[0].b, ZVDT_LEN) == 0);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ZvdtEncodeFast);

void BM_ZvdtDecodeFast(benchmark::State& st)
{
    const auto& in = records(ZVTIME_DT_TIMESTAMP);
    std::vector<zvtime> out(kCount);
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        zvdt_decode_fast(in[k].b, &out[k]);
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(same(out[0], values()[0]));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ZvdtDecodeFast);

// ---- default text ----

// The text zvtime_to_char writes for type 16 with six digits.
const std::vector<std::string>& texts()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (const zvtime& e : values()) {
            // Formatted with snprintf rather than the library, so it is an independent reference
            // for zvtime_to_char. Years have four digits, which makes each text 26 characters; a
            // fraction of 5000 prints as .000005.
            char b[64];
            snprintf(b, sizeof b, "%d-%02d-%02d %02d:%02d:%02d.%06d", e.year, e.month, e.day, e.hour,
                     e.minute, e.second, zvtime_get_msec(e) / 1000);
            out.push_back(b);
        }
        return out;
    }();
    return v;
}

void BM_ToChar_Timestamp(benchmark::State& st)
{
    const auto& in = values();
    char buf[ZVTIME_TEXT_TIMESTAMP];
    size_t i = 0;
    for (auto _ : st) {
        zvtime_to_char(in[i++ & (kCount - 1)], ZVTIME_DT_TIMESTAMP, 6, buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    // The loop leaves only its last text in buf, so a sample is formatted again outside the
    // timing: every 97th value, 43 in all.
    for (size_t k = 0; k < kCount; k += 97) {
        zvtime_to_char(in[k], ZVTIME_DT_TIMESTAMP, 6, buf);
        BENCH_CHECK(texts()[k] == buf);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ToChar_Timestamp);

void BM_Snprintf_Timestamp_Peer(benchmark::State& st)
{
    const auto& in = values();
    char buf[64];
    size_t i = 0;
    for (auto _ : st) {
        const zvtime& e = in[i++ & (kCount - 1)];
        snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%06d", e.year, e.month, e.day, e.hour,
                 e.minute, e.second, zvtime_get_msec(e) / 1000);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    // buf holds whichever value came last, so value 0 is formatted again before it is compared
    // with text 0.
    const zvtime& e = in[0];
    snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%06d", e.year, e.month, e.day, e.hour, e.minute,
             e.second, zvtime_get_msec(e) / 1000);
    BENCH_CHECK(texts()[0] == buf);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Snprintf_Timestamp_Peer);

// strftime has no fraction: it writes the 19 characters before the dot.
void BM_Strftime_Timestamp_Peer(benchmark::State& st)
{
    // The struct tm array is filled ahead of the loop, so the peer is not charged for converting
    // the fields.
    std::vector<struct tm> in(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        const zvtime& e = values()[k];
        in[k] = {};
        // tm_year counts from 1900 and tm_mon from 0, so March 2024 becomes 124 and 2.
        in[k].tm_year = e.year - 1900;
        in[k].tm_mon = e.month - 1;
        in[k].tm_mday = e.day;
        in[k].tm_hour = e.hour;
        in[k].tm_min = e.minute;
        in[k].tm_sec = e.second;
    }
    char buf[64];
    size_t i = 0;
    for (auto _ : st) {
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &in[i++ & (kCount - 1)]);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &in[0]);
    // Compares the first 19 characters with the whole of buf, so a longer or shorter result fails
    // too.
    BENCH_CHECK(texts()[0].compare(0, 19, buf) == 0);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Strftime_Timestamp_Peer);

// ---- parsing ----

// Parses texts[k] for type, each of which must read as want[k].
void parse_texts(benchmark::State& st, const std::vector<std::string>& in, int32_t type,
                 const std::vector<zvtime>& want)
{
    // Both vectors need kCount entries, because the mask and the sampled check index them without
    // looking at their sizes.
    size_t i = 0;
    int32_t rcs = 0;
    zvtime v;
    for (auto _ : st) {
        const std::string& s = in[i++ & (kCount - 1)];
        // ORing keeps any nonzero return code until the check after the loop, where a sum could
        // cancel out.
        rcs |= zvtime_from_char_ex2(s.data(), static_cast<uint32_t>(s.size()), type, &v, nullptr);
        benchmark::DoNotOptimize(v);
    }
    BENCH_CHECK(rcs == 0);
    for (size_t k = 0; k < kCount; k += 97) {
        BENCH_CHECK(
            zvtime_from_char_ex2(in[k].data(), static_cast<uint32_t>(in[k].size()), type, &v, nullptr) == 0);
        BENCH_CHECK(same(v, want[k]));
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_FromCharEx2_Timestamp(benchmark::State& st)
{
    parse_texts(st, texts(), ZVTIME_DT_TIMESTAMP, values());
}
BENCHMARK(BM_FromCharEx2_Timestamp);

// The same texts without the fraction, which strptime cannot read.
const std::vector<std::string>& whole_second_texts()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (const std::string& s : texts())
            out.push_back(s.substr(0, s.find('.')));
        return out;
    }();
    return v;
}

// Copies values() and gives each element the zone; a negative frac leaves its own fraction in
// place, while 0 clears it.
std::vector<zvtime> with_fraction_and_zone(int32_t frac, int16_t zone)
{
    std::vector<zvtime> out = values();
    for (zvtime& e : out) {
        if (frac >= 0)
            zvtime_set_msec(&e, frac);
        zvtime_set_tz(&e, zone);
    }
    return out;
}

void BM_FromCharEx2_WholeSeconds(benchmark::State& st)
{
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static const std::vector<zvtime> want = with_fraction_and_zone(0, ZVTIME_TZ_NONE);
    parse_texts(st, whole_second_texts(), ZVTIME_DT_TIMESTAMP, want);
}
BENCHMARK(BM_FromCharEx2_WholeSeconds);

// Texts off the default layout (a zone suffix) go through the run splitter
// and the field machine.
void BM_FromCharEx2_WithZone(benchmark::State& st)
{
    static const std::vector<std::string> in = [] {
        std::vector<std::string> out;
        for (const std::string& s : texts())
            out.push_back(s + " -05:30");
        return out;
    }();
    // The suffix -05:30 is -(5 * 60 + 30) = -330 minutes. Date and clock fields are expected
    // unchanged, so the parser must attach the zone without shifting the time.
    static const std::vector<zvtime> want = with_fraction_and_zone(-1, -330);
    parse_texts(st, in, ZVTIME_DT_TIMESTAMP_TZ, want);
}
BENCHMARK(BM_FromCharEx2_WithZone);

void BM_Strptime_WholeSeconds_Peer(benchmark::State& st)
{
    const auto& in = whole_second_texts();
    size_t i = 0;
    struct tm tm;
    bool ok = true;
    for (auto _ : st) {
        // strptime needs a terminated string and returns null on a mismatch; &= still runs the
        // call after an earlier failure.
        ok &= strptime(in[i++ & (kCount - 1)].c_str(), "%Y-%m-%d %H:%M:%S", &tm) != nullptr;
        benchmark::DoNotOptimize(tm);
    }
    BENCH_CHECK(ok);
    // Parses text 0 again, since tm holds the last text of the loop, and looks only at fields the
    // format sets.
    BENCH_CHECK(strptime(in[0].c_str(), "%Y-%m-%d %H:%M:%S", &tm) != nullptr &&
                tm.tm_year + 1900 == values()[0].year && tm.tm_sec == values()[0].second);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Strptime_WholeSeconds_Peer);

} // namespace
