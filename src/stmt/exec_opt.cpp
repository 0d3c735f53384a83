// SQL text preparation: keyword quoting, double-quoted items as strings, and the
// literal-parameterising optimiser's rewrite (see exec_opt.h).

#include "stmt/exec_opt.h"

#include "calc/binhex.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "clex/clex_heap.h"
#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_module.h"
#include "types/str2int.h"
#include "util/ascii.h"
#include "util/numtext.h"

#include <string.h>

#include <initializer_list>

namespace {

constexpr uint8_t kWire_INTEGER = 7, kWire_BIGINT = 8, kWire_DEC = 9, kWire_DOUBLE = 11, kWire_VARCHAR = 2,
                  kWire_VARBINARY = 18;
constexpr uint32_t kTextStep = 2048;
constexpr uint32_t kValueSlack = 2050;

bool same_ci(const sqlword* w, const char* word)
{
    size_t n = strlen(word);
    return w != nullptr && w->len == n && utl_ascii_ncasecmp(w->text, word, n) == 0;
}

bool is_plain(const sqlword* w)
{
    return w != nullptr && CLEX_WORD_TYPE(w->type_len) == SQLWORD_PLAIN;
}

uint32_t type_of(const sqlword* w)
{
    return CLEX_WORD_TYPE(w->type_len);
}

bool is_number(const sqlword* w)
{
    uint32_t t = type_of(w);
    return t == SQLWORD_INT64 || t == SQLWORD_HEX || t == SQLWORD_REAL || t == SQLWORD_DEC;
}

/* A plain word that is one of the texts (without case). */
bool plain_in(const sqlword* w, std::initializer_list<const char*> texts)
{
    if (!is_plain(w))
        return false;
    for (const char* t : texts)
        if (same_ci(w, t))
            return true;
    return false;
}

bool is_comparison(const sqlword* w)
{
    return plain_in(w, {"=", ">", "<", "<>", ">=", "<=", "!="});
}

/* Words after which a "-" before a number is the number's sign. */
bool minus_may_follow(const sqlword* w)
{
    return plain_in(w, {"=", ">", "<", "<>", ">=", "<=", "!=", "(", "where", ","});
}

void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

/* Room for n more value bytes and their length field. */
int32_t vals_reserve(exec_direct_opt* opt, uint32_t n)
{
    uint64_t need = static_cast<uint64_t>(opt->vals_len) + 2 + n;
    if (need <= opt->vals_cap)
        return 0;
    uint64_t cap = static_cast<uint64_t>(opt->vals_len) + n + kValueSlack;
    if (cap > UINT32_MAX)
        return RVI_ERR_OUT_OF_MEMORY;
    auto* nv = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
    if (nv == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    if (opt->vals_len > 0)
        memcpy(nv, opt->vals, opt->vals_len);
    if (opt->vals != nullptr)
        ri_free(&rvi_mem_mgmt, opt->vals);
    opt->vals = nv;
    opt->vals_cap = static_cast<uint32_t>(cap);
    return 0;
}

/* One parameter: its descriptor, its value cell (bytes filled by fill), its mark. */
template <class Fill>
int32_t add_param(exec_direct_opt* opt, uint8_t wire, uint32_t length, uint32_t n, Fill fill)
{
    if (opt->desc_len + RVI_OPT_DESC_LEN > RVI_OPT_DESC_AREA)
        return -1;
    int32_t rc = vals_reserve(opt, n);
    if (rc != 0)
        return rc;
    uint8_t* cell = opt->vals + opt->vals_len;
    rc = fill(cell + 2, &n);
    if (rc != 0)
        return rc;
    cell[0] = static_cast<uint8_t>(n);
    cell[1] = static_cast<uint8_t>(n >> 8);
    uint8_t* d = opt->desc + opt->desc_len;
    d[0] = 0;
    put_le32(d + 1, wire);
    put_le32(d + 5, length);
    put_le32(d + 9, 0);
    rc = rvi_exec_direct_opt_add_word(opt, opt->fe_mode ? "^ ? ^" : "?", 0, 1);
    if (rc != 0)
        return rc;
    opt->vals_len += 2 + n;
    opt->desc_len = static_cast<uint16_t>(opt->desc_len + RVI_OPT_DESC_LEN);
    opt->n_literals++;
    return 0;
}

/* A word as it was written: a hex or bit string in its quoted form (its word holds only what
 * stood between the quotes, which alone would read as a number or a name). */
int32_t add_written(exec_direct_opt* opt, const sqlword* w)
{
    if (w->form != SQLWORD_FORM_HEXSTR && w->form != SQLWORD_FORM_BITSTR)
        return rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
    const bool hex = w->form == SQLWORD_FORM_HEXSTR;
    const char head[2] = {hex ? 'x' : 'b', '\''};
    const char* body = hex ? w->text : w->text + 1;
    const uint32_t body_len = hex ? w->len : (w->len > 0 ? w->len - 1 : 0);
    int32_t rc = rvi_exec_direct_opt_add_word(opt, head, 2, 1);
    if (rc == 0 && body_len > 0)
        rc = rvi_exec_direct_opt_add_word(opt, body, body_len, 0);
    return rc == 0 ? rvi_exec_direct_opt_add_word(opt, "'", 1, 0) : rc;
}

bool is_hex_string(const sqlword* w)
{
    return w != nullptr && w->form == SQLWORD_FORM_HEXSTR;
}

/* A value the rewrite may cut out: a number, or an x'..' string (its bytes). */
bool is_literal(const sqlword* w)
{
    return w != nullptr && (is_number(w) || is_hex_string(w));
}

/* A literal written as text: the pending minus goes with it. */
int32_t number_as_text(exec_direct_opt* opt, const sqlword* w)
{
    if (opt->minus) {
        opt->minus = 0;
        int32_t rc = rvi_exec_direct_opt_add_word(opt, "-", 1, 1);
        if (rc != 0)
            return rc;
    }
    return add_written(opt, w);
}

/* An x'..' string as a VARBINARY parameter of its bytes.  An odd count of digits or a byte that
 * is no digit is the server's to judge: -1, the statement is not rewritten. */
int32_t hex_string_param(exec_direct_opt* opt, const sqlword* w)
{
    if (w->len % 2 != 0)
        return -1;
    for (uint32_t i = 0; i < w->len; ++i)
        if (convert_hex(w->text[i]) == NBIN_NOT_HEX)
            return -1;
    const uint32_t n = w->len / 2;
    if (n > RVI_OPT_VALUE_MAX)
        return RVI_ERR_STRING_TRUNCATED;
    return add_param(opt, kWire_VARBINARY, RVI_OPT_VALUE_MAX, n, [w](uint8_t* p, uint32_t* out_n) {
        uint32_t got = 0;
        if (w->len > 0 && nbin_from_char_low_with_len(w->text, w->len, p, &got) != 0)
            return -1;
        *out_n = got;
        return 0;
    });
}

/* Where a GROUP BY list stands in the walk: a number at its top level right after BY or a comma
 * is a column position, as after ORDER BY, and must stay text. */
struct GroupList {
    bool on = false;
    int depth = 0;

    void see(const sqlword* w)
    {
        if (!is_plain(w))
            return;
        if (!on) {
            const sqlword* before = clex_prev_word(w);
            on = same_ci(w, "BY") && is_plain(before) && same_ci(before, "GROUP");
            depth = 0;
            return;
        }
        if (same_ci(w, "("))
            ++depth;
        else if (same_ci(w, ")"))
            on = depth-- > 0;
        else if (depth == 0 && plain_in(w, {";", "HAVING", "ORDER", "LIMIT", "UNION", "INTERSECT", "EXCEPT",
                                            "MINUS", "WINDOW", "OFFSET", "FETCH", "FOR"}))
            on = false;
    }
    bool position(const sqlword* w) const
    {
        if (!on || depth != 0 || !is_number(w))
            return false;
        const sqlword* before = clex_prev_word(w);
        if (plain_in(before, {"-"})) // a signed position is the server's to judge, as written
            before = clex_prev_word(before);
        return before != nullptr && plain_in(before, {"BY", ","});
    }
};

/* A quoted item whose content goes in as it stands, marks and content without blanks
 * between them; a "]" of a q'[...]' string doubled, an apostrophe of a string doubled. */
int32_t quoted_text(exec_direct_opt* opt, const char* open, const sqlword* content, const char* close,
                    char doubled)
{
    int32_t rc = rvi_exec_direct_opt_add_word(opt, open, 0, 1);
    const char* p = content != nullptr ? content->text : "";
    const char* end = content != nullptr ? content->text + content->len : p;
    while (rc == 0 && p < end) {
        const char* q = doubled != 0 ? static_cast<const char*>(memchr(p, doubled, static_cast<size_t>(end - p)))
                                     : nullptr;
        const char* stop = q != nullptr ? q + 1 : end;
        rc = rvi_exec_direct_opt_add_word(opt, p, static_cast<uint32_t>(stop - p), 0);
        if (rc == 0 && q != nullptr)
            rc = rvi_exec_direct_opt_add_word(opt, q, 1, 0);
        p = stop;
    }
    return rc == 0 ? rvi_exec_direct_opt_add_word(opt, close, 0, 0) : rc;
}

/* The content word after an opening mark (NULL when the closing mark follows at once) and
 * the closing mark, which *word is left on. */
const sqlword* take_item(const sqlword** word)
{
    const sqlword* next = (*word)->next;
    if (next == nullptr)
        return nullptr;
    if (type_of(next) == SQLWORD_QUOTE) {
        *word = next;
        return nullptr;
    }
    *word = next->next != nullptr ? next->next : next;
    return next;
}

int32_t item_as_param(exec_direct_opt* opt, const sqlword* content)
{
    if (content == nullptr)
        return rvi_exec_direct_opt_add_val_n(opt, SQLWORD_STR, "", 0);
    return rvi_exec_direct_opt_add_val_n(opt, type_of(content), content->text, content->len);
}

void reset_record(exec_direct_opt* opt, bool keep_vals)
{
    if (opt->text != opt->text_inline && opt->text != nullptr)
        ri_free(&rvi_mem_mgmt, opt->text);
    if (opt->lengths != nullptr)
        ri_free(&rvi_mem_mgmt, opt->lengths);
    if (!keep_vals) {
        opt->vals = nullptr;
        opt->vals_cap = 0;
    }
    opt->kind = RVI_OPT_KIND_NONE;
    opt->text = opt->text_inline;
    opt->text_inline[0] = 0;
    opt->text_cap = RVI_OPT_TEXT_INLINE;
    opt->text_len = 0;
    opt->n_literals = 0;
    opt->vals_len = 0;
    opt->desc_len = 0;
    opt->explain = 0;
    opt->minus = 0;
    opt->lengths = nullptr;
}

void take_settings(exec_direct_opt* opt, const rvi_stmt* stmt)
{
    opt->code_page = stmt->code_page;
    opt->svr_code_page = stmt->con != nullptr ? stmt->con->cnvt.svr_code : stmt->code_page;
    opt->fe_mode = rvi_stmt_fe_mode(stmt) ? 1 : 0;
}

/* Keyword quoting's output: the inline area of the statement or an ri_malloc block. */
struct Out {
    char** buf;
    uint32_t* cap;
    const char* inline_area;
    uint32_t len = 0;
    int32_t err = 0;

    /* Room for n more bytes and the NUL, growing by half the size at least (a fixed
     * 256-byte step makes a text full of keywords quadratic). */
    bool room(uint32_t n)
    {
        if (err != 0)
            return false;
        if (static_cast<uint64_t>(len) + n + 1 <= *cap)
            return true;
        const uint64_t old = *cap;
        uint64_t size = old + (old / 2 > 256 ? old / 2 : 256);
        if (size < static_cast<uint64_t>(len) + n + 1)
            size = static_cast<uint64_t>(len) + n + 1;
        if (size > UINT32_MAX) {
            err = RVI_ERR_OUT_OF_MEMORY;
            return false;
        }
        auto* nb = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__));
        if (nb == nullptr) {
            err = RVI_ERR_OUT_OF_MEMORY;
            return false;
        }
        memcpy(nb, *buf, len);
        if (*buf != inline_area)
            ri_free(&rvi_mem_mgmt, *buf);
        *buf = nb;
        *cap = static_cast<uint32_t>(size);
        return true;
    }
    void put(const char* s, uint32_t n)
    {
        if (room(n)) {
            memcpy(*buf + len, s, n);
            len += n;
        }
    }
};

/* The length of a quoted run, bracketed name or comment starting at p (p[0] a quote or "[",
 * or the opener of a comment), up to its end or the end of the text. */
size_t skip_item(const char* p, const char* end)
{
    const char* q = p;
    if (*p == '[') {
        // A bracketed name is already a name: quoting a keyword inside it would change it.
        const char* close = static_cast<const char*>(memchr(p, ']', static_cast<size_t>(end - p)));
        return static_cast<size_t>((close != nullptr ? close + 1 : end) - p);
    }
    if (*p == '\'' || *p == '"') {
        char c = *p;
        for (++q; q < end; ++q)
            if (*q == c) {
                if (q + 1 < end && q[1] == c)
                    ++q; // doubled: does not close
                else
                    return static_cast<size_t>(q + 1 - p);
            }
        return static_cast<size_t>(end - p);
    }
    if (p[1] == '*') {
        /* Block comments nest, as the lexer reads them. */
        int depth = 0;
        for (q = p + 2; q + 1 < end; ++q) {
            if (q[0] == '/' && q[1] == '*') {
                depth++;
                ++q;
            } else if (q[0] == '*' && q[1] == '/') {
                if (depth == 0)
                    return static_cast<size_t>(q + 2 - p);
                depth--;
                ++q;
            }
        }
        return static_cast<size_t>(end - p);
    }
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    return static_cast<size_t>((nl != nullptr ? nl : end) - p);
}

/* The comments between two words of the list (from and to themselves left out), as written. */
int32_t add_comments_between(exec_direct_opt* opt, const sqlword* from, const sqlword* to)
{
    int32_t rc = 0;
    for (const sqlword* c = from->next; rc == 0 && c != nullptr && c != to; c = c->next)
        rc = rvi_exec_direct_opt_add_word(opt, c->text, c->len, 1);
    return rc;
}

bool comment_at(const char* p, const char* end)
{
    return p + 1 < end && ((p[0] == '-' && p[1] == '-') || (p[0] == '/' && (p[1] == '/' || p[1] == '*')));
}

} // namespace

extern "C" {

int32_t rvi_exec_direct_opt_add_word(exec_direct_opt* opt, const char* word, uint32_t len, int32_t blank)
{
    if (len == 0)
        len = static_cast<uint32_t>(strlen(word));
    bool sep = blank != 0 && opt->text_len > 0 && opt->text[opt->text_len - 1] != '[';
    uint64_t need = static_cast<uint64_t>(opt->text_len) + len + 2;
    if (need >= opt->text_cap) {
        uint64_t cap = static_cast<uint64_t>(opt->text_len) + len + kTextStep;
        if (cap > UINT32_MAX)
            return RVI_ERR_OUT_OF_MEMORY;
        auto* nt = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
        if (nt == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        memcpy(nt, opt->text, opt->text_len + 1);
        if (opt->text != opt->text_inline)
            ri_free(&rvi_mem_mgmt, opt->text);
        opt->text = nt;
        opt->text_cap = static_cast<uint32_t>(cap);
    }
    if (sep)
        opt->text[opt->text_len++] = ' ';
    memcpy(opt->text + opt->text_len, word, len);
    opt->text_len += len;
    opt->text[opt->text_len] = 0;
    return 0;
}

int32_t rvi_exec_direct_opt_add_val_n(exec_direct_opt* opt, uint32_t word_type, const char* text,
                                      uint32_t len)
{
    const bool minus = opt->minus != 0;
    opt->minus = 0;
    switch (word_type) {
    case SQLWORD_INT64: {
        int64_t v = 0;
        if (str2int64(text, len, &v) != 0)
            return -1;
        if (minus)
            v = -v;
        if (v >= INT32_MIN && v <= INT32_MAX)
            return add_param(opt, kWire_INTEGER, 4, 4, [v](uint8_t* p, uint32_t*) {
                put_le32(p, static_cast<uint32_t>(static_cast<int32_t>(v)));
                return 0;
            });
        return add_param(opt, kWire_BIGINT, 8, 8, [v](uint8_t* p, uint32_t*) {
            put_le32(p, static_cast<uint32_t>(static_cast<uint64_t>(v)));
            put_le32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
            return 0;
        });
    }
    case SQLWORD_HEX: {
        // 0x and the digits; an odd count reads as if a 0 came first.
        uint32_t digits = len > 2 ? len - 2 : 0;
        uint32_t n = (digits + 1) / 2;
        if (n > RVI_OPT_VALUE_MAX)
            return RVI_ERR_STRING_TRUNCATED;
        return add_param(opt, kWire_VARBINARY, RVI_OPT_VALUE_MAX, n, [&](uint8_t* p, uint32_t* out_n) {
            uint32_t pos = 0;
            const char* d = text + 2;
            if (digits % 2 != 0) {
                p[pos++] = static_cast<uint8_t>(convert_hex(d[0]));
                ++d;
            }
            uint32_t got = 0;
            const uint32_t rest = static_cast<uint32_t>(text + len - d);
            if (rest > 0 && nbin_from_char_low_with_len(d, rest, p + pos, &got) != 0)
                return -1;
            *out_n = pos + got;
            return 0;
        });
    }
    case SQLWORD_REAL: {
        double v = 0;
        if (utl_digit_from_char(text, len, &v, 1) != 0)
            return -1;
        if (minus)
            v = -v;
        return add_param(opt, kWire_DOUBLE, 8, 8, [v](uint8_t* p, uint32_t*) {
            uint64_t bits;
            memcpy(&bits, &v, 8);
            put_le32(p, static_cast<uint32_t>(bits));
            put_le32(p + 4, static_cast<uint32_t>(bits >> 32));
            return 0;
        });
    }
    case SQLWORD_DEC: {
        if (opt->fe_mode) {
            if (len + (minus ? 1 : 0) > RVI_OPT_VALUE_MAX)
                return RVI_ERR_STRING_TRUNCATED;
            return add_param(opt, kWire_VARCHAR, RVI_OPT_VALUE_MAX, len + (minus ? 1u : 0u),
                             [&](uint8_t* p, uint32_t*) {
                                 if (minus)
                                     *p++ = '-';
                                 memcpy(p, text, len);
                                 return 0;
                             });
        }
        if (len > RVI_OPT_VALUE_MAX)
            return RVI_ERR_STRING_TRUNCATED;
        xdec d;
        char signed_text[RVI_OPT_VALUE_MAX + 2];
        uint32_t n = 0;
        if (minus)
            signed_text[n++] = '-';
        memcpy(signed_text + n, text, len);
        n += len;
        if (xdec_from_char(&d, signed_text, n) != 0)
            return -1;
        uint8_t rec[32];
        uint16_t rec_len = 0;
        if (xdec_write_to_rec(&d, rec, &rec_len) != 0 || rec_len > sizeof rec)
            return -1;
        return add_param(opt, kWire_DEC, 0, rec_len, [&](uint8_t* p, uint32_t*) {
            memcpy(p, rec, rec_len);
            return 0;
        });
    }
    default: {
        // A string: converted for the server (as it stands under field encryption).  No
        // conversion leaves less than a third of the bytes (3-byte UTF-8 to a one-byte code
        // page), so a longer text cannot fit; four times the length holds any conversion.
        if (len > 3ull * RVI_OPT_VALUE_MAX || (opt->fe_mode && len > RVI_OPT_VALUE_MAX))
            return RVI_ERR_STRING_TRUNCATED;
        const uint32_t room = 4 * len + 4;
        return add_param(opt, kWire_VARCHAR, RVI_OPT_VALUE_MAX, room, [&](uint8_t* p, uint32_t* out_n) {
            uint32_t written = len;
            int32_t rc = 0;
            if (opt->fe_mode)
                memcpy(p, text, len);
            else
                rc = rvi_cnvt_text_to_svr(opt->code_page, opt->svr_code_page, text, len, reinterpret_cast<char*>(p),
                                          room, &written);
            if (rc == 0 && written > RVI_OPT_VALUE_MAX)
                rc = RVI_ERR_STRING_TRUNCATED;
            *out_n = written;
            return rc;
        });
    }
    }
}

int32_t rvi_exec_direct_opt_add_1byte(exec_direct_opt* opt, int32_t as_param, const sqlword** word)
{
    const sqlword* w = *word;
    switch (w->text[0]) {
    case '\'': {
        const sqlword* content = take_item(word);
        if (as_param)
            return item_as_param(opt, content);
        return quoted_text(opt, "'", content, "'", '\'');
    }
    case ']':
        return rvi_exec_direct_opt_add_word(opt, "]", 1, 0);
    case '"': {
        const sqlword* content = take_item(word);
        return quoted_text(opt, "\"", content, "\"", 0);
    }
    default:
        return rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
    }
}

int32_t rvi_exec_direct_opt_add_identifier(exec_direct_opt* opt, int32_t as_param, const sqlword** word)
{
    const sqlword* w = *word;
    if (w->len == 1)
        return rvi_exec_direct_opt_add_1byte(opt, as_param, word);
    if (w->len == 3 && memcmp(w->text, "q'[", 3) == 0) {
        const sqlword* content = take_item(word);
        if (as_param)
            return item_as_param(opt, content);
        return quoted_text(opt, "q'[", content, "]'", ']');
    }
    return rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
}

int32_t rvi_get_exec_opt(exec_direct_opt* opt, const char* sql)
{
    alignas(8) unsigned char area[RVI_OPT_LEXER_ARENA];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst* lst = nullptr;
    if (heap == nullptr || sql == nullptr || clex_get_word_lst_for_rewrite(nullptr, heap, sql, 0, &lst) != 1) {
        clex_mem_heap_free(nullptr, heap);
        return -1;
    }
    int32_t rc = 0;
    bool order_by = false;
    GroupList group;
    for (const sqlword* w = lst->first; w != nullptr && rc == 0; w = w->next) {
        const uint32_t type = type_of(w);
        group.see(w);
        if (opt->kind == RVI_OPT_KIND_NONE || opt->kind == RVI_OPT_KIND_EXPLAIN) {
            // Under field encryption a comment before the statement's word is kept and read past:
            // a note in front must not take a statement off the road that encrypts its literals
            // (it ended the rewrite, and the literals went in clear).  Without field encryption
            // such a statement still goes the plain road, as it always did.
            if (type == SQLWORD_COMMENT && opt->fe_mode) {
                rc = rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
                continue;
            }
            static const char* const kKinds[] = {"INSERT", "UPDATE", "SELECT", "DELETE", "EXPLAIN"};
            int16_t kind = 0;
            for (int16_t k = 0; k < 5; ++k)
                if (type == SQLWORD_PLAIN && same_ci(w, kKinds[k]))
                    kind = static_cast<int16_t>(k + 1);
            if (kind == 0) {
                rc = -2;
                break;
            }
            opt->kind = kind;
            if (kind == RVI_OPT_KIND_EXPLAIN)
                opt->explain = 1;
            rc = rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
            continue;
        }
        if (!order_by && same_ci(w, "ORDER") && is_plain(w) && same_ci(clex_next_word(w), "BY") &&
            is_plain(clex_next_word(w)))
            order_by = true;
        if (type == SQLWORD_COMMENT) {
            rc = rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
        } else if (type == SQLWORD_QUOTE) {
            // After ORDER BY a quoted item goes in as text, whole (q'[...]' included).
            rc = rvi_exec_direct_opt_add_identifier(opt, order_by ? 0 : 1, &w);
        } else if ((order_by && is_literal(w)) || group.position(w)) {
            rc = number_as_text(opt, w);
        } else if (w->form == SQLWORD_FORM_BITSTR) {
            rc = add_written(opt, w); // a bit string reaches the server as written
        } else if ((type == SQLWORD_PLAIN && !is_hex_string(w)) || order_by) {
            if (w->len > 1) {
                if (same_ci(w, "FUNCTION") && same_ci(clex_prev_word(w), "WITH"))
                    rc = -1;
                else
                    rc = rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
            } else if (const sqlword* num = clex_next_word(w);
                       w->text[0] == '-' && minus_may_follow(clex_prev_word(w)) && num != nullptr &&
                       (type_of(num) == SQLWORD_INT64 || type_of(num) == SQLWORD_REAL ||
                        type_of(num) == SQLWORD_DEC)) {
                opt->minus = 1;
            } else {
                rc = rvi_exec_direct_opt_add_1byte(opt, 0, &w);
            }
        } else if (is_literal(w)) {
            const sqlword* op = clex_next_word(w);
            const sqlword* other = clex_next_word(op);
            if (is_comparison(op) && other != nullptr && !is_plain(other)) {
                // A literal compared with another (1 = 1, 1 = 'a') stays text, whole, with the
                // comments between them where they stood.
                rc = number_as_text(opt, w);
                if (rc == 0)
                    rc = add_comments_between(opt, w, op);
                if (rc == 0)
                    rc = rvi_exec_direct_opt_add_word(opt, op->text, op->len, 1);
                if (rc == 0)
                    rc = add_comments_between(opt, op, other);
                w = other;
                if (rc == 0) {
                    if (type_of(w) == SQLWORD_QUOTE)
                        rc = rvi_exec_direct_opt_add_identifier(opt, 0, &w);
                    else
                        rc = is_literal(w) ? number_as_text(opt, w) : add_written(opt, w);
                }
            } else if (same_ci(clex_prev_word(w), "LIMIT")) {
                rc = number_as_text(opt, w);
            } else if (is_hex_string(w)) {
                rc = hex_string_param(opt, w);
            } else {
                rc = rvi_exec_direct_opt_add_val_n(opt, type, w->text, w->len);
            }
        } else {
            rc = rvi_exec_direct_opt_add_word(opt, w->text, w->len, 1);
        }
        if (rc == 0 && opt->n_literals > RVI_OPT_MAX_LITERALS)
            rc = -1;
    }
    clex_mem_heap_free(nullptr, heap);
    return rc;
}

exec_direct_opt* rvi_exec_direct_opt_create(int32_t code_page, int32_t svr_code_page, uint8_t fe_mode)
{
    auto* opt = static_cast<exec_direct_opt*>(ri_malloc(&rvi_mem_mgmt, sizeof(exec_direct_opt), __FILE__, __LINE__));
    if (opt == nullptr)
        return nullptr;
    opt->text = nullptr;
    opt->lengths = nullptr;
    reset_record(opt, false);
    opt->code_page = code_page;
    opt->svr_code_page = svr_code_page;
    opt->fe_mode = fe_mode != 0 ? 1 : 0;
    return opt;
}

int32_t rvi_init_exec_direct_opt(rvi_stmt* stmt)
{
    if (stmt->opt != nullptr) {
        rvi_reset_exec_direct_opt(stmt);
        return 0;
    }
    exec_direct_opt* opt = rvi_exec_direct_opt_create(0, 0, 0);
    if (opt == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    take_settings(opt, stmt);
    stmt->opt = opt;
    return 0;
}

void rvi_reset_exec_direct_opt(rvi_stmt* stmt)
{
    if (stmt == nullptr || stmt->opt == nullptr)
        return;
    reset_record(stmt->opt, true);
    take_settings(stmt->opt, stmt);
}

void rvi_destroy_exec_direct_opt(exec_direct_opt* opt)
{
    if (opt == nullptr)
        return;
    reset_record(opt, true);
    if (opt->vals != nullptr)
        ri_free(&rvi_mem_mgmt, opt->vals);
    ri_free(&rvi_mem_mgmt, opt);
}

int32_t rvi_key_word_get_n(hash_table* table, const char* word, uint32_t len)
{
    if (table == nullptr || len == 0 || len > RVI_KEY_WORD_MAX)
        return 0;
    char up[RVI_KEY_WORD_MAX + 1];
    for (uint32_t i = 0; i < len; ++i)
        up[i] = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
    up[len] = 0;
    auto* cell = static_cast<rvi_key_word*>(table->cells[hash_fold_cell(zv_hash_get_fold(up), table->n_cells)].head);
    for (; cell != nullptr; cell = cell->next)
        if (strcmp(cell->text, up) == 0)
            return 1;
    return 0;
}

int32_t rvi_key_word_get(hash_table* table, const char* word)
{
    if (word == nullptr)
        return 0;
    const size_t n = strlen(word);
    return n > RVI_KEY_WORD_MAX ? 0 : rvi_key_word_get_n(table, word, static_cast<uint32_t>(n));
}

int32_t rvi_exec_direct_opt_add_val(exec_direct_opt* opt, uint32_t word_type, const char* text)
{
    const size_t n = text != nullptr ? strlen(text) : 0;
    // Longer than any value the server takes: refused as such rather than cut.
    if (n > UINT32_MAX)
        return RVI_ERR_STRING_TRUNCATED;
    return rvi_exec_direct_opt_add_val_n(opt, word_type, text != nullptr ? text : "",
                                         static_cast<uint32_t>(n));
}

int32_t rvi_sql_quote_keywords(hash_table* table, const char* sql, char** buf, uint32_t* cap,
                               const char* inline_area)
{
    const uint8_t* marks = rvi_mdl_get_key_mark_array();
    const size_t n = strlen(sql);
    if (n >= UINT32_MAX / 2)
        return RVI_ERR_OUT_OF_MEMORY;
    Out out{buf, cap, inline_area};
    const char* p = sql;
    const char* end = sql + n;
    const char* word = nullptr;
    // Quotes and comments go over unchanged: an apostrophe inside "-- it's" opens nothing.
    auto end_word = [&](const char* at) {
        if (word == nullptr)
            return;
        uint32_t wl = static_cast<uint32_t>(at - word);
        bool quote_follows = at < end && (*at == '\'' || *at == '"');
        if (wl <= RVI_KEY_WORD_MAX && !quote_follows && rvi_key_word_get_n(table, word, wl)) {
            out.put("\"", 1);
            for (uint32_t i = 0; i < wl; ++i) {
                char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
                out.put(&c, 1);
            }
            out.put("\"", 1);
        } else {
            out.put(word, wl);
        }
        word = nullptr;
    };
    while (p < end && out.err == 0) {
        uint8_t m = marks[static_cast<uint8_t>(*p)];
        if (m == 1) {
            if (word == nullptr)
                word = p;
            ++p;
            continue;
        }
        end_word(p);
        if (m == 2 || m == 3 || *p == '[' || comment_at(p, end)) {
            size_t k = skip_item(p, end);
            out.put(p, static_cast<uint32_t>(k));
            p += k;
            continue;
        }
        out.put(p, 1);
        ++p;
    }
    end_word(end);
    if (out.err == 0 && out.room(0))
        (*buf)[out.len] = 0;
    return out.err;
}

int32_t rvi_stmt_cache_sql(rvi_stmt* stmt, const char* sql)
{
    const size_t n = strlen(sql);
    hash_table* table = nullptr;
    const rvi_con* con = stmt->con;
    // The list of the connection's service name (the global list when it has none).
    const char* name = con != nullptr && con->svr != nullptr && con->svr->key.svr_name[0] != 0
                           ? con->svr->key.svr_name
                           : nullptr;
    const bool plain = con == nullptr || rvi_mdl_get_enable_keyword_replace(name, &table) != 1 || table == nullptr;
    // The same text again (a direct execution repeated) stands, with what was kept for it.
    if (plain && sql != stmt->sql && strcmp(stmt->sql, sql) == 0)
        return RVI_WARN_SUCCESS;
    rvi_stmt_text_changed(stmt);
    if (n >= UINT32_MAX / 2) {
        rvi_stmt_add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return RVI_ERR_OUT_OF_MEMORY;
    }
    // Room for 1.3 times the text (the quotes of keywords) before any growth.
    const uint64_t want = n + n * 3 / 10 + 1;
    if (want > stmt->sql_cap) {
        auto* block = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, want, __FILE__, __LINE__));
        if (block == nullptr) {
            rvi_stmt_add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
            return RVI_ERR_OUT_OF_MEMORY;
        }
        if (stmt->sql != stmt->sql_inline)
            ri_free(&rvi_mem_mgmt, stmt->sql);
        stmt->sql = block;
        stmt->sql_cap = static_cast<uint32_t>(want);
    }
    if (plain) {
        memcpy(stmt->sql, sql, n + 1);
        return RVI_WARN_SUCCESS;
    }
    int32_t rc = rvi_sql_quote_keywords(table, sql, &stmt->sql, &stmt->sql_cap, stmt->sql_inline);
    if (rc != 0) {
        rvi_stmt_add_rec(stmt, rc, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return rc;
    }
    return RVI_WARN_SUCCESS;
}

int32_t rvi_sql_quote_replace(rvi_stmt* stmt, const char* sql)
{
    if (rvi_init_exec_direct_opt(stmt) != 0) {
        rvi_stmt_add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return -1;
    }
    exec_direct_opt* opt = stmt->opt;
    alignas(8) unsigned char area[RVI_OPT_LEXER_ARENA];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst* lst = nullptr;
    if (heap == nullptr || clex_get_word_lst_for_rewrite(nullptr, heap, sql, 1, &lst) != 1) {
        clex_mem_heap_free(nullptr, heap);
        rvi_stmt_add_rec(stmt, RVI_ERR_SQL_LEXICAL, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return -1;
    }
    int32_t rc = 0;
    for (const sqlword* w = lst->first; w != nullptr && rc == 0; w = w->next) {
        if (type_of(w) == SQLWORD_QUOTE)
            rc = rvi_exec_direct_opt_add_identifier(opt, 0, &w);
        else if (type_of(w) == SQLWORD_PLAIN && w->len == 1 && w->form == SQLWORD_FORM_PLAIN)
            rc = rvi_exec_direct_opt_add_1byte(opt, 0, &w);
        else
            rc = add_written(opt, w);
    }
    clex_mem_heap_free(nullptr, heap);
    if (rc != 0) {
        rvi_stmt_add_rec(stmt, rc < -1 ? rc : RVI_ERR_SQL_LEXICAL, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return -1;
    }
    return 0;
}

} // extern "C"
