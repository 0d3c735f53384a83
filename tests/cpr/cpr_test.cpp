/*
 * Tests the run-time loading of zlib and snappy and the compression calls that go through the
 * loaded function pointers. Loading is counted: cpr_dll_init raises cpr_dll_init_cnt and fills
 * g_cpr_func, and the last cpr_dll_deinit empties it again, so the fixture checks that a test
 * begins and ends with nothing loaded. Overridden library names and a hidden symbol simulate
 * missing pieces and have to be set before the init that looks them up. The later tests drive the
 * gzip streams step by step through c_step and u_step and check how the state word, the input left
 * and the output length change.
 */
#include "cpr/cpr.h"
#include "support/released_startup.h"

#include "comm/hang_guard.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_cpr_test { // own names: the test programs are unity builds

namespace {

/* Every test starts and ends with nothing loaded. */
class Cpr : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cpr_dll_init_cnt, 0); }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave the counter at any height, so this
        // unwinds it to zero; otherwise SetUp of the next test would fail as well.
        while (cpr_dll_init_cnt > 0)
            cpr_dll_deinit();
        // The overrides outlive a test, so they are taken back here for the tests that need the
        // real libraries.
        rvi::cpr::set_lib_names(nullptr, nullptr);
        rvi::cpr::set_hidden_symbol(nullptr);
        EXPECT_EQ(cpr_zlib_loaded(), 0);
        EXPECT_EQ(cpr_snap_loaded(), 0);
    }
};

// Builds repeatable text that compresses well without being one plain cycle: the 20-character
// phrase repeats, and each run of 997 bytes is XORed with its run number. Byte 1000, for example,
// is 't' (0x74) ^ 1 = 0x75.
std::vector<uint8_t> text_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>("the quick brown fox "[i % 20] ^ (i / 997));
    return v;
}

TEST_F(Cpr, UnloadedCallsAnswerNotLoaded)
{
    uint8_t src[4] = {1, 2, 3, 4}, dst[64];
    uint32_t n = sizeof dst, len = 0;
    EXPECT_EQ(cpr_compress(dst, &n, src, 4), -1);
    EXPECT_EQ(cpr_compress2(dst, &n, src, 4, 6), -1);
    EXPECT_EQ(cpr_uncompress(dst, &n, src, 4), -1);
    EXPECT_EQ(cpr_snpy_compress(src, 4, dst, &n), -1);
    EXPECT_EQ(cpr_snpy_uncompress(src, 4, dst, &n), -1);
    EXPECT_EQ(cpr_snpy_uncompressed_length(src, 4, &len), -1);
    // This function returns the size itself, so the largest 32-bit value stands in for an error
    // code.
    EXPECT_EQ(cpr_snpy_max_compressed_length(100), 0xFFFFFFFFu);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), -8021);
    // None of the refused calls above may have written to the shared length word.
    EXPECT_EQ(n, sizeof dst);
}

TEST_F(Cpr, UseCounterKeepsLibrariesUntilLastDeinit)
{
    RVI_NEED_ZLIB();
    RVI_NEED_SNAPPY();
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    // Kept so that the second init can be shown to reuse the loaded library and raise only the
    // counter.
    void* z = g_cpr_func.zlib_handle;
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_dll_init_cnt, 2);
    EXPECT_EQ(g_cpr_func.zlib_handle, z);
    // The counter goes from 2 to 1 here, so both libraries must stay usable.
    cpr_dll_deinit();
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), 0);
    cpr_dll_deinit();
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 0);
    // The function pointers are cleared along with the handles, so a later call cannot jump into
    // an unloaded library.
    EXPECT_EQ(g_cpr_func.compress, nullptr);
}

TEST_F(Cpr, FlagsSelectLibraries)
{
    RVI_NEED_ZLIB();
    RVI_NEED_SNAPPY();
    cpr_dll_init(CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    // The counter is already 1, yet zlib is still loaded: an init looks at the requested libraries
    // one by one and does not stop because something was loaded before.
    cpr_dll_init(CPR_LOAD_ZLIB);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
}

TEST_F(Cpr, MissingEntryPointsDisableOnlyTheirLibrary)
{
    RVI_NEED_ZLIB();
    RVI_NEED_SNAPPY();
    // pkg tells three situations apart: -8021 when zlib did not load, -4754 when zlib loaded but
    // lacks an entry point the gzip streams need, and 0 when both are there. Losing inflate
    // therefore leaves the plain buffer calls working, and losing a snappy symbol does not touch
    // zlib.
    struct Case {
        const char* hidden;
        int zlib, snappy, pkg;
    } cases[] = {
        {"compress", 0, 1, -8021},
        {"compress2", 0, 1, -8021},
        {"uncompress", 0, 1, -8021},
        {"inflate", 1, 1, -4754},
        {"deflateInit2_", 1, 1, -4754},
        {"snappy_uncompressed_length", 1, 0, 0},
        {"snappy_compress", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        // Symbols are looked up during the init, so the name is hidden first. The deinit at the
        // end of each pass brings the counter back to zero, which makes the next pass look
        // everything up again.
        rvi::cpr::set_hidden_symbol(c.hidden);
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        EXPECT_EQ(cpr_zlib_loaded(), c.zlib);
        EXPECT_EQ(cpr_snap_loaded(), c.snappy);
        EXPECT_EQ(cpr_zlib_pkg_func_loaded(), c.pkg);
        cpr_dll_deinit();
    }
    rvi::cpr::set_hidden_symbol(nullptr);
    // A null of the function pointer type, so that EXPECT_EQ compares two values of the same type.
    cpr_stream_end_fn none = nullptr;
    EXPECT_EQ(g_cpr_func.inflate_end, none);
}

TEST_F(Cpr, MissingLibraryIsNotLoaded)
{
    rvi::cpr::set_lib_names("librvi-no-such-zlib.so", "librvi-no-such-snappy.so");
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    // An init counts even if neither library was found, so it still needs its matching deinit.
    EXPECT_EQ(cpr_dll_init_cnt, 1);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 0);
}

TEST_F(Cpr, ZlibRoundTripAndSmallRoom)
{
    RVI_NEED_ZLIB();
    cpr_dll_init(CPR_LOAD_ZLIB);
    auto src = text_bytes(10000);
    std::vector<uint8_t> packed(12000), back(10000);
    // The length word works both ways: it goes in as the room in the output buffer and comes back
    // as the bytes written. That is why it is set again before each call.
    uint32_t n = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(cpr_compress(packed.data(), &n, src.data(), 10000), 0);
    ASSERT_LT(n, 10000u);
    EXPECT_EQ(packed[0], 0x78); /* zlib wrapper */
    uint32_t m = 10000;
    ASSERT_EQ(cpr_uncompress(back.data(), &m, packed.data(), n), 0);
    EXPECT_EQ(m, 10000u);
    EXPECT_EQ(back, src);

    uint32_t n2 = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(cpr_compress2(packed.data(), &n2, src.data(), 10000, 9), 0);
    m = 10000;
    ASSERT_EQ(cpr_uncompress(back.data(), &m, packed.data(), n2), 0);
    EXPECT_EQ(back, src);

    // The same lack of room gives different codes: -3 from cpr_compress, but -2 from cpr_compress2
    // and cpr_uncompress. Callers cannot treat the two compress calls alike.
    uint32_t tiny = 8;
    EXPECT_EQ(cpr_compress(packed.data(), &tiny, src.data(), 10000), -3);
    tiny = 8;
    EXPECT_EQ(cpr_compress2(packed.data(), &tiny, src.data(), 10000, 6), -2);
    m = 100; /* output room too small */
    EXPECT_EQ(cpr_uncompress(back.data(), &m, packed.data(), n), -2);
    packed[5] ^= 0xFF;
    // The room is back at the full 10000, so it is not what makes this call fail.
    m = 10000;
    EXPECT_EQ(cpr_uncompress(back.data(), &m, packed.data(), n), -2);
}

// A connection's kept streams give the buffer calls' bytes and results for every message of a
// run of sizes, whatever came before on the same streams (a failed one included), and fall
// back to the buffer calls where zlib lacks the reset entry points.
TEST_F(Cpr, KeptStreamsGiveTheBufferCallsBytes)
{
    RVI_NEED_ZLIB();
    // The null entry runs with the complete zlib; the other two each take away one reset function.
    // The cast gives the list a single element type.
    for (const char* hidden : {static_cast<const char*>(nullptr), "deflateReset", "inflateReset"}) {
        SCOPED_TRACE(hidden != nullptr ? hidden : "all entry points");
        rvi::cpr::set_hidden_symbol(hidden);
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
        cpr_zkeep k;
        cpr_zkeep_init(&k);
        const auto src = text_bytes(20000);
        std::vector<uint8_t> want(24000), got(24000), back(20000);
        // Sizes go up and down and include 0, so state left over from a long message would show in
        // the short one after it, as with 17 bytes after 20000.
        for (uint32_t len : {1u, 68u, 300u, 0u, 4096u, 20000u, 17u}) {
            SCOPED_TRACE(len);
            uint32_t wn = static_cast<uint32_t>(want.size());
            uint32_t gn = static_cast<uint32_t>(got.size());
            ASSERT_EQ(cpr_compress(want.data(), &wn, src.data(), len), 0);
            ASSERT_EQ(cpr_zkeep_compress(&k, got.data(), &gn, src.data(), len), 0);
            // Has to hold before the memcmp below, which reads wn bytes from both buffers.
            ASSERT_EQ(gn, wn);
            EXPECT_EQ(memcmp(got.data(), want.data(), wn), 0);
            uint32_t m = len;
            ASSERT_EQ(cpr_zkeep_uncompress(&k, back.data(), &m, got.data(), gn), 0);
            EXPECT_EQ(m, len);
            EXPECT_EQ(memcmp(back.data(), src.data(), len), 0);
            // A failure on the streams leaves them fit for the next message.
            uint32_t tiny = 8;
            // 20000 bytes cannot fit in 8, so this fails on each pass, whatever len is.
            EXPECT_EQ(cpr_zkeep_compress(&k, got.data(), &tiny, src.data(), 20000), CPR_OUT_TOO_SMALL);
            m = len > 1 ? len - 1 : 0; // room for less than the stream holds
            if (len > 1) {
                // Reads want rather than got, because the failed compression just above may have
                // written over the start of got.
                EXPECT_EQ(cpr_zkeep_uncompress(&k, back.data(), &m, want.data(), wn), CPR_FAILED);
            }
        }
        uint32_t m = 20000;
        // After the loop, want begins with the stream of the last message, 17 bytes long. Byte 5
        // lies behind the two-byte zlib header, in the compressed data, and room for 20000 bytes
        // rules out a lack of space as the cause.
        std::vector<uint8_t> bad(want.begin(), want.begin() + 40);
        bad[5] ^= 0xFF;
        EXPECT_EQ(cpr_zkeep_uncompress(&k, back.data(), &m, bad.data(), 40), CPR_FAILED);
        // Hiding inflateReset also keeps the deflate stream from being used, so kept streams need
        // both reset functions and are not switched on for one direction alone.
        EXPECT_EQ(k.def_live, hidden == nullptr ? 1 : 0);
        // The streams are ended before the deinit, while zlib's functions are still loaded.
        cpr_zkeep_free(&k);
        EXPECT_EQ(k.def_live + k.inf_live, 0);
        cpr_zkeep_free(&k); // a second end finds nothing
        cpr_dll_deinit();
    }
}

TEST_F(Cpr, SnappyGoldenAndRoundTrip)
{
    RVI_NEED_SNAPPY();
    cpr_dll_init(CPR_LOAD_SNAPPY);
    /* "abc": varint length 3, then a literal tag (len-1)<<2 = 0x08 and the bytes. */
    const uint8_t golden[] = {0x03, 0x08, 'a', 'b', 'c'};
    uint8_t out[64];
    uint32_t n = sizeof out;
    ASSERT_EQ(cpr_snpy_compress(reinterpret_cast<const uint8_t*>("abc"), 3, out, &n), 0);
    ASSERT_EQ(n, sizeof golden);
    EXPECT_EQ(memcmp(out, golden, n), 0);
    uint32_t len = 0;
    EXPECT_EQ(cpr_snpy_uncompressed_length(golden, 5, &len), 0);
    EXPECT_EQ(len, 3u);
    uint8_t back[3];
    // Exactly the three bytes needed: an output buffer without spare room is enough.
    uint32_t m = 3;
    ASSERT_EQ(cpr_snpy_uncompress(golden, 5, back, &m), 0);
    EXPECT_EQ(memcmp(back, "abc", 3), 0);

    auto src = text_bytes(70000);
    // The bound is taken as the buffer size, so the compression below cannot run out of room even
    // if the data grew.
    uint32_t room = cpr_snpy_max_compressed_length(70000);
    EXPECT_GE(room, 70000u);
    EXPECT_EQ(cpr_snpy_max_compressed_length(0xFFFFFFFFu), 0xFFFFFFFFu); // a bound past 32 bits
    std::vector<uint8_t> packed(room), full(70000);
    uint32_t pn = room;
    ASSERT_EQ(cpr_snpy_compress(src.data(), 70000, packed.data(), &pn), 0);
    uint32_t fn = 70000;
    ASSERT_EQ(cpr_snpy_uncompress(packed.data(), pn, full.data(), &fn), 0);
    EXPECT_EQ(full, src);

    /* failures leave the caller's length word alone */
    uint32_t small = 10;
    EXPECT_EQ(cpr_snpy_compress(src.data(), 70000, packed.data(), &small), -2);
    EXPECT_EQ(small, 10u);
    uint32_t short_out = 100;
    EXPECT_EQ(cpr_snpy_uncompress(packed.data(), pn, full.data(), &short_out), -2);
    EXPECT_EQ(short_out, 100u);
    // Each byte has the top bit set, meaning that another length byte follows. A 32-bit length
    // takes at most five such bytes, so this one never ends.
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(cpr_snpy_uncompressed_length(junk, sizeof junk, &len), -2);
}

TEST_F(Cpr, GzipStreamRoundTrip)
{
    RVI_NEED_ZLIB();
    cpr_dll_init(CPR_LOAD_ZLIB);
    auto src = text_bytes(50000);
    cpr_zstream zs;
    // Fills the struct with rubbish to show that the init sets what it needs and does not rely on
    // zeroed memory.
    memset(&zs, 0xAB, sizeof zs);
    ASSERT_EQ(gzip_compress_init(&zs, 6), 0);
    std::vector<uint8_t> gz;
    uint8_t chunk[1024];
    int32_t state = 1;
    /* feed in two halves, drain with small output areas */
    const uint8_t* in = src.data();
    uint32_t left = 25000;
    for (int part = 0; part < 2; ++part) {
        int32_t finish = part == 1;
        // Each half starts in state 1, which makes the step take the input passed to it.
        state = 1;
        uint32_t in_len = left;
        for (;;) {
            uint32_t out_len = 0;
            // in is not moved forward between steps. While state is 2 the stream goes on with the
            // input it already holds, and in_len comes back as what is left of it.
            ASSERT_EQ(gzip_compress(&zs, in, &in_len, chunk, sizeof chunk, &out_len, &state, finish), 0);
            gz.insert(gz.end(), chunk, chunk + out_len);
            // State 1 means that the input is used up. When finishing, that is not enough: a chunk
            // filled to all 1024 bytes may have more output waiting behind it, so the loop ends
            // only after a step that leaves room.
            if (state == 1 && (!finish || out_len < sizeof chunk))
                break;
        }
        EXPECT_EQ(in_len, 0u);
        in += 25000;
    }
    int32_t err = 0;
    EXPECT_EQ(gzip_compress_deinit(&zs, 1, &err), 0);
    EXPECT_EQ(err, 0);
    // A ten-byte header and an eight-byte trailer make 18 the least a gzip stream can have.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz[0], 0x1F); /* gzip wrapper from window bits 31 */
    EXPECT_EQ(gz[1], 0x8B);

    cpr_zstream zd;
    // Level 0 sets up a decompressing stream here, and the matching deinit takes 0 instead of 1.
    ASSERT_EQ(gzip_compress_init(&zd, 0), 0);
    // The 16 spare bytes let output beyond the expected 50000 show up in out_len.
    std::vector<uint8_t> back(50000 + 16);
    uint32_t in_len = static_cast<uint32_t>(gz.size()), out_len = 0;
    state = 1;
    ASSERT_EQ(gzip_uncompress(&zd, gz.data(), &in_len, back.data(), static_cast<uint32_t>(back.size()), &out_len,
                              &state, 0),
              0);
    EXPECT_EQ(out_len, 50000u);
    EXPECT_EQ(in_len, 0u);
    EXPECT_EQ(memcmp(back.data(), src.data(), 50000), 0);
    EXPECT_EQ(gzip_compress_deinit(&zd, 0, &err), 0);

    /* a damaged stream is a data error */
    gz[20] ^= 0x55;
    // Both changed bytes lie behind the ten-byte header, so the header is still accepted and the
    // compressed data is what fails.
    gz[21] ^= 0x55;
    ASSERT_EQ(gzip_compress_init(&zd, 0), 0);
    in_len = static_cast<uint32_t>(gz.size());
    state = 1;
    int32_t r = gzip_uncompress(&zd, gz.data(), &in_len, back.data(), static_cast<uint32_t>(back.size()), &out_len,
                                &state, 0);
    EXPECT_EQ(r, -4751);
    gzip_compress_deinit(&zd, 0, &err);
}

TEST_F(Cpr, GzipStreamNeedsItsEntryPoints)
{
    // zlib's codes are translated: Z_DATA_ERROR (-3) and Z_MEM_ERROR (-4) become errors of this
    // library, while Z_BUF_ERROR (-5) and Z_STREAM_END (1) count as success. The steps report
    // those two through the state word.
    EXPECT_EQ(gzip_t_check(-3, 0), -4751);
    EXPECT_EQ(gzip_t_check(-4, 1), -503);
    EXPECT_EQ(gzip_t_check(-5, 1), 0);
    EXPECT_EQ(gzip_t_check(1, 1), 0);
    cpr_zstream zs;
    EXPECT_EQ(gzip_compress_init(&zs, 6), -4754);
    RVI_NEED_ZLIB();
    rvi::cpr::set_hidden_symbol("deflateEnd");
    cpr_dll_init(CPR_LOAD_ZLIB);
    EXPECT_EQ(gzip_compress_init(&zs, 6), -4754);
    int32_t err = 0;
    // The deinit needs the hidden function too. Since err comes in as 0, the failure is recorded
    // in it.
    EXPECT_NE(gzip_compress_deinit(&zs, 1, &err), 0);
    EXPECT_EQ(err, -4753);
}

} // namespace

namespace {

struct Step {
    int32_t r;
    int32_t state;
    uint32_t in_left;
    uint32_t out_len;
};

// Runs one compressing step and gathers what the call changes through its pointers. in_left starts
// as the input length and out_len as 0, so a test can pass plain values and compare the outcome.
Step c_step(cpr_zstream* s, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t room, int32_t state,
            int32_t finish)
{
    Step st{0, state, in_len, 0};
    st.r = gzip_compress(s, in, &st.in_left, out, room, &st.out_len, &st.state, finish);
    return st;
}

// The decompressing twin of c_step, with the same start values.
Step u_step(cpr_zstream* s, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t room, int32_t state,
            int32_t finish)
{
    Step st{0, state, in_len, 0};
    st.r = gzip_uncompress(s, in, &st.in_left, out, room, &st.out_len, &st.state, finish);
    return st;
}

// Fixed pseudo-random bytes that deflate can hardly shrink, the same on each run. The top byte of
// x is used because the low bits of such a generator repeat after short cycles. From 99 the first
// x is 1873839200, which gives 0x6F.
std::vector<uint8_t> noise(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 99;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// The state word of a compressing step: 1 and 2 follow whether input is left
// over (or zlib could make no progress), 5 becomes 6 until the stream ends,
// other values are the caller's.
TEST_F(Cpr, GzipCompressStateWord)
{
    RVI_NEED_ZLIB();
    cpr_dll_init(CPR_LOAD_ZLIB);
    auto text = text_bytes(500), big = noise(200000);
    std::vector<uint8_t> out(4096);
    // Input and room are chosen to force the outcome: 500 bytes of text fit into 4096 with space
    // to spare, while 200000 bytes of noise cannot pass through 64.
    struct Row {
        const char* why;
        bool big_input;
        uint32_t room;
        int32_t state, finish, want;
    } rows[] = {
        {"all input taken", false, 4096, 1, 0, 1},
        {"input left over", true, 64, 1, 0, 2},
        {"no progress possible", false, 64, 1, 0, 2}, // no input at all: Z_BUF_ERROR
        {"stream ended", false, 4096, 5, 1, 5},
        {"not ended yet", true, 64, 5, 1, 6},
        {"the caller's own value", false, 4096, 3, 0, 3},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.why);
        cpr_zstream zs;
        ASSERT_EQ(gzip_compress_init(&zs, 6), 0);
        const auto& in = w.big_input ? big : text;
        bool none = std::string(w.why) == "no progress possible";
        if (none) // the first step writes the gzip header: progress even without input
            ASSERT_EQ(c_step(&zs, in.data(), 0, out.data(), w.room, 1, 0).state, 1);
        uint32_t len = none ? 0 : static_cast<uint32_t>(in.size());
        Step st = c_step(&zs, in.data(), len, out.data(), w.room, w.state, w.finish);
        EXPECT_EQ(st.r, 0);
        EXPECT_EQ(st.state, w.want);
        int32_t err = 0;
        // The result is not checked, because most rows stop in the middle of a stream, where
        // ending reports a failure.
        gzip_compress_deinit(&zs, 1, &err);
    }

    // State 2 keeps the input the stream holds and returns to 1 once it is taken.
    cpr_zstream zs;
    ASSERT_EQ(gzip_compress_init(&zs, 6), 0);
    // Larger than the noise itself, so the second step can take all the remaining input in one go.
    std::vector<uint8_t> sink(300000);
    Step st = c_step(&zs, big.data(), static_cast<uint32_t>(big.size()), sink.data(), 64, 1, 0);
    ASSERT_EQ(st.state, 2);
    ASSERT_GT(st.in_left, 0u);
    uint32_t dummy_len = 0;
    // A null input is fine in state 2, since the step reads on in the input held from the step
    // before. big must therefore stay unchanged until then.
    st = c_step(&zs, nullptr, dummy_len, sink.data() + 64, static_cast<uint32_t>(sink.size() - 64), 2, 0);
    EXPECT_EQ(st.state, 1);
    EXPECT_EQ(st.in_left, 0u);
    // A finished stream refuses more input (Z_STREAM_ERROR, passed through as 0): input is
    // left, yet the step is no "input left over" with Z_OK.
    ASSERT_EQ(c_step(&zs, nullptr, 0, sink.data(), static_cast<uint32_t>(sink.size()), 5, 1).state, 5);
    st = c_step(&zs, text.data(), 10, sink.data(), 64, 1, 0);
    EXPECT_EQ(st.r, 0);
    EXPECT_EQ(st.in_left, 10u);
    EXPECT_EQ(st.state, 1);
    int32_t err = 0;
    // This stream was finished in state 5, so it ends without an error even after the refused
    // input.
    EXPECT_EQ(gzip_compress_deinit(&zs, 1, &err), 0);
    EXPECT_EQ(err, 0);

    // Ending a stream in the middle fails; the first error recorded stays.
    ASSERT_EQ(gzip_compress_init(&zs, 6), 0);
    ASSERT_EQ(c_step(&zs, big.data(), static_cast<uint32_t>(big.size()), sink.data(), 64, 1, 0).state, 2);
    // A value other than 0 stands for an error recorded earlier, which the failing deinit must not
    // replace.
    err = -7;
    EXPECT_NE(gzip_compress_deinit(&zs, 1, &err), 0);
    EXPECT_EQ(err, -7);
}

// The state word of a decompressing step, and which areas a step replaces.
TEST_F(Cpr, GzipUncompressStateWord)
{
    RVI_NEED_ZLIB();
    cpr_dll_init(CPR_LOAD_ZLIB);
    auto plain = text_bytes(3000);
    std::vector<uint8_t> gz(4096);
    {
        cpr_zstream zs;
        ASSERT_EQ(gzip_compress_init(&zs, 6), 0);
        // One finishing step with 4096 bytes of room yields the whole stream, which state 5
        // confirms. The buffer is then cut to the true length, so the rows below see no stray
        // bytes.
        Step st = c_step(&zs, plain.data(), 3000, gz.data(), static_cast<uint32_t>(gz.size()), 5, 1);
        ASSERT_EQ(st.state, 5);
        gz.resize(st.out_len);
        int32_t err = 0;
        gzip_compress_deinit(&zs, 1, &err);
    }
    const uint32_t n = static_cast<uint32_t>(gz.size());
    std::vector<uint8_t> with_tail = gz;
    with_tail.insert(with_tail.end(), {'t', 'a', 'i', 'l'});
    std::vector<uint8_t> out(4096);
    // The plain text has 3000 bytes, so room for 100 leaves output pending and room for 4096 does
    // not. States 1 and 2 follow the input, and bytes behind the end of the stream do not count as
    // left over. States 3 and 4 follow the output room, with finish turning 4 back into 3. State 5
    // stays 5 at the stream's end and otherwise becomes 6.
    struct Row {
        const char* why;
        const std::vector<uint8_t>* in;
        uint32_t room;
        int32_t state, finish, want;
    } rows[] = {
        {"all input taken", &gz, 4096, 1, 0, 1},
        {"input left over", &gz, 100, 1, 0, 2},
        {"finish outside state 5 does not finish", &gz, 100, 1, 1, 2},
        {"stream ended with bytes behind it", &with_tail, 4096, 1, 0, 1},
        {"output room filled", &gz, 100, 3, 0, 3},
        {"room to spare", &gz, 4096, 3, 0, 4},
        {"room to spare, finishing", &gz, 4096, 4, 1, 3},
        {"ended in state 5", &gz, 4096, 5, 1, 5},
        {"not ended in state 5", &gz, 100, 5, 1, 6},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.why);
        cpr_zstream zs;
        ASSERT_EQ(gzip_compress_init(&zs, 0), 0);
        Step st = u_step(&zs, w.in->data(), static_cast<uint32_t>(w.in->size()), out.data(), w.room, w.state,
                         w.finish);
        EXPECT_EQ(st.r, 0);
        EXPECT_EQ(st.state, w.want);
        int32_t err = 0;
        gzip_compress_deinit(&zs, 0, &err);
    }

    // State 4 takes new input but keeps writing where the last step stopped.
    cpr_zstream zs;
    ASSERT_EQ(gzip_compress_init(&zs, 0), 0);
    // The 0xEE filling makes a write to the second buffer visible.
    std::vector<uint8_t> first(4096, 0), other(4096, 0xEE);
    Step st = u_step(&zs, gz.data(), n / 2, first.data(), 4096, 3, 0);
    ASSERT_EQ(st.state, 4);
    // Half the input must not yield the whole text, or the next step would have nothing left to
    // prove.
    ASSERT_LT(st.out_len, 3000u);
    // Passes a new input and a new output address, but in state 4 only the input is taken over:
    // the rest of the text lands in first, behind the bytes of the first step. n - n / 2 also
    // covers an odd length.
    st = u_step(&zs, gz.data() + n / 2, n - n / 2, other.data(), 4096, 4, 0);
    EXPECT_EQ(st.in_left, 0u);
    EXPECT_EQ(memcmp(first.data(), plain.data(), 3000), 0);
    EXPECT_EQ(other[0], 0xEE);
    int32_t err = 0;
    EXPECT_EQ(gzip_compress_deinit(&zs, 0, &err), 0);
}

} // namespace

}  // namespace rvi_t_cpr_test
