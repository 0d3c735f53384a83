// The attribute calls of environments, connections and statements: the trace records around
// their workers (rvi/rvi_env_attr.h, rvi/rvi_con_attr.h, stmt/stmt_attr.h).  The three kinds
// print the same argument lines, with the handle under its kind's word.

#include "rvi.h"
#include "rvi/rvi_con_attr.h"
#include "rvi/rvi_env_attr.h"
#include "rvi/rvi_trace.h"
#include "stmt/stmt_attr.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

namespace {

// The handle's trace word and the attribute name table of a kind.
struct Kind {
    const char* handle_word;
    const char* (*name)(int16_t attr);
};

const Kind kEnv{"rhenv", rvi_trc_get_env_attr};
const Kind kCon{"rhcon", rvi_trc_get_con_attr};
const Kind kStmt{"rhstmt", rvi_trc_get_stmt_attr};

void attr_args(rvi::trace::Body& b, const Kind& k, void* h, int32_t attr, void* value, int32_t len)
{
    b.arg(k.handle_word, "%p", h);
    b.arg("srint4", "%d(%s)", attr, k.name(static_cast<int16_t>(attr)));
    // The value only as an address: a text handed in may be a password or a PIN.
    b.arg("rpointer", "%p", value);
    b.arg("srint4", "%d", len);
}

template <class Work>
srint2 set_call(const char* call, const Kind& k, void* h, srint4 attr, rpointer value, srint4 len, Work work)
{
    return rvi::trace::traced(call, work,
                              [&](rvi::trace::Body& b, bool) { attr_args(b, k, h, attr, value, len); });
}

template <class Work>
srint2 get_call(const char* call, const Kind& k, void* h, srint4 attr, rpointer value, srint4 buf_len,
                srint4* len, Work work)
{
    return rvi::trace::traced(call, work, [&](rvi::trace::Body& b, bool exit) {
        attr_args(b, k, h, attr, value, buf_len);
        if (exit)
            b.arg("srint4*", "%p(%d)", static_cast<void*>(len), len != nullptr ? *len : 0);
        else
            b.arg("srint4*", "%p", static_cast<void*>(len));
    });
}

} // namespace

extern "C" {

srint2 rvi_set_env_attr(rhenv env, srint4 attr, rpointer value, srint4 len)
{
    return set_call("rvi_set_env_attr", kEnv, env, attr, value, len,
                    [&] { return rvi_set_env_attr_inner(env, attr, value, len); });
}

srint2 rvi_get_env_attr(rhenv env, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    return get_call("rvi_get_env_attr", kEnv, env, attr, value, buf_len, len,
                    [&] { return rvi_get_env_attr_inner(env, attr, value, buf_len, len); });
}

srint2 rvi_set_con_attr(rhcon con, srint4 attr, rpointer value, srint4 len)
{
    return set_call("rvi_set_con_attr", kCon, con, attr, value, len,
                    [&] { return rvi_set_con_attr_inner(con, attr, value, len); });
}

srint2 rvi_get_con_attr(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    return get_call("rvi_get_con_attr", kCon, con, attr, value, buf_len, len,
                    [&] { return rvi_get_con_attr_inner(con, attr, value, buf_len, len); });
}

srint2 rvi_set_stmt_attr(rhstmt stmt, srint4 attr, rpointer value, srint4 len)
{
    rvi::stmt::CallLock serial(stmt);
    return set_call("rvi_set_stmt_attr", kStmt, stmt, attr, value, len,
                    [&] { return rvi_set_stmt_attr_inner(stmt, attr, value, len); });
}

srint2 rvi_get_stmt_attr(rhstmt stmt, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    rvi::stmt::CallLock serial(stmt);
    return get_call("rvi_get_stmt_attr", kStmt, stmt, attr, value, buf_len, len,
                    [&] { return rvi_get_stmt_attr_inner(stmt, attr, value, buf_len, len); });
}

} // extern "C"
