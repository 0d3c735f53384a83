// The reentrant scanner's own interface: buffers on memory and on streams, the
// buffer stack, the accessors, and calls without a scanner or a context.
#include "clex/clex.h"
#include "clex/zcl.h"
#include "clex/zcl_tab.h"
#include "clex_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_zcl_buffer_test { // own names: the test programs are unity builds

using rvi_t_clex_words::Arena;
using rvi_t_clex_words::Word;

namespace {

/* A lexer context with its own scanner, which the test drives through the zcl calls. */
struct Driven {
    Arena arena;
    clex_ctx ctx;
    zcl_scan_t s = nullptr;
    Driven()
    {
        EXPECT_EQ(clex_init(&ctx, nullptr, arena.heap, 0, 1, 0, 0), 0);
        EXPECT_EQ(zcllex_init_extra(&ctx, &s), 0);
        ctx.scanner = s;
    }
    Driven(const Driven&) = delete;
    Driven& operator=(const Driven&) = delete;
    ~Driven() { zcllex_destroy(s); }
    int run()
    {
        int r;
        while ((r = zcllex(nullptr, s)) > 0) {
        }
        return r;
    }
    std::vector<Word> words() const { return rvi_t_clex_words::words_of(ctx.lst); }
};

FILE* stream_of(const std::string& text)
{
    FILE* f = tmpfile();
    if (f != nullptr) {
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
    }
    return f;
}

TEST(ZclBuffer, StreamsAreReadWhole)
{
    // Longer than any read, with a token across every read boundary.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "word" + std::to_string(i) + " 'str ing' ";
    FILE* f = stream_of(text);
    ASSERT_NE(f, nullptr);
    {
        Driven d;
        zclrestart(f, d.s);
        EXPECT_EQ(d.run(), 0);
        auto w = d.words();
        ASSERT_EQ(w.size(), 3000u * 4);
        EXPECT_EQ(w[4 * 2999], (Word{"word2999", SQLWORD_PLAIN}));
        EXPECT_EQ(w[4 * 2999 + 2], (Word{"str ing", SQLWORD_STR}));
    }
    rewind(f);
    {
        // Without a buffer the scanner reads its input stream.
        Driven d;
        zclset_in(f, d.s);
        EXPECT_EQ(zclget_in(d.s), f);
        EXPECT_EQ(d.run(), 0);
        EXPECT_EQ(d.words().size(), 3000u * 4);
    }
    fclose(f);
}

TEST(ZclBuffer, ScanBufferInPlaceNeedsTwoZeros)
{
    Driven d;
    char bad[] = {'a', ' ', 'b', 0};
    EXPECT_EQ(zcl_scan_buffer(bad, 3, d.s), nullptr);
    EXPECT_EQ(zcl_scan_buffer(nullptr, 2, d.s), nullptr);
    char good[] = {'a', ' ', 'b', 0, 0};
    ZCL_BUFFER_STATE b = zcl_scan_buffer(good, sizeof good, d.s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(zcllex(nullptr, d.s), 1);
    EXPECT_STREQ(zclget_text(d.s), "a");
    EXPECT_EQ(zclget_leng(d.s), 1);
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.words().size(), 2u);
    EXPECT_EQ(good[0], 'a');  // the caller's bytes are not touched
}

TEST(ZclBuffer, StackOfBuffers)
{
    Driven d;
    ZCL_BUFFER_STATE outer = zcl_scan_string("one two", d.s);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(zcllex(nullptr, d.s), 1);
    ZCL_BUFFER_STATE inner = zcl_create_buffer(nullptr, 16, d.s);
    ASSERT_NE(inner, nullptr);
    zclpush_buffer_state(inner, d.s);
    // An empty buffer on memory ends at once; the outer one goes on after the pop.
    EXPECT_EQ(zcllex(nullptr, d.s), 0);
    zclpop_buffer_state(d.s);
    EXPECT_EQ(zcllex(nullptr, d.s), 1);
    EXPECT_STREQ(zclget_text(d.s), "two");
    EXPECT_EQ(zcllex(nullptr, d.s), 0);
    zcl_delete_buffer(outer, d.s);  // a buffer switched away from stays the caller's
    // Bytes with a zero inside are scanned whole; the word text ends at the zero.
    ASSERT_NE(zcl_scan_bytes("x\0y", 3, d.s), nullptr);
    EXPECT_EQ(d.run(), 0);
    auto w = d.words();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[2], (Word{"x", SQLWORD_PLAIN}));
    EXPECT_EQ(w[3], (Word{std::string(1, '\0'), SQLWORD_PLAIN}));
    EXPECT_EQ(w[4], (Word{"y", SQLWORD_PLAIN}));
    EXPECT_EQ(zcl_scan_bytes("x", -1, d.s), nullptr);
    EXPECT_EQ(zcl_scan_string(nullptr, d.s), nullptr);
    EXPECT_EQ(zcl_create_buffer(nullptr, -1, d.s), nullptr);
    zcl_delete_buffer(nullptr, d.s);
}

TEST(ZclBuffer, AccessorsAndStartConditions)
{
    Driven d;
    EXPECT_EQ(zclget_extra(d.s), &d.ctx);
    EXPECT_EQ(zclget_lineno(d.s), 1);
    zclset_lineno(7, d.s);
    EXPECT_EQ(zclget_lineno(d.s), 7);
    zclset_column(3, d.s);
    EXPECT_EQ(zclget_column(d.s), 3);
    zclset_debug(1, d.s);
    EXPECT_EQ(zclget_debug(d.s), 1);
    int lval = 0;
    EXPECT_EQ(zclget_lval(d.s), nullptr);
    ZCL_BUFFER_STATE first = zcl_scan_string("a\n\nb 'c", d.s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zcllex(&lval, d.s), 1);
    EXPECT_EQ(zclget_lval(d.s), &lval);
    EXPECT_EQ(zcllex(nullptr, d.s), 1);
    EXPECT_EQ(zclget_lineno(d.s), 9);
    EXPECT_EQ(zcllex(nullptr, d.s), -4);
    EXPECT_EQ(zcl_get_start(d.s), ZCL_SC_STRING);
    EXPECT_EQ(d.ctx.err.line, 9);
    zcl_set_start(ZCL_N_START_CONDITIONS, d.s);  // out of range: ignored
    EXPECT_EQ(zcl_get_start(d.s), ZCL_SC_STRING);
    zclset_out(stderr, d.s);
    EXPECT_EQ(zclget_out(d.s), stderr);

    // The token text grows for a token longer than the inline area.
    zcl_delete_buffer(first, d.s);
    ASSERT_NE(zcl_scan_string(std::string(ZCL_TEXT_INLINE * 3, 'k').c_str(), d.s), nullptr);
    zcl_set_start(ZCL_SC_INITIAL, d.s);
    EXPECT_EQ(zcllex(nullptr, d.s), 1);
    EXPECT_EQ(zclget_leng(d.s), ZCL_TEXT_INLINE * 3);
}

TEST(ZclBuffer, CallsWithoutScannerOrContext)
{
    EXPECT_EQ(zcllex(nullptr, nullptr), -1);
    EXPECT_EQ(zcllex_init(nullptr), 1);
    zcl_scan_t s = nullptr;
    ASSERT_EQ(zcllex_init(&s), 0);
    ASSERT_NE(zcl_scan_string("a", s), nullptr);
    EXPECT_EQ(zcllex(nullptr, s), -1);  // no context to take the words
    EXPECT_EQ(zcllex_destroy(s), 0);
    EXPECT_EQ(zcllex_destroy(nullptr), 0);
    EXPECT_EQ(zclget_text(nullptr), nullptr);
    EXPECT_EQ(zclget_lineno(nullptr), 0);
    zclset_lineno(1, nullptr);
    zclpop_buffer_state(nullptr);
    zclrestart(nullptr, nullptr);
    EXPECT_EQ(zclensure_buffer_stack(nullptr), -1);
    EXPECT_EQ(zcl_text_reserve(nullptr, 1), -1);
}

}  // namespace

}  // namespace rvi_t_zcl_buffer_test
