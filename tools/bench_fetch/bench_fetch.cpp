/* Client CPU per fetched row: librvi against the protocol peer beside libpq against PostgreSQL,
 * every reader reading the same rows into the same C targets, measured the way a driver author
 * would compare them.
 *
 * The query is `SELECT id, name, amount, ts FROM t ORDER BY id` over int, varchar(32),
 * numeric(12,2) and timestamp columns (row i: i, 'name-i' or NULL when i % 101 = 0, the amount
 * i % 100000 + a two-digit fraction whose last digit is never 0, 2024-01-01 00:00:00 + i
 * seconds).  Every reader delivers each row into an int32, a char[33] and the amount and the
 * timestamp as text ("YYYY-MM-DD HH:MM:SS"), each with its indicator (the value's length, -1
 * for NULL); with --amount double the amount goes into a C double instead (librvi converts the
 * stored decimal, libpq's binary modes compute it from the base-10,000 digits, its text modes
 * parse the text with std::from_chars; every one of them the correctly rounded double); with --ts
 * struct the timestamp goes into the application's timestamp structure (rvi_timestamp, 16 bytes)
 * instead, which librvi fills from the stored form, libpq's binary modes from the microsecond
 * count and its text modes by reading the text:
 *   pq-whole-{text,binary}    libpq, the whole result at once (PQsendQueryParams, PQgetResult)
 *   pq-single-{text,binary}   libpq single-row mode (PQsetSingleRowMode), what a streaming
 *                             client uses
 *   pq-chunked-{text,binary}  libpq chunked mode of --array rows (PQsetChunkedRowsMode), where
 *                             the installed libpq has it
 *   pq-cursor-{text,binary}   libpq through a cursor: BEGIN, DECLARE [BINARY] CURSOR, FETCH of
 *                             --array rows until a short answer, CLOSE, COMMIT (a request per
 *                             answer, the twin of librvi's row array)
 *   pq-copy-{text,binary}     libpq through COPY (query) TO STDOUT [(FORMAT binary)], a row a
 *                             PQgetCopyData call, the text rows' fields split and unescaped here
 *   rvi-1, rvi-N              librvi with a row array of 1 and of N (--array) rows
 *   rvib-N, rvib-1            librvi with row arrays of N and 1 from a peer that answers in
 *                             batch form (--rvi-batch: packed blocks, unpacked on receipt and
 *                             filled a column range at a time)
 *   rvif1-N, rvif1-1          librvi from a peer that answers in packed blocks kept as received
 *                             and unpacked on first use (result form 1, --rvi-form1)
 * With --roads all every librvi reader comes also as NAME-row (row-wise binding: one structure
 * a row holding every value and its indicator), NAME-def (every column bound as the default C
 * type, which delivers the same C values: the timestamp as rvi_timestamp, so only with --ts
 * struct and the amount as text in the mixed shape) and NAME-row-def.
 * With --cols N the rows are N INTEGER columns instead (`SELECT c1, ..., cN FROM t ORDER BY id`;
 * row i's column k is i x k, NULL when (i + k) % 97 = 0), each read into an int32 (libpq: text
 * through std::from_chars, binary from its 4 bytes), and the output values of an array
 * execution are read beside them:
 *   rvio-N                    librvi: CALL RVI_PROC(?, ..., ?) of --cols INTEGER input-output
 *                             parameters over parameter arrays of N (--array) rows, rows / N
 *                             executions, each input one less than the row's value (NULL for
 *                             NULL), which the peer's canned procedure answers plus one: the
 *                             same C values as output values, so that an output value's cost
 *                             stands beside a fetched one's
 * libpq's text modes copy the server's texts with memcpy; its binary modes format the binary
 * values in this program; librvi converts the server's stored forms itself (the peer gives the
 * session that timestamp format).
 *
 * Fairness: each reader runs in its own process (this program started again with --reader); it
 * runs the query once untimed (warm-up) and then once timed; the timed window runs from
 * sending the query to the release of the result (libpq: the last PQclear and the final null
 * result, through a cursor from BEGIN to COMMIT; librvi: rvi_close_cursor), and the figure is the CPU time of the process over it
 * (CLOCK_PROCESS_CPUTIME_ID; the servers run in other processes) divided by the rows.  A
 * checksum over the exact bytes and the indicator of every value of every row shows that the
 * readers delivered the same data; the rows the generator above implies give the expected
 * checksum, so the readers are checked even when only one kind of server runs.
 *
 *   rvi_bench_fetch [--rvi HOST:PORT --user U:P] [--rvi-batch HOST:PORT] [--rvi-form1 HOST:PORT]
 *                   [--pg CONNINFO] --rows N [--array N] [--rounds R] [--amount text|double]
 *                   [--ts text|struct] [--msg-kib N] [--cols N] [--roads all]
 * runs every reader R times (default 1), in an order rotated by one each round, and prints per
 * reader the median and range of CPU and wall time per row and of the ratio to libpq's best
 * mode of the same round, to its better single-row mode and to its binary COPY (pq-copy-binary,
 * its cheapest read in instructions), and which libpq mode was the best in how many rounds.  Exits non-zero when a reader
 * fails, reads another row count or gives another checksum than the generator's.  --msg-kib N
 * sets librvi's answer size per fetch (statement attribute 20005) instead of the session's
 * default, which the peer gives as 64 KiB.
 *   rvi_bench_fetch --reader NAME ...   one reader, one result line (the driver's child); with
 *                                       --check 1 it fails unless the rows and their checksum
 *                                       are the ones --rows implies (a run alone, under
 *                                       callgrind or a wrapper, checks what it measured).
 *   rvi_bench_fetch --list ...          the names of the readers the arguments give. */
#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include "tools/bench_common/bench_clients.h"
#include "tools/bench_common/bench_proc.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace {

using rvi_bench_proc::civil;
using rvi_bench_proc::median;
using rvi_bench_proc::spread;

/* The rows' shape: 0 the mixed columns, else that many INTEGER columns (--cols), and the query. */
int g_cols = 0;
std::string g_query = "SELECT id, name, amount, ts FROM t ORDER BY id";

std::string ints_query(int cols) {
    std::string q = "SELECT ";
    for (int k = 1; k <= cols; k++)
        q += (k > 1 ? ", c" : "c") + std::to_string(k);
    return q + " FROM t ORDER BY id";
}

/* Row i's column k (both from 1) of the INTEGER shape, and whether it is NULL. */
int32_t int_value(long i, int k) {
    return (int32_t)(i * k);
}
bool int_null(long i, int k) {
    return (i + k) % 97 == 0;
}
constexpr size_t kNameCap = 33;
constexpr size_t kAmountCap = 32;
constexpr size_t kTsCap = 40;

/* ------------------------------------------------------------------ checksum */

/* A 64-bit hash over the exact bytes of every value and its indicator, cheap next to a row's
 * fetch, so that it weighs the same few nanoseconds in every reader.  The words of a row (each
 * value's indicator, then its bytes eight at a time) are multiplied by an odd constant after a
 * salt of their position in the row and summed: independent products the processor overlaps,
 * where one running hash over every word would chain a multiplication per word (about 30 ns a
 * row).  The row's sum then enters the running hash once, so that the order of the rows counts.
 * A value's bytes are read with loads that stay inside them: the last word of a value of 8
 * bytes or more overlaps the one before; a shorter value is two 4-byte loads or three bytes.
 * Any one changed word changes the row's sum (the constant is odd) and so the hash. */
struct checksum {
    uint64_t h = 0x243F6A8885A308D3ull;
    uint64_t rows = 0;

    static uint64_t mix(uint64_t x) {
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        x ^= x >> 32;
        return x;
    }
    static uint64_t load8(const uint8_t* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    }
    static uint64_t load4(const uint8_t* p) {
        uint32_t w;
        memcpy(&w, p, 4);
        return w;
    }
    struct row_sum {
        uint64_t r = 0;
        uint64_t k = 0; // the word's position in the row
        void word(uint64_t w) {
            r += (w ^ (k * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
            k++;
        }
        /* A value and its indicator (-1 NULL, whose bytes are not read). */
        void value(const void* p, int64_t ind) {
            word((uint64_t)ind);
            if (ind <= 0)
                return;
            const uint8_t* b = (const uint8_t*)p;
            const size_t n = (size_t)ind;
            if (n >= 8) {
                size_t i = 0;
                for (; i + 8 <= n; i += 8)
                    word(load8(b + i));
                if (i < n)
                    word(load8(b + n - 8));
            } else if (n >= 4) {
                word(load4(b) | load4(b + n - 4) << 32);
            } else {
                word((uint64_t)b[0] | (uint64_t)b[n / 2] << 8 | (uint64_t)b[n - 1] << 16);
            }
        }
    };
    /* A row of n int32 values, each with its indicator (4, or -1 for NULL). */
    void row_ints(const int32_t* v, const int64_t* ind, int n) {
        row_sum s;
        for (int k = 0; k < n; k++)
            s.value(&v[k], ind[k]);
        h = mix(h ^ s.r) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        rows++;
    }
    void row(int32_t id, const char* name, int64_t name_ind, const char* amount, int64_t amount_ind,
             const char* ts, int64_t ts_ind) {
        row_sum s;
        s.value(&id, 4);
        s.value(name, name_ind);
        s.value(amount, amount_ind);
        s.value(ts, ts_ind);
        h = mix(h ^ s.r) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        rows++;
    }
};

/* "YYYY-MM-DD HH:MM:SS" (19 bytes, no terminator). */
void stamp_text(int64_t y, int64_t m, int64_t d, int64_t hh, int64_t mi, int64_t ss, char* out) {
    const int64_t parts[6] = {y, m, d, hh, mi, ss};
    const char seps[5] = {'-', '-', ' ', ':', ':'};
    char* o = out;
    for (int i = 0; i < 6; i++) {
        int width = i == 0 ? 4 : 2;
        int64_t v = parts[i];
        for (int k = width - 1; k >= 0; k--, v /= 10)
            o[k] = (char)('0' + v % 10);
        o += width;
        if (i < 5)
            *o++ = seps[i];
    }
}

/* Seconds from 1970-01-01 as "YYYY-MM-DD HH:MM:SS". */
void epoch_text(int64_t secs, char* out) {
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t sod = secs - days * 86400;
    int64_t y, m, d;
    civil(days, &y, &m, &d);
    stamp_text(y, m, d, sod / 3600, sod / 60 % 60, sod % 60, out);
}

/* The amount of row i as its double: the exact number of hundredths divided by 100, which is the
 * correctly rounded value of its text. */
double amount_double(long i) {
    long frac = 10 * ((i / 9) % 10) + i % 9 + 1;
    return (double)((i % 100000) * 100 + frac) / 100.0;
}

/* Seconds from 1970-01-01 and microseconds as the application's timestamp structure. */
rvi_timestamp epoch_struct(int64_t secs, int64_t usec) {
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t sod = secs - days * 86400;
    int64_t y, m, d;
    civil(days, &y, &m, &d);
    rvi_timestamp t;
    memset(&t, 0, sizeof t);
    t.year = (srint2)y;
    t.month = (urint2)m;
    t.day = (urint2)d;
    t.hour = (urint2)(sod / 3600);
    t.minute = (urint2)(sod / 60 % 60);
    t.second = (urint2)(sod % 60);
    t.fraction = (urint4)(usec * 1000);
    return t;
}

/* The rows the load scripts make, as every reader must deliver them. */
uint64_t expected_sum(long rows, bool dbl, bool tss) {
    checksum cs;
    const int64_t base = 1704067200; // 2024-01-01 00:00:00 UTC
    for (long i = 1; i <= rows; i++) {
        char name[kNameCap], amount[kAmountCap], ts[kTsCap];
        int nl = snprintf(name, sizeof name, "name-%ld", i);
        long frac = 10 * ((i / 9) % 10) + i % 9 + 1;
        int al = snprintf(amount, sizeof amount, "%ld.%02ld", i % 100000, frac);
        epoch_text(base + i, ts);
        const double d = amount_double(i);
        const rvi_timestamp st = epoch_struct(base + i, 0);
        cs.row((int32_t)i, name, i % 101 == 0 ? -1 : nl, dbl ? (const char*)&d : amount, dbl ? 8 : al,
               tss ? (const char*)&st : ts, tss ? (int64_t)sizeof st : 19);
    }
    return cs.h;
}

/* The rows of the INTEGER shape, as every reader must deliver them. */
uint64_t expected_ints(long rows, int cols) {
    checksum cs;
    std::vector<int32_t> v((size_t)cols);
    std::vector<int64_t> ind((size_t)cols);
    for (long i = 1; i <= rows; i++) {
        for (int k = 1; k <= cols; k++) {
            v[(size_t)k - 1] = int_null(i, k) ? 0 : int_value(i, k);
            ind[(size_t)k - 1] = int_null(i, k) ? -1 : 4;
        }
        cs.row_ints(v.data(), ind.data(), cols);
    }
    return cs.h;
}

/* ------------------------------------------------------------------ timing */

struct result {
    std::string reader;
    bool ok = false;
    std::string error;
    checksum cs;
    double cpu = 0;
    double wall = 0;
    double sys = 0; // the system part of cpu
};

/* The timed window of a reader (tools/bench_common/bench_proc.h), ended into its result. */
struct window : rvi_bench_proc::window {
    using rvi_bench_proc::window::window;
    void end(result* r) { rvi_bench_proc::window::end(&r->cpu, &r->wall, &r->sys); }
};

/* ------------------------------------------------------------------ librvi */

using rvi_bench_clients::rvi_error;

/* How a librvi reader binds: which columns (their C type and element bytes), column-wise (an
 * array of elements and one of indicators per column) or row-wise (one structure a row holding
 * every value and its indicator, of row_size bytes), for n rows. */
struct road {
    bool row_wise = false;
    bool def = false; // every column bound as the default C type
};

struct binding {
    struct col {
        int16_t ctype;
        size_t cap;        // element bytes
        size_t voff, ioff; // of the first element and indicator
    };
    std::vector<col> cols;
    bool row_wise = false;
    size_t n = 0;
    size_t row_size = 0;
    std::vector<uint64_t> mem; // 8-byte aligned

    binding(const std::vector<std::pair<int16_t, size_t>>& specs, bool rw, size_t rows) : row_wise(rw), n(rows) {
        // A column's elements follow each other (the library steps by the element's bytes), a
        // structure's members and every array of indicators start on 8 bytes.
        size_t at = 0;
        auto round8 = [](size_t b) { return (b + 7) / 8 * 8; };
        for (const auto& sp : specs) {
            col c{sp.first, sp.second, 0, 0};
            c.voff = at;
            at = round8(at + (rw ? c.cap : n * c.cap));
            c.ioff = at;
            at += rw ? 8 : 8 * n;
            cols.push_back(c);
        }
        row_size = rw ? at : 0;
        mem.assign((rw ? at * n : at) / 8 + 1, 0);
    }
    uint8_t* base() { return (uint8_t*)mem.data(); }
    uint8_t* val(size_t k, size_t i) {
        return row_wise ? base() + i * row_size + cols[k].voff : base() + cols[k].voff + i * cols[k].cap;
    }
    int64_t* ind_cell(size_t k, size_t i) {
        return (int64_t*)(row_wise ? base() + i * row_size + cols[k].ioff : base() + cols[k].ioff + 8 * i);
    }
    size_t val_step(size_t k) const { return row_wise ? row_size : cols[k].cap; }
    size_t ind_step() const { return row_wise ? row_size : 8; }
};

/* A filled binding's rows summed as a reader of plain arrays sums them: each column's first value
 * and indicator and their steps taken once, so that the reader's own cost a row is the same on
 * every road (and the same as the arrays' reader before these roads came). */
struct row_reader {
    const uint8_t* v[1024];
    const uint8_t* ind[1024];
    size_t vs[1024];
    size_t is = 8;
    int n = 0;
    explicit row_reader(binding& b) : is(b.ind_step()), n((int)b.cols.size()) {
        for (int k = 0; k < n; k++) {
            v[k] = b.val((size_t)k, 0);
            ind[k] = (const uint8_t*)b.ind_cell((size_t)k, 0);
            vs[k] = b.val_step((size_t)k);
        }
    }
    int64_t ind_of(int k, size_t i) const {
        int64_t x;
        memcpy(&x, ind[k] + i * is, 8);
        return x;
    }
    void sum(size_t i, checksum* cs) const {
        if (g_cols > 0) {
            int32_t vals[1024];
            int64_t inds[1024];
            for (int k = 0; k < n; k++) {
                inds[k] = ind_of(k, i);
                memcpy(&vals[k], v[k] + i * vs[k], 4);
                if (inds[k] < 0)
                    vals[k] = 0;
            }
            cs->row_ints(vals, inds, n);
            return;
        }
        int32_t id;
        memcpy(&id, v[0] + i * vs[0], 4);
        cs->row(id, (const char*)(v[1] + i * vs[1]), ind_of(1, i), (const char*)(v[2] + i * vs[2]), ind_of(2, i),
                (const char*)(v[3] + i * vs[3]), ind_of(3, i));
    }
};

/* The columns a reader of the shape binds, as (C type, element bytes). */
std::vector<std::pair<int16_t, size_t>> specs_of(bool dbl, bool tss, bool def) {
    std::vector<std::pair<int16_t, size_t>> v;
    const int16_t d = RVSQL_C_DEFAULT;
    if (g_cols > 0) {
        for (int k = 0; k < g_cols; k++)
            v.push_back({def ? d : (int16_t)RVSQL_C_SLONG, 4});
        return v;
    }
    v.push_back({def ? d : (int16_t)RVSQL_C_SLONG, 4});
    v.push_back({def ? d : (int16_t)RVSQL_C_CHAR, kNameCap});
    v.push_back({def ? d : (int16_t)(dbl ? RVSQL_C_DOUBLE : RVSQL_C_CHAR), dbl ? sizeof(double) : kAmountCap});
    v.push_back({def ? d : (int16_t)(tss ? RVSQL_C_TIMESTAMP : RVSQL_C_CHAR), tss ? sizeof(rvi_timestamp) : kTsCap});
    return v;
}

/* One run of the query through a bound statement into r's checksum (timed when r is). */
bool rvi_run(rhstmt stmt, size_t n, bool dbl, bool tss, road rd, result* r, bool timed) {
    binding b(specs_of(dbl, tss, rd.def), rd.row_wise, n);
    bool ok = rvi_set_stmt_attr(stmt, RVSQL_ATTR_ROW_BIND_TYPE, (rpointer)(intptr_t)b.row_size, 0) >= 0;
    for (size_t k = 0; ok && k < b.cols.size(); k++)
        ok = rvi_bind_col(stmt, (urint2)(k + 1), b.cols[k].ctype, b.val(k, 0), (slength)b.cols[k].cap,
                          b.ind_cell(k, 0)) >= 0;
    if (!ok) {
        r->error = "bind: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
        return false;
    }
    const row_reader rows(b);
    checksum cs;
    window w(timed);
    srint2 rc = rvi_exec_direct(stmt, g_query.c_str());
    if (rc < 0)
        r->error = "execute: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
    while (rc >= 0) {
        ulength got = 0;
        rc = rvi_fetch(stmt, &got);
        if (rc == RVSQL_NO_DATA)
            break;
        if (rc < 0) {
            r->error = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
            break;
        }
        for (ulength i = 0; i < got; i++)
            rows.sum(i, &cs);
    }
    if (r->error.empty() && rvi_close_cursor(stmt) < 0)
        r->error = "close: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
    w.end(r);
    if (timed)
        r->cs = cs;
    return r->error.empty();
}

/* The rows delivered as output values: CALL RVI_PROC with g_cols INTEGER input-output parameters
 * over parameter arrays of n rows, one execution per n rows, each row's inputs one less than its
 * rows' values (NULL for NULL), which the canned procedure answers plus one (timed when r is). */
bool rvi_out_run(rhstmt stmt, long rows, size_t n, road rd, result* r, bool timed) {
    binding b(specs_of(false, false, rd.def), rd.row_wise, n);
    std::string call = "CALL RVI_PROC(";
    for (int k = 1; k <= g_cols; k++)
        call += k > 1 ? ", ?" : "?";
    call += ")";
    bool ok = rvi_prepare(stmt, call.c_str()) >= 0 &&
              rvi_set_stmt_attr(stmt, RVSQL_ATTR_PARAM_BIND_TYPE, (rpointer)(intptr_t)b.row_size, 0) >= 0;
    for (size_t k = 0; ok && k < b.cols.size(); k++)
        ok = rvi_bind_param(stmt, (urint2)(k + 1), RVSQL_PARAM_INPUT_OUTPUT, b.cols[k].ctype, RVSQL_INTEGER, 10, 0,
                            b.val(k, 0), (slength)b.cols[k].cap, b.ind_cell(k, 0)) >= 0;
    if (!ok) {
        r->error = "prepare or bind: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
        return false;
    }
    const row_reader reader(b);
    checksum cs;
    window w(timed);
    size_t set = 0;
    for (long done = 0; done < rows && r->error.empty();) {
        const size_t m = (size_t)std::min<long>((long)n, rows - done);
        if (m != set && rvi_set_stmt_attr(stmt, RVSQL_ATTR_PARAMSET_SIZE, (rpointer)(intptr_t)m, 0) < 0) {
            r->error = "parameter set: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
            break;
        }
        set = m;
        for (size_t i = 0; i < m; i++) {
            for (int k = 1; k <= g_cols; k++) {
                const long row = done + (long)i + 1;
                const int32_t in = int_value(row, k) - 1;
                memcpy(b.val((size_t)k - 1, i), &in, 4);
                *b.ind_cell((size_t)k - 1, i) = int_null(row, k) ? -1 : 4;
            }
        }
        if (rvi_exec(stmt) < 0) {
            r->error = "execute: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
            break;
        }
        for (size_t i = 0; i < m; i++)
            reader.sum(i, &cs);
        done += (long)m;
    }
    w.end(r);
    if (timed)
        r->cs = cs;
    return r->error.empty();
}

result read_rvi(const std::string& server, const std::string& user, const std::string& pwd, long array, bool dbl,
                bool tss, long msg_kib, road rd, bool outs, long rows) {
    result r;
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt stmt = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, (rhandle*)&env) != RVSQL_SUCCESS ||
        rvi_alloc_handle(RVSQL_HANDLE_DBC, env, (rhandle*)&con) != RVSQL_SUCCESS) {
        r.error = "handle allocation failed";
        return r;
    }
    if (rvi_login(con, server.c_str(), user.c_str(), pwd.c_str()) < 0) {
        r.error = "login: " + rvi_error(RVSQL_HANDLE_DBC, con);
    } else if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, (rhandle*)&stmt) != RVSQL_SUCCESS) {
        r.error = "statement allocation failed";
    } else {
        const size_t n = (size_t)(array > 1 ? array : 1);
        if (outs) {
            if (rvi_out_run(stmt, rows, n, rd, &r, false)) // warm-up
                r.ok = rvi_out_run(stmt, rows, n, rd, &r, true);
        } else if (array > 1 &&
                   rvi_set_stmt_attr(stmt, RVSQL_ATTR_ROW_ARRAY_SIZE, (rpointer)(intptr_t)array, 0) < 0) {
            r.error = "row array: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
        } else if (msg_kib > 0 && rvi_set_stmt_attr(stmt, RVSQL_ATTR_FETCH_KIB, (rpointer)(intptr_t)msg_kib, 0) < 0) {
            r.error = "message size: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
        } else if (rvi_run(stmt, n, dbl, tss, rd, &r, false)) { // warm-up
            r.ok = rvi_run(stmt, n, dbl, tss, rd, &r, true);
        }
        rvi_free_handle(RVSQL_HANDLE_STMT, stmt);
    }
    rvi_logout(con);
    rvi_free_handle(RVSQL_HANDLE_DBC, con);
    rvi_free_handle(RVSQL_HANDLE_ENV, env);
    return r;
}

/* ------------------------------------------------------------------ libpq */

#ifdef RVI_HAVE_LIBPQ

uint16_t be16(const char* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return ntohs(v);
}

uint32_t be32(const char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return ntohl(v);
}

uint64_t be64(const char* p) {
    return ((uint64_t)be32(p) << 32) | be32(p + 4);
}

/* The binary numeric form (digit count, weight, sign, display scale, base-10,000 digits) as
 * text with dscale fraction digits: its length, or -1 for a malformed value or a text longer
 * than cap. */
int numeric_text(const char* v, int len, char* out, size_t cap) {
    if (len < 8)
        return -1;
    int ndigits = (int16_t)be16(v), weight = (int16_t)be16(v + 2), sign = be16(v + 4), dscale = (int16_t)be16(v + 6);
    if (ndigits < 0 || dscale < 0 || len < 8 + 2 * ndigits || sign == 0xC000)
        return -1;
    auto digit = [&](int i) { return i >= 0 && i < ndigits ? (int)be16(v + 8 + 2 * i) : 0; };
    size_t o = 0;
    bool full = false;
    auto put = [&](char c) {
        if (o < cap)
            out[o++] = c;
        else
            full = true;
    };
    if (sign == 0x4000)
        put('-');
    auto four = [](int d, char* buf) { // a base-10,000 digit as four decimal digits
        d %= 10000;
        for (int k = 3; k >= 0; k--, d /= 10)
            buf[k] = (char)('0' + d % 10);
    };
    if (weight < 0) {
        put('0');
    } else {
        for (int i = 0; i <= weight; i++) {
            char buf[4];
            four(digit(i), buf);
            int k = 0;
            if (i == 0) // no leading zeros in the first group
                while (k < 3 && buf[k] == '0')
                    k++;
            for (; k < 4; k++)
                put(buf[k]);
        }
    }
    if (dscale > 0) {
        put('.');
        for (int i = weight + 1, written = 0; written < dscale; i++) {
            char buf[4];
            four(digit(i), buf);
            for (int k = 0; k < 4 && written < dscale; k++, written++)
                put(buf[k]);
        }
    }
    return full ? -1 : (int)o;
}

/* The binary numeric form as a double: the digits as an exact count of 10^-dscale units, then one
 * correctly rounded division (dscale up to 4, magnitude below 10^12, as the amount column has);
 * false for a malformed value or one outside those bounds. */
bool numeric_double(const char* v, int len, double* out) {
    if (len < 8)
        return false;
    int ndigits = (int16_t)be16(v), weight = (int16_t)be16(v + 2), sign = be16(v + 4), dscale = (int16_t)be16(v + 6);
    if (ndigits < 0 || dscale < 0 || dscale > 4 || len < 8 + 2 * ndigits || sign == 0xC000 || weight > 2)
        return false;
    // Units of 10^-4: the groups down to the first fraction group (a weight below -1 is a value
    // below 10^-4, which a scale of at most 4 holds as zero).
    int64_t units = 0;
    for (int i = 0; i <= weight + 1; i++) {
        int64_t d = i < ndigits ? be16(v + 8 + 2 * i) : 0;
        units = units * 10000 + d;
    }
    static const int64_t kDrop[5] = {10000, 1000, 100, 10, 1};
    static const double kScale[5] = {1, 10, 100, 1000, 10000};
    const double d = (double)(units / kDrop[dscale]) / kScale[dscale];
    *out = sign == 0x4000 ? -d : d;
    return true;
}

/* Microseconds since 2000-01-01 as "YYYY-MM-DD HH:MM:SS". */
void timestamp_text(int64_t us, char* out) {
    int64_t secs = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    epoch_text(secs + 946684800, out);
}

/* "YYYY-MM-DD HH:MM:SS" text as the timestamp structure; false for another text. */
bool text_struct(const char* v, int len, rvi_timestamp* t) {
    static const int kAt[6] = {0, 5, 8, 11, 14, 17}, kWidth[6] = {4, 2, 2, 2, 2, 2};
    if (len != 19)
        return false;
    int f[6];
    for (int i = 0; i < 6; i++) {
        f[i] = 0;
        for (int k = 0; k < kWidth[i]; k++) {
            const char c = v[kAt[i] + k];
            if (c < '0' || c > '9')
                return false;
            f[i] = f[i] * 10 + (c - '0');
        }
    }
    memset(t, 0, sizeof *t);
    t->year = (srint2)f[0];
    t->month = (urint2)f[1];
    t->day = (urint2)f[2];
    t->hour = (urint2)f[3];
    t->minute = (urint2)f[4];
    t->second = (urint2)f[5];
    return true;
}

/* The rows of a PGresult as the row readers below take them. */
struct pq_result_rows {
    const PGresult* res;
    int rows() const { return PQntuples(res); }
    bool null(int i, int k) const { return PQgetisnull(res, i, k) != 0; }
    const char* value(int i, int k) const { return PQgetvalue(res, i, k); }
    int length(int i, int k) const { return PQgetlength(res, i, k); }
};

/* One row of COPY ... TO STDOUT as the row readers take it: its fields' bytes (len -1: NULL). */
struct pq_copy_row {
    static constexpr int kMax = 1024;
    const char* v[kMax];
    int len[kMax];
    int rows() const { return 1; }
    bool null(int, int k) const { return len[k] < 0; }
    const char* value(int, int k) const { return v[k]; }
    int length(int, int k) const { return len[k]; }
};

/* The value of a text column copied into a target of cap bytes (terminated); its indicator. */
template <class Rows>
int64_t copy_text(const Rows& res, int row, int col, char* out, size_t cap) {
    if (res.null(row, col))
        return -1;
    size_t n = (size_t)res.length(row, col);
    if (n >= cap)
        n = cap - 1;
    memcpy(out, res.value(row, col), n);
    out[n] = 0;
    return (int64_t)n;
}

/* The rows of one result of the INTEGER shape into cs (the twin of rvi's int32 targets). */
template <class Rows>
bool pq_int_rows(const Rows& res, bool binary, checksum* cs, result* r) {
    const int n = res.rows();
    int32_t v[1024];
    int64_t ind[1024];
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < g_cols; k++) {
            v[k] = 0;
            ind[k] = -1;
            if (res.null(i, k))
                continue;
            const char* p = res.value(i, k);
            ind[k] = 4;
            if (binary) {
                v[k] = (int32_t)be32(p);
            } else if (std::from_chars(p, p + res.length(i, k), v[k]).ptr != p + res.length(i, k)) {
                r->error = "bad integer";
                return false;
            }
        }
        cs->row_ints(v, ind, g_cols);
    }
    return true;
}

/* The rows of one result into cs: false (with r->error) on a value this program cannot read. */
template <class Rows>
bool pq_rows(const Rows& res, bool binary, bool dbl, bool tss, checksum* cs, result* r) {
    if (g_cols > 0)
        return pq_int_rows(res, binary, cs, r);
    const int n = res.rows();
    char name[kNameCap], amount[kAmountCap], ts[kTsCap];
    for (int i = 0; i < n; i++) {
        int32_t id = 0;
        const char* v0 = res.value(i, 0);
        const int64_t ni = copy_text(res, i, 1, name, sizeof name);
        int64_t ai, ti;
        double d = 0;
        if (dbl) {
            const char* a = res.value(i, 2);
            const int alen = res.length(i, 2);
            const bool ok = binary ? numeric_double(a, alen, &d)
                                   : std::from_chars(a, a + alen, d).ptr == a + alen;
            if (!ok) {
                r->error = "bad numeric";
                return false;
            }
        }
        if (binary) {
            id = (int32_t)be32(v0);
            ai = dbl ? 0 : numeric_text(res.value(i, 2), res.length(i, 2), amount, sizeof amount - 1);
            if (ai < 0) {
                r->error = "bad numeric";
                return false;
            }
            amount[ai] = 0;
            const int64_t us = (int64_t)be64(res.value(i, 3));
            if (tss) {
                const int64_t secs = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
                const rvi_timestamp st = epoch_struct(secs + 946684800, us - secs * 1000000);
                memcpy(ts, &st, sizeof st);
                ti = sizeof st;
            } else {
                timestamp_text(us, ts);
                ts[19] = 0;
                ti = 19;
            }
        } else {
            const char* e = v0 + res.length(i, 0);
            if (std::from_chars(v0, e, id).ptr != e) {
                r->error = "bad integer";
                return false;
            }
            ai = dbl ? 0 : copy_text(res, i, 2, amount, sizeof amount);
            if (tss) {
                rvi_timestamp st;
                if (!text_struct(res.value(i, 3), res.length(i, 3), &st)) {
                    r->error = "bad timestamp";
                    return false;
                }
                memcpy(ts, &st, sizeof st);
                ti = sizeof st;
            } else {
                ti = copy_text(res, i, 3, ts, sizeof ts);
            }
        }
        cs->row(id, name, ni, dbl ? (const char*)&d : amount, dbl ? 8 : ai, ts, ti);
    }
    return true;
}

enum class pq_mode { whole, single, chunked, cursor, copy };

/* A command without rows (BEGIN, DECLARE, CLOSE, COMMIT): false with r->error on failure. */
bool pq_command(PGconn* c, const char* sql, result* r) {
    PGresult* res = PQexec(c, sql);
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok && r->error.empty())
        r->error = std::string(sql) + ": " + PQresultErrorMessage(res);
    PQclear(res);
    return ok;
}

/* The query through a cursor, chunk rows per FETCH inside one transaction: a request per
 * answer of chunk rows, as librvi's row array makes one.  A BINARY cursor delivers the binary
 * forms. */
bool pq_cursor_run(PGconn* c, bool binary, bool dbl, bool tss, int chunk, result* r, bool timed) {
    checksum cs;
    window w(timed);
    const std::string declare = std::string("DECLARE c ") + (binary ? "BINARY " : "") + "NO SCROLL CURSOR FOR " + g_query;
    const std::string fetch = "FETCH " + std::to_string(chunk) + " FROM c";
    bool ok = pq_command(c, "BEGIN", r) && pq_command(c, declare.c_str(), r);
    while (ok) {
        PGresult* res = PQexec(c, fetch.c_str());
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            r->error = PQresultErrorMessage(res);
            ok = false;
        } else {
            const int n = PQntuples(res);
            ok = pq_rows(pq_result_rows{res}, binary, dbl, tss, &cs, r);
            if (n < chunk) { // the last answer: fewer rows than asked for
                PQclear(res);
                break;
            }
        }
        PQclear(res);
    }
    ok = ok && pq_command(c, "CLOSE c", r) && pq_command(c, "COMMIT", r);
    w.end(r);
    if (!ok)
        pq_command(c, "ROLLBACK", r);
    if (timed)
        r->cs = cs;
    return r->error.empty();
}

constexpr char kCopyEsc[] = "bfnrtv";                          // \b \f \n \r \t \v
constexpr char kCopyCtl[] = {'\b', '\f', '\n', '\r', '\t', '\v'}; // what each stands for

/* A text COPY row (its line, ending in a newline) split into its fields, each decoded in place
 * (its backslash escapes; \N alone is NULL).  False for a row of another number of fields. */
bool copy_text_row(char* p, int n, int want, pq_copy_row* row) {
    if (n > 0 && p[n - 1] == '\n')
        n--;
    int k = 0;
    int at = 0;
    for (;;) {
        if (k == want)
            return false;
        char* out = p + at;
        const int start = at;
        int w = 0;
        bool null = false;
        while (at < n && p[at] != '\t') {
            char c = p[at++];
            if (c == '\\' && at < n) {
                const char e = p[at++];
                switch (e) {
                case 'N':
                    null = at - start == 2 && (at == n || p[at] == '\t');
                    c = 'N';
                    break;
                case 'x': {
                    int v = 0, d = 0;
                    for (; d < 2 && at < n && isxdigit((unsigned char)p[at]); d++, at++)
                        v = v * 16 + (isdigit((unsigned char)p[at]) ? p[at] - '0' : (tolower(p[at]) - 'a' + 10));
                    c = d > 0 ? (char)v : 'x';
                    break;
                }
                default:
                    if (const char* m = e != '\0' ? strchr(kCopyEsc, e) : nullptr; m != nullptr) {
                        c = kCopyCtl[m - kCopyEsc];
                    } else if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int d = 1; d < 3 && at < n && p[at] >= '0' && p[at] <= '7'; d++, at++)
                            v = v * 8 + (p[at] - '0');
                        c = (char)v;
                    } else {
                        c = e;
                    }
                }
            }
            out[w++] = c;
        }
        row->v[k] = out;
        row->len[k] = null ? -1 : w;
        k++;
        if (at >= n)
            break;
        at++; // the tab
    }
    return k == want;
}

/* A binary COPY row at p (n bytes; the first also carries the stream's header, skipped when
 * *header): false for a row that does not read; *end true for the trailer. */
bool copy_binary_row(const char* p, int n, int want, bool* header, pq_copy_row* row, bool* end) {
    static const char kSig[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
    int at = 0;
    if (*header) {
        if (n < 19 || memcmp(p, kSig, 11) != 0)
            return false;
        const uint32_t ext = be32(p + 15);
        if (ext > (uint32_t)(n - 19))
            return false;
        at = 19 + (int)ext;
        *header = false;
    }
    if (n - at < 2)
        return false;
    const int16_t fields = (int16_t)(((uint8_t)p[at] << 8) | (uint8_t)p[at + 1]);
    at += 2;
    *end = fields == -1;
    if (*end)
        return true;
    if (fields != want)
        return false;
    for (int k = 0; k < fields; k++) {
        if (n - at < 4)
            return false;
        const int32_t len = (int32_t)be32(p + at);
        at += 4;
        if (len > n - at)
            return false;
        row->v[k] = p + at;
        row->len[k] = len < 0 ? -1 : len;
        at += len < 0 ? 0 : len;
    }
    return true;
}

/* The query through COPY (...) TO STDOUT, text or binary: the rows streamed as the server
 * writes them, a row a PQgetCopyData call, each decoded into the same targets. */
bool pq_copy_run(PGconn* c, bool binary, bool dbl, bool tss, result* r, bool timed) {
    checksum cs;
    window w(timed);
    const int want = g_cols > 0 ? g_cols : 4;
    const std::string copy = "COPY (" + g_query + ") TO STDOUT" + (binary ? " (FORMAT binary)" : "");
    PGresult* res = PQexec(c, copy.c_str());
    bool ok = PQresultStatus(res) == PGRES_COPY_OUT;
    if (!ok)
        r->error = PQresultErrorMessage(res);
    PQclear(res);
    bool header = binary;
    bool ended = !binary; // the binary stream must end in its trailer
    pq_copy_row row;
    for (;;) {
        char* buf = nullptr;
        const int n = PQgetCopyData(c, &buf, 0);
        if (n < 0) {
            if (n == -2 && r->error.empty())
                r->error = PQerrorMessage(c);
            break;
        }
        bool end = false;
        if (ok) {
            ok = binary ? copy_binary_row(buf, n, want, &header, &row, &end) : copy_text_row(buf, n, want, &row);
            if (!ok)
                r->error = "bad COPY row";
            else if (end)
                ended = true;
            else
                ok = pq_rows(row, binary, dbl, tss, &cs, r);
        }
        PQfreemem(buf);
    }
    while (PGresult* last = PQgetResult(c)) {
        if (PQresultStatus(last) != PGRES_COMMAND_OK && r->error.empty())
            r->error = PQresultErrorMessage(last);
        PQclear(last);
    }
    if (ok && !ended && r->error.empty())
        r->error = "COPY ended without its trailer";
    w.end(r);
    if (timed)
        r->cs = cs;
    return r->error.empty();
}

/* One run of the query: every result read and freed.  Timed when r is. */
bool pq_run(PGconn* c, bool binary, bool dbl, bool tss, pq_mode mode, int chunk, result* r, bool timed) {
    if (mode == pq_mode::cursor)
        return pq_cursor_run(c, binary, dbl, tss, chunk, r, timed);
    if (mode == pq_mode::copy)
        return pq_copy_run(c, binary, dbl, tss, r, timed);
    checksum cs;
    window w(timed);
    if (!PQsendQueryParams(c, g_query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, binary ? 1 : 0)) {
        r->error = PQerrorMessage(c);
        return false;
    }
    bool set = true;
    if (mode == pq_mode::single)
        set = PQsetSingleRowMode(c) == 1;
#ifdef RVI_HAVE_PQ_CHUNKED
    if (mode == pq_mode::chunked)
        set = PQsetChunkedRowsMode(c, chunk) == 1;
#else
    (void)chunk;
#endif
    if (!set)
        r->error = "row mode refused";
    while (PGresult* res = PQgetResult(c)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st != PGRES_TUPLES_OK && st != PGRES_SINGLE_TUPLE
#ifdef RVI_HAVE_PQ_CHUNKED
            && st != PGRES_TUPLES_CHUNK
#endif
        ) {
            if (r->error.empty())
                r->error = PQresultErrorMessage(res);
        } else if (r->error.empty()) {
            pq_rows(pq_result_rows{res}, binary, dbl, tss, &cs, r);
        }
        PQclear(res);
    }
    w.end(r);
    if (timed)
        r->cs = cs;
    return r->error.empty();
}

result read_pg(const std::string& conninfo, bool binary, bool dbl, bool tss, pq_mode mode, int chunk) {
    result r;
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        r.error = PQerrorMessage(c);
        PQfinish(c);
        return r;
    }
    if (pq_run(c, binary, dbl, tss, mode, chunk, &r, false)) // warm-up
        r.ok = pq_run(c, binary, dbl, tss, mode, chunk, &r, true);
    PQfinish(c);
    return r;
}

#endif

/* ------------------------------------------------------------------ driver */

struct options : rvi_bench_proc::server_options, rvi_bench_proc::run_options {
    std::string rvi_batch, rvi_form1;
    long cols = 0;          // --cols: the INTEGER shape of that many columns (0: the mixed one)
    bool roads_all = false; // --roads all: the row-wise and default-C-type readers too
    long rows = -1, array = 1000;
    long msg_kib = 0; // --msg-kib: librvi's answer size per fetch in KiB (0: the session's default)
    bool check = false; // --check 1: a --reader run checks its rows against --rows' checksum
    bool amount_double = false; // --amount double: the amount into a C double
    bool ts_struct = false;     // --ts struct: the timestamp into rvi_timestamp
    options() : run_options(1) {}
};

std::vector<std::string> readers_of(const options& o) {
    std::vector<std::string> v;
    if (!o.pg.empty()) {
        for (const char* m : {"whole", "single", "cursor", "copy"
#ifdef RVI_HAVE_PQ_CHUNKED
                              ,
                              "chunked"
#endif
             })
            for (const char* f : {"text", "binary"})
                v.push_back(std::string("pq-") + m + "-" + f);
    }
    // The default C types deliver the mixed shape's values only as a timestamp structure and the
    // amount as text.
    const bool def_ok = o.cols > 0 || (o.ts_struct && !o.amount_double);
    std::vector<std::string> suffixes = {""};
    if (o.roads_all) {
        suffixes.push_back("-row");
        if (def_ok) {
            suffixes.push_back("-def");
            suffixes.push_back("-row-def");
        }
    }
    const std::pair<const char*, const std::string*> forms[] = {
        {"rvi-", &o.rvi}, {"rvif1-", &o.rvi_form1}, {"rvib-", &o.rvi_batch}};
    for (const auto& f : forms) {
        if (f.second->empty())
            continue;
        for (const std::string& sfx : suffixes) {
            v.push_back(f.first + std::string("1") + sfx);
            if (o.array > 1)
                v.push_back(f.first + std::to_string(o.array) + sfx);
        }
    }
    if (o.cols > 0 && !o.rvi.empty() && o.array > 1)
        for (const std::string& sfx : suffixes)
            v.push_back("rvio-" + std::to_string(o.array) + sfx);
    return v;
}

result run_reader(const options& o, const std::string& name) {
    result r;
    if (name.rfind("rvi", 0) == 0) {
        // rvi-, rvif1-, rvib- or rvio-, the row array, then -row and -def.
        const size_t dash = name.find('-');
        const std::string kind = name.substr(0, dash);
        const std::string* server = kind == "rvi" || kind == "rvio" ? &o.rvi
                                    : kind == "rvif1"               ? &o.rvi_form1
                                    : kind == "rvib"                ? &o.rvi_batch
                                                                    : nullptr;
        char* end = nullptr;
        const long a = dash == std::string::npos ? 0 : strtol(name.c_str() + dash + 1, &end, 10);
        const std::string rest = end != nullptr ? end : "";
        road rd;
        rd.row_wise = rest.find("-row") != std::string::npos;
        rd.def = rest.find("-def") != std::string::npos;
        if (server == nullptr || server->empty() || a < 1 || (kind == "rvio" && o.cols < 1))
            r.error = "no such reader";
        else
            r = read_rvi(*server, o.user, o.pwd, a, o.amount_double, o.ts_struct, o.msg_kib, rd, kind == "rvio",
                         o.rows);
    } else if (name.rfind("pq-", 0) == 0) {
#ifdef RVI_HAVE_LIBPQ
        const bool binary = name.size() > 7 && name.compare(name.size() - 7, 7, "-binary") == 0;
        pq_mode m = name.find("-single-") != std::string::npos    ? pq_mode::single
                    : name.find("-chunked-") != std::string::npos ? pq_mode::chunked
                    : name.find("-cursor-") != std::string::npos  ? pq_mode::cursor
                    : name.find("-copy-") != std::string::npos    ? pq_mode::copy
                                                                  : pq_mode::whole;
        r = read_pg(o.pg, binary, o.amount_double, o.ts_struct, m, (int)o.array);
#else
        r.error = "built without libpq (package libpq-dev)";
#endif
    } else {
        r.error = "no such reader";
    }
    r.reader = name;
    return r;
}

/* The reader in a process of its own: this program with --reader, its result line read back. */
result run_child(char* self, const options& o, const std::string& name) {
    result r;
    r.reader = name;
    std::vector<std::string> args = {self, "--reader", name, "--array", std::to_string(o.array),
                                     "--amount", o.amount_double ? "double" : "text", "--ts",
                                     o.ts_struct ? "struct" : "text", "--msg-kib", std::to_string(o.msg_kib),
                                     "--cols", std::to_string(o.cols), "--rows", std::to_string(o.rows)};
    if (!o.rvi.empty())
        args.insert(args.end(), {"--rvi", o.rvi, "--user", o.user + ":" + o.pwd});
    if (!o.rvi_batch.empty())
        args.insert(args.end(), {"--rvi-batch", o.rvi_batch, "--user", o.user + ":" + o.pwd});
    if (!o.rvi_form1.empty())
        args.insert(args.end(), {"--rvi-form1", o.rvi_form1, "--user", o.user + ":" + o.pwd});
    if (!o.pg.empty())
        args.insert(args.end(), {"--pg", o.pg});
    int status = 0;
    const std::string out = rvi_bench_proc::run_self(args, &status);
    if (status == -1) {
        r.error = "could not start the reader";
        return r;
    }
    char word[16] = {}, err[400] = {};
    unsigned long long rows = 0, sum = 0;
    if (sscanf(out.c_str(), "%15s %*s %llu %lf %lf %lf %llx", word, &rows, &r.cpu, &r.wall, &r.sys, &sum) == 6 &&
        strcmp(word, "result") == 0) {
        r.cs.rows = rows;
        r.cs.h = sum;
        r.ok = true;
    } else if (sscanf(out.c_str(), "error %*s %399[^\n]", err) == 1) {
        r.error = err;
    } else {
        r.error = "reader ended with status " + std::to_string(status);
    }
    return r;
}

/* The checksum every reader must give for the rows --rows and the shape imply. */
uint64_t expected_of(const options& o) {
    return o.cols > 0 ? expected_ints(o.rows, (int)o.cols) : expected_sum(o.rows, o.amount_double, o.ts_struct);
}

int drive(char* self, const options& o) {
    const std::vector<std::string> names = readers_of(o);
    if (names.empty())
        return 2;
    const uint64_t want = expected_of(o);

    rvi_bench_proc::ratio_sets ratio_best(names.size()), ratio_single(names.size()), ratio_copy(names.size());
    int status = 0;
    const std::vector<rvi_bench_proc::figures> f = rvi_bench_proc::run_rounds(
        names, o.rounds, 1e9 / (o.rows > 0 ? (double)o.rows : 1.0),
        [&](long round, size_t i) {
            const result r = run_child(self, o, names[i]);
            if (r.ok && (r.cs.rows != (uint64_t)o.rows || r.cs.h != want)) {
                printf("round %ld: %s read %llu rows, checksum %016llx; expected %ld rows, %016llx\n", round + 1,
                       names[i].c_str(), (unsigned long long)r.cs.rows, (unsigned long long)r.cs.h, o.rows,
                       (unsigned long long)want);
                status = 1;
            }
            return rvi_bench_proc::child_line{r.ok, r.error, r.cpu, r.wall, r.sys};
        },
        [&](const std::vector<double>& cpu, const std::vector<double>&, double best, size_t) {
            double single = -1, copy_bin = -1;
            for (size_t i = 0; i < names.size(); i++) {
                if (cpu[i] < 0)
                    continue;
                if (names[i].find("-single-") != std::string::npos && (single < 0 || cpu[i] < single))
                    single = cpu[i];
                if (names[i] == "pq-copy-binary")
                    copy_bin = cpu[i];
            }
            rvi_bench_proc::add_ratios(cpu, best, &ratio_best);
            rvi_bench_proc::add_ratios(cpu, single, &ratio_single);
            rvi_bench_proc::add_ratios(cpu, copy_bin, &ratio_copy);
        },
        &status);
    printf("%ld rows, %ld round(s), amount as %s, timestamp as %s, expected checksum %016llx\n", o.rows,
           o.rounds, o.amount_double ? "double" : "text", o.ts_struct ? "rvi_timestamp" : "text",
           (unsigned long long)want);
    rvi_bench_proc::print_report({{"reader", 18},
                                  {"CPU ns/row med [range]", 24},
                                  {"of it system", 20},
                                  {"wall ns/row med [range]", 24},
                                  {"x libpq best", 21},
                                  {"x libpq single-row", 21},
                                  {"x binary COPY", 21}},
                                 names, f, "%.1f", {&ratio_best, &ratio_single, &ratio_copy}, "%.3f");
    rvi_bench_proc::print_best_modes(names, f);
    printf("checksums: %s\n", status == 0 ? "every reader gave the expected one" : "MISMATCH or failure");
    return status;
}

int usage() {
    return rvi_bench_proc::usage("rvi_bench_fetch",
                                 "[--rvi-batch HOST:PORT] [--rvi-form1 HOST:PORT] --rows N "
                                 "[--array N] [--rounds R] [--amount text|double] [--ts text|struct] "
                                 "[--msg-kib N] [--cols N] [--roads all] [--reader NAME [--check 1]]");
}

} // namespace

int main(int argc, char** argv) {
    options o;
    const bool taken =
        rvi_bench_proc::take_args(argc, argv, &o, &o, "--reader", [&o](const std::string& a, const std::string& v) {
            if (a == "--rvi-batch")
                o.rvi_batch = v;
            else if (a == "--rvi-form1")
                o.rvi_form1 = v;
            else if (a == "--cols")
                o.cols = rvi_bench_proc::number(v);
            else if (a == "--roads" && (v == "all" || v == "default"))
                o.roads_all = v == "all";
            else if (a == "--rows")
                o.rows = rvi_bench_proc::number(v);
            else if (a == "--array")
                o.array = rvi_bench_proc::number(v);
            else if (a == "--msg-kib")
                o.msg_kib = rvi_bench_proc::number(v);
            else if (a == "--check")
                o.check = v == "1";
            else if (a == "--amount" && (v == "text" || v == "double"))
                o.amount_double = v == "double";
            else if (a == "--ts" && (v == "text" || v == "struct"))
                o.ts_struct = v == "struct";
            else
                return false;
            return true;
        });
    if (!taken || ((!o.rvi.empty() || !o.rvi_batch.empty() || !o.rvi_form1.empty()) && o.user.empty()) ||
        o.cols < 0 || o.cols > 1000)
        return usage();
    g_cols = (int)o.cols;
    if (o.cols > 0)
        g_query = ints_query((int)o.cols);
    if (o.list)
        return rvi_bench_proc::list_names(readers_of(o));
    if (!o.one.empty()) {
        result r = run_reader(o, o.one);
        if (!r.ok) {
            printf("error %s %s\n", o.one.c_str(), r.error.c_str());
            return 1;
        }
        printf("result %s %llu %.9f %.9f %.9f %016llx\n", o.one.c_str(), (unsigned long long)r.cs.rows, r.cpu,
               r.wall, r.sys, (unsigned long long)r.cs.h);
        if (o.check) {
            // Run alone (under callgrind, or a caller's wrapper): the reader's rows are checked
            // here, as the driver checks those of its children.
            const uint64_t want = expected_of(o);
            if (r.cs.rows != (uint64_t)o.rows || r.cs.h != want) {
                printf("error %s read %llu rows, checksum %016llx; expected %ld rows, %016llx\n", o.one.c_str(),
                       (unsigned long long)r.cs.rows, (unsigned long long)r.cs.h, o.rows, (unsigned long long)want);
                return 1;
            }
        }
        return 0;
    }
    if (o.rows < 1 || o.rounds < 1 || o.array < 1 || o.msg_kib < 0 ||
        (o.rvi.empty() && o.rvi_batch.empty() && o.rvi_form1.empty() && o.pg.empty()))
        return usage();
    if (!rvi_bench_proc::libpq_there("rvi_bench_fetch", o))
        return 2;
    return drive(argv[0], o);
}
