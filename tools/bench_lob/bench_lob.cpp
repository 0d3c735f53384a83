/* Client CPU and wall time per MiB of one large LOB value read into the application's memory:
 * librvi against the protocol peer beside libpq against PostgreSQL (run by scripts/bench-lob).
 *
 * The value is the one of tools/bench_common/lob_value.h, of at least --mib MiB, as TEXT (peer:
 * TEXT; PostgreSQL: text) or as a BLOB (peer: BLOB; PostgreSQL: bytea), in row 1 of table big
 * (columns id, c the text, b the bytes); the driver stores it on each server before the rounds
 * (PostgreSQL's columns with STORAGE EXTERNAL: kept whole, uncompressed, as the peer keeps it).
 * Every reader delivers the whole value into one buffer of the application, allocated and
 * touched before its window:
 *   rvi-locator   librvi: the column bound as a LOB locator, rvi_lob_read3 in reads of --piece-kib
 *                 (characters of TEXT, bytes of a BLOB) from where the last one ended
 *   rvi-getdata   librvi: rvi_get_data2 in pieces of --piece-kib until no data is left
 *   rvi-bound     librvi: a column bound to the whole buffer, one fetch
 *   pq-binary     libpq: PQexecParams with binary results, the value copied out of the result
 *   pq-text       libpq: the same with text results (bytea as hex digits, which PQunescapeBytea
 *                 turns into the bytes; text as it is)
 * Fairness: each reader runs in its own process (this program started again with --reader), reads
 * the value once untimed and then once timed; the window runs from the query to the value in the
 * buffer and the statement or result released (rvi_close_cursor, PQclear), and the figures are
 * the CPU time of the process (the servers run in other processes) and the wall time over it,
 * per MiB of the value.  Wall time includes the server's work: the peer's time for a large value
 * shows there.  After the window the buffer is compared with the value this program makes
 * itself; a reader that delivered other bytes fails the run.
 *
 *   rvi_bench_lob [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --kind text|blob|ascii [--write 1]
 *                 [--mib N] [--piece-kib N] [--rounds R] [--load 0]
 * stores the value (unless --load 0), runs every reader R times (default 7) in an order rotated
 * by one each round, and prints per reader the median and range of CPU and wall milliseconds per
 * MiB and of the ratios of CPU and of wall time to libpq's best mode of the round (by CPU).
 *   rvi_bench_lob --reader NAME ...   one reader, one result line (the driver's child).
 *   rvi_bench_lob --list 1 ...        the names of the readers the arguments give.
 *
 * With --write 1 the same value is written instead, into column c (TEXT) or b (BLOB) of row 2 of
 * big, by writers timed and checked the same way (the row read back after the window and compared
 * byte for byte); --kind ascii writes the TEXT value with each of its non-ASCII bytes made a
 * letter (a value of ASCII text of the same length):
 *   rvi-locator   librvi: the column of row 2 (an out-of-row value of 5,000 units set before the
 *                 window) fetched into a locator, one rvi_lob_write of the whole value at 1
 *   rvi-param     librvi: UPDATE big SET c = ? WHERE id = 2 prepared, the value bound whole,
 *                 one rvi_exec
 *   rvi-locator-wide, rvi-param-wide   the same with the text as UTF-16 (rvi_lob_writeW, a
 *                 parameter of C type RVSQL_C_WCHAR), converted before the window
 *   pq-binary     libpq: the same UPDATE through PQexecParams, the value a binary parameter
 * A writer's line also gives the memory its window added at its peak (VmHWM at the window's end,
 * the mark reset at its start, less VmRSS then), in MiB. */
#include "rvi.h"
#include "tools/bench_common/bench_clients.h"
#include "tools/bench_common/bench_proc.h"
#include "tools/bench_common/lob_value.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using rvi_bench_proc::spread;

constexpr size_t kMiB = size_t{1} << 20;

struct Options : rvi_bench_proc::server_options, rvi_bench_proc::run_options {
    bool blob = false;
    bool ascii = false; /* TEXT of ASCII bytes alone (writes) */
    bool write = false; /* the writers instead of the readers */
    bool kind_given = false;
    long mib = 64, piece_kib = 1024;
    bool load = true;
    Options() : run_options(7) {}
};

struct Result {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
    double peak = 0; /* writers: MiB the window added at its peak */
};

/* The value's chunks and bytes, as the options give them. */
int chunks_of(const Options& o)
{
    return rvi_lob_value::chunks_for(o.blob, static_cast<size_t>(o.mib) * kMiB);
}

/* The value the options give: the TEXT one with its non-ASCII bytes made letters for --kind ascii. */
std::string value_for(const Options& o)
{
    std::string v = rvi_lob_value::value_of(o.blob, chunks_of(o));
    if (o.ascii)
        for (char& ch : v)
            if (static_cast<unsigned char>(ch) >= 0x80)
                ch = static_cast<char>('a' + (static_cast<unsigned char>(ch) & 15));
    return v;
}

/* A field of /proc/self/status in MiB (VmRSS, VmHWM). */
double status_mib(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            kib = strtod(line + n + 1, nullptr);
    fclose(f);
    return kib / 1024.0;
}

/* Resets the process's peak of resident memory to what it holds now. */
void reset_peak()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        fputs("5", f);
        fclose(f);
    }
}

using rvi_bench_clients::rvi_error;

/* The application's buffer of the value: touched before the window, so that no reader pays for
 * the first use of its pages. */
struct AppBuffer {
    explicit AppBuffer(size_t n) : size(n), p(new char[n + 1]) { memset(p.get(), 0x5A, n + 1); }
    size_t size;
    std::unique_ptr<char[]> p;
};

/* Whether the `got` bytes of buf are the value; if not, *err says so, after `what` ("delivered"). */
bool same_bytes(const AppBuffer& buf, size_t got, const std::string& want, const char* what, std::string* err)
{
    if (got == want.size() && memcmp(buf.p.get(), want.data(), want.size()) == 0)
        return true;
    size_t at = 0;
    while (at < got && at < want.size() && buf.p[at] == want[at])
        ++at;
    *err = std::string(what) + " " + std::to_string(got) + " bytes of " + std::to_string(want.size()) +
           ", the first wrong one at byte " + std::to_string(at);
    return false;
}

/* ------------------------------------------------------------------ librvi */

struct RviSession {
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    bool in = false;
    ~RviSession()
    {
        if (st != nullptr)
            rvi_free_stmt(st);
        if (in)
            rvi_logout(con);
        if (con != nullptr)
            rvi_free_con(con);
        if (env != nullptr)
            rvi_free_env(env);
    }
    bool open(const Options& o, std::string* err)
    {
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &con) != RVSQL_SUCCESS) {
            *err = "handles";
            return false;
        }
        // The text is the server's UTF-8 byte for byte: no conversion on either side.
        if (rvi_set_con_attr(con, RVSQL_ATTR_CLIENT_CODE,
                             reinterpret_cast<rpointer>(intptr_t{RVSQL_CODE_UTF8}), 0) != RVSQL_SUCCESS) {
            *err = "client code page: " + rvi_error(RVSQL_HANDLE_DBC, con);
            return false;
        }
        in = rvi_login(con, o.rvi.c_str(), o.user.c_str(), o.pwd.c_str()) == RVSQL_SUCCESS;
        if (!in) {
            *err = "login: " + rvi_error(RVSQL_HANDLE_DBC, con);
            return false;
        }
        if (rvi_alloc_stmt(con, &st) != RVSQL_SUCCESS) {
            *err = "statement: " + rvi_error(RVSQL_HANDLE_DBC, con);
            return false;
        }
        return true;
    }
    bool exec(const std::string& sql, std::string* err)
    {
        if (rvi_exec_direct(st, sql.c_str()) == RVSQL_SUCCESS)
            return true;
        *err = sql.substr(0, 60) + ": " + rvi_error(RVSQL_HANDLE_STMT, st);
        return false;
    }
};

const char* column_of(const Options& o)
{
    return o.blob ? "b" : "c";
}

/* One read of the value into buf by the librvi reader `name`; *got the bytes delivered. */
bool rvi_read(RviSession& s, const Options& o, const std::string& name, AppBuffer* buf, size_t* got,
              std::string* err)
{
    *got = 0;
    rvi_close_cursor(s.st);
    rvi_unbind_columns(s.st);
    const std::string sql = std::string("SELECT ") + column_of(o) + " FROM big WHERE id = 1";
    const srint2 ctype = o.blob ? RVSQL_C_BINARY : RVSQL_C_CHAR;
    const size_t piece = static_cast<size_t>(o.piece_kib) * 1024;
    if (name == "rvi-bound") {
        slength ind = 0;
        if (rvi_bind_col(s.st, 1, ctype, buf->p.get(), static_cast<slength>(buf->size + 1), &ind) !=
                RVSQL_SUCCESS ||
            !s.exec(sql, err))
            return false;
        if (rvi_fetch(s.st, nullptr) != RVSQL_SUCCESS) {
            *err = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            return false;
        }
        *got = ind >= 0 ? static_cast<size_t>(ind) : 0;
    } else if (name == "rvi-getdata") {
        if (!s.exec(sql, err))
            return false;
        if (rvi_fetch(s.st, nullptr) != RVSQL_SUCCESS) {
            *err = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            return false;
        }
        for (;;) {
            // Room for a piece and, for text, its terminator, which the next piece overwrites.
            const size_t room = buf->size + 1 - *got;
            slength ind = 0, oct = 0;
            const srint2 rc = rvi_get_data2(
                s.st, 1, ctype, buf->p.get() + *got,
                static_cast<slength>(piece + (o.blob ? 0 : 1) < room ? piece + (o.blob ? 0 : 1) : room), &ind,
                &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
                *err = "get-data: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
                return false;
            }
            *got += static_cast<size_t>(oct);
        }
    } else if (name == "rvi-locator") {
        rhloblctr lob = nullptr;
        if (rvi_alloc_lob_locator(s.st, &lob) != RVSQL_SUCCESS) {
            *err = "locator: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            return false;
        }
        slength ind = 0;
        bool ok = rvi_bind_col(s.st, 1, RVSQL_C_LOB_LOCATOR, &lob, sizeof lob, &ind) == RVSQL_SUCCESS &&
                  s.exec(sql, err);
        if (ok && rvi_fetch(s.st, nullptr) != RVSQL_SUCCESS) {
            *err = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            ok = false;
        }
        slength len = 0;
        if (ok && rvi_lob_get_length(lob, &len) != RVSQL_SUCCESS) {
            *err = "length: " + rvi_error(RVSQL_HANDLE_LOB_LOCATOR, lob);
            ok = false;
        }
        for (urint8 start = 1; ok && start <= static_cast<urint8>(len);) {
            const size_t room = buf->size + 1 - *got;
            slength count = 0, bytes = 0;
            const srint2 rc = rvi_lob_read3(
                lob, start, ctype, 0, buf->p.get() + *got,
                static_cast<slength>(piece + (o.blob ? 0 : 1) < room ? piece + (o.blob ? 0 : 1) : room),
                &count, &bytes);
            if ((rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) || count <= 0) {
                *err = "read from " + std::to_string(start) + ": " + rvi_error(RVSQL_HANDLE_LOB_LOCATOR, lob);
                ok = false;
                break;
            }
            *got += static_cast<size_t>(bytes);
            start += static_cast<urint8>(count);
        }
        rvi_free_lob_locator(lob);
        if (!ok)
            return false;
    } else {
        *err = "no such reader";
        return false;
    }
    rvi_close_cursor(s.st);
    return true;
}

/* Reads row 2's value back (bound column, one fetch) into buf: what a writer left there. */
bool rvi_read_back(RviSession& s, const Options& o, AppBuffer* buf, size_t* got, std::string* err)
{
    rvi_close_cursor(s.st);
    rvi_unbind_columns(s.st);
    slength ind = 0;
    if (rvi_bind_col(s.st, 1, o.blob ? RVSQL_C_BINARY : RVSQL_C_CHAR, buf->p.get(),
                     static_cast<slength>(buf->size + 1), &ind) != RVSQL_SUCCESS ||
        !s.exec(std::string("SELECT ") + column_of(o) + " FROM big WHERE id = 2", err))
        return false;
    if (rvi_fetch(s.st, nullptr) != RVSQL_SUCCESS) {
        *err = "read back: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
        return false;
    }
    *got = ind >= 0 ? static_cast<size_t>(ind) : 0;
    rvi_close_cursor(s.st);
    rvi_unbind_columns(s.st);
    return true;
}

/* One write of the value (v: its bytes, or its UTF-16 for a wide writer) by the librvi writer
 * `name` into row 2, timed by w when given. */
bool rvi_write(RviSession& s, const Options& o, const std::string& name, const std::string& v,
               rvi_bench_proc::window* w, Result* r)
{
    std::string* err = &r->error;
    const bool wide = name.size() > 5 && name.compare(name.size() - 5, 5, "-wide") == 0;
    const srint2 ctype = o.blob ? RVSQL_C_BINARY : wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR;
    rvi_close_cursor(s.st);
    rvi_unbind_columns(s.st);
    // Row 2 holds a value of 5,000 units before each write: out of the row, so that a locator
    // of it names a LOB on the server.
    const std::string before = o.blob ? "zeroblob(5000)" : "substr(hex(zeroblob(2500)), 1, 5000)";
    if (!s.exec(std::string("UPDATE big SET ") + column_of(o) + " = " + before + " WHERE id = 2", err))
        return false;
    bool ok = true;
    if (name.rfind("rvi-locator", 0) == 0) {
        rhloblctr lob = nullptr;
        if (rvi_alloc_lob_locator(s.st, &lob) != RVSQL_SUCCESS) {
            *err = "locator: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            return false;
        }
        slength ind = 0;
        ok = rvi_bind_col(s.st, 1, RVSQL_C_LOB_LOCATOR, &lob, sizeof lob, &ind) == RVSQL_SUCCESS &&
             s.exec(std::string("SELECT ") + column_of(o) + " FROM big WHERE id = 2", err);
        if (ok && rvi_fetch(s.st, nullptr) != RVSQL_SUCCESS) {
            *err = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
            ok = false;
        }
        rvi_close_cursor(s.st);
        rvi_unbind_columns(s.st);
        if (ok) {
            ulength written = 0;
            auto* data = reinterpret_cast<rpointer>(const_cast<char*>(v.data()));
            if (w != nullptr)
                *w = rvi_bench_proc::window(true);
            const srint2 rc = wide ? rvi_lob_writeW(lob, 1, RVSQL_C_CHAR, data, v.size(), &written)
                                   : rvi_lob_write(lob, 1, ctype, data, v.size(), &written);
            if (w != nullptr)
                w->end(&r->cpu, &r->wall, &r->sys);
            if (rc != RVSQL_SUCCESS) {
                *err = "write: " + rvi_error(RVSQL_HANDLE_LOB_LOCATOR, lob);
                ok = false;
            }
        }
        rvi_free_lob_locator(lob);
        return ok;
    }
    if (name.rfind("rvi-param", 0) != 0) {
        *err = "no such writer";
        return false;
    }
    const std::string sql = std::string("UPDATE big SET ") + column_of(o) + " = ? WHERE id = 2";
    slength len = static_cast<slength>(v.size());
    if (rvi_prepare(s.st, sql.c_str()) != RVSQL_SUCCESS ||
        rvi_bind_param(s.st, 1, RVSQL_PARAM_INPUT, ctype, o.blob ? RVSQL_BLOB : RVSQL_TEXT, v.size(), 0,
                       reinterpret_cast<rpointer>(const_cast<char*>(v.data())), len, &len) != RVSQL_SUCCESS) {
        *err = "prepare and bind: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
        return false;
    }
    if (w != nullptr)
        *w = rvi_bench_proc::window(true);
    const srint2 rc = rvi_exec(s.st);
    if (w != nullptr)
        w->end(&r->cpu, &r->wall, &r->sys);
    if (rc != RVSQL_SUCCESS) {
        *err = "execute: " + rvi_error(RVSQL_HANDLE_STMT, s.st);
        ok = false;
    }
    rvi_free_stmt(s.st);
    s.st = nullptr;
    if (rvi_alloc_stmt(s.con, &s.st) != RVSQL_SUCCESS) {
        *err = "statement: " + rvi_error(RVSQL_HANDLE_DBC, s.con);
        ok = false;
    }
    return ok;
}

/* ------------------------------------------------------------------ libpq */

#ifdef RVI_HAVE_LIBPQ
/* A connection to PostgreSQL, or null with *err its message. */
PGconn* pq_open(const Options& o, std::string* err)
{
    PGconn* c = PQconnectdb(o.pg.c_str());
    if (PQstatus(c) == CONNECTION_OK)
        return c;
    *err = PQerrorMessage(c);
    PQfinish(c);
    return nullptr;
}

/* One read of the value into buf by the libpq reader `name` on connection c. */
bool pq_read(PGconn* c, const Options& o, const std::string& name, AppBuffer* buf, size_t* got,
             std::string* err)
{
    *got = 0;
    const bool binary = name == "pq-binary";
    const std::string sql = std::string("SELECT ") + column_of(o) + " FROM big WHERE id = 1";
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, binary ? 1 : 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        *err = std::string("query: ") + PQerrorMessage(c);
        PQclear(r);
        return false;
    }
    const char* v = PQgetvalue(r, 0, 0);
    size_t n = static_cast<size_t>(PQgetlength(r, 0, 0));
    unsigned char* unescaped = nullptr;
    if (o.blob && !binary) {
        unescaped = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
        v = reinterpret_cast<const char*>(unescaped);
    }
    bool ok = v != nullptr && n <= buf->size;
    if (ok) {
        memcpy(buf->p.get(), v, n);
        *got = n;
    } else {
        *err = "the value does not fit the buffer";
    }
    if (unescaped != nullptr)
        PQfreemem(unescaped);
    PQclear(r);
    return ok;
}
/* One write of the value into row 2 by libpq (one binary parameter), timed by w when given. */
bool pq_write(PGconn* c, const Options& o, const std::string& v, rvi_bench_proc::window* w, Result* r)
{
    const std::string sql = std::string("UPDATE big SET ") + column_of(o) + " = $1 WHERE id = 2";
    const char* values[1] = {v.data()};
    const int lengths[1] = {static_cast<int>(v.size())};
    const int formats[1] = {1};
    if (w != nullptr)
        *w = rvi_bench_proc::window(true);
    PGresult* res = PQexecParams(c, sql.c_str(), 1, nullptr, values, lengths, formats, 0);
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (w != nullptr)
        w->end(&r->cpu, &r->wall, &r->sys);
    if (!ok)
        r->error = std::string("update: ") + PQerrorMessage(c);
    return ok;
}

/* Row 2's value read back into buf. */
bool pq_read_back(PGconn* c, const Options& o, AppBuffer* buf, size_t* got, std::string* err)
{
    const std::string sql = std::string("SELECT ") + column_of(o) + " FROM big WHERE id = 2";
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    if (ok) {
        const size_t n = static_cast<size_t>(PQgetlength(r, 0, 0));
        ok = n <= buf->size;
        if (ok) {
            memcpy(buf->p.get(), PQgetvalue(r, 0, 0), n);
            *got = n;
        }
    }
    if (!ok)
        *err = std::string("read back: ") + PQerrorMessage(c);
    PQclear(r);
    return ok;
}
#endif

/* ------------------------------------------------------------------ one reader */

Result run_reader(const Options& o, const std::string& name)
{
    Result r;
    const int chunks = chunks_of(o);
    const std::string want = rvi_lob_value::value_of(o.blob, chunks);
    AppBuffer buf(want.size());
    size_t got = 0;
    if (name.rfind("rvi-", 0) == 0 && !o.rvi.empty()) {
        RviSession s;
        if (!s.open(o, &r.error) || !rvi_read(s, o, name, &buf, &got, &r.error))
            return r;
        rvi_bench_proc::window w(true);
        r.ok = rvi_read(s, o, name, &buf, &got, &r.error);
        w.end(&r.cpu, &r.wall, &r.sys);
    }
#ifdef RVI_HAVE_LIBPQ
    else if (name.rfind("pq-", 0) == 0 && !o.pg.empty()) {
        PGconn* c = pq_open(o, &r.error);
        if (c == nullptr)
            return r;
        if (pq_read(c, o, name, &buf, &got, &r.error)) {
            rvi_bench_proc::window w(true);
            r.ok = pq_read(c, o, name, &buf, &got, &r.error);
            w.end(&r.cpu, &r.wall, &r.sys);
        }
        PQfinish(c);
    }
#endif
    else {
        r.error = "no such reader";
        return r;
    }
    if (r.ok)
        r.ok = same_bytes(buf, got, want, "delivered", &r.error);
    return r;
}

/* ------------------------------------------------------------------ one writer */

Result run_writer(const Options& o, const std::string& name)
{
    Result r;
    const std::string want = value_for(o);
    const bool wide = name.size() > 5 && name.compare(name.size() - 5, 5, "-wide") == 0;
    const std::string sent = wide ? rvi_lob_value::utf16_of(want) : std::string();
    const std::string& v = wide ? sent : want;
    AppBuffer buf(want.size());
    size_t got = 0;
    double rss0 = 0;
    if (name.rfind("rvi-", 0) == 0 && !o.rvi.empty()) {
        RviSession s;
        if (!s.open(o, &r.error) || !rvi_write(s, o, name, v, nullptr, &r))
            return r;
        reset_peak();
        rss0 = status_mib("VmRSS");
        rvi_bench_proc::window w(false);
        r.ok = rvi_write(s, o, name, v, &w, &r);
        r.peak = status_mib("VmHWM") - rss0;
        if (r.ok)
            r.ok = rvi_read_back(s, o, &buf, &got, &r.error);
    }
#ifdef RVI_HAVE_LIBPQ
    else if (name.rfind("pq-", 0) == 0 && !o.pg.empty()) {
        PGconn* c = pq_open(o, &r.error);
        if (c == nullptr)
            return r;
        if (pq_write(c, o, v, nullptr, &r)) {
            reset_peak();
            rss0 = status_mib("VmRSS");
            rvi_bench_proc::window w(false);
            r.ok = pq_write(c, o, v, &w, &r);
            r.peak = status_mib("VmHWM") - rss0;
            if (r.ok)
                r.ok = pq_read_back(c, o, &buf, &got, &r.error);
        }
        PQfinish(c);
    }
#endif
    else {
        r.error = "no such writer";
        return r;
    }
    if (r.ok)
        r.ok = same_bytes(buf, got, want, "the row holds", &r.error);
    return r;
}

/* ------------------------------------------------------------------ the driver */

/* Stores the value on each server: row 1 of big(id, c, b), the kind asked in its column. */
bool load(const Options& o)
{
    const int chunks = chunks_of(o);
    if (!o.rvi.empty()) {
        RviSession s;
        std::string err;
        // The writers need row 2 alone.
        const std::string v = o.write ? "NULL" : rvi_lob_value::sqlite_sql(o.blob, chunks);
        if (!s.open(o, &err) || !s.exec("DROP TABLE IF EXISTS big", &err) ||
            !s.exec("CREATE TABLE big(id INTEGER PRIMARY KEY, c TEXT, b BLOB)", &err) ||
            !s.exec(std::string("INSERT INTO big(id, ") + column_of(o) + ") VALUES(1, " + v + ")", &err) ||
            !s.exec("INSERT INTO big(id) VALUES(2)", &err)) {
            printf("loading the peer: %s\n", err.c_str());
            return false;
        }
    }
#ifdef RVI_HAVE_LIBPQ
    if (!o.pg.empty()) {
        PGconn* c = PQconnectdb(o.pg.c_str());
        const std::string v = o.write ? "NULL" : rvi_lob_value::pg_sql(o.blob, chunks);
        const std::string sql = "SET client_min_messages = warning; DROP TABLE IF EXISTS big; CREATE TABLE "
                                "big(id int PRIMARY KEY, c text, b bytea); "
                                "ALTER TABLE big ALTER c SET STORAGE EXTERNAL, ALTER b SET STORAGE EXTERNAL; "
                                "INSERT INTO big(id, " +
                                std::string(column_of(o)) + ") VALUES(1, " + v + "); INSERT INTO big(id) VALUES(2)";
        PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql.c_str()) : nullptr;
        const bool ok = r != nullptr && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            printf("loading PostgreSQL: %s\n", PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        if (!ok)
            return false;
    }
#endif
    return true;
}

std::vector<std::string> readers_of(const Options& o)
{
    std::vector<std::string> v;
    if (o.write) {
        if (!o.pg.empty())
            v.push_back("pq-binary");
        if (!o.rvi.empty()) {
            v.insert(v.end(), {"rvi-locator", "rvi-param"});
            if (!o.blob)
                v.insert(v.end(), {"rvi-locator-wide", "rvi-param-wide"});
        }
        return v;
    }
    if (!o.pg.empty())
        v.insert(v.end(), {"pq-binary", "pq-text"});
    if (!o.rvi.empty())
        v.insert(v.end(), {"rvi-locator", "rvi-getdata", "rvi-bound"});
    return v;
}

rvi_bench_proc::child_line run_child(const Options& o, const std::string& name, double* peak)
{
    std::vector<std::string> args = {"rvi_bench_lob",
                                     "--reader",
                                     name,
                                     "--write",
                                     o.write ? "1" : "0",
                                     "--kind",
                                     o.blob ? "blob" : o.ascii ? "ascii" : "text",
                                     "--mib",
                                     std::to_string(o.mib),
                                     "--piece-kib",
                                     std::to_string(o.piece_kib)};
    o.pass(&args);
    int status = 0;
    const std::string out = rvi_bench_proc::run_self(args, &status);
    *peak = 0;
    (void)sscanf(out.c_str(), "result %*s %*f %*f %*f %lf", peak);
    return rvi_bench_proc::read_child_line(out, status, "reader");
}

int drive(const Options& o)
{
    if (o.load && !load(o))
        return 1;
    const std::vector<std::string> names = readers_of(o);
    rvi_bench_proc::ratio_sets x_cpu(names.size()), x_wall(names.size()), peak(names.size());
    const double mib =
        static_cast<double>(rvi_lob_value::chunk_bytes(o.blob) * static_cast<size_t>(chunks_of(o))) /
        static_cast<double>(kMiB);
    int status = 0;
    const std::vector<rvi_bench_proc::figures> f = rvi_bench_proc::run_rounds(
        names, o.rounds, 1e3 / mib,
        [&](long, size_t i) {
            double pk = 0;
            const rvi_bench_proc::child_line r = run_child(o, names[i], &pk);
            if (r.ok)
                peak[i].push_back(pk);
            return r;
        },
        [&](const std::vector<double>& cpu, const std::vector<double>& wall, double pq, size_t at) {
            rvi_bench_proc::add_ratios(cpu, pq, &x_cpu);
            rvi_bench_proc::add_ratios(wall, pq > 0 ? wall[at] : -1, &x_wall);
        },
        &status);
    if (o.write)
        printf("%s value of %.2f MiB written, %ld round(s)\n",
               o.blob ? "BLOB" : o.ascii ? "TEXT (ASCII)" : "TEXT", mib, o.rounds);
    else
        printf("%s value of %.2f MiB, pieces of %ld KiB, %ld round(s)\n", o.blob ? "BLOB" : "TEXT", mib,
               o.piece_kib, o.rounds);
    std::vector<rvi_bench_proc::column> cols = {{o.write ? "writer" : "reader", 16},
                                                {"CPU ms/MiB med [range]", 24},
                                                {"of it system", 20},
                                                {"wall ms/MiB med [range]", 24},
                                                {"CPU x libpq best", 20},
                                                {"wall x libpq best", 20}};
    std::vector<const rvi_bench_proc::ratio_sets*> sets = {&x_cpu, &x_wall};
    if (o.write) {
        cols.push_back({"peak MiB above", 16});
        sets.push_back(&peak);
    }
    rvi_bench_proc::print_report(cols, names, f, "%.2f", sets, "%.2f");
    rvi_bench_proc::print_best_modes(names, f);
    return status;
}

int usage()
{
    return rvi_bench_proc::usage("rvi_bench_lob",
                                 "--kind text|blob|ascii [--write 1] [--mib N] [--piece-kib N] [--rounds R] "
                                 "[--load 0] [--reader NAME] [--list 1]");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool taken =
        rvi_bench_proc::take_args(argc, argv, &o, &o, "--reader", [&o](const std::string& k, const std::string& v) {
            if (k == "--kind" && (v == "text" || v == "blob" || v == "ascii")) {
                o.blob = v == "blob";
                o.ascii = v == "ascii";
                o.kind_given = true;
            } else if (k == "--write")
                o.write = v == "1";
            else if (k == "--mib")
                o.mib = rvi_bench_proc::number(v);
            else if (k == "--piece-kib")
                o.piece_kib = rvi_bench_proc::number(v);
            else if (k == "--load")
                o.load = v != "0";
            else
                return false;
            return true;
        });
    if (!taken || !o.kind_given || o.mib < 1 || o.mib > 1024 || o.piece_kib < 1 ||
        o.piece_kib > 1024 * 1024 || o.rounds < 1 || (o.rvi.empty() && o.pg.empty()))
        return usage();
    if (!rvi_bench_proc::libpq_there("rvi_bench_lob", o))
        return 2;
    if (o.list)
        return rvi_bench_proc::list_names(readers_of(o));
    if (o.ascii && !o.write) {
        fprintf(stderr, "rvi_bench_lob: --kind ascii is a value for the writers (--write 1)\n");
        return 2;
    }
    if (!o.one.empty()) {
        const Result r = o.write ? run_writer(o, o.one) : run_reader(o, o.one);
        if (o.write && r.ok) {
            printf("result %s %.9f %.9f %.9f %.3f\n", o.one.c_str(), r.cpu, r.wall, r.sys, r.peak);
            return 0;
        }
        return rvi_bench_proc::write_child_line(o.one, {r.ok, r.error, r.cpu, r.wall, r.sys});
    }
    return drive(o);
}
