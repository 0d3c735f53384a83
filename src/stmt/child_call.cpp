// The count of calls in progress on a connection's child handles (stmt/child_call.h).

#include "stmt/child_call.h"

#include "rvi/rvi_hhead.h"
#include "stmt/desc.h"
#include "stmt/lob_lctr.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_hndl.h"

#include <atomic>

namespace {

// Set in the count while a release waits, so that the call whose end brings the count to 0
// wakes it; without a waiter a call's end is one atomic subtraction.
constexpr uint32_t kWaiter = 0x80000000u;

std::atomic_ref<uint32_t> count_of(rvi_con* con)
{
    return std::atomic_ref<uint32_t>(con->child_calls);
}

} // namespace

extern "C" {

rvi_con* rvi_child_con_of(const void* handle, int32_t kind)
{
    if (hhead_tag_valid(handle, kind) == 0)
        return nullptr;
    switch (kind) {
    case RVSQL_HANDLE_LOB_LOCATOR:
        return static_cast<const rvi_lob_lctr*>(handle)->con;
    case RVSQL_HANDLE_BFILE:
        return static_cast<const rvi_bfile*>(handle)->con;
    case RVSQL_HANDLE_OBJ:
        return rvi_obj_con(static_cast<const rvi_obj*>(handle));
    case RVSQL_HANDLE_OBJDESC: {
        const auto* d = static_cast<const obj_desc*>(handle);
        while (d != nullptr && d->child != 0)
            d = static_cast<const obj_desc*>(d->owner);
        return d != nullptr ? static_cast<rvi_con*>(d->owner) : nullptr;
    }
    case RVSQL_HANDLE_DESC: {
        const auto* d = static_cast<const rvi_desc*>(handle);
        return d->kind == RVI_DESC_EXPLICIT ? static_cast<rvi_con*>(d->owner) : nullptr;
    }
    default:
        return nullptr;
    }
}

void rvi_child_call_enter(rvi_con* con)
{
    count_of(con).fetch_add(1, std::memory_order_seq_cst);
}

void rvi_child_call_exit(rvi_con* con)
{
    if (count_of(con).fetch_sub(1, std::memory_order_seq_cst) - 1 == kWaiter)
        count_of(con).notify_all();
}

void rvi_child_calls_wait(rvi_con* con)
{
    std::atomic_ref<uint32_t> n = count_of(con);
    uint32_t v = n.fetch_or(kWaiter, std::memory_order_seq_cst) | kWaiter;
    while (v != kWaiter) {
        n.wait(v, std::memory_order_seq_cst);
        v = n.load(std::memory_order_seq_cst);
    }
    n.fetch_and(~kWaiter, std::memory_order_seq_cst);
}

} // extern "C"
