/* Calls in progress on the handles a connection owns beside its statements: LOB locators,
 * BFILEs, objects, object descriptors and explicit descriptors.
 *
 * Such a handle has no call lock of its own (calls on one of them from two threads may run at
 * once, as they touch little shared state), but a logout or the release of its connection
 * frees it with everything else the connection owns.  So every public call on one counts
 * itself on the handle's connection while it runs (ChildCall, taken by the call's worker
 * before its first look at the record), and the release waits until no call is counted
 * before it clears and frees any of these handles (rvi_child_calls_wait).  A call that begins
 * on such a handle while its connection is being released is not allowed (rvi.h), and is not
 * waited for.  The count is one word per connection: the calls of different handles of one
 * connection count together. */
#ifndef RVI_STMT_CHILD_CALL_H
#define RVI_STMT_CHILD_CALL_H

#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The connection a LOB locator, BFILE, object, object descriptor or explicit descriptor
 * belongs to, when handle carries the tag of kind (RVSQL_HANDLE_*); null for any other handle,
 * an implicit descriptor included (its statement's call lock covers it). */
rvi_con* rvi_child_con_of(const void* handle, int32_t kind);
void rvi_child_call_enter(rvi_con* con);
void rvi_child_call_exit(rvi_con* con);
/* Returns once no call on the connection's child handles is in progress. */
void rvi_child_calls_wait(rvi_con* con);

#ifdef __cplusplus
}

namespace rvi::stmt {

// A public call on a child handle, counted on its connection for the life of the object;
// nothing for a handle of another kind or with a wrong tag, which the worker then refuses.
class ChildCall {
  public:
    ChildCall(const void* handle, int32_t kind) : con_(rvi_child_con_of(handle, kind))
    {
        if (con_ != nullptr)
            rvi_child_call_enter(con_);
    }
    ~ChildCall()
    {
        if (con_ != nullptr)
            rvi_child_call_exit(con_);
    }
    ChildCall(const ChildCall&) = delete;
    ChildCall& operator=(const ChildCall&) = delete;

  private:
    rvi_con* con_;
};

} // namespace rvi::stmt

#endif

#endif
