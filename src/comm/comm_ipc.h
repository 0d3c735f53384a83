/* The local IPC transport: a client on the server's host exchanges frames through System V
 * shared memory and semaphores instead of a socket (transport type 2).
 *
 * The server's listener owns a mutex semaphore (key id 4), a 32 KiB listener segment (key id
 * 1) and a "write" and a "read" semaphore (key ids 2 and 3).  A client enters the mutex,
 * writes its process id into the listener segment, wakes the listener and waits for the
 * answer: the serving process's id and the key ids of a private 2 MiB segment and of the
 * channel's two semaphores (or -1, refused).  On the channel the two sides alternate
 * strictly, one frame at a time at offset 0 of the private segment, each signalling its frame
 * on the other's semaphore.  Keys come from ftok over ZV_HOME, else the working directory.
 *
 * The listener's segment and mutex are open to every local user (0666), as every client asks
 * through them; a client writes only its process id there.  Before it writes anything a client
 * checks whose the objects are (its own user's, the superuser's or the key directory owner's),
 * and takes a channel only when other users can neither read nor write its segment nor raise
 * its semaphores: the channel carries every request and answer.  What a client wrote into the
 * channel and the answer did not cover is wiped as the answer comes in.
 *
 * Every wait is bounded.  A call takes one end time when it starts (the handshake the port's
 * connect time-out, a receive its receive time-out, where a login's time-out reaches them) and
 * each of its waits takes only what is left of it; a wait also ends once another thread broke
 * the port (comm_ipc_break, what a kill calls), and once the other side is gone: the listener
 * (the creator of its segment, as the system records it, or no other process attached), or the
 * server of the channel (no other process attached to the channel, or the channel removed).
 * The process id a listener answers with is kept but never watched: nothing vouches for it.
 * Every length read from the segment is checked before use.
 *
 * Semaphore, mutex and connection calls answer 1 or 0; the segment calls 0 or a negative
 * code. */
#ifndef RVI_COMM_COMM_IPC_H
#define RVI_COMM_COMM_IPC_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "mem/memobj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_KEY_LSNR_SEG 1
#define IPC_KEY_LSNR_WRITE 2
#define IPC_KEY_LSNR_READ 3
#define IPC_KEY_LSNR_MUTEX 4

#define IPC_LSNR_SEG_SIZE 32768
#define IPC_CHANNEL_SIZE 2097152 /* one frame, header included */

/* Fields of the listener segment (little-endian i32). */
#define IPC_LSNR_PID_OFF 0
#define IPC_LSNR_SEG_KEY_OFF 4
#define IPC_LSNR_WRITE_KEY_OFF 8
#define IPC_LSNR_READ_KEY_OFF 12
#define IPC_LSNR_REFUSED (-1)

#define IPC_ERR_CREATE (-9728)
#define IPC_ERR_OPEN (-4546)

#define IPC_TOK_DIR_LEN 257
#define IPC_WAIT_SLICE_MS 1000

/* ---- connection and frames ---- */
/* The handshake; 1 connected, 0 failed (also when the port's connect time-out passed or the port
 * was broken meanwhile).  A listener or channel refused for its owner or mode leaves EACCES and
 * the reason in the port's error; other failures leave no error code. */
int32_t comm_ipc_server_connect(comm_port* port);
/* Copies a frame (64 to IPC_CHANNEL_SIZE bytes) into the channel and signals it: 1 or 0.  A
 * longer frame is announced by its header with body length -1 (so that the peer does not
 * wait in vain) and fails. */
int32_t comm_ipc_msg_send(comm_port* port, const uint8_t* frame, uint32_t length);
/* Waits for the peer's frame and copies it into *buffer (capacity bytes) or into a block of
 * exactly the frame's length from mo (mem_malloc_ex without one), which replaces *buffer.
 * 1, or 0: the port was closed meanwhile (its type is set back to 2), the peer announced an
 * oversized frame (*length = 0xFFFFFFFF), a bad length, no block (error 2008), the server gone
 * (ECONNRESET), the receive time-out passed (ETIMEDOUT) or the port broken (ECONNABORTED).  What
 * this side sent last and the frame did not cover is wiped from the channel. */
int32_t comm_ipc_msg_recv(void* env, rt_memobj* mo, comm_port* port, uint32_t* length, uint8_t** buffer,
                          uint32_t capacity);
/* Zeroes the bytes the client's last frame took in the channel segment (its answer, where one
 * came, included): for a frame that carried a secret, once the exchange ended (the peer then
 * waits for the next frame, so the channel is the client's to write). */
void comm_ipc_wipe_sent(comm_port* port);
/* The handle comm_port_break_socket gives for an IPC port: the address of its break mark,
 * tagged so that it reads as no socket (above INT32_MAX); -1 when the address cannot be told
 * apart so.  comm_ipc_break marks the port of such a handle broken (1), else 0; it may be called
 * from any thread while the port exists. */
int64_t comm_ipc_break_handle(const comm_port* port);
int32_t comm_ipc_break(int64_t handle);

/* ---- semaphores: a handle is {key, id} ---- */
int32_t ipc_sema_create(ipc_sem_id* sem, int32_t key_id, int32_t recreate);
int32_t ipc_sema_open(ipc_sem_id* sem, int32_t key_id);
int32_t ipc_sema_p(ipc_sem_id* sem);
int32_t ipc_sema_v(ipc_sem_id* sem);
int32_t ipc_sema_free(ipc_sem_id* sem);

int32_t ipc_mutex_create(ipc_sem_id* mutex, int32_t key_id, int32_t recreate);
int32_t ipc_mutex_open(ipc_sem_id* mutex, int32_t key_id);
int32_t ipc_mutex_enter(ipc_sem_id* mutex);
int32_t ipc_mutex_exit(ipc_sem_id* mutex);
int32_t ipc_mutex_inc(ipc_sem_id* mutex);
int32_t ipc_mutex_close(ipc_sem_id* mutex);
int32_t ipc_mutex_free(ipc_sem_id* mutex);

/* ---- segments ---- */
int32_t ipc_info_create(ipc_info* info, int32_t key_id, int32_t size, int32_t recreate);
int32_t ipc_info_open(ipc_info* info, int32_t key_id, int32_t size);
int32_t ipc_info_attach(ipc_info* info);
void ipc_info_detach(ipc_info* info);
void ipc_info_close_handle(ipc_info* info);
void ipc_info_remove(ipc_info* info);
void ipc_info_init(ipc_info* info);
void ipc_info_deinit(ipc_info* info);

/* The key directory (IPC_TOK_DIR_LEN bytes): 1, or 0 when there is none. */
int32_t ipc_get_tok_dir(char* buffer);
/* Report hook of every failure here; it does nothing. */
void ipc_error(const char* func, const char* step, int32_t key_id);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Checks the frame length a peer announced in the channel's header: the whole frame's
 * length (64 to limit bytes), or -1 when the peer announced an oversized frame, or -2 for
 * any other bad value. */
int64_t ipc_frame_len(const uint8_t* head, uint32_t limit);
} // namespace rvi::comm
#endif

#endif
