/* Indivisible read-modify-write operations on 32- and 64-bit words, and the
 * non-blocking counter-word locks built on them.  Increment, decrement and
 * add return the new value; the _org forms and the exchanges the old one. */
#ifndef RVI_OS_ATOMIC_H
#define RVI_OS_ATOMIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t os_interlock_inc(volatile int32_t* p);
int32_t os_interlock_dec(volatile int32_t* p);
int32_t os_interlock_add(volatile int32_t* p, int32_t v);
int32_t os_interlock_or(volatile int32_t* p, int32_t mask);
int32_t os_interlock_or_org(volatile int32_t* p, int32_t mask);
int32_t os_interlock_and(volatile int32_t* p, int32_t mask);
int32_t os_interlock_and_org(volatile int32_t* p, int32_t mask);
int32_t os_interlock_read(volatile int32_t* p);
int32_t os_interlock_write(volatile int32_t* p, int32_t v);
void os_interlock_set(volatile int32_t* p, int32_t v);
int32_t os_interlock_compare_and_swap(volatile int32_t* p, int32_t expected, int32_t v);
int32_t os_interlock_bool_compare_and_swap(volatile int32_t* p, int32_t expected, int32_t v);
int64_t os_interlock_inc64(volatile int64_t* p);
int64_t os_interlock_add64(volatile int64_t* p, int64_t v);
int64_t os_interlock_read64(volatile int64_t* p);
int64_t os_interlock_write64(volatile int64_t* p, int64_t v);
int64_t os_interlock_compare_and_swap64(volatile int64_t* p, int64_t expected, int64_t v);

/* Counter-word locks: none waits; 1 when taken, 0 otherwise.  The word is 0
 * when free; 1 while a plain lock holds it; as a shared/exclusive lock its
 * low 31 bits count shared holders and bit 31 marks the exclusive one. */
int32_t os_interlock_lock(volatile int32_t* word, int32_t* fail_cnt);
int32_t os_interlock_lock_no_wait(volatile int32_t* word);
void os_interlock_release(volatile int32_t* word);
int32_t os_interlock_s_lock(volatile int32_t* word, int32_t* fail_cnt);
void os_interlock_s_unlock(volatile int32_t* word);
int32_t os_interlock_x_lock_no_wait(volatile int32_t* word);
void os_interlock_x_unlock(volatile int32_t* word);

#ifdef __cplusplus
}
#endif

#endif
