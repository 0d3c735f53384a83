/* Process ids and names, starting and stopping processes. */
#ifndef RVI_OS_PROCESS_H
#define RVI_OS_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_PRCS_NO_NAME 100  /* no program name could be found */
#define OS_PRCS_PATH_MAX 256 /* characters of os_prcs_get_real_path */

int32_t os_prcs_get_cur_id(void);
/* Longest program name os_prcs_get_name stores, without its terminator
 * (the name comes from at most 4,095 bytes of link or command line). */
#define OS_PRCS_NAME_MAX 4095

/* File name of the program of process pid (the part after the last '/' of
 * its executable link, else of the first word of its command line),
 * terminated.  buf must have room for the name: at most OS_PRCS_NAME_MAX
 * characters and the terminator.  0, or OS_PRCS_NO_NAME with an empty
 * buffer.  With log_flag 1 an unreadable command line is logged as a
 * warning. */
int32_t os_prcs_get_name(int32_t pid, char* buf, int32_t log_flag);
/* The same into buf of cap bytes: the name is cut to cap - 1 bytes
 * (nothing written and OS_PRCS_NO_NAME when cap is 0). */
int32_t os_prcs_get_name_n(int32_t pid, char* buf, uint32_t cap, int32_t log_flag);
/* 0 when the upper-cased program name contains "ZVSERVER", else
 * OS_PRCS_NO_NAME (logged as an error with log_flag 1). */
int32_t os_prcs_is_zvsvr_prcs(int32_t pid, int32_t log_flag);
/* Full path of the running program into buf (room for OS_PRCS_PATH_MAX + 1
 * bytes); 1 when it has 1 to OS_PRCS_PATH_MAX characters, else 0. */
int32_t os_prcs_get_real_path(char* buf);
/* Starts path with the argument vector (null: the path alone); the child's
 * process id, or -1.  A child that cannot run the program exits with
 * status 127. */
int32_t os_prcs_create(const char* path, char* const argv[]);
/* SIGKILL to pid; the result of kill(), -1 (EINVAL) for pid <= 0. */
int32_t os_prcs_kill(int32_t pid);
/* Without waiting: 0 while the child runs or cannot be waited for, -1 when
 * it ended by a signal, else its exit status. */
int32_t os_prcs_get_exit_code(int32_t pid);

#ifdef __cplusplus
}

namespace rvi::os {
// The name lookup of os_prcs_get_name over explicit sources: the
// executable link and the command-line file.
int32_t prcs_name_from(const char* exe_link, const char* cmdline_path, char* buf, uint32_t cap,
                       int32_t log_flag);
} // namespace rvi::os
#endif

#endif
