/*
 * Drives nstr values through assignment, copying, clearing, output, comparison, concatenation and
 * fitting to a declared length. A value keeps its text in two parts, the stored bytes and a count
 * of trailing blanks, and the bytes lie in the inline buffer (up to 48), in a block from the
 * memory object, or in borrowed memory. The tests start from an initialised value and then read
 * status, len, n_blanks and data directly. The counting memory object shows which blocks are live,
 * so values with blocks must be cleared before a final count of zero can hold.
 */
#include "types/nstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "types/dop_text.h"
#include "types/dta_cmp.h"
#include "types/dta_fixture.h"

namespace rvi_t_nstr_test { // own names: the test programs are unity builds

using dtatest::CountingMemobj;
using dtatest::DtaTest;
using dtatest::nt;
using std::string;

uint32_t u(const string& s)
{
    return static_cast<uint32_t>(s.size());
}

nstr fresh()
{
    nstr v;
    rvi::types::nstr_init(&v);
    return v;
}

// The full text of a value: its bytes, then its blanks.
string full(const nstr& v)
{
    // A stored blank and a counted one look alike in the result, so tests that care about the
    // split check len and n_blanks as well.
    return string(rvi::types::nstr_bytes(&v), v.len) + string(v.n_blanks, ' ');
}

class Nstr : public DtaTest {
  protected:
    // gtest builds a new fixture object for each test, so the counts and the fail switch start
    // over and one test's blocks don't show in another.
    CountingMemobj mo;
    // A value holding text through nstr_assign_const_ex.
    nstr make(const string& text)
    {
        nstr v = fresh();
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a
        // function returning nstr cannot do.
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, u(text), text.data()), 0);
        return v;
    }
    // Must be used just for blocks that came from mo; a value filled through another memory object
    // has to be cleared with that object.
    void drop(nstr& v) { nstr_clear(&env, mo.get(), &v); }
};

// ---------------------------------------------------------------- from bytes

struct BytesRow {
    const char* what;
    // A plain function pointer, to which the lambdas below convert because they capture nothing.
    // It brings assignments with different parameter lists under one signature.
    int32_t (*assign)(exec_env*, rt_memobj*, nstr*, const string&);
    string text;
    string bytes;     // what len covers
    uint32_t blanks;
};

TEST_F(Nstr, AssignmentsFromBytes)
{
    using F = int32_t (*)(exec_env*, rt_memobj*, nstr*, const string&);
    const F ex = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_const_ex(e, m, v, u(s), s.data());
    };
    // The 4 is added to the blanks found in the text: "ab " has one, so n_blanks becomes 1 + 4 =
    // 5.
    const F ex2 = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_const_ex2_no_clear(e, m, v, u(s), 4, s.data());
    };
    // The sum wraps at 16 bits: one blank from "ab " plus 65535 is 65536, which is stored as 0.
    const F no_blank = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_const_ex_no_blank(e, m, v, u(s), s.data(), 65535);
    };
    const F bin = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return binary_assign_const_ex(e, m, v, u(s), s.data());
    };
    // The three blanks become stored bytes instead of a count: "ab" gives len 5 and n_blanks 0.
    // The _ex form below, given "ab ", ends with four stored blanks and len 6.
    const F out3 = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_const_with_blank_no_clear(e, m, v, s.data(), u(s), 3);
    };
    const F out3b = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_with_blank_no_clear_ex(e, m, v, s.data(), u(s), 3);
    };
    // No length is passed, so the text ends at its first NUL.
    const F nul = [](exec_env* e, rt_memobj* m, nstr* v, const string& s) {
        return nstr_assign_const(e, m, v, s.c_str());
    };
    const BytesRow rows[] = {
        {"ab and three blanks", ex, "ab   ", "ab", 3},
        {"blanks only", ex, "     ", "", 5},
        {"empty is a value", ex, "", "", 0},
        {"inner blanks stay", ex, "a b ", "a b", 1},
        {"given count added", ex2, "ab ", "ab", 5},
        {"count kept to 16 bits", no_blank, "ab ", "ab", 0},
        {"binary keeps blanks", bin, "ab  ", "ab  ", 0},
        {"blanks written out", out3, "ab", "ab   ", 0},
        {"blanks written out (ex)", out3b, "ab ", "ab    ", 0},
        {"NUL-terminated", nul, "x  ", "x", 2},
    };
    for (const auto& r : rows) {
        nstr v = fresh();
        ASSERT_EQ(r.assign(&env, mo.get(), &v, r.text), 0) << r.what;
        EXPECT_EQ(v.status, 1) << r.what;
        EXPECT_EQ(string(rvi::types::nstr_bytes(&v), v.len), r.bytes) << r.what;
        EXPECT_EQ(v.n_blanks, r.blanks) << r.what;
        EXPECT_EQ(v.data, v.buf) << r.what;
        EXPECT_EQ(v.owner, nullptr) << r.what;
    }
    // A null source pointer gives an empty value of status 1, not the NULL value of status 0.
    nstr v = fresh();
    ASSERT_EQ(nstr_assign_const(&env, mo.get(), &v, nullptr), 0);
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.len, 0u);
    EXPECT_EQ(mo.allocs, 0u) << "nothing up to 48 bytes touches the allocator";
}

TEST_F(Nstr, InlineUpTo48BytesThenOneExactBlock)
{
    // The two lengths lie on either side of the inline limit: 48 bytes stay in buf, 49 need a
    // block, and that block is exactly 49 bytes long.
    const string s48(48, 'x'), s49(49, 'y');
    nstr v = make(s48);
    EXPECT_EQ(v.data, v.buf);
    EXPECT_EQ(mo.live_count(), 0u);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, u(s49), s49.data()), 0);
    ASSERT_EQ(mo.live_count(), 1u);
    EXPECT_EQ(mo.size_of(v.data), 49u);
    EXPECT_EQ(full(v), s49);
    // A clearing assignment gives the block back; a _no_clear one does not.
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, 2, "ab"), 0);
    EXPECT_EQ(mo.live_count(), 0u);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, u(s49), s49.data()), 0);
    // The pointer is saved because the _no_clear assignment stores "ab" without freeing the old
    // block. Without this copy the test would have no way left to give the block back.
    char* block = v.data;
    ASSERT_EQ(nstr_assign_const_ex_no_clear(&env, mo.get(), &v, 2, "ab"), 0);
    EXPECT_EQ(mo.live_count(), 1u);
    nstr_data_free(&env, mo.get(), block);
}

TEST_F(Nstr, AssigningAPieceOfItself)
{
    const string s(100, 'q');
    // The value holds 104 bytes. Taking 60 from offset 44 leaves 56 times q and "tail"; taking 4
    // from offset 56 then leaves "tail", which fits inline. Freeing the old block before copying
    // would read released memory.
    nstr v = make(s + "tail");
    // The source lies in the block the assignment replaces.
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, 60, v.data + 44), 0);
    EXPECT_EQ(full(v), string(56, 'q') + "tail");
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, 4, v.data + 56), 0);
    EXPECT_EQ(full(v), "tail");
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Nstr, OutOfMemoryLeavesNullAndPushesTheName)
{
    const string s(60, 'z');
    // The value starts out filled, so status 0 after the failed call shows that the old text was
    // given up as well.
    nstr v = make("abc");
    mo.fail = true;
    EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, u(s), s.data()), -503);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(top_code(), -503);
    EXPECT_EQ(top_name(), "nstr_assign_const_ex");
    // 49 is the smallest room that does not fit inline, hence the first to need the allocator.
    EXPECT_EQ(nstr_skeleton_create(&env, mo.get(), &v, 49), -503);
    EXPECT_EQ(top_name(), "nstr_skeleton_create");
    // The source needs a 60-byte block of its own, so the fail switch has to be off while it is
    // filled and on again for the copy.
    nstr src = fresh();
    mo.fail = false;
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &src, u(s), s.data()), 0);
    mo.fail = true;
    EXPECT_EQ(nstr_assign(&env, mo.get(), &v, &src), -503);
    EXPECT_EQ(top_name(), "nstr_assign");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &v, 48, s.data()), 0) << "inline needs no memory";
    drop(src);
}

// ---------------------------------------------------------------- borrowing

TEST_F(Nstr, BorrowingAssignments)
{
    const string text = "abcdef    ";
    nstr v = fresh();
    nstr_assign_fast_fill_blank(&v, u(text), text.data());
    EXPECT_EQ(v.len, 6u);
    EXPECT_EQ(v.n_blanks, 4u);
    EXPECT_EQ(v.data, v.buf) << "copied inline";
    EXPECT_EQ(string(v.buf, 6), "abcdef");

    // Past 48 bytes the fast forms keep the caller's pointer. The string must therefore outlive
    // the value, and the value must not be cleared as if it owned a block; allocs stays 0 to the
    // end.
    const string long_text(60, 'L');
    nstr_assign_fast(&v, u(long_text), long_text.data());
    EXPECT_EQ(v.data, long_text.data()) << "borrowed";
    EXPECT_EQ(v.n_blanks, 0u);
    nstr_assign_fast_with_blank(&v, u(long_text), 7, long_text.data());
    EXPECT_EQ(v.n_blanks, 7u);
    // The length after stripping decides: 63 bytes less 3 blanks is 60, still over 48, so the
    // bytes are borrowed and the blanks are counted.
    const string long_blanks = long_text + "   ";
    nstr_assign_fast_fill_blank(&v, u(long_blanks), long_blanks.data());
    EXPECT_EQ(v.len, 60u);
    EXPECT_EQ(v.n_blanks, 3u);
    EXPECT_EQ(v.data, long_blanks.data());
    EXPECT_EQ(mo.allocs, 0u);
}

// ---------------------------------------------------------------- between values

TEST_F(Nstr, StatusOnlyStatusesAreCopiedAlone)
{
    for (int32_t status : {0, 3, 5, 6}) {
        // The target starts with a 60-byte block, which makes the freeing visible: after the copy
        // data is null, len is 0 and no block is live.
        nstr src = fresh(), dst = make(string(60, 'd'));
        src.status = status;
        ASSERT_EQ(nstr_assign(&env, mo.get(), &dst, &src), 0);
        EXPECT_EQ(dst.status, status);
        EXPECT_EQ(dst.data, nullptr);
        EXPECT_EQ(dst.len, 0u);
        EXPECT_EQ(mo.live_count(), 0u) << "the old block was freed";
    }
    // With blanks written out, status 3 keeps its bytes.
    nstr src = make("ab  "), dst = fresh();
    // The status is changed by hand while bytes and blanks stay in place, so the copy can show
    // that it takes them along.
    src.status = 3;
    ASSERT_EQ(nstr_assign_with_blank(&env, mo.get(), &dst, &src), 0);
    EXPECT_EQ(dst.status, 3);
    EXPECT_EQ(string(dst.buf, dst.len), "ab  ");
}

TEST_F(Nstr, CopiesBetweenValues)
{
    // Blanks take no room in a block: 60 bytes and 3 blanks need 60 bytes when copied as they are,
    // but 63 once the blanks are written out.
    nstr src = make(string(60, 's') + "   "), dst = fresh();
    ASSERT_EQ(nstr_assign(&env, mo.get(), &dst, &src), 0);
    EXPECT_NE(dst.data, src.data) << "a deep copy";
    EXPECT_EQ(mo.size_of(dst.data), 60u);
    EXPECT_EQ(full(dst), full(src));
    EXPECT_EQ(dst.n_blanks, 3u);
    EXPECT_EQ(nstr_assign(&env, mo.get(), &dst, &dst), 0) << "itself";

    nstr wb = fresh();
    ASSERT_EQ(nstr_assign_with_blank(&env, mo.get(), &wb, &src), 0);
    EXPECT_EQ(wb.len, 63u);
    EXPECT_EQ(wb.n_blanks, 0u);
    EXPECT_EQ(mo.size_of(wb.data), 63u);

    // Values sharing borrowed bytes: nstr_assign leaves a non-NULL one alone,
    // the _no_clear form copies.
    const string shared(70, 'b');
    nstr x = fresh(), y = fresh();
    nstr_assign_fast(&x, u(shared), shared.data());
    nstr_assign_fast(&y, 10, shared.data() + 5);
    // Pointer and length are set by hand so that both values name the very same 70 bytes. The cast
    // drops const because data is a char pointer; the borrowed bytes are not written here.
    y.data = const_cast<char*>(shared.data());
    y.len = 70;
    ASSERT_EQ(nstr_assign(&env, mo.get(), &y, &x), 0);
    EXPECT_EQ(y.data, shared.data());
    ASSERT_EQ(nstr_assign_no_clear(&env, mo.get(), &y, &x), 0);
    EXPECT_NE(y.data, shared.data());
    // The _no_clear copy gave y a block of its own, while the bytes y pointed to before were
    // borrowed and must not be freed.
    nstr_data_free(&env, mo.get(), y.data);
    drop(src);
    drop(dst);
    drop(wb);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Nstr, BySelfUsesTheValuesOwnObject)
{
    CountingMemobj own;
    nstr src = make(string(50, 'o')), dst = fresh();
    // Two memory objects are in play: the source block belongs to mo, the target's to own. The
    // by_self forms take no memory object as a parameter and allocate from the owner set here.
    dst.owner = own.get();
    ASSERT_EQ(nstr_assign_by_self(&env, &dst, &src), 0);
    EXPECT_EQ(dst.owner, own.get()) << "kept";
    EXPECT_EQ(own.live_count(), 1u);
    ASSERT_EQ(nstr_assign_with_blank_by_self(&env, &dst, &src), 0);
    EXPECT_EQ(own.live_count(), 1u) << "the first block went back to the owner";
    // Cleared with own, since drop would hand the block to mo.
    nstr_clear(&env, own.get(), &dst);
    drop(src);
}

// ---------------------------------------------------------------- clearing, room, output

TEST_F(Nstr, ClearingAndRoom)
{
    nstr v = make(string(50, 'c') + "  ");
    nstr_clear(&env, mo.get(), &v);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.len, 0u);
    EXPECT_EQ(v.n_blanks, 2u) << "the count is left";
    EXPECT_EQ(v.data, v.buf);
    EXPECT_EQ(mo.live_count(), 0u);

    ASSERT_EQ(nstr_skeleton_create(&env, mo.get(), &v, 100), 0);
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.len, 100u);
    EXPECT_EQ(mo.size_of(v.data), 100u);
    // Frees the block and sets status 0 but leaves len at 100, so after this call len must not be
    // taken as a count of readable bytes.
    nstr_non_reserved_clear(&env, mo.get(), &v);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.len, 100u) << "len kept";
    EXPECT_EQ(mo.live_count(), 0u);
    ASSERT_EQ(nstr_pre_assign_space(&env, mo.get(), &v, 10), 0);
    EXPECT_EQ(v.data, v.buf);
}

TEST_F(Nstr, TextOutput)
{
    nstr v = make("ab   ");
    char out[16];
    nstr_set_str_value(out, &v);
    EXPECT_STREQ(out, "ab   ");
    EXPECT_EQ(nstr_get_const_value(&v, out), 5u);
    EXPECT_STREQ(out, "ab   ");
    // The filler shows where writing stops: five characters are copied and out[5] is still x, so
    // the caller must keep the length itself.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(nstr_get_nstr_value_without_zero(&v, out), 5u);
    EXPECT_EQ(out[5], 'x');
    strcpy(out, "<");
    nstr_append_to_str(out, &v);
    EXPECT_STREQ(out, "<ab   ");

    // A NULL value is written as an empty string by one function and leaves the buffer untouched
    // in the other, so the caller of the second has to look at the returned 0.
    nstr null = fresh();
    nstr_set_str_value(out, &null);
    EXPECT_STREQ(out, "");
    out[0] = 'k';
    EXPECT_EQ(nstr_get_const_value(&null, out), 0u);
    EXPECT_EQ(out[0], 'k') << "nothing written";

    // The text needs 5 bytes and a NUL. Four bytes are too few, so a 6-byte block comes back and
    // the caller must free it; the 6-byte buffer below just fits and is itself returned.
    char small[4];
    char* t = nstr_set_str_value_ex(&env, mo.get(), small, sizeof small, &v);
    ASSERT_NE(t, small);
    EXPECT_STREQ(t, "ab   ");
    EXPECT_EQ(mo.size_of(t), 6u);
    nstr_data_free(&env, mo.get(), t);
    char big[6];
    EXPECT_EQ(nstr_set_str_value_ex(&env, mo.get(), big, sizeof big, &v), big);
}

// ---------------------------------------------------------------- comparison

struct CmpRow {
    string a, b;
    int32_t cmp, cmp_blank;
    bool flag; // the context learns "equal but for trailing blanks"
};

TEST_F(Nstr, Comparisons)
{
    // cmp ignores trailing blanks and cmp_blank counts them: "ab " against "ab   " gives 0 and -1.
    // The last row shows that bytes compare unsigned, as 0x80 ranks above 0x7F.
    const CmpRow rows[] = {
        {"ab ", "ab   ", 0, -1, true},   {"ab", "ab", 0, 0, false},     {"ab", "abc", -1, -1, false},
        {"abd", "abc", 1, 1, false},     {"ab  ", "ab", 0, 1, true},    {"", "", 0, 0, false},
        {"\x80", "\x7F", 1, 1, false},
    };
    for (const auto& r : rows) {
        nstr a = make(r.a), b = make(r.b);
        // Zeroed for each row, so that a blank flag raised by an earlier pair cannot be mistaken
        // for this one's.
        exec_env ctx{};
        EXPECT_EQ(nstr_cmp(&ctx, &a, &b, 0x100), r.cmp) << r.a << "|" << r.b;
        EXPECT_EQ((ctx.flags & DTA_CMP_FLAG_BLANK_DIFF) != 0, r.flag) << r.a << "|" << r.b;
        exec_env ctx2{};
        EXPECT_EQ(nstr_cmp_with_blank(&ctx2, &a, &b, 0x100), r.cmp_blank) << r.a << "|" << r.b;
        EXPECT_EQ(ctx2.flags, 0u) << "not touched";
        EXPECT_EQ(nstr_cmp_no_nullflag(&a, &b, 0x100), r.cmp);
        EXPECT_EQ(nstr_cmp_with_blank_no_nullflag(&a, &b, 0x100), r.cmp_blank);
    }
    nstr x = make("x"), null = fresh();
    // The result 2 lies outside -1, 0 and 1 and means that a side is NULL. Two NULLs give it too,
    // so they do not count as equal.
    EXPECT_EQ(nstr_cmp(&env, &null, &x, 0), 2);
    EXPECT_EQ(nstr_cmp(&env, &x, &null, 0), 2);
    EXPECT_EQ(nstr_cmp_with_blank(&env, &null, &null, 0), 2);
    EXPECT_EQ(nstr_cmp(nullptr, &x, &x, 0), 0) << "no context";
    nstr up = make("AB"), low = make("ab");
    EXPECT_EQ(nstr_cmp(&env, &up, &low, MBS_CMP_FLAG_NCS), 0);
    EXPECT_NE(nstr_cmp(&env, &up, &low, MBS_CMP_FLAG_BINARY), 0);
    // Long values compare from their blocks.
    nstr l1 = make(string(60, 'm') + "a"), l2 = make(string(60, 'm') + "b");
    EXPECT_EQ(nstr_cmp(&env, &l1, &l2, 0x100), -1);
    drop(l1);
    drop(l2);
}

// The tail rule itself is tested with the value comparators
// (dta_cmp_fun_test.cpp); here only that nstr_cmp reaches it.
TEST_F(Nstr, TailRuleReachedForDifferentStoredLengths)
{
    // nstr_cmp reaches it for values of different stored length.
    global_dta_var.varchar_blank_cmp = 1;
    nstr a = make("a"), b = fresh();
    // The value a has one stored byte and two counted blanks, b has three stored bytes. Position
    // three decides: a counted blank (0x20) against a tab (0x09), so a is the greater. The binary
    // assignment keeps b's inner blank and tab as bytes.
    a.n_blanks = 2;
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &b, 3, "a \t"), 0);
    EXPECT_EQ(nstr_cmp(&env, &a, &b, 0x100), 1);
}

// ---------------------------------------------------------------- concatenation

TEST_F(Nstr, Concatenation)
{
    nstr null = fresh(), x = make("x"), empty = make(""), r = fresh();
    // With the last argument 0 a NULL operand counts as empty text, and just two NULLs give NULL.
    // With 1, a single NULL operand makes the result NULL.
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &null, &x, 0), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(full(r), "x");
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &null, &null, 0), 0);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &empty, &empty, 0), 0);
    EXPECT_EQ(r.status, 1) << "empty, not NULL, outside mode 2";
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &null, &x, 1), 0);
    EXPECT_EQ(r.status, 0) << "the null flag";

    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &empty, &empty, 0), 0);
    EXPECT_EQ(r.status, 0) << "two empty values give NULL in mode 2";
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &empty, &null, 0), 0);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &null, &x, 0), 0);
    EXPECT_EQ(full(r), "x");
    global_dta_var.compat_mode = 0;

    // One counted blank and two more make three, so nothing but "ab" is stored.
    nstr a = make("ab "), blanks = make("  ");
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &a, &blanks, 0), 0);
    EXPECT_EQ(r.len, 2u);
    EXPECT_EQ(r.n_blanks, 3u) << "trailing blanks of the join become the count";
    // Followed by text, the counted blank of the first operand turns into a stored byte: "ab cd"
    // has len 5 and n_blanks 0.
    nstr c = make("cd");
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &a, &c, 0), 0);
    EXPECT_EQ(full(r), "ab cd");
    EXPECT_EQ(r.n_blanks, 0u);
}

TEST_F(Nstr, ConcatenationLimit)
{
    // Twice 16384 is 32768, one byte over the limit; dropping one byte from the second operand
    // gives 32767, which passes.
    const string half(16384, 'h');
    nstr a = make(half), b = make(half), r = make("old");
    EXPECT_EQ(nstr_add(&env, mo.get(), &r, &a, &b, 0), -6108) << "32,768 bytes";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(top_code(), -6108);
    EXPECT_EQ(top_name(), "nstr_add_zv");
    nstr b1 = make(half.substr(1));
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &a, &b1, 0), 0) << "32,767 bytes";
    EXPECT_EQ(r.len, 32767u);
    EXPECT_EQ(mo.size_of(r.data), 32767u);
    // Blanks count toward the limit.
    nstr a_bl = make("x");
    // One byte and 32767 blanks per operand join to 65536. The text stored is tiny, so it is the
    // blanks that push the sum over the limit.
    a_bl.n_blanks = 32767;
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    EXPECT_EQ(nstr_add(&env, mo.get(), &r, &a_bl, &a_bl, 0), -6108);
    EXPECT_EQ(top_name(), "nstr_add_oracle");
    global_dta_var.compat_mode = 0;
    for (nstr* v : {&a, &b, &b1, &r})
        drop(*v);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Nstr, ConcatenationIntoAnOperand)
{
    const string s(60, 'a');
    nstr a = make(s), b = make("bb");
    // The result is also an operand, so its old bytes must be read before they are replaced. The
    // 60 bytes grow to 62, then the next join puts 62 + 2 = 64 into b. A live count of 0 at the
    // end shows that the replaced block was freed.
    ASSERT_EQ(nstr_add(&env, mo.get(), &a, &a, &b, 0), 0);
    EXPECT_EQ(full(a), s + "bb");
    ASSERT_EQ(nstr_add(&env, mo.get(), &b, &a, &b, 0), 0);
    EXPECT_EQ(full(b), s + "bbbb");
    drop(a);
    drop(b);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Nstr, ConcatenationCutsAnIncompleteLastCharacter)
{
    select_charset(CALC_CHARSET_UTF8);
    nstr r = fresh();
    // In UTF-8 the byte E4 opens a three-byte character. The third byte is missing here, so E4 B8
    // is cut from the first operand before the join.
    nstr cut = make("a\xE4\xB8"), tail = make("b");
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &cut, &tail, 0), 0);
    EXPECT_EQ(full(r), "ab");
    // The cut character reads on into the operand's blanks.
    nstr cut_bl = make("a\xE4");
    // The blank is cut together with E4, which is why the result is "ab" and not "a b".
    cut_bl.n_blanks = 1;
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &cut_bl, &tail, 0), 0);
    EXPECT_EQ(full(r), "ab");
    nstr whole = make("a\xE4\xB8\xAD");
    whole.n_blanks = 1;
    ASSERT_EQ(nstr_add(&env, mo.get(), &r, &whole, &tail, 0), 0);
    EXPECT_EQ(full(r), "a\xE4\xB8\xAD b");
}

// ---------------------------------------------------------------- fitting

TEST_F(Nstr, TruncateKeepsTheFirstBytes)
{
    nstr v = fresh();
    // The binary form stores all seven bytes with n_blanks 0. Cutting to five leaves "ab   ",
    // whose tail is then counted anew: len 2 and three blanks.
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &v, 7, "ab   cd"), 0);
    nstr_trunc_value(&env, mo.get(), &v, 5);
    EXPECT_EQ(v.len, 2u);
    EXPECT_EQ(v.n_blanks, 3u);

    nstr big = make(string(60, 'g'));
    nstr_trunc_value(&env, mo.get(), &big, 10);
    EXPECT_EQ(big.data, big.buf) << "moved inline";
    EXPECT_EQ(full(big), string(10, 'g'));
    EXPECT_EQ(mo.live_count(), 0u) << "block freed";
}

TEST_F(Nstr, AdjustToACharLength)
{
    const ntype char5 = nt(NTYPE_CHAR, 5);
    nstr v = make("abc");
    ASSERT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &v, &char5), 0);
    EXPECT_EQ(v.n_blanks, 2u);

    // Six bytes do not fit CHAR(5). With trunc_str off this fails and leaves the text whole, as
    // the later cut to "abcde" shows.
    nstr w = make("abcdef");
    EXPECT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &w, &char5), -6108);
    EXPECT_EQ(top_name(), "nstr_adjust_n_blanks");
    global_dta_var.trunc_str = 1;
    ASSERT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &w, &char5), 0);
    EXPECT_EQ(full(w), "abcde");
    global_dta_var.trunc_str = 0;

    const ntype vc = nt(NTYPE_VARCHAR, 2);
    nstr long_vc = make("abcdef");
    EXPECT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &long_vc, &vc), 0) << "VARCHAR is left alone";
    EXPECT_EQ(long_vc.len, 6u);
    nstr null = fresh();
    EXPECT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &null, &char5), 0);

    // Two bytes and four blanks make six, one too many. In the Oracle mode even surplus blanks are
    // an error; in mode 0 the count is cut to 5 - 2 = 3.
    nstr blanks = make("ab    ");
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    EXPECT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &blanks, &char5), -6108) << "4 blanks where 3 fit";
    global_dta_var.compat_mode = 0;
    ASSERT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &blanks, &char5), 0);
    EXPECT_EQ(blanks.n_blanks, 3u);
}

TEST_F(Nstr, AdjustToACharacterCount)
{
    select_charset(CALC_CHARSET_UTF8);
    ntype c3 = nt(NTYPE_CHAR, 20, NTYPE_PREC_FIX_CLEN);
    // The limit is three characters, not the 20 bytes: two characters in six bytes get one blank,
    // and four characters in eight bytes are too long.
    c3.clen = 3;
    nstr v = make("\xE4\xB8\xAD\xE6\x96\x87"); // two characters, six bytes
    ASSERT_EQ(nstr_adjust_n_blanks(&env, mo.get(), &v, &c3), 0);
    EXPECT_EQ(v.n_blanks, 1u) << "padded to three characters";

    nstr w = make("\xE4\xB8\xAD\xE6\x96\x87xy");
    const uint32_t before = pushes();
    EXPECT_EQ(nstr_adjust_char_clen(&env, mo.get(), &w, &c3), -6108);
    EXPECT_EQ(pushes(), before) << "not pushed";
    global_dta_var.trunc_str = 1;
    ASSERT_EQ(nstr_adjust_char_clen(&env, mo.get(), &w, &c3), 0);
    EXPECT_EQ(full(w), "\xE4\xB8\xAD\xE6\x96\x87x");
}

TEST_F(Nstr, CharacterCountOfIncompleteText)
{
    select_charset(CALC_CHARSET_UTF8);
    // Starts at a value that is not expected, so the checks show that the call wrote it.
    uint32_t rest = 9;
    // Bytes of an incomplete character count one by one: a, b, E4 and B8 make 4, and rest reports
    // the last two. A null rest pointer is accepted.
    EXPECT_EQ(dop_data_get_clen("ab\xE4\xB8", 4, &rest), 4u);
    EXPECT_EQ(rest, 2u);
    EXPECT_EQ(dop_data_get_clen("a\xE4\xB8\xAD", 4, nullptr), 2u);
    EXPECT_EQ(dop_data_get_clen("", 0, &rest), 0u);
    EXPECT_EQ(rest, 0u);
}

} // namespace rvi_t_nstr_test
