// Random values through the peer's column encoders: the input's first byte picks a declared type and
// how the rest is handed to SQLite (as TEXT, as a BLOB, or its first 8 bytes as a REAL), and the value
// is encoded as a row value of that type.  Checks: the encoder answers 0, err_value or err_overflow;
// a value it writes has the width of its type and lies in the scratch or in SQLite's memory; a DOUBLE
// read from text is the double glibc's strtod reads from the same text; a REAL travels bit for bit
// as a DOUBLE, and as text that reads back as the same double.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>

#include "peer/peer_types.h"
#include "peer/peer_values.h"

#include <sqlite3.h>

using namespace rvi::peer;

namespace {

const char* const k_types[] = {"",     "INTEGER", "BIGINT",   "VARCHAR(8)",   "BLOB",
                               "REAL", "DATE",    "TIME(3)",  "TIMESTAMP(6)", "NUMERIC",
                               "NUMERIC(12,2)",   "BOOLEAN"};
constexpr size_t k_ntypes = sizeof k_types / sizeof k_types[0];

sqlite3* g_db = nullptr;
sqlite3_stmt* g_st = nullptr;

uint64_t bits_of(double d)
{
    uint64_t u = 0;
    memcpy(&u, &d, 8);
    return u;
}

double double_at(const uint8_t* p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= (uint64_t)p[i] << (8 * i);
    double d = 0;
    memcpy(&d, &u, 8);
    return d;
}

/* Fixed widths by kind (0: any). */
uint32_t width_of(peer_col_kind k)
{
    switch (k) {
    case peer_col_kind::int32:
        return 4;
    case peer_col_kind::int64:
    case peer_col_kind::dbl:
    case peer_col_kind::timestamp:
        return 8;
    case peer_col_kind::date:
        return 3;
    case peer_col_kind::time:
        return 5;
    default:
        return 0;
    }
}

/* The DOUBLE of a text as glibc reads it, blanks around it allowed; false when strtod does not take
 * all of it. */
bool strtod_of(const char* s, size_t n, double* out)
{
    std::string t(s, n);
    while (!t.empty() && strchr(" \t\n\r\f\v", t.back()) != nullptr)
        t.pop_back();
    if (t.size() != strlen(t.c_str()))
        return false;
    char* end = nullptr;
    *out = strtod(t.c_str(), &end);
    return end == t.c_str() + t.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (sqlite3_open(":memory:", &g_db) != SQLITE_OK || sqlite3_prepare_v2(g_db, "select ?1", -1, &g_st, nullptr) != SQLITE_OK)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    uint8_t ctl = data[0];
    const uint8_t* v = data + 1;
    size_t n = size - 1;
    peer_col_type t = peer_col_type_of(k_types[(ctl & 0x0F) % k_ntypes]);
    int how = (ctl >> 4) % 3; /* 0 TEXT, 1 BLOB, 2 REAL */
    double real = 0;
    if (how == 2) {
        if (n < 8)
            return 0;
        real = double_at(v);
        if (isnan(real))
            return 0; /* SQLite stores no NaN: it binds NULL */
        sqlite3_bind_double(g_st, 1, real);
    } else if (how == 1) {
        sqlite3_bind_blob(g_st, 1, v, (int)n, SQLITE_STATIC);
    } else {
        sqlite3_bind_text(g_st, 1, reinterpret_cast<const char*>(v), (int)n, SQLITE_STATIC);
    }
    if (sqlite3_step(g_st) != SQLITE_ROW)
        abort();
    peer_col_type_settle(g_st, 0, &t);
    uint8_t scratch[peer_scratch_len];
    peer_value out;
    int32_t code = peer_encode_value(g_st, 0, t, scratch, &out);
    if (code != 0 && code != err_value && code != err_overflow)
        abort();
    if (code == 0) {
        if (out.null || (out.p == nullptr && out.n != 0))
            abort();
        uint32_t w = width_of(t.kind);
        if (w != 0 && out.n != w)
            abort();
        if (t.kind == peer_col_kind::dec && (out.n < 1 || out.n > dec_rec_max))
            abort();
        bool in_scratch = out.p >= scratch && out.p < scratch + sizeof scratch;
        if (in_scratch && out.p + out.n > scratch + sizeof scratch)
            abort();
        if (t.kind == peer_col_kind::dbl) {
            double got = double_at(out.p);
            double want = 0;
            if (how == 2 && bits_of(got) != bits_of(real))
                abort();
            if (how == 0 && (!strtod_of(reinterpret_cast<const char*>(v), n, &want) || bits_of(got) != bits_of(want)))
                abort();
        }
        if (how == 2 && (t.kind == peer_col_kind::text || t.kind == peer_col_kind::blob)) {
            std::string s(reinterpret_cast<const char*>(out.p), out.n);
            double back = 0;
            if (s == "Inf" || s == "-Inf") {
                if (!isinf(real) || (s[0] == '-') != (real < 0))
                    abort();
            } else if (std::from_chars(s.data(), s.data() + s.size(), back).ptr != s.data() + s.size() ||
                       bits_of(back) != bits_of(real)) {
                abort();
            }
        }
    }
    sqlite3_reset(g_st);
    sqlite3_clear_bindings(g_st);
    return 0;
}
