/* Spin lock entry: spins spin_count tries of the OS settings between yields. */
#ifndef RVI_OS_SPIN_H
#define RVI_OS_SPIN_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

void spin2_enter(pthread_spinlock_t* lock);

#ifdef __cplusplus
}
#endif

#endif
