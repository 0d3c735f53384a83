/* Declared types to wire types, and one encoder per kind of column. */
#include "peer/peer_types.h"

#include "peer/peer_objtype.h"

#include "peer/peer_values.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>

namespace rvi::peer {

namespace {

std::string upper(const char* s)
{
    std::string u;
    for (; *s != 0; ++s)
        u.push_back(*s >= 'a' && *s <= 'z' ? (char)(*s - 32) : *s);
    return u;
}

/* The numbers in "(a)" or "(a, b)" after the type name; -1 for those not there. */
void type_args(const std::string& d, int32_t* a, int32_t* b)
{
    *a = -1;
    *b = -1;
    size_t open = d.find('(');
    if (open == std::string::npos)
        return;
    const char* p = d.c_str() + open + 1;
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p || v < 0 || v > 65535)
        return;
    *a = (int32_t)v;
    while (*end == ' ')
        ++end;
    if (*end != ',')
        return;
    p = end + 1;
    v = strtol(p, &end, 10);
    if (end != p && v >= 0 && v <= 255)
        *b = (int32_t)v;
}

bool has(const std::string& d, const char* word)
{
    return d.find(word) != std::string::npos;
}

void put_le(uint8_t* p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

void fixed(uint8_t* scratch, uint32_t n, peer_value* out)
{
    out->p = scratch;
    out->n = n;
    out->null = false;
}

/* ---- encoders, one per kind ---- */

using encode_fn = int32_t (*)(sqlite3_stmt*, int, const peer_col_type&, uint8_t*, peer_value*);

/* A REAL's text: the shortest that reads back as the same double, not SQLite's 15 digits. */
void real_text(sqlite3_stmt* st, int c, uint8_t* scratch, peer_value* out)
{
    out->p = scratch;
    out->n = peer_double_text(sqlite3_column_double(st, c), reinterpret_cast<char*>(scratch));
    out->null = false;
}

int32_t enc_text(sqlite3_stmt* st, int c, const peer_col_type&, uint8_t* scratch, peer_value* out)
{
    if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
        real_text(st, c, scratch, out);
        return 0;
    }
    out->p = sqlite3_column_text(st, c);
    out->n = (uint32_t)sqlite3_column_bytes(st, c);
    out->null = false;
    return out->p == nullptr && out->n != 0 ? err_out_of_memory : 0;
}

int32_t enc_blob(sqlite3_stmt* st, int c, const peer_col_type&, uint8_t* scratch, peer_value* out)
{
    if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
        real_text(st, c, scratch, out);
        return 0;
    }
    out->p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
    out->n = (uint32_t)sqlite3_column_bytes(st, c);
    out->null = false;
    return out->p == nullptr && out->n != 0 ? err_out_of_memory : 0;
}

/* An integer column's value as a 64-bit number: an INTEGER, or a REAL without a fraction that the
 * range holds exactly. */
int32_t integer_of(sqlite3_stmt* st, int c, int64_t* v)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        *v = sqlite3_column_int64(st, c);
        return 0;
    case SQLITE_FLOAT: {
        double d = sqlite3_column_double(st, c);
        if (d != floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return isfinite(d) && d == floor(d) ? err_overflow : err_value;
        *v = (int64_t)d;
        return 0;
    }
    default:
        return err_value;
    }
}

int32_t enc_int32(sqlite3_stmt* st, int c, const peer_col_type&, uint8_t* scratch, peer_value* out)
{
    int64_t v = 0;
    int32_t code = integer_of(st, c, &v);
    if (code != 0)
        return code;
    if (v < INT32_MIN || v > INT32_MAX)
        return err_overflow;
    put_le(scratch, (uint64_t)v, 4);
    fixed(scratch, 4, out);
    return 0;
}

int32_t enc_int64(sqlite3_stmt* st, int c, const peer_col_type&, uint8_t* scratch, peer_value* out)
{
    int64_t v = 0;
    int32_t code = integer_of(st, c, &v);
    if (code != 0)
        return code;
    put_le(scratch, (uint64_t)v, 8);
    fixed(scratch, 8, out);
    return 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/* The double that decimal text reads as, correctly rounded: blanks around it, a sign, digits with at
 * most one point, an optional exponent (what SQLite takes for a number).  0, err_value (no number) or
 * err_overflow (beyond the double range; a magnitude below it reads as zero). */
int32_t double_of_text(const char* s, size_t n, double* out)
{
    size_t i = 0;
    while (i < n && is_blank(s[i]))
        ++i;
    while (n > i && is_blank(s[n - 1]))
        --n;
    bool neg = i < n && s[i] == '-';
    if (i < n && (s[i] == '-' || s[i] == '+'))
        ++i;
    /* from_chars would also take "inf", "nan" and a sign of its own: only digits or a point start. */
    if (i == n || !(s[i] == '.' || (s[i] >= '0' && s[i] <= '9')))
        return err_value;
    double v = 0;
    std::from_chars_result r = std::from_chars(s + i, s + n, v, std::chars_format::general);
    if (r.ptr != s + n || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return err_value;
    if (r.ec == std::errc::result_out_of_range) {
        /* Too large or too small: the power of ten of the first significant digit tells which. */
        int64_t point = 0, e = 0;
        bool seen_point = false, seen_digit = false;
        size_t k = i;
        for (; k < n && s[k] != 'e' && s[k] != 'E'; ++k) {
            if (s[k] == '.') {
                seen_point = true;
            } else if (s[k] != '0' || seen_digit) {
                seen_digit = true;
                point += seen_point ? 0 : 1;
            } else if (seen_point) {
                --point;
            }
        }
        if (k < n) {
            bool eneg = s[++k] == '-';
            if (s[k] == '-' || s[k] == '+')
                ++k;
            for (; k < n && e < 100000; ++k)
                e = e * 10 + (s[k] - '0');
            e = eneg ? -e : e;
        }
        if (point + e > 0)
            return err_overflow;
        v = 0;
    }
    *out = neg ? -v : v;
    return 0;
}

int32_t enc_double(sqlite3_stmt* st, int c, const peer_col_type&, uint8_t* scratch, peer_value* out)
{
    double d = 0;
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_FLOAT:
        d = sqlite3_column_double(st, c);
        break;
    case SQLITE_INTEGER:
        /* The nearest double, as a server's cast of an integer to DOUBLE gives it. */
        d = (double)sqlite3_column_int64(st, c);
        break;
    case SQLITE_TEXT: {
        const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        if (s == nullptr)
            return err_out_of_memory;
        int32_t code = double_of_text(s, (size_t)sqlite3_column_bytes(st, c), &d);
        if (code != 0)
            return code;
        break;
    }
    default:
        return err_value;
    }
    uint64_t bits = 0;
    memcpy(&bits, &d, 8);
    put_le(scratch, bits, 8);
    fixed(scratch, 8, out);
    return 0;
}

int32_t enc_dec(sqlite3_stmt* st, int c, const peer_col_type& t, uint8_t* scratch, peer_value* out)
{
    const char* s = nullptr;
    size_t n = 0;
    char real[peer_scratch_len];
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_BLOB:
        return err_value;
    case SQLITE_FLOAT:
        /* SQLite's text of a REAL has 15 significant digits; the shortest text that reads back as the
         * same double is the decimal the value stands for. */
        s = real;
        n = peer_double_text(sqlite3_column_double(st, c), real);
        break;
    default:
        /* An INTEGER's or a TEXT's text is exact: what was stored. */
        s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        if (s == nullptr)
            return err_out_of_memory;
        n = (size_t)sqlite3_column_bytes(st, c);
        break;
    }
    int32_t len = peer_dec_from_text(s, n, t.length, t.dec_scale, scratch);
    if (len < 0)
        return len;
    fixed(scratch, (uint32_t)len, out);
    return 0;
}

int32_t enc_datetime(sqlite3_stmt* st, int c, const peer_col_type& t, uint8_t* scratch, peer_value* out)
{
    if (sqlite3_column_type(st, c) != SQLITE_TEXT)
        return err_value;
    const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    if (s == nullptr)
        return err_out_of_memory;
    int32_t n = peer_datetime_from_text(s, (size_t)sqlite3_column_bytes(st, c), t.dtype, scratch);
    if (n <= 0)
        return err_value;
    fixed(scratch, (uint32_t)n, out);
    return 0;
}

/* Indexed by peer_col_kind. */
const encode_fn k_encoders[] = {enc_text,     enc_blob,     enc_int32,    enc_int64, enc_double, enc_dec,
                                enc_datetime, enc_datetime, enc_datetime, enc_blob,  enc_text};

peer_col_type make(peer_col_kind kind, int32_t dtype, int32_t length, int32_t scale, const char* name)
{
    peer_col_type t;
    t.kind = kind;
    t.dtype = dtype;
    t.length = length;
    t.scale = scale;
    t.type_name = name;
    return t;
}

} // namespace

uint32_t peer_double_text(double d, char out[peer_scratch_len])
{
    if (isinf(d)) {
        const char* w = d < 0 ? "-Inf" : "Inf";
        size_t n = strlen(w);
        memcpy(out, w, n);
        return (uint32_t)n;
    }
    /* At most 24 characters ("-2.2250738585072014e-308"); room is left for ".0". */
    std::to_chars_result r = std::to_chars(out, out + peer_scratch_len - 2, d);
    char* end = r.ptr;
    if (memchr(out, '.', (size_t)(end - out)) == nullptr && memchr(out, 'e', (size_t)(end - out)) == nullptr &&
        memchr(out, 'n', (size_t)(end - out)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    return (uint32_t)(end - out);
}

peer_col_type peer_col_type_of(const char* declared, bool lob_columns)
{
    if (declared == nullptr || *declared == 0) {
        peer_col_type t;
        t.by_value = true;
        return t;
    }
    std::string d = upper(declared);
    int32_t a = -1, b = -1;
    type_args(d, &a, &b);
    if (has(d, "BFILE"))
        return make(peer_col_kind::bfile, dt_varchar, bfile_len, bfile_scale, "BFILE");
    /* A test object type: the value byte form kept as it came, described with its type tree. */
    const char* obj_name = nullptr;
    if (int32_t code = peer_objtype_code(d, &obj_name); code != 0)
        return make(peer_col_kind::blob, code, varchar_default_len, 0, obj_name);
    if (lob_columns && (has(d, "CLOB") || has(d, "TEXT")))
        return make(peer_col_kind::lob, dt_text, lob_desc_len, 0, "TEXT");
    if (lob_columns && has(d, "BLOB"))
        return make(peer_col_kind::lob, dt_blob, lob_desc_len, 0, "BLOB");
    if (has(d, "BIGINT"))
        return make(peer_col_kind::int64, dt_bigint, 8, 0, "BIGINT");
    if (has(d, "INT"))
        return make(peer_col_kind::int32, dt_int, 4, 0, "INTEGER");
    if (has(d, "CHAR") || has(d, "CLOB") || has(d, "TEXT"))
        return make(peer_col_kind::text, dt_varchar, a > 0 ? a : varchar_default_len, 0, "VARCHAR");
    if (has(d, "BLOB") || has(d, "BINARY"))
        return make(peer_col_kind::blob, dt_varbinary, a > 0 ? a : varchar_default_len, 0, "VARBINARY");
    if (has(d, "REAL") || has(d, "FLOA") || has(d, "DOUB"))
        return make(peer_col_kind::dbl, dt_double, 8, 0, "DOUBLE");
    if (has(d, "TIMESTAMP") || has(d, "DATETIME"))
        return make(peer_col_kind::timestamp, dt_timestamp, 8, a >= 0 && a <= 9 ? a : 6, "TIMESTAMP");
    if (has(d, "DATE"))
        return make(peer_col_kind::date, dt_date, 3, 0, "DATE");
    if (has(d, "TIME"))
        return make(peer_col_kind::time, dt_time, 5, a >= 0 && a <= 9 ? a : 0, "TIME");
    if (has(d, "NUMERIC") || has(d, "DEC") || has(d, "NUMBER")) {
        /* Without a precision the value goes as it is stored; without a scale it is an integer. */
        int32_t p = a > 0 && a <= 40 ? a : 0;
        int32_t s = p == 0 ? 0 : b >= 0 && b <= p ? b : 0;
        peer_col_type t = make(peer_col_kind::dec, dt_dec, p, s, "DEC");
        t.dec_scale = p == 0 ? dec_no_scale : s;
        return t;
    }
    return peer_col_type();
}

bool peer_col_type_settle(sqlite3_stmt* st, int col, peer_col_type* t)
{
    if (!t->by_value)
        return false;
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_FLOAT:
        *t = make(peer_col_kind::dbl, dt_double, 8, 0, "DOUBLE");
        return true;
    default:
        *t = peer_col_type();
        return true;
    }
}

int32_t peer_encode_value(sqlite3_stmt* st, int col, const peer_col_type& t,
                          uint8_t scratch[peer_scratch_len], peer_value* out)
{
    if (sqlite3_column_type(st, col) == SQLITE_NULL) {
        *out = peer_value{};
        return 0;
    }
    return k_encoders[(int)t.kind](st, col, t, scratch, out);
}

} // namespace rvi::peer
