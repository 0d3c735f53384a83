/* Forked children: the process-wide locks held across a fork, and the fork generation.
 *
 * fork() copies the library's memory as it stands into a child with one thread.  A lock that
 * another thread held at that moment stays held in the child for good, and a call of the child
 * that needs it (its exit's tear-down, a fresh login) would wait for ever.  So a table of the
 * process-wide locks a child may need is installed here (os_fork_guard_install): before every
 * fork the forking thread takes each lock of the table in its order, outer first; after the
 * fork each is given back in the reverse order, in the parent and in the child alike.  The
 * table's order must be the order in which the library nests these locks: a thread that holds
 * one of them never waits for one listed before it.
 *
 * The handles a child inherits name sessions of its parent.  The fork generation tells them
 * apart: 0 in the process that loaded the library, one more in each child forked since (the
 * child handler counts it before it gives back the locks).  A record that notes the generation
 * it was made in is inherited when that differs from os_fork_gen().
 *
 * The handlers are registered with pthread_atfork by the first installation and stay for the
 * life of the library (the C library drops them when the library is unloaded).  A child made
 * otherwise than by fork() (a raw clone) runs none of them. */
#ifndef RVI_OS_FORK_H
#define RVI_OS_FORK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*os_fork_fn)(void);

/* One row of the table: take runs before the fork; give after it in the parent; give_child
 * after it in the child (the lock is then the child's thread's, whose thread id is new: a
 * lock whose release checks its owner is made anew instead), and may reset state that a
 * thread of the parent kept (that thread is gone). */
typedef struct os_fork_lock {
    os_fork_fn take;
    os_fork_fn give;
    os_fork_fn give_child;
} os_fork_lock;

/* The generation of this process: written only by the child handler, before anything else of
 * the child runs. */
extern uint32_t os_fork_generation;

static inline uint32_t os_fork_gen(void)
{
    return __atomic_load_n(&os_fork_generation, __ATOMIC_RELAXED);
}

/* Installs the table (n rows; null or 0 rows: none) in place of the one before; the table must
 * stay in place until it is replaced.  0, or -1 when the handlers could not be registered (no
 * table is then in force).  Waits for a fork in progress. */
int32_t os_fork_guard_install(const os_fork_lock* table, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
