// The table of the library's process-wide locks held across a fork.

#include "api/fork.h"

#include "crypto/cyt_lib.h"
#include "mem/ri_alloc.h"
#include "os/fork.h"
#include "os/thread.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "stmt/stmt_lock.h"

namespace {

void mem_take()
{
    ri_mem_fork_take(&rvi_mem_mgmt);
}

void mem_give()
{
    ri_mem_fork_give(&rvi_mem_mgmt);
}

// Outer locks first: the order in which the library nests them.  Start-up holds its lock while
// it makes and fills the module; the service-list lock is held while the service cache is read;
// the others are leaves (none is held while another of the table is taken), the allocation
// registry's the innermost of all.  The libcrypto gate comes after every lock of the table that a
// thread may hold while it calls libcrypto (start-up's lock, for one) and before the two that
// nothing inside libcrypto takes (crypto/cyt_lib.h).  What the child needs of each: its exit
// tears nothing down (but libcrypto's own exit handler runs), a fresh login reads the service
// list and cache, parses the session's date formats through the cache, runs the key exchange
// and the TLS handshake in libcrypto, takes handle records from the stores and statements
// through the cancel gates, and may start a thread.
constexpr os_fork_lock kRows[] = {
    {rvi_init_fork_take, rvi_init_fork_give, nullptr},
    {rvi_mdl_fork_take, rvi_mdl_fork_give, rvi_mdl_fork_give_child},
    {rvi_dtfmt_cache_fork_take, rvi_dtfmt_cache_fork_give, nullptr},
    {rvi_msg_fork_take, rvi_msg_fork_give, nullptr},
    {rvi_stmt_gates_fork_take, rvi_stmt_gates_fork_give, nullptr},
    {rvi_hndl_fork_take, rvi_hndl_fork_give, nullptr},
    {cyt_gate_fork_take, cyt_gate_fork_give, cyt_gate_fork_give_child},
    {os_thread_fork_take, os_thread_fork_give, nullptr},
    {mem_take, mem_give, nullptr},
};

} // namespace

extern "C" {

void rvi_fork_install(void)
{
    os_fork_guard_install(kRows, sizeof kRows / sizeof kRows[0]);
}

} // extern "C"
