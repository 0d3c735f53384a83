/* What the client benchmarks (tools/bench_fetch, bench_insert, bench_login, bench_lob,
 * bench_onerow) share about their two clients: the first diagnostic of a librvi handle as text
 * and, when built with libpq (RVI_HAVE_LIBPQ), a libpq connection keeping the text of its last
 * failure. */
#ifndef RVI_TOOLS_BENCH_COMMON_BENCH_CLIENTS_H
#define RVI_TOOLS_BENCH_COMMON_BENCH_CLIENTS_H

#include "rvi.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <string>

namespace rvi_bench_clients {

/* "NATIVE TEXT" of the handle's first diagnostic record; "no diagnostic" when it has none. */
inline std::string rvi_error(srint2 type, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    if (rvi_get_diag_rec(type, h, 1, &native, text, static_cast<srint2>(sizeof text), &len) < 0)
        return "no diagnostic";
    return std::to_string(native) + " " + std::string(reinterpret_cast<const char*>(text));
}

#ifdef RVI_HAVE_LIBPQ
/* A libpq connection: err holds "what: libpq's message" of the last failure. */
struct pq_conn {
    PGconn* c = nullptr;
    std::string err;
    pq_conn() = default;
    pq_conn(const pq_conn&) = delete;
    pq_conn& operator=(const pq_conn&) = delete;
    ~pq_conn()
    {
        if (c != nullptr)
            PQfinish(c);
    }
    bool fail(const std::string& what, const PGresult* r = nullptr)
    {
        err = what + ": " + (r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(c));
        return false;
    }
    /* A statement without rows. */
    bool cmd(const std::string& sql)
    {
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || fail(sql, r);
        PQclear(r);
        return ok;
    }
    bool connect(const std::string& conninfo)
    {
        c = PQconnectdb(conninfo.c_str());
        return PQstatus(c) == CONNECTION_OK || fail("connect");
    }
};
#endif

} // namespace rvi_bench_clients

#endif
