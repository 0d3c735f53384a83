// The client SQL scanner and the rebuilding of SQL text, on arbitrary text.
//
// For the plain and the back-quote options, rebuild(scan(x)) must scan to the
// same words (text, type and written form) with the same options.  One merge
// is allowed and checked exactly: the rebuilt text drops line comments, so
// ":" NEW "." name, or "%" and a cursor attribute, that a line comment kept
// apart become the one word they are without it; so does a back-quoted name
// after ":NEW.", which the rebuilt text writes double-quoted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "rvi_clex.h"

namespace {

struct W {
    std::string text;
    uint64_t type_len;
    uint8_t form;
};

std::vector<W> words(const sqlword_lst* lst)
{
    std::vector<W> v;
    for (const sqlword* w = lst->first; w != nullptr; w = w->next) {
        if (w->len != strlen(w->text))  // the input holds no zero byte
            abort();
        if ((w->type_len & 0xFFFFFF) != (w->len & 0xFFFFFFu) || (w->type_len >> 32) != 0)
            abort();
        v.push_back({std::string(w->text, w->len), w->type_len, w->form});
    }
    return v;
}

/* Words of a from index i, written as the rebuild writes them (a blank after
 * each word outside quoted items), that make up the merged word m. */
bool merged(const std::vector<W>& a, size_t& i, const W& m)
{
    if (m.text.empty() || (m.text[0] != ':' && m.text[0] != '%'))
        return false;
    std::string joined;
    bool in_quote = false;
    for (size_t j = i; j < a.size() && joined.size() < m.text.size(); ++j) {
        joined += a[j].text;
        if (CLEX_WORD_TYPE(a[j].type_len) == SQLWORD_QUOTE)
            in_quote = !in_quote;
        if (joined == m.text) {
            i = j + 1;
            return true;
        }
        if (!in_quote)
            joined += ' ';
    }
    return false;
}

void same_words(const std::vector<W>& a, const std::vector<W>& b)
{
    size_t i = 0;
    for (const W& w : b) {
        if (i < a.size() && a[i].text == w.text && a[i].type_len == w.type_len && a[i].form == w.form) {
            ++i;
            continue;
        }
        if (!merged(a, i, w))
            abort();
    }
    if (i != a.size())
        abort();
}

/* Scans text with the options, rebuilds through a buffer of exactly the
 * announced size and, when asked, checks the rescan. */
void round_trip(const std::string& text, int32_t unescape, int32_t bquote, int32_t dq, bool check)
{
    mem_heap* heap = clex_mem_heap_create(nullptr);
    if (heap == nullptr)
        return;
    sqlword_lst* lst = nullptr;
    if (clex_get_word_lst_low(nullptr, heap, text.c_str(), &lst, unescape, bquote, dq) == 1) {
        size_t n = clex_get_sql_size_by_word_lst(lst);
        char* out = static_cast<char*>(malloc(n));
        if (clex_get_sql_by_word_lst_low(lst, out, n) != 1 || strlen(out) + 1 != n)
            abort();
        if (check) {
            sqlword_lst* again = nullptr;
            if (clex_get_word_lst_low(nullptr, heap, out, &again, unescape, bquote, dq) != 1)
                abort();
            same_words(words(lst), words(again));
        }
        free(out);
    }
    clex_mem_heap_free(nullptr, heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the lexer reads zero-terminated text

    round_trip(text, 0, 0, 0, true);
    round_trip(text, 0, 1, 0, true);
    round_trip(text, 1, 0, 0, false);
    round_trip(text, 1, 0, 1, false);

    // The rewriter's output bound: 2 * n + 1 bytes, nothing past them.
    char* out = static_cast<char*>(malloc(2 * text.size() + 1));
    if (clex_get_word_lst_with_bquote(text.c_str(), out) == 1 && strlen(out) > 2 * text.size())
        abort();
    free(out);

    clex_provider* h = nullptr;
    if (clex_for_provider_init(nullptr, &h) == 0) {
        if (clex_for_provider(nullptr, h, text.c_str()) == 0) {
            const char* t = nullptr;
            uint64_t packed = 0;
            for (int r = clex_for_provider_get_first_node(h, &t, &packed); r == 0;
                 r = clex_for_provider_get_next_node(h, &t, &packed))
                if (CLEX_WORD_TYPE(packed) > SQLWORD_COMMENT)
                    abort();
        }
        clex_for_provider_deinit(nullptr, h);
    }
    return 0;
}
