// Atomic words.  Arithmetic is done on the unsigned type so that it wraps
// (0x7FFFFFFF + 1 gives INT32_MIN) as the hardware does.
#include "os/atomic.h"

namespace {

// Acquire-release order: what a thread wrote before one of these calls is visible to a thread
// whose later call reads the result. The locks below rely on it to hand over the data they guard.
constexpr int kAR = __ATOMIC_ACQ_REL;

inline int32_t add32(volatile int32_t* p, uint32_t v)
{
    return (int32_t)__atomic_add_fetch((volatile uint32_t*)p, v, kAR);
}

inline int64_t add64(volatile int64_t* p, uint64_t v)
{
    return (int64_t)__atomic_add_fetch((volatile uint64_t*)p, v, kAR);
}

} // namespace

extern "C" {

int32_t os_interlock_inc(volatile int32_t* p)
{
    return add32(p, 1u);
}
int32_t os_interlock_dec(volatile int32_t* p)
{
    // Adding 0xFFFFFFFF subtracts 1 modulo 2^32: 5 becomes 4.
    return add32(p, (uint32_t)-1);
}
int32_t os_interlock_add(volatile int32_t* p, int32_t v)
{
    return add32(p, (uint32_t)v);
}
int32_t os_interlock_or(volatile int32_t* p, int32_t mask)
{
    return __atomic_or_fetch(p, mask, kAR);
}
int32_t os_interlock_or_org(volatile int32_t* p, int32_t mask)
{
    return __atomic_fetch_or(p, mask, kAR);
}
int32_t os_interlock_and(volatile int32_t* p, int32_t mask)
{
    return __atomic_and_fetch(p, mask, kAR);
}
int32_t os_interlock_and_org(volatile int32_t* p, int32_t mask)
{
    return __atomic_fetch_and(p, mask, kAR);
}
int32_t os_interlock_read(volatile int32_t* p)
{
    // Reads by adding 0, so the word must be in writable memory.
    return __atomic_fetch_add(p, 0, kAR);
}
int32_t os_interlock_write(volatile int32_t* p, int32_t v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_ACQUIRE);
}
void os_interlock_set(volatile int32_t* p, int32_t v)
{
    (void)__atomic_exchange_n(p, v, __ATOMIC_ACQUIRE);
}
int32_t os_interlock_compare_and_swap(volatile int32_t* p, int32_t expected, int32_t v)
{
    // On failure the builtin stores the value it found in expected; on success expected already
    // equals it. Either way the old value is returned, and the caller compares it with what it
    // expected.
    __atomic_compare_exchange_n(p, &expected, v, false, kAR, __ATOMIC_ACQUIRE);
    return expected;
}
int32_t os_interlock_bool_compare_and_swap(volatile int32_t* p, int32_t expected, int32_t v)
{
    return __atomic_compare_exchange_n(p, &expected, v, false, kAR, __ATOMIC_ACQUIRE) ? 1 : 0;
}
int64_t os_interlock_inc64(volatile int64_t* p)
{
    return add64(p, 1u);
}
int64_t os_interlock_add64(volatile int64_t* p, int64_t v)
{
    return add64(p, (uint64_t)v);
}
int64_t os_interlock_read64(volatile int64_t* p)
{
    return __atomic_fetch_add(p, 0, kAR);
}
int64_t os_interlock_write64(volatile int64_t* p, int64_t v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_ACQUIRE);
}
int64_t os_interlock_compare_and_swap64(volatile int64_t* p, int64_t expected, int64_t v)
{
    __atomic_compare_exchange_n(p, &expected, v, false, kAR, __ATOMIC_ACQUIRE);
    return expected;
}

int32_t os_interlock_lock(volatile int32_t* word, int32_t* fail_cnt)
{
    // Only the caller that moves the word from 0 to 1 holds the lock. While it is held, another
    // caller makes it 2 and must step back to 1.
    if (os_interlock_inc(word) == 1)
        return 1;
    os_interlock_dec(word);
    if (fail_cnt != nullptr)
        (*fail_cnt)++;
    return 0;
}

int32_t os_interlock_lock_no_wait(volatile int32_t* word)
{
    if (os_interlock_inc(word) == 1)
        return 1;
    os_interlock_dec(word);
    return 0;
}

void os_interlock_release(volatile int32_t* word)
{
    os_interlock_dec(word);
}

int32_t os_interlock_s_lock(volatile int32_t* word, int32_t* fail_cnt)
{
    // An exclusive holder's bit 31 makes the sum negative: 0x80000000 becomes 0x80000001, and the
    // decrement below takes that back.
    if (os_interlock_inc(word) >= 0)
        return 1;
    os_interlock_dec(word);
    if (fail_cnt != nullptr)
        (*fail_cnt)++;
    return 0;
}

void os_interlock_s_unlock(volatile int32_t* word)
{
    os_interlock_dec(word);
}

int32_t os_interlock_x_lock_no_wait(volatile int32_t* word)
{
    int32_t old = os_interlock_or_org(word, (int32_t)0x80000000u);
    if (old == 0)
        return 1;
    // With shared holders present (old is 2, say) this call set bit 31 and must clear it. A
    // negative old means the bit belongs to another caller, and clearing it would free that
    // caller's lock.
    if (old > 0)
        os_interlock_and(word, 0x7FFFFFFF);
    return 0;
}

void os_interlock_x_unlock(volatile int32_t* word)
{
    // Clears bit 31 alone, so the increment of a shared attempt still under way stays for its own
    // decrement.
    os_interlock_and(word, 0x7FFFFFFF);
}

} // extern "C"
