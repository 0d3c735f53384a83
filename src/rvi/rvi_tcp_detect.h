/* TCP detection: one background thread per process that tells a slow statement from a dead
 * server or a broken path.
 *
 * With RVI_TCP_DETECT on (the default), a login gives its port receive and send time-outs
 * of 8,000 ms.  When a send or receive times out before any byte of its frame moved, the
 * exchange (rvi/rvi_msg) registers the port here and waits again.  The thread
 * ("rvi_tcp_detect_thread", started by the first environment of the process, stopped by the
 * library's tear-down) probes each server with waiting ports by a fresh TCP connect of
 * 1,000 ms, at most once every 16 s per server, and breaks the connection of a waiting port
 * whose server no longer accepts connections, or that has waited more than DETECT_TIMEOUT / 8
 * times (0: no limit); the blocked call then fails with -70019.  Servers are kept in a
 * 500-cell common hash table (the BKDR fold of "host:port" with the shared bucket rule) and
 * a list, each with the list of its waiting ports; entries live until tear-down.
 *
 * Locks and ownership: the detect mutex guards the hash, the server list, every waiting
 * list and the list the thread is deciding on; the thread touches a port only under it, and
 * only to break its connection (never closing the descriptor) and to unregister it.  A
 * port is registered only while its owner is inside an exchange on it: the exchange ends
 * with rvi_tcp_detect_drop_port, which takes the port off any list itself, so an owner never
 * waits for the thread and may close, reset or free the port as soon as the exchange
 * returned.  A forked child never registers and never touches its parent's lists.
 *
 * The time constants are read through one settings record (rvi_tcp_detect_get_times) that
 * tests scale down; the defaults are the values above. */
#ifndef RVI_RVI_RVI_TCP_DETECT_H
#define RVI_RVI_RVI_TCP_DETECT_H

#include "comm/comm_port.h"
#include "containers/hash.h"
#include "os/event.h"
#include "os/mutex.h"
#include "rvi/rvi_lst.h"

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_TCP_DETECT_HASH_CELLS 500
#define RVI_TCP_DETECT_HOST_MAX 65 /* longest host text an entry keeps */

/* Thread states. */
#define RVI_TCP_DETECT_IDLE 0
#define RVI_TCP_DETECT_RUNNING 1
#define RVI_TCP_DETECT_STOPPING 2

typedef struct rvi_tcp_detect_times {
    uint32_t port_timeout_ms;  /* receive and send time-outs a login gives its port: 8,000 */
    uint32_t probe_age_ms;     /* a server is probed again once its last success is this old: 16,000 */
    uint32_t idle_wait_ms;     /* longest sleep of the thread between registrations: 5,000 */
    uint32_t probe_connect_ms; /* connect time-out of a probe: 1,000 */
} rvi_tcp_detect_times;

/* One server: key host (case-insensitive) and port. */
typedef struct rvi_tcp_detect_ent {
    char host[RVI_TCP_DETECT_HOST_MAX + 1];
    uint16_t port;
    /* Monotonic milliseconds of the last probe that connected; 0 not known to be alive.
     * Written and read by the pass only. */
    int64_t alive_ms;
    rvi_list waiting; /* comm_port elements, linked through detect_prev / detect_next */
    rvi_lnk lnk;      /* the server list */
    struct rvi_tcp_detect_ent* hash_next;
} rvi_tcp_detect_ent;

typedef struct rvi_tcp_detect_info {
    volatile int32_t creator; /* process that started the thread; -1 before */
    volatile int32_t state;   /* RVI_TCP_DETECT_* */
    os_mutex2 mutex;
    os_event2 event;
    hash_table* hash;
    rvi_list servers; /* rvi_tcp_detect_ent elements through lnk */
    rvi_list taken;   /* waiting ports of the entry the thread decides on */
    pthread_t thread;
} rvi_tcp_detect_info;

/* The settings record in force. */
const rvi_tcp_detect_times* rvi_tcp_detect_get_times(void);

/* Sets the state up and starts the thread (once: a running state is left alone).  0, or
 * -1 when the thread could not be started; 0 without a thread when the hash cannot be
 * made.  rvi_tcp_detect_start calls it. */
int32_t rvi_create_tcp_detect_thread(void);
/* The first environment's start: when TCP detection is on and no thread was started in
 * this process (nor inherited from a parent), starts it, once. */
void rvi_tcp_detect_start(void);
rvi_tcp_detect_info* rvi_mdl_get_tcp_detect_info(void);
/* Stops and joins the thread, unregisters every waiting port and frees the entries, the
 * hash, the mutex and the event.  Nothing when the thread never ran, and nothing in a
 * forked child (the lists are its parent's). */
void rvi_destroy_tcp_detect_thread(void);

/* True when TCP detection is on, the port's last error is 110 (timed out), the port is not
 * closed, it has a time-out set for the direction (RVI_DETECT_RECV 0, RVI_DETECT_SEND 1 of
 * rvi/rvi_msg.h), and the failed
 * transfer moved no byte of its frame (a retry would start a frame inside another). */
int32_t rvi_need_comm_again(comm_port* port, int32_t dir);
/* Registers a port whose send or receive timed out (clears its last error first): its
 * wait count grows by one, and a port not registered yet joins the waiting list of its
 * server's entry.  Nothing when detection is off, in a process that did not start the
 * thread, or when the peer's host text is longer than 65 bytes (traced). */
void rvi_add_port_tcp_detect(comm_port* port);
/* The exchange on the port ended: its wait count goes back to 0 and, when it is still
 * registered, it leaves its waiting list. */
void rvi_tcp_detect_drop_port(comm_port* port);
/* Under the detect mutex: from the entry after *cur (the first when null), the next entry
 * with waiting ports; its waiting list moves to *taken and is emptied, and *cur becomes that
 * entry (null at the end, with *taken empty). */
void rvi_tcp_detect_get_port(rvi_tcp_detect_info* info, rvi_tcp_detect_ent** cur, rvi_list* taken);
/* The thread body. */
void* rvi_tcp_detect_thread(void* arg);

#ifdef __cplusplus
}

namespace rvi::tcp_detect {
/* Test seams.  The times record (null: the defaults) must outlive its use. */
void set_times_for_test(const rvi_tcp_detect_times* times);
/* With manual on, the thread makes no pass of its own (a pass in progress is waited out);
 * run_pass_for_test makes one on the calling thread with DETECT_TIMEOUT as set now. */
void set_manual_for_test(bool on);
void run_pass_for_test();
struct stats {
    uint64_t passes;
    uint64_t probes;
};
stats stats_for_test();
/* Waiting ports of the entry of host:port; -1 when there is no entry. */
int32_t waiting_for_test(const char* host, uint16_t port);
/* Number of server entries. */
int32_t servers_for_test();
} // namespace rvi::tcp_detect
#endif

#endif
