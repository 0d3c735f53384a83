// Transaction statements in SQL text: the strict reading of a rollback or a commit alone, and for
// savepoints a first look at the words, then the lexer's words walked statement by statement
// (stmt/tran_text.h).

#include "stmt/tran_text.h"

#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "util/ascii.h"

#include <string.h>
#include <strings.h>

namespace {

constexpr uint32_t kArena = 8192; // the lexer's first arena block, on the stack

// The bytes that go on a name: letters, digits, '_', '$', '#' and every byte above 127.  A
// table, read once a byte: every direct execution's text is looked over twice (its cursor
// words and its transaction words), and the comparisons of a test each cost ten times a load.
struct IdentTable {
    bool on[256];
    constexpr IdentTable() : on{}
    {
        for (int c = 0; c < 256; ++c)
            on[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '$' || c == '#' || c >= 0x80;
    }
};
constexpr IdentTable kIdent;

bool ident_char(char c)
{
    return kIdent.on[static_cast<unsigned char>(c)];
}

// The words the walk looks for, as the first look sees them anywhere in the text (quotes and
// comments included): which kinds of statement the text may hold.
constexpr uint8_t kMayRollback = 1;  // ROLLBACK (TO)
constexpr uint8_t kMaySavepoint = 2; // SAVEPOINT, RELEASE

// Calls f(word, length) for every run of name characters of the text, until f answers false.
template <class F> void each_word(const char* sql, F&& f)
{
    const char* p = sql;
    for (;;) {
        while (*p != '\0' && !ident_char(*p))
            ++p;
        if (*p == '\0')
            return;
        const char* w = p;
        while (ident_char(*p)) // the terminating NUL is no name byte
            ++p;
        if (!f(w, static_cast<size_t>(p - w)))
            return;
    }
}

// The word of n bytes at w is kw (kw_len bytes) without regard to case: the length first, so
// that most words cost one comparison.
bool word_is(const char* w, size_t n, const char* kw, size_t kw_len)
{
    return n == kw_len && utl_ascii_ncasecmp(w, kw, n) == 0;
}

uint8_t first_look(const char* sql)
{
    uint8_t may = 0;
    each_word(sql, [&](const char* w, size_t n) {
        if (word_is(w, n, "ROLLBACK", 8))
            may |= kMayRollback;
        else if (word_is(w, n, "SAVEPOINT", 9) || word_is(w, n, "RELEASE", 7))
            may |= kMaySavepoint;
        return true;
    });
    return may;
}

// The words of the walk: a plain word (a keyword or a name), a ";", or anything else (a
// literal, a quoted name or string taken whole from its opening mark, an operator).  Comments
// are passed over.
enum class Kind : uint8_t { word, semi, other };

uint32_t type_of(const sqlword* w)
{
    return CLEX_WORD_TYPE(w->type_len);
}

const sqlword* skip_comments(const sqlword* w)
{
    while (w != nullptr && type_of(w) == SQLWORD_COMMENT)
        w = w->next;
    return w;
}

// The word of the walk after the one at w: a quoted item's content and closing mark belong to
// its opening mark.
const sqlword* after(const sqlword* w)
{
    if (type_of(w) == SQLWORD_QUOTE) {
        for (w = w->next; w != nullptr && type_of(w) != SQLWORD_QUOTE; w = w->next) {
        }
    }
    return w != nullptr ? skip_comments(w->next) : nullptr;
}

Kind kind_of(const sqlword* w)
{
    if (type_of(w) != SQLWORD_PLAIN || w->form != SQLWORD_FORM_PLAIN || w->text == nullptr)
        return Kind::other;
    return strcmp(w->text, ";") == 0 ? Kind::semi : Kind::word;
}

bool is_word(const sqlword* w, const char* kw)
{
    return w != nullptr && kind_of(w) == Kind::word && utl_ascii_casecmp(w->text, kw) == 0;
}

// The end of a statement at w: the end of the text or a ";".
bool stmt_end(const sqlword* w)
{
    return w == nullptr || kind_of(w) == Kind::semi;
}

uint8_t walk(const sqlword_lst* lst)
{
    uint8_t flags = 0;
    bool start = true; // the next word begins a statement
    for (const sqlword* w = skip_comments(lst->first); w != nullptr; w = after(w)) {
        if (kind_of(w) == Kind::semi) {
            start = true;
            continue;
        }
        const bool at_start = start;
        start = false;
        if (kind_of(w) != Kind::word)
            continue;
        const sqlword* n = after(w);
        if (is_word(w, "BEGIN")) {
            // BEGIN [TRANSACTION | WORK | DEFERRED | IMMEDIATE | EXCLUSIVE] starts a transaction;
            // any other BEGIN opens a block, whose statements follow.
            const bool tran =
                at_start && (stmt_end(n) || is_word(n, "TRANSACTION") || is_word(n, "WORK") ||
                             is_word(n, "DEFERRED") || is_word(n, "IMMEDIATE") || is_word(n, "EXCLUSIVE"));
            if (!tran)
                start = true;
            continue;
        }
        if (is_word(w, "THEN") || is_word(w, "ELSE") || is_word(w, "LOOP") || is_word(w, "DO") ||
            is_word(w, "AS") || is_word(w, "IS")) {
            start = true;
            continue;
        }
        if (!at_start)
            continue;
        if (is_word(w, "ROLLBACK")) {
            if (is_word(n, "WORK") || is_word(n, "TRANSACTION"))
                n = after(n);
            if (is_word(n, "TO"))
                flags |= MSGBUF_TRAN_TEXT_SAVEPOINT;
        } else if (is_word(w, "SAVEPOINT") || is_word(w, "RELEASE")) {
            flags |= MSGBUF_TRAN_TEXT_SAVEPOINT;
        }
    }
    return flags;
}

// ---- a rollback or a commit alone, read strictly ----

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Past blanks and "--" comments (to the end of a line or of the text).
const char* skip_blanks(const char* p)
{
    for (;;) {
        while (blank(*p))
            ++p;
        if (p[0] != '-' || p[1] != '-')
            return p;
        while (*p != '\0' && *p != '\n')
            ++p;
    }
}

// The keyword kw at p, ended by something that cannot go on a name: the text after it, or
// null.
const char* keyword(const char* p, const char* kw)
{
    const size_t n = strlen(kw);
    if (utl_ascii_ncasecmp(p, kw, n) != 0 || ident_char(p[n]))
        return nullptr;
    return p + n;
}

// The statement verb [WORK | TRANSACTION] [;] and nothing else but blanks and "--" comments.
bool alone(const char* sql, const char* verb)
{
    const char* p = keyword(skip_blanks(sql), verb);
    if (p == nullptr)
        return false;
    p = skip_blanks(p);
    if (const char* q = keyword(p, "WORK"); q != nullptr)
        p = skip_blanks(q);
    else if (const char* t = keyword(p, "TRANSACTION"); t != nullptr)
        p = skip_blanks(t);
    if (*p == ';')
        p = skip_blanks(p + 1);
    return *p == '\0';
}

} // namespace

extern "C" {

int32_t rvi_sql_has_word(const char* sql, const char* kw)
{
    bool found = false;
    const size_t kw_len = kw != nullptr ? strlen(kw) : 0;
    if (sql != nullptr && kw_len != 0)
        each_word(sql, [&](const char* w, size_t n) {
            found = word_is(w, n, kw, kw_len);
            return !found;
        });
    return found ? 1 : 0;
}

uint8_t rvi_tran_text_of(const char* sql)
{
    if (sql == nullptr)
        return 0;
    if (alone(sql, "ROLLBACK"))
        return MSGBUF_TRAN_TEXT_ROLLBACK_ALONE;
    if (alone(sql, "COMMIT"))
        return MSGBUF_TRAN_TEXT_COMMIT_ALONE;
    const uint8_t may = first_look(sql);
    if (may == 0)
        return 0;
    alignas(8) unsigned char area[kArena];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst* lst = nullptr;
    uint8_t flags = 0;
    if (heap != nullptr && clex_get_word_lst_for_rewrite(nullptr, heap, sql, 0, &lst) == 1)
        flags = walk(lst);
    else if ((may & kMaySavepoint) != 0)
        flags = MSGBUF_TRAN_TEXT_SAVEPOINT; // unread: wherever one of the words stands
    clex_mem_heap_free(nullptr, heap);
    return flags;
}

} // extern "C"
