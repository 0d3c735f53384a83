// Number format models and NLS parameter texts: the element table, the
// one-pass model parser with its prefix, body and postfix rules, and the
// NLS readers.  See calc/numfmt_model.h.
#include "calc/numfmt_model.h"

#include "util/ascii.h"

#include <string.h>
#include <strings.h>

namespace {

// One spelling the model language knows, in upper case. The flag is the bit kept in the prefix and
// postfix sets and in a group's elems; classes says in which parts of a model the element may
// stand. P | Q marks those accepted on either side of the digits. RN is absent because its letter
// case changes the meaning; element_of handles it by hand.
struct element {
    const char* text;
    uint32_t flag;
    uint32_t classes;
};

constexpr uint32_t P = NUMFMT_CLASS_PREFIX;
constexpr uint32_t B = NUMFMT_CLASS_BODY;
constexpr uint32_t Q = NUMFMT_CLASS_POSTFIX;

constexpr element kElements[] = {
    {"0", NUMFMT_F_ZERO, B},       {"9", NUMFMT_F_NINE, B},  {"X", NUMFMT_F_X, B},
    {"V", NUMFMT_F_V, B},          {",", NUMFMT_F_COMMA, B}, {".", NUMFMT_F_POINT, B},
    {"G", NUMFMT_F_G, B},          {"D", NUMFMT_F_D, B},     {"FM", NUMFMT_F_FM, P},
    {"$", NUMFMT_F_DOLLAR, P | Q}, {"B", NUMFMT_F_B, P | Q}, {"S", NUMFMT_F_S, P | Q},
    {"TM9", NUMFMT_F_TM9, P},      {"TME", NUMFMT_F_TME, P}, {"EEEE", NUMFMT_F_EEEE, Q},
    {"MI", NUMFMT_F_MI, Q},        {"PR", NUMFMT_F_PR, Q},   {"C", NUMFMT_F_C, P | Q},
    {"L", NUMFMT_F_L, P | Q},
};

// One-character elements by character, both cases.
struct single_table {
    // Zero means that the character alone is no element, which the parser takes as a request to
    // read one more character.
    uint32_t flag[256];
    uint32_t classes[256];
};

// Builds the lookup at compile time from the one-character rows of kElements. A letter fills two
// slots, so 'G' and 'g' give the same flag, while 'M' or 'T' stay 0 because they only begin longer
// elements.
constexpr single_table make_single()
{
    single_table t{};
    for (const element& e : kElements) {
        if (e.text[1] == '\0') {
            auto c = static_cast<uint8_t>(e.text[0]);
            t.flag[c] = e.flag;
            t.classes[c] = e.classes;
            if (c >= 'A' && c <= 'Z') {
                t.flag[c - 'A' + 'a'] = e.flag;
                t.classes[c - 'A' + 'a'] = e.classes;
            }
        }
    }
    return t;
}

constexpr single_table kSingle = make_single();

constexpr uint32_t kCurrencies = NUMFMT_F_DOLLAR | NUMFMT_F_C | NUMFMT_F_L;
constexpr uint32_t kSigns = NUMFMT_F_S | NUMFMT_F_MI | NUMFMT_F_PR;
constexpr uint32_t kDigits = NUMFMT_F_ZERO | NUMFMT_F_NINE;

// One row of a rule table: flag is the element being added, conflicts the bits that must not be in
// the set yet.
struct restriction {
    uint32_t flag;
    uint32_t conflicts;
};

// An element is refused when the set already holds one of its conflicts.
constexpr restriction kPrefixRules[] = {
    {NUMFMT_F_DOLLAR, kCurrencies},
    {NUMFMT_F_B, NUMFMT_F_B},
    {NUMFMT_F_S, kCurrencies | NUMFMT_F_B | NUMFMT_F_S},
    {NUMFMT_F_TM9, NUMFMT_F_DOLLAR | NUMFMT_F_B},
    {NUMFMT_F_TME, NUMFMT_F_DOLLAR | NUMFMT_F_B},
    {NUMFMT_F_FM, NUMFMT_F_DOLLAR | NUMFMT_F_B | NUMFMT_F_TM9 | NUMFMT_F_TME},
    {NUMFMT_F_C, kCurrencies},
    {NUMFMT_F_L, kCurrencies},
};

// Checked against prefix_set, where a $ is recorded wherever it stood in the model. A leading S
// therefore rules out S, MI and PR at the end, and one currency rules out a second: "$99L" is
// refused.
constexpr restriction kPostfixAfterPrefix[] = {
    {NUMFMT_F_L, kCurrencies}, {NUMFMT_F_C, kCurrencies}, {NUMFMT_F_DOLLAR, kCurrencies},
    {NUMFMT_F_S, NUMFMT_F_S},  {NUMFMT_F_PR, NUMFMT_F_S}, {NUMFMT_F_MI, NUMFMT_F_S},
};

// Checked against postfix_set, so order matters here: "9EEEEMI" passes because MI conflicts with
// signs alone, while "9MIEEEE" fails because EEEE must come before a sign.
constexpr restriction kPostfixAfterPostfix[] = {
    {NUMFMT_F_EEEE, kSigns | NUMFMT_F_EEEE},
    {NUMFMT_F_S, kSigns},
    {NUMFMT_F_MI, kSigns},
    {NUMFMT_F_PR, kSigns},
    {NUMFMT_F_C, kSigns | NUMFMT_F_EEEE | NUMFMT_F_C | NUMFMT_F_L},
    {NUMFMT_F_L, kSigns | NUMFMT_F_EEEE | NUMFMT_F_C | NUMFMT_F_L},
    {NUMFMT_F_DOLLAR, kSigns | NUMFMT_F_C | NUMFMT_F_L},
};

// Looks for the element's row and tests its mask against the set. Each table has at most one row
// per flag, so the first match decides.
template <size_t N> bool conflicts(const restriction (&rules)[N], uint32_t flag, uint32_t set)
{
    for (const restriction& r : rules) {
        if (r.flag == flag) {
            return (set & r.conflicts) != 0;
        }
    }
    // An element without a row is not restricted by that table. RN has none in kPrefixRules, which
    // is why prefix_parse tests it separately.
    return false;
}

// Territory name as written in NLS_ISO_CURRENCY and its currency code; several names share EUR.
struct territory {
    const char* name;
    const char* code;
};

constexpr territory kTerritories[] = {
    {"CHINA", "CNY"},  {"TAIWAN", "TWD"},  {"AMERICA", "USD"}, {"UNITED KINGDOM", "GBP"}, {"CANADA", "CAD"},
    {"FRANCE", "EUR"}, {"GERMANY", "EUR"}, {"ITALY", "EUR"},   {"PORTUGAL", "EUR"},       {"SPAIN", "EUR"},
    {"JAPAN", "JPY"},  {"KOREA", "KRW"},   {"BRAZIL", "BRL"},
};

// Records the code with the failing step's name and hands it back, so a caller can return it
// directly. Callers stop on rc < 0, so the codes passed here have to be negative.
int32_t fail(exec_env* env, int32_t code, const char* name)
{
    zverr_stk_push(env, code, name);
    return code;
}

// The main loop advances pos past a character before handling it, so this is true while the last
// element of the model is being processed.
bool at_end(const num_to_char_fmt_ctx* ctx)
{
    return ctx->pos >= ctx->len;
}

int32_t new_group(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_new_fmt_grp** out)
{
    *out = num_to_char_new_fmt_grp_create(env, ctx->heap);
    return *out == nullptr ? fail(env, NUMFMT_EC_NO_MEMORY, "num_to_char_new_fmt_grp_create") : 0;
}

void append(num_to_char_new_fmt_grp* g, uint32_t flag)
{
    // A model has at most 75 characters, so a group never overflows; the
    // bound stays as a guard.
    if (g->count < NUMFMT_MAX_LEN) {
        g->elems[g->count++] = flag;
    }
}

// Closes the current group: an integer-part group joins the list, a
// fraction group stays where it is.
void close_group(num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    // The current group is detached in every case, so a later digit opens a fresh one instead of
    // adding to a closed group. A fraction group stays reachable through fmt->frac_group.
    num_to_char_new_fmt_grp* g = ctx->cur;
    ctx->cur = nullptr;
    if (g == nullptr || ctx->cur_is_frac != 0) {
        return;
    }
    if (fmt->kind == NUMFMT_KIND_HEX) {
        return; // the X group is already the model's one integer group
    }
    // Groups are linked in model order, first to last, through both prev and next.
    g->prev = ctx->groups_last;
    g->next = nullptr;
    if (ctx->groups_last != nullptr) {
        ctx->groups_last->next = g;
    } else {
        ctx->groups_first = g;
    }
    ctx->groups_last = g;
    ctx->n_groups++;
}

// Copies the list ends and count into the format. The groups themselves are shared, not copied, so
// appending to a published group needs no new call, but linking another group does.
void publish_int_groups(const num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    fmt->int_first = ctx->groups_first;
    fmt->int_last = ctx->groups_last;
    fmt->n_int_groups = ctx->n_groups;
}

// True for a null or empty group as well, which lets X open a model with no zeros before it.
bool only_zeros(const num_to_char_new_fmt_grp* g)
{
    for (int32_t i = 0; g != nullptr && i < g->count; i++) {
        if (g->elems[i] != NUMFMT_F_ZERO) {
            return false;
        }
    }
    return true;
}

// Separators do not count as digits, and a null group has none.
bool has_digit(const num_to_char_new_fmt_grp* g)
{
    for (int32_t i = 0; g != nullptr && i < g->count; i++) {
        if ((g->elems[i] & kDigits) != 0) {
            return true;
        }
    }
    return false;
}

int32_t prefix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    constexpr const char* kName = "num_to_char_fmt_prefix_parse";
    uint32_t f = ctx->tok_flag;
    // prefix_set also carries the marks of the NLS reader, so the mask keeps them out of the
    // conflict tests.
    uint32_t set = fmt->prefix_set & NUMFMT_ELEMENT_MASK;
    bool roman = f == NUMFMT_F_RN || f == NUMFMT_F_RN_LOWER;
    // A Roman model is the element alone: nothing may precede it, which is tested here, and
    // nothing may follow it, which is tested below. "FMRN" fails on this line.
    if (roman && set != 0) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
    if (conflicts(kPrefixRules, f, set)) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
    // These elements describe the whole output, so no digits or postfix may follow. "FMTM9"
    // passes, while "TM99" is refused because a character remains after TM9.
    if (roman || f == NUMFMT_F_TM9 || f == NUMFMT_F_TME) {
        if (!at_end(ctx)) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        // TM9 and TME share one kind; the bit stored in prefix_set tells them apart.
        fmt->kind = f == NUMFMT_F_RN         ? NUMFMT_KIND_ROMAN_UPPER
                    : f == NUMFMT_F_RN_LOWER ? NUMFMT_KIND_ROMAN_LOWER
                                             : NUMFMT_KIND_TEXT_MIN;
    }
    fmt->prefix_set |= f;
    return 0;
}

// Adds one element to the integer or fraction part. ctx->cur is the group being filled, and
// cur_is_frac says whether close_group should link it to the integer list. The kind starts
// undecided and is settled by X, V, a separator or a decimal marker, or else by end_body.
int32_t body_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    constexpr const char* kName = "num_to_char_fmt_body_parse";
    uint32_t f = ctx->tok_flag;
    bool hex = fmt->kind == NUMFMT_KIND_HEX;
    int32_t rc = 0;
    switch (f) {
    case NUMFMT_F_ZERO:
    case NUMFMT_F_NINE:
        // Zeros may lead a hex model, but no decimal digit may follow its first X.
        if (hex) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        // The first digit group is opened on demand, so a model that starts with a decimal marker
        // or V has no integer group.
        if (ctx->cur == nullptr && (rc = new_group(env, ctx, &ctx->cur)) < 0) {
            return rc;
        }
        append(ctx->cur, f);
        return 0;
    case NUMFMT_F_X: {
        if (!hex) {
            // The first X may follow only FM and zeros: "0XX" and "FMXX" pass, "9X" and "$X" do
            // not.
            bool undecided_ok = fmt->kind == NUMFMT_KIND_UNDECIDED &&
                                (fmt->prefix_set & NUMFMT_ELEMENT_MASK & ~NUMFMT_F_FM) == 0 &&
                                ctx->n_groups == 0 && only_zeros(ctx->cur);
            if (!undecided_ok) {
                return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
            }
            fmt->kind = NUMFMT_KIND_HEX;
            // The leading zeros move to zero_group, which stays null when there were none, and the
            // X positions get a group of their own. For "00XX" that gives zero_group {0,0} and one
            // integer group {X,X}.
            fmt->zero_group = ctx->cur;
            if ((rc = new_group(env, ctx, &ctx->cur)) < 0) {
                return rc;
            }
            // The X group is linked and published at once. Later X elements are appended to it in
            // place, so the count of 1 remains right.
            ctx->groups_first = ctx->groups_last = ctx->cur;
            ctx->n_groups = 1;
            publish_int_groups(ctx, fmt);
        }
        append(ctx->cur, f);
        return 0;
    }
    case NUMFMT_F_V:
        // One V at most, and none after a decimal marker.
        if (hex || fmt->dec_kind != 0 || fmt->kind == NUMFMT_KIND_V) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        fmt->kind = NUMFMT_KIND_V;
        // The integer part must be published here, because end_body skips that for the V kind.
        // "99V9" gives one integer group {9,9} and a fraction group {9}.
        close_group(ctx, fmt);
        publish_int_groups(ctx, fmt);
        if ((rc = new_group(env, ctx, &ctx->cur)) < 0) {
            return rc;
        }
        ctx->cur_is_frac = 1;
        fmt->frac_group = ctx->cur;
        return 0;
    case NUMFMT_F_COMMA:
    case NUMFMT_F_G: {
        // The decimal markers below use the same numbering, 1 for the literal characters and 2 for
        // the locale forms, so comparing sep_kind with mine keeps a model to one style: "9G9D9"
        // passes and "9,9D9" fails.
        int32_t mine = f == NUMFMT_F_COMMA ? 1 : 2;
        // A separator belongs to the integer part: after V it is refused
        // like after a decimal marker.
        bool ok = !hex && fmt->dec_kind == 0 && fmt->kind != NUMFMT_KIND_V &&
                  (fmt->sep_kind == 0 || fmt->sep_kind == mine) &&
                  (has_digit(ctx->cur) || fmt->sep_kind != 0);
        if (!ok) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        fmt->kind = NUMFMT_KIND_COMMON;
        fmt->sep_kind = mine;
        // G leaves group_char as it is, either the default or the character taken from
        // NLS_NUMERIC_CHARACTERS.
        if (mine == 1) {
            fmt->group_char = ',';
        }
        close_group(ctx, fmt);
        // A separator opens the group that it precedes and is stored as its first entry: "9,999"
        // becomes {9} and {comma,9,9,9}.
        if ((rc = new_group(env, ctx, &ctx->cur)) < 0) {
            return rc;
        }
        append(ctx->cur, f);
        return 0;
    }
    case NUMFMT_F_POINT:
    case NUMFMT_F_D: {
        int32_t mine = f == NUMFMT_F_POINT ? 1 : 2;
        // V is not refused here, unlike for the separators, because a decimal marker can still
        // turn a V model into a common one.
        bool ok = !hex && fmt->dec_kind == 0 && (fmt->sep_kind == 0 || fmt->sep_kind == mine);
        if (!ok) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        if (fmt->kind == NUMFMT_KIND_V) {
            // 9V9.9: the positions after V stand before the point and join
            // the integer part.
            num_to_char_new_fmt_grp* vg = fmt->frac_group;
            // The V positions stop being the fraction. They must be detached before a new fraction
            // group is made, or the same group would serve both parts.
            ctx->cur = nullptr;
            fmt->frac_group = nullptr;
            if (vg != nullptr && vg->count > 0) {
                // With no integer group, as in "V9.9", the V group itself becomes the first one.
                // It goes through close_group, which links a group only while cur_is_frac is 0.
                if (ctx->groups_last == nullptr) {
                    ctx->cur = vg;
                    ctx->cur_is_frac = 0;
                    close_group(ctx, fmt);
                } else {
                    // Otherwise its positions extend the last integer group: for "9V9.9", {9}
                    // becomes {9,9}, and the new fraction receives the final 9.
                    for (int32_t i = 0; i < vg->count; i++) {
                        append(ctx->groups_last, vg->elems[i]);
                    }
                }
            }
        }
        fmt->kind = NUMFMT_KIND_COMMON;
        fmt->dec_kind = mine;
        if (mine == 1) {
            fmt->dec_char = '.';
        }
        ctx->cur_is_frac = 0;
        close_group(ctx, fmt);
        // Publishing has to follow close_group, otherwise the last integer group would be missing
        // from the format. For "9,99.9" two groups are published, {9} and {comma,9,9}.
        publish_int_groups(ctx, fmt);
        if ((rc = new_group(env, ctx, &ctx->cur)) < 0) {
            return rc;
        }
        ctx->cur_is_frac = 1;
        fmt->frac_group = ctx->cur;
        return 0;
    }
    default:
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
}

// Ends the body at a postfix element or at the end of the model.
void end_body(num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    // Still undecided here means plain digits, such as "999", with no separator, marker, V or X.
    if (fmt->kind == NUMFMT_KIND_UNDECIDED) {
        fmt->kind = NUMFMT_KIND_COMMON;
    }
    close_group(ctx, fmt);
    // With a decimal marker or V the integer part was published when that element was read, and
    // the group just closed was the fraction.
    if (fmt->dec_kind == 0 && fmt->kind != NUMFMT_KIND_V) {
        publish_int_groups(ctx, fmt);
    }
}

// The three checks of a postfix element, against the prefix set, the
// postfix set and the body.
int32_t postfix_prefix_check(exec_env* env, const num_to_char_fmt_ctx* ctx, const num_to_char_fmt* fmt)
{
    // This also catches a second currency, since an earlier $ is in prefix_set even when it stood
    // after the digits.
    if (conflicts(kPostfixAfterPrefix, ctx->tok_flag, fmt->prefix_set & NUMFMT_ELEMENT_MASK)) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, "num_to_char_postfix_fmt_prefix_restrict_check");
    }
    return 0;
}

int32_t postfix_postfix_check(exec_env* env, const num_to_char_fmt_ctx* ctx, const num_to_char_fmt* fmt)
{
    if (conflicts(kPostfixAfterPostfix, ctx->tok_flag, fmt->postfix_set)) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, "num_to_char_postfix_fmt_postfix_restrict_check");
    }
    return 0;
}

int32_t postfix_body_check(exec_env* env, const num_to_char_fmt_ctx* ctx, const num_to_char_fmt* fmt)
{
    // Scientific notation allows at most one integer group, so "9,9EEEE" is refused and "9.9EEEE"
    // passes. The count is the published one, so end_body has to run before this check.
    if (ctx->tok_flag == NUMFMT_F_EEEE && (fmt->kind == NUMFMT_KIND_HEX || fmt->n_int_groups > 1)) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, "num_to_char_postfix_fmt_body_restrict_check");
    }
    return 0;
}

// All checks run before anything is stored, so a refused element leaves both sets unchanged.
int32_t postfix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    int32_t rc = postfix_prefix_check(env, ctx, fmt);
    if (rc == 0) {
        rc = postfix_postfix_check(env, ctx, fmt);
    }
    if (rc == 0) {
        rc = postfix_body_check(env, ctx, fmt);
    }
    if (rc < 0) {
        return rc;
    }
    uint32_t f = ctx->tok_flag;
    // A trailing $ or B goes into the prefix set, so "99$" and "$99" leave the same bits behind.
    if (f == NUMFMT_F_DOLLAR || f == NUMFMT_F_B) {
        fmt->prefix_set |= f;
    } else {
        fmt->postfix_set |= f;
    }
    return 0;
}

// Routes one recognised element by state. The state moves forward through prefix, body and postfix
// and does not go back, so "99MI9" fails at the last 9. tok_flag, tok_classes and pos must
// describe the element before the call.
int32_t str_parse_low(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    constexpr const char* kName = "num_to_char_fmt_str_parse_low";
    uint32_t cls = ctx->tok_classes;
    uint32_t f = ctx->tok_flag;
    switch (ctx->state) {
    case NUMFMT_ST_START:
    case NUMFMT_ST_PREFIX:
        // The prefix class is tested first, so an element allowed on both sides, such as S or $,
        // counts as a prefix until a body element has been seen.
        if ((cls & NUMFMT_CLASS_PREFIX) != 0) {
            ctx->state = NUMFMT_ST_PREFIX;
            return prefix_parse(env, ctx, fmt);
        }
        if ((cls & NUMFMT_CLASS_BODY) != 0) {
            ctx->state = NUMFMT_ST_BODY;
            return body_parse(env, ctx, fmt);
        }
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    case NUMFMT_ST_BODY:
        if ((cls & NUMFMT_CLASS_POSTFIX) != 0) {
            // A $ or B after a digit with more model to come does not end the body. "99$MI" takes
            // this path too: $ is noted, the state stays in the body, and MI then ends it. In
            // "99$" the $ is last, so it is handled as a postfix.
            bool inner = (f == NUMFMT_F_DOLLAR || f == NUMFMT_F_B) && has_digit(ctx->cur) && !at_end(ctx);
            if (inner) {
                // 9$99 reads like $999; the one-currency rule still holds.
                if (conflicts(kPrefixRules, f, fmt->prefix_set & NUMFMT_ELEMENT_MASK)) {
                    return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
                }
                fmt->prefix_set |= f;
                return 0;
            }
            // The body is closed before the postfix checks, which rely on the published group
            // count.
            end_body(ctx, fmt);
            // A hex model may take a postfix element only as its very last one.
            if (fmt->kind == NUMFMT_KIND_HEX && !at_end(ctx)) {
                return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
            }
            ctx->state = NUMFMT_ST_POSTFIX;
            return postfix_parse(env, ctx, fmt);
        }
        if ((cls & NUMFMT_CLASS_BODY) == 0) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        return body_parse(env, ctx, fmt);
    case NUMFMT_ST_POSTFIX:
        if ((cls & NUMFMT_CLASS_POSTFIX) == 0) {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        return postfix_parse(env, ctx, fmt);
    default:
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
}

// Called once per model character: a switch on the upper-case first
// character instead of a string search through the table.
void element_of(const char* token, size_t n, uint32_t* flag, uint32_t* classes)
{
    *flag = 0;
    *classes = 0;
    // The upper bound also protects the local buffer u, which holds NUMFMT_TOKEN_MAX characters.
    if (n == 0 || n > NUMFMT_TOKEN_MAX) {
        return;
    }
    if (n == 1) {
        // The common case, without a branch per element.
        uint8_t c = static_cast<uint8_t>(token[0]);
        *flag = kSingle.flag[c];
        *classes = kSingle.classes[c];
        return;
    }
    char u[NUMFMT_TOKEN_MAX];
    // Letters are folded for the comparisons below. The RN tests read the original token instead,
    // so "RN" and "rn" are two elements and "Rn" is none.
    for (size_t i = 0; i < n; i++) {
        char c = token[i];
        u[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    uint32_t f = 0;
    if (n == 2) {
        if (u[0] == 'F' && u[1] == 'M') {
            f = NUMFMT_F_FM;
        } else if (u[0] == 'M' && u[1] == 'I') {
            f = NUMFMT_F_MI;
        } else if (u[0] == 'P' && u[1] == 'R') {
            f = NUMFMT_F_PR;
        } else if (token[0] == 'R' && token[1] == 'N') {
            f = NUMFMT_F_RN; // Roman numerals only in one case or the other
        } else if (token[0] == 'r' && token[1] == 'n') {
            f = NUMFMT_F_RN_LOWER;
        }
    } else if (n == 3 && u[0] == 'T' && u[1] == 'M') {
        f = u[2] == '9' ? NUMFMT_F_TM9 : u[2] == 'E' ? NUMFMT_F_TME : 0;
    } else if (n == 4 && memcmp(u, "EEEE", 4) == 0) {
        f = NUMFMT_F_EEEE;
    }
    if (f == NUMFMT_F_RN || f == NUMFMT_F_RN_LOWER) {
        *flag = f;
        *classes = NUMFMT_CLASS_PREFIX;
        return;
    }
    // Fetches the classes for the flag found. A token that matched nothing still has f at 0, which
    // must not be the flag of any row, and both outputs then stay 0.
    for (const element& e : kElements) {
        if (e.flag == f) {
            *flag = f;
            *classes = e.classes;
            return;
        }
    }
}

// Looks at the entries strictly before pos. A pos beyond the group is limited to its count, and a
// null group gives 0.
int32_t has_flag_before(const num_to_char_new_fmt_grp* grp, int32_t pos, uint32_t flag)
{
    for (int32_t i = 0; grp != nullptr && i < pos && i < grp->count; i++) {
        if (grp->elems[i] == flag) {
            return 1;
        }
    }
    return 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of a NUL-terminated text, held to 32 bits.
uint32_t text_len32(const char* text)
{
    const size_t n = strlen(text);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

} // namespace

extern "C" {

// The format lives in the caller's heap, and nothing here frees it. Null is returned without a
// heap or when the allocation fails.
num_to_char_fmt* num_to_char_fmt_create(exec_env* env, mem_heap* heap)
{
    if (heap == nullptr) {
        return nullptr;
    }
    auto* f = static_cast<num_to_char_fmt*>(
        mem_heap_alloc_low(env, heap, sizeof(num_to_char_fmt), 0, __FILE__, __LINE__));
    if (f == nullptr) {
        return nullptr;
    }
    // Zero is the starting value the parser relies on: sep_kind and dec_kind 0 mean that none was
    // seen, and the group pointers are null.
    memset(f, 0, sizeof *f);
    f->kind = NUMFMT_KIND_UNDECIDED;
    // Defaults that stay unless a literal marker in the model or NLS_NUMERIC_CHARACTERS replaces
    // them; both write the same fields, so the later one wins.
    f->group_char = ',';
    f->dec_char = '.';
    return f;
}

num_to_char_fmt_ctx* num_to_char_fmt_ctx_create(exec_env* env, mem_heap* heap)
{
    if (heap == nullptr) {
        return nullptr;
    }
    auto* c = static_cast<num_to_char_fmt_ctx*>(
        mem_heap_alloc_low(env, heap, sizeof(num_to_char_fmt_ctx), 0, __FILE__, __LINE__));
    if (c == nullptr) {
        return nullptr;
    }
    memset(c, 0, sizeof *c);
    c->state = NUMFMT_ST_START;
    // Groups made during parsing are allocated from this heap, so it must outlive the format that
    // points to them.
    c->heap = heap;
    return c;
}

// Loads the model and rewinds pos, but leaves state, groups and the current token alone. After a
// completed parse the state is done and further elements are refused, so each model needs a fresh
// context. A bad length is returned as a code without a push on the error stack.
int32_t num_to_char_fmt_ctx_set_text(num_to_char_fmt_ctx* ctx, const char* text, uint32_t len)
{
    if (len > NUMFMT_MAX_LEN || (len > 0 && text == nullptr)) {
        return NUMFMT_EC_BAD_FORMAT;
    }
    if (len > 0) {
        memcpy(ctx->text, text, len);
    }
    ctx->text[len] = '\0';
    ctx->len = static_cast<int32_t>(len);
    ctx->pos = 0;
    return 0;
}

num_to_char_new_fmt_grp* num_to_char_new_fmt_grp_create(exec_env* env, mem_heap* heap)
{
    if (heap == nullptr) {
        return nullptr;
    }
    auto* g = static_cast<num_to_char_new_fmt_grp*>(
        mem_heap_alloc_low(env, heap, sizeof(num_to_char_new_fmt_grp), 0, __FILE__, __LINE__));
    if (g != nullptr) {
        // The elems array is not cleared; just the first count entries are meaningful.
        g->count = 0;
        g->prev = nullptr;
        g->next = nullptr;
    }
    return g;
}

void fun_get_fmt_element_flag(const char* token, uint32_t* flag, uint32_t* classes)
{
    // The length is cut at one more than the longest token, which is enough for element_of to
    // reject an overlong text without reading all of it.
    element_of(token, strnlen(token, NUMFMT_TOKEN_MAX + 1), flag, classes);
}

int32_t num_to_char_fmt_str_parse_low(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    return str_parse_low(env, ctx, fmt);
}

// Reads tok_flag and the position but not the state or tok_classes, so the caller must already
// know that the element belongs in the prefix.
int32_t num_to_char_fmt_prefix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    return prefix_parse(env, ctx, fmt);
}

int32_t num_to_char_fmt_body_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    return body_parse(env, ctx, fmt);
}

int32_t num_to_char_fmt_postfix_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    return postfix_parse(env, ctx, fmt);
}

int32_t num_to_char_postfix_fmt_prefix_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                      const num_to_char_fmt* fmt)
{
    return postfix_prefix_check(env, ctx, fmt);
}

int32_t num_to_char_postfix_fmt_postfix_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                       const num_to_char_fmt* fmt)
{
    return postfix_postfix_check(env, ctx, fmt);
}

// Gives a meaningful answer for EEEE only after the integer groups have been published to fmt.
int32_t num_to_char_postfix_fmt_body_restrict_check(exec_env* env, const num_to_char_fmt_ctx* ctx,
                                                    const num_to_char_fmt* fmt)
{
    return postfix_body_check(env, ctx, fmt);
}

// Collects characters into token until they form an element, then hands it to str_parse_low. The
// shortest match is enough because no element is the beginning of another: "T" and "TM" are
// unknown, so reading goes on until "TM9" is complete.
int32_t num_to_char_fmt_str_parse(exec_env* env, num_to_char_fmt_ctx* ctx, num_to_char_fmt* fmt)
{
    constexpr const char* kName = "num_to_char_fmt_str_parse";
    // The create functions return null when they cannot allocate, so a null argument is reported
    // as a lack of memory.
    if (ctx == nullptr || fmt == nullptr) {
        return fail(env, NUMFMT_EC_NO_MEMORY, kName);
    }
    ctx->tok_len = 0;
    while (ctx->pos < ctx->len) {
        char c = ctx->text[ctx->pos++];
        // Stops when a full token still matches nothing, and refuses a NUL inside the counted
        // length. The check comes before the store, so the token and its terminator need
        // NUMFMT_TOKEN_MAX + 1 bytes.
        if (ctx->tok_len >= NUMFMT_TOKEN_MAX || c == '\0') {
            return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
        }
        ctx->token[ctx->tok_len++] = c;
        ctx->token[ctx->tok_len] = '\0';
        if (ctx->tok_len == 1) {
            auto u = static_cast<uint8_t>(c);
            ctx->tok_flag = kSingle.flag[u];
            ctx->tok_classes = kSingle.classes[u];
        } else {
            element_of(ctx->token, static_cast<size_t>(ctx->tok_len), &ctx->tok_flag, &ctx->tok_classes);
        }
        if (ctx->tok_flag == 0) {
            continue;
        }
        int32_t rc = str_parse_low(env, ctx, fmt);
        // Reset even on failure, so the next character starts a new token.
        ctx->tok_len = 0;
        if (rc < 0) {
            return rc;
        }
    }
    // Characters left over form an unfinished element, such as the M of "99M".
    if (ctx->tok_len != 0) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
    // A model that ended on a body element still has its last group open; one that reached a
    // postfix element was closed there.
    if (ctx->state == NUMFMT_ST_BODY) {
        end_body(ctx, fmt);
    }
    ctx->state = NUMFMT_ST_DONE;
    // A model of bare prefix elements, such as "$", or an empty one arrives here with its kind
    // still undecided, since nothing in the body settled it.
    if (fmt->kind < NUMFMT_KIND_COMMON || fmt->kind > NUMFMT_KIND_ROMAN_LOWER) {
        return fail(env, NUMFMT_EC_BAD_FORMAT, kName);
    }
    return 0;
}

// Copies the name before the first '=' without the blanks around it and returns the offset just
// past the '=', or -1. For "  A = x" the name is "A" and the result is 5.
int32_t nls_get_name_tok_n(const char* text, uint32_t len, char* tok, uint32_t room)
{
    if (text == nullptr || tok == nullptr) {
        return -1;
    }
    uint32_t i = 0;
    while (i < len && is_blank(text[i])) {
        i++;
    }
    uint32_t start = i;
    while (i < len && text[i] != '=') {
        i++;
    }
    if (i >= len) {
        return -1; // no '='
    }
    uint32_t end = i;
    while (end > start && is_blank(text[end - 1])) {
        end--;
    }
    uint32_t n = end - start;
    // The name must not be empty and needs one byte more for the terminator; a name that is too
    // long is refused, not cut.
    if (n == 0 || n + 1 > room) {
        return -1;
    }
    memcpy(tok, text + start, n);
    tok[n] = '\0';
    return static_cast<int32_t>(i + 1);
}

// Reads a quoted or bare value and returns the offset after it and its trailing blanks, or -1. An
// empty value is accepted here, so callers must judge it themselves.
int32_t nls_get_val_tok_n(const char* text, uint32_t len, char* tok, uint32_t room)
{
    if (text == nullptr || tok == nullptr || room == 0) {
        return -1;
    }
    uint32_t i = 0;
    while (i < len && is_blank(text[i])) {
        i++;
    }
    uint32_t n = 0;
    if (i < len && text[i] == '\'') {
        i++;
        for (;;) {
            if (i >= len) {
                return -1; // no closing quote
            }
            char c = text[i++];
            if (c == '\'') {
                // A doubled quote inside a quoted value stands for one quote, so 'a''b' yields
                // a'b; a single one ends the value.
                if (i < len && text[i] == '\'') {
                    i++;
                } else {
                    break;
                }
            }
            // One byte is kept free for the terminator, so with a room of 4 at most 3 characters
            // fit.
            if (n + 1 >= room) {
                return -1;
            }
            tok[n++] = c;
        }
    } else {
        // A bare value runs to the next blank and may not contain a quote.
        while (i < len && !is_blank(text[i])) {
            if (text[i] == '\'' || n + 1 >= room) {
                return -1;
            }
            tok[n++] = text[i++];
        }
    }
    tok[n] = '\0';
    // Skipping the blanks leaves the offset on the next name or exactly at len, which both callers
    // use to tell whether text remains.
    while (i < len && is_blank(text[i])) {
        i++;
    }
    return static_cast<int32_t>(i);
}

// Reads name=value pairs until the text is used up. The loop body runs at least once, so an empty
// text fails for want of a name. Values are stored as each pair is read, so after a failure fmt
// may already hold the earlier ones.
int32_t num_to_char_nls_str_parse_n(const char* text, uint32_t len, num_to_char_fmt* fmt)
{
    if (text == nullptr || fmt == nullptr || len > NUMFMT_NLS_MAX) {
        return NUMFMT_EC_BAD_NLS;
    }
    char name[NUMFMT_NLS_NAME_MAX + 1];
    char value[NUMFMT_NLS_VALUE_MAX + 1];
    uint32_t i = 0;
    do {
        int32_t n = nls_get_name_tok_n(text + i, len - i, name, sizeof name);
        if (n < 0) {
            return NUMFMT_EC_BAD_NLS;
        }
        i += static_cast<uint32_t>(n);
        n = nls_get_val_tok_n(text + i, len - i, value, sizeof value);
        if (n < 0) {
            return NUMFMT_EC_BAD_NLS;
        }
        i += static_cast<uint32_t>(n);
        size_t vlen = strlen(value);
        if (utl_ascii_casecmp(name, "NLS_NUMERIC_CHARACTERS") == 0) {
            // The first character is the decimal marker and the second the group separator; they
            // must differ or the output could not be read back.
            if (vlen < 2 || value[0] == value[1]) {
                return NUMFMT_EC_BAD_NLS;
            }
            fmt->dec_char = value[0];
            fmt->group_char = value[1];
        } else if (utl_ascii_casecmp(name, "NLS_ISO_CURRENCY") == 0) {
            // Passing this check means that the value is one of the names in kTerritories, the
            // longest being 14 characters, which bounds the copy below to 15 bytes with its
            // terminator.
            if (ndec_check_nls_iso_currency(value) == 0) {
                return NUMFMT_EC_BAD_NLS;
            }
            memcpy(fmt->iso_territory, value, vlen + 1);
            fmt->prefix_set |= NUMFMT_NLS_ISO_SET;
        } else if (utl_ascii_casecmp(name, "NLS_CURRENCY") == 0) {
            if (vlen == 0) {
                return NUMFMT_EC_BAD_NLS;
            }
            // A currency text longer than the field is cut to NUMFMT_CURRENCY_MAX bytes, not
            // refused.
            size_t k = vlen < NUMFMT_CURRENCY_MAX ? vlen : NUMFMT_CURRENCY_MAX;
            memcpy(fmt->currency, value, k);
            fmt->currency[k] = '\0';
            fmt->prefix_set |= NUMFMT_NLS_CURRENCY_SET;
        } else {
            return NUMFMT_EC_BAD_NLS;
        }
    } while (i < len);
    return 0;
}

int32_t num_to_char_nls_str_parse(const char* text, num_to_char_fmt* fmt)
{
    // Reading one byte past the longest accepted text tells a long text apart.
    const size_t len = text == nullptr ? 0 : strnlen(text, NUMFMT_NLS_MAX + 1);
    // A null text arrives with length 0 and is refused by the callee.
    return num_to_char_nls_str_parse_n(text, static_cast<uint32_t>(len), fmt);
}

int32_t nls_get_name_tok(const char* text, char* tok, uint32_t room)
{
    return text == nullptr ? -1 : nls_get_name_tok_n(text, text_len32(text), tok, room);
}

int32_t nls_get_val_tok(const char* text, char* tok, uint32_t room)
{
    return text == nullptr ? -1 : nls_get_val_tok_n(text, text_len32(text), tok, room);
}

// Accepts exactly one pair, NLS_DATE_LANGUAGE, and leaves *lang untouched on failure.
int32_t to_char_nls_parse(const char* text, uint32_t len, int32_t* lang)
{
    if (text == nullptr || lang == nullptr) {
        return NUMFMT_EC_BAD_NLS;
    }
    char name[NUMFMT_DATE_LANG_NAME_MAX + 1];
    char value[NUMFMT_NLS_VALUE_MAX + 1];
    int32_t n = nls_get_name_tok_n(text, len, name, sizeof name);
    if (n < 0 || utl_ascii_casecmp(name, "NLS_DATE_LANGUAGE") != 0) {
        return NUMFMT_EC_BAD_NLS;
    }
    uint32_t i = static_cast<uint32_t>(n);
    n = nls_get_val_tok_n(text + i, len - i, value, sizeof value);
    // The value reader has already skipped trailing blanks, so an offset short of len means that a
    // second pair or stray text follows.
    if (n < 0 || i + static_cast<uint32_t>(n) != len) {
        return NUMFMT_EC_BAD_NLS;
    }
    if (utl_ascii_casecmp(value, "AMERICAN") == 0 || utl_ascii_casecmp(value, "ENGLISH") == 0) {
        *lang = NUMFMT_LANG_EN;
        return 0;
    }
    if (utl_ascii_casecmp(value, "SIMPLIFIED CHINESE") == 0) {
        *lang = NUMFMT_LANG_CN;
        return 0;
    }
    return NUMFMT_EC_BAD_NLS;
}

int32_t ndec_check_nls_iso_currency(const char* name)
{
    return ndec_get_currency(name) != nullptr ? 1 : 0;
}

// Compares names without regard to ASCII case. The code returned points into the static table, so
// the caller must not free it; null means an unknown territory.
const char* ndec_get_currency(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const territory& t : kTerritories) {
        if (utl_ascii_casecmp(name, t.name) == 0) {
            return t.code;
        }
    }
    return nullptr;
}

int32_t xdec_to_char_fmt_has_zero_flag_before(const num_to_char_new_fmt_grp* grp, int32_t pos)
{
    return has_flag_before(grp, pos, NUMFMT_F_ZERO);
}

int32_t xdec_to_char_fmt_has_nine_flag_before(const num_to_char_new_fmt_grp* grp, int32_t pos)
{
    return has_flag_before(grp, pos, NUMFMT_F_NINE);
}

// Counts the 0 and 9 positions and skips separators, so {comma,9,9,9} gives 3 and a null group 0.
int32_t num_to_char_grp_digits(const num_to_char_new_fmt_grp* grp)
{
    int32_t n = 0;
    for (int32_t i = 0; grp != nullptr && i < grp->count; i++) {
        if ((grp->elems[i] & kDigits) != 0) {
            n++;
        }
    }
    return n;
}

} // extern "C"
