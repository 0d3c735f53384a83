// Date format models: element recognition, the literal scanner, node
// building, the semantic check and fixed-layout detection.
#include "calc/datefmt_model.h"

#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_internal.h"
#include "msgtab/errtab.h"

using rvi::calc::report;

namespace {

// Folds only ASCII a to z and leaves other bytes as they are, so punctuation, digits and bytes
// from 0x80 compare exactly and the result does not depend on the locale.
inline uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

inline bool is_alnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool is_ws(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A prefix match of an element text, letters without case and everything
// else (digits, periods, the comma) exactly.
struct matcher {
    const uint8_t* s;
    int32_t left;

    // Only the text is folded, so word must be given in capitals. The test against left comes
    // before the read of s[i]: with one byte left, "Y" fails against "YY" without touching a
    // second byte.
    bool is(const char* word) const
    {
        int32_t i = 0;
        for (; word[i] != '\0'; ++i)
            if (i >= left || upper(s[i]) != static_cast<uint8_t>(word[i]))
                return false;
        return true;
    }
};

// Plain HH is the 12-hour clock unless the settings make it HH24.
int32_t hh_code()
{
    // The setting is read while the format is matched, so a model keeps the meaning HH had when it
    // was parsed, even if the setting changes later.
    return global_calc_var.hh_is_hh24 != 0 ? DFM_HH24 : DFM_HH;
}

// Lets a match be written as one return statement. Since *taken is written only here, it keeps its
// old value when nothing matches.
int32_t hit(int32_t code, int32_t n, int32_t* taken)
{
    *taken = n;
    return code;
}

// Pushes a name on the error stack without reporting the code again. Callers that merely pass an
// error upward use this one; the place where the error arises uses fail_at or report.
int32_t fail(exec_env* env, int32_t code, const char* name)
{
    zverr_stk_push(env, code, name);
    return code;
}

// The line comes from the caller because __LINE__ written here would name this helper instead of
// the place that failed.
int32_t fail_at(exec_env* env, int32_t code, const char* name, int32_t line)
{
    report(code, __FILE__, line);
    return fail(env, code, name);
}

void ctx_init(dfm_ctx* ctx, mem_heap* heap, int32_t prec)
{
    memset(ctx, 0, sizeof *ctx);
    ctx->heap = heap;
    // A scale word: only its low 12 bits count.  All of them set is "none";
    // 10 and above stay in the context, where the parse refuses them.
    const int32_t p = prec & 0xFFF;
    // Worked values: -1 masks to 0xFFF and becomes DFM_PREC_NONE, 0x1006 masks to 6, and 10 stays
    // 10 until prec_valid refuses it in dfm_parse.
    ctx->prec = static_cast<int16_t>(p == 0xFFF ? DFM_PREC_NONE : p);
}

void model_init(dfm* m)
{
    // Zeroing gives the empty list (first and last null, n_elems 0) that dfm_elem_get appends to.
    // The fields set below are those whose default is not left to the zeroing, or is worth
    // stating: 0 is a valid precision, so "none" needs its own value.
    memset(m, 0, sizeof *m);
    m->fast_layout = DFM_FAST_NONE;
    m->lang = 1;
    m->db_charset = 0;
    m->msec = DFM_PREC_NONE;
}

bool prec_valid(int32_t p)
{
    return p == DFM_PREC_NONE || (p >= 0 && p <= 9);
}

// ---- fixed layouts ----

bool is_year(const dfm_node* n)
{
    return n->code == DFM_YYYY || n->code == DFM_SYYYY;
}

bool is_hour(const dfm_node* n)
{
    return n->code == DFM_HH || n->code == DFM_HH24 || n->code == DFM_HH12;
}

bool no_literal(const dfm_node* n)
{
    return n->literal_len == 0;
}

// One byte of "-", ".", "/", ":".
bool date_sep(const dfm_node* n)
{
    if (n->literal_len != 1)
        return false;
    const char c = n->literal[0];
    return c == '-' || c == '.' || c == '/' || c == ':';
}

// An empty literal is not blanks: the caller asks for a separator, so at least one space must be
// there. Tabs and line breaks do not count, unlike in is_ws.
bool blanks_only(const dfm_node* n)
{
    if (n->literal_len == 0)
        return false;
    for (uint16_t i = 0; i < n->literal_len; ++i)
        if (n->literal[i] != ' ')
            return false;
    return true;
}

// One of the date separators, or blanks.
bool any_sep(const dfm_node* n)
{
    return date_sep(n) || blanks_only(n);
}

// The two separators need not be the same byte: both YYYY-MM-DD and YYYY/MM.DD give
// DFM_FAST_Y_MM_DD. Text after the third element rules out a layout. Without separators only year,
// month, day in that order is recognised, as in YYYYMMDD.
int16_t three_element_layout(const dfm_node* a, const dfm_node* b, const dfm_node* c)
{
    if (no_literal(a)) {
        if (no_literal(b) && no_literal(c) && is_year(a) && b->code == DFM_MM && c->code == DFM_DD)
            return DFM_FAST_YMD_BARE;
        return DFM_FAST_NONE;
    }
    if (!date_sep(a) || !date_sep(b) || !no_literal(c))
        return DFM_FAST_NONE;
    const uint16_t x = a->code, y = b->code, z = c->code;
    if (is_year(a) && y == DFM_MM && z == DFM_DD)
        return DFM_FAST_Y_MM_DD;
    if (is_year(a) && y == DFM_DD && z == DFM_MM)
        return DFM_FAST_Y_DD_MM;
    if (x == DFM_MM && y == DFM_DD && is_year(c))
        return DFM_FAST_MM_DD_Y;
    if (x == DFM_MM && is_year(b) && z == DFM_DD)
        return DFM_FAST_MM_Y_DD;
    if (x == DFM_DD && y == DFM_MM && is_year(c))
        return DFM_FAST_DD_MM_Y;
    if (x == DFM_DD && is_year(b) && z == DFM_MM)
        return DFM_FAST_DD_Y_MM;
    if (x == DFM_HH && y == DFM_MI && z == DFM_SS)
        return DFM_FAST_HH_MI_SS;
    if (x == DFM_SS && y == DFM_MI && z == DFM_HH)
        return DFM_FAST_SS_MI_HH;
    return DFM_FAST_NONE;
}

// Year, MM, DD, hour, MI, SS in that order.
bool datetime_elements(const dfm_node* const* n)
{
    // Reads n[0] to n[5], so the caller must have collected at least six nodes.
    return is_year(n[0]) && n[1]->code == DFM_MM && n[2]->code == DFM_DD && is_hour(n[3]) &&
           n[4]->code == DFM_MI && n[5]->code == DFM_SS;
}

// Classifies a finished model by its element codes and literals. The result is cleared first, so
// each early return leaves "no layout". FM is a node of its own and counts as an element, so
// FMYYYY-MM-DD has four and gets no layout. Models of four or five elements pass the range test
// but match no branch.
void fast_layout_detect(dfm* m)
{
    m->fast_layout = DFM_FAST_NONE;
    m->frac_elem = 0;
    if (m->lead_len != 0 || m->n_elems < 3 || m->n_elems > 7)
        return;
    const dfm_node* n[7];
    int32_t k = 0;
    for (const dfm_node* p = m->first; p != nullptr && k < 7; p = p->next)
        n[k++] = p;
    if (k != m->n_elems)
        return;
    if (k == 3) {
        m->fast_layout = three_element_layout(n[0], n[1], n[2]);
        return;
    }
    // The literal after the day may be a separator or a run of blanks, while those inside the time
    // must be one separator byte. YYYY-MM-DD HH24:MI:SS gives DFM_FAST_DATETIME and YYYYMMDD
    // HH24:MI:SS gives DFM_FAST_DATETIME_BARE. A separator on only one side of the month gives
    // neither.
    if (k == 6) {
        if (!datetime_elements(n) || !any_sep(n[2]) || !date_sep(n[3]) || !date_sep(n[4]) ||
            !no_literal(n[5]))
            return;
        if (date_sep(n[0]) && date_sep(n[1]))
            m->fast_layout = DFM_FAST_DATETIME;
        else if (no_literal(n[0]) && no_literal(n[1]))
            m->fast_layout = DFM_FAST_DATETIME_BARE;
        return;
    }
    // The fraction must be FF1 to FF9 or '*'; an FF left without digits, or turned into
    // DFM_FF_NONE, gets no layout. Every gap may be a separator or blanks here. For YYYY-MM-DD
    // HH24:MI:SS.FF6, frac_elem becomes 12 + 5 = 17, the code of FF6.
    if (k == 7) {
        const uint16_t f = n[6]->code;
        if (!datetime_elements(n) || !((f >= DFM_FF1 && f <= DFM_FF9) || f == DFM_STAR) || !no_literal(n[6]))
            return;
        for (int32_t i = 0; i < 6; ++i)
            if (!any_sep(n[i]))
                return;
        m->fast_layout = DFM_FAST_DATETIME_FRAC;
        m->frac_elem = static_cast<int16_t>(f);
    }
}

bool in_row(const uint16_t* row, uint16_t code)
{
    // The bound of 11 matters as much as the 0: the fraction rows and the SYYYY row are full and
    // have no terminating 0.
    for (int32_t i = 0; i < 11 && row[i] != 0; ++i)
        if (row[i] == code)
            return true;
    return false;
}

} // namespace

extern "C" {

// The rows must stay in the order of the element codes. Each conflict is entered in both rows,
// because dfm_semantic_check searches only the row of the element that comes first; a pair entered
// once would be refused in one order and accepted in the other. An empty row does not permit
// repeats, which the check refuses by itself.
const uint16_t global_dfm_conflict_elem_arr[DFM_ELEM_MAX][11] = {
    {2, 3, 4, 48},                                // AD
    {1, 3, 4, 48},                                // A.D.
    {1, 2, 4, 48},                                // BC
    {1, 2, 3, 48},                                // B.C.
    {5},                                          // CC
    {6},                                          // SCC
    {8, 11},                                      // D
    {7, 11},                                      // DAY
    {},                                           // DD
    {},                                           // DDD
    {7, 8},                                       // DY
    {13, 14, 15, 16, 17, 18, 19, 20, 57, 58, 54}, // FF1
    {12, 14, 15, 16, 17, 18, 19, 20, 57, 58, 54}, // FF2
    {12, 13, 15, 16, 17, 18, 19, 20, 57, 58, 54}, // FF3
    {12, 13, 14, 16, 17, 18, 19, 20, 57, 58, 54}, // FF4
    {12, 13, 14, 15, 17, 18, 19, 20, 57, 58, 54}, // FF5
    {12, 13, 14, 15, 16, 18, 19, 20, 57, 58, 54}, // FF6
    {12, 13, 14, 15, 16, 17, 19, 20, 57, 58, 54}, // FF7
    {12, 13, 14, 15, 16, 17, 18, 20, 57, 58, 54}, // FF8
    {12, 13, 14, 15, 16, 17, 18, 19, 57, 58, 54}, // FF9
    {22, 23},                                     // HH
    {21, 23},                                     // HH24
    {21, 22},                                     // HH12
    {24},                                         // IW
    {25},                                         // I
    {26},                                         // IY
    {27},                                         // IYY
    {28},                                         // IYYY
    {},                                           // MI
    {31, 32},                                     // MM
    {30, 32},                                     // MONTH
    {30, 31},                                     // MON
    {34, 35, 36},                                 // AM
    {33, 35, 36},                                 // A.M.
    {33, 34, 36},                                 // PM
    {33, 34, 35},                                 // P.M.
    {37},                                         // Q
    {39, 44, 47, 48, 49, 50, 51},                 // RR
    {38, 44, 47, 48, 49, 50, 51},                 // RRRR
    {},                                           // SS
    {},                                           // SSSSS
    {42},                                         // WW
    {43},                                         // W
    {38, 39, 47, 48, 49, 50, 51},                 // Y,YYY
    {45},                                         // YEAR
    {46},                                         // SYEAR
    {38, 39, 44, 48, 49, 50, 51},                 // YYYY
    {38, 39, 44, 47, 49, 50, 51, 1, 2, 3, 4},     // SYYYY
    {38, 39, 44, 47, 48, 50, 51},                 // YYY
    {38, 39, 44, 47, 48, 49, 51},                 // YY
    {38, 39, 44, 47, 48, 49, 50},                 // Y
    {},                                           // DS
    {},                                           // DL
    {12, 13, 14, 15, 16, 17, 18, 19, 20, 57, 58}, // *
    {},                                           // TZH
    {},                                           // TZM
    {12, 13, 14, 15, 16, 17, 18, 19, 20, 58, 54}, // FF, no digits
    {12, 13, 14, 15, 16, 17, 18, 19, 20, 57, 54}, // FF
    {},                                           // DDTH
    {},                                           // FM
    {},                                           // J
    {},                                           // FX
    {63},                                         // W1
    {64},                                         // W2
    {65},                                         // D2
};

dfm* dfm_create(exec_env* env, mem_heap* heap)
{
    auto* m = static_cast<dfm*>(mem_heap_alloc_low(env, heap, sizeof(dfm), 0, __FILE__, __LINE__));
    if (m != nullptr)
        model_init(m);
    return m;
}

// The zeroed node has an empty literal, no neighbours and all flags off, so dfm_elem_get sets the
// RR flags only where they apply.
dfm_node* dfm_node_create(exec_env* env, mem_heap* heap)
{
    auto* n = static_cast<dfm_node*>(mem_heap_alloc_low(env, heap, sizeof(dfm_node), 0, __FILE__, __LINE__));
    if (n != nullptr)
        memset(n, 0, sizeof *n);
    return n;
}

dfm_ctx* dfm_ctx_create_low(exec_env* env, mem_heap* heap, int32_t prec)
{
    auto* c = static_cast<dfm_ctx*>(mem_heap_alloc_low(env, heap, sizeof(dfm_ctx), 0, __FILE__, __LINE__));
    if (c != nullptr)
        ctx_init(c, heap, prec);
    return c;
}

dfm_ctx* dfm_ctx_create(exec_env* env, mem_heap* heap)
{
    // With precision 9, a plain FF in the text is turned into FF9 by dfm_elem_match_new.
    return dfm_ctx_create_low(env, heap, 9);
}

// Loads a text and rewinds the context, leaving heap and precision alone, so a context can be used
// for another parse. A null text is accepted only with length 0 and acts as an empty format. There
// is no environment here to push an error on, so that is left to the caller.
int32_t dfm_ctx_set_text(dfm_ctx* ctx, const char* text, uint32_t len)
{
    if (ctx == nullptr || (text == nullptr && len != 0) || len > DFM_TEXT_MAX)
        return report(DFM_EC_FORMAT, __FILE__, __LINE__);
    // The bytes are copied by count, so the source needs no terminator. The limit of 75 leaves
    // room in the 76-byte array for the one added below.
    if (len != 0)
        memcpy(ctx->text, text, len);
    ctx->text[len] = '\0';
    ctx->len = static_cast<int32_t>(len);
    ctx->pos = 0;
    ctx->buf_len = 0;
    return 0;
}

void dfm_set_lang(dfm* model, uint32_t lang, uint32_t db_charset)
{
    model->lang = lang == 2 ? 0 : lang;
    const bool known = db_charset <= 2 || db_charset == 1000;
    model->db_charset = known ? db_charset : 0;
}

void dfm_set_msec(dfm* model, int16_t prec)
{
    if (prec != DFM_PREC_NONE)
        model->msec = prec;
}

// Part of the answer comes from code ranges, so renumbering the elements or inserting one can
// change it without any edit here.
int32_t dfm_elem_is_need_digit_param(int32_t code)
{
    switch (code) {
    case DFM_D:
    case DFM_DD:
    case DFM_DDD:
    case DFM_MI:
    case DFM_MM:
    case DFM_RR:
    case DFM_RRRR:
    case DFM_SS:
    case DFM_SSSSS:
    case DFM_Y_YYY:
    case DFM_DL:
    case DFM_J:
        return 1;
    default:
        break;
    }
    // The ranges are 12 to 23 (FF1 to FF9 and the three hours), 47 to 51 (YYYY, SYYYY, YYY, YY, Y)
    // and 55 to 59 (TZH, TZM, both FF forms, DDTH). '*' is 54 and stays outside.
    return ((code >= DFM_FF1 && code <= DFM_HH12) || (code >= DFM_YYYY && code <= DFM_Y) ||
            (code >= DFM_TZH && code <= DFM_DDTH))
               ? 1
               : 0;
}

// Dispatches on the first byte, then tries the candidates so that a longer element is tested
// before any shorter one that is its prefix. A new element must keep to that order or it will
// never be reached. Nothing looks at what follows the match: DDDD is read as DDD and then D.
int32_t dfm_elem_match_low(const char* text, int32_t left, int32_t* taken)
{
    if (text == nullptr || left <= 0)
        return 0;
    const matcher m{reinterpret_cast<const uint8_t*>(text), left};
    switch (upper(m.s[0])) {
    case '*':
        return hit(DFM_STAR, 1, taken);
    case 'A':
        if (left >= 4 && m.s[3] == '.') {
            if (m.is("A.D."))
                return hit(DFM_A_D, 4, taken);
            if (m.is("A.M."))
                return hit(DFM_A_M, 4, taken);
        }
        if (m.is("AD"))
            return hit(DFM_AD, 2, taken);
        if (m.is("AM"))
            return hit(DFM_AM, 2, taken);
        return 0;
    case 'B':
        if (m.is("B.C."))
            return hit(DFM_B_C, 4, taken);
        if (m.is("BC"))
            return hit(DFM_BC, 2, taken);
        return 0;
    case 'C':
        return m.is("CC") ? hit(DFM_CC, 2, taken) : 0;
    case 'D':
        if (m.is("D2"))
            return hit(DFM_D2, 2, taken);
        if (m.is("DAY"))
            return hit(DFM_DAY, 3, taken);
        // DD is a prefix of DDD and DDTH, so both are ruled out before it is accepted. The single
        // D at the end of this case catches whatever is left.
        if (m.is("DD")) {
            if (m.is("DDD"))
                return hit(DFM_DDD, 3, taken);
            if (m.is("DDTH"))
                return hit(DFM_DDTH, 4, taken);
            return hit(DFM_DD, 2, taken);
        }
        if (m.is("DL"))
            return hit(DFM_DL, 2, taken);
        if (m.is("DS"))
            return hit(DFM_DS, 2, taken);
        if (m.is("DY"))
            return hit(DFM_DY, 2, taken);
        return hit(DFM_D, 1, taken);
    case 'F':
        if (m.is("FM"))
            return hit(DFM_FM, 2, taken);
        // In a run of dfm_parse the literal scanner goes ahead of each element and swallows FX, so
        // this branch serves direct calls of the matcher.
        if (m.is("FX"))
            return hit(DFM_FX, 2, taken);
        if (m.is("FF")) {
            // Only 1 to 9 belong to the element: FF6 gives 12 + 5 = 17. For FF0 just the two
            // letters are taken, and the 0 left behind fails as the next element.
            if (left >= 3 && m.s[2] >= '1' && m.s[2] <= '9')
                return hit(DFM_FF1 + (m.s[2] - '1'), 3, taken);
            return hit(DFM_FF, 2, taken);
        }
        return 0;
    case 'H':
        if (m.is("HH24"))
            return hit(DFM_HH24, 4, taken);
        if (m.is("HH12"))
            return hit(DFM_HH12, 4, taken);
        return m.is("HH") ? hit(hh_code(), 2, taken) : 0;
    case 'I':
        if (m.is("IW"))
            return hit(DFM_IW, 2, taken);
        if (m.is("IYYY"))
            return hit(DFM_IYYY, 4, taken);
        if (m.is("IYY"))
            return hit(DFM_IYY, 3, taken);
        if (m.is("IY"))
            return hit(DFM_IY, 2, taken);
        return hit(DFM_I, 1, taken);
    case 'J':
        return hit(DFM_J, 1, taken);
    case 'Q':
        return hit(DFM_Q, 1, taken);
    case 'M':
        if (m.is("MI"))
            return hit(DFM_MI, 2, taken);
        if (m.is("MM"))
            return hit(DFM_MM, 2, taken);
        // MONTH has to come before MON, or its last two letters would be left over and read as a
        // separate element.
        if (m.is("MONTH"))
            return hit(DFM_MONTH, 5, taken);
        if (m.is("MON"))
            return hit(DFM_MON, 3, taken);
        if (m.is("MS"))
            return hit(DFM_FF1 + 2, 2, taken); // milliseconds: FF3
        return 0;
    case 'P':
        if (m.is("P.M."))
            return hit(DFM_P_M, 4, taken);
        return m.is("PM") ? hit(DFM_PM, 2, taken) : 0;
    case 'R':
        if (m.is("RRRR"))
            return hit(DFM_RRRR, 4, taken);
        return m.is("RR") ? hit(DFM_RR, 2, taken) : 0;
    case 'S':
        if (m.is("SCC"))
            return hit(DFM_SCC, 3, taken);
        // Five letters are seconds of the day and are tried before SS. Shorter runs fall to SS:
        // SSSS becomes SS twice, which a checked parse refuses as a repeat, and SSS leaves an S
        // that matches nothing.
        if (m.is("SSSSS"))
            return hit(DFM_SSSSS, 5, taken);
        if (m.is("SS"))
            return hit(DFM_SS, 2, taken);
        if (m.is("SYEAR"))
            return hit(DFM_SYEAR, 5, taken);
        if (m.is("SYYYY"))
            return hit(DFM_SYYYY, 5, taken);
        return 0;
    case 'T':
        if (m.is("TZH"))
            return hit(DFM_TZH, 3, taken);
        return m.is("TZM") ? hit(DFM_TZM, 3, taken) : 0;
    case 'W':
        if (m.is("WW"))
            return hit(DFM_WW, 2, taken);
        if (m.is("W1"))
            return hit(DFM_W1, 2, taken);
        if (m.is("W2"))
            return hit(DFM_W2, 2, taken);
        return hit(DFM_W, 1, taken);
    case 'Y':
        if (m.is("Y,YYY"))
            return hit(DFM_Y_YYY, 5, taken);
        if (m.is("YEAR"))
            return hit(DFM_YEAR, 4, taken);
        if (m.is("YYYY"))
            return hit(DFM_YYYY, 4, taken);
        if (m.is("YYY"))
            return hit(DFM_YYY, 3, taken);
        if (m.is("YY"))
            return hit(DFM_YY, 2, taken);
        return hit(DFM_Y, 1, taken);
    default:
        return 0;
    }
}

int32_t dfm_elem_match_new(dfm_ctx* ctx)
{
    int32_t n = 0;
    int32_t code = dfm_elem_match_low(ctx->text + ctx->pos, ctx->len - ctx->pos, &n);
    if (code == 0)
        return 0;
    // Only an FF without a digit takes the context precision: 6 gives 12 + 6 - 1 = 17 (FF6), 0
    // gives DFM_FF_NONE, and "none" keeps DFM_FF. An explicit FF3 is not affected.
    if (code == DFM_FF && ctx->prec != DFM_PREC_NONE)
        code = ctx->prec == 0 ? DFM_FF_NONE : DFM_FF1 + ctx->prec - 1;
    memcpy(ctx->buf, ctx->text + ctx->pos, static_cast<size_t>(n));
    ctx->buf[n] = '\0';
    ctx->buf_len = n;
    ctx->pos += n;
    return code;
}

int32_t dfm_elem_parse(exec_env* env, dfm_ctx* ctx, uint16_t* code)
{
    const int32_t c = dfm_elem_match_new(ctx);
    if (c == 0)
        return fail_at(env, DFM_EC_FORMAT, "dfm_elem_parse", __LINE__);
    *code = static_cast<uint16_t>(c);
    return 0;
}

// Collects the text between two elements, dropping quote marks and FX and turning X into a period.
// Each stored byte uses up at least one input byte, so the result fits buf with its terminator. On
// an error the cursor, buf_len and the flags keep their old values, though buf may be partly
// overwritten. A checked parse also normalises white space, while an unchecked one keeps it for
// output.
int32_t dfm_split_parse_low(dfm_ctx* ctx, int32_t check)
{
    const uint8_t* t = reinterpret_cast<const uint8_t*>(ctx->text);
    const int32_t n = ctx->len;
    const int32_t start = ctx->pos;
    int32_t p = start;
    char* out = ctx->buf;
    int32_t len = 0;
    int32_t quoted = 0;
    int32_t in_quote = 0;
    int32_t fx = 0;
    // Periods at the end of the literal that were stored outside quotes: the
    // radix letter X folds them into its own period.
    int32_t bare_periods = 0;

    // Leading white space is passed over but start still marks where it began, so a literal made
    // only of blanks can be restored below.
    if (check != 0)
        while (p < n && is_ws(t[p]))
            ++p;
    while (p < n) {
        const uint8_t c = t[p];
        // A quote mark switches the mode and is not stored. There is no escape for it: two in a
        // row open and close an empty quoted part.
        if (c == '"') {
            quoted = 1;
            in_quote ^= 1;
            ++p;
            continue;
        }
        // Inside quotes each byte is text, including letters, digits, X and bytes from 0x80, which
        // outside quotes would end the literal or have a meaning of their own. A quoted period
        // resets the count, so X cannot fold it.
        if (in_quote != 0) {
            out[len++] = static_cast<char>(c);
            bare_periods = 0;
            ++p;
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E && !is_alnum(c))) {
            // '*' at the start of the format or after a period is the
            // fraction element, not text.
            if (c == '*' && (p == 0 || t[p - 1] == '.'))
                break;
            out[len++] = static_cast<char>(c);
            bare_periods = c == '.' ? bare_periods + 1 : 0;
            ++p;
            continue;
        }
        if (c == 'X' || c == 'x') {
            // The radix letter stands only right before FF.
            if (p + 2 >= n || upper(t[p + 1]) != 'F' || upper(t[p + 2]) != 'F')
                return report(DFM_EC_FORMAT, __FILE__, __LINE__);
            // With no quotes, a checked parse reduces the whole literal to one period: both SS.XFF
            // and SS XFF store ".". With quotes, only the bare periods at the end are folded, so
            // "a".XFF stores "a.". An unchecked parse folds nothing, and SS.XFF stores "..".
            if (check != 0 && quoted == 0) {
                len = 0;
                bare_periods = 0;
            } else if (check != 0) {
                len -= bare_periods;
                bare_periods = 0;
            }
            out[len++] = '.';
            ++bare_periods;
            ++p;
            continue;
        }
        // FX adds nothing to the literal and does not end it: in YYYYFX-MM the stored text is "-"
        // and only the flag records FX.
        if ((c == 'F' || c == 'f') && p + 1 < n && upper(t[p + 1]) == 'X') {
            fx = 1;
            p += 2;
            continue;
        }
        break; // a letter, a digit, a control byte or a byte from 0x80
    }
    // The text ended inside a quoted part. Everything after the opening mark was taken as literal,
    // so elements may have been swallowed.
    if (in_quote != 0)
        return report(DFM_EC_FORMAT, __FILE__, __LINE__);

    if (check != 0) {
        bool all_blanks = p > start;
        for (int32_t i = start; i < p && all_blanks; ++i)
            all_blanks = t[i] == ' ';
        // Blanks are themselves the separator here, so the ones skipped at the start are put back:
        // two spaces between DD and HH24 give a literal of two spaces. A lone tab is not restored
        // and leaves the literal empty.
        if (all_blanks) {
            len = p - start;
            memset(out, ' ', static_cast<size_t>(len));
        } else if (quoted == 0 && len > 1 && !is_ws(static_cast<uint8_t>(out[0]))) {
            // Together with the skip at the start this makes YYYY - MM - DD store "-" after the
            // year and the month, the same as YYYY-MM-DD, so it gets the same fixed layout. Quoted
            // literals are left as written. The first byte is not white space, so the loop stops
            // with at least one byte kept.
            while (len > 0 && is_ws(static_cast<uint8_t>(out[len - 1])))
                --len;
        }
    }
    out[len] = '\0';
    ctx->buf_len = len;
    ctx->quoted = quoted;
    ctx->fx = fx;
    ctx->pos = p;
    return 0;
}

// Reads one element and the literal after it, and links the node only once both have succeeded, so
// a failure leaves the model's list as it was. The node already allocated stays in the heap until
// the owner frees or rewinds it.
int32_t dfm_elem_get(exec_env* env, dfm_ctx* ctx, dfm* model, int32_t check)
{
    uint16_t code = 0;
    int32_t rc = dfm_elem_parse(env, ctx, &code);
    if (rc != 0)
        return fail(env, rc, "dfm_elem_get");
    dfm_node* node = dfm_node_create(env, ctx->heap);
    if (node == nullptr)
        return fail_at(env, ZVERR_OUT_OF_MEMORY, "dfm_elem_get", __LINE__);
    // This scan overwrites ctx->buf, where the element text was put, so the element code has to be
    // taken first.
    rc = dfm_split_parse_low(ctx, check);
    if (rc != 0)
        return fail(env, rc, "dfm_elem_get");

    node->code = code;
    node->numeric = dfm_elem_is_need_digit_param(code);
    memcpy(node->literal, ctx->buf, static_cast<size_t>(ctx->buf_len) + 1);
    node->literal_len = static_cast<uint16_t>(ctx->buf_len);
    node->literal_quoted = ctx->quoted;
    node->fx_in_literal = ctx->fx;

    // The former last node supplies the modes in force. FX in a literal acts from the next element
    // on: in YYYYFX-MM-DD the year has exact 0, and MM and DD have 1.
    dfm_node* prev = model->last;
    // FM and FX stay in force to the end of the model: an FM node carries the
    // exact mode on, as every other node carries the fill mode.
    node->exact = prev != nullptr ? (prev->exact | prev->fx_in_literal) : model->exact;
    // Nothing switches the fill mode off again: a second FM in an unchecked model leaves it at 1.
    node->fill = code == DFM_FM ? 1 : (prev != nullptr ? prev->fill : 0);
    if (code == DFM_RR && node->literal_len == 0)
        node->rr_bare = 1;
    // FM prints and reads nothing by itself, so it does not count as following RR, and the search
    // steps back over it. In RRFMMM the FM leaves rr_followed at 0, and the MM after it finds RR
    // behind the FM and sets it.
    if (code != DFM_FM) {
        dfm_node* q = prev;
        while (q != nullptr && q->code == DFM_FM)
            q = q->prev;
        if (q != nullptr && q->code == DFM_RR)
            q->rr_followed = 1;
    }

    node->prev = prev;
    node->next = nullptr;
    if (prev != nullptr)
        prev->next = node;
    else
        model->first = node;
    model->last = node;
    ++model->n_elems;
    return 0;
}

// Compares each element with those after it; the earlier ones were covered when their own turn
// came. Codes must lie between 1 and DFM_ELEM_MAX, since code - 1 is used as a row index without a
// test.
int32_t dfm_semantic_check(exec_env* env, const dfm* model)
{
    for (const dfm_node* a = model->first; a != nullptr; a = a->next) {
        const uint16_t* row = global_dfm_conflict_elem_arr[a->code - 1];
        // An element listed in its own row is refused even when it occurs once, as IW is (code 24,
        // row {24}).
        bool bad = in_row(row, a->code);
        for (const dfm_node* b = a->next; b != nullptr && !bad; b = b->next)
            bad = b->code == a->code || in_row(row, b->code);
        if (bad)
            return fail_at(env, DFM_EC_FORMAT, "dfm_semantic_check", __LINE__);
    }
    return 0;
}

// Runs the whole parse: leading literal, then elements with their literals, then the check, then
// layout detection. The model must be fresh, because nodes are appended to whatever list it has.
// After an error it may hold part of the format and should not be used. An empty text succeeds
// with no elements.
int32_t dfm_parse(exec_env* env, dfm_ctx* ctx, dfm* model, int32_t check)
{
    if (ctx == nullptr || model == nullptr)
        return fail_at(env, DFM_EC_FORMAT, "dfm_parse", __LINE__);
    // A scale word with more than nine digits cannot come from a valid
    // column; it is refused here rather than stopping the process.
    if (!prec_valid(ctx->prec))
        return fail_at(env, DFM_EC_FORMAT, "dfm_parse", __LINE__);
    // The text before the first element has no node to belong to, so it is scanned separately and
    // kept in the model. An FX found in it becomes the starting exact mode for the first node.
    int32_t rc = dfm_split_parse_low(ctx, check);
    if (rc != 0)
        return fail(env, rc, "dfm_parse");
    memcpy(model->lead, ctx->buf, static_cast<size_t>(ctx->buf_len) + 1);
    model->lead_len = ctx->buf_len;
    model->lead_quoted = ctx->quoted;
    model->exact = ctx->fx;
    // Each pass takes at least one byte for its element, so the loop ends. A literal at the end of
    // the text is stored in the last node and needs no pass of its own.
    while (ctx->pos < ctx->len) {
        rc = dfm_elem_get(env, ctx, model, check);
        if (rc != 0)
            return fail(env, rc, "dfm_parse");
    }
    if (check != 0) {
        rc = dfm_semantic_check(env, model);
        if (rc != 0)
            return fail(env, rc, "dfm_parse");
    }
    // Detection comes after the check, so a refused model never gets a layout. Unchecked models go
    // through it as well.
    if (model->lead_len == 0)
        fast_layout_detect(model);
    return 0;
}

} // extern "C"

namespace {

// The entry points' common body: a context on the stack, a model on the heap.
int32_t parse_checked(exec_env* env, const char* text, uint32_t len, mem_heap* heap, int32_t prec,
                      const dfm* lang_from, dfm** out)
{
    // Errors raised here are reported but not pushed, because each entry point pushes the code
    // under its own name.
    if (text == nullptr || heap == nullptr || out == nullptr)
        return report(DFM_EC_FORMAT, __FILE__, __LINE__);
    // The context can live on the stack because the nodes copy their literals and keep no pointer
    // into it.
    dfm_ctx ctx;
    ctx_init(&ctx, heap, prec);
    const int32_t set = dfm_ctx_set_text(&ctx, text, len);
    if (set != 0)
        return set;
    dfm* m = dfm_create(env, heap);
    if (m == nullptr)
        return report(ZVERR_OUT_OF_MEMORY, __FILE__, __LINE__);
    // Only the language and the character set are taken over from lang_from; its other fields are
    // ignored.
    if (lang_from != nullptr)
        dfm_set_lang(m, lang_from->lang, lang_from->db_charset);
    const int32_t rc = dfm_parse(env, &ctx, m, 1);
    if (rc != 0)
        return rc;
    *out = m;
    return 0;
}

// strlen that stops looking one byte past what a format may hold.
uint32_t bounded_len(const char* text)
{
    // A longer text yields 76, one more than allowed, which is enough for dfm_ctx_set_text to
    // refuse it without the rest being read. The small bound also keeps the cast from losing
    // anything.
    return text == nullptr ? 0 : static_cast<uint32_t>(strnlen(text, DFM_TEXT_MAX + 1));
}

} // namespace

extern "C" {

int32_t parse_date_fmt_low(exec_env* env, const char* text, mem_heap* heap, int32_t prec, dfm** out)
{
    const int32_t rc = parse_checked(env, text, bounded_len(text), heap, prec, nullptr, out);
    return rc != 0 ? fail(env, rc, "parse_date_fmt_low") : 0;
}

int32_t parse_date_fmt(exec_env* env, const char* text, mem_heap* heap, dfm** out)
{
    return parse_date_fmt_low(env, text, heap, 9, out);
}

// The text needs no terminator, since exactly len bytes are copied. A len over 75 is refused
// before any byte is read.
int32_t parse_date_fmt_with_len(exec_env* env, const char* text, uint32_t len, mem_heap* heap, dfm** out)
{
    const int32_t rc = parse_checked(env, text, len, heap, 9, nullptr, out);
    return rc != 0 ? fail(env, rc, "parse_date_fmt_with_len") : 0;
}

int32_t parse_date_fmt_prec_lang(exec_env* env, const char* text, mem_heap* heap, dfm** out, uint32_t lang,
                                 uint32_t db_charset, int32_t prec)
{
    // This model on the stack merely carries the language settings into parse_checked, after
    // dfm_set_lang has normalised them. It never receives nodes and is not the one returned.
    dfm lang_from;
    model_init(&lang_from);
    dfm_set_lang(&lang_from, lang, db_charset);
    const int32_t rc = parse_checked(env, text, bounded_len(text), heap, prec, &lang_from, out);
    return rc != 0 ? fail(env, rc, "parse_date_fmt_prec_lang") : 0;
}

} // extern "C"
