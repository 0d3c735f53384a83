// ROWID text <-> binary per value beside a plain table-driven base64 of the
// same 12 bytes, and hexadecimal text per byte beside a 256-entry lookup
// encoder and a table decoder.  Items are values (ROWIDs) or bytes (hex).
#include "calc/binhex.h"
#include "calc/rowid.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"

namespace {

// Number of values converted in each pass of a ROWID or base64 loop, and the factor that turns
// iterations into items. Buffers are sized with ZVRD_BIN_LEN and ZVRD_TEXT_LEN while the loops
// step by literal 12 and 18, so those constants must not be smaller than the literals.
constexpr size_t kValues = 1024;

// The fixed seed makes every call return the same bytes, so both sides convert identical input and
// results are comparable between runs. Each byte keeps the low 8 bits of one 64-bit draw.
std::vector<uint8_t> random_bins()
{
    std::mt19937_64 rng(42);
    std::vector<uint8_t> b(kValues * ZVRD_BIN_LEN);
    for (auto& c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

// ---- the peer: standard base64 of 12 bytes (16 characters), table driven.
const char kAlpha[] = BASE64_ALPHABET;

// Inverse of kAlpha: a character's code indexes its 6-bit value, 0 to 63. Characters outside the
// alphabet keep 0xFF, which peer_decode12 relies on to detect bad input.
struct Reverse {
    std::array<uint8_t, 256> t;
    Reverse()
    {
        t.fill(0xFF);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlpha[i])] = static_cast<uint8_t>(i);
    }
};
const Reverse kRev;

// Packs each 3 bytes into a 24-bit number and cuts it into four 6-bit indices. Bytes 1, 2, 3 give
// v = 66051 and the indices 0, 16, 8, 3. As 12 is a multiple of 3, no padding is needed; exactly
// 16 characters are written, with no terminator.
inline void peer_encode12(const uint8_t* b, char* t)
{
    for (int g = 0; g < 4; ++g, b += 3, t += 4) {
        uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
        t[0] = kAlpha[v >> 18];
        t[1] = kAlpha[(v >> 12) & 63];
        t[2] = kAlpha[(v >> 6) & 63];
        t[3] = kAlpha[v & 63];
    }
}

// Reads exactly 16 characters and writes all 12 bytes even when it returns false, so the output is
// meaningful only after a true result.
inline bool peer_decode12(const char* t, uint8_t* b)
{
    uint8_t bad = 0;
    for (int g = 0; g < 4; ++g, b += 3, t += 4) {
        uint8_t c0 = kRev.t[static_cast<unsigned char>(t[0])], c1 = kRev.t[static_cast<unsigned char>(t[1])];
        uint8_t c2 = kRev.t[static_cast<unsigned char>(t[2])], c3 = kRev.t[static_cast<unsigned char>(t[3])];
        // Errors are gathered here and tested once after the loop, which avoids a branch per
        // character. Valid values stay below 64 and leave the top two bits clear; a single 0xFF
        // sets both, and OR keeps them set.
        bad |= c0 | c1 | c2 | c3;
        uint32_t v = (uint32_t{c0} << 18) | (uint32_t{c1} << 12) | (uint32_t{c2} << 6) | c3;
        b[0] = static_cast<uint8_t>(v >> 16);
        b[1] = static_cast<uint8_t>(v >> 8);
        b[2] = static_cast<uint8_t>(v);
    }
    return (bad & 0xC0) == 0;
}

void BM_RowidBinToText(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    std::vector<char> text(kValues * ZVRD_TEXT_LEN);
    for (auto _ : st) {
        for (size_t i = 0; i < kValues; ++i)
            zvrd_base64_from_zvrd_bin(&bins[i * 12], 12, &text[i * 18], 18);
        // Makes the text count as used; together with the clobber below, it stops the compiler
        // from dropping the conversions as dead stores.
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    // Spot check outside the timing: value 5 must decode back to its source bytes.
    uint8_t back[12];
    BENCH_CHECK(zvrd_base64_to_zvrd_bin(&text[5 * 18], 18, back, 12) == 12 &&
                memcmp(back, &bins[5 * 12], 12) == 0);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_RowidBinToText);

void BM_RowidTextToBin(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    std::vector<char> text(kValues * ZVRD_TEXT_LEN);
    // The texts are prepared before the timed loop, so that only decoding is measured.
    for (size_t i = 0; i < kValues; ++i)
        zvrd_base64_from_zvrd_bin(&bins[i * 12], 12, &text[i * 18], 18);
    std::vector<uint8_t> out(bins.size());
    for (auto _ : st) {
        // Counts the conversions that returned 12, so one comparison per pass covers all 1024
        // results and adds little to the timed work.
        int32_t ok = 0;
        for (size_t i = 0; i < kValues; ++i)
            ok += zvrd_base64_to_zvrd_bin(&text[i * 18], 18, &out[i * 12], 12) == 12;
        benchmark::DoNotOptimize(ok);
        BENCH_CHECK(ok == static_cast<int32_t>(kValues));
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out == bins);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_RowidTextToBin);

void BM_RowidValueToText(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    // The binary forms are turned into zvrd values up front; the loop then times formatting from
    // the value, without the cost of zvrd_from_bin.
    std::vector<zvrd> vals(kValues);
    for (size_t i = 0; i < kValues; ++i)
        zvrd_from_bin(&bins[i * 12], &vals[i]);
    std::vector<char> text(kValues * ZVRD_TEXT_LEN);
    for (auto _ : st) {
        for (size_t i = 0; i < kValues; ++i)
            zvrd_base64_from_zvrd(&vals[i], &text[i * 18], 18);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    zvrd back;
    BENCH_CHECK(zvrd_base64_to_zvrd(&text[7 * 18], 18, &back) == 12 && zvrd_is_equal(back, vals[7]));
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_RowidValueToText);

void BM_RowidTextToValue(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    std::vector<char> text(kValues * ZVRD_TEXT_LEN);
    for (size_t i = 0; i < kValues; ++i)
        zvrd_base64_from_zvrd_bin(&bins[i * 12], 12, &text[i * 18], 18);
    std::vector<zvrd> vals(kValues);
    for (auto _ : st) {
        int32_t ok = 0;
        for (size_t i = 0; i < kValues; ++i)
            ok += zvrd_base64_to_zvrd(&text[i * 18], 18, &vals[i]) == 12;
        benchmark::DoNotOptimize(ok);
        BENCH_CHECK(ok == static_cast<int32_t>(kValues));
        benchmark::ClobberMemory();
    }
    // The expected value is built from the binary form, a route that does not go through the text
    // decoder being measured.
    zvrd want;
    zvrd_from_bin(&bins[9 * 12], &want);
    BENCH_CHECK(zvrd_is_equal(vals[9], want));
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_RowidTextToValue);

void BM_PeerBase64Encode12(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    // The peer needs 16 characters per value against the 18 of a ROWID text, hence the different
    // stride.
    std::vector<char> text(kValues * 16);
    for (auto _ : st) {
        for (size_t i = 0; i < kValues; ++i)
            peer_encode12(&bins[i * 12], &text[i * 16]);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    uint8_t back[12];
    BENCH_CHECK(peer_decode12(&text[3 * 16], back) && memcmp(back, &bins[3 * 12], 12) == 0);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_PeerBase64Encode12);

void BM_PeerBase64Decode12(benchmark::State& st)
{
    std::vector<uint8_t> bins = random_bins();
    std::vector<char> text(kValues * 16);
    for (size_t i = 0; i < kValues; ++i)
        peer_encode12(&bins[i * 12], &text[i * 16]);
    std::vector<uint8_t> out(bins.size());
    for (auto _ : st) {
        int32_t ok = 0;
        for (size_t i = 0; i < kValues; ++i)
            ok += peer_decode12(&text[i * 16], &out[i * 12]);
        benchmark::DoNotOptimize(ok);
        BENCH_CHECK(ok == static_cast<int32_t>(kValues));
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out == bins);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kValues));
}
BENCHMARK(BM_PeerBase64Decode12);

// ---- hexadecimal text; the peer writes each byte's two digits from a
// 256-entry table of digit pairs.
struct PairTable {
    // The digits of byte b sit at 2b and 2b + 1: for 0xAF (175), entry 350 is 'A' and entry 351 is
    // 'F'.
    std::array<char, 512> t;
    PairTable()
    {
        const char* d = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            t[2 * i] = d[i >> 4];
            t[2 * i + 1] = d[i & 15];
        }
    }
};
const PairTable kPairs;

// Writes 2n + 1 characters including the terminator, so t must have room for them; with n = 0 just
// the terminator is written.
void peer_hex_encode(const uint8_t* b, size_t n, char* t)
{
    for (size_t i = 0; i < n; ++i)
        memcpy(t + 2 * i, &kPairs.t[2 * b[i]], 2);
    t[2 * n] = '\0';
}

// Maps a digit character to 0 to 15, accepting both letter cases; every other character maps to
// 0xFF.
struct HexValue {
    std::array<uint8_t, 256> t;
    HexValue()
    {
        t.fill(0xFF);
        for (int i = 0; i < 10; ++i)
            t['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i)
            t['a' + i] = t['A' + i] = static_cast<uint8_t>(10 + i);
    }
};
const HexValue kHexValue;

// Stops at the first pair holding a bad digit; bytes decoded before it stay in b.
bool peer_hex_decode(const char* t, size_t pairs, uint8_t* b)
{
    for (size_t i = 0; i < pairs; ++i) {
        uint8_t hi = kHexValue.t[static_cast<unsigned char>(t[2 * i])];
        uint8_t lo = kHexValue.t[static_cast<unsigned char>(t[2 * i + 1])];
        // One test covers both digits, since valid ones leave the high four bits clear. "4F" gives
        // 4 | 15 = 15, passes and yields 79; "4g" gives 0xFF and fails.
        if ((hi | lo) & 0xF0)
            return false;
        b[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Seeded like random_bins, so for a given n the four hex benchmarks work on the same bytes.
std::vector<uint8_t> random_bytes(size_t n)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> b(n);
    for (auto& c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

void BM_HexEncode(benchmark::State& st)
{
    size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = random_bytes(n);
    // The terminator's place is part of the string's size, so the comparison after the loop covers
    // it as well as the digits.
    std::string text(2 * n + 1, '\0');
    for (auto _ : st) {
        nbin_to_char_without_ox(b.data(), static_cast<uint32_t>(n), text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    // The other encoder supplies the expected text, which also requires both to use upper-case
    // digits.
    std::string want(2 * n + 1, '\0');
    peer_hex_encode(b.data(), n, want.data());
    BENCH_CHECK(text == want);
    // Throughput counts binary bytes, not the 2n characters, in encoding and decoding alike, so
    // the rates can be compared.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK(BM_HexEncode)->Arg(16)->Arg(1024)->Arg(32768);

void BM_PeerHexEncodeLookup256(benchmark::State& st)
{
    size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = random_bytes(n);
    std::string text(2 * n + 1, '\0');
    for (auto _ : st) {
        peer_hex_encode(b.data(), n, text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    std::string want(2 * n + 1, '\0');
    nbin_to_char_without_ox(b.data(), static_cast<uint32_t>(n), want.data());
    BENCH_CHECK(text == want);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK(BM_PeerHexEncodeLookup256)->Arg(16)->Arg(1024)->Arg(32768);

void BM_HexDecode(benchmark::State& st)
{
    size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = random_bytes(n);
    std::string text(2 * n + 1, '\0');
    peer_hex_encode(b.data(), n, text.data());
    // The decoded value carries a length prefix ahead of its n data bytes, so the buffer needs
    // room for both.
    std::vector<uint8_t> value(NBIN_VALUE_LEN_SIZE + n);
    for (auto _ : st) {
        int32_t rc = nbin_from_char_ex(text.data(), static_cast<uint32_t>(2 * n), value.data(), 0);
        benchmark::DoNotOptimize(rc);
        BENCH_CHECK(rc == 0);
        benchmark::ClobberMemory();
    }
    // The prefix is read back as a 4-byte count in native byte order and must equal n, with the
    // data starting at offset 4.
    uint32_t count;
    memcpy(&count, value.data(), 4);
    BENCH_CHECK(count == n && memcmp(value.data() + 4, b.data(), n) == 0);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK(BM_HexDecode)->Arg(16)->Arg(1024)->Arg(32768);

void BM_PeerHexDecodeLookup256(benchmark::State& st)
{
    size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = random_bytes(n);
    std::string text(2 * n + 1, '\0');
    peer_hex_encode(b.data(), n, text.data());
    // The peer writes bare bytes without a length prefix, so the output can be compared with the
    // source directly.
    std::vector<uint8_t> out(n);
    for (auto _ : st) {
        bool ok = peer_hex_decode(text.data(), n, out.data());
        benchmark::DoNotOptimize(ok);
        BENCH_CHECK(ok);
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out == b);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK(BM_PeerHexDecodeLookup256)->Arg(16)->Arg(1024)->Arg(32768);

} // namespace
