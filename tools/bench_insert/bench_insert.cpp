/* Client CPU per inserted row: librvi's array execution, batch execution and fast loader against
 * the protocol peer beside libpq's pipelined prepared INSERT and COPY against PostgreSQL, on the
 * same rows (run by scripts/bench-insert).
 *
 * The table has five columns a int, b bigint, c double, d varchar(20), e int; with --cols 7 also
 * f dec(12,2) and g timestamp.  Row i (0 .. N-1) is (i, i * 1000003, i * 0.25, 'row-i', -i,
 * i % 100000 + (i % 97 + 1) / 100, 2024-01-01 00:00:00 + i seconds).  Every writer starts from
 * the same C values in memory:
 *   pq-pipeline   libpq pipeline mode: PQsendQueryPrepared of the prepared INSERT per row, text
 *                 parameters formatted here, PQpipelineSync every --array rows (each sync one
 *                 transaction), the answers of a sync read while the next rows go out
 *   pq-copy       COPY FROM STDIN, text rows formatted here, sent in 64 KiB pieces
 *   pq-prepared   PQexecPrepared per row inside one transaction, a round trip a row (only when
 *                 named with --writers: a minute a million rows)
 *   rvi-array     rvi_exec of the prepared INSERT over parameter arrays of --array rows
 *   rvi-add-batch one row bound once, each row's values copied into it and rvi_exec_add_batch,
 *                 rvi_exec_batch every --array rows
 *   rvi-fldr      the fast loader: rvi_fldr_set, the rows packed here into batch blocks of
 *                 10,000 rows (extended form) each sent with rvi_fldr_insert, the commit
 *                 (block -1) and rvi_fldr_clear
 * Each library starts from the values in the form it takes: libpq's writers from texts made
 * before the timed window (std::to_chars), librvi's from the C values (--values typed, the
 * default: the twin of libpq's text, which the server converts) or from the same texts
 * (--values text: librvi converts them), the fast loader from its packed blocks, made before
 * the window as the texts are.  With --format-in-window 1 the texts and blocks are made inside
 * the window instead, a group of rows at a time, so that those writers pay for the formatting
 * as an application holding C values would.
 *
 * Fairness: each writer runs in its own process (this program started again with --writer),
 * empties the table, runs once untimed (warm-up), empties it again and runs once timed from its
 * first call to the server's last answer; the figure is the CPU time of the process over that
 * window divided by the rows (the servers run in other processes).  After the timed run the
 * rows the server holds are checked: their count and the sums of every column (the sum of the
 * text lengths of d; f in hundredths; g in seconds since 1970) against the generator's.
 *
 *   rvi_bench_insert [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --rows N [--rounds R]
 *                    [--array N] [--values typed|text] [--cols 5|7] [--format-in-window 0|1]
 *                    [--writers "NAME ..."]
 * runs every writer R times (default 7), in an order rotated by one each round, and prints per
 * writer the median and range of CPU and wall time per row and of the ratio to libpq's best
 * mode of the same round, to its pipeline mode and to COPY, and which libpq mode was the best
 * in how many rounds.  Exits non-zero when a writer fails or the server holds other rows.
 *   rvi_bench_insert --writer NAME ...   one writer, one result line (the driver's child).
 *   rvi_bench_insert --list 1 ...        the names of the writers the arguments give. */
#include "insert_rows.h"
#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include "tools/bench_common/bench_clients.h"
#include "tools/bench_common/bench_proc.h"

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
using rvi_bench_proc::spread;
using rvi_bench_rows::Rows;

constexpr int kMaxCols = 7;
constexpr int kCell = 32;          // one text value and its terminator
constexpr int64_t kEpoch = 1704067200; // 2024-01-01 00:00:00 UTC
constexpr int kBlockRows = 10000;  // rows per fast-loader block

/* ------------------------------------------------------------------ rows */

/* The five columns of insert_rows.h and the two more of --cols 7, as C values. */
struct Data {
    const Rows& r;
    int cols;
    std::vector<int64_t> cents;        // f in hundredths
    std::vector<rvi_numeric> num;      // f as the application's decimal structure
    std::vector<rvi_timestamp> stamp;  // g as the application's timestamp structure
    std::vector<int64_t> iff, ig;      // indicators of f and g
    Data(const Rows& rows, int ncols) : r(rows), cols(ncols)
    {
        if (cols < 7)
            return;
        cents.resize(r.n);
        num.resize(r.n);
        stamp.resize(r.n);
        iff.assign(r.n, sizeof(rvi_numeric));
        ig.assign(r.n, sizeof(rvi_timestamp));
        for (int i = 0; i < r.n; ++i) {
            cents[i] = static_cast<int64_t>(i % 100000) * 100 + i % 97 + 1;
            rvi_numeric& n = num[i];
            memset(&n, 0, sizeof n);
            n.precision = 12;
            n.scale = 2;
            n.sign = 1;
            for (int k = 0; k < 8; ++k)
                n.val[k] = static_cast<urbyte>(static_cast<uint64_t>(cents[i]) >> (8 * k));
            stamp[i] = stamp_of(kEpoch + i);
        }
    }
    static rvi_timestamp stamp_of(int64_t secs)
    {
        const int64_t days = secs / 86400, sod = secs % 86400;
        int64_t y, m, d;
        civil(days, &y, &m, &d);
        rvi_timestamp t;
        memset(&t, 0, sizeof t);
        t.year = static_cast<srint2>(y);
        t.month = static_cast<urint2>(m);
        t.day = static_cast<urint2>(d);
        t.hour = static_cast<urint2>(sod / 3600);
        t.minute = static_cast<urint2>(sod / 60 % 60);
        t.second = static_cast<urint2>(sod % 60);
        return t;
    }
};

char* put_uint(char* o, uint64_t v, int width)
{
    for (int k = width - 1; k >= 0; --k, v /= 10)
        o[k] = static_cast<char>('0' + v % 10);
    return o + width;
}

/* "YYYY-MM-DD HH:MM:SS" of seconds from 1970 (19 bytes). */
int stamp_text(int64_t secs, char* out)
{
    const int64_t days = secs / 86400, sod = secs % 86400;
    int64_t y, m, d;
    civil(days, &y, &m, &d);
    char* o = put_uint(out, static_cast<uint64_t>(y), 4);
    *o++ = '-';
    o = put_uint(o, static_cast<uint64_t>(m), 2);
    *o++ = '-';
    o = put_uint(o, static_cast<uint64_t>(d), 2);
    *o++ = ' ';
    o = put_uint(o, static_cast<uint64_t>(sod / 3600), 2);
    *o++ = ':';
    o = put_uint(o, static_cast<uint64_t>(sod / 60 % 60), 2);
    *o++ = ':';
    o = put_uint(o, static_cast<uint64_t>(sod % 60), 2);
    return static_cast<int>(o - out);
}

/* The rows' values as text, as libpq sends them and --values text binds them: per column a cell
 * of kCell bytes a row (the text and its terminator) and the text's length.  By default every
 * text is made before the timed window, so that each library starts from its values in the form
 * it takes (libpq text, librvi C values); with --format-in-window 1 the writers make the texts of
 * each group of rows inside it (ready()), which adds std::to_chars's cost to theirs. */
class TextStore {
  public:
    /* Room for `rows` rows (0 for a writer without texts). */
    TextStore(const Data& dt, bool in_window, int rows) : dt_(dt), in_window_(in_window)
    {
        for (int k = 0; k < dt.cols; ++k) {
            cell_[k].assign(static_cast<size_t>(rows) * kCell, 0);
            len_[k].assign(static_cast<size_t>(rows), 0);
        }
    }
    /* Before the timed window: every text, unless they are made inside it. */
    void before() { fill(0, in_window_ ? 0 : dt_.r.n); }
    /* Inside the window, before rows first .. first + n - 1 are used. */
    void ready(int first, int n) { fill(first, in_window_ ? n : 0); }
    const char* at(int k, int i) const { return &cell_[k][static_cast<size_t>(i) * kCell]; }
    int64_t len(int k, int i) const { return len_[k][static_cast<size_t>(i)]; }
    const int64_t* lens(int k, int i) const { return &len_[k][static_cast<size_t>(i)]; }

  private:
    void fill(int first, int n)
    {
        const Rows& r = dt_.r;
        for (int i = first; i < first + n; ++i) {
            num(0, i, r.a[i]);
            num(1, i, r.b[i]);
            num(2, i, r.c[i]);
            memcpy(cell(3, i), r.text(i), static_cast<size_t>(r.id[i]));
            len_[3][i] = r.id[i];
            num(4, i, r.e[i]);
            if (dt_.cols < 7)
                continue;
            const int64_t c = dt_.cents[i];
            char* e = std::to_chars(cell(5, i), cell(5, i) + kCell - 4, c / 100).ptr;
            *e++ = '.';
            e = put_uint(e, static_cast<uint64_t>(c % 100), 2);
            len_[5][i] = e - cell(5, i);
            len_[6][i] = stamp_text(kEpoch + i, cell(6, i));
        }
    }
    char* cell(int k, int i) { return &cell_[k][static_cast<size_t>(i) * kCell]; }
    template <typename T> void num(int k, int i, T v)
    {
        char* e = std::to_chars(cell(k, i), cell(k, i) + kCell - 1, v).ptr;
        len_[k][i] = e - cell(k, i); // the cells start zeroed: the terminator is there
    }
    const Data& dt_;
    bool in_window_;
    std::vector<char> cell_[kMaxCols];
    std::vector<int64_t> len_[kMaxCols];
};

using rvi_bench_rows::Sums;

/* What the server must hold after a writer: the count and the sums of every column. */
Sums expected_sums(const Data& dt)
{
    Sums s = rvi_bench_rows::sums_of(dt.r);
    if (dt.cols >= 7)
        for (int i = 0; i < dt.r.n; ++i) {
            s.f += dt.cents[i];
            s.g += kEpoch + i;
        }
    return s;
}

/* ------------------------------------------------------------------ timing */

struct Result {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
};

/* The timed window of a writer (tools/bench_common/bench_proc.h); only the timed run's figures
 * are kept. */
struct Window : rvi_bench_proc::window {
    using rvi_bench_proc::window::window;
    void end(Result* r)
    {
        if (timed)
            rvi_bench_proc::window::end(&r->cpu, &r->wall, &r->sys);
    }
};

/* ------------------------------------------------------------------ fast-loader blocks */

/* A packed batch block of rows first..end-1 in the extended form: the 15-byte header (rows,
 * columns, block length, original length, flags 0), the type codes, the column offsets, then per
 * column the all-not-null word 1 and the values (a VARCHAR as blank count, length and bytes; a
 * DEC as its record's length and the record; a TIMESTAMP as the 12-byte form without a zone). */
class Block {
  public:
    const std::vector<uint8_t>& make(const Data& dt, int first, int end)
    {
        static const uint16_t types[kMaxCols] = {7, 8, 11, 2, 7, 9, 16};
        const Rows& r = dt.r;
        const int ncols = dt.cols;
        const size_t rows = static_cast<size_t>(end - first);
        // Room for the largest block of these rows: the buffer is kept from block to block and
        // only grows, so it is allocated (and cleared) once.
        const size_t room = 15 + 6 * kMaxCols + 4 * kMaxCols + rows * (4 + 8 + 8 + 8 + Rows::kText + 4 + 16 + 12);
        if (b_.size() < room)
            b_.resize(room);
        uint8_t* const base = b_.data();
        uint8_t* o = base + 15;
        memcpy(o, types, 2 * static_cast<size_t>(ncols));
        o += 2 * ncols;
        uint8_t* offs = o;
        o += 4 * ncols;
        auto section = [&] {
            const uint32_t at = static_cast<uint32_t>(o - base);
            memcpy(offs, &at, 4);
            offs += 4;
            const int32_t all = 1;
            memcpy(o, &all, 4);
            o += 4;
        };
        auto put32 = [&](int32_t v) {
            memcpy(o, &v, 4);
            o += 4;
        };
        section();
        memcpy(o, &r.a[first], 4 * rows);
        o += 4 * rows;
        section();
        memcpy(o, &r.b[first], 8 * rows);
        o += 8 * rows;
        section();
        memcpy(o, &r.c[first], 8 * rows);
        o += 8 * rows;
        section();
        for (int i = first; i < end; ++i) {
            const int32_t len = static_cast<int32_t>(r.id[i]);
            put32(0); // no trailing blanks
            put32(len);
            memcpy(o, r.text(i), Rows::kText); // the whole cell; the next value overwrites the rest
            o += len;
        }
        section();
        memcpy(o, &r.e[first], 4 * rows);
        o += 4 * rows;
        if (ncols >= 7) {
            section();
            for (int i = first; i < end; ++i) {
                const int32_t n = dec_record(dt.cents[i], o + 4);
                put32(n);
                o += n;
            }
            section();
            for (int i = first; i < end; ++i) {
                const rvi_timestamp& t = dt.stamp[i];
                const uint8_t v[12] = {static_cast<uint8_t>(t.year), static_cast<uint8_t>(t.year >> 8),
                                       static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                                       static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
                                       static_cast<uint8_t>(t.second), 0, 0, 0, 0xE8, 0x03}; // zone 1000: none
                memcpy(o, v, sizeof v);
                o += sizeof v;
            }
        }
        const uint32_t nrows = static_cast<uint32_t>(rows), len = static_cast<uint32_t>(o - base);
        const uint16_t cols = static_cast<uint16_t>(ncols);
        memcpy(base, &nrows, 4);
        memcpy(base + 4, &cols, 2);
        memcpy(base + 6, &len, 4);
        memcpy(base + 10, &len, 4);
        base[14] = 0;
        len_ = len;
        return b_;
    }
    uint32_t size() const { return len_; }

  private:
    /* The stored decimal of a positive number of hundredths: exponent byte 193 + weight, then
     * base-100 digit pairs plus one from the first non-zero pair to the last (0.pairs x
     * 100^(weight + 1)); zero is the single byte 128. */
    static int32_t dec_record(int64_t cents, uint8_t* out)
    {
        if (cents == 0) {
            out[0] = 128;
            return 1;
        }
        uint8_t pairs[10];
        int n = 0;
        for (int64_t v = cents; v != 0; v /= 100)
            pairs[n++] = static_cast<uint8_t>(v % 100); // least significant first; pairs[0] the cents
        const int weight = n - 2;                        // one pair after the point
        int low = 0;
        while (pairs[low] == 0)
            ++low;
        out[0] = static_cast<uint8_t>(193 + weight);
        int k = 1;
        for (int j = n - 1; j >= low; --j)
            out[k++] = static_cast<uint8_t>(pairs[j] + 1);
        return k;
    }
    std::vector<uint8_t> b_;
    uint32_t len_ = 0;
};

/* ------------------------------------------------------------------ librvi */

const char* table_name(int cols) { return cols >= 7 ? "ins7" : "ins5"; }

using rvi_bench_clients::rvi_error;

struct Rvi {
    rvi_bench_rows::Login login;
    rhstmt s = nullptr;
    std::string user;
    const Data& dt;
    TextStore* texts; // --values text; null: typed values
    long array;
    std::string err;
    Block packer; // rvi-fldr: kept from the warm-up, so that the timed run allocates nothing
    // rvi-add-batch with --values text: the one bound row's texts and lengths.
    char cells[kMaxCols][kCell] = {};
    int64_t lens[kMaxCols] = {};
    // rvi-add-batch: the one bound row.
    struct OneRow {
        int32_t a, e;
        int64_t b;
        double c;
        char d[Rows::kText];
        rvi_numeric f;
        rvi_timestamp g;
        int64_t ia, ib, ic, id, ie, iff, ig;
    } one{};

    bool pack_in_window = false; // --format-in-window 1: the fast loader's blocks packed inside it
    Rvi(const Data& d, TextStore* t, long arr) : dt(d), texts(t), array(arr) {}

    bool fail(const char* what)
    {
        err = std::string(what) + ": " + rvi_error(RVSQL_HANDLE_STMT, s);
        return false;
    }
    bool open(const std::string& server, const std::string& u, const std::string& pw)
    {
        if (!login.open(server, u, pw)) {
            err = "no login to " + server;
            return false;
        }
        s = login.s;
        user = u;
        const std::string ddl = std::string("CREATE TABLE IF NOT EXISTS ") + table_name(dt.cols) +
                                "(a INTEGER, b BIGINT, c DOUBLE, d VARCHAR(20), e INTEGER" +
                                (dt.cols >= 7 ? ", f DEC(12,2), g TIMESTAMP)" : ")");
        return rvi_exec_direct(s, ddl.c_str()) == RVSQL_SUCCESS || fail("create");
    }
    bool exec(const std::string& sql) { return rvi_exec_direct(s, sql.c_str()) == RVSQL_SUCCESS || fail(sql.c_str()); }
    bool empty() { return exec(std::string("DELETE FROM ") + table_name(dt.cols)); }
    bool prepare()
    {
        std::string sql = std::string("INSERT INTO ") + table_name(dt.cols) + " VALUES (?, ?, ?, ?, ?";
        sql += dt.cols >= 7 ? ", ?, ?)" : ")";
        return rvi_prepare(s, sql.c_str()) == RVSQL_SUCCESS || fail("prepare");
    }
    bool paramset(long n)
    {
        return rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(static_cast<intptr_t>(n)),
                                 0) == RVSQL_SUCCESS ||
               fail("parameter-set size");
    }
    static constexpr srint2 kSql[kMaxCols] = {RVSQL_INTEGER, RVSQL_BIGINT, RVSQL_DOUBLE, RVSQL_VARCHAR,
                                              RVSQL_INTEGER, RVSQL_DEC,    RVSQL_TIMESTAMP};
    static constexpr ulength kSize[kMaxCols] = {0, 0, 0, 20, 0, 12, 19};
    static constexpr srint2 kScale[kMaxCols] = {0, 0, 0, 0, 0, 2, 0};
    bool bind1(int k, srint2 ctype, const void* data, slength buf_len, const int64_t* ind)
    {
        return rvi_bind_param(s, static_cast<urint2>(k + 1), RVSQL_PARAM_INPUT, ctype, kSql[k], kSize[k],
                              kScale[k], const_cast<void*>(data), buf_len,
                              const_cast<int64_t*>(ind)) == RVSQL_SUCCESS ||
               fail("bind");
    }
    /* Typed arrays from row first on. */
    bool bind_typed(int first)
    {
        if (!dt.r.bind(s, first))
            return fail("bind");
        if (dt.cols < 7)
            return true;
        return bind1(5, RVSQL_C_NUMERIC, &dt.num[first], sizeof(rvi_numeric), &dt.iff[first]) &&
               bind1(6, RVSQL_C_TIMESTAMP, &dt.stamp[first], sizeof(rvi_timestamp), &dt.ig[first]);
    }
    /* Text arrays from row first on: the store's cells, kCell bytes a row. */
    bool bind_text(int first)
    {
        for (int k = 0; k < dt.cols; ++k)
            if (!bind1(k, RVSQL_C_CHAR, texts->at(k, first), kCell, texts->lens(k, first)))
                return false;
        return true;
    }

    /* Parameter arrays of `array` rows, one rvi_exec each. */
    bool run_array(bool timed, Result* res)
    {
        if (!empty() || !prepare() || !paramset(array))
            return false;
        const Rows& r = dt.r;
        if (texts != nullptr)
            texts->before();
        Window w(timed);
        bool ok = true;
        for (int first = 0; first < r.n && ok; first += static_cast<int>(array)) {
            const int n = static_cast<int>(std::min<long>(array, r.n - first));
            if (n != array)
                ok = paramset(n);
            if (texts != nullptr) {
                texts->ready(first, n);
                ok = ok && bind_text(first);
            } else {
                ok = ok && bind_typed(first);
            }
            ok = ok && (rvi_exec(s) == RVSQL_SUCCESS || fail("execute"));
        }
        w.end(res);
        return ok && paramset(1);
    }

    /* One row bound once; each row copied (or formatted) into it and collected. */
    bool run_add_batch(bool timed, Result* res)
    {
        if (!empty() || !prepare() || !paramset(1))
            return false;
        if (texts != nullptr) {
            for (int k = 0; k < dt.cols; ++k)
                if (!bind1(k, RVSQL_C_CHAR, cells[k], kCell, &lens[k]))
                    return false;
            texts->before();
        } else {
            one.ia = 4;
            one.ib = 8;
            one.ic = 8;
            one.ie = 4;
            one.iff = sizeof(rvi_numeric);
            one.ig = sizeof(rvi_timestamp);
            if (!bind1(0, RVSQL_C_SLONG, &one.a, 4, &one.ia) || !bind1(1, RVSQL_C_SBIGINT, &one.b, 8, &one.ib) ||
                !bind1(2, RVSQL_C_DOUBLE, &one.c, 8, &one.ic) ||
                !bind1(3, RVSQL_C_CHAR, one.d, sizeof one.d, &one.id) || !bind1(4, RVSQL_C_SLONG, &one.e, 4, &one.ie))
                return false;
            if (dt.cols >= 7 && (!bind1(5, RVSQL_C_NUMERIC, &one.f, sizeof one.f, &one.iff) ||
                                 !bind1(6, RVSQL_C_TIMESTAMP, &one.g, sizeof one.g, &one.ig)))
                return false;
        }
        const Rows& r = dt.r;
        Window w(timed);
        bool ok = true;
        for (int i = 0; i < r.n && ok; ++i) {
            if (texts != nullptr) {
                if (i % array == 0)
                    texts->ready(i, static_cast<int>(std::min<long>(array, r.n - i)));
                for (int k = 0; k < dt.cols; ++k) {
                    lens[k] = texts->len(k, i);
                    memcpy(cells[k], texts->at(k, i), static_cast<size_t>(lens[k]));
                }
            } else {
                one.a = r.a[i];
                one.b = r.b[i];
                one.c = r.c[i];
                one.id = r.id[i];
                memcpy(one.d, r.text(i), static_cast<size_t>(r.id[i]));
                one.e = r.e[i];
                if (dt.cols >= 7) {
                    one.f = dt.num[i];
                    one.g = dt.stamp[i];
                }
            }
            ok = rvi_exec_add_batch(s) == RVSQL_SUCCESS || fail("add batch");
            if (ok && ((i + 1) % array == 0 || i + 1 == r.n))
                ok = rvi_exec_batch(s) == RVSQL_SUCCESS || fail("execute batch");
        }
        w.end(res);
        return ok;
    }

    /* The fast loader: blocks of kBlockRows rows in the packed batch form. */
    bool run_fldr(bool timed, Result* res)
    {
        if (!empty())
            return false;
        const Rows& r = dt.r;
        // The blocks are the loader's form of the values, as the texts are libpq's: packed before
        // the window unless the texts are made inside it.
        std::vector<std::vector<uint8_t>> ready;
        if (!pack_in_window)
            for (int first = 0; first < r.n; first += kBlockRows) {
                const std::vector<uint8_t>& blk = packer.make(dt, first, std::min(r.n, first + kBlockRows));
                ready.emplace_back(blk.begin(), blk.begin() + packer.size());
            }
        Window w(timed);
        bool ok = rvi_fldr_set(login.con, user.c_str(), table_name(dt.cols), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0,
                               0, 0, 0, nullptr, nullptr, nullptr) == RVSQL_SUCCESS;
        srint4 no = 0;
        for (int first = 0; first < r.n && ok; first += kBlockRows) {
            const uint8_t* blk;
            urint4 len;
            if (pack_in_window) {
                blk = packer.make(dt, first, std::min(r.n, first + kBlockRows)).data();
                len = packer.size();
            } else {
                blk = ready[static_cast<size_t>(no)].data();
                len = static_cast<urint4>(ready[static_cast<size_t>(no)].size());
            }
            ok = rvi_fldr_insert(login.con, no++, blk, len) == RVSQL_SUCCESS;
        }
        srint4 count = -1;
        uint8_t tail[64];
        urint4 tail_len = 0;
        ok = ok && rvi_fldr_insert(login.con, -1, nullptr, 0) == RVSQL_SUCCESS &&
             rvi_fldr_clear(login.con, 0, &count, tail, sizeof tail, &tail_len) == RVSQL_SUCCESS;
        w.end(res);
        if (!ok)
            err = "fast loader: " + rvi_error(RVSQL_HANDLE_DBC, login.con);
        return ok;
    }

    /* The count and sums the server holds. */
    bool sums(Sums* out)
    {
        std::string sql = rvi_bench_rows::kSumsSelect;
        sql += dt.cols >= 7 ? ", sum(CAST(round(f * 100) AS INTEGER)), sum(CAST(strftime('%s', g) AS INTEGER))"
                            : ", 0, 0";
        sql += std::string(" FROM ") + table_name(dt.cols);
        std::string why;
        return rvi_bench_rows::read_sums(s, sql, out, &why) || fail(why.c_str());
    }
};

/* ------------------------------------------------------------------ libpq */

#ifdef RVI_HAVE_LIBPQ
struct Pq : rvi_bench_clients::pq_conn {
    const Data& dt;
    TextStore& texts;
    long array;
    Pq(const Data& d, TextStore& t, long arr) : dt(d), texts(t), array(arr) {}
    bool open(const std::string& conninfo)
    {
        if (!connect(conninfo))
            return false;
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr); // "already exists, skipping"
        const std::string t = table_name(dt.cols);
        std::string ins = "INSERT INTO " + t + " VALUES ($1, $2, $3, $4, $5";
        ins += dt.cols >= 7 ? ", $6, $7)" : ")";
        if (!cmd("CREATE TABLE IF NOT EXISTS " + t + "(a int, b bigint, c double precision, d varchar(20), e int" +
                 (dt.cols >= 7 ? ", f numeric(12,2), g timestamp)" : ")")))
            return false;
        PGresult* r = PQprepare(c, "ins", ins.c_str(), dt.cols, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || fail("prepare", r);
        PQclear(r);
        return ok;
    }
    bool empty() { return cmd(std::string("TRUNCATE ") + table_name(dt.cols)); }

    /* The answers of one sync of `rows` queries: a result and its null per query, then the sync. */
    bool drain(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            PGresult* r = PQgetResult(c);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || fail("insert", r);
            PQclear(r);
            if (!ok)
                return false;
            if ((r = PQgetResult(c)) != nullptr) {
                PQclear(r);
                return fail("insert: more than one result");
            }
        }
        PGresult* r = PQgetResult(c);
        const bool ok = PQresultStatus(r) == PGRES_PIPELINE_SYNC || fail("sync", r);
        PQclear(r);
        return ok;
    }

    bool run_pipeline(bool timed, Result* res)
    {
        if (!empty())
            return false;
        const Rows& r = dt.r;
        const char* vals[kMaxCols];
        texts.before();
        Window w(timed);
        bool ok = PQenterPipelineMode(c) == 1 || fail("pipeline mode");
        int unread = 0; // the queries of the sync before the current one
        for (int first = 0; first < r.n && ok; first += static_cast<int>(array)) {
            const int n = static_cast<int>(std::min<long>(array, r.n - first));
            texts.ready(first, n);
            for (int i = first; i < first + n && ok; ++i) {
                for (int k = 0; k < dt.cols; ++k)
                    vals[k] = texts.at(k, i);
                ok = PQsendQueryPrepared(c, "ins", dt.cols, vals, nullptr, nullptr, 0) == 1 || fail("send");
            }
            ok = ok && (PQpipelineSync(c) == 1 || fail("sync"));
            // One sync's answers stay unread while the next rows go out: the server works on
            // those while this process formats, and neither side's buffers fill.
            if (ok && unread > 0)
                ok = drain(unread);
            unread = n;
        }
        if (ok && unread > 0)
            ok = drain(unread);
        ok = ok && (PQexitPipelineMode(c) == 1 || fail("pipeline mode end"));
        w.end(res);
        return ok;
    }

    bool run_copy(bool timed, Result* res)
    {
        if (!empty())
            return false;
        const Rows& r = dt.r;
        // Lines are built in a 64 KiB piece; each value is moved as its whole 32-byte cell (a
        // pair of vector moves instead of a copy of its length), the slack past the end of the
        // piece taking the overhang.
        std::vector<char> piece((1 << 16) + kMaxCols * kCell);
        const size_t full = 1 << 16;
        size_t at = 0;
        texts.before();
        Window w(timed);
        PGresult* pr = PQexec(c, (std::string("COPY ") + table_name(dt.cols) + " FROM STDIN").c_str());
        bool ok = PQresultStatus(pr) == PGRES_COPY_IN || fail("copy", pr);
        PQclear(pr);
        for (int i = 0; i < r.n && ok; ++i) {
            if (i % array == 0)
                texts.ready(i, static_cast<int>(std::min<long>(array, r.n - i)));
            if (at + kMaxCols * kCell > full) {
                ok = PQputCopyData(c, piece.data(), static_cast<int>(at)) == 1 || fail("copy data");
                at = 0;
            }
            for (int k = 0; k < dt.cols; ++k) {
                memcpy(&piece[at], texts.at(k, i), kCell);
                at += static_cast<size_t>(texts.len(k, i));
                piece[at++] = k + 1 < dt.cols ? '\t' : '\n';
            }
        }
        if (ok && at > 0)
            ok = PQputCopyData(c, piece.data(), static_cast<int>(at)) == 1 || fail("copy data");
        ok = ok && (PQputCopyEnd(c, nullptr) == 1 || fail("copy end"));
        if (ok) {
            pr = PQgetResult(c);
            ok = PQresultStatus(pr) == PGRES_COMMAND_OK || fail("copy", pr);
            PQclear(pr);
        }
        while ((pr = PQgetResult(c)) != nullptr)
            PQclear(pr);
        w.end(res);
        return ok;
    }

    bool run_prepared(bool timed, Result* res)
    {
        if (!empty())
            return false;
        const Rows& r = dt.r;
        const char* vals[kMaxCols];
        texts.before();
        Window w(timed);
        bool ok = cmd("BEGIN");
        for (int i = 0; i < r.n && ok; ++i) {
            texts.ready(i, 1);
            for (int k = 0; k < dt.cols; ++k)
                vals[k] = texts.at(k, i);
            PGresult* pr = PQexecPrepared(c, "ins", dt.cols, vals, nullptr, nullptr, 0);
            ok = PQresultStatus(pr) == PGRES_COMMAND_OK || fail("insert", pr);
            PQclear(pr);
        }
        ok = ok && cmd("COMMIT");
        w.end(res);
        return ok;
    }

    bool sums(Sums* out)
    {
        std::string sql = rvi_bench_rows::kSumsSelect;
        sql += dt.cols >= 7 ? ", sum((f * 100)::bigint), sum(extract(epoch from g))::bigint" : ", 0, 0";
        sql += std::string(" FROM ") + table_name(dt.cols);
        PGresult* r = nullptr;
        if (rvi_bench_rows::read_sums(c, sql, out, &r))
            return true;
        fail("sums", r);
        PQclear(r);
        return false;
    }
};
#endif

/* ------------------------------------------------------------------ driver */

struct Options : rvi_bench_proc::server_options, rvi_bench_proc::run_options {
    std::string writers;
    long rows = 100000, array = 1000;
    int cols = 5;
    bool text = false;
    bool format_in_window = false; // --format-in-window 1: texts made inside the timed window
    Options() : run_options(7) {}
};

std::vector<std::string> writers_of(const Options& o)
{
    std::vector<std::string> all;
    if (!o.writers.empty()) {
        size_t at = 0;
        while (at < o.writers.size()) {
            size_t sp = o.writers.find(' ', at);
            if (sp == std::string::npos)
                sp = o.writers.size();
            if (sp > at)
                all.push_back(o.writers.substr(at, sp - at));
            at = sp + 1;
        }
        return all;
    }
    if (!o.pg.empty())
        all = {"pq-pipeline", "pq-copy"};
    if (!o.rvi.empty())
        for (const char* w : {"rvi-array", "rvi-add-batch", "rvi-fldr"})
            all.push_back(w);
    return all;
}

/* One writer: table emptied, a warm-up run, emptied again, the timed run and the check. */
Result run_writer(const Options& o, const std::string& name)
{
    Result res;
    const Rows rows(static_cast<int>(o.rows));
    const Data dt(rows, o.cols);
    const Sums want = expected_sums(dt);
    const bool texts_needed = name.rfind("pq-", 0) == 0 || (o.text && name != "rvi-fldr");
    TextStore texts(dt, o.format_in_window, texts_needed ? dt.r.n : 0);
    Sums got;
    if (name.rfind("rvi-", 0) == 0) {
        Rvi w(dt, o.text ? &texts : nullptr, o.array);
        w.pack_in_window = o.format_in_window;
        bool (Rvi::*run)(bool, Result*) = name == "rvi-array"       ? &Rvi::run_array
                                          : name == "rvi-add-batch" ? &Rvi::run_add_batch
                                          : name == "rvi-fldr"      ? &Rvi::run_fldr
                                                                    : nullptr;
        if (run == nullptr || o.rvi.empty()) {
            res.error = "no such writer";
            return res;
        }
        const bool ok = w.open(o.rvi, o.user, o.pwd) && (w.*run)(false, &res) && (w.*run)(true, &res) &&
                        w.sums(&got);
        w.empty();
        if (!ok) {
            res.error = w.err;
            return res;
        }
    } else if (name.rfind("pq-", 0) == 0) {
#ifdef RVI_HAVE_LIBPQ
        Pq w(dt, texts, o.array);
        bool (Pq::*run)(bool, Result*) = name == "pq-pipeline" ? &Pq::run_pipeline
                                         : name == "pq-copy"   ? &Pq::run_copy
                                         : name == "pq-prepared" ? &Pq::run_prepared
                                                                 : nullptr;
        if (run == nullptr || o.pg.empty()) {
            res.error = "no such writer";
            return res;
        }
        const bool ok = w.open(o.pg) && (w.*run)(false, &res) && (w.*run)(true, &res) && w.sums(&got);
        if (!ok) {
            res.error = w.err;
            return res;
        }
#else
        res.error = "built without libpq (package libpq-dev)";
        return res;
#endif
    } else {
        res.error = "no such writer";
        return res;
    }
    if (!(got == want)) {
        res.error = "the server holds " + got.text() + "; expected " + want.text();
        return res;
    }
    res.ok = true;
    return res;
}

/* The writer in a process of its own: this program with --writer, its result line read back. */
rvi_bench_proc::child_line run_child(const Options& o, const std::string& name)
{
    std::vector<std::string> args = {"rvi_bench_insert", "--writer", name, "--rows", std::to_string(o.rows),
                                     "--array", std::to_string(o.array), "--values", o.text ? "text" : "typed",
                                     "--cols", std::to_string(o.cols), "--format-in-window",
                                     o.format_in_window ? "1" : "0"};
    o.pass(&args);
    int status = 0;
    const std::string out = rvi_bench_proc::run_self(args, &status);
    return rvi_bench_proc::read_child_line(out, status, "writer");
}

int drive(const Options& o)
{
    const std::vector<std::string> names = writers_of(o);
    if (names.empty())
        return 2;
    rvi_bench_proc::ratio_sets x_best(names.size()), x_pipe(names.size()), x_copy(names.size());
    int status = 0;
    const std::vector<rvi_bench_proc::figures> f = rvi_bench_proc::run_rounds(
        names, o.rounds, 1e9 / static_cast<double>(o.rows),
        [&](long, size_t i) { return run_child(o, names[i]); },
        [&](const std::vector<double>& cpu, const std::vector<double>&, double best, size_t) {
            double pipe = -1, copy = -1;
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] == "pq-pipeline")
                    pipe = cpu[i];
                if (names[i] == "pq-copy")
                    copy = cpu[i];
            }
            rvi_bench_proc::add_ratios(cpu, best, &x_best);
            rvi_bench_proc::add_ratios(cpu, pipe, &x_pipe);
            rvi_bench_proc::add_ratios(cpu, copy, &x_copy);
        },
        &status);
    printf("%ld rows of %d columns, %ld round(s), librvi binds %s values, arrays and syncs of %ld rows, texts made "
           "%s the timed window\n",
           o.rows, o.cols, o.rounds, o.text ? "text" : "typed", o.array, o.format_in_window ? "inside" : "before");
    rvi_bench_proc::print_report({{"writer", 14},
                                  {"CPU ns/row med [range]", 24},
                                  {"of it system", 20},
                                  {"wall ns/row med [range]", 24},
                                  {"x libpq best", 21},
                                  {"x pq-pipeline", 21},
                                  {"x pq-copy", 21}},
                                 names, f, "%.1f", {&x_best, &x_pipe, &x_copy}, "%.3f");
    rvi_bench_proc::print_best_modes(names, f);
    printf("rows: %s\n", status == 0 ? "every writer stored the expected count and sums" : "MISMATCH or failure");
    return status;
}

int usage()
{
    return rvi_bench_proc::usage("rvi_bench_insert",
                                 "--rows N [--rounds R] [--array N] [--values typed|text] "
                                 "[--cols 5|7] [--format-in-window 0|1] [--writers \"NAME ...\"] "
                                 "[--writer NAME] [--list 1]");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool taken =
        rvi_bench_proc::take_args(argc, argv, &o, &o, "--writer", [&o](const std::string& k, const std::string& v) {
            if (k == "--rows")
                o.rows = rvi_bench_proc::number(v);
            else if (k == "--array")
                o.array = rvi_bench_proc::number(v);
            else if (k == "--values" && (v == "typed" || v == "text"))
                o.text = v == "text";
            else if (k == "--cols" && (v == "5" || v == "7"))
                o.cols = v == "7" ? 7 : 5;
            else if (k == "--writers")
                o.writers = v;
            else if (k == "--format-in-window")
                o.format_in_window = v == "1";
            else
                return false;
            return true;
        });
    if (!taken || o.rows < 1 || o.rows > 10000000 || o.rounds < 1 || o.array < 1 ||
        (o.rvi.empty() && o.pg.empty()))
        return usage();
    if (!rvi_bench_proc::libpq_there("rvi_bench_insert", o))
        return 2;
    if (o.list)
        return rvi_bench_proc::list_names(writers_of(o));
    if (!o.one.empty()) {
        const Result r = run_writer(o, o.one);
        return rvi_bench_proc::write_child_line(o.one, {r.ok, r.error, r.cpu, r.wall, r.sys});
    }
    return drive(o);
}
