/* What the insert benchmarks (tools/bench_insert and bench/stmt_batch_exec_bench) share: a
 * logged-in statement, and the rows: five parameters INTEGER, BIGINT, DOUBLE, VARCHAR(20),
 * INTEGER held column-wise; row i is (i, i * 1000003, i * 0.25, 'row-i', -i). */
#ifndef RVI_TOOLS_BENCH_INSERT_INSERT_ROWS_H
#define RVI_TOOLS_BENCH_INSERT_INSERT_ROWS_H

#include "rvi.h"

#include <stdint.h>
#include <stdio.h>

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

} // namespace rvi_bench_rows

#endif
