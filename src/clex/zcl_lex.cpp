/* The scanner proper: the table walk and the rule actions.
 *
 * Each step walks the full transition table of the current start condition
 * from the scan position, one lookup per byte, remembering the last accepting
 * state; when the walk dies, the text up to that state is the token and its
 * action runs.  Every start condition has a rule for every byte (zcl_tab.h
 * is generated so), so a step always takes at least one byte and no byte is
 * ever left to a default rule. */
#include "clex/clex.h"
#include "clex/zcl_internal.h"
#include "clex/zcl_tab.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr char kInvalidBits[] = "Invalid bit string";
constexpr char kDigitsOver100[] = "digit length over 100";
constexpr char kBitOpen[] = "Bit string not terminated properly";
constexpr char kHexInvalid[] = "Ivalided hexadecimal integer";
constexpr char kHexOpen[] = "Hexadecimal integer not terminated properly";
constexpr char kStrOpen[] = "String  not terminated properly";
constexpr char kIdentLen[] = "Invalid length for identifier";
constexpr char kCommentOpen[] = "Comment not terminated properly";
constexpr char kIdentOpen[] = "Identifier not terminated properly";
constexpr char kNoMemory[] = "Out of memory";

constexpr size_t kMaxDecimal = 100;

/* Result of an action: go on scanning, or return this from zcllex. */
constexpr int kGoOn = 2;

int word(clex_ctx* c, const char* t, size_t n, uint32_t type, uint8_t form = SQLWORD_FORM_PLAIN)
{
    return sqlword_lst_add_type(c, t, n, type, form) == 0 ? 1 : clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
}

int add(clex_ctx* c, const char* t, size_t n)
{
    return clex_addlit(c, t, n) == 0 ? kGoOn : clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
}

/* A quoted item: opening mark, content (left out when empty), closing mark. */
int quoted(clex_ctx* c, const char* open, uint32_t content_type, const char* close)
{
    if (sqlword_lst_add_type(c, open, strlen(open), SQLWORD_QUOTE, SQLWORD_FORM_PLAIN) != 0 ||
        (c->lit_len > 0 &&
         sqlword_lst_add_type(c, c->lit, static_cast<size_t>(c->lit_len), content_type, SQLWORD_FORM_PLAIN) != 0) ||
        sqlword_lst_add_type(c, close, strlen(close), SQLWORD_QUOTE, SQLWORD_FORM_PLAIN) != 0)
        return clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
    return 1;
}

int open_literal(clex_ctx* c, zcl_scanner* s, int sc)
{
    clex_startlit(c);
    s->sc = sc;
    return kGoOn;
}

/* Length of the word at the start of an operator run (at least one byte). */
size_t operator_width(const char* t, size_t n)
{
    static const char kPairs[][3] = {"<=", ">=", "==", "=>", "!=", "<>", "*=", "/=",
                                     "%=", "+=", "|=", "-=", "&=", "^=", "&&", "||"};
    if (n < 2)
        return 1;
    if ((t[0] == '+' || t[0] == '-') && t[1] == t[0])
        return 2;
    if ((t[0] == '<' || t[0] == '>') && t[1] == t[0])
        return n >= 3 && t[2] == '=' ? 3 : 2;
    for (const char* p : kPairs)
        if (t[0] == p[0] && t[1] == p[1])
            return 2;
    return 1;
}

/* A hex string is read as a base-16 number up to its first non-hex byte;
 * true when that number passes a signed 64-bit integer. */
bool hex_overflows(const char* t, size_t n)
{
    uint64_t v = 0;
    auto r = std::from_chars(t, t + n, v, 16);
    return r.ec == std::errc::result_out_of_range || v > static_cast<uint64_t>(INT64_MAX);
}

int integer(clex_ctx* c, const char* t, size_t n)
{
    int32_t type = clex_ret_integer(c, t, n);
    return type < 0 ? -1 : word(c, t, n, static_cast<uint32_t>(type));
}

/* Gives back all but the first n bytes of the token: they are scanned again. */
void less(zcl_scanner* s, zcl_buffer* b, size_t n)
{
    b->pos -= static_cast<size_t>(s->leng) - n;
    s->leng = static_cast<int>(n);
    s->text[n] = 0;
}

int act(clex_ctx* c, zcl_scanner* s, zcl_buffer* b, int action)
{
    const char* t = s->text;
    size_t n = static_cast<size_t>(s->leng);
    switch (action) {
    case ZCL_A_LINE_COMMENT:
    case ZCL_A_BLANKS:
    case ZCL_A_CONT:
        return kGoOn;
    case ZCL_A_COMMENT_OPEN:
        clex_startlit(c);
        c->depth = 0;
        s->sc = ZCL_SC_COMMENT;
        return add(c, "/*", 2);
    case ZCL_A_BIT_OPEN:
        clex_startlit(c);
        s->sc = ZCL_SC_BITSTR;
        return add(c, "b", 1);
    case ZCL_A_HEX_OPEN:
        return open_literal(c, s, ZCL_SC_HEXSTR);
    case ZCL_A_STR_OPEN:
        return open_literal(c, s, ZCL_SC_STRING);
    case ZCL_A_QSTR_OPEN:
        return open_literal(c, s, ZCL_SC_QSTR);
    case ZCL_A_DQ_OPEN:
        return open_literal(c, s, ZCL_SC_DQUOTE);
    case ZCL_A_BQ_OPEN:
        return c->bquote ? open_literal(c, s, ZCL_SC_BQUOTE) : word(c, t, n, SQLWORD_PLAIN);
    case ZCL_A_BRACK_OPEN:
        return open_literal(c, s, ZCL_SC_BRACK);
    case ZCL_A_PUNCT:
    case ZCL_A_PCT_ATTR:
    case ZCL_A_IDENT:
    case ZCL_A_TWO:
    case ZCL_A_ANY:
    case ZCL_A_JOINED:
        return word(c, t, n, SQLWORD_PLAIN);
    case ZCL_A_NEWOLD:
        /* :NEW."a" right before another double quote is the start of the
         * name "a""b...": the row reference would cut it in two, so only the
         * ":" is a word here and the rest is scanned again. */
        if (t[n - 1] == '"' && b->pos < b->len && b->base[b->pos] == '"')
            less(s, b, 1);
        return word(c, t, static_cast<size_t>(s->leng), SQLWORD_PLAIN);
    case ZCL_A_OPRUN:
        less(s, b, operator_width(t, n));
        return word(c, t, static_cast<size_t>(s->leng), SQLWORD_PLAIN);
    case ZCL_A_HEXNUM:
        return word(c, t, n, SQLWORD_HEX);
    case ZCL_A_INT:
        return integer(c, t, n);
    case ZCL_A_INT_DOTDOT:
        less(s, b, n - 2);
        return integer(c, t, n - 2);
    case ZCL_A_DEC:
        return n <= kMaxDecimal ? word(c, t, n, SQLWORD_DEC) : clex_set_error(c, CLEX_E_INVALID, kDigitsOver100);
    case ZCL_A_REAL:
        return word(c, t, n, SQLWORD_REAL);
    case ZCL_A_ATAT:
        return n <= CLEX_MAX_NAME ? word(c, t, n, SQLWORD_PLAIN) : clex_set_error(c, CLEX_E_IDENT_LEN, kIdentLen);

    case ZCL_A_APPEND:
        return add(c, t, n);
    case ZCL_A_C_OPEN:
        c->depth++;
        return add(c, t, n);
    case ZCL_A_C_CLOSE:
        if (clex_addlit(c, t, n) != 0)
            return clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
        if (c->depth > 0 && c->nested) {
            c->depth--;
            return kGoOn;
        }
        s->sc = ZCL_SC_INITIAL;
        return word(c, c->lit, static_cast<size_t>(c->lit_len), SQLWORD_COMMENT);

    case ZCL_A_S_QQ:
        return add(c, "''", c->unescape ? 1 : 2);
    case ZCL_A_S_END:
        s->sc = ZCL_SC_INITIAL;
        return quoted(c, "'", SQLWORD_STR, "'");

    case ZCL_A_B_END:
        s->sc = ZCL_SC_INITIAL;
        for (int32_t i = 1; i < c->lit_len; ++i)
            if (c->lit[i] != '0' && c->lit[i] != '1')
                return clex_set_error(c, CLEX_E_INVALID, kInvalidBits);
        return word(c, c->lit, static_cast<size_t>(c->lit_len), SQLWORD_PLAIN, SQLWORD_FORM_BITSTR);
    case ZCL_A_H_END:
        s->sc = ZCL_SC_INITIAL;
        if (c->any_hex == 0 && hex_overflows(c->lit, static_cast<size_t>(c->lit_len)))
            return clex_set_error(c, CLEX_E_HEX, kHexInvalid);
        return word(c, c->lit, static_cast<size_t>(c->lit_len), SQLWORD_PLAIN, SQLWORD_FORM_HEXSTR);

    case ZCL_A_Q_CLOSE:
        s->sc = ZCL_SC_QAFTER;
        return kGoOn;
    case ZCL_A_A_END:
        s->sc = ZCL_SC_INITIAL;
        return quoted(c, "q'[", SQLWORD_STR, "]'");
    case ZCL_A_A_BRACK:
    case ZCL_A_A_RUN:
        /* "]]" is one "]"; a lone "]" before anything but the quote is dropped. */
        s->sc = ZCL_SC_QSTR;
        return add(c, t, n);

    case ZCL_A_D_DD:
        return add(c, "\"\"", c->dq_str ? 1 : 2);
    case ZCL_A_D_END:
        s->sc = ZCL_SC_INITIAL;
        if (c->dq_str)
            return quoted(c, "'", SQLWORD_PLAIN, "'");
        if (c->lit_len < 1 || c->lit_len > CLEX_MAX_NAME)
            return clex_set_error(c, CLEX_E_IDENT_LEN, kIdentLen);
        return quoted(c, "\"", SQLWORD_PLAIN, "\"");

    case ZCL_A_K_BB:
        return add(c, "`", 1);
    case ZCL_A_K_DQ:
        return add(c, "\"\"", 2);
    case ZCL_A_K_END:
        s->sc = ZCL_SC_INITIAL;
        if (c->lit_len < 1 || c->lit_len > CLEX_MAX_NAME)
            return clex_set_error(c, CLEX_E_IDENT_LEN, kIdentLen);
        return quoted(c, "\"", SQLWORD_PLAIN, "\"");

    case ZCL_A_R_END:
        s->sc = ZCL_SC_INITIAL;
        return quoted(c, "[", SQLWORD_PLAIN, "]");
    default:
        return clex_set_error(c, CLEX_E_INVALID, "scanner action missing");
    }
}

/* The input ended in start condition sc: 0 where that is allowed, else the error. */
int at_end(clex_ctx* c, int sc)
{
    switch (sc) {
    case ZCL_SC_INITIAL:
    case ZCL_SC_BQUOTE: /* an unfinished back-quoted name gives no word and no error */
        return 0;
    case ZCL_SC_COMMENT:
        return clex_set_error(c, CLEX_E_COMMENT_OPEN, kCommentOpen);
    case ZCL_SC_STRING:
    case ZCL_SC_QSTR:
    case ZCL_SC_QAFTER:
        return clex_set_error(c, CLEX_E_STR_OPEN, kStrOpen);
    case ZCL_SC_BITSTR:
        return clex_set_error(c, CLEX_E_BIT_OPEN, kBitOpen);
    case ZCL_SC_HEXSTR:
        return clex_set_error(c, CLEX_E_HEX, kHexOpen);
    default:
        return clex_set_error(c, CLEX_E_IDENT_OPEN, kIdentOpen);
    }
}

/* A plain loop: most tokens are a few bytes, where a library call per token
 * costs more than the count, and the compiler vectorises it for long ones. */
int count_lines(const char* t, size_t n)
{
    size_t lines = 0;
    for (size_t i = 0; i < n; ++i)
        lines += t[i] == '\n';
    return static_cast<int>(lines);
}

}  // namespace

extern "C" int zcllex(void* lval, zcl_scan_t scanner)
{
    auto* s = static_cast<zcl_scanner*>(scanner);
    if (s == nullptr)
        return -1;
    if (lval != nullptr)
        s->lval = lval;
    auto* c = static_cast<clex_ctx*>(s->extra);
    if (c == nullptr)
        return -1;
    if (zcl_current(s) == nullptr) {
        /* No buffer yet: scan the input stream, standard input by default. */
        zclrestart(s->in != nullptr ? s->in : stdin, s);
        if (zcl_current(s) == nullptr)
            return clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
    }
    zcl_buffer* b = zcl_current(s);
    if (b->file != nullptr && !b->eof && zcl_buffer_fill(s, b) != 0)
        return clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);

    const auto* base = reinterpret_cast<const unsigned char*>(b->base);
    for (;;) {
        if (b->pos >= b->len)
            return at_end(c, s->sc);
        const unsigned char* p = base + b->pos;
        const unsigned char* end = base + b->len;
        unsigned state = zcl_start[s->sc];
        int action = 0;
        const unsigned char* accepted = p;
        for (const unsigned char* q = p; q < end;) {
            state = zcl_nxt[state][*q++];
            if (state == 0)
                break;
            if (zcl_accept[state] != 0) {
                action = zcl_accept[state];
                accepted = q;
            }
        }
        size_t n = static_cast<size_t>(accepted - p);
        if (n == 0)
            return clex_set_error(c, CLEX_E_INVALID, "scanner jammed");
        if (zcl_text_reserve(s, n) != 0)
            return clex_set_error(c, CLEX_E_NO_MEMORY, kNoMemory);
        memcpy(s->text, p, n);
        s->text[n] = 0;
        s->leng = static_cast<int>(n);
        b->pos += n;
        int r = act(c, s, b, action);
        /* Lines are counted over what the rule kept: a text given back is scanned again. */
        s->lineno += count_lines(s->text, static_cast<size_t>(s->leng));
        if (r != kGoOn)
            return r;
    }
}
