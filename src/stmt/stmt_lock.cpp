// The call lock of a statement: one public call on a statement at a time, recursive for its
// holder, with the rollback reset that a walk over the connection's statements could not do
// while another thread's call held the lock.  The taking and giving that find the lock free are
// inline in the header; here are the steps past them: the holder's nesting, the wait on the
// lock's word, the wake-up of a sleeper and the rollback mark.

#include "stmt/stmt_lock.h"

#include "rvi.h"
#include "stmt/desc.h"

#include <stdint.h>

#include <atomic>
#include <utility>

namespace {

std::atomic_ref<uint32_t> state(rvi_stmt* stmt)
{
    return std::atomic_ref<uint32_t>(stmt->call_state);
}

bool mine(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->call_owner, __ATOMIC_RELAXED) == rvi_stmt_lock_self();
}

void apply_mark(rvi_stmt* stmt)
{
    if (__atomic_exchange_n(&stmt->reset_pending, 0, __ATOMIC_SEQ_CST) != 0)
        stmt_reset_for_rollback(stmt);
}

// The lock just taken: its holder, and a rollback that passed while another call held it done
// before this call looks.
void take(rvi_stmt* stmt)
{
    __atomic_store_n(&stmt->call_owner, rvi_stmt_lock_self(), __ATOMIC_RELAXED);
    stmt->call_depth = 1;
    if (__atomic_load_n(&stmt->reset_pending, __ATOMIC_SEQ_CST) != 0)
        apply_mark(stmt);
}

bool try_take(rvi_stmt* stmt)
{
    uint32_t expected = RVI_STMT_LOCK_FREE;
    return state(stmt).compare_exchange_strong(expected, RVI_STMT_LOCK_HELD, std::memory_order_seq_cst,
                                               std::memory_order_seq_cst);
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
    stmt->call_state = RVI_STMT_LOCK_FREE;
    stmt->call_depth = 0;
    stmt->call_owner = 0;
    stmt->reset_pending = 0;
}

void rvi_stmt_lock_free(rvi_stmt* stmt)
{
    if (!mine(stmt))
        return;
    stmt->call_depth = 0;
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    if (state(stmt).exchange(RVI_STMT_LOCK_FREE, std::memory_order_seq_cst) == RVI_STMT_LOCK_AWAITED)
        state(stmt).notify_all();
}

void rvi_stmt_lock_enter(rvi_stmt* stmt)
{
    rvi::stmt::lock_enter(stmt);
}

void rvi_stmt_lock_exit(rvi_stmt* stmt)
{
    rvi::stmt::lock_exit(stmt);
}

void rvi_stmt_lock_enter_busy(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return;
    }
    // Marked awaited, so that the holder wakes a sleeper when it lets go; whoever finds the word
    // free takes it (still marked awaited: another thread may be asleep on it).
    while (state(stmt).exchange(RVI_STMT_LOCK_AWAITED, std::memory_order_seq_cst) != RVI_STMT_LOCK_FREE)
        state(stmt).wait(RVI_STMT_LOCK_AWAITED, std::memory_order_relaxed);
    take(stmt);
}

void rvi_stmt_lock_taken_marked(rvi_stmt* stmt)
{
    apply_mark(stmt);
}

void rvi_stmt_lock_exit_marked(rvi_stmt* stmt)
{
    apply_mark(stmt);
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    if (state(stmt).exchange(RVI_STMT_LOCK_FREE, std::memory_order_seq_cst) == RVI_STMT_LOCK_AWAITED)
        rvi_stmt_lock_wake(stmt);
}

void rvi_stmt_lock_wake(rvi_stmt* stmt)
{
    state(stmt).notify_one();
}

int32_t rvi_stmt_lock_try(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return 1;
    }
    if (!try_take(stmt))
        return 0;
    take(stmt);
    return 1;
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
        lock_enter(first_);
    if (second_ != nullptr)
        lock_enter(second_);
}

DescPairLock::~DescPairLock()
{
    if (second_ != nullptr)
        lock_exit(second_);
    if (first_ != nullptr)
        lock_exit(first_);
}

} // namespace rvi::stmt
