/* The word-list layer of the client SQL lexer: the lexer context, literals,
 * words, the tokenizing calls and the rebuilding of SQL text from words.
 *
 * Rebuilt text must scan to the same words as the text it came from, or a
 * rewritten statement would say something else than the user's: so words
 * keep their full length beside the packed 24-bit one, a hex or bit string is
 * written back in its quoted form (its word holds only what stood between the
 * quotes), and a "]" inside a q'[...]' string is written doubled (a single one
 * would be dropped when the text is scanned again). */
#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "clex/zcl.h"
#include "clex/zcl_tab.h"

#include "errlog/errstk.h"

#include <cstring>

namespace {

constexpr char kNoMemory[] = "Out of memory";

/* One tokenizing run over sql with a context made for it; 0 or the error code. */
int32_t tokenize(clex_ctx* ctx, void* env, mem_heap* heap, const char* sql, int32_t unescape, int32_t nested,
                 int32_t bquote, int32_t dq_str, bool any_hex = false)
{
    if (clex_init(ctx, env, heap, unescape, nested, bquote, dq_str) != 0)
        return ctx->err.code;
    ctx->any_hex = any_hex ? 1 : 0;
    if (sql == nullptr)
        return clex_set_error(ctx, CLEX_E_INVALID, "no SQL text");
    if (clex_scanner_init(ctx, sql, strlen(sql)) != 0)
        return ctx->err.code;
    int r;
    while ((r = zcllex(nullptr, ctx->scanner)) > 0) {
    }
    clex_scanner_deinit(ctx);
    return r;
}

bool is_qstr_open(const sqlword* w)
{
    return w->len == 3 && memcmp(w->text, "q'[", 3) == 0;
}

/* Writes the text of lst into out, or only measures it when out is NULL. */
struct Rebuild {
    char* out;
    size_t cap;
    size_t pos = 0;
    bool fits = true;

    void put(const char* s, size_t n)
    {
        if (out != nullptr) {
            if (n > cap - pos || cap - pos - n < 1) {
                fits = false;
                return;
            }
            memcpy(out + pos, s, n);
        }
        pos += n;
    }

    void word(const sqlword* w, bool in_qstr)
    {
        if (w->form == SQLWORD_FORM_HEXSTR) {
            put("x'", 2);
            put(w->text, w->len);
            put("'", 1);
        } else if (w->form == SQLWORD_FORM_BITSTR && w->len >= 1 && w->text[0] == 'b') {
            put("b'", 2);
            put(w->text + 1, w->len - 1);
            put("'", 1);
        } else if (in_qstr) {
            const char* p = w->text;
            const char* end = w->text + w->len;
            while (fits && p < end) {
                const char* br = static_cast<const char*>(memchr(p, ']', static_cast<size_t>(end - p)));
                const char* stop = br != nullptr ? br + 1 : end;
                put(p, static_cast<size_t>(stop - p));
                if (br != nullptr)
                    put("]", 1);
                p = stop;
            }
        } else {
            put(w->text, w->len);
        }
    }

    void run(const sqlword_lst* lst)
    {
        uint32_t quotes = 0;
        bool in_quote = false;
        bool in_qstr = false;
        for (const sqlword* w = lst != nullptr ? lst->first : nullptr; w != nullptr && fits; w = w->next) {
            bool quote = CLEX_WORD_TYPE(w->type_len) == SQLWORD_QUOTE;
            word(w, in_qstr && !quote);
            if (quote) {
                /* Quote words pair up: an even count so far opens an item, an odd one closes it. */
                in_quote = quotes % 2 == 0;
                in_qstr = in_quote && is_qstr_open(w);
                quotes++;
            }
            if (!in_quote)
                put(" ", 1);
        }
        if (out != nullptr) {
            if (!fits || pos >= cap) {
                if (cap > 0)
                    out[0] = 0;
                fits = false;
                return;
            }
            out[pos] = 0;
        }
        pos++;
    }
};

}  // namespace

extern "C" {

void clex_error_init(clex_error* err)
{
    err->code = 0;
    err->msg[0] = 0;
    err->line = 0;
    err->reserved = 0;
}

int32_t clex_set_error(clex_ctx* ctx, int32_t code, const char* msg)
{
    ctx->err.code = code;
    size_t n = strlen(msg);
    if (n >= CLEX_ERRMSG_LEN)
        n = CLEX_ERRMSG_LEN - 1;
    memcpy(ctx->err.msg, msg, n);
    ctx->err.msg[n] = 0;
    ctx->err.line = ctx->scanner != nullptr ? zclget_lineno(ctx->scanner) : 0;
    return code;
}

int32_t clex_init(clex_ctx* ctx, void* env, mem_heap* heap, int32_t unescape, int32_t nested, int32_t bquote,
                  int32_t dq_str)
{
    /* The 32 KiB inline literal is not cleared: it is written before it is read. */
    ctx->env = env;
    clex_error_init(&ctx->err);
    ctx->heap = heap;
    ctx->depth = 0;
    ctx->unescape = unescape != 0;
    ctx->nested = nested != 0;
    ctx->bquote = bquote != 0;
    ctx->dq_str = dq_str != 0;
    ctx->any_hex = 0;
    ctx->scanner = nullptr;
    clex_startlit(ctx);
    ctx->lst = static_cast<sqlword_lst*>(clex_mem_heap_alloc(env, heap, sizeof(sqlword_lst)));
    if (ctx->lst == nullptr)
        return clex_set_error(ctx, CLEX_E_NO_MEMORY, kNoMemory);
    ctx->lst->count = 0;
    ctx->lst->first = ctx->lst->last = nullptr;
    return 0;
}

int32_t clex_scanner_init(clex_ctx* ctx, const char* sql, size_t len)
{
    zcl_scan_t s = nullptr;
    if (len > INT32_MAX - 16 || zcllex_init_extra(ctx, &s) != 0)
        return clex_set_error(ctx, CLEX_E_NO_MEMORY, kNoMemory);
    /* The token text is sized once for the whole input: no token can outgrow it. */
    if (zcl_text_reserve(s, len) != 0 || zcl_scan_bytes(sql, static_cast<int>(len), s) == nullptr) {
        zcllex_destroy(s);
        return clex_set_error(ctx, CLEX_E_NO_MEMORY, kNoMemory);
    }
    ctx->scanner = s;
    clex_startlit(ctx);
    zcl_set_start(ZCL_SC_INITIAL, s);
    zclset_lineno(1, s);
    return 0;
}

void clex_scanner_deinit(clex_ctx* ctx)
{
    zcllex_destroy(ctx->scanner);
    ctx->scanner = nullptr;
}

void clex_startlit(clex_ctx* ctx)
{
    ctx->lit = ctx->lit_inline;
    ctx->lit_len = 0;
    ctx->lit_cap = CLEX_LIT_STEP;
    ctx->lit[0] = 0;
}

int32_t clex_addlit(clex_ctx* ctx, const char* s, size_t n)
{
    uint64_t need = static_cast<uint64_t>(ctx->lit_len) + n;
    if (need >= static_cast<uint64_t>(ctx->lit_cap)) {
        /* At least the fixed step, and at least double: a literal of many
         * megabytes would otherwise leave a quadratic trail of old buffers in
         * the arena. */
        uint64_t step = static_cast<uint64_t>(CLEX_LIT_STEP) * (n / CLEX_LIT_STEP + 1);
        if (step < static_cast<uint64_t>(ctx->lit_cap))
            step = static_cast<uint64_t>(ctx->lit_cap);
        uint64_t cap = static_cast<uint64_t>(ctx->lit_cap) + step;
        if (cap <= need)
            cap = need + 1;
        if (cap > INT32_MAX)
            return CLEX_E_NO_MEMORY;
        auto* nb = static_cast<char*>(clex_mem_heap_alloc(ctx->env, ctx->heap, static_cast<uint32_t>(cap)));
        if (nb == nullptr)
            return CLEX_E_NO_MEMORY;
        memcpy(nb, ctx->lit, static_cast<size_t>(ctx->lit_len) + 1);
        ctx->lit = nb;
        ctx->lit_cap = static_cast<int32_t>(cap);
    }
    memcpy(ctx->lit + ctx->lit_len, s, n);
    ctx->lit_len += static_cast<int32_t>(n);
    ctx->lit[ctx->lit_len] = 0;
    return 0;
}

int32_t sqlword_lst_add_type(clex_ctx* ctx, const char* text, size_t len, uint32_t type, uint8_t form)
{
    if (text == nullptr)
        len = 0;
    /* The word and its text in one piece of the arena. */
    if (len > INT32_MAX - sizeof(sqlword) - 8)
        return CLEX_E_NO_MEMORY;
    auto* w = static_cast<sqlword*>(
        clex_mem_heap_alloc(ctx->env, ctx->heap, static_cast<uint32_t>(sizeof(sqlword) + len + 1)));
    if (w == nullptr)
        return CLEX_E_NO_MEMORY;
    w->text = reinterpret_cast<char*>(w + 1);
    if (len > 0)
        memcpy(w->text, text, len);
    w->text[len] = 0;
    w->len = static_cast<uint32_t>(len);
    w->form = form;
    w->type_len = static_cast<uint64_t>(type & 0xFFu) << 24 | (static_cast<uint64_t>(len) & 0xFFFFFFu);
    sqlword_lst* lst = ctx->lst;
    w->next = nullptr;
    w->prev = lst->last;
    if (lst->last != nullptr)
        lst->last->next = w;
    else
        lst->first = w;
    lst->last = w;
    lst->count++;
    return 0;
}

int32_t clex_ret_integer(clex_ctx* ctx, const char* digits, size_t len)
{
    static const char kMax[] = "9223372036854775807";
    size_t zeros = 0;
    while (zeros + 1 < len && digits[zeros] == '0')
        zeros++;
    size_t sig = len - zeros;
    if (sig <= 18)
        return SQLWORD_INT64;
    if (sig == 19)
        return memcmp(digits + zeros, kMax, 19) <= 0 ? SQLWORD_INT64 : SQLWORD_PLAIN;
    if (sig <= 40)
        return SQLWORD_PLAIN;
    clex_set_error(ctx, CLEX_E_DIGITS, "digit length over 38");
    return -1;
}

int32_t clex_get_word_lst_low(void* env, mem_heap* heap, const char* sql, sqlword_lst** lst, int32_t unescape,
                              int32_t bquote, int32_t dq_str)
{
    clex_ctx ctx;
    if (lst == nullptr || tokenize(&ctx, env, heap, sql, unescape, 1, bquote, dq_str) != 0)
        return 0;
    *lst = ctx.lst;
    return 1;
}

int32_t clex_get_word_lst(void* env, mem_heap* heap, const char* sql, sqlword_lst** lst)
{
    return clex_get_word_lst_low(env, heap, sql, lst, 0, 0, 0);
}

int32_t clex_get_word_lst_without_escape_mark(void* env, mem_heap* heap, const char* sql, int32_t dq_str,
                                              sqlword_lst** lst)
{
    return clex_get_word_lst_low(env, heap, sql, lst, 1, 0, dq_str);
}

int32_t clex_get_word_lst_for_rewrite(void* env, mem_heap* heap, const char* sql, int32_t dq_str,
                                      sqlword_lst** lst)
{
    clex_ctx ctx;
    if (lst == nullptr || tokenize(&ctx, env, heap, sql, 1, 1, 0, dq_str, true) != 0)
        return 0;
    *lst = ctx.lst;
    return 1;
}

sqlword_lst* clex_get_word_lst_ex(void* env, mem_heap* heap, const char* sql, int32_t* comment_not_closed,
                                  int32_t* failed, int32_t nested, int32_t* str_not_closed, int32_t* bad_ident)
{
    clex_ctx ctx;
    int32_t r = tokenize(&ctx, env, heap, sql, 0, nested, 0, 0);
    if (failed != nullptr)
        *failed = r != 0;
    if (comment_not_closed != nullptr)
        *comment_not_closed = r == CLEX_E_COMMENT_OPEN;
    if (str_not_closed != nullptr)
        *str_not_closed = r == CLEX_E_STR_OPEN;
    if (bad_ident != nullptr)
        *bad_ident = r == CLEX_E_IDENT_LEN;
    return ctx.lst;
}

size_t clex_get_sql_size_by_word_lst(const sqlword_lst* lst)
{
    Rebuild r{nullptr, 0};
    r.run(lst);
    return r.pos;
}

int32_t clex_get_sql_by_word_lst_low(const sqlword_lst* lst, char* out, size_t cap)
{
    if (out == nullptr)
        return 0;
    Rebuild r{out, cap};
    r.run(lst);
    return r.fits ? 1 : 0;
}

int32_t clex_get_sql_by_word_lst(const sqlword_lst* lst, char* out)
{
    return clex_get_sql_by_word_lst_low(lst, out, SIZE_MAX);
}

int32_t clex_get_word_lst_with_bquote(const char* sql, char* out)
{
    if (out == nullptr || sql == nullptr)
        return 0;
    size_t n = strlen(sql);
    if (n > (SIZE_MAX - 1) / 2)
        return 0;
    /* A private environment without an error stack: the arena calls need no more. */
    exec_env env{};
    mem_heap* heap = clex_mem_heap_create(&env);
    if (heap == nullptr)
        return 0;
    /* Unlike the other rewrites, doubled apostrophes are kept doubled: the
     * text goes to a server, and a string "it''s" rebuilt as 'it's' would end
     * the literal early and let its tail be read as SQL. */
    clex_ctx ctx;
    int32_t ok = 0;
    if (tokenize(&ctx, &env, heap, sql, 0, 1, 1, 0) == 0)
        ok = clex_get_sql_by_word_lst_low(ctx.lst, out, 2 * n + 1);
    clex_mem_heap_free(&env, heap);
    return ok;
}

}  // extern "C"
