/* Which column each parameter marker of a statement stands for (peer_param_cols.h): the text is cut
 * into tokens outside comments, then read by the statement's first word. */
#include "peer/peer_param_cols.h"

namespace rvi::peer {

namespace {

// A bare run of letters or digits is a word, so keywords, plain names and numbers share that kind.
// A quoted name is an ident, which keeps "values" in quotes from being taken for the keyword
// VALUES.
enum class tk { word, ident, mark, lit, open, close, comma, eq, dot, other };

struct token {
    tk kind;
    std::string text;  /* a name's text (quotes removed) */
    std::string upper; /* a word upper-cased */
};

// Bytes from 0x80 up count, so a name in UTF-8 stays in one token.
bool word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || (unsigned char)c >= 0x80;
}

/* The text between quote q at s[*i] and its closing quote (a doubled one stands for itself); *i moves
 * past it. */
std::string quoted(const char* s, size_t n, size_t* i, char close, bool doubles)
{
    std::string v;
    // A text with no closing quote runs to the end: k stops at n and what was read so far is
    // returned. With doubles, 'a''b' yields a'b.
    size_t k = *i + 1;
    while (k < n) {
        if (s[k] == close) {
            if (doubles && k + 1 < n && s[k + 1] == close) {
                v.push_back(close);
                k += 2;
                continue;
            }
            ++k;
            break;
        }
        v.push_back(s[k++]);
    }
    *i = k;
    return v;
}

/* False for a text with numbered or named markers, which are not read. */
bool tokens_of(const char* s, size_t n, std::vector<token>* out)
{
    for (size_t i = 0; i < n;) {
        const char c = s[i];
        const char next = i + 1 < n ? s[i + 1] : '\0';
        // Semicolons are dropped like blanks, so a trailing one leaves no token behind.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
            ++i;
        } else if (c == '-' && next == '-') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/'))
                ++i;
            // The scan stops on the closing star, and the jump of two passes the slash as well. An
            // unclosed comment stops at n - 1 and is clamped to n.
            i = i + 2 < n ? i + 2 : n;
        } else if (c == '\'') {
            out->push_back({tk::lit, quoted(s, n, &i, '\'', true), ""});
        } else if (c == '"' || c == '`') {
            out->push_back({tk::ident, quoted(s, n, &i, c, true), ""});
        } else if (c == '[') {
            out->push_back({tk::ident, quoted(s, n, &i, ']', false), ""});
        } else if (c == '?') {
            // A marker such as ?1 may repeat or come out of order, so counting markers from left
            // to right would not give its number.
            if (next >= '0' && next <= '9')
                return false;
            out->push_back({tk::mark, "?", ""});
            ++i;
        } else if ((c == ':' || c == '@' || c == '$') && word_char(next)) {
            // This test has to come before the word test: '$' is also a word character, so $x
            // would otherwise be read as a name. A '$' inside a word, as in a$x, never gets here.
            return false;
        } else if (word_char(c)) {
            token t{tk::word, "", ""};
            while (i < n && word_char(s[i])) {
                t.text.push_back(s[i]);
                t.upper.push_back(s[i] >= 'a' && s[i] <= 'z' ? (char)(s[i] - 32) : s[i]);
                ++i;
            }
            out->push_back(t);
        } else if ((c == '<' || c == '>' || c == '!') && next == '=') {
            // Kept as one token so that the '=' in it does not become an eq token, which the
            // readers take for an assignment or an equality.
            out->push_back({tk::other, std::string(s + i, 2), ""});
            i += 2;
        } else if (c == '=') {
            out->push_back({tk::eq, "=", ""});
            i += next == '=' ? 2 : 1;
        } else {
            const tk k = c == '('   ? tk::open
                         : c == ')' ? tk::close
                         : c == ',' ? tk::comma
                         : c == '.' ? tk::dot
                                    : tk::other;
            out->push_back({k, std::string(1, c), ""});
            ++i;
        }
    }
    return true;
}

// A cursor over the tokens. It holds a reference, so the vector must outlive it and stay unchanged
// while it is in use.
struct reader {
    const std::vector<token>& t;
    size_t i = 0;

    // An index past the end answers false, which lets callers look several tokens ahead without
    // checking the size themselves.
    bool is(size_t k, tk kind) const { return k < t.size() && t[k].kind == kind; }
    bool word(size_t k, const char* w) const { return is(k, tk::word) && t[k].upper == w; }
    bool name(size_t k) const { return is(k, tk::word) || is(k, tk::ident); }
    // Moves the cursor only on a match, so a chain of failed attempts leaves it where it was. The
    // word given must be in upper case.
    bool take(const char* w)
    {
        if (!word(i, w))
            return false;
        ++i;
        return true;
    }
    /* [schema .] name: the schema (empty when none) and the name; false when there is no name. */
    bool qualified(std::string* schema, std::string* nm)
    {
        if (!name(i))
            return false;
        schema->clear();
        *nm = t[i++].text;
        // For main.t the first name read turns out to be the schema, and the cursor ends after t.
        // A dot with no name behind it is left unread.
        if (is(i, tk::dot) && name(i + 1)) {
            *schema = *nm;
            *nm = t[i + 1].text;
            i += 2;
        }
        return true;
    }
};

/* The table's columns in declaration order, through SQLite's own table information. */
std::vector<std::string> table_columns(sqlite3* db, const std::string& schema, const std::string& table)
{
    std::vector<std::string> cols;
    sqlite3_stmt* q = nullptr;
    const char* sql = schema.empty() ? "SELECT name FROM pragma_table_info(?1) ORDER BY cid"
                                     : "SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid";
    // On failure the list is empty, so read_insert matches no value by position.
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return cols;
    }
    sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (!schema.empty())
        sqlite3_bind_text(q, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW)
        cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    return cols;
}

/* The marker's place among the markers, for each token. */
std::vector<int> mark_numbers(const std::vector<token>& t)
{
    // Tokens that are not markers keep -1, so check the kind before using an entry as an index.
    // For a = ? AND b = ? the result is -1, -1, 0, -1, -1, -1, 1.
    std::vector<int> no(t.size(), -1);
    int n = 0;
    for (size_t k = 0; k < t.size(); ++k)
        if (t[k].kind == tk::mark)
            no[k] = n++;
    return no;
}

/* INSERT [OR x] INTO [s.]t [(c, ...)] VALUES (v, ...)[, (...)]. */
void read_insert(sqlite3* db, reader& r, const std::vector<int>& no, peer_param_cols* out)
{
    // Skips the word after OR, such as IGNORE, whatever it is.
    if (r.take("OR"))
        ++r.i;
    std::string schema;
    if (!r.take("INTO") || !r.qualified(&schema, &out->table))
        return;
    std::vector<std::string> cols;
    if (r.is(r.i, tk::open)) {
        // Steps over a name and its comma together, or over the name alone when no comma follows,
        // so a well-formed list ends on the closing parenthesis.
        for (++r.i; r.name(r.i); r.i += r.is(r.i + 1, tk::comma) ? 2 : 1)
            cols.push_back(r.t[r.i].text);
        if (!r.is(r.i, tk::close))
            return;
        ++r.i;
    } else {
        cols = table_columns(db, schema, out->table);
    }
    // An INSERT that takes its rows from a SELECT leaves here with the table name set and no
    // marker matched by position.
    if (!r.take("VALUES"))
        return;
    while (r.is(r.i, tk::open)) {
        // item is the value's place in the row and from its first token. Both start afresh for
        // each row, so every row maps onto the same columns.
        size_t item = 0;
        size_t from = ++r.i;
        int depth = 0;
        for (; r.i < r.t.size(); ++r.i) {
            const tk k = r.t[r.i].kind;
            if (k == tk::open) {
                ++depth;
            } else if ((k == tk::comma && depth == 0) || (k == tk::close && depth == 0)) {
                // The value must be one lone marker. With columns a, b, c, d and VALUES (?,
                // abs(?), 7, ?), marker 0 gets a and marker 2 gets d, while marker 1 stays empty
                // because its value has four tokens. The size test covers rows with more values
                // than known columns.
                if (r.i == from + 1 && r.t[from].kind == tk::mark && item < cols.size())
                    out->cols[(size_t)no[from]] = cols[item];
                ++item;
                from = r.i + 1;
                if (k == tk::close)
                    break;
            } else if (k == tk::close) {
                // Reached for a nested parenthesis alone; the one that closes the row is handled
                // above at depth 0.
                --depth;
            }
        }
        if (!r.is(r.i, tk::close))
            return;
        ++r.i;
        if (!r.is(r.i, tk::comma))
            return;
        ++r.i;
    }
}

/* UPDATE [OR x] [s.]t SET c = v, ...: the assignments up to the clause that ends them. */
void read_update(reader& r, const std::vector<int>& no, peer_param_cols* out)
{
    if (r.take("OR"))
        ++r.i;
    std::string schema;
    if (!r.qualified(&schema, &out->table))
        return;
    if (!r.take("SET"))
        return;
    // Requires a plain name directly before '=', so a column list in parentheses ends the loop at
    // once.
    while (r.name(r.i) && r.is(r.i + 1, tk::eq)) {
        const std::string col = r.t[r.i].text;
        const size_t from = r.i + 2;
        int depth = 0;
        // Commas and clause words inside parentheses belong to the value, so they end it only at
        // depth 0.
        for (r.i = from; r.i < r.t.size(); ++r.i) {
            const tk k = r.t[r.i].kind;
            if (k == tk::open)
                ++depth;
            else if (k == tk::close)
                --depth;
            else if (depth == 0 && (k == tk::comma || r.word(r.i, "WHERE") || r.word(r.i, "FROM") ||
                                    r.word(r.i, "RETURNING")))
                break;
        }
        // Also holds for a marker that ends the text, since the cursor then equals the token
        // count, one past from.
        if (r.i == from + 1 && r.t[from].kind == tk::mark)
            out->cols[(size_t)no[from]] = col;
        if (!r.is(r.i, tk::comma))
            return;
        ++r.i;
    }
}

/* The table after DELETE FROM, or after the first FROM outside parentheses of a SELECT. */
void read_from(reader& r, peer_param_cols* out)
{
    // Tracking depth skips subqueries: SELECT (SELECT x FROM u) FROM t yields t. If a parenthesis
    // follows the outer FROM, the table stays empty.
    int depth = 0;
    for (; r.i < r.t.size(); ++r.i) {
        const tk k = r.t[r.i].kind;
        if (k == tk::open) {
            ++depth;
        } else if (k == tk::close) {
            --depth;
        } else if (depth == 0 && r.word(r.i, "FROM")) {
            ++r.i;
            std::string schema;
            r.qualified(&schema, &out->table);
            return;
        }
    }
}

/* c = ? and ? = c (c possibly qualified) for the markers still without a column. */
void read_equalities(const reader& r, const std::vector<int>& no, peer_param_cols* out)
{
    const std::vector<token>& t = r.t;
    for (size_t k = 0; k < t.size(); ++k) {
        // A column found by read_insert or read_update is kept.
        if (t[k].kind != tk::mark || !out->cols[(size_t)no[k]].empty())
            continue;
        // The bound on k protects both look-backs at the start of the text. In t.c = ? the token
        // two back is already c, so a qualifier needs no care here.
        if (k >= 2 && t[k - 1].kind == tk::eq && r.name(k - 2)) {
            out->cols[(size_t)no[k]] = t[k - 2].text;
        } else if (r.is(k + 1, tk::eq) && r.name(k + 2)) {
            // With the name on the right, k + 2 may be the qualifier: in ? = t.c it is t, and the
            // column is at k + 4.
            const size_t c = r.is(k + 3, tk::dot) && r.name(k + 4) ? k + 4 : k + 2;
            out->cols[(size_t)no[k]] = t[c].text;
        }
    }
}

} // namespace

// Gives one entry per marker in text order, empty where no column was found. A null text or one
// with numbered or named markers gives no entries at all. The database is asked only for an INSERT
// or REPLACE without a column list.
peer_param_cols peer_param_columns(sqlite3* db, const char* sql, size_t n)
{
    peer_param_cols out;
    std::vector<token> t;
    if (sql == nullptr || !tokens_of(sql, n, &t))
        return out;
    const std::vector<int> no = mark_numbers(t);
    size_t marks = 0;
    for (const token& k : t)
        marks += k.kind == tk::mark ? 1 : 0;
    // The readers write by marker number without growing the list, so it must have its full size
    // before they run.
    out.cols.assign(marks, std::string());
    reader r{t};
    // Each take that matches leaves the cursor behind the statement's first word, where its reader
    // expects it. SELECT is only tested, as read_from scans past it.
    if (r.take("INSERT") || r.take("REPLACE"))
        read_insert(db, r, no, &out);
    else if (r.take("UPDATE"))
        read_update(r, no, &out);
    else if (r.take("DELETE") || r.word(0, "SELECT"))
        read_from(r, &out);
    // Runs last, and for every kind of statement, so it fills the gaps left above, such as the
    // markers in a WHERE clause.
    read_equalities(r, no, &out);
    return out;
}

} // namespace rvi::peer
