// Literals under field encryption that no parameter of an encrypted column carries (see
// fe_literal.h).

#include "stmt/fe_literal.h"

#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "stmt/desc.h"
#include "stmt/exec.h"
#include "stmt/exec_opt.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/tran_text.h"
#include "util/ascii.h"

#include <stdio.h>

#include <new>
#include <string>
#include <vector>

namespace {

using rvi::util::same_ascii_ci;

constexpr uint32_t kLexerArena = 8192;

uint32_t type_of(const sqlword* w)
{
    return CLEX_WORD_TYPE(w->type_len);
}

bool is_kw(const sqlword* w, const char* kw)
{
    return w != nullptr && type_of(w) == SQLWORD_PLAIN && same_ascii_ci({w->text, w->len}, kw);
}

bool is_literal(const sqlword* w)
{
    const uint32_t t = type_of(w);
    return t == SQLWORD_INT64 || t == SQLWORD_HEX || t == SQLWORD_REAL || t == SQLWORD_DEC || t == SQLWORD_STR ||
           (t == SQLWORD_PLAIN && w->form != SQLWORD_FORM_PLAIN);
}

// One part of a name at w: a plain identifier, or a double-quoted one (three words).  Its text
// as written goes to *written, its name (without quotes) to *bare; the part's last word, or null
// when w is no name.
const sqlword* name_part(const sqlword* w, std::string* written, std::string* bare)
{
    if (w == nullptr)
        return nullptr;
    if (type_of(w) == SQLWORD_PLAIN && w->form == SQLWORD_FORM_PLAIN && w->len > 0) {
        const auto c = static_cast<unsigned char>(w->text[0]);
        if (!utl_ascii_is_alpha(c) && c != '_' && c < 128)
            return nullptr;
        written->append(w->text, w->len);
        bare->assign(w->text, w->len);
        return w;
    }
    if (type_of(w) == SQLWORD_QUOTE && w->len == 1 && w->text[0] == '"') {
        const sqlword* content = w->next;
        if (content == nullptr || type_of(content) == SQLWORD_QUOTE || content->next == nullptr)
            return nullptr;
        written->append("\"").append(content->text, content->len).append("\"");
        bare->assign(content->text, content->len);
        return content->next;
    }
    return nullptr;
}

struct Target {
    std::string name;              // as written, quotes kept: the probe's FROM
    std::vector<std::string> cols; // the listed columns; none: every column
    bool values = false;           // its rows are a VALUES list
};

// The target whose name starts at w; false when no name stands there.
bool read_target(const sqlword* w, Target* t)
{
    std::string bare;
    const sqlword* last = name_part(w, &t->name, &bare);
    while (last != nullptr && is_kw(clex_next_word(last), ".")) {
        t->name += ".";
        last = name_part(clex_next_word(clex_next_word(last)), &t->name, &bare);
    }
    if (last == nullptr)
        return false;
    const sqlword* after = clex_next_word(last);
    if (is_kw(after, "(") && !is_kw(clex_next_word(after), "SELECT") && !is_kw(clex_next_word(after), "WITH")) {
        const sqlword* c = clex_next_word(after);
        while (c != nullptr) {
            std::string written, col;
            const sqlword* end = name_part(c, &written, &col);
            if (end == nullptr) {
                t->cols.clear(); // not a list of names: every column may be filled
                return true;
            }
            t->cols.push_back(col);
            c = clex_next_word(end);
            if (is_kw(c, ")"))
                break;
            c = is_kw(c, ",") ? clex_next_word(c) : nullptr;
        }
        if (c == nullptr) {
            t->cols.clear();
            return true;
        }
        after = clex_next_word(c);
    }
    t->values = is_kw(after, "VALUES") || is_kw(after, "VALUE");
    return true;
}

// The statement's targets and whether a literal stands in it: 1; 0 when the lexer cannot read
// the text (the rewrite has refused such a text of its own kinds already, and a server cannot
// read it either); -1 when memory ran short.
int32_t read_statement(const char* sql, std::vector<Target>* targets, bool* literal)
{
    alignas(8) unsigned char area[kLexerArena];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst* lst = nullptr;
    if (heap == nullptr || clex_get_word_lst_for_rewrite(nullptr, heap, sql, 0, &lst) != 1) {
        clex_mem_heap_free(nullptr, heap);
        return 0;
    }
    int32_t ok = 1;
    try {
        for (const sqlword* w = lst->first; w != nullptr; w = w->next) {
            if (type_of(w) == SQLWORD_COMMENT)
                continue;
            if (is_literal(w))
                *literal = true;
            const sqlword* prev = clex_prev_word(w);
            const bool into = is_kw(w, "INTO") && (is_kw(prev, "INSERT") || is_kw(prev, "REPLACE") ||
                                                   is_kw(prev, "MERGE") || is_kw(prev, "UPSERT") ||
                                                   is_kw(prev, "IGNORE") || is_kw(prev, "ALL") || is_kw(prev, "FIRST"));
            // UPDATE that starts a statement, or follows the closing parenthesis of a WITH clause.
            const bool update = is_kw(w, "UPDATE") && (prev == nullptr || is_kw(prev, ";") || is_kw(prev, ")"));
            if (into || update) {
                Target t;
                if (read_target(clex_next_word(w), &t))
                    targets->push_back(std::move(t));
            }
        }
    } catch (const std::bad_alloc&) {
        ok = -1;
    }
    clex_mem_heap_free(nullptr, heap);
    return ok;
}

// The first encrypted column of the target that the statement may fill, as the server describes
// a query of all the target's columns (prepared on a statement of the library's own, not run);
// empty when there is none or the server cannot describe it.
std::string encrypted_column(rvi_stmt* stmt, const Target& t)
{
    const std::string sql = "SELECT * FROM " + t.name;
    std::string found;
    found.reserve(t.name.size() + RVI_DESC_NAME_LEN + 2);
    rhstmt h = nullptr;
    const int32_t rc = rvi_alloc_stmt_inner(stmt->con, &h);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return {};
    auto* probe = static_cast<rvi_stmt*>(h);
    const int32_t p = rvi_prepare_inner(h, sql.c_str());
    if (p == RVSQL_SUCCESS || p == RVSQL_SUCCESS_WITH_INFO) {
        const int32_t n = rvi_get_desc_count(&probe->ird);
        for (int32_t i = 1; i <= n && found.empty(); ++i) {
            const auto* r = static_cast<const ird_rec*>(rvi_desc_find_rec(&probe->ird, i));
            if (r == nullptr || (r->encrypted == 0 && r->fe_ref == nullptr))
                continue;
            bool listed = t.cols.empty();
            for (const std::string& c : t.cols)
                listed = listed || same_ascii_ci(c, r->id.name);
            if (listed)
                found.append(t.name).append(".").append(r->id.name); // within the reserved room
        }
    }
    rvi_free_stmt_inner(h, 0);
    return found;
}

} // namespace

extern "C" int32_t rvi_fe_literal_check(rvi_stmt* stmt, const char* sql, int32_t rewrite_rc)
{
    if (sql == nullptr)
        return 0;
    if (rewrite_rc == 0) {
        // Rewritten: only an INSERT whose rows come from a query has literals no server ties to
        // the columns they fill; one without SELECT or WITH anywhere has none such.
        const exec_direct_opt* opt = stmt->opt;
        if (opt == nullptr || opt->kind != RVI_OPT_KIND_INSERT || opt->n_literals == 0 ||
            (rvi_sql_has_word(sql, "SELECT") == 0 && rvi_sql_has_word(sql, "WITH") == 0))
            return 0;
    } else if (rewrite_rc != -2) {
        return 0;
    }
    std::vector<Target> targets;
    bool literal = false;
    const int32_t read = read_statement(sql, &targets, &literal);
    if (read < 0)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    if (read == 0 || !literal)
        return 0;
    try {
        for (const Target& t : targets) {
            if (rewrite_rc == 0 && t.values)
                continue;
            const std::string col = encrypted_column(stmt, t);
            if (col.empty())
                continue;
            char text[RVI_DESC_NAME_LEN * 6];
            snprintf(text, sizeof text,
                     "Failed to do FE encryption: a literal of the statement may fill the encrypted column %s, "
                     "and only a parameter of that column is encrypted; bind the value as one (INSERT ... VALUES "
                     "or UPDATE ... SET)",
                     col.c_str());
            rvi_diag_add_rec(&stmt->diag, RVI_ERR_FE_ENCRYPT, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text,
                             stmt->con->cnvt.lang, stmt->con->cnvt.client_code);
            return RVSQL_ERROR;
        }
    } catch (const std::bad_alloc&) {
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    return 0;
}
