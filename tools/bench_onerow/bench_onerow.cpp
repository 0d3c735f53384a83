/* Client CPU of the roads an application takes a row at a time: librvi against the protocol peer
 * beside libpq against PostgreSQL (run by scripts/bench-onerow).  Three roads, each unit one
 * call of the application's loop:
 *   select  a prepared SELECT a, b, c, d FROM sq WHERE id = ?, one row, every value read and
 *           checked; a unit is one execution
 *             rvi-select        rvi_exec (the id bound once as a C integer), rvi_fetch into
 *                               bound columns, rvi_close_cursor
 *             pq-select-text    PQexecPrepared, the id as text, text results parsed
 *             pq-select-binary  PQexecPrepared, the id and the results in binary form
 *   insert  a prepared five-column INSERT, a row a call inside one transaction, its commit
 *           included; a unit is one row
 *             rvi-insert        autocommit off, one row bound once and each row's C values
 *                               copied into it, rvi_exec, rvi_commit at the end
 *             pq-insert-text    BEGIN, PQexecPrepared with text values (made before the window,
 *                               as scripts/bench-insert's), COMMIT
 *             pq-insert-binary  the same with binary values made from the C values in the
 *                               window
 *   small   a literal query of 10 rows (SELECT id, a, b, c, d FROM sq WHERE id BETWEEN k AND
 *           k + 9, k moving each time so that no two texts are the same), every value read and
 *           checked; a unit is one query
 *             rvi-small-1       rvi_exec_direct, rvi_fetch a row a call into bound columns until
 *                               RVSQL_NO_DATA, rvi_close_cursor
 *             rvi-small-16      the same into bound arrays of 16 rows
 *             pq-small-text     PQexec, the whole result, text values parsed
 *             pq-small-binary   PQexecParams without parameters, binary results
 * Table sq holds ids 1 .. 1,000, row i = (i, 7 i, 1000003 i, i / 2, 'name-i'); the insert's
 * rows are tools/bench_insert's five columns (insert_rows.h).
 *
 * Each runner runs in its own process (this program started again with --runner), makes a
 * tenth of its units untimed (warm-up) and then times the units from the first call to the
 * last; the figure is the CPU time of the process over the window divided by the units (the
 * servers run in other processes).  A value that differs from the generator's fails the run;
 * the insert's rows are checked on the server afterwards (count and column sums).
 *
 *   rvi_bench_onerow [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --units N [--rounds R]
 *                    [--roads "select insert small"]
 * runs every runner R times (default 7), in an order rotated by one each round, and prints per
 * runner the median and range of CPU and wall time per unit and of the ratio to libpq's best
 * mode of its road in the same round.
 *   rvi_bench_onerow --runner NAME ...   one runner, one result line (the driver's child).
 *   rvi_bench_onerow --list 1 ...        the names of the runners the arguments give. */
#include "rvi.h"
#include "tools/bench_common/bench_clients.h"
#include "tools/bench_common/bench_proc.h"
#include "tools/bench_insert/insert_rows.h"

#ifdef RVI_HAVE_LIBPQ
#include <arpa/inet.h>
#include <libpq-fe.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

using rvi_bench_rows::Rows;

constexpr int kTable = 1000; // rows of sq
constexpr int kSmall = 10;   // rows of the small query

/* Row i of sq. */
struct SqRow {
    int32_t id, a;
    int64_t b;
    double c;
    char d[32];
    int dlen;
};

SqRow sq_row(int i)
{
    SqRow r{};
    r.id = i;
    r.a = 7 * i;
    r.b = static_cast<int64_t>(i) * 1000003;
    r.c = i / 2.0;
    r.dlen = snprintf(r.d, sizeof r.d, "name-%d", i);
    return r;
}

/* The id the n-th execution of the select reads, the first id of the n-th small query. */
int select_id(long n)
{
    return static_cast<int>(1 + (n * 37) % kTable);
}
int small_first(long n)
{
    return static_cast<int>(1 + (n * 10) % (kTable - kSmall));
}

std::string small_text(long n)
{
    const int k = small_first(n);
    return "SELECT id, a, b, c, d FROM sq WHERE id BETWEEN " + std::to_string(k) + " AND " +
           std::to_string(k + kSmall - 1) + " ORDER BY id";
}

/* Whether the values read for row i are its values (the rows made once, before any window). */
bool row_is(int i, int32_t id, int32_t a, int64_t b, double c, const char* d, size_t dlen)
{
    static const std::vector<SqRow> rows = [] {
        std::vector<SqRow> v(kTable + 1);
        for (int k = 1; k <= kTable; ++k)
            v[static_cast<size_t>(k)] = sq_row(k);
        return v;
    }();
    if (i < 1 || i > kTable)
        return false;
    const SqRow& w = rows[static_cast<size_t>(i)];
    return id == w.id && a == w.a && b == w.b && c == w.c && dlen == static_cast<size_t>(w.dlen) &&
           memcmp(d, w.d, dlen) == 0;
}

struct Result {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
};

struct Window : rvi_bench_proc::window {
    using rvi_bench_proc::window::window;
    void end(Result* r)
    {
        if (timed)
            rvi_bench_proc::window::end(&r->cpu, &r->wall, &r->sys);
    }
};

/* What the server must hold after the insert road: the count and the column sums. */
using rvi_bench_rows::Sums;

/* ------------------------------------------------------------------ librvi */

using rvi_bench_clients::rvi_error;

struct Rvi {
    rvi_bench_rows::Login login;
    rhstmt s = nullptr;
    std::string err;

    bool fail(const std::string& what)
    {
        err = what + ": " + rvi_error(RVSQL_HANDLE_STMT, s);
        return false;
    }
    bool exec(const std::string& sql) { return rvi_exec_direct(s, sql.c_str()) == RVSQL_SUCCESS || fail(sql); }
    bool open(const std::string& server, const std::string& user, const std::string& pw)
    {
        if (!login.open(server, user, pw)) {
            err = "no login to " + server;
            return false;
        }
        s = login.s;
        return true;
    }
    bool array(long n)
    {
        return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(static_cast<intptr_t>(n)),
                                 0) == RVSQL_SUCCESS ||
               fail("row array size");
    }

    /* The prepared select: units executions. */
    bool run_select(long units, bool timed, Result* res)
    {
        int32_t id = 0, a = 0;
        int64_t b = 0;
        double c = 0;
        char d[40];
        slength iid = 4, ia = 0, ib = 0, ic = 0, id_len = 0;
        if (rvi_prepare(s, "SELECT a, b, c, d FROM sq WHERE id = ?") != RVSQL_SUCCESS)
            return fail("prepare");
        if (rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &iid) !=
                RVSQL_SUCCESS ||
            rvi_bind_col(s, 1, RVSQL_C_SLONG, &a, 4, &ia) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 2, RVSQL_C_SBIGINT, &b, 8, &ib) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 3, RVSQL_C_DOUBLE, &c, 8, &ic) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 4, RVSQL_C_CHAR, d, sizeof d, &id_len) != RVSQL_SUCCESS)
            return fail("bind");
        Window w(timed);
        bool ok = true;
        for (long n = 0; n < units && ok; ++n) {
            id = select_id(n);
            ulength got = 0;
            ok = (rvi_exec(s) == RVSQL_SUCCESS || fail("execute")) &&
                 (rvi_fetch(s, &got) == RVSQL_SUCCESS || fail("fetch")) &&
                 (rvi_close_cursor(s) == RVSQL_SUCCESS || fail("close"));
            if (ok && (got != 1 || id_len < 0 || !row_is(id, id, a, b, c, d, static_cast<size_t>(id_len)))) {
                err = "row " + std::to_string(id) + " read other values";
                ok = false;
            }
        }
        w.end(res);
        rvi_unbind_columns(s);
        rvi_unbind_params(s);
        return ok;
    }

    /* The one-row insert: units rows inside one transaction, its commit included. */
    bool run_insert(const Rows& r, bool timed, Result* res)
    {
        struct {
            int32_t a, e;
            int64_t b;
            double c;
            char d[Rows::kText];
            slength ia, ib, ic, id, ie;
        } one{};
        one.ia = 4;
        one.ib = 8;
        one.ic = 8;
        one.ie = 4;
        if (!exec("DELETE FROM ins1") || rvi_prepare(s, "INSERT INTO ins1 VALUES (?, ?, ?, ?, ?)") != RVSQL_SUCCESS)
            return fail("prepare");
        if (rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &one.a, 4, &one.ia) !=
                RVSQL_SUCCESS ||
            rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_SBIGINT, RVSQL_BIGINT, 0, 0, &one.b, 8, &one.ib) !=
                RVSQL_SUCCESS ||
            rvi_bind_param(s, 3, RVSQL_PARAM_INPUT, RVSQL_C_DOUBLE, RVSQL_DOUBLE, 0, 0, &one.c, 8, &one.ic) !=
                RVSQL_SUCCESS ||
            rvi_bind_param(s, 4, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, one.d, sizeof one.d,
                           &one.id) != RVSQL_SUCCESS ||
            rvi_bind_param(s, 5, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &one.e, 4, &one.ie) !=
                RVSQL_SUCCESS)
            return fail("bind");
        if (rvi_set_con_attr(login.con, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0) != RVSQL_SUCCESS)
            return fail("autocommit off");
        Window w(timed);
        bool ok = true;
        for (int i = 0; i < r.n && ok; ++i) {
            one.a = r.a[i];
            one.b = r.b[i];
            one.c = r.c[i];
            one.id = r.id[i];
            memcpy(one.d, r.text(i), static_cast<size_t>(r.id[i]));
            one.e = r.e[i];
            ok = rvi_exec(s) == RVSQL_SUCCESS || fail("insert");
        }
        ok = ok && (rvi_commit(login.con) == RVSQL_SUCCESS || fail("commit"));
        w.end(res);
        rvi_set_con_attr(login.con, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(1), 0);
        rvi_unbind_params(s);
        return ok;
    }

    /* The small literal query: units queries, fetched `rows` rows a call. */
    bool run_small(long units, long rows, bool timed, Result* res)
    {
        std::vector<std::string> texts;
        for (long n = 0; n < units; ++n)
            texts.push_back(small_text(n));
        std::vector<int32_t> id(rows), a(rows);
        std::vector<int64_t> b(rows);
        std::vector<double> c(rows);
        std::vector<char> d(static_cast<size_t>(rows) * 40);
        std::vector<slength> iid(rows), ia(rows), ib(rows), ic(rows), idl(rows);
        if (!array(rows) || rvi_bind_col(s, 1, RVSQL_C_SLONG, id.data(), 4, iid.data()) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 2, RVSQL_C_SLONG, a.data(), 4, ia.data()) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 3, RVSQL_C_SBIGINT, b.data(), 8, ib.data()) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 4, RVSQL_C_DOUBLE, c.data(), 8, ic.data()) != RVSQL_SUCCESS ||
            rvi_bind_col(s, 5, RVSQL_C_CHAR, d.data(), 40, idl.data()) != RVSQL_SUCCESS)
            return fail("bind");
        Window w(timed);
        bool ok = true;
        for (long n = 0; n < units && ok; ++n) {
            ok = rvi_exec_direct(s, texts[static_cast<size_t>(n)].c_str()) == RVSQL_SUCCESS || fail("query");
            int seen = 0;
            const int first = small_first(n);
            for (;;) {
                ulength got = 0;
                const srint2 rc = ok ? rvi_fetch(s, &got) : RVSQL_NO_DATA;
                if (rc == RVSQL_NO_DATA)
                    break;
                if (rc != RVSQL_SUCCESS) {
                    ok = fail("fetch");
                    break;
                }
                for (ulength k = 0; k < got && ok; ++k, ++seen)
                    if (id[k] != first + seen || idl[k] < 0 ||
                        !row_is(first + seen, id[k], a[k], b[k], c[k], &d[k * 40], static_cast<size_t>(idl[k]))) {
                        err = "row " + std::to_string(first + seen) + " read other values";
                        ok = false;
                    }
            }
            if (ok && seen != kSmall) {
                err = std::to_string(seen) + " rows instead of " + std::to_string(kSmall);
                ok = false;
            }
            ok = ok && (rvi_close_cursor(s) == RVSQL_SUCCESS || fail("close"));
        }
        w.end(res);
        rvi_unbind_columns(s);
        array(1);
        return ok;
    }

    bool sums(Sums* out)
    {
        std::string why;
        return rvi_bench_rows::read_sums(s, std::string(rvi_bench_rows::kSumsSelect) + ", 0, 0 FROM ins1", out,
                                         &why) ||
               fail(why);
    }
};

/* ------------------------------------------------------------------ libpq */

#ifdef RVI_HAVE_LIBPQ
uint32_t be32(const char* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return ntohl(v);
}
uint64_t be64(const char* p)
{
    return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4);
}
int32_t pq_int4(const PGresult* r, int i, int k, bool bin)
{
    const char* v = PQgetvalue(r, i, k);
    return bin ? static_cast<int32_t>(be32(v)) : static_cast<int32_t>(strtol(v, nullptr, 10));
}
int64_t pq_int8(const PGresult* r, int i, int k, bool bin)
{
    const char* v = PQgetvalue(r, i, k);
    return bin ? static_cast<int64_t>(be64(v)) : static_cast<int64_t>(strtoll(v, nullptr, 10));
}
double pq_float8(const PGresult* r, int i, int k, bool bin)
{
    const char* v = PQgetvalue(r, i, k);
    if (!bin)
        return strtod(v, nullptr);
    const uint64_t u = be64(v);
    double x;
    memcpy(&x, &u, 8);
    return x;
}

struct Pq : rvi_bench_clients::pq_conn {
    std::string prepared; // " NAME " of each statement prepared
    bool open(const std::string& conninfo) { return connect(conninfo); }
    /* Prepared once a connection: the warm-up's statement serves the timed run. */
    bool prepare(const char* name, const char* sql, int params)
    {
        if (prepared.find(std::string(" ") + name + " ") != std::string::npos)
            return true;
        prepared += std::string(" ") + name + " ";
        PGresult* r = PQprepare(c, name, sql, params, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || fail("prepare", r);
        PQclear(r);
        return ok;
    }
    /* Row i of a result (columns id, a, b, c, d from column `from` on; id omitted with from 1)
     * against sq's row `want`. */
    static bool row_ok(const PGresult* r, int i, int want, bool bin, bool with_id)
    {
        const int o = with_id ? 1 : 0;
        const int32_t id = with_id ? pq_int4(r, i, 0, bin) : want;
        return PQgetisnull(r, i, o + 3) == 0 &&
               row_is(want, id, pq_int4(r, i, o, bin), pq_int8(r, i, o + 1, bin), pq_float8(r, i, o + 2, bin),
                      PQgetvalue(r, i, o + 3), static_cast<size_t>(PQgetlength(r, i, o + 3)));
    }

    bool run_select(long units, bool bin, bool timed, Result* res)
    {
        if (!prepare("sel", "SELECT a, b, c, d FROM sq WHERE id = $1", 1))
            return false;
        Window w(timed);
        bool ok = true;
        for (long n = 0; n < units && ok; ++n) {
            const int id = select_id(n);
            char text[16];
            uint32_t net = htonl(static_cast<uint32_t>(id));
            const char* vals[1];
            int lens[1] = {4}, fmts[1] = {bin ? 1 : 0};
            if (bin) {
                vals[0] = reinterpret_cast<const char*>(&net);
            } else {
                *std::to_chars(text, text + sizeof text - 1, id).ptr = 0;
                vals[0] = text;
            }
            PGresult* r = PQexecPrepared(c, "sel", 1, vals, lens, fmts, bin ? 1 : 0);
            ok = PQresultStatus(r) == PGRES_TUPLES_OK || fail("select", r);
            if (ok && (PQntuples(r) != 1 || !row_ok(r, 0, id, bin, false))) {
                err = "row " + std::to_string(id) + " read other values";
                ok = false;
            }
            PQclear(r);
        }
        w.end(res);
        return ok;
    }

    bool run_insert(const Rows& rows, bool bin, bool timed, Result* res)
    {
        if (!cmd("TRUNCATE ins1") || !prepare("ins", "INSERT INTO ins1 VALUES ($1, $2, $3, $4, $5)", 5))
            return false;
        // Text values are made before the window (as scripts/bench-insert's), binary ones from
        // the C values inside it.
        std::vector<std::string> texts;
        if (!bin)
            for (int i = 0; i < rows.n; ++i) {
                char t[64];
                const int n = snprintf(t, sizeof t, "%d%c%lld%c%.17g%c%s%c%d", rows.a[i], 0,
                                       (long long)rows.b[i], 0, rows.c[i], 0, rows.text(i), 0, rows.e[i]);
                texts.emplace_back(t, static_cast<size_t>(n) + 1);
            }
        Window w(timed);
        bool ok = cmd("BEGIN");
        for (int i = 0; i < rows.n && ok; ++i) {
            const char* vals[5];
            int lens[5], fmts[5];
            uint32_t a, e;
            uint64_t b, cv;
            if (bin) {
                a = htonl(static_cast<uint32_t>(rows.a[i]));
                e = htonl(static_cast<uint32_t>(rows.e[i]));
                const uint64_t ub = static_cast<uint64_t>(rows.b[i]);
                b = static_cast<uint64_t>(htonl(static_cast<uint32_t>(ub))) << 32 | htonl(static_cast<uint32_t>(ub >> 32));
                uint64_t uc;
                memcpy(&uc, &rows.c[i], 8);
                cv = static_cast<uint64_t>(htonl(static_cast<uint32_t>(uc))) << 32 | htonl(static_cast<uint32_t>(uc >> 32));
                vals[0] = reinterpret_cast<const char*>(&a);
                vals[1] = reinterpret_cast<const char*>(&b);
                vals[2] = reinterpret_cast<const char*>(&cv);
                vals[3] = rows.text(i);
                vals[4] = reinterpret_cast<const char*>(&e);
                const int l[5] = {4, 8, 8, static_cast<int>(rows.id[i]), 4};
                for (int k = 0; k < 5; ++k) {
                    lens[k] = l[k];
                    fmts[k] = 1;
                }
            } else {
                const char* t = texts[static_cast<size_t>(i)].data();
                for (int k = 0; k < 5; ++k) {
                    vals[k] = t;
                    t += strlen(t) + 1;
                    lens[k] = 0;
                    fmts[k] = 0;
                }
            }
            PGresult* r = PQexecPrepared(c, "ins", 5, vals, lens, fmts, 0);
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || fail("insert", r);
            PQclear(r);
        }
        ok = ok && cmd("COMMIT");
        w.end(res);
        return ok;
    }

    bool run_small(long units, bool bin, bool timed, Result* res)
    {
        std::vector<std::string> texts;
        for (long n = 0; n < units; ++n)
            texts.push_back(small_text(n));
        Window w(timed);
        bool ok = true;
        for (long n = 0; n < units && ok; ++n) {
            const char* sql = texts[static_cast<size_t>(n)].c_str();
            PGresult* r = bin ? PQexecParams(c, sql, 0, nullptr, nullptr, nullptr, nullptr, 1) : PQexec(c, sql);
            ok = PQresultStatus(r) == PGRES_TUPLES_OK || fail("query", r);
            const int first = small_first(n);
            if (ok && PQntuples(r) != kSmall) {
                err = std::to_string(PQntuples(r)) + " rows instead of " + std::to_string(kSmall);
                ok = false;
            }
            for (int i = 0; i < kSmall && ok; ++i)
                if (!row_ok(r, i, first + i, bin, true)) {
                    err = "row " + std::to_string(first + i) + " read other values";
                    ok = false;
                }
            PQclear(r);
        }
        w.end(res);
        return ok;
    }

    bool sums(Sums* out)
    {
        PGresult* r = nullptr;
        if (rvi_bench_rows::read_sums(c, std::string(rvi_bench_rows::kSumsSelect) + ", 0, 0 FROM ins1", out, &r))
            return true;
        fail("sums", r);
        PQclear(r);
        return false;
    }
};
#endif

/* ------------------------------------------------------------------ driver */

struct Options : rvi_bench_proc::server_options, rvi_bench_proc::run_options {
    long units = 20000;
    std::string roads = "select insert small";
    Options() : run_options(7) {}
    bool road(const char* r) const { return (" " + roads + " ").find(std::string(" ") + r + " ") != std::string::npos; }
};

/* The road of a runner: its name's second word. */
std::string road_of(const std::string& name)
{
    const size_t a = name.find('-'), b = name.find('-', a + 1);
    return name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::vector<std::string> runners_of(const Options& o)
{
    std::vector<std::string> v;
    const struct {
        const char* road;
        std::vector<const char*> pq, rvi;
    } roads[] = {{"select", {"pq-select-text", "pq-select-binary"}, {"rvi-select"}},
                 {"insert", {"pq-insert-text", "pq-insert-binary"}, {"rvi-insert"}},
                 {"small", {"pq-small-text", "pq-small-binary"}, {"rvi-small-1", "rvi-small-16"}}};
    for (const auto& r : roads) {
        if (!o.road(r.road))
            continue;
        if (!o.pg.empty())
            v.insert(v.end(), r.pq.begin(), r.pq.end());
        if (!o.rvi.empty())
            v.insert(v.end(), r.rvi.begin(), r.rvi.end());
    }
    return v;
}

/* The tables the roads read and write, made when missing. */
bool rvi_tables(Rvi* w)
{
    ulength got = 0;
    int64_t count = 0;
    slength ind = 0;
    if (!w->exec("CREATE TABLE IF NOT EXISTS ins1(a INTEGER, b BIGINT, c DOUBLE, d VARCHAR(20), e INTEGER)") ||
        !w->exec("CREATE TABLE IF NOT EXISTS sq(id INTEGER PRIMARY KEY, a INTEGER, b BIGINT, c DOUBLE, d VARCHAR(32))"))
        return false;
    if (rvi_bind_col(w->s, 1, RVSQL_C_SBIGINT, &count, 8, &ind) != RVSQL_SUCCESS || !w->exec("SELECT count(*) FROM sq") ||
        rvi_fetch(w->s, &got) != RVSQL_SUCCESS)
        return w->fail("count");
    rvi_close_cursor(w->s);
    rvi_unbind_columns(w->s);
    if (count == kTable)
        return true;
    return w->exec("DELETE FROM sq") &&
           w->exec("INSERT INTO sq WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(kTable) + ") SELECT i, 7 * i, 1000003 * i, i / 2.0, 'name-' || i FROM n");
}

#ifdef RVI_HAVE_LIBPQ
bool pq_tables(Pq* w)
{
    PQsetNoticeProcessor(w->c, [](void*, const char*) {}, nullptr); // "already exists, skipping"
    if (!w->cmd("CREATE TABLE IF NOT EXISTS ins1(a int, b bigint, c double precision, d varchar(20), e int)") ||
        !w->cmd("CREATE TABLE IF NOT EXISTS sq(id int PRIMARY KEY, a int, b bigint, c double precision, "
                "d varchar(32))"))
        return false;
    PGresult* r = PQexec(w->c, "SELECT count(*) FROM sq");
    const bool full = PQresultStatus(r) == PGRES_TUPLES_OK && strtol(PQgetvalue(r, 0, 0), nullptr, 10) == kTable;
    PQclear(r);
    return full || (w->cmd("TRUNCATE sq") &&
                    w->cmd("INSERT INTO sq SELECT i, 7 * i, 1000003::bigint * i, i / 2.0, 'name-' || i FROM "
                           "generate_series(1, " +
                           std::to_string(kTable) + ") i") &&
                    w->cmd("VACUUM ANALYZE sq"));
}
#endif

/* One runner: a tenth of its units as warm-up, then the timed units, then the check. */
Result run_one(const Options& o, const std::string& name)
{
    Result res;
    const long warm = o.units / 10 > 0 ? o.units / 10 : 1;
    const std::string road = road_of(name);
    const Rows rows(static_cast<int>(o.units)), warm_rows(static_cast<int>(warm));
    Sums got;
    bool ok = false;
    std::string err;
    if (name.rfind("rvi-", 0) == 0 && !o.rvi.empty()) {
        Rvi w;
        ok = w.open(o.rvi, o.user, o.pwd) && rvi_tables(&w);
        if (ok && name == "rvi-select")
            ok = w.run_select(warm, false, &res) && w.run_select(o.units, true, &res);
        else if (ok && name == "rvi-insert")
            ok = w.run_insert(warm_rows, false, &res) && w.run_insert(rows, true, &res) && w.sums(&got);
        else if (ok && (name == "rvi-small-1" || name == "rvi-small-16")) {
            const long arr = name == "rvi-small-1" ? 1 : 16;
            ok = w.run_small(warm, arr, false, &res) && w.run_small(o.units, arr, true, &res);
        } else if (ok) {
            w.err = "no such runner";
            ok = false;
        }
        err = w.err;
#ifdef RVI_HAVE_LIBPQ
    } else if (name.rfind("pq-", 0) == 0 && !o.pg.empty()) {
        Pq w;
        const bool bin = name.size() > 7 && name.compare(name.size() - 7, 7, "-binary") == 0;
        ok = w.open(o.pg) && pq_tables(&w);
        if (ok && road == "select")
            ok = w.run_select(warm, bin, false, &res) && w.run_select(o.units, bin, true, &res);
        else if (ok && road == "insert")
            ok = w.run_insert(warm_rows, bin, false, &res) && w.run_insert(rows, bin, true, &res) && w.sums(&got);
        else if (ok && road == "small")
            ok = w.run_small(warm, bin, false, &res) && w.run_small(o.units, bin, true, &res);
        else if (ok) {
            w.err = "no such runner";
            ok = false;
        }
        err = w.err;
#endif
    } else {
        err = "no such runner";
    }
    if (!ok) {
        res.error = err;
        return res;
    }
    if (road == "insert" && !(got == rvi_bench_rows::sums_of(rows))) {
        res.error = "the server holds " + got.text() + "; expected " + rvi_bench_rows::sums_of(rows).text();
        return res;
    }
    res.ok = true;
    return res;
}

rvi_bench_proc::child_line run_child(const Options& o, const std::string& name)
{
    std::vector<std::string> args = {"rvi_bench_onerow", "--runner", name, "--units", std::to_string(o.units)};
    o.pass(&args);
    int status = 0;
    const std::string out = rvi_bench_proc::run_self(args, &status);
    return rvi_bench_proc::read_child_line(out, status, "runner");
}

int drive(const Options& o)
{
    const std::vector<std::string> names = runners_of(o);
    if (names.empty())
        return 2;
    rvi_bench_proc::ratio_sets x_best(names.size());
    int status = 0;
    const std::vector<rvi_bench_proc::figures> f = rvi_bench_proc::run_rounds(
        names, o.rounds, 1e6 / static_cast<double>(o.units),
        [&](long, size_t i) { return run_child(o, names[i]); },
        [&](const std::vector<double>& cpu, const std::vector<double>&, double, size_t) {
            // Each runner against libpq's best mode of its own road in this round.
            for (size_t i = 0; i < names.size(); ++i) {
                double best = -1;
                for (size_t j = 0; j < names.size(); ++j)
                    if (cpu[j] > 0 && names[j].rfind("pq-", 0) == 0 && road_of(names[j]) == road_of(names[i]) &&
                        (best < 0 || cpu[j] < best))
                        best = cpu[j];
                if (best > 0 && cpu[i] >= 0)
                    x_best[i].push_back(cpu[i] / best);
            }
        },
        &status);
    printf("%ld units (executions, rows, queries), %ld round(s)\n", o.units, o.rounds);
    rvi_bench_proc::print_report({{"runner", 18},
                                  {"CPU us/unit med [range]", 24},
                                  {"of it system", 20},
                                  {"wall us/unit med [range]", 24},
                                  {"x libpq best of road", 21}},
                                 names, f, "%.2f", {&x_best}, "%.3f");
    printf("values: %s\n", status == 0 ? "every runner read and stored the expected values" : "MISMATCH or failure");
    return status;
}

int usage()
{
    return rvi_bench_proc::usage("rvi_bench_onerow", "--units N [--rounds R] [--roads \"select insert small\"] "
                                                     "[--runner NAME] [--list 1]");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool taken =
        rvi_bench_proc::take_args(argc, argv, &o, &o, "--runner", [&o](const std::string& k, const std::string& v) {
            if (k == "--units")
                o.units = rvi_bench_proc::number(v);
            else if (k == "--roads")
                o.roads = v;
            else
                return false;
            return true;
        });
    if (!taken || o.units < 1 || o.units > 10000000 || o.rounds < 1 || (o.rvi.empty() && o.pg.empty()))
        return usage();
    if (!rvi_bench_proc::libpq_there("rvi_bench_onerow", o))
        return 2;
    if (o.list)
        return rvi_bench_proc::list_names(runners_of(o));
    if (!o.one.empty()) {
        const Result r = run_one(o, o.one);
        return rvi_bench_proc::write_child_line(o.one, {r.ok, r.error, r.cpu, r.wall, r.sys});
    }
    return drive(o);
}
