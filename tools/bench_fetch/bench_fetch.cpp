/* Client CPU per fetched row: librvi against the protocol peer beside libpq (text and binary
 * results) against PostgreSQL, all reading the same rows into the same C targets.
 *
 * Every reader runs `SELECT id, name, amount, ts FROM t ORDER BY id` (the table has int,
 * varchar(32), numeric(12,2) and timestamp columns) and converts each row into an int32, a
 * char[33] and the amount and timestamp as text ("YYYY-MM-DD HH:MM:SS"): libpq's text mode
 * takes the server's texts, its binary mode formats the binary values in this program, and
 * librvi converts the server's stored forms itself (the peer gives the session that timestamp
 * format).  The figure is the CPU time of this process
 * (getrusage: user + system) from sending the query to the last row, divided by the rows; the
 * servers run in other processes, so their work is not in it.  A checksum over the rows,
 * independent of how each reader spells the decimal and the timestamp, shows that the readers
 * read the same rows.
 *
 *   rvi_bench_fetch --rvi HOST:PORT --user U:P [--pg CONNINFO] [--rows N] [--array N]
 *
 * Prints one line per reader and exits non-zero when a reader fails, reads a row count other
 * than N or a checksum other than the others'. */
#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

const char* const kQuery = "SELECT id, name, amount, ts FROM t ORDER BY id";

struct row_sum {
    uint64_t rows = 0;
    uint64_t sum = 0;
};

uint64_t fnv(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (uint8_t)p[i]) * 1099511628211ull;
    return h;
}

/* The amount in hundredths, whatever the number of fraction digits printed. */
int64_t cents_of(const char* s) {
    bool neg = *s == '-';
    if (neg || *s == '+')
        s++;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    int frac = 0;
    if (*s == '.') {
        s++;
        for (; frac < 2 && *s >= '0' && *s <= '9'; frac++)
            v = v * 10 + (*s++ - '0');
    }
    for (; frac < 2; frac++)
        v *= 10;
    return neg ? -v : v;
}

/* YYYYMMDDHHMMSS from the first fourteen digits of a timestamp text. */
uint64_t stamp_of(const char* s) {
    uint64_t v = 0;
    for (int n = 0; *s && n < 14; s++)
        if (*s >= '0' && *s <= '9') {
            v = v * 10 + (uint64_t)(*s - '0');
            n++;
        }
    return v;
}

void add_row(row_sum* rs, int32_t id, const char* name, const char* amount, const char* ts) {
    uint64_t h = fnv(name, strlen(name));
    h ^= (uint64_t)(uint32_t)id * 0x9E3779B97F4A7C15ull;
    h += (uint64_t)cents_of(amount) * 0xC2B2AE3D27D4EB4Full;
    h ^= stamp_of(ts) * 0x165667B19E3779F9ull;
    rs->sum += h;
    rs->rows++;
}

double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           (double)ru.ru_stime.tv_usec / 1e6;
}

double wall_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

struct result {
    std::string reader;
    bool ok = false;
    std::string error;
    row_sum rs;
    double cpu = 0;
    double wall = 0;
};

/* "YYYY-MM-DD HH:MM:SS" into out (at least 20 bytes); empty for a year outside 0 .. 9999. */
void stamp_text(int64_t y, int64_t m, int64_t d, int64_t hh, int64_t mi, int64_t ss, char* out)
{
    if (y < 0 || y > 9999) {
        out[0] = 0;
        return;
    }
    const int64_t parts[6] = {y, m, d, hh, mi, ss};
    const char seps[6] = {'-', '-', ' ', ':', ':', 0};
    char* o = out;
    for (int i = 0; i < 6; i++) {
        int width = i == 0 ? 4 : 2;
        int64_t v = parts[i];
        for (int k = width - 1; k >= 0; k--, v /= 10)
            o[k] = (char)('0' + v % 10);
        o += width;
        *o++ = seps[i];
    }
}

/* ------------------------------------------------------------------ librvi */

std::string rvi_error(srint2 type, rhandle h) {
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    if (rvi_get_diag_rec(type, h, 1, &native, text, (srint2)sizeof text, &len) < 0)
        return "no diagnostic";
    return std::to_string(native) + " " + std::string((const char*)text);
}

result read_rvi(const std::string& server, const std::string& user, const std::string& pwd, long array) {
    result r;
    r.reader = array > 1 ? "librvi, row array " + std::to_string(array) : "librvi";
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
        std::vector<int32_t> id(n);
        std::vector<char> name(n * 33), amount(n * 32), ts(n * 40);
        std::vector<slength> ind(4 * n);
        bool bound = true;
        if (array > 1)
            bound = rvi_set_stmt_attr(stmt, RVSQL_ATTR_ROW_ARRAY_SIZE, (rpointer)(intptr_t)array, 0) >= 0;
        bound = bound && rvi_bind_col(stmt, 1, RVSQL_C_SLONG, id.data(), 4, &ind[0]) >= 0 &&
                rvi_bind_col(stmt, 2, RVSQL_C_CHAR, name.data(), 33, &ind[n]) >= 0 &&
                rvi_bind_col(stmt, 3, RVSQL_C_CHAR, amount.data(), 32, &ind[2 * n]) >= 0 &&
                rvi_bind_col(stmt, 4, RVSQL_C_CHAR, ts.data(), 40, &ind[3 * n]) >= 0;
        if (!bound) {
            r.error = "bind: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
        } else {
            double c0 = cpu_seconds(), w0 = wall_seconds();
            srint2 rc = rvi_exec_direct(stmt, kQuery);
            if (rc < 0)
                r.error = "execute: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
            while (rc >= 0) {
                ulength got = 0;
                rc = rvi_fetch(stmt, &got);
                if (rc == RVSQL_NO_DATA)
                    break;
                if (rc < 0) {
                    r.error = "fetch: " + rvi_error(RVSQL_HANDLE_STMT, stmt);
                    break;
                }
                for (ulength i = 0; i < got; i++)
                    add_row(&r.rs, id[i], &name[i * 33], &amount[i * 32], &ts[i * 40]);
            }
            r.cpu = cpu_seconds() - c0;
            r.wall = wall_seconds() - w0;
            r.ok = r.error.empty();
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
 * text with dscale fraction digits.  False on a malformed value. */
bool numeric_text(const char* v, int len, char* out, size_t cap) {
    if (len < 8)
        return false;
    int ndigits = (int16_t)be16(v), weight = (int16_t)be16(v + 2), sign = be16(v + 4), dscale = (int16_t)be16(v + 6);
    if (ndigits < 0 || dscale < 0 || len < 8 + 2 * ndigits || sign == 0xC000)
        return false;
    auto digit = [&](int i) { return i >= 0 && i < ndigits ? (int)be16(v + 8 + 2 * i) : 0; };
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 < cap)
            out[o++] = c;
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
    out[o] = 0;
    return true;
}

/* Microseconds since 2000-01-01 as "YYYY-MM-DD HH:MM:SS". */
void timestamp_text(int64_t us, char* out, size_t cap) {
    int64_t secs = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t sod = secs - days * 86400;
    /* Civil date of a day count from 1970-01-01 (days from 2000-01-01 moved by 10,957). */
    int64_t z = days + 10957 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        y++;
    if (cap < 20) {
        if (cap > 0)
            out[0] = 0;
        return;
    }
    stamp_text(y, m, d, sod / 3600, sod / 60 % 60, sod % 60, out);
}

result read_pg(const std::string& conninfo, bool binary) {
    result r;
    r.reader = binary ? "libpq binary" : "libpq text";
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        r.error = PQerrorMessage(c);
        PQfinish(c);
        return r;
    }
    double c0 = cpu_seconds(), w0 = wall_seconds();
    PGresult* res = PQexecParams(c, kQuery, 0, nullptr, nullptr, nullptr, nullptr, binary ? 1 : 0);
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        r.error = PQresultErrorMessage(res);
    } else {
        int n = PQntuples(res);
        char name[33], amount[32], ts[40];
        for (int i = 0; i < n && r.error.empty(); i++) {
            int32_t id;
            const char* v0 = PQgetvalue(res, i, 0);
            const char* v1 = PQgetvalue(res, i, 1);
            int l1 = PQgetlength(res, i, 1);
            if (l1 > 32)
                l1 = 32;
            memcpy(name, v1, (size_t)l1);
            name[l1] = 0;
            if (binary) {
                id = (int32_t)be32(v0);
                if (!numeric_text(PQgetvalue(res, i, 2), PQgetlength(res, i, 2), amount, sizeof amount))
                    r.error = "bad numeric";
                timestamp_text((int64_t)be64(PQgetvalue(res, i, 3)), ts, sizeof ts);
            } else {
                id = (int32_t)strtol(v0, nullptr, 10);
                snprintf(amount, sizeof amount, "%s", PQgetvalue(res, i, 2));
                snprintf(ts, sizeof ts, "%s", PQgetvalue(res, i, 3));
            }
            add_row(&r.rs, id, name, amount, ts);
        }
    }
    PQclear(res);
    r.cpu = cpu_seconds() - c0;
    r.wall = wall_seconds() - w0;
    r.ok = r.error.empty();
    PQfinish(c);
    return r;
}

#endif

int usage() {
    fprintf(stderr, "usage: rvi_bench_fetch --rvi HOST:PORT --user NAME:PASSWORD [--pg CONNINFO] [--rows N] "
                    "[--array N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string rvi_server, user, pwd, pg;
    long rows = -1, array = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--rvi")
            rvi_server = v;
        else if (a == "--user") {
            size_t c = v.find(':');
            if (c == std::string::npos)
                return usage();
            user = v.substr(0, c);
            pwd = v.substr(c + 1);
        } else if (a == "--pg")
            pg = v;
        else if (a == "--rows")
            rows = strtol(v.c_str(), nullptr, 10);
        else if (a == "--array")
            array = strtol(v.c_str(), nullptr, 10);
        else
            return usage();
    }
    if (rvi_server.empty() || user.empty() || (argc - 1) % 2 != 0)
        return usage();

    std::vector<result> results;
#ifdef RVI_HAVE_LIBPQ
    if (!pg.empty()) {
        results.push_back(read_pg(pg, false));
        results.push_back(read_pg(pg, true));
    }
#else
    if (!pg.empty()) {
        fprintf(stderr, "rvi_bench_fetch: built without libpq (package libpq-dev)\n");
        return 2;
    }
#endif
    results.push_back(read_rvi(rvi_server, user, pwd, 1));
    if (array > 1)
        results.push_back(read_rvi(rvi_server, user, pwd, array));

    int status = 0;
    printf("%-26s %10s %14s %14s %18s\n", "reader", "rows", "CPU ns/row", "wall ns/row", "checksum");
    for (const result& r : results) {
        if (!r.ok) {
            printf("%-26s failed: %s\n", r.reader.c_str(), r.error.c_str());
            status = 1;
            continue;
        }
        double n = r.rs.rows ? (double)r.rs.rows : 1.0;
        printf("%-26s %10llu %14.1f %14.1f %18llx\n", r.reader.c_str(), (unsigned long long)r.rs.rows,
               r.cpu * 1e9 / n, r.wall * 1e9 / n, (unsigned long long)r.rs.sum);
        if (rows >= 0 && r.rs.rows != (uint64_t)rows) {
            printf("  expected %ld rows\n", rows);
            status = 1;
        }
        if (r.rs.sum != results[0].rs.sum || r.rs.rows != results[0].rs.rows) {
            printf("  rows differ from %s's\n", results[0].reader.c_str());
            status = 1;
        }
    }
    return status;
}
