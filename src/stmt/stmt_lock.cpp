// The call lock of a statement: one public call on a statement at a time, recursive for its
// holder, with the rollback reset that a walk over the connection's statements could not do
// while another thread's call held the lock.

#include "stmt/stmt_lock.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi.h"
#include "stmt/desc.h"

#include <pthread.h>
#include <stdint.h>

#include <utility>

namespace {

uint64_t self()
{
    return static_cast<uint64_t>(pthread_self());
}

bool mine(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->call_owner, __ATOMIC_RELAXED) == self();
}

void take(rvi_stmt* stmt)
{
    __atomic_store_n(&stmt->call_owner, self(), __ATOMIC_RELAXED);
    stmt->call_depth = 1;
    // A rollback that passed while another call held the lock is done before this call looks.
    if (__atomic_exchange_n(&stmt->reset_pending, 0, __ATOMIC_ACQ_REL) != 0)
        stmt_reset_for_rollback(stmt);
}

void give(rvi_stmt* stmt)
{
    if (__atomic_exchange_n(&stmt->reset_pending, 0, __ATOMIC_ACQ_REL) != 0)
        stmt_reset_for_rollback(stmt);
    stmt->call_depth = 0;
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    os_mutex2_exit(&stmt->call_mutex);
}

rvi_stmt* stmt_of_desc(void* handle)
{
    if (hhead_tag_valid(handle, RVSQL_HANDLE_DESC) == 0)
        return nullptr;
    const auto* desc = static_cast<const rvi_desc*>(handle);
    if (desc->kind < RVI_DESC_IRD || desc->kind > RVI_DESC_APD)
        return nullptr;
    return hhead_tag_valid(desc->owner, RVSQL_HANDLE_STMT) != 0 ? static_cast<rvi_stmt*>(desc->owner) : nullptr;
}

} // namespace

extern "C" {

void rvi_stmt_lock_init(rvi_stmt* stmt)
{
    ri_create_mutex(&rvi_mem_mgmt, &stmt->call_mutex, __FILE__, __LINE__);
    stmt->call_owner = 0;
    stmt->call_depth = 0;
    stmt->reset_pending = 0;
}

void rvi_stmt_lock_free(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        stmt->call_depth = 0;
        __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
        os_mutex2_exit(&stmt->call_mutex);
    }
    ri_free_mutex(&rvi_mem_mgmt, &stmt->call_mutex);
}

void rvi_stmt_lock_enter(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return;
    }
    os_mutex2_enter(&stmt->call_mutex);
    take(stmt);
}

int32_t rvi_stmt_lock_try(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return 1;
    }
    if (os_mutex2_try_enter(&stmt->call_mutex) == 0)
        return 0;
    take(stmt);
    return 1;
}

void rvi_stmt_lock_exit(rvi_stmt* stmt)
{
    if (--stmt->call_depth == 0)
        give(stmt);
}

void rvi_stmt_reset_for_rollback_when_free(rvi_stmt* stmt)
{
    if (mine(stmt)) { // the rollback came from a call on this very statement
        stmt_reset_for_rollback(stmt);
        return;
    }
    // The mark first: a holder that cannot be locked out now finds it when its call ends, or the
    // next call when it begins; one that let go meanwhile leaves the lock to the try below.
    __atomic_store_n(&stmt->reset_pending, 1, __ATOMIC_SEQ_CST);
    if (rvi_stmt_lock_try(stmt) != 0)
        rvi_stmt_lock_exit(stmt); // taking and giving the lock apply the mark
}

} // extern "C"

namespace rvi::stmt {

void* DescCallLock::owner_of(void* handle)
{
    return stmt_of_desc(handle);
}

DescPairLock::DescPairLock(void* a, void* b) : first_(stmt_of_desc(a)), second_(stmt_of_desc(b))
{
    if (first_ == second_)
        second_ = nullptr;
    else if (first_ != nullptr && second_ != nullptr && second_ < first_)
        std::swap(first_, second_);
    if (first_ != nullptr)
        rvi_stmt_lock_enter(first_);
    if (second_ != nullptr)
        rvi_stmt_lock_enter(second_);
}

DescPairLock::~DescPairLock()
{
    if (second_ != nullptr)
        rvi_stmt_lock_exit(second_);
    if (first_ != nullptr)
        rvi_stmt_lock_exit(first_);
}

} // namespace rvi::stmt
