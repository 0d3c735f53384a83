/* Rows per second inserted: librvi's batch execution and array execution against the protocol
 * peer beside libpq's prepared INSERT and COPY against PostgreSQL, on the same rows (run by
 * scripts/bench-insert).
 *
 * The table is t(a int, b bigint, c double precision, d varchar(20), e int); row i is
 * (i, i * 1000003, i * 0.25, 'row-i', -i).  Writers:
 *   rvi-add-batch   rvi_exec_add_batch per row (one row bound), then rvi_exec_batch
 *   rvi-array       one rvi_exec over arrays of all rows (parameter-set size = rows)
 *   rvi-fldr        the fast loader: rvi_fldr_set, the rows packed into batch blocks of 10,000
 *                   rows (extended form, packing inside the timed window) each sent with
 *                   rvi_fldr_insert, the commit (block -1, no bytes) and rvi_fldr_clear
 *   pq-prepared     PQexecPrepared per row inside one transaction (text parameters)
 *   pq-copy         COPY t FROM STDIN, text rows formatted here, sent in 64 KiB pieces
 * Each round empties the table, then times one writer from its first call to the end of the
 * server's answer (the commit for libpq); wall and process CPU time.  After each round the rows
 * the server holds are counted (DELETE's count for the peer, count(*) for PostgreSQL): a writer
 * that stored another number fails the run.
 *
 *   rvi_bench_insert [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --rows N [--rounds R] */
#include "insert_rows.h"
#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rvi_bench_rows::Rows;

double now(clockid_t c)
{
    timespec ts{};
    clock_gettime(c, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/* A packed batch block of rows first..end-1 in the extended form: the 15-byte header (rows,
 * columns, block length, original length, flags 0), the five type codes, the five column
 * offsets, then per column the all-not-null word 1 and the values (a VARCHAR as blank count,
 * length and bytes). */
class Block {
  public:
    const std::vector<uint8_t>& make(const Rows& r, int first, int end)
    {
        static const uint16_t types[5] = {7, 8, 11, 2, 7};
        b_.clear();
        b_.reserve(static_cast<size_t>(end - first) * 48 + 64);
        grow(15);
        for (uint16_t t : types)
            add(&t, 2);
        const size_t offs = b_.size();
        grow(4 * 5);
        int32_t col = 0;
        auto section = [&] {
            const uint32_t at = static_cast<uint32_t>(b_.size());
            memcpy(&b_[offs + 4 * col++], &at, 4);
            const int32_t all = 1;
            add(&all, 4);
        };
        section();
        for (int i = first; i < end; ++i)
            add(&r.a[i], 4);
        section();
        for (int i = first; i < end; ++i)
            add(&r.b[i], 8);
        section();
        for (int i = first; i < end; ++i)
            add(&r.c[i], 8);
        section();
        for (int i = first; i < end; ++i) {
            const int32_t blanks = 0, len = static_cast<int32_t>(r.id[i]);
            add(&blanks, 4);
            add(&len, 4);
            add(r.text(i), static_cast<size_t>(len));
        }
        section();
        for (int i = first; i < end; ++i)
            add(&r.e[i], 4);
        const uint32_t rows = static_cast<uint32_t>(end - first), len = static_cast<uint32_t>(b_.size());
        const uint16_t cols = 5;
        memcpy(&b_[0], &rows, 4);
        memcpy(&b_[4], &cols, 2);
        memcpy(&b_[6], &len, 4);
        memcpy(&b_[10], &len, 4);
        b_[14] = 0;
        return b_;
    }

  private:
    void grow(size_t n) { b_.resize(b_.size() + n); }
    void add(const void* p, size_t n)
    {
        const size_t at = b_.size();
        grow(n);
        memcpy(&b_[at], p, n);
    }
    std::vector<uint8_t> b_;
};

struct Result {
    double wall = 0, cpu = 0;
    bool ok = false;
};

/* ------------------------------------------------------------------ librvi */

struct Rvi {
    rvi_bench_rows::Login login;
    rhstmt s = nullptr;
    std::string schema;
    bool open(const std::string& server, const std::string& user, const std::string& pw)
    {
        if (!login.open(server, user, pw))
            return false;
        s = login.s;
        schema = user;
        return rvi_exec_direct(s, "CREATE TABLE IF NOT EXISTS t(a INTEGER, b BIGINT, c DOUBLE, d VARCHAR(20), "
                                  "e INTEGER)") == RVSQL_SUCCESS;
    }
    Result run(const Rows& r, bool batch)
    {
        Result out;
        if (rvi_exec_direct(s, "DELETE FROM t") != RVSQL_SUCCESS ||
            rvi_prepare(s, "INSERT INTO t VALUES (?, ?, ?, ?, ?)") != RVSQL_SUCCESS)
            return out;
        auto size = reinterpret_cast<rpointer>(static_cast<intptr_t>(batch ? 1 : r.n));
        if (rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, size, 0) != RVSQL_SUCCESS)
            return out;
        if (!batch && !r.bind(s, 0))
            return out;
        const double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        bool ok = true;
        if (batch) {
            for (int i = 0; i < r.n && ok; ++i)
                ok = r.bind(s, i) && rvi_exec_add_batch(s) == RVSQL_SUCCESS;
            ok = ok && rvi_exec_batch(s) == RVSQL_SUCCESS;
        } else {
            ok = rvi_exec(s) == RVSQL_SUCCESS;
        }
        out.wall = now(CLOCK_MONOTONIC) - w0;
        out.cpu = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
        if (!ok)
            return out;
        rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(1), 0);
        out.ok = deleted() == r.n;
        return out;
    }
    static constexpr int kBlockRows = 10000;
    // The fast loader: blocks of kBlockRows rows in the packed batch form.
    Result run_fldr(const Rows& r)
    {
        Result out;
        if (rvi_exec_direct(s, "DELETE FROM t") != RVSQL_SUCCESS)
            return out;
        const double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        bool ok = rvi_fldr_set(login.con, schema.c_str(), "t", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0,
                               0, nullptr, nullptr, nullptr) == RVSQL_SUCCESS;
        srint4 no = 0;
        Block packer;
        for (int first = 0; first < r.n && ok; first += kBlockRows) {
            const std::vector<uint8_t>& blk = packer.make(r, first, std::min(r.n, first + kBlockRows));
            ok = rvi_fldr_insert(login.con, no++, blk.data(), static_cast<urint4>(blk.size())) == RVSQL_SUCCESS;
        }
        srint4 count = -1;
        uint8_t tail[64];
        urint4 tail_len = 0;
        ok = ok && rvi_fldr_insert(login.con, -1, nullptr, 0) == RVSQL_SUCCESS &&
             rvi_fldr_clear(login.con, 0, &count, tail, sizeof tail, &tail_len) == RVSQL_SUCCESS;
        out.wall = now(CLOCK_MONOTONIC) - w0;
        out.cpu = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
        out.ok = ok && deleted() == r.n;
        return out;
    }
    // Empties the table: the rows it held.
    int64_t deleted()
    {
        int64_t n = -1;
        if (rvi_exec_direct(s, "DELETE FROM t") != RVSQL_SUCCESS ||
            rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_ROW_COUNT, &n, 8, nullptr) != RVSQL_SUCCESS)
            return -1;
        return n;
    }
};

/* ------------------------------------------------------------------ libpq */

#ifdef RVI_HAVE_LIBPQ
struct Pq {
    PGconn* c = nullptr;
    bool open(const std::string& conninfo)
    {
        c = PQconnectdb(conninfo.c_str());
        return PQstatus(c) == CONNECTION_OK &&
               cmd("CREATE TABLE IF NOT EXISTS t(a int, b bigint, c double precision, d varchar(20), e int)") &&
               PQresultStatus(PQprepare(c, "ins", "INSERT INTO t VALUES ($1, $2, $3, $4, $5)", 5, nullptr)) ==
                   PGRES_COMMAND_OK;
    }
    ~Pq()
    {
        if (c != nullptr)
            PQfinish(c);
    }
    bool cmd(const char* sql)
    {
        PGresult* r = PQexec(c, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    int64_t count()
    {
        PGresult* r = PQexec(c, "SELECT count(*) FROM t");
        const int64_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? atoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    }
    Result run(const Rows& r, bool copy)
    {
        Result out;
        if (!cmd("TRUNCATE t"))
            return out;
        const double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        bool ok = cmd("BEGIN");
        char f[5][32];
        if (copy) {
            PGresult* res = PQexec(c, "COPY t FROM STDIN");
            ok = ok && PQresultStatus(res) == PGRES_COPY_IN;
            PQclear(res);
            std::string chunk;
            chunk.reserve(1 << 16);
            for (int i = 0; i < r.n && ok; ++i) {
                char line[128];
                int n = snprintf(line, sizeof line, "%d\t%lld\t%.17g\t%s\t%d\n", r.a[i],
                                 static_cast<long long>(r.b[i]), r.c[i], r.text(i), r.e[i]);
                chunk.append(line, static_cast<size_t>(n));
                if (chunk.size() > (1 << 16) - 128) {
                    ok = PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) == 1;
                    chunk.clear();
                }
            }
            if (ok && !chunk.empty())
                ok = PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) == 1;
            ok = ok && PQputCopyEnd(c, nullptr) == 1;
            res = PQgetResult(c);
            ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            while ((res = PQgetResult(c)) != nullptr)
                PQclear(res);
        } else {
            const char* vals[5] = {f[0], f[1], f[2], f[3], f[4]};
            for (int i = 0; i < r.n && ok; ++i) {
                snprintf(f[0], sizeof f[0], "%d", r.a[i]);
                snprintf(f[1], sizeof f[1], "%lld", static_cast<long long>(r.b[i]));
                snprintf(f[2], sizeof f[2], "%.17g", r.c[i]);
                snprintf(f[3], sizeof f[3], "%s", r.text(i));
                snprintf(f[4], sizeof f[4], "%d", r.e[i]);
                PGresult* res = PQexecPrepared(c, "ins", 5, vals, nullptr, nullptr, 0);
                ok = PQresultStatus(res) == PGRES_COMMAND_OK;
                PQclear(res);
            }
        }
        ok = ok && cmd("COMMIT");
        out.wall = now(CLOCK_MONOTONIC) - w0;
        out.cpu = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
        out.ok = ok && count() == r.n;
        return out;
    }
};
#endif

} // namespace

int main(int argc, char** argv)
{
    std::string rvi_server, user = "BENCH", pw = "bench-pass", pg;
    int rows = 100000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--rvi")
            rvi_server = v;
        else if (k == "--user") {
            size_t colon = v.find(':');
            user = v.substr(0, colon);
            pw = colon == std::string::npos ? "" : v.substr(colon + 1);
        } else if (k == "--pg")
            pg = v;
        else if (k == "--rows")
            rows = atoi(v.c_str());
        else if (k == "--rounds")
            rounds = atoi(v.c_str());
    }
    if (rows <= 0 || rounds <= 0) {
        fprintf(stderr, "usage: rvi_bench_insert [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --rows N "
                        "[--rounds R]\n");
        return 2;
    }
    const Rows r(rows);
    struct Writer {
        const char* name;
        std::vector<Result> res;
    };
    std::vector<Writer> ws = {
        {"rvi-add-batch", {}}, {"rvi-array", {}}, {"rvi-fldr", {}}, {"pq-prepared", {}}, {"pq-copy", {}}};
    Rvi rvi;
    const bool have_rvi = !rvi_server.empty() && rvi.open(rvi_server, user, pw);
    if (!rvi_server.empty() && !have_rvi) {
        fprintf(stderr, "bench-insert: no login to %s\n", rvi_server.c_str());
        return 1;
    }
#ifdef RVI_HAVE_LIBPQ
    Pq pq;
    const bool have_pg = !pg.empty() && pq.open(pg);
    if (!pg.empty() && !have_pg) {
        fprintf(stderr, "bench-insert: no PostgreSQL at %s\n", pg.c_str());
        return 1;
    }
#else
    const bool have_pg = false;
#endif
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        for (Writer& w : ws) {
            Result x;
            const std::string n = w.name;
            if (have_rvi && n == "rvi-fldr") {
                x = rvi.run_fldr(r);
            } else if (have_rvi && n.rfind("rvi-", 0) == 0) {
                x = rvi.run(r, n == "rvi-add-batch");
            } else if (have_pg && n.rfind("pq-", 0) == 0) {
#ifdef RVI_HAVE_LIBPQ
                x = pq.run(r, n == "pq-copy");
#endif
            } else {
                continue;
            }
            if (!x.ok) {
                fprintf(stderr, "bench-insert: %s failed or stored another row count\n", w.name);
                failed = true;
            }
            w.res.push_back(x);
        }
    }
    printf("%-16s %14s %14s %14s\n", "writer", "rows/s (wall)", "wall ms", "cpu ms");
    for (Writer& w : ws) {
        if (w.res.empty())
            continue;
        std::sort(w.res.begin(), w.res.end(), [](const Result& x, const Result& y) { return x.wall < y.wall; });
        const Result& m = w.res[w.res.size() / 2];
        printf("%-16s %14.0f %14.1f %14.1f\n", w.name, rows / m.wall, m.wall * 1e3, m.cpu * 1e3);
    }
    return failed ? 1 : 0;
}
