/* A duplex channel between two local processes made of two named pipes
 * (FIFOs) in the working directory.  The server reads the "_RD" pipe and
 * writes the "_WR" pipe; the client opens them the other way round.
 * Functions return 1 for success and 0 for failure (errno tells why)
 * unless stated otherwise; none halts the process. */
#ifndef RVI_OS_PIPE_H
#define RVI_OS_PIPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_PIPE_NAME_MAX 128 /* characters of a pipe name */
#define OS_PIPE_PIECE 4096   /* bytes moved by one pipe write or read */

typedef struct os_pipe {
    int32_t rd_fd;                      /* this end reads from it */
    int32_t wr_fd;                      /* this end writes to it */
    char rd_name[OS_PIPE_NAME_MAX + 1]; /* base name + "_RD" */
    char wr_name[OS_PIPE_NAME_MAX + 1]; /* base name + "_WR" */
} os_pipe;

/* Counter in fresh base names, raised before each use. */
extern volatile int32_t pipe_num;

/* Writes a fresh base name "ZV_PIPE_NUMBER_<n>_p<pid>_<tick>" into buf
 * (room for OS_PIPE_NAME_MAX + 1 bytes); returns its length. */
int32_t os_pipe_gen_name_with_pid(int32_t pid, char* buf);
/* Fills both names of the pair from base and creates both FIFOs, readable
 * and writable by the owner only.  When the second cannot be made, the
 * first is removed again. */
int32_t os_pipe_create_server_low(const char* base, os_pipe* pair);
/* Creates a fresh pair; a name that already exists is retried with a new
 * name after 10 ms, three attempts in all. */
int32_t os_pipe_create_server(int32_t pid, os_pipe* pair);
/* Opens the pair (server side or client side from the base name), trying
 * until both pipes open or timeout_ms has passed. */
int32_t os_pipe_open_server(os_pipe* pair, int32_t timeout_ms);
int32_t os_pipe_open_client(const char* base, os_pipe* pair, int32_t timeout_ms);
/* Waits up to timeout_ms for input, then reads once; *count = bytes read. */
int32_t os_pipe_read(os_pipe* pair, void* buf, uint32_t size, uint32_t* count, int32_t timeout_ms);
/* One write; *count = bytes written. */
int32_t os_pipe_write(os_pipe* pair, const void* data, uint32_t len, uint32_t* count);
/* Writes all of data in pieces of OS_PIPE_PIECE bytes, each written whole. */
int32_t os_pipe_send(os_pipe* pair, const void* data, uint32_t len);
/* Reads exactly len bytes: one read up to OS_PIPE_PIECE bytes, else reads
 * until complete, each waiting up to timeout_ms. */
int32_t os_pipe_recv(os_pipe* pair, void* buf, uint32_t len, int32_t timeout_ms);
void os_pipe_close_client(os_pipe* pair);
/* Closes both descriptors; 1 when both closes succeeded. */
int32_t os_pipe_disconnect(os_pipe* pair);
/* Removes both pipes; 1 when both were removed. */
int32_t os_pipe_destroy(os_pipe* pair);
/* Copies the base name (room for OS_PIPE_NAME_MAX + 1 bytes) when both names
 * are pipe names of this layer. */
int32_t os_pipe_get_name(char* buf, const os_pipe* pair);
/* Adds or removes file-status flags on both descriptors. */
int32_t set_os_pipe_flag(os_pipe* pair, int32_t flags);
int32_t clr_os_pipe_flag(os_pipe* pair, int32_t flags);

/* Waits for input on fd until timeout_ms after start_sec (seconds of the
 * wall clock): 0 when input is ready; -1 (errno ETIME) when the time is
 * already up or runs out, or on an error, hang-up or closed descriptor. */
int32_t waitfdtimed(int32_t fd, int64_t start_sec, int32_t timeout_ms);
/* Waits from now, then reads once: bytes read, or -1. */
int64_t readtimed(int32_t fd, void* buf, uint32_t size, int32_t timeout_ms);
/* read() repeated while interrupted. */
int64_t r_read(int32_t fd, void* buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
