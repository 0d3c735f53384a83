/*
 * Drives the chunked string record of zvstr.h over a counting memory object and compares both the
 * text and the chunk fields with expected values. Tests build a record, append, cut or join it,
 * read the text back through text_of, and walk the chunk list with check_invariants. Blocks must
 * go back through the same memory object before a test looks at m.live, because a block still held
 * there is how a leak shows. The last test replays random operations on a record and a std::string
 * side by side, with allocation failures mixed in.
 */
#include "containers/zvstr.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>

#include "tracking_memobj.h"

namespace rvi_t_zvstr_test { // own names: the test programs are unity builds

namespace {

using std::string;

// Reads the text without a memory object, so it neither allocates nor joins chunks and can be
// called between steps without changing the record. It sizes the buffer from s->len, so a test
// that fakes len has to restore it first.
string text_of(zvstr* s)
{
    // The filler is not zero, so the check of out[s->len] passes only if the call itself wrote the
    // NUL. The extra byte makes room for it and is dropped by the resize.
    string out(s->len + 1, '\x7F');
    zvstr_getstr_without_memobj(nullptr, out.data(), s);
    EXPECT_EQ(out[s->len], '\0');
    out.resize(s->len);
    return out;
}

// The record's invariants: links, chunk count, len = full chunks + cur_fill,
// and the NUL after cur's bytes while there is room.
void check_invariants(const zvstr* s)
{
    uint32_t n = 0;
    uint64_t len = 0;
    // A record without a chunk in use has a null cur, so there is nothing to find and seen_cur
    // starts out true. Otherwise the walk must meet cur, or the last but one assertion fails.
    bool before_cur = true, seen_cur = s->cur == nullptr;
    const zvstr_node* prev = nullptr;
    for (const zvstr_node* c = s->first; c != nullptr; c = c->next) {
        // A failed ASSERT leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_EQ(c->prev, prev);
        prev = c;
        ++n;
        // Only cur is counted by its fill. Chunks after it are spare ones kept by zvstr_init or
        // zvstr_trunc, and they add nothing to len.
        if (c == s->cur) {
            len += s->cur_fill;
            ASSERT_LE(s->cur_fill, c->cap);
            // A completely full cur has no byte left for a NUL, and reading buf[cap] would run
            // past the capacity, so the check is limited to a chunk with room.
            if (s->cur_fill < c->cap)
                ASSERT_EQ(c->buf[s->cur_fill], '\0');
            before_cur = false;
            seen_cur = true;
        } else if (before_cur) {
            // A chunk before cur counts with its whole capacity. With chunks of 8 and 4 bytes in
            // cur, len must be 8 + 4 = 12.
            len += c->cap;
        }
    }
    // For an empty list prev is still null here, so last must be null too.
    ASSERT_EQ(s->last, prev);
    ASSERT_EQ(s->n_chunks, n);
    ASSERT_TRUE(seen_cur);
    ASSERT_EQ(len, s->len);
}

// Text that exactly fills a chunk leaves no room for its NUL, so the append has to open a second,
// empty chunk. The join then replaces both with one chunk that holds text and NUL together.
TEST(Zvstr, FullFirstChunkThenEmptyChunkThenJoined)
{
    tracking_obj m;
    zvstr* s = zvstr_create(nullptr, &m.mo, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(m.live.size(), 3u);                              // record, chunk, buffer
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "abcdefgh"), 0); // 8 bytes, not less than 8
    EXPECT_EQ(s->len, 8u);
    EXPECT_EQ(s->n_chunks, 2u);
    EXPECT_EQ(memcmp(s->first->buf, "abcdefgh", 8), 0);
    EXPECT_EQ(s->first->cap, 8u);
    ASSERT_EQ(s->cur, s->last);
    // The second chunk does not take over the size 8 given at creation: it gets 1024 bytes
    // although no text was left over for it.
    EXPECT_EQ(s->cur->cap, 1024u);
    EXPECT_EQ(s->cur_fill, 0u);
    EXPECT_EQ(s->cur->buf[0], '\0');
    check_invariants(s);

    char* joined = zvstr_getstr(nullptr, &m.mo, s);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "abcdefgh");
    EXPECT_EQ(s->n_chunks, 1u);
    // 8 bytes of text and the NUL: the joined chunk is made to measure, with no spare room.
    EXPECT_EQ(s->first->cap, 9u);
    EXPECT_EQ(s->cur_fill, 8u);
    EXPECT_EQ(m.live.size(), 3u); // the old chunks given back
    // One chunk holding its NUL is handed out as it is.
    EXPECT_EQ(zvstr_getstr(nullptr, &m.mo, s), joined);
    zvstr_free(nullptr, &m.mo, s);
    EXPECT_TRUE(m.live.empty());
    EXPECT_EQ(m.bad_frees, 0);
}

// Each text goes into a record whose first chunk has 4 bytes, so results such as it''s (5 bytes)
// have to run over a chunk boundary while quotes are being doubled.
TEST(Zvstr, QuoteDoubling)
{
    tracking_obj m;
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"it's", "it''s"}, {"''", "''''"}, {"no quote", "no quote"}, {"'", "''"}, {"", ""}};
    for (const auto& r : rows) {
        zvstr* s = zvstr_create(nullptr, &m.mo, 4);
        ASSERT_EQ(zvstr_append_with_process_single_quotes(nullptr, &m.mo, s, r.in), 0);
        EXPECT_EQ(text_of(s), r.out) << r.in;
        zvstr_free(nullptr, &m.mo, s);
    }
    zvstr* s = zvstr_create(nullptr, &m.mo, 4);
    // A null source counts as nothing to append and succeeds, unlike the failing allocation below.
    EXPECT_EQ(zvstr_append_with_process_single_quotes(nullptr, &m.mo, s, nullptr), 0);
    m.fail_all = true;
    // 18 characters cannot fit the 4-byte chunk, so the append has to ask for memory and meets the
    // failure. The record must still be releasable afterwards, which the empty live set shows.
    EXPECT_EQ(zvstr_append_with_process_single_quotes(nullptr, &m.mo, s, "a long text's tail"),
              ZVSTR_ERR_NO_MEMORY);
    m.fail_all = false;
    zvstr_free(nullptr, &m.mo, s);
    EXPECT_TRUE(m.live.empty());
}

// zvstr_init empties the text but keeps the chunks. The second text is as long as the first (20
// bytes, 8 in the first chunk and 12 in the second), so it must fit without a new block.
TEST(Zvstr, InitKeepsChunksForReuse)
{
    tracking_obj m;
    zvstr* s = zvstr_create(nullptr, &m.mo, 8);
    const string twenty = "0123456789abcdefghij";
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, twenty.c_str()), 0);
    ASSERT_EQ(s->n_chunks, 2u);
    // The count is taken after the first append, so any later allocation shows as a difference.
    const int calls = m.calls;
    zvstr_init(s);
    EXPECT_EQ(s->len, 0u);
    EXPECT_EQ(s->cur, s->first);
    EXPECT_EQ(text_of(s), "");
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "ABCDEFGHIJKLMNOPQRST"), 0);
    EXPECT_EQ(m.calls, calls); // nothing allocated
    EXPECT_EQ(text_of(s), "ABCDEFGHIJKLMNOPQRST");
    check_invariants(s);
    zvstr_free(nullptr, &m.mo, s);
    EXPECT_TRUE(m.live.empty());
}

// A cut larger than the fill of cur has to go on in the chunk before it. Ten bytes lie as 8 + 2;
// cutting 3 takes the 2 from the second chunk and 1 from the first, which leaves 7 there.
TEST(Zvstr, TruncMovesBackAChunk)
{
    tracking_obj m;
    zvstr* s = zvstr_create(nullptr, &m.mo, 8);
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "abcdefghij"), 0);
    ASSERT_EQ(s->cur, s->last);
    ASSERT_EQ(s->cur_fill, 2u);
    zvstr_trunc(s, 3); // past cur_fill
    EXPECT_EQ(s->cur, s->first);
    EXPECT_EQ(s->cur_fill, 7u);
    EXPECT_EQ(s->first->buf[7], '\0');
    EXPECT_EQ(text_of(s), "abcdefg");
    check_invariants(s);
    // A cut beyond the length is ignored as a whole. It is not reduced to the length, so the text
    // does not become empty.
    zvstr_trunc(s, 8); // more than len: nothing
    EXPECT_EQ(text_of(s), "abcdefg");
    const int calls = m.calls;
    // The first chunk has one byte of room left, so three more bytes must go on into the spare
    // second chunk.
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "XYZ"), 0); // reuses the chunk after cur
    EXPECT_EQ(m.calls, calls);
    EXPECT_EQ(text_of(s), "abcdefgXYZ");
    // A cut of exactly the length is allowed and empties the text.
    zvstr_trunc(s, 10);
    EXPECT_EQ(text_of(s), "");
    check_invariants(s);
    zvstr_free(nullptr, &m.mo, s);
}

// The _ex appends size a new chunk like the last one instead of adding headroom. This also means
// that they need an existing chunk, which the second half checks on an empty record.
TEST(Zvstr, ExFormsUseTheLastChunkSize)
{
    tracking_obj m;
    zvstr* s = zvstr_create(nullptr, &m.mo, 4);
    EXPECT_EQ(zvstr_append_n_const_char_ex(nullptr, &m.mo, s, 'x', 10), 0);
    EXPECT_EQ(text_of(s), "xxxxxxxxxx");
    EXPECT_EQ(s->n_chunks, 3u); // 4 + 4 + 2 and the NUL
    for (zvstr_node* c = s->first; c != nullptr; c = c->next)
        EXPECT_EQ(c->cap, 4u);
    // The third chunk holds 2 of its 4 bytes, so this text fills it to the brim.
    EXPECT_EQ(zvstr_append_ex(nullptr, &m.mo, s, "yz"), 0);
    EXPECT_EQ(text_of(s), "xxxxxxxxxxyz");
    EXPECT_EQ(zvstr_append_n_const_char_ex(nullptr, &m.mo, s, 'x', 0), 0);
    check_invariants(s);
    zvstr_free(nullptr, &m.mo, s);

    zvstr* e = zvstr_create_empty(nullptr, &m.mo);
    // The two _ex forms answer differently without a chunk: the repeated character reports no
    // memory, the string append returns 0 and stores nothing. A return of 0 from zvstr_append_ex
    // therefore does not prove that text went in.
    EXPECT_EQ(zvstr_append_n_const_char_ex(nullptr, &m.mo, e, 'x', 3), ZVSTR_ERR_NO_MEMORY);
    EXPECT_EQ(zvstr_append_ex(nullptr, &m.mo, e, "abc"), 0); // no cur: nothing
    EXPECT_EQ(e->len, 0u);
    // The plain forms give an empty record its first chunk.
    EXPECT_EQ(zvstr_append_n_const_char(nullptr, &m.mo, e, '-', 3), 0);
    // The three characters plus the headroom, since there is no earlier chunk whose size could be
    // used.
    EXPECT_EQ(e->first->cap, 3u + ZVSTR_HEADROOM);
    EXPECT_EQ(text_of(e), "---");
    zvstr_free(nullptr, &m.mo, e);
    EXPECT_TRUE(m.live.empty());
}

// Checks who owns what comes back: prefixed and doubled copies belong to the caller, an unchanged
// text stays in the record, and detached nodes pass to the caller.
TEST(Zvstr, PrefixDupLtruncAndNodes)
{
    tracking_obj m;
    zvstr* s = zvstr_create(nullptr, &m.mo, 4);
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "a,b,c"), 0);
    // The result is a block of its own, released by the test below. The record's text and its
    // length of 5 stay as they were.
    char* p = zvstr_getstr_with_prefix(nullptr, &m.mo, s, "x=");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "x=a,b,c");
    EXPECT_EQ(s->len, 5u);
    uint32_t len = 0;
    // Each comma is written twice, so 5 bytes with 2 commas give 7.
    char* d = zvstr_dup_chr(nullptr, &m.mo, s, ',', &len);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "a,,b,,c");
    EXPECT_EQ(len, 7u);
    // No semicolon occurs, so nothing needs doubling and the record's own joined buffer comes
    // back. It is not released below; doing so would free the block before zvstr_free does.
    char* same = zvstr_dup_chr(nullptr, &m.mo, s, ';', &len);
    EXPECT_STREQ(same, "a,b,c");
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(s->n_chunks, 1u); // joined
    // Cuts from the front: the first two bytes go, and the rest must start at the beginning of the
    // buffer again.
    zvstr_ltrunc(s, 2);
    EXPECT_STREQ(s->first->buf, "b,c");
    EXPECT_EQ(s->len, 3u);
    zvstr_ltrunc(s, 4); // more than len: nothing
    EXPECT_EQ(s->len, 3u);
    // Released through the memory object, not by a bare free, so that its live set loses the
    // blocks too.
    m.mo.free(nullptr, m.mo.target, p);
    m.mo.free(nullptr, m.mo.target, d);
    zvstr_free(nullptr, &m.mo, s);

    zvstr* n = zvstr_create_empty(nullptr, &m.mo);
    // Two bytes of text and three blanks make a chunk of exactly 5 bytes. With the 2 bytes of the
    // next node the length is 7.
    ASSERT_EQ(zvstr_node_append(nullptr, &m.mo, n, "ab", 2, 3), 0);
    ASSERT_EQ(zvstr_node_append(nullptr, &m.mo, n, "cd", 2, 0), 0);
    // A null text of length 0 succeeds and adds no node, hence two chunks and not three.
    EXPECT_EQ(zvstr_node_append(nullptr, &m.mo, n, nullptr, 0, 0), 0);
    EXPECT_EQ(n->len, 7u);
    EXPECT_EQ(n->n_chunks, 2u);
    EXPECT_EQ(text_of(n), "ab   cd");
    check_invariants(n);
    // Takes the chunk out of the record: len falls from 7 to 2 and the caller now has to release
    // it with zvstr_free_data_node.
    zvstr_node* c1 = zvstr_get_first_node(n);
    ASSERT_NE(c1, nullptr);
    // The string is built from cap because a node chunk is exactly full and has no NUL to stop at.
    EXPECT_EQ(string(c1->buf, c1->cap), "ab   ");
    EXPECT_EQ(n->len, 2u);
    zvstr_node* c2 = zvstr_get_first_node(n);
    ASSERT_NE(c2, nullptr);
    // After the last chunk is taken the record is back in the empty state, and a further call
    // returns null.
    EXPECT_EQ(n->cur, nullptr);
    EXPECT_EQ(n->len, 0u);
    EXPECT_EQ(zvstr_get_first_node(n), nullptr);
    zvstr_free_data_node(nullptr, &m.mo, c1);
    zvstr_free_data_node(nullptr, &m.mo, c2);
    // A node chunk after an ordinary one: the text stays what was appended.
    zvstr* mixed = zvstr_create(nullptr, &m.mo, 16);
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, mixed, "xy"), 0);
    ASSERT_EQ(zvstr_node_append(nullptr, &m.mo, mixed, "Z", 1, 1), 0);
    EXPECT_EQ(text_of(mixed), "xyZ ");
    EXPECT_STREQ(zvstr_getstr(nullptr, &m.mo, mixed), "xyZ ");
    check_invariants(mixed);
    zvstr_free(nullptr, &m.mo, mixed);
    zvstr_free(nullptr, &m.mo, n);
    EXPECT_TRUE(m.live.empty());
    EXPECT_EQ(m.bad_frees, 0);
}

TEST(Zvstr, SizesPastThirtyTwoBitsFail)
{
    tracking_obj m;
    zvstr* e = zvstr_create_empty(nullptr, &m.mo);
    // n + 1024 does not fit 32 bits.
    EXPECT_EQ(zvstr_append_with_length(nullptr, &m.mo, e, "x", 0xFFFFFFFFu), ZVSTR_ERR_NO_MEMORY);
    EXPECT_EQ(e->cur, nullptr);
    // A record that claims a text of nearly 4 GiB: every size is checked
    // before a byte moves.
    zvstr* s = zvstr_create(nullptr, &m.mo, 16);
    ASSERT_EQ(zvstr_append(nullptr, &m.mo, s, "abc"), 0);
    const uint32_t real = s->len;
    // Only the counter is changed; the chunk still holds three bytes. Three more would pass the
    // limit by one.
    s->len = ZVSTR_MAX_LEN - 2;
    EXPECT_EQ(zvstr_append(nullptr, &m.mo, s, "abc"), ZVSTR_ERR_NO_MEMORY);
    EXPECT_EQ(zvstr_append_n_const_char(nullptr, &m.mo, s, 'x', 3), ZVSTR_ERR_NO_MEMORY);
    EXPECT_EQ(zvstr_node_append(nullptr, &m.mo, s, "abc", 3, 0), ZVSTR_ERR_NO_MEMORY);
    EXPECT_EQ(s->len, ZVSTR_MAX_LEN - 2);
    // The fill is unchanged, so no refused append wrote a byte.
    EXPECT_EQ(s->cur_fill, 3u);
    // Twice 0x80000000 plus 1 is 0x100000001, which would shrink to 1 in 32 bits and lead to a
    // one-byte block.
    s->len = 0x80000000u;
    s->n_chunks = 2; // not one chunk: a join would be needed
    uint32_t len = 0;
    // 2 x len + 1 passes 32 bits: refused without asking for memory.
    const int calls = m.calls;
    EXPECT_EQ(zvstr_dup_chr(nullptr, &m.mo, s, 'a', &len), nullptr);
    EXPECT_EQ(m.calls, calls);
    // The true values have to be back before text_of sizes its buffer from len and before the
    // record is released.
    s->len = real;
    s->n_chunks = 1;
    EXPECT_EQ(text_of(s), "abc");
    zvstr_free(nullptr, &m.mo, s);
    zvstr_free(nullptr, &m.mo, e);
    EXPECT_TRUE(m.live.empty());
}

TEST(Zvstr, CreateFailuresGiveEverythingBack)
{
    tracking_obj m;
    for (int k = 0; k < 3; ++k) {
        // Creation takes three blocks (record, chunk, buffer), so k = 0, 1, 2 fails each in turn.
        // The number is relative to m.calls because the count runs on through the loop.
        m.fail_call = m.calls + k;
        EXPECT_EQ(zvstr_create(nullptr, &m.mo, 8), nullptr) << k;
        EXPECT_TRUE(m.live.empty());
    }
    m.fail_all = true;
    EXPECT_EQ(zvstr_create_empty(nullptr, &m.mo), nullptr);
}

// Positions count from 1, or from the end when negative, and a count of 0 means the rest of the
// text. A range that leaves the text is refused, not shortened: 5,3 would need a seventh
// character. Position 7, just past the end, is still valid with count 0 and gives an empty string.
TEST(StringRoutines, Substr)
{
    struct Row {
        int pos, n;
        int32_t rc;
        const char* out;
    } rows[] = {
        {2, 3, 1, "bcd"},   {-1, 1, 1, "f"},     {5, 3, 0, nullptr}, {0, 1, 0, nullptr},  {-9, 2, 0, nullptr},
        {2, 0, 1, "bcdef"}, {1, 6, 1, "abcdef"}, {-6, 2, 1, "ab"},   {-7, 1, 0, nullptr}, {7, 0, 1, ""},
        {8, 0, 0, nullptr}, {1, -1, 0, nullptr}, {6, 1, 1, "f"},
    };
    for (const auto& r : rows) {
        // Refilled for each row, so that a refusal can be seen to leave the output alone.
        char out[16] = "untouched";
        EXPECT_EQ(zv_substr("abcdef", r.pos, r.n, out), r.rc) << r.pos << "," << r.n;
        EXPECT_STREQ(out, r.out != nullptr ? r.out : "untouched") << r.pos << "," << r.n;
    }
}

TEST(StringRoutines, CopyAndBoundedConcatenation)
{
    char buf[8] = "ab";
    EXPECT_EQ(zv_strcat_with_len(buf, "cde", 8), 1); // 2 + 3 + 2 < 8
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(zv_strcat_with_len(buf, "f", 8), 0); // 5 + 1 + 2 = 8
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(zv_strcat_with_len(nullptr, "f", 8), 0);
    EXPECT_EQ(zv_strcat_with_len(buf, nullptr, 8), 0);
    char dst[8];
    EXPECT_EQ(zv_strcpy_1(dst, "xyz"), dst);
    EXPECT_STREQ(dst, "xyz");
}

// Random appends, truncations, re-initialisations and joins against a
// std::string, some of them with a failing allocation: a failure changes
// nothing, and every block goes back in the end.
TEST(Zvstr, ModelAgainstStdString)
{
    // A fixed seed makes a failing step come back in every run.
    std::mt19937 rng(7);
    for (int run = 0; run < 40; ++run) {
        tracking_obj m;
        zvstr* s =
            run % 2 ? zvstr_create(nullptr, &m.mo, 1 + rng() % 16) : zvstr_create_empty(nullptr, &m.mo);
        ASSERT_NE(s, nullptr);
        string model;
        for (int step = 0; step < 300; ++step) {
            const unsigned op = rng() % 8;
            // The quote append is several appends: a failure part-way keeps
            // what went in, so it runs without failures here.
            const bool failing = op != 7 && rng() % 6 == 0;
            // Fails the next allocation or the one after it. The operation may need fewer than
            // that, so a step with failing set can still succeed.
            if (failing)
                m.fail_call = m.calls + static_cast<int>(rng() % 2);
            // Taken before the operation, to compare with after a failure.
            const uint32_t before_len = s->len, before_fill = s->cur_fill;
            const zvstr_node* before_cur = s->cur;
            string piece(rng() % 40, 'a');
            for (auto& c : piece)
                c = static_cast<char>('a' + rng() % 26);
            int32_t rc = 0;
            const uint8_t ch = static_cast<uint8_t>('0' + rng() % 10);
            const uint32_t n = static_cast<uint32_t>(rng() % 30);
            switch (op) {
            case 0:
                rc = zvstr_append_with_length(nullptr, &m.mo, s, piece.data(),
                                              static_cast<uint32_t>(piece.size()));
                if (rc == 0)
                    model += piece;
                break;
            case 1:
                rc = zvstr_append_with_length_ex(nullptr, &m.mo, s, piece.data(),
                                                 static_cast<uint32_t>(piece.size()));
                // Without a chunk this form returns 0 and stores nothing, so the model must not
                // grow either.
                if (rc == 0 && s->cur != nullptr)
                    model += piece;
                break;
            case 2:
                rc = zvstr_append_n_const_char(nullptr, &m.mo, s, ch, n);
                if (rc == 0)
                    model += string(n, static_cast<char>(ch));
                break;
            case 3:
                if (s->cur == nullptr)
                    break;
                rc = zvstr_append_n_const_char_ex(nullptr, &m.mo, s, ch, n);
                if (rc == 0)
                    model += string(n, static_cast<char>(ch));
                break;
            case 4: {
                // The range goes one past the length, so the cut that must be ignored is tried as
                // well.
                const uint32_t cut = static_cast<uint32_t>(rng() % (model.size() + 2));
                zvstr_trunc(s, cut);
                if (cut <= model.size())
                    model.resize(model.size() - cut);
                break;
            }
            case 5:
                if (rng() % 4 == 0) {
                    zvstr_init(s);
                    model.clear();
                }
                break;
            case 6: {
                char* j = zvstr_getstr(nullptr, &m.mo, s);
                if (j != nullptr)
                    ASSERT_EQ(string(j), model);
                else if (s->cur != nullptr) // no chunk yet: null is the answer
                    rc = ZVSTR_ERR_NO_MEMORY;
                break;
            }
            case 7:
                rc = zvstr_append_with_process_single_quotes(nullptr, &m.mo, s, "o'k");
                if (rc == 0)
                    model += "o''k";
                break;
            }
            // An armed failure that was not reached must not hit a later step.
            m.fail_call = -1;
            // An error is accepted only in a step that armed a failure, and it must leave length,
            // fill and current chunk as they were.
            if (rc != 0) {
                ASSERT_TRUE(failing) << "step " << step;
                ASSERT_EQ(s->len, before_len);
                ASSERT_EQ(s->cur_fill, before_fill);
                ASSERT_EQ(s->cur, before_cur);
            }
            ASSERT_EQ(s->len, model.size()) << "step " << step;
            if (s->cur != nullptr) {
                ASSERT_EQ(text_of(s), model) << "step " << step;
                check_invariants(s);
            }
        }
        zvstr_free(nullptr, &m.mo, s);
        ASSERT_TRUE(m.live.empty());
        ASSERT_EQ(m.bad_frees, 0);
    }
}

} // namespace

}  // namespace rvi_t_zvstr_test
