/* The canned procedure's text and its output values. */
#include "peer/peer_proc.h"

#include <string.h>

namespace rvi::peer {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void skip_blanks(const char* s, size_t n, size_t* i)
{
    while (*i < n && blank(s[*i]))
        ++*i;
}

/* Matches a word (any letter case) at *i and moves past it. */
bool word(const char* s, size_t n, size_t* i, const char* w)
{
    // w must be given in upper case, because only the letters of the text are folded before the
    // comparison. *i moves only on a full match, so a caller may try another reading at the same
    // place.
    size_t k = strlen(w);
    if (*i + k > n)
        return false;
    for (size_t j = 0; j < k; ++j) {
        char c = s[*i + j];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        if (c != w[j])
            return false;
    }
    // A letter, digit or underscore right after the match makes it part of a longer name: CALLS is
    // not CALL, while OUT? still matches OUT.
    size_t e = *i + k;
    if (e < n && ((s[e] >= 'A' && s[e] <= 'Z') || (s[e] >= 'a' && s[e] <= 'z') ||
                  (s[e] >= '0' && s[e] <= '9') || s[e] == '_'))
        return false;
    *i = e;
    return true;
}

void put_le(std::string* out, uint64_t v, int n)
{
    // The low byte goes first, so 258 written in 4 bytes is 02 01 00 00.
    for (int i = 0; i < n; ++i)
        out->push_back((char)(uint8_t)(v >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    // Each byte is widened before the shift, as shifting a 32-bit value by 32 or more is
    // undefined.
    for (int i = 0; i < n; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

uint32_t made_length(int32_t precision)
{
    if (precision <= 0)
        return 16;
    // Only a positive precision reaches the cast, so a negative one cannot turn into a huge
    // length.
    return (uint32_t)precision > proc_out_max ? proc_out_max : (uint32_t)precision;
}

bool name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/* table.column%TYPE at *i. */
bool read_col_type(const char* s, size_t n, size_t* i, peer_proc::typed* col)
{
    std::string t, c;
    while (*i < n && name_char(s[*i]))
        t.push_back(s[(*i)++]);
    if (*i >= n || s[*i] != '.')
        return false;
    ++*i;
    while (*i < n && name_char(s[*i]))
        c.push_back(s[(*i)++]);
    if (t.empty() || c.empty() || *i >= n || s[*i] != '%')
        return false;
    ++*i;
    if (!word(s, n, i, "TYPE"))
        return false;
    // The names are stored only after the whole form has matched. On a failure *i may already have
    // moved, so the caller has to give up instead of trying another reading.
    col->table = t;
    col->column = c;
    return true;
}

} // namespace

// Until the name RVI_PROC has matched, a mismatch returns 0 and leaves *why alone; from the
// opening parenthesis on, each fault returns -1 with a reason.
int peer_proc_parse(const char* sql, size_t n, peer_proc* out, std::string* why)
{
    *out = peer_proc{};
    size_t i = 0;
    skip_blanks(sql, n, &i);
    if (!word(sql, n, &i, "CALL"))
        return 0;
    skip_blanks(sql, n, &i);
    if (!word(sql, n, &i, "RVI_PROC"))
        return 0;
    skip_blanks(sql, n, &i);
    if (i >= n || sql[i] != '(') {
        *why = "RVI_PROC: '(' expected";
        return -1;
    }
    ++i;
    skip_blanks(sql, n, &i);
    bool first = true;
    while (i < n && sql[i] != ')') {
        // The comma is taken before an argument, not after one, so "(?,)" fails: the ')' after the
        // comma is neither a marker nor a literal.
        if (!first) {
            if (sql[i] != ',') {
                *why = "RVI_PROC: ',' or ')' expected";
                return -1;
            }
            ++i;
            skip_blanks(sql, n, &i);
        }
        first = false;
        const bool out_only = word(sql, n, &i, "OUT");
        if (out_only)
            skip_blanks(sql, n, &i);
        if (i < n && sql[i] == '?') {
            ++out->nparams;
            out->out_only.push_back(out_only);
            ++i;
            peer_proc::typed col;
            skip_blanks(sql, n, &i);
            if (i < n && name_char(sql[i]) && !read_col_type(sql, n, &i, &col)) {
                *why = "RVI_PROC: a typed marker is '? table.column%TYPE'";
                return -1;
            }
            // An entry is added for an untyped marker too, with empty names. out_only and types
            // thus stay parallel, and marker k has index k - 1 in both.
            out->types.push_back(col);
        } else if (out_only) {
            *why = "RVI_PROC: '?' expected after OUT";
            return -1;
        } else if (i < n && sql[i] == '\'') {
            std::string q;
            ++i;
            for (;;) {
                if (i >= n) {
                    *why = "RVI_PROC: a query literal without its closing quote";
                    return -1;
                }
                if (sql[i] == '\'') {
                    // A doubled quote is tested before the closing one, so 'a''b' yields a'b and
                    // the literal goes on.
                    if (i + 1 < n && sql[i + 1] == '\'') {
                        q.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                q.push_back(sql[i++]);
            }
            out->queries.push_back(q);
        } else {
            *why = "RVI_PROC: an argument is a '?' or a quoted query";
            return -1;
        }
        skip_blanks(sql, n, &i);
    }
    // The loop ends either at a ')' or at the end of the text; only the first is a complete call.
    if (i >= n) {
        *why = "RVI_PROC: ')' expected";
        return -1;
    }
    ++i;
    while (i < n && (blank(sql[i]) || sql[i] == ';'))
        ++i;
    if (i != n) {
        *why = "RVI_PROC: text after the call";
        return -1;
    }
    return 1;
}

int32_t peer_proc_out(int k, const peer_param_desc& d, bool in_null, bytes_ref in, std::string* out,
                      bool* null)
{
    out->clear();
    *null = false;
    bool in_out = d.direction == 2;
    // A NULL input has no bytes to compute from, so it is answered before the switch reads any.
    if (in_out && in_null) {
        *null = true;
        return 0;
    }
    switch (d.type) {
    case dt_int:
    case dt_bigint: {
        int width = d.type == dt_int ? 4 : 8;
        int64_t v = k;
        if (in_out) {
            if (in.n != (uint32_t)width)
                return err_bad_msg;
            uint64_t u = get_le(in.p, width);
            // Going through int32_t extends the sign: the input FF FF FF FF is -1, and the answer
            // is 0.
            v = width == 4 ? (int64_t)(int32_t)(uint32_t)u : (int64_t)u;
            // The top of the range is refused before the increment, which would overflow a BIGINT
            // and wrap an INTEGER once cut to 4 bytes.
            if ((width == 4 && v == INT32_MAX) || (width == 8 && v == INT64_MAX))
                return err_overflow;
            ++v;
        }
        put_le(out, (uint64_t)v, width);
        return 0;
    }
    case dt_double: {
        double v = k + 0.5;
        if (in_out) {
            if (in.n != 8)
                return err_bad_msg;
            uint64_t u = get_le(in.p, 8);
            // The bits are copied, not converted: the 8 bytes are the double's own representation.
            memcpy(&v, &u, 8);
            v *= 2;
        }
        uint64_t u = 0;
        memcpy(&u, &v, 8);
        put_le(out, u, 8);
        return 0;
    }
    case dt_char:
    case dt_varchar:
    case dt_text:
        if (in_out) {
            out->assign(reinterpret_cast<const char*>(in.p), in.n);
            for (char& c : *out)
                if (c >= 'a' && c <= 'z')
                    c = (char)(c - 32);
        } else {
            uint32_t n = made_length(d.precision);
            for (uint32_t i = 0; i < n; ++i)
                out->push_back((char)('A' + i % 26));
        }
        return 0;
    case dt_binary:
    case dt_varbinary:
    case dt_blob:
        if (in_out) {
            out->assign(reinterpret_cast<const char*>(in.p), in.n);
            std::string rev(out->rbegin(), out->rend());
            out->swap(rev);
        } else {
            uint32_t n = made_length(d.precision);
            // The cast keeps the low 8 bits, so byte 256 is 0 again.
            for (uint32_t i = 0; i < n; ++i)
                out->push_back((char)(uint8_t)i);
        }
        return 0;
    default:
        return err_param_type;
    }
}

} // namespace rvi::peer
