// The catalog calls: argument rules, the pattern test and the SQL text of each call (the texts
// themselves are in catalog_sql.cpp); the workers run the text with rvi_exec_direct_catalog.

#include "stmt/catalog.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_con_attr.h"
#include "stmt/catalog_sql.h"
#include "stmt/fetch_cursor.h"
#include "stmt/stmt.h"
#include "stmt/stmt_attr.h"
#include "text/charset.h"

#include <new>
#include <string.h>

namespace {

// This number is a statement attribute and goes to rvi_set_stmt_attr_inner; the two after it are
// connection attributes that con_text reads.
constexpr int32_t kAttrCursorType = 6;
constexpr int32_t kAttrCurSchema = 12354;
constexpr int32_t kAttrVersion = 12400;
constexpr int64_t kCursorScrollable = 2;

// Width of the character at name[off] in the client code page, at least 1 and never past the end.
// UTF-16 is not how a narrow call's text arrives: its bytes are walked one by one.
uint32_t char_width(int32_t cp, const char* name, uint32_t off, uint32_t len)
{
    // A width below 1 is raised to 1 so that the loops stepping by this result move on, and the
    // clamp keeps a character cut off at the end from reading past the name. With 2 bytes left and
    // a width of 3 the answer is 2. The caller must pass off < len, since len - off is unsigned.
    int32_t w = cp == PG_UTF16 ? 1 : encoding_mblen(cp, name, off);
    if (w < 1)
        w = 1;
    return static_cast<uint32_t>(w) > len - off ? len - off : static_cast<uint32_t>(w);
}

// Length -3 marks a NUL-terminated name, so that case reads the first byte; p must not be null
// then, which catalog_named tests first.
bool arg_empty(cata_arg a)
{
    return a.len == 0 || (a.len == -3 && a.p[0] == 0);
}

// A catalog other than absent or empty: catalogs do not exist on the server.
bool catalog_named(cata_arg a)
{
    return a.p != nullptr && !arg_empty(a);
}

// An absent name passes whatever its length says. For a given name -3 is the one negative length
// allowed, and take relies on this, because it casts other lengths to size_t.
bool bad_len(cata_arg a)
{
    return a.p != nullptr && a.len < 0 && a.len != -3;
}

// The name as the text takes it: up to the first NUL, cut to whole characters within 128 bytes.
std::string take(cata_arg a, int32_t cp)
{
    // Needs a non-null pointer and a length that check has let through; a stray negative length
    // would turn into a huge size_t in the strnlen below.
    const char* p = reinterpret_cast<const char*>(a.p);
    // Reading one byte more than CATA_NAME_MAX is enough to learn that a NUL-terminated name is
    // too long, without walking the rest of it.
    size_t n = a.len == -3 ? strnlen(p, CATA_NAME_MAX + 1) : strnlen(p, static_cast<size_t>(a.len));
    if (n > CATA_NAME_MAX) {
        uint32_t chars = 0, bytes = 0;
        // Cutting at a fixed byte could split a multibyte character, so the byte count of the
        // whole characters is used. If it comes back as 127, the name keeps 127 bytes; if it is 0
        // or above the limit, the plain cut at CATA_NAME_MAX is the fallback.
        zv_get_valid_chars(p, CATA_NAME_MAX, cp, &chars, &bytes);
        n = bytes > 0 && bytes <= CATA_NAME_MAX ? bytes : CATA_NAME_MAX;
    }
    return std::string(p, n);
}

// A name (or the default) with its single quotes doubled, so that it cannot end its literal.
std::string quoted(const std::string& name)
{
    // O'Brien becomes O''Brien. This must happen exactly once per name: a second pass would double
    // the quotes again, and catalog_fill inserts slot text as it stands.
    std::string q;
    q.reserve(name.size() + 8);
    for (char ch : name) {
        q.push_back(ch);
        if (ch == '\'')
            q.push_back('\'');
    }
    return q;
}

// Only a null pointer takes the default. A name that is given but empty stays empty, a difference
// cata_sql_tables needs for its special cases.
std::string name_or(cata_arg a, int32_t cp, const std::string& dflt)
{
    return a.p == nullptr ? dflt : take(a, cp);
}

// How a name that accepts patterns is compared under metadata_id 0.
enum class match { all, like, eq };

// Classifies the name and leaves it quoted; an exact name loses its escaping backslashes first.
match classify(std::string* name, int32_t cp)
{
    // A lone % matches everything, so piece can use the template for all, with no name in it.
    // Callers that default an absent name to "%" end up here too.
    if (*name == "%")
        return match::all;
    // The test may edit its buffer, so it works on a copy. When it finds a pattern the original is
    // quoted with its backslashes intact, because the LIKE text still needs them along with its
    // escape clause.
    std::string work = *name;
    if (zcata_is_func_pv_cp(work.data(), cp) != 0) {
        *name = quoted(*name);
        return match::like;
    }
    // The test shortens the text by writing a NUL but cannot change the string's size. For my\_tab
    // the buffer then holds my_tab, 6 bytes, while the size is still 7; the resize drops the
    // leftover tail.
    work.resize(strlen(work.c_str()));
    *name = quoted(work);
    return match::eq;
}

// The piece for a name: exact template (name), pattern template (name, escape clause), or the
// piece for all (possibly empty).
std::string piece(match m, const std::string& name, const char* eq, const char* like, const char* all)
{
    // The name must already be quoted, as classify leaves it. Each template has to fit its case:
    // one slot for eq, two for like (name, then escape clause), none for all.
    std::string out;
    bool ok = true;
    switch (m) {
    case match::all:
        ok = catalog_fill(&out, all, {});
        break;
    case match::like:
        ok = catalog_fill(&out, like, {name, g_escape_clause});
        break;
    case match::eq:
        ok = catalog_fill(&out, eq, {name});
        break;
    }
    (void)ok;
    return out;
}

// The schema sub-query shared by columns, privileges and procedures.
std::string schema_subquery(match m, const std::string& sch)
{
    return piece(m, sch, cata_sch_eq, cata_sch_like, cata_sch_all);
}

// Only the first character of the version counts. Workers that call run with version false leave
// the string empty, which gives false here.
bool dynamic(const cata_ctx& c)
{
    return !c.version.empty() && c.version[0] == '8';
}

// Step 4/5 of the shared rules: required names, then lengths.
int32_t check(std::initializer_list<cata_arg> required, std::initializer_list<cata_arg> all)
{
    // Missing names are looked for before bad lengths, so a call with both problems reports the
    // null pointer. Callers pass more required names when metadata_id is set, since every name is
    // then an exact identifier without a default.
    for (const cata_arg& a : required)
        if (a.p == nullptr)
            return RVI_ERR_NULL_POINTER;
    for (const cata_arg& a : all)
        if (bad_len(a))
            return RVI_ERR_STRING_LENGTH;
    return 0;
}

// A false from catalog_fill means that template and slots do not match, which is a mistake in this
// program rather than in the caller's arguments, hence the general error.
int32_t built(bool ok)
{
    return ok ? 0 : RVI_ERR_GENERAL;
}

// Blots out the first occurrence of word in list; true when there was one.
bool blot(std::string* list, const char* word)
{
    // The word is overwritten with spaces of the same length instead of being erased, so the text
    // on either side cannot join up into a new match for a later search.
    size_t at = list->find(word);
    if (at == std::string::npos)
        return false;
    list->replace(at, strlen(word), std::string(strlen(word), ' '));
    return true;
}

std::string type_condition(std::string list)
{
    // Only ASCII letters are raised, by hand, so the result does not depend on the process locale.
    for (char& ch : list)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    // The longest word must go first, or its TABLE part would also select user tables. For 'SYSTEM
    // TABLE','VIEW' this call blanks the first entry, the search for TABLE then finds nothing, and
    // the outcome is sys and view. The words are found as substrings, so quotes, commas and spaces
    // in the list do not matter.
    bool sys = blot(&list, "SYSTEM TABLE");
    // blot stands on the left of || so that it runs even when sys is already true; otherwise a
    // separate SYSTEM would stay in the list.
    sys = blot(&list, "SYSTEM") || sys;
    bool user = blot(&list, "TABLE");
    bool view = blot(&list, "VIEW");
    std::string cond;
    // The first kind found starts the condition and later ones use the "or" variants. For TABLE
    // and VIEW the text is cata_tb_type_utab, then cata_tb_type_or_view, then the closing
    // parenthesis added at the end.
    if (sys)
        cond = cata_tb_type_stab;
    if (user)
        cond += cond.empty() ? cata_tb_type_utab : cata_tb_type_or_utab;
    if (view)
        cond += cond.empty() ? cata_tb_type_view : cata_tb_type_or_view;
    // No known type in the list still needs a condition; this text is returned as it is, without
    // the added parenthesis.
    if (cond.empty())
        return cata_tb_type_none;
    return cond + ")";
}

} // namespace

extern "C" int32_t zcata_is_func_pv(char* name)
{
    return zcata_is_func_pv_cp(name, PG_SQL_ASCII); // a byte at a time
}

extern "C" int32_t zcata_is_func_pv_cp(char* name, int32_t code_page)
{
    // Answers 1 when the name holds an unescaped % or _, leaving the buffer untouched, and 0
    // otherwise, after removing escaping backslashes in place. The buffer must be writable and
    // NUL-terminated; it never grows.
    const uint32_t len = static_cast<uint32_t>(strlen(name));
    if (len == 0)
        return 0;
    if (name[0] == '%' || name[0] == '_')
        return 1;
    bool after_backslash = false;
    for (uint32_t off = 0; off < len;) {
        const uint32_t w = char_width(code_page, name, off, len);
        // A multibyte character is replaced by 0 for the comparisons, because in encodings such as
        // GBK its second byte can have the value of a backslash or an underscore.
        const char ch = w == 1 ? name[off] : 0;
        if ((ch == '%' || ch == '_') && !after_backslash)
            return 1;
        // The flag covers just the next character. In a\_b the underscore is escaped and the name
        // is exact; in a\b_ the b clears the flag, so the underscore makes it a pattern.
        after_backslash = ch == '\\';
        off += w;
    }
    // No pattern: an escaping backslash goes, the escaped character stays.
    uint32_t to = 0;
    for (uint32_t off = 0; off < len;) {
        const uint32_t w = char_width(code_page, name, off, len);
        // A backslash is dropped only in front of % or _, so a\b keeps its backslash. Since off
        // advances past the backslash alone, the escaped character is copied by the next round.
        const bool escape = w == 1 && name[off] == '\\' && off + 1 < len && (name[off + 1] == '%' || name[off + 1] == '_');
        if (!escape) {
            // Source and target overlap once a backslash has been dropped, which rules out memcpy.
            // For a\_b the write position ends at 3, and the NUL below makes the name a_b.
            memmove(name + to, name + off, w);
            to += w;
        }
        off += w;
    }
    name[to] = 0;
    return 0;
}

// Appends tmpl to out, replacing each %s and %d with the next slot and %% with a single percent
// sign. The text already in out is kept, so a caller starting a new statement clears it first.
// Slot text is not scanned again, so a % inside a name is never taken for a placeholder. On
// failure out may hold part of the text.
bool catalog_fill(std::string* out, const char* tmpl, std::initializer_list<cata_slot> slots)
{
    const cata_slot* next = slots.begin();
    for (const char* p = tmpl; *p != 0; ++p) {
        if (*p != '%') {
            out->push_back(*p);
            continue;
        }
        const char kind = p[1];
        if (kind == '%') {
            out->push_back('%');
            ++p;
            continue;
        }
        // A % at the very end of the template gives kind 0 and fails here, before the pointer
        // could step over the NUL.
        if ((kind != 's' && kind != 'd') || next == slots.end())
            return false;
        if (kind == 's') {
            // A slot without text is a number, so %s on a number fails, and so does %d on a text
            // below.
            if (next->text == nullptr)
                return false;
            out->append(next->text);
        } else {
            if (next->text != nullptr)
                return false;
            out->append(std::to_string(next->num));
        }
        ++next;
        ++p;
    }
    // Unused slots count as failure too, so a changed template and its slot list must be edited
    // together.
    return next == slots.end();
}

int32_t cata_sql_tables(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg types,
                        std::string* sql)
{
    // The catalog is tested ahead of everything else, so naming one gives "not implemented" even
    // when other arguments are wrong as well.
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({sch, tab}, {cat, sch, tab, types}) : check({}, {cat, sch, tab, types});
    if (rc != 0)
        return rc;
    // An absent schema means every schema here, whereas cata_sql_columns falls back to the
    // connection's current schema.
    std::string s = name_or(sch, c.code_page, "%");
    std::string t = name_or(tab, c.code_page, "%");
    std::string ty = name_or(types, c.code_page, cata_tb_types_default);
    sql->clear();
    // A schema that is absent or "%" together with a table name given as empty selects a fixed
    // text; the type list has no influence on it.
    if (s == "%" && tab.p != nullptr && t.empty())
        return built(catalog_fill(sql, cata_tb1, {}));
    // A type list of "%" has its own fixed text only if schema and table are both given and both
    // empty. In other cases it stands for the default list.
    if (ty == "%") {
        if (sch.p != nullptr && tab.p != nullptr && s.empty() && t.empty())
            return built(catalog_fill(sql, cata_tb2, {}));
        ty = cata_tb_types_default;
    }
    const std::string cond = type_condition(ty);
    bool ok = true;
    std::string dyn;
    // With metadata_id set the names are taken literally: classify is skipped, so % and _ are
    // ordinary characters and backslashes stay.
    if (c.metadata_id != 0) {
        const std::string qt = quoted(t);
        if (dynamic(c))
            ok = catalog_fill(&dyn, cata_tb4, {qt});
        // dyn fills its slot even when it is empty, because catalog_fill wants every placeholder
        // served.
        return built(ok && catalog_fill(sql, cata_tb3, {quoted(s), cond, qt, dyn}));
    }
    // classify rewrites s and t in place, quoted and with escapes removed for exact names, so both
    // calls must come before the first piece built from them.
    const match ms = classify(&s, c.code_page);
    const match mt = classify(&t, c.code_page);
    const std::string sub = piece(ms, s, cata_tb_sch_eq, cata_tb_sch_like, cata_tb_sch_all);
    const std::string dcond = piece(ms, s, cata_tb_dyn_eq, cata_tb_dyn_like, cata_tb_dyn_all);
    const std::string tcond = piece(mt, t, cata_tb_tab_eq, cata_tb_tab_like, "");
    if (dynamic(c))
        ok = catalog_fill(&dyn, cata_tb6, {dcond, tcond});
    return built(ok && catalog_fill(sql, cata_tb5, {sub, cond, tcond, dyn}));
}

int32_t cata_sql_columns(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg col,
                         std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({sch, tab, col}, {cat, sch, tab, col}) : check({}, {cat, sch, tab, col});
    if (rc != 0)
        return rc;
    std::string s = name_or(sch, c.code_page, c.cur_schema);
    std::string t = name_or(tab, c.code_page, "%");
    std::string k = name_or(col, c.code_page, "%");
    sql->clear();
    bool ok = true;
    std::string list, dyn;
    if (c.metadata_id != 0) {
        const std::string qs = quoted(s), qt = quoted(t), qk = quoted(k);
        ok = catalog_fill(&list, cata_co1, {CATA_TYPE_NUMBERING});
        if (ok && dynamic(c))
            ok = catalog_fill(&dyn, cata_co2, {list, qt, qk});
        // Slots are used up strictly from left to right, so a name that the template mentions
        // several times is listed once for each mention, and the order here must follow the
        // template.
        ok = ok && catalog_fill(sql, cata_co3,
                                {qs, qt, list, qt, qt, CATA_ID_AUX, qt, qt, CATA_ID_DAUX, qt, qt, CATA_ID_UAUX, qt,
                                 qt, qt, qt, qs, qk, dyn});
    } else {
        const match ms = classify(&s, c.code_page);
        const match mt = classify(&t, c.code_page);
        const match mk = classify(&k, c.code_page);
        const std::string sub = schema_subquery(ms, s);
        const std::string scond = piece(ms, s, cata_co_schcond_eq, cata_co_schcond_like, "");
        const std::string tcond = piece(mt, t, cata_co_tabcond_eq, cata_co_tabcond_like, "");
        const std::string kcond = piece(mk, k, cata_co_colcond_eq, cata_co_colcond_like, "");
        const char* e = g_escape_clause;
        std::string tsub;
        // The table name occurs several times in this sub-query, so each way of matching has its
        // own template: an exact name fills one slot per mention, a pattern adds the escape clause
        // after each, and the match for all leaves only the fixed id values.
        switch (mt) {
        case match::eq:
            ok = catalog_fill(&tsub, cata_co4, {t, t, CATA_ID_AUX, t, CATA_ID_DAUX, t, CATA_ID_UAUX, t, t});
            break;
        case match::like:
            ok = catalog_fill(&tsub, cata_co5,
                              {t, e, t, e, CATA_ID_AUX, t, e, CATA_ID_DAUX, t, e, CATA_ID_UAUX, t, e, t, e});
            break;
        case match::all:
            ok = catalog_fill(&tsub, cata_co6, {CATA_ID_AUX, CATA_ID_DAUX, CATA_ID_UAUX});
            break;
        }
        ok = ok && catalog_fill(&list, cata_co7, {CATA_TYPE_NUMBERING});
        if (ok && dynamic(c))
            ok = catalog_fill(&dyn, cata_co8, {list, scond, tcond, kcond});
        ok = ok && catalog_fill(sql, cata_co9, {list, sub, tsub, kcond, dyn});
    }
    sql->append(cata_co_order);
    return built(ok);
}

int32_t cata_sql_statistics(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, urint2 unique,
                            std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({tab, sch}, {cat, sch, tab}) : check({tab}, {cat, sch, tab});
    if (rc != 0)
        return rc;
    // Table and schema are compared exactly here, whatever metadata_id says. Calling take directly
    // is allowed because check has just refused a null table.
    const std::string qs = quoted(name_or(sch, c.code_page, c.cur_schema));
    const std::string qt = quoted(take(tab, c.code_page));
    sql->clear();
    bool ok = catalog_fill(sql, cata_st1, {qs, qt, qt});
    sql->append(cata_st_union);
    ok = ok && catalog_fill(sql, cata_st2, {qs, qt, qt, qs});
    // The condition goes after the second half of the union, at the very end of the text, and is
    // added only when unique is 0.
    if (unique == 0)
        sql->append(cata_st_unique);
    return built(ok);
}

int32_t cata_sql_specialcolumns(const cata_ctx& c, urint2 id_type, cata_arg cat, cata_arg sch, cata_arg tab,
                                urint2 scope, urint2 nullable, std::string* sql, std::string* sql2)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({tab, sch}, {cat, sch, tab}) : check({tab}, {cat, sch, tab});
    if (rc != 0)
        return rc;
    // This test follows check, so a missing table name is reported before an unsupported id_type.
    if (id_type != 1 && id_type != 2)
        return RVI_ERR_NOT_IMPLEMENTED;
    const std::string qs = quoted(name_or(sch, c.code_page, c.cur_schema));
    const std::string qt = quoted(take(tab, c.code_page));
    sql->clear();
    sql2->clear();
    // Both texts are prepared together; rvi_specialcolumns_inner runs the second only if the first
    // yields no rows. The optional conditions have to be appended before the ordering text that
    // ends each statement.
    bool ok = catalog_fill(sql, cata_sc1, {CATA_TYPE_NUMBERING, qt, qs});
    ok = ok && catalog_fill(sql2, cata_sc2, {CATA_TYPE_NUMBERING, qt, qs});
    if (nullable == 0) {
        sql->append(cata_sc1_notnull);
        sql2->append(cata_sc1_notnull);
    }
    if (scope != 0) {
        sql->append(cata_sc1_scope);
        sql2->append(cata_sc2_scope);
    }
    sql->append(cata_sc1_order);
    sql2->append(cata_sc2_order);
    return built(ok);
}

int32_t cata_sql_primarykeys(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({tab, sch}, {cat, sch, tab}) : check({tab}, {cat, sch, tab});
    if (rc != 0)
        return rc;
    const std::string qs = quoted(name_or(sch, c.code_page, c.cur_schema));
    const std::string qt = quoted(take(tab, c.code_page));
    sql->clear();
    return built(catalog_fill(sql, cata_pk1, {qs, qt, qt, qs}));
}

namespace {

// One side of rvi_foreignkeys: the table sub-query chosen by which names are given and not empty.
bool fk_side(const cata_ctx& c, cata_arg sch, cata_arg tab, const char* both, const char* sch_only,
             const char* tab_only, const char* none, std::string* out)
{
    // An absent and an empty name count as the same here, unlike in name_or, so either one simply
    // drops out of the choice of template. With both names given, the table fills the first slot
    // and the schema the second.
    const std::string s = sch.p == nullptr ? std::string() : quoted(take(sch, c.code_page));
    const std::string t = tab.p == nullptr ? std::string() : quoted(take(tab, c.code_page));
    if (!s.empty() && !t.empty())
        return catalog_fill(out, both, {t, s});
    if (!s.empty())
        return catalog_fill(out, sch_only, {s});
    if (!t.empty())
        return catalog_fill(out, tab_only, {t});
    return catalog_fill(out, none, {});
}

} // namespace

int32_t cata_sql_foreignkeys(const cata_ctx& c, cata_arg pk_cat, cata_arg pk_sch, cata_arg pk_tab, cata_arg fk_cat,
                             cata_arg fk_sch, cata_arg fk_tab, std::string* sql)
{
    if (catalog_named(pk_cat) || catalog_named(fk_cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    // One of the two table names is enough, whichever side it is on. With metadata_id set, the
    // check below goes further and demands schema and table of both sides.
    if (pk_tab.p == nullptr && fk_tab.p == nullptr)
        return RVI_ERR_NULL_POINTER;
    int32_t rc = check(c.metadata_id != 0 ? std::initializer_list<cata_arg>{pk_sch, pk_tab, fk_sch, fk_tab}
                                          : std::initializer_list<cata_arg>{},
                       {pk_cat, pk_sch, pk_tab, fk_cat, fk_sch, fk_tab});
    if (rc != 0)
        return rc;
    std::string ref_tab, refed_tab, ref, refed;
    // Each side is built in two layers: fk_side picks the table sub-query, cata_fk5 or cata_fk10
    // wraps it, and cata_fk11 joins the two. The foreign key side goes into the first slot
    // although its arguments come last.
    bool ok = fk_side(c, fk_sch, fk_tab, cata_fk1, cata_fk2, cata_fk3, cata_fk4, &ref_tab);
    ok = ok && fk_side(c, pk_sch, pk_tab, cata_fk6, cata_fk7, cata_fk8, cata_fk9, &refed_tab);
    ok = ok && catalog_fill(&ref, cata_fk5, {ref_tab});
    ok = ok && catalog_fill(&refed, cata_fk10, {refed_tab});
    sql->clear();
    return built(ok && catalog_fill(sql, cata_fk11, {ref, refed}));
}

int32_t cata_sql_tableprivileges(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({sch, tab}, {cat, sch, tab}) : check({}, {cat, sch, tab});
    if (rc != 0)
        return rc;
    // The current schema is the default for an absent schema, while an absent table stands for all
    // tables.
    std::string s = name_or(sch, c.code_page, c.cur_schema);
    std::string t = name_or(tab, c.code_page, "%");
    sql->clear();
    if (c.metadata_id != 0)
        return built(catalog_fill(sql, cata_tp1, {quoted(s), quoted(t), quoted(s)}));
    const match ms = classify(&s, c.code_page);
    const match mt = classify(&t, c.code_page);
    return built(catalog_fill(sql, cata_tp5,
                              {schema_subquery(ms, s), piece(mt, t, cata_tp2, cata_tp3, cata_tp4)}));
}

int32_t cata_sql_columnprivileges(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg col,
                                  std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({tab, sch}, {cat, sch, tab, col}) : check({tab}, {cat, sch, tab, col});
    if (rc != 0)
        return rc;
    const std::string qs = quoted(name_or(sch, c.code_page, c.cur_schema));
    const std::string qt = quoted(take(tab, c.code_page));
    // Only the column may be a pattern in this call; the table is required and, like the schema,
    // compared exactly.
    std::string k = name_or(col, c.code_page, "%");
    sql->clear();
    if (c.metadata_id != 0)
        return built(catalog_fill(sql, cata_cp1, {qs, qt, quoted(k), qt, qs}));
    const match mk = classify(&k, c.code_page);
    return built(catalog_fill(sql, cata_cp5, {qs, qt, piece(mk, k, cata_cp2, cata_cp3, cata_cp4), qt, qs}));
}

int32_t cata_sql_procedures(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg proc, std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({sch, proc}, {cat, sch, proc}) : check({}, {cat, sch, proc});
    if (rc != 0)
        return rc;
    // Both names default to "%", so a call without names covers the procedures of every schema,
    // not just the current one.
    std::string s = name_or(sch, c.code_page, "%");
    std::string p = name_or(proc, c.code_page, "%");
    sql->clear();
    if (c.metadata_id != 0) {
        const std::string qs = quoted(s), qp = quoted(p);
        return built(catalog_fill(sql, cata_pr1, {qs, qp, qs, qp}));
    }
    const match ms = classify(&s, c.code_page);
    const match mp = classify(&p, c.code_page);
    return built(catalog_fill(sql, cata_pr2,
                              {schema_subquery(ms, s), piece(mp, p, cata_pr_cond_eq, cata_pr_cond_like, "")}));
}

int32_t cata_sql_procedurecolumns(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg proc, cata_arg col,
                                  std::string* sql)
{
    if (catalog_named(cat))
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc = c.metadata_id != 0 ? check({sch, proc, col}, {cat, sch, proc, col}) : check({}, {cat, sch, proc, col});
    if (rc != 0)
        return rc;
    std::string s = name_or(sch, c.code_page, "%");
    std::string p = name_or(proc, c.code_page, "%");
    std::string k = name_or(col, c.code_page, "%");
    sql->clear();
    std::string list;
    bool ok = true;
    if (c.metadata_id != 0) {
        const std::string qs = quoted(s), qp = quoted(p), qk = quoted(k);
        ok = catalog_fill(&list, cata_pc1, {CATA_TYPE_NUMBERING});
        ok = ok && catalog_fill(sql, cata_pc2, {qs, qp, qk, list, qs, qp, qk});
    } else {
        const match ms = classify(&s, c.code_page);
        const match mp = classify(&p, c.code_page);
        const match mk = classify(&k, c.code_page);
        // The type list is expanded first because it is itself a slot of the main text; if that
        // fails, ok keeps the main text from being built.
        ok = catalog_fill(&list, cata_pc6, {CATA_TYPE_NUMBERING});
        ok = ok && catalog_fill(sql, cata_pc7,
                                {list, schema_subquery(ms, s), piece(mp, p, cata_pc3, cata_pc4, cata_pc5),
                                 piece(mk, k, cata_pc_cond_eq, cata_pc_cond_like, "")});
    }
    sql->append(cata_pc_order);
    return built(ok);
}

// ---------------------------------------------------------------- workers

namespace {

// A text attribute of the statement's connection (at most 128 bytes): 0, or the failing result.
int32_t con_text(rvi_stmt* stmt, int32_t attr, std::string* out)
{
    // The buffer has one byte more than the longest value, starts zeroed and gets a NUL in its
    // last byte after the call, so assign finds an end even if the value fills it. Success with
    // info is accepted like plain success.
    char buf[CATA_NAME_MAX + 1] = {};
    srint4 len = 0;
    int32_t rc = rvi_get_con_attr_inner(stmt->con, attr, buf, sizeof buf, &len);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return rc;
    buf[CATA_NAME_MAX] = 0;
    out->assign(buf);
    return 0;
}

// The steps every worker shares before its text: the handle, the diagnostics, the context.
int32_t begin(rhstmt handle, bool version, rvi_stmt** out, cata_ctx* c)
{
    // The handle is checked before anything else, since without a live statement there is no
    // diagnostic area to clear or to write to.
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    *out = stmt;
    // Copying into the strings can throw, and the callers are extern "C" functions that no
    // exception should leave, so running out of memory becomes a diagnostic record here.
    try {
        c->metadata_id = stmt->metadata_id;
        c->code_page = stmt->con->cnvt.client_code;
        // The version costs an extra attribute read and is fetched only for the workers that ask
        // for it.
        int32_t rc = version ? con_text(stmt, kAttrVersion, &c->version) : 0;
        if (rc == 0)
            rc = con_text(stmt, kAttrCurSchema, &c->cur_schema);
        return rc;
    } catch (const std::bad_alloc&) {
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
}

// Builds the text with build() and runs it: the execution's result, or -1 with a record.
template <class Build> int32_t run(rhstmt handle, bool version, Build&& build)
{
    rvi_stmt* stmt = nullptr;
    cata_ctx c;
    int32_t rc = begin(handle, version, &stmt, &c);
    // A failure from begin is returned unchanged, as it is already a final result; errors from
    // build are internal codes that still have to pass through rvi_stmt_fail.
    if (rc != 0)
        return rc;
    std::string sql;
    try {
        rc = build(c, &sql);
    } catch (const std::bad_alloc&) {
        rc = RVI_ERR_OUT_OF_MEMORY;
    }
    if (rc != 0)
        return rvi_stmt_fail(stmt, rc);
    return rvi_exec_direct_catalog(stmt, sql.c_str());
}

} // namespace

extern "C" {

int32_t rvi_tables_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                         const urbyte* tab, srint2 tab_len, const urbyte* types, srint2 types_len)
{
    // Tables and columns are the two calls that ask for the version, because their texts alone
    // consult dynamic(). The lambda may capture by reference, as run calls it before returning and
    // does not keep it.
    return run(stmt, true, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_tables(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {types, types_len}, sql);
    });
}

int32_t rvi_columns_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                          const urbyte* tab, srint2 tab_len, const urbyte* col, srint2 col_len)
{
    return run(stmt, true, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_columns(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}, sql);
    });
}

int32_t rvi_statistics_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                             const urbyte* tab, srint2 tab_len, urint2 unique, urint2 /*reserved*/)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_statistics(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, unique, sql);
    });
}

// This worker repeats the steps of run by hand because it has two texts to execute and must look
// at the first result before deciding on the second.
int32_t rvi_specialcolumns_inner(rhstmt handle, urint2 id_type, const urbyte* cat, srint2 cat_len,
                                 const urbyte* sch, srint2 sch_len, const urbyte* tab, srint2 tab_len,
                                 urint2 scope, urint2 nullable)
{
    rvi_stmt* stmt = nullptr;
    cata_ctx c;
    int32_t rc = begin(handle, false, &stmt, &c);
    if (rc != 0)
        return rc;
    std::string pk_sql, unique_sql;
    try {
        rc = cata_sql_specialcolumns(c, id_type, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, scope, nullable,
                                     &pk_sql, &unique_sql);
    } catch (const std::bad_alloc&) {
        rc = RVI_ERR_OUT_OF_MEMORY;
    }
    if (rc != 0)
        return rvi_stmt_fail(stmt, rc);
    // A scrollable cursor makes the row count the result's total, which tells whether the table
    // has a primary key.
    const int64_t saved_type = stmt->cursor_type;
    // Setting the cursor type can move these two fields as well, so all three are saved before the
    // setter is called.
    const int64_t saved_scrollable = stmt->cursor_scrollable;
    const int64_t saved_sensitivity = stmt->cursor_sensitivity;
    // The attribute interface passes integers in its pointer argument, hence the cast; the value
    // is never used as an address.
    rc = rvi_set_stmt_attr_inner(stmt, kAttrCursorType, reinterpret_cast<rpointer>(kCursorScrollable), 0);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return rc;
    rc = rvi_exec_direct_catalog(stmt, pk_sql.c_str());
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        int64_t rows = -1;
        // The second text runs only when the row count is known to be 0. If the count cannot be
        // read, or is for example 2, the first result stays open for the caller to fetch.
        if (rvi_get_rows_affect(stmt, &rows) == 0 && rows == 0) {
            // The empty result is closed first, because the same statement is about to execute
            // again.
            rvi_close_cursor_inner(stmt);
            rc = rvi_exec_direct_catalog(stmt, unique_sql.c_str());
        }
    }
    // The public setter refuses while the result is open: the fields it moved are put back
    // directly.
    stmt->cursor_type = saved_type;
    stmt->cursor_scrollable = saved_scrollable;
    stmt->cursor_sensitivity = saved_sensitivity;
    // The fields above were written without going through the setter, so this call has to come
    // after the last of them.
    rvi_stmt_settings_changed(stmt);
    return rc;
}

int32_t rvi_primarykeys_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                              const urbyte* tab, srint2 tab_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_primarykeys(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, sql);
    });
}

// The primary key side comes first in the argument list and the foreign key side second; both keep
// that order on the way to cata_sql_foreignkeys.
int32_t rvi_foreignkeys_inner(rhstmt stmt, const urbyte* pk_cat, srint2 pk_cat_len, const urbyte* pk_sch,
                              srint2 pk_sch_len, const urbyte* pk_tab, srint2 pk_tab_len, const urbyte* fk_cat,
                              srint2 fk_cat_len, const urbyte* fk_sch, srint2 fk_sch_len, const urbyte* fk_tab,
                              srint2 fk_tab_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_foreignkeys(c, {pk_cat, pk_cat_len}, {pk_sch, pk_sch_len}, {pk_tab, pk_tab_len},
                                    {fk_cat, fk_cat_len}, {fk_sch, fk_sch_len}, {fk_tab, fk_tab_len}, sql);
    });
}

int32_t rvi_tableprivileges_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                  srint2 sch_len, const urbyte* tab, srint2 tab_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_tableprivileges(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, sql);
    });
}

int32_t rvi_columnprivileges_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                   srint2 sch_len, const urbyte* tab, srint2 tab_len, const urbyte* col,
                                   srint2 col_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_columnprivileges(c, {cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}, sql);
    });
}

int32_t rvi_procedures_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                             const urbyte* proc, srint2 proc_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_procedures(c, {cat, cat_len}, {sch, sch_len}, {proc, proc_len}, sql);
    });
}

int32_t rvi_procedurecolumns_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                   srint2 sch_len, const urbyte* proc, srint2 proc_len, const urbyte* col,
                                   srint2 col_len)
{
    return run(stmt, false, [&](const cata_ctx& c, std::string* sql) {
        return cata_sql_procedurecolumns(c, {cat, cat_len}, {sch, sch_len}, {proc, proc_len}, {col, col_len}, sql);
    });
}

} // extern "C"
