/* What the insert benchmarks (tools/bench_insert, bench_onerow and bench/stmt_batch_exec_bench)
 * share: a logged-in statement, the rows: five parameters INTEGER, BIGINT, DOUBLE, VARCHAR(20),
 * INTEGER held column-wise, row i (i, i * 1000003, i * 0.25, 'row-i', -i), and the count and
 * sums a table holding them must show, read through librvi or libpq. */
#ifndef RVI_TOOLS_BENCH_INSERT_INSERT_ROWS_H
#define RVI_TOOLS_BENCH_INSERT_INSERT_ROWS_H

#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace rvi_bench_rows {

/* An environment, a connection logged in to server and one statement on it. */
struct Login {
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt s = nullptr;
    bool open(const std::string& server, const std::string& user, const std::string& pw)
    {
        return rvi_alloc_env(&env) == RVSQL_SUCCESS && rvi_alloc_con(env, &con) == RVSQL_SUCCESS &&
               rvi_login(con, server.c_str(), user.c_str(), pw.c_str()) == RVSQL_SUCCESS &&
               rvi_alloc_stmt(con, &s) == RVSQL_SUCCESS;
    }
    Login() = default;
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;
    ~Login()
    {
        if (s != nullptr)
            rvi_free_stmt(s);
        if (con != nullptr) {
            rvi_logout(con);
            rvi_free_con(con);
        }
        if (env != nullptr)
            rvi_free_env(env);
    }
};

struct Rows {
    int n = 0;
    std::vector<int32_t> a, e;
    std::vector<int64_t> b;
    std::vector<double> c;
    std::vector<char> d;
    std::vector<int64_t> ia, ib, ic, id, ie;
    static constexpr int kText = 21;
    explicit Rows(int rows)
        : n(rows), a(rows), e(rows), b(rows), c(rows), d(static_cast<size_t>(rows) * kText), ia(rows, 4),
          ib(rows, 8), ic(rows, 8), id(rows), ie(rows, 4)
    {
        for (int i = 0; i < rows; ++i) {
            a[i] = i;
            e[i] = -i;
            b[i] = static_cast<int64_t>(i) * 1000003;
            c[i] = i * 0.25;
            id[i] = snprintf(&d[static_cast<size_t>(i) * kText], kText, "row-%d", i);
        }
    }
    const char* text(int i) const { return &d[static_cast<size_t>(i) * kText]; }
    /* Bytes of row i's cells in an execute request: lengths and values in server form. */
    int64_t cell_bytes(int i) const { return 2 + 4 + 2 + 8 + 2 + 8 + 2 + id[i] + 2 + 4; }
    /* Binds the arrays from row first on (one row of them, or all with a parameter-set size). */
    bool bind(rhstmt s, int first) const
    {
        auto p = [](const void* v) { return const_cast<void*>(v); };
        auto l = [](const int64_t* v) { return const_cast<int64_t*>(v); };
        return rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, p(&a[first]), 4,
                              l(&ia[first])) == RVSQL_SUCCESS &&
               rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_SBIGINT, RVSQL_BIGINT, 0, 0, p(&b[first]), 8,
                              l(&ib[first])) == RVSQL_SUCCESS &&
               rvi_bind_param(s, 3, RVSQL_PARAM_INPUT, RVSQL_C_DOUBLE, RVSQL_DOUBLE, 0, 0, p(&c[first]), 8,
                              l(&ic[first])) == RVSQL_SUCCESS &&
               rvi_bind_param(s, 4, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, p(text(first)), kText,
                              l(&id[first])) == RVSQL_SUCCESS &&
               rvi_bind_param(s, 5, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, p(&e[first]), 4,
                              l(&ie[first])) == RVSQL_SUCCESS;
    }
};

/* What the server must hold after the rows were written: their count and the sums of every
 * column (of the two more columns of a seven-column table in f and g). */
struct Sums {
    int64_t count = 0, a = 0, b = 0, e = 0, dlen = 0, f = 0, g = 0;
    double c = 0;
    bool operator==(const Sums& o) const
    {
        return count == o.count && a == o.a && b == o.b && e == o.e && dlen == o.dlen && f == o.f && g == o.g &&
               c == o.c;
    }
    std::string text() const
    {
        char b2[256];
        snprintf(b2, sizeof b2, "count %lld a %lld b %lld c %.2f d %lld e %lld f %lld g %lld", (long long)count,
                 (long long)a, (long long)b, c, (long long)dlen, (long long)e, (long long)f, (long long)g);
        return b2;
    }
};

/* The sums of the five columns of r's rows. */
inline Sums sums_of(const Rows& r)
{
    Sums s;
    s.count = r.n;
    for (int i = 0; i < r.n; ++i) {
        s.a += r.a[i];
        s.b += r.b[i];
        s.c += r.c[i];
        s.dlen += r.id[i];
        s.e += r.e[i];
    }
    return s;
}

/* The start of the query of the sums: count, a, b, c, length of d, e; the caller adds f and g
 * (or ", 0, 0") and the FROM. */
constexpr const char* kSumsSelect = "SELECT count(*), sum(a), sum(b), sum(c), sum(length(d)), sum(e)";

/* The sums the query sql (kSumsSelect's columns, then f and g) reads through statement s; false
 * with *why when it fails. */
inline bool read_sums(rhstmt s, const std::string& sql, Sums* out, std::string* why)
{
    int64_t v[7] = {};
    slength ind[8] = {};
    const int at[7] = {1, 2, 3, 5, 6, 7, 8};
    for (int k = 0; k < 7; ++k)
        if (rvi_bind_col(s, static_cast<urint2>(at[k]), RVSQL_C_SBIGINT, &v[k], 8, &ind[k]) != RVSQL_SUCCESS) {
            *why = "bind column";
            return false;
        }
    if (rvi_bind_col(s, 4, RVSQL_C_DOUBLE, &out->c, 8, &ind[7]) != RVSQL_SUCCESS) {
        *why = "bind column";
        return false;
    }
    ulength got = 0;
    bool ok = rvi_exec_direct(s, sql.c_str()) == RVSQL_SUCCESS;
    if (!ok)
        *why = sql;
    else if (!(ok = rvi_fetch(s, &got) == RVSQL_SUCCESS))
        *why = "fetch sums";
    rvi_close_cursor(s);
    rvi_unbind_columns(s);
    out->count = v[0];
    out->a = v[1];
    out->b = v[2];
    out->dlen = v[3];
    out->e = v[4];
    out->f = v[5];
    out->g = v[6];
    return ok;
}

#ifdef RVI_HAVE_LIBPQ
/* The same through libpq: a result of one row read into out; null when the query did not give
 * one (the caller reports the result it hands back in *failed, to PQclear). */
inline bool read_sums(PGconn* c, const std::string& sql, Sums* out, PGresult** failed)
{
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1 || PQnfields(r) != 8) {
        *failed = r;
        return false;
    }
    auto i64 = [&](int k) { return static_cast<int64_t>(strtoll(PQgetvalue(r, 0, k), nullptr, 10)); };
    out->count = i64(0);
    out->a = i64(1);
    out->b = i64(2);
    out->c = strtod(PQgetvalue(r, 0, 3), nullptr);
    out->dlen = i64(4);
    out->e = i64(5);
    out->f = i64(6);
    out->g = i64(7);
    PQclear(r);
    return true;
}
#endif

} // namespace rvi_bench_rows

#endif
