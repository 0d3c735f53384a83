// Number format models: every element rule and restriction, one case per
// conflict, with the parsed kind and digit groups of the valid models worked
// out by hand; the NLS parameter texts with their limits and territories.
#include "calc/numfmt_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calc/datefmt_internal.h"

namespace rvi_t_numfmt_model_test { // own names: the test programs are unity builds

namespace {

// Maps a position flag to the character it was written with, so that groups can be compared as
// text. Other flags give '?', which makes an element that has no place in a group show up as a
// mismatch.
char elem_char(uint32_t f)
{
    switch (f) {
    case NUMFMT_F_ZERO:
        return '0';
    case NUMFMT_F_NINE:
        return '9';
    case NUMFMT_F_X:
        return 'X';
    case NUMFMT_F_COMMA:
        return ',';
    case NUMFMT_F_G:
        return 'G';
    default:
        return '?';
    }
}

// Spells one group in stored order. A null group gives the empty text, just like a group without
// elements, so the tables write "" where a model has no fraction or zero group.
std::string group_text(const num_to_char_new_fmt_grp* g)
{
    std::string s;
    for (int32_t i = 0; g != nullptr && i < g->count; i++) {
        s += elem_char(g->elems[i]);
    }
    return s;
}

// Integer groups joined by '|', left to right.
std::string int_groups(const num_to_char_fmt* f)
{
    // The list is walked through next, and the number of nodes found must equal n_int_groups. A
    // mismatch is recorded as a failure, but the text is still returned. For 9,999 the result is
    // "9|,999", the separator being the first element of the group it opens.
    std::string s;
    int n = 0;
    for (const num_to_char_new_fmt_grp* g = f->int_first; g != nullptr; g = g->next, n++) {
        if (n > 0) {
            s += '|';
        }
        s += group_text(g);
    }
    EXPECT_EQ(n, f->n_int_groups);
    return s;
}

// Makes the calls in the order they depend on each other: format record, context, model text, then
// the parser. A text refused by the context does not reach the parser, and rc keeps that failure.
// The record is created on scratch.heap, so use fmt just while this object lives.
struct Parsed {
    rvi::calc::scratch_heap scratch{nullptr};
    num_to_char_fmt* fmt = nullptr;
    int32_t rc = 0;

    explicit Parsed(const std::string& model, exec_env* env = nullptr)
    {
        fmt = num_to_char_fmt_create(env, scratch.heap);
        num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(env, scratch.heap);
        rc = num_to_char_fmt_ctx_set_text(ctx, model.data(), static_cast<uint32_t>(model.size()));
        if (rc == 0) {
            rc = num_to_char_fmt_str_parse(env, ctx, fmt);
        }
    }
};

struct ValidRow {
    const char* model;
    // The rows use 1 for common digit models, 2 for text minimum, 3 for V models, 4 for
    // hexadecimal, 5 and 6 for upper- and lower-case Roman numerals.
    int32_t kind;
    const char* ints; // integer groups (X group for hexadecimal models)
    const char* frac;
    const char* zeros;
    // Both sets are compared whole, so an extra flag fails as well as a missing one. A $ belongs
    // to the prefix set even when written inside or after the digits, while a trailing S goes to
    // the postfix set.
    uint32_t prefix;
    uint32_t postfix;
    const char* why;
};

// Three rows show the group rules. 9,,9 gives 9|,|,9 because a separator opens a group even
// directly after another. 9V9.9 ends with the digits around V joined in the integer group 99 and
// has kind 1, not 3. In 0XXX the leading 0 goes to the zero group and XXX remains.
TEST(NumFmtModel, ValidModelsParseToKindGroupsAndSets)
{
    const ValidRow rows[] = {
        {"999", 1, "999", "", "", 0, 0, "plain digits"},
        {"FM9", 1, "9", "", "", NUMFMT_F_FM, 0, "fill mode before the body"},
        {"fm09", 1, "09", "", "", NUMFMT_F_FM, 0, "elements match in any case"},
        {"9,999.99", 1, "9|,999", "99", "", 0, 0, "separator opens a new group"},
        {"9G9D9", 1, "9|G9", "9", "", 0, 0, "G pairs with D"},
        {"9,9.9", 1, "9|,9", "9", "", 0, 0, "',' pairs with '.'"},
        {"9,,9", 1, "9|,|,9", "", "", 0, 0, "a separator may follow a separator"},
        {".99", 1, "", "99", "", 0, 0, "no integer positions"},
        {"9.", 1, "9", "", "", 0, 0, "point with no fraction positions"},
        {"9V99", 3, "9", "99", "", 0, 0, "V model: positions after V"},
        {"9V9.9", 1, "99", "9", "", 0, 0, "a point after V makes the model common"},
        {"0XXX", 4, "XXX", "", "0", 0, 0, "zeros before X become the zero group"},
        {"FMXXXX", 4, "XXXX", "", "", NUMFMT_F_FM, 0, "FM is the one prefix X allows"},
        {"XXS", 4, "XX", "", "", 0, NUMFMT_F_S, "one last postfix ends a hex body"},
        {"xx", 4, "XX", "", "", 0, 0, "lower-case x"},
        {"S$9", 1, "9", "", "", NUMFMT_F_S | NUMFMT_F_DOLLAR, 0, "S before $"},
        {"B$9", 1, "9", "", "", NUMFMT_F_B | NUMFMT_F_DOLLAR, 0, "B before $"},
        {"$B9", 1, "9", "", "", NUMFMT_F_B | NUMFMT_F_DOLLAR, 0, "$ before B"},
        {"SB9", 1, "9", "", "", NUMFMT_F_S | NUMFMT_F_B, 0, "S before B"},
        {"9$99", 1, "999", "", "", NUMFMT_F_DOLLAR, 0, "$ inside the body is a prefix"},
        {"9B9", 1, "99", "", "", NUMFMT_F_B, 0, "B inside the body is a prefix"},
        {"9$", 1, "9", "", "", NUMFMT_F_DOLLAR, 0, "$ at the end goes to the prefix set"},
        {"9S", 1, "9", "", "", 0, NUMFMT_F_S, "trailing S"},
        {"9MI", 1, "9", "", "", 0, NUMFMT_F_MI, "trailing MI"},
        {"9PR", 1, "9", "", "", 0, NUMFMT_F_PR, "trailing PR"},
        {"99EEEE", 1, "99", "", "", 0, NUMFMT_F_EEEE, "EEEE on one group"},
        {"9.9EEEES", 1, "9", "9", "", 0, NUMFMT_F_EEEE | NUMFMT_F_S, "S after EEEE"},
        {"9.9CEEEE", 1, "9", "9", "", 0, NUMFMT_F_C | NUMFMT_F_EEEE, "currency before EEEE"},
        {"L9", 1, "9", "", "", NUMFMT_F_L, 0, "prefix L"},
        {"9C", 1, "9", "", "", 0, NUMFMT_F_C, "postfix C"},
        {"SFM9", 1, "9", "", "", NUMFMT_F_S | NUMFMT_F_FM, 0, "FM conflicts not with S"},
        {"TM9", 2, "", "", "", NUMFMT_F_TM9, 0, "text minimum"},
        {"tme", 2, "", "", "", NUMFMT_F_TME, 0, "text minimum, scientific"},
        {"STM9", 2, "", "", "", NUMFMT_F_S | NUMFMT_F_TM9, 0, "S before TM9"},
        {"FMTM9", 2, "", "", "", NUMFMT_F_FM | NUMFMT_F_TM9, 0, "FM before TM9"},
        {"RN", 5, "", "", "", NUMFMT_F_RN, 0, "upper Roman"},
        {"rn", 6, "", "", "", NUMFMT_F_RN_LOWER, 0, "lower Roman"},
    };
    for (const ValidRow& r : rows) {
        SCOPED_TRACE(std::string(r.model) + ": " + r.why);
        Parsed p(r.model);
        // A failed parse ends the test here, before the fields of an unfinished record are read.
        ASSERT_EQ(0, p.rc);
        EXPECT_EQ(r.kind, p.fmt->kind);
        EXPECT_EQ(r.ints, int_groups(p.fmt));
        EXPECT_EQ(r.frac, group_text(p.fmt->frac_group));
        EXPECT_EQ(r.zeros, group_text(p.fmt->zero_group));
        EXPECT_EQ(r.prefix, p.fmt->prefix_set);
        EXPECT_EQ(r.postfix, p.fmt->postfix_set);
    }
}

// Kind 1 stands for the literal ',' and '.', kind 2 for the elements G and D. For the literal pair
// the characters stored in the record are checked too.
TEST(NumFmtModel, SeparatorAndDecimalKindsAndCharacters)
{
    Parsed a("9,999.99");
    ASSERT_EQ(0, a.rc);
    EXPECT_EQ(1, a.fmt->sep_kind);
    EXPECT_EQ(1, a.fmt->dec_kind);
    EXPECT_EQ(',', a.fmt->group_char);
    EXPECT_EQ('.', a.fmt->dec_char);
    Parsed b("9G9D9");
    ASSERT_EQ(0, b.rc);
    EXPECT_EQ(2, b.fmt->sep_kind);
    EXPECT_EQ(2, b.fmt->dec_kind);
}

// Pairs a text that must be refused with the reason. The NLS test further down uses it as well,
// with parameter texts in model.
struct BadRow {
    const char* model;
    const char* why;
};

// Many rows are near neighbours of valid models: 9.9SEEEE fails where 9.9EEEES passes, $S9 where
// S$9 passes, BFM9 where SFM9 passes. When a restriction changes, both tables need to follow. The
// check covers the code returned, not the step that refused the model.
TEST(NumFmtModel, InvalidModelsGive6129)
{
    const BadRow rows[] = {
        // edge list
        {"9FM", "prefix-only element in the body"},
        {"$FM9", "FM after $"},
        {"FMRN", "Roman numeral after a prefix"},
        {"RNFM", "RN must be last"},
        {"$S9", "S after $"},
        {"C$9", "$ after C"},
        {"LC9", "C after L"},
        {"S9S", "postfix S after prefix S"},
        {"9MIS", "S after MI"},
        {"9SMI", "MI after S"},
        {"9PRMI", "MI after PR"},
        {"9.9SEEEE", "EEEE after S"},
        {"9,99EEEE", "EEEE with a group separator"},
        {"9,9D9", "',' with D"},
        {"9G9.9", "G with '.'"},
        {"9..9", "two points"},
        {"9DD9", "two D"},
        {"9.9V9", "V after the decimal marker"},
        {"9X", "X after 9"},
        {"X9", "9 in a hex model"},
        {"$XX", "X after $"},
        {"TM9S", "TM9 must be last"},
        {"TM", "no TM element"},
        {"T", "no T element"},
        {"U", "no U element"},
        {"U9", "no U element, body after"},
        {"ABCDE", "five unmatched characters"},
        {"FM", "prefix only"},
        {"S", "prefix only"},
        {"", "empty model"},
        {"XXSMI", "hex body ends only with a last postfix"},
        {"XX9", "9 in a hex model"},
        {"9.9EEEEC", "currency after EEEE"},
        {"Rn", "Roman numeral in mixed case"},
        {"MI9", "postfix-only element first"},
        {"EEEE", "postfix-only element first"},
        {"9EE", "token left unmatched at the end"},
        {"9 9", "blank is no element"},
        // prefix restriction table, one per conflict
        {"$$9", "$ after $"},
        {"L$9", "$ after L"},
        {"BB9", "B after B"},
        {"BS9", "S after B"},
        {"SS9", "S after S"},
        {"CS9", "S after C"},
        {"LS9", "S after L"},
        {"$TM9", "TM9 after $"},
        {"BTM9", "TM9 after B"},
        {"$TME", "TME after $"},
        {"BTME", "TME after B"},
        {"BFM9", "FM after B"},
        {"TM9FM", "FM after TM9"},
        {"TMEFM", "FM after TME"},
        {"$C9", "C after $"},
        {"CC9", "C after C"},
        {"$L9", "L after $"},
        {"CL9", "L after C"},
        {"LL9", "L after L"},
        {"SRN", "RN after S"},
        {"FMrn", "rn after FM"},
        // body rules
        {"0X0", "0 in a hex model"},
        {"09X", "X after a group holding 9"},
        {"S0X", "X after S"},
        {"9,0X", "X in a common model"},
        {"XV", "V in a hex model"},
        {"9V9V9", "two V"},
        {"XX,", "',' in a hex model"},
        {"9.9,9", "',' after the decimal marker"},
        {"9G9,9", "',' after G"},
        {",99", "',' opens the body"},
        {"9V9,9", "',' after V"},
        {"9,9G9", "G after ','"},
        {"G99", "G opens the body"},
        {"XX.", "'.' in a hex model"},
        {"9.9D", "D after '.'"},
        {"XXD", "D in a hex model"},
        {"9$9$9", "two currencies inside the body"},
        // postfix against the prefix set
        {"$9L", "postfix L after prefix $"},
        {"C9C", "postfix C after prefix C"},
        {"L9$", "postfix $ after prefix L"},
        {"S9PR", "PR after prefix S"},
        {"S9MI", "MI after prefix S"},
        // postfix against the postfix set
        {"9.9EEEEEEEE", "EEEE after EEEE"},
        {"9MIEEEE", "EEEE after MI"},
        {"9PREEEE", "EEEE after PR"},
        {"9SS", "S after S"},
        {"9SPR", "PR after S"},
        {"9MIMI", "MI after MI"},
        {"9MIPR", "PR after MI"},
        {"9PRS", "S after PR"},
        {"9PRPR", "PR after PR"},
        {"9SC", "C after S"},
        {"9MIC", "C after MI"},
        {"9PRC", "C after PR"},
        {"9CC", "C after C"},
        {"9LC", "C after L"},
        {"9SL", "L after S"},
        {"9.9EEEEL", "L after EEEE"},
        {"9MIL", "L after MI"},
        {"9PRL", "L after PR"},
        {"9CL", "L after C"},
        {"9LL", "L after L"},
        {"9S$", "$ after S"},
        {"9MI$", "$ after MI"},
        {"9PR$", "$ after PR"},
        {"9C$", "$ after C"},
        {"9L$", "$ after L"},
        // postfix against the body
        {"XXEEEE", "EEEE in a hex model"},
        {"9,9EEEE", "EEEE with two integer groups"},
        // postfix state takes only postfix elements
        {"9S9", "body element after the postfix"},
        {"9MIFM", "prefix element after the postfix"},
    };
    for (const BadRow& r : rows) {
        SCOPED_TRACE(std::string(r.model) + ": " + r.why);
        EXPECT_EQ(NUMFMT_EC_BAD_FORMAT, Parsed(r.model).rc);
    }
}

// 75 characters are the longest model accepted. The refusal of 76 comes from
// num_to_char_fmt_ctx_set_text itself, so that call is made directly here; the rc of Parsed would
// not tell it apart from a parser failure.
TEST(NumFmtModel, LengthLimitAndErrorStack)
{
    std::string m75(75, '9');
    EXPECT_EQ(0, Parsed(m75).rc);
    rvi::calc::scratch_heap scratch(nullptr);
    num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(nullptr, scratch.heap);
    std::string m76(76, '9');
    EXPECT_EQ(NUMFMT_EC_BAD_FORMAT, num_to_char_fmt_ctx_set_text(ctx, m76.data(), 76));

    zverr_stk stk;
    exec_env env{};
    // The stack is tied to env before the parse, so that the failing step has a place to push its
    // code and name.
    zverr_stk_init(&env, &stk);
    EXPECT_EQ(NUMFMT_EC_BAD_FORMAT, Parsed("9X", &env).rc);
    // The next checks index with count - 1, so an empty stack has to stop the test first.
    ASSERT_GE(stk.count, 1u);
    EXPECT_EQ(NUMFMT_EC_BAD_FORMAT, stk.entries[stk.count - 1].code);
    // In 9X the 9 has already started the body when X arrives, so the last entry names the body
    // step.
    EXPECT_STREQ("num_to_char_fmt_body_parse", stk.entries[stk.count - 1].name);
    zverr_stk_deinit(&env);
}

// The single steps on a context's current token, each pushing its own name:
// a postfix S after a prefix S, a second sign in the postfix, EEEE after a
// grouped integer part, and a prefix S after a prefix $.
TEST(NumFmtModel, StepsCheckTheCurrentToken)
{
    // A row parses model to fill the sets and groups, then hands flag to the step chosen by which.
    // For S9 and MI, the prefix check has to refuse the token on its own, without the parser
    // running over S9MI.
    struct StepRow {
        const char* model;  // parsed first: the sets and groups the step sees
        uint32_t flag;      // the token handed to the step
        int which;          // 0 prefix check, 1 postfix check, 2 body check, 3 prefix rules
        const char* name;   // pushed with -6129
    } rows[] = {
        {"S9", NUMFMT_F_MI, 0, "num_to_char_postfix_fmt_prefix_restrict_check"},
        {"9S", NUMFMT_F_PR, 1, "num_to_char_postfix_fmt_postfix_restrict_check"},
        {"9,99", NUMFMT_F_EEEE, 2, "num_to_char_postfix_fmt_body_restrict_check"},
        {"$9", NUMFMT_F_S, 3, "num_to_char_fmt_prefix_parse"},
    };
    for (const StepRow& r : rows) {
        zverr_stk stk;
        exec_env env{};
        zverr_stk_init(&env, &stk);
        Parsed p(r.model, &env);
        ASSERT_EQ(0, p.rc) << r.model;
        // This context is new and has no text; the token under test is put into tok_flag by hand.
        num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(&env, p.scratch.heap);
        ASSERT_NE(nullptr, ctx);
        ctx->tok_flag = r.flag;
        int32_t rc = 0;
        switch (r.which) {
        case 0: rc = num_to_char_postfix_fmt_prefix_restrict_check(&env, ctx, p.fmt); break;
        case 1: rc = num_to_char_postfix_fmt_postfix_restrict_check(&env, ctx, p.fmt); break;
        case 2: rc = num_to_char_postfix_fmt_body_restrict_check(&env, ctx, p.fmt); break;
        default: rc = num_to_char_fmt_prefix_parse(&env, ctx, p.fmt); break;
        }
        EXPECT_EQ(NUMFMT_EC_BAD_FORMAT, rc) << r.model;
        ASSERT_GE(stk.count, 1u) << r.model;
        EXPECT_STREQ(r.name, stk.entries[stk.count - 1].name) << r.model;
        // The same token passes where the sets do not conflict.
        Parsed plain("9", &env);
        // The model 9 has empty prefix and postfix sets and a single integer group, so the token
        // still held in ctx conflicts with nothing. Even EEEE, refused for 9,99 because of its
        // second group, passes the body check here.
        EXPECT_EQ(0, num_to_char_postfix_fmt_prefix_restrict_check(&env, ctx, plain.fmt)) << r.model;
        EXPECT_EQ(0, num_to_char_postfix_fmt_postfix_restrict_check(&env, ctx, plain.fmt)) << r.model;
        EXPECT_EQ(0, num_to_char_postfix_fmt_body_restrict_check(&env, ctx, plain.fmt)) << r.model;
        zverr_stk_deinit(&env);
    }
}

TEST(NumFmtModel, GroupThatCannotBeAllocatedGives503)
{
    // An arena that holds the record and the context but not a group.
    alignas(8) static char buf[MEM_HEAP_BLK_HDR + sizeof(num_to_char_fmt) + sizeof(num_to_char_fmt_ctx) + 64];
    mem_heap* heap =
        mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(nullptr, heap);
    // This must be set before the parse: a heap free to take another block could supply the group,
    // and the expected failure would not happen.
    heap->no_grow = 1;
    num_to_char_fmt* fmt = num_to_char_fmt_create(nullptr, heap);
    num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(nullptr, heap);
    // Both records have to exist first, so that the failure below can be put down to the group and
    // not to them.
    ASSERT_NE(nullptr, fmt);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(0, num_to_char_fmt_ctx_set_text(ctx, "999", 3));
    // The first 9 needs an integer group, which no longer fits. Storing the text just before still
    // succeeded in the same arena.
    EXPECT_EQ(NUMFMT_EC_NO_MEMORY, num_to_char_fmt_str_parse(nullptr, ctx, fmt));
    mem_heap_free(nullptr, heap);
}

// Letters match in either case except for the Roman numerals, where RN and rn are separate flags
// and the mixed rN is no element. Incomplete spellings such as EEE or TM give 0 for both flag and
// classes.
TEST(NumFmtModel, ElementLookup)
{
    struct {
        const char* tok;
        uint32_t flag;
        uint32_t classes;
    } rows[] = {
        {"9", NUMFMT_F_NINE, NUMFMT_CLASS_BODY},
        {"$", NUMFMT_F_DOLLAR, NUMFMT_CLASS_PREFIX | NUMFMT_CLASS_POSTFIX},
        {"eeee", NUMFMT_F_EEEE, NUMFMT_CLASS_POSTFIX},
        {"Tm9", NUMFMT_F_TM9, NUMFMT_CLASS_PREFIX},
        {"RN", NUMFMT_F_RN, NUMFMT_CLASS_PREFIX},
        {"rn", NUMFMT_F_RN_LOWER, NUMFMT_CLASS_PREFIX},
        {"rN", 0, 0},
        {"EEE", 0, 0},
        {"TM", 0, 0},
        {"U", 0, 0},
    };
    for (const auto& r : rows) {
        // The start value 99 stays visible if a failed lookup does not write 0 to both results.
        uint32_t f = 99, c = 99;
        fun_get_fmt_element_flag(r.tok, &f, &c);
        EXPECT_EQ(r.flag, f) << r.tok;
        EXPECT_EQ(r.classes, c) << r.tok;
    }
}

TEST(NumFmtModel, FlagsBeforePosition)
{
    Parsed p("09G99");
    ASSERT_EQ(0, p.rc);
    const num_to_char_new_fmt_grp* g = p.fmt->int_first; // "09"
    // The position is exclusive: nothing stands before 0, and the 0 at index 0 counts from
    // position 1 on. In the same way the 9 at index 1 counts from position 2, one past the end of
    // this group.
    EXPECT_EQ(0, xdec_to_char_fmt_has_zero_flag_before(g, 0));
    EXPECT_EQ(1, xdec_to_char_fmt_has_zero_flag_before(g, 1));
    EXPECT_EQ(0, xdec_to_char_fmt_has_nine_flag_before(g, 1));
    EXPECT_EQ(1, xdec_to_char_fmt_has_nine_flag_before(g, 2));
    // Position 3 is the end of G99, which holds no 0; the 0 in the group before it is not looked
    // at.
    EXPECT_EQ(0, xdec_to_char_fmt_has_zero_flag_before(g->next, 3)); // "G99"
}

// ---- NLS texts ----

struct NlsResult {
    int32_t rc;
    char dec;
    char grp;
    // Currency and territory are copied into strings because the record they come from belongs to
    // the Parsed object local to nls.
    std::string currency;
    std::string territory;
    uint32_t bits;
};

// Applies an NLS text to the record of the plain model 9 and collects the resulting settings. The
// fields are filled in even when rc reports a failure.
NlsResult nls(const std::string& text)
{
    Parsed p("9");
    NlsResult r{};
    r.rc = num_to_char_nls_str_parse_n(text.data(), static_cast<uint32_t>(text.size()), p.fmt);
    r.dec = p.fmt->dec_char;
    r.grp = p.fmt->group_char;
    r.currency = p.fmt->currency;
    r.territory = p.fmt->iso_territory;
    // The prefix set shares its bits between model prefixes and NLS marks; the mask keeps the two
    // that tell which currency parameters were given.
    r.bits = p.fmt->prefix_set & (NUMFMT_NLS_CURRENCY_SET | NUMFMT_NLS_ISO_SET);
    return r;
}

TEST(NumFmtNls, ParametersSetCharactersAndCurrency)
{
    // The first character becomes the decimal marker and the second the group separator, so ",."
    // gives a decimal comma.
    NlsResult r = nls("NLS_NUMERIC_CHARACTERS=',.'");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(',', r.dec);
    EXPECT_EQ('.', r.grp);

    r = nls("  nls_numeric_characters = '.,xyz'  ");
    EXPECT_EQ(0, r.rc) << "blanks around, any case, further characters ignored";
    EXPECT_EQ('.', r.dec);
    EXPECT_EQ(',', r.grp);

    r = nls("NLS_CURRENCY='ab''c'");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("ab'c", r.currency) << "doubled quote stands for one";
    EXPECT_EQ(NUMFMT_NLS_CURRENCY_SET, r.bits);

    // Twelve letters without quotes are shortened to ten, and this is not an error.
    r = nls("NLS_CURRENCY=abcdefghijkl");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("abcdefghij", r.currency) << "first 10 characters kept";

    // Parameters may follow one another, parted by a blank or a tab. The territory has to be
    // quoted because it contains a blank, and it is stored in the case it was written in.
    r = nls("NLS_NUMERIC_CHARACTERS=',.' NLS_ISO_CURRENCY='united kingdom'\tNLS_CURRENCY=RMB ");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(',', r.dec);
    EXPECT_EQ("united kingdom", r.territory);
    EXPECT_EQ("RMB", r.currency);
    EXPECT_EQ(NUMFMT_NLS_CURRENCY_SET | NUMFMT_NLS_ISO_SET, r.bits);
}

// UNITED KINGDOM without quotes fails because the value ends at the blank and UNITED alone is no
// territory. NLS_DATE_LANGUAGE is refused by this parser, although to_char_nls_parse accepts it.
TEST(NumFmtNls, BadTextsGive4038)
{
    const BadRow rows[] = {
        {"NLS_NUMERIC_CHARACTERS=..", "equal characters"},
        {"NLS_NUMERIC_CHARACTERS=,", "one character"},
        {"NLS_CURRENCY=''", "empty currency"},
        {"NLS_CURRENCY='abc", "missing closing quote"},
        {"NLS_CURRENCY=ab'c", "quote inside a bare value"},
        {"=abc", "begins with '='"},
        {"  =abc", "empty name"},
        {"NLS_CURRENCY", "no '='"},
        {"", "empty text"},
        {"   ", "blanks only"},
        {"NLS_ISO_CURRENCY=MARS", "unknown territory"},
        {"NLS_ISO_CURRENCY=UNITED KINGDOM", "bare value ends at the blank"},
        {"NLS_DATE_LANGUAGE=ENGLISH", "name not taken here"},
        {"FOO=bar", "unknown name"},
        {"NLS_CURRENCY=a junk", "text after a value"},
    };
    for (const BadRow& r : rows) {
        EXPECT_EQ(NUMFMT_EC_BAD_NLS, nls(r.model).rc) << r.model << ": " << r.why;
    }
}

TEST(NumFmtNls, NameValueAndTextLimits)
{
    char tok[200];
    std::string n31(31, 'N'), n32(32, 'N');
    // The result is the number of bytes used, up to and including '=': 31 + 1 = 32. The size
    // passed is the limit plus one, which leaves room for the closing NUL.
    EXPECT_EQ(32, nls_get_name_tok_n((n31 + "=x").data(), 33, tok, NUMFMT_NLS_NAME_MAX + 1));
    EXPECT_EQ(n31, tok);
    EXPECT_EQ(-1, nls_get_name_tok_n((n32 + "=x").data(), 34, tok, NUMFMT_NLS_NAME_MAX + 1));

    std::string v128 = "'" + std::string(128, 'v') + "'";
    std::string v129 = "'" + std::string(129, 'v') + "'";
    // The two quotes count as used, so 128 characters give 130, but they are not stored. One
    // character more makes the call fail, quoted or bare, instead of being cut off.
    EXPECT_EQ(130, nls_get_val_tok_n(v128.data(), 130, tok, NUMFMT_NLS_VALUE_MAX + 1));
    EXPECT_EQ(std::string(128, 'v'), tok);
    EXPECT_EQ(-1, nls_get_val_tok_n(v129.data(), 131, tok, NUMFMT_NLS_VALUE_MAX + 1));
    std::string b129(129, 'v');
    EXPECT_EQ(-1, nls_get_val_tok_n(b129.data(), 129, tok, NUMFMT_NLS_VALUE_MAX + 1));

    std::string t = "NLS_CURRENCY=x";
    // Trailing blanks count towards the limit on the whole text: 135 bytes pass and 136 fail,
    // though the parameter itself is 14 bytes long.
    std::string t135 = t + std::string(135 - t.size(), ' ');
    std::string t136 = t + std::string(136 - t.size(), ' ');
    EXPECT_EQ(0, nls(t135).rc);
    EXPECT_EQ(NUMFMT_EC_BAD_NLS, nls(t136).rc);

    // The forms for NUL-terminated texts: the same tokens and limits.
    EXPECT_EQ(14, nls_get_name_tok("NLS_CURRENCY = 'x'", tok, sizeof tok));
    // The 14 bytes used are twelve letters, the blank and '='; the blank is not part of the stored
    // name.
    EXPECT_STREQ("NLS_CURRENCY", tok);
    EXPECT_EQ(-1, nls_get_name_tok("NLS_CURRENCY", tok, sizeof tok));
    // The eight bytes used include the blanks on both sides of the quotes, and the doubled quote
    // is stored once.
    EXPECT_EQ(8, nls_get_val_tok(" 'a''b' ", tok, sizeof tok));
    EXPECT_STREQ("a'b", tok);
    EXPECT_EQ(-1, nls_get_val_tok("'open", tok, sizeof tok));
    Parsed p("9");
    EXPECT_EQ(0, num_to_char_nls_str_parse(t135.c_str(), p.fmt));
    EXPECT_EQ(NUMFMT_EC_BAD_NLS, num_to_char_nls_str_parse(t136.c_str(), p.fmt));
    EXPECT_EQ(0, num_to_char_nls_str_parse("NLS_NUMERIC_CHARACTERS=',.'", p.fmt));
    EXPECT_EQ(',', p.fmt->dec_char);
}

// Checks a territory by three routes: the name test, the currency lookup and a whole parameter
// text. Codes need not be unique, as five of the territories share EUR.
TEST(NumFmtNls, Territories)
{
    const struct {
        const char* name;
        const char* code;
    } rows[] = {
        {"CHINA", "CNY"},    {"TAIWAN", "TWD"}, {"AMERICA", "USD"}, {"UNITED KINGDOM", "GBP"},
        {"CANADA", "CAD"},   {"FRANCE", "EUR"}, {"GERMANY", "EUR"}, {"ITALY", "EUR"},
        {"PORTUGAL", "EUR"}, {"SPAIN", "EUR"},  {"JAPAN", "JPY"},   {"KOREA", "KRW"},
        {"BRAZIL", "BRL"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(1, ndec_check_nls_iso_currency(r.name)) << r.name;
        EXPECT_STREQ(r.code, ndec_get_currency(r.name)) << r.name;
        NlsResult n = nls(std::string("NLS_ISO_CURRENCY='") + r.name + "'");
        EXPECT_EQ(0, n.rc) << r.name;
        EXPECT_EQ(r.name, n.territory);
    }
    EXPECT_STREQ("JPY", ndec_get_currency("japan"));
    EXPECT_EQ(0, ndec_check_nls_iso_currency("MEXICO"));
    // The first word of UNITED KINGDOM is not enough, since a name has to match whole. A name
    // without a match gives a null code.
    EXPECT_EQ(nullptr, ndec_get_currency("UNITED"));
}

// The language comes back as 1 for AMERICAN or ENGLISH and 0 for SIMPLIFIED CHINESE, which has to
// be quoted because of its blank. Since 0 is a real language here, a caller has to rely on the
// return code to see a failure.
TEST(NumFmtNls, DateLanguage)
{
    const struct {
        const char* text;
        int32_t rc;
        int32_t lang;
    } rows[] = {
        {"NLS_DATE_LANGUAGE=AMERICAN", 0, 1},
        {"NLS_DATE_LANGUAGE = english", 0, 1},
        {"nls_date_language='SIMPLIFIED CHINESE'", 0, 0},
        {"NLS_DATE_LANGUAGE='SIMPLIFIED CHINESE'  ", 0, 0},
        {"NLS_DATE_LANGUAGE=FRENCH", NUMFMT_EC_BAD_NLS, -7},
        {"NLS_DATE_LANGUAGE=", NUMFMT_EC_BAD_NLS, -7},
        {"NLS_DATE_LANGUAGE=ENGLISH NLS_CURRENCY=x", NUMFMT_EC_BAD_NLS, -7},
        {"NLS_CURRENCY=ENGLISH", NUMFMT_EC_BAD_NLS, -7},
        {"=ENGLISH", NUMFMT_EC_BAD_NLS, -7},
        {"NLS_DATE_LANGUAGE=SIMPLIFIED CHINESE", NUMFMT_EC_BAD_NLS, -7},
    };
    for (const auto& r : rows) {
        // No row expects -7 from a valid text, so it shows that a refused text leaves the output
        // as it was.
        int32_t lang = -7;
        EXPECT_EQ(r.rc, to_char_nls_parse(r.text, static_cast<uint32_t>(strlen(r.text)), &lang)) << r.text;
        EXPECT_EQ(r.lang, lang) << r.text;
    }
    // The length given is the text: a shorter length cuts the value.
    int32_t lang = -7;
    // The name with its '=' takes 18 bytes and ENGLISHX 8, so length 26 includes the X and fails,
    // while 25 ends after ENGLISH although the X still follows in memory.
    EXPECT_EQ(NUMFMT_EC_BAD_NLS, to_char_nls_parse("NLS_DATE_LANGUAGE=ENGLISHX", 26, &lang));
    EXPECT_EQ(0, to_char_nls_parse("NLS_DATE_LANGUAGE=ENGLISHX", 25, &lang));
    EXPECT_EQ(1, lang);
}

} // namespace

}  // namespace rvi_t_numfmt_model_test
