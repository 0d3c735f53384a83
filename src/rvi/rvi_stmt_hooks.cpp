// The statement hooks of the session: the table in force and the table of a connection
// without statements.

#include "rvi/rvi_stmt_hooks.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"

#include <atomic>

namespace {

int32_t no_id(const rvi_stmt*, int32_t)
{
    return RVI_STMT_ID_NONE;
}

int32_t no(const rvi_stmt*)
{
    return 0;
}

char* keep_sql(rvi_stmt*, char* sql)
{
    return sql;
}

void nothing(rvi_con*) {}

int32_t nothing_to_rebuild(rvi_con*)
{
    return RVI_WARN_SUCCESS;
}

int32_t no_statement(rvi_con* con, const char*)
{
    rvi_con_add_rec(con, RVI_ERR_NOT_IMPLEMENTED, nullptr);
    return RVSQL_ERROR;
}

void no_code_page(rvi_con*, int32_t) {}

void no_reset(rvi_con*, uint64_t) {}

int64_t no_gen(const rvi_stmt*)
{
    return 0;
}

int32_t none_running(rvi_con*, uint64_t)
{
    return 1;
}

const rvi_stmt_hooks kNone = {
    no_id,
    no,
    no,
    no_gen,
    keep_sql,
    nothing,
    nothing,
    nothing,
    nothing_to_rebuild,
    nothing_to_rebuild, // no setting made by SQL without statements
    none_running,
    no_reset,
    nothing,
    nothing,
    no_statement,
    no_code_page,
    // No statement collaborator of the exchange.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constinit std::atomic<const rvi_stmt_hooks*> g_hooks{&kNone};

} // namespace

extern "C" {

void rvi_set_stmt_hooks(const rvi_stmt_hooks* hooks)
{
    const rvi_stmt_hooks* h = hooks != nullptr ? hooks : &kNone;
    g_hooks.store(h, std::memory_order_release);
    rvi::msg::take_stmt_collaborators(*h);
}

const rvi_stmt_hooks* rvi_stmt_hooks_get(void)
{
    return g_hooks.load(std::memory_order_acquire);
}

} // extern "C"
