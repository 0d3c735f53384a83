/*
 * Pins down the values that the varlen string folds, with and without counted trailing blanks, and
 * the mode-three binary fold must return. Expected values come from literals for short strings,
 * from ref_core and ref_fnv for longer ones, and from the sampling functions for cores past 64
 * bytes. Tests of single values go through fold1, while tests of the row walk fill a StrCol and
 * compare whole output vectors, including rows without a value, row maps and repeated rows. The
 * last test replays one column per with_blank function, first with scratch memory granted and then
 * refused, so its steps depend on their order.
 */
#include "tuple/bfd_str.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tuple/hc_fold.h"
#include "tuple/str_fold_fixture.h"
#include "types/dta_fixture.h"

namespace rvi_t_bfd_str_test { // own names: the test programs are unity builds

using strfold::fold1;
using strfold::FoldMem;
using strfold::kUnwritten;
using strfold::StrCol;

// The with_blank folds give this for a row that has no value, where the plain folds give 0.
constexpr uint32_t kNone = 0xFFFFE8F3u; // -5901
constexpr uint32_t P = 16777619u;

// The shift-add-xor recurrence as the rule states it (signed bytes for cs,
// case-folded unsigned bytes for ncs), for strings of 3 to 64 bytes.
uint32_t ref_core(const std::string& s, bool ncs)
{
    // With no bytes the seed 1 is returned unchanged, which is why blanks-only values fold to 1
    // where FNV gives 0.
    uint32_t h = 1, k = 4;
    for (unsigned char ch : s) {
        // The int8_t cast sign-extends, so under cs 0xE9 enters the product as 0xFFFFFFE9, while
        // under ncs it enters as 0xC9. Without the cast, strings with bytes from 0x80 up would
        // give other values.
        const uint32_t c = ncs ? (ch > 0x60 ? ch - 0x20u : ch) : static_cast<uint32_t>(static_cast<int8_t>(ch));
        // The right side reads h before the update. For "ABC" h goes 1, 580, 148626, 38198726: the
        // second step is 580 ^ (66 x (4 + 7) + (580 << 8)), with 4 = 580 & 63 and k = 7.
        h ^= c * ((h & 63) + k) + (h << 8);
        k += 3;
    }
    return h;
}

// Holds for values of three bytes and more. Stored values of one or two bytes bypass the
// recurrence: "ab" folds to 0x6261, its bytes in little-endian order.
uint32_t ref_fnv(const std::string& s, bool ncs)
{
    // The start value is 0, not the usual FNV-1a offset basis, so one byte gives byte * P and no
    // bytes give 0.
    uint32_t h = 0;
    for (unsigned char ch : s) h = (h ^ (ncs && ch > 0x60 ? ch - 0x20u : ch)) * P;
    return h;
}

struct Members {
    // kPlain and kBlank fill these in the same order, so equal member names are counterparts; the
    // twin comparison further down relies on that.
    bfd_fold_fn cs, ncs, cs_fnv, ncs_fnv;
};
constexpr Members kPlain{bfd_varlen_cs, bfd_varlen_ncs, bfd_varlen_cs_fnv1a, bfd_varlen_ncs_fnv1a};
constexpr Members kBlank{bfd_varlen_with_blank_cs, bfd_varlen_with_blank_ncs, bfd_varlen_cs_with_blank_fnv1a,
                         bfd_varlen_ncs_with_blank_fnv1a};

// ---- value rules ----

TEST(BfdStr, ValueRulesOfTheFourFamilies)
{
    // Kept as literals so that the functions are checked against fixed numbers; the end of the
    // test ties the same numbers to the reference recurrences.
    const uint32_t abc_cs = 49572422u, abc_ncs = 38198726u;
    struct {
        std::string s;
        uint32_t cs, ncs, cs_fnv, ncs_fnv;
        const char* why;
    } cases[] = {
        {"", 0, 0, 0, 0, "empty"},
        {"a", 97, 65, 97, 65, "one byte: as it stands (cs) or folded"},
        {"A", 65, 65, 65, 65, "one upper-case byte"},
        {"a ", 740, 65, 97 * P, 65, "trimmed to one byte: the core's one-byte step, FNV of one byte"},
        {"ab", 0x6261, 0x4241, 0x6261, 0x4241, "two bytes as they stand"},
        {"AB", 0x4241, 0x4241, 0x4241, 0x4241, "two upper-case bytes"},
        {"abc", abc_cs, abc_ncs, 0xA6B4DA20u, 0xE8EF8D80u, "the golden three bytes"},
        {"ABC", abc_ncs, abc_ncs, 0xE8EF8D80u, 0xE8EF8D80u, "upper case"},
        {"abc  ", abc_cs, abc_ncs, 0xA6B4DA20u, 0xE8EF8D80u, "trailing blanks trimmed"},
        {" ", 32, 1, 32, 0, "one stored blank: kept by cs, trimmed to nothing by ncs"},
        {"   ", 1, 1, 0, 0, "blanks only: the core of nothing, FNV of nothing"},
        {"\xE9", 0xE9, 0xC9, 0xE9, 0xC9, "every byte above 0x60 is lowered"},
        {"{", '{', '[', '{', '[', "0x7B folds to 0x5B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold1(bfd_varlen_cs, c.s), c.cs) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_ncs, c.s), c.ncs) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_cs_fnv1a, c.s), c.cs_fnv) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_ncs_fnv1a, c.s), c.ncs_fnv) << c.why;
        // Without blanks the with_blank members are their counterparts.
        EXPECT_EQ(fold1(bfd_varlen_with_blank_cs, c.s), c.cs) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_with_blank_ncs, c.s), c.ncs) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_cs_with_blank_fnv1a, c.s), c.cs_fnv) << c.why;
        EXPECT_EQ(fold1(bfd_varlen_ncs_with_blank_fnv1a, c.s), c.ncs_fnv) << c.why;
    }
    // Guards the references themselves: if ref_core or ref_fnv drifts, these fail even though the
    // functions still match the table.
    EXPECT_EQ(abc_cs, ref_core("abc", false));
    EXPECT_EQ(abc_ncs, ref_core("abc", true));
    EXPECT_EQ(0xA6B4DA20u, ref_fnv("abc", false));
    EXPECT_EQ(1627429043u, 97 * P);
}

TEST(BfdStr, LongValuesAgainstTheRecurrenceAndTheSamplers)
{
    std::string s;
    // Yields bytes from 0x21 to 0xE8. A blank (0x20) never occurs, so no prefix is trimmed, while
    // bytes above 0x60 and above 0x7F exercise case folding and sign extension.
    for (int i = 0; i < 1000; i++) s.push_back(static_cast<char>(0x21 + (i * 37) % 200));
    // 64 is the last length at which the plain cores still follow the full recurrence.
    for (size_t n : {3u, 17u, 63u, 64u}) {
        const std::string v = s.substr(0, n);
        EXPECT_EQ(fold1(bfd_varlen_cs, v), ref_core(v, false)) << n;
        EXPECT_EQ(fold1(bfd_varlen_ncs, v), ref_core(v, true)) << n;
        EXPECT_EQ(fold1(bfd_varlen_cs_fnv1a, v), ref_fnv(v, false)) << n;
        EXPECT_EQ(fold1(bfd_varlen_ncs_fnv1a, v), ref_fnv(v, true)) << n;
    }
    for (size_t n : {65u, 127u, 1000u}) { // past 64 bytes the plain members sample
        const std::string v = s.substr(0, n);
        const auto* b = reinterpret_cast<const uint8_t*>(v.data());
        EXPECT_EQ(fold1(bfd_varlen_cs, v), bfd_varlen_low_cs_max(b, static_cast<uint32_t>(n))) << n;
        EXPECT_EQ(fold1(bfd_varlen_ncs, v), bfd_varlen_low_ncs_max(b, static_cast<uint32_t>(n))) << n;
        EXPECT_EQ(fold1(bfd_varlen_cs_fnv1a, v), ref_fnv(v, false)) << "FNV-1a walks every byte, " << n;
    }
    std::string t = s;
    // The byte replaced is 'F' (0x21 + 37 = 0x46), so the two strings really differ.
    t[1] = 'x'; // offset 1 is not sampled in 1,000 bytes (stride 15)
    EXPECT_EQ(fold1(bfd_varlen_cs, s), fold1(bfd_varlen_cs, t));
    // Each FNV step is a bijection on h, xor followed by an odd multiplier, so a single changed
    // byte is certain to change the result.
    EXPECT_NE(fold1(bfd_varlen_cs_fnv1a, s), fold1(bfd_varlen_cs_fnv1a, t));
}

TEST(BfdStr, BinaryFoldOfModeThreeKeepsOneByteAndTrimsLongerValues)
{
    const bfd_fold_fn f = bfd_get_binary_fold_in_sqlserver_mode;
    // Built by count, because a std::string made from the literal "\0" would be empty.
    const std::string z(1, '\0');
    struct {
        std::string s;
        uint32_t want;
        const char* why;
    } cases[] = {
        {"AB", 0x4241, "two bytes"},
        {"AB" + z + z, 0x4241, "trailing zero bytes dropped"},
        {"AB ", 0x4241, "a trailing blank dropped"},
        {"AB" + z + " " + z, 0x4241, "a mixed tail"},
        {z, 0, "a single zero byte stands as it is: the byte"},
        {" ", 32, "a single blank stands as it is"},
        {z + z, 1, "zero bytes only: the core of nothing"},
        {" " + z, 1, "X'2000' too"},
        {"A", 65, "one byte"},
        {"A" + z, 580, "X'4100': trimmed to one byte, then the core, 1 ^ (5 x 65 + 256)"},
        {"A ", 580, "X'4120' too"},
        {"", 0, "empty"},
        {z + "A", 0x4100, "leading zero bytes stay: the pair 00 41"},
        {"ABC" + z, 0x0246DDC6u, "three bytes after trimming: the core"},
    };
    // One stored byte is returned before any trimming, whereas a longer value is trimmed first and
    // goes to the core if a single byte is left. Hence "A" gives 65 but "A" plus a zero byte gives
    // 580.
    for (const auto& c : cases) EXPECT_EQ(fold1(f, c.s), c.want) << c.why;
}

TEST(BfdStr, BlankCountsFoldOnlyInTheWithBlankMembers)
{
    // 'ab' with one blank folds the three bytes 'ab ' untrimmed.
    EXPECT_EQ(fold1(bfd_varlen_with_blank_cs, "ab", 1), ref_core("ab ", false));
    // The counted blanks are part of the value here, unlike stored trailing blanks, which are
    // trimmed. Blanks lie below 0x60, so ncs leaves them as they are.
    EXPECT_EQ(fold1(bfd_varlen_with_blank_ncs, "ab", 1), ref_core("ab ", true));
    EXPECT_EQ(fold1(bfd_varlen_cs_with_blank_fnv1a, "ab", 1), ref_fnv("ab ", false));
    EXPECT_EQ(fold1(bfd_varlen_ncs_with_blank_fnv1a, "ab", 1), ref_fnv("ab ", true));
    EXPECT_EQ(fold1(bfd_varlen_with_blank_cs, "ab", 2), ref_core("ab  ", false));
    // 'a' with one blank: the pair 'a '.
    EXPECT_EQ(fold1(bfd_varlen_with_blank_cs, "a", 1), 0x2061u);
    // The pair rule applies to the length including the counted blank: bytes 61 20 read as
    // little-endian 0x2061, with no FNV step.
    EXPECT_EQ(fold1(bfd_varlen_cs_with_blank_fnv1a, "a", 1), 0x2061u);
    EXPECT_EQ(fold1(bfd_varlen_with_blank_ncs, "a", 1), 0x2041u);
    EXPECT_EQ(fold1(bfd_varlen_ncs_with_blank_fnv1a, "a", 1), 0x2041u);
    // A blank count alone does not make a value: five blanks give 0, not the 1 that the core
    // returns for stored blanks.
    for (bfd_fold_fn f : {kBlank.cs, kBlank.ncs, kBlank.cs_fnv, kBlank.ncs_fnv}) {
        EXPECT_EQ(fold1(f, "", 5), 0u) << "blanks only fold like the empty value";
        StrCol c;
        c.add("xy", 3, 1, true); // a length without bytes
        EXPECT_EQ(c.fold(f)[0], 0u);
    }
    // The other members never read the count.
    for (bfd_fold_fn f : {kPlain.cs, kPlain.ncs, kPlain.cs_fnv, kPlain.ncs_fnv, bfd_get_binary_fold_in_sqlserver_mode})
        for (const char* s : {"ab", "a", "abcdef"}) EXPECT_EQ(fold1(f, s, 3), fold1(f, s, 0)) << s;
}

TEST(BfdStr, RowsWithoutAValueAndTheRowWalk)
{
    StrCol c;
    // Rows 0, 2 and 5 hold values, row 1 is NULL, and rows 3 and 4 carry bytes under marker
    // statuses 5 and 6. Those bytes must not reach the result.
    c.add("abc").null().add("ab").add("zz", 0, 5).add("q", 0, 6).add(" ");
    const std::vector<uint32_t> plain_none{c.fold(bfd_varlen_cs)};
    EXPECT_EQ(plain_none, (std::vector<uint32_t>{49572422u, 0, 0x6261, 0, 0, 32}))
        << "NULL and the bound markers give 0";
    for (bfd_fold_fn f : {kPlain.ncs, kPlain.cs_fnv, kPlain.ncs_fnv, bfd_get_binary_fold_in_sqlserver_mode}) {
        const auto out = c.fold(f);
        EXPECT_EQ(out[1], 0u);
        EXPECT_EQ(out[3], 0u);
        EXPECT_EQ(out[4], 0u);
    }
    // Pairs each with_blank function with its plain counterpart; no value row in c has a blank
    // count, so the two may differ just in the rows without a value.
    const std::pair<bfd_fold_fn, bfd_fold_fn> twins[] = {
        {kBlank.cs, kPlain.cs}, {kBlank.ncs, kPlain.ncs}, {kBlank.cs_fnv, kPlain.cs_fnv}, {kBlank.ncs_fnv, kPlain.ncs_fnv}};
    for (const auto& [blank, plain] : twins) {
        exec_env env{};
        const auto out = c.fold(blank, &env);
        const auto base = c.fold(plain);
        EXPECT_EQ(out, (std::vector<uint32_t>{base[0], kNone, base[2], kNone, kNone, base[5]}))
            << "-5901 for rows without a value, the counterpart's fold for values without blanks";
    }
    // all_not_null: the status bytes are not read.
    EXPECT_EQ(c.fold(bfd_varlen_cs, nullptr, 0, false, true)[3], 0x7A7Au);
    // Logical order through a row map; rows = 0 writes nothing.
    c.map = {5, 0, 2, 1};
    // Output i takes row map[i]: " " gives 32, then "abc", then "ab", and the NULL row 1 gives 0.
    EXPECT_EQ(c.fold(bfd_varlen_cs, nullptr, 0, true), (std::vector<uint32_t>{32, 49572422u, 0x6261, 0}));
    for (bfd_fold_fn f : {kPlain.cs, kPlain.ncs, kBlank.cs, kBlank.ncs_fnv})
        for (bool with_map : {true, false}) {
            // Preset so that even a single write for zero rows would show.
            uint32_t out = kUnwritten;
            exec_env env{};
            EXPECT_EQ(f(&env, c.get(false, with_map), 0, &out), 0);
            EXPECT_EQ(out, kUnwritten);
        }
}

TEST(BfdStr, OneRowShortcutEqualsTheRowWalk)
{
    const bfd_fold_fn all[] = {kPlain.cs,  kPlain.ncs,  kPlain.cs_fnv,  kPlain.ncs_fnv,
                               kBlank.cs,  kBlank.ncs,  kBlank.cs_fnv,  kBlank.ncs_fnv,
                               bfd_get_binary_fold_in_sqlserver_mode};
    // Row 1 is tried with status 1 and with status 0, so the repeated row is checked under both.
    for (uint8_t st : {1, 0}) {
        StrCol c;
        c.add("other").add("Hello  ", 2, st).add("x");
        for (bfd_fold_fn f : all) {
            exec_env env{};
            // Five outputs name the same row, more than the column has rows; the shortcut must
            // still fill all five.
            c.map = {1, 1, 1, 1, 1};
            const auto same = c.fold(f, &env, 0, true);
            // Read from the unmapped walk instead of a literal, so one check serves both statuses
            // and all nine functions.
            const uint32_t one = c.fold(f, &env)[1];
            EXPECT_EQ(same, std::vector<uint32_t>(5, one)) << "status " << int{st};
            c.map = {1, 1, 0, 1, 2}; // one differing entry: each row on its own
            const auto mixed = c.fold(f, &env, 0, true);
            const auto plain = c.fold(f, &env);
            // Outputs 2 and 4 must come from rows 0 and 2; copying the first fold to all outputs
            // would fail here.
            EXPECT_EQ(mixed, (std::vector<uint32_t>{one, one, plain[0], one, plain[2]}));
        }
    }
}

class BfdStrBlankBuffer : public dtatest::DtaTest {};

TEST_F(BfdStrBlankBuffer, StackUpTo2048BytesThenOsMallocWhoseFailureIsReported)
{
    // Same order as fns, since the name pushed on the error stack is compared by index.
    const char* names[] = {"bfd_varlen_with_blank_cs", "bfd_varlen_with_blank_ncs", "bfd_varlen_cs_with_blank_fnv1a",
                           "bfd_varlen_ncs_with_blank_fnv1a"};
    const bfd_fold_fn fns[] = {kBlank.cs, kBlank.ncs, kBlank.cs_fnv, kBlank.ncs_fnv};
    const std::string text(2000, 'k');
    for (int i = 0; i < 4; i++) {
        // Created anew for each function, so the counters start over and the refusal set below
        // does not carry into the next round.
        FoldMem mem;
        StrCol c;
        // 2000 + 48 fills the stack buffer exactly and 2000 + 49 exceeds it by one; the short rows
        // on either side show whether the walk goes on.
        c.add("a").add(text, 48).add(text, 49).add("b");
        const auto out = c.fold(fns[i], &env);
        EXPECT_EQ(mem.scratch_allocs, 1u) << "2,048 bytes on the stack, 2,049 from os_malloc";
        EXPECT_EQ(mem.last_scratch, 2049u);
        EXPECT_EQ(mem.scratch_frees, 1u);
        // Follows the order of fns: odd entries fold case, and the last two are FNV-1a.
        const bool ncs = i % 2 == 1;
        const bool fnv = i >= 2;
        const std::string full = text + std::string(49, ' ');
        // At 2,049 bytes the cores sample, so the expected value comes from the samplers and not
        // from ref_core; FNV-1a still covers each byte.
        const uint32_t want = fnv ? ref_fnv(full, ncs)
                                  : (ncs ? bfd_varlen_low_ncs_max : bfd_varlen_low_cs_max)(
                                        reinterpret_cast<const uint8_t*>(full.data()), 2049);
        EXPECT_EQ(out[2], want) << names[i];

        // Empties the error stack so that the code and name read below come from the fold that is
        // about to fail.
        zverr_stk_clear(&env);
        // Refuses requests from 2,049 bytes up, which is just what row 2 needs.
        mem.fail_scratch_from = 2049;
        const auto failed = c.fold(fns[i], &env, -503);
        EXPECT_EQ(failed[0], out[0]);
        EXPECT_EQ(failed[1], out[1]) << "2,048 bytes need no allocation";
        EXPECT_EQ(failed[2], 0u) << "the failing row";
        EXPECT_EQ(failed[3], kUnwritten) << "the walk stops";
        EXPECT_EQ(top_code(), -503);
        EXPECT_EQ(top_name(), names[i]);

        // Under the one-row shortcut (cs members) and the walk alike.
        c.map = {2, 2, 2};
        zverr_stk_clear(&env);
        // The map points each output at the oversized row, so the failure already shows in the
        // first output.
        const auto once = c.fold(fns[i], &env, -503, true);
        EXPECT_EQ(once[0], 0u);
        EXPECT_EQ(top_code(), -503);
    }
}

} // namespace rvi_t_bfd_str_test
