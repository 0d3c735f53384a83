/* Fatal halt: ends the process on an error the common code cannot survive.
 *
 * The halt writes its last lines to the event log, lets a host flush its open files,
 * optionally appends a backtrace of every thread to the log, and ends the process: with exit
 * status 255 (_exit(-1)) for the codes 0, -109 and every positive code, by abort (a core
 * image) for every other negative code.  It never returns and takes no lock. */
#ifndef RVI_ERRLOG_HALT_H
#define RVI_ERRLOG_HALT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The ordinary entry: backtrace allowed, no event id.  msg is written as plain text. */
void zv_sys_halt(const char* msg, int32_t code) __attribute__((noreturn));

/* The worker: bt_request 1 allows the backtrace, 0 refuses it; eid -1 means none. */
void zv_sys_halt_low_inner(const char* msg, int32_t code, int32_t bt_request, int32_t eid)
    __attribute__((noreturn));

/* Appends the backtrace of all threads to ../log/zv_<instance>_<YYYYMM>.log (relative to the
 * working directory); returns the status of closing the pipe, 0 when it cannot be opened. */
int32_t zv_sys_halt_gdb(int32_t bt_request);

#ifdef __cplusplus
}
#endif

#endif
