// Test helpers of the lexer tests: run the scanner with chosen options and
// hand back the error record and the words as plain values.
#pragma once

#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "clex/zcl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_clex_words {

struct Word {
    std::string text;
    uint32_t type;
    bool operator==(const Word& o) const { return text == o.text && type == o.type; }
};

struct Opts {
    int unescape = 0;
    int nested = 1;
    int bquote = 0;
    int dq = 0;
};

struct Scan {
    int32_t code = 0;
    std::string msg;
    int32_t line = 0;
    std::vector<Word> words;
};

/* An arena released at the end of the scope. */
struct Arena {
    mem_heap* heap = clex_mem_heap_create(nullptr);
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { clex_mem_heap_free(nullptr, heap); }
};

inline std::vector<Word> words_of(const sqlword_lst* lst)
{
    std::vector<Word> out;
    for (const sqlword* w = lst != nullptr ? lst->first : nullptr; w != nullptr; w = w->next)
        out.push_back({std::string(w->text, w->len), CLEX_WORD_TYPE(w->type_len)});
    return out;
}

/* Runs the scanner over sql (all of its bytes) into heap; the list stays in the heap. */
inline Scan scan_into(mem_heap* heap, const std::string& sql, Opts o, sqlword_lst** lst_out = nullptr)
{
    auto ctx = std::make_unique<clex_ctx>();
    Scan s;
    s.code = clex_init(ctx.get(), nullptr, heap, o.unescape, o.nested, o.bquote, o.dq);
    if (s.code == 0)
        s.code = clex_scanner_init(ctx.get(), sql.data(), sql.size());
    if (s.code == 0) {
        int r;
        while ((r = zcllex(nullptr, ctx->scanner)) > 0) {
        }
        s.code = r;
        clex_scanner_deinit(ctx.get());
    }
    if (s.code != 0) {
        s.code = ctx->err.code;
        s.msg = ctx->err.msg;
        s.line = ctx->err.line;
    }
    s.words = words_of(ctx->lst);
    if (lst_out != nullptr)
        *lst_out = ctx->lst;
    return s;
}

inline Scan scan(const std::string& sql, Opts o = {})
{
    Arena a;
    return scan_into(a.heap, sql, o);
}

/* The rebuilt text, through a buffer of exactly the announced size. */
inline std::string rebuild(const sqlword_lst* lst)
{
    size_t n = clex_get_sql_size_by_word_lst(lst);
    std::vector<char> buf(n);
    if (clex_get_sql_by_word_lst_low(lst, buf.data(), buf.size()) != 1)
        return "<did not fit>";
    return std::string(buf.data());
}

}  // namespace rvi_t_clex_words
