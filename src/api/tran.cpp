// The connection-ending calls rvi_logout, rvi_commit, rvi_rollback, rvi_end_tran, rvi_kill_con,
// rvi_con_is_active and rvi_server_is_alive: the trace records around their workers
// (rvi/rvi_tran.h).  Kill and the liveness request are not traced.

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "rvi/rvi_tran.h"

extern "C" {

srint2 rvi_logout(rhcon con)
{
    return rvi::trace::traced(
        "rvi_logout", [&] { return rvi_logout_inner(con); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhcon", "%p", con); });
}

srint2 rvi_commit(rhcon con)
{
    return rvi::trace::traced(
        "rvi_commit", [&] { return rvi_commit_inner(con); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhcon", "%p", con); });
}

srint2 rvi_rollback(rhcon con)
{
    return rvi::trace::traced(
        "rvi_rollback", [&] { return rvi_rollback_inner(con); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhcon", "%p", con); });
}

srint2 rvi_end_tran(srint2 type, rhandle handle, srint2 completion)
{
    return rvi::trace::traced(
        "rvi_end_tran", [&] { return rvi_end_tran_inner(type, handle, completion); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("srint2", "%d(%s)", type, rvi_trc_get_hndl_type(type));
            b.arg("rhandle", "%p", handle);
            b.arg("srint2", "%d", completion);
        });
}

srint4 rvi_server_is_alive(const char* server, urint2 port)
{
    // Traced by hand: the refusal code does not fit the 16 bits of the usual wrapper.
    auto args = [&](rvi::trace::Body& b) {
        b.text("const char*", server);
        b.arg("urint2", "%u", static_cast<unsigned>(port));
    };
    if (rvi::trace::on()) {
        rvi::trace::Body b;
        b.head("ENTER %s\n", "rvi_server_is_alive");
        args(b);
        b.write();
    }
    srint4 rt = rvi_server_is_alive_inner(server, port);
    if (rvi::trace::on()) {
        rvi::trace::Body b;
        b.head("EXIT %s with return code (%d)\n", "rvi_server_is_alive", rt);
        args(b);
        b.write();
    }
    return rt;
}

srint4 rvi_kill_con(rhcon con)
{
    return rvi_kill_con_inner(con);
}

srint4 rvi_con_is_active(rhcon con)
{
    return rvi_con_is_active_inner(con);
}

} // extern "C"
