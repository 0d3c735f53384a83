/* Sync tasks of read/write separation: session-state statements (a schema or time-zone
 * change, ...) that must run on both sessions of a read/write pair and could not be applied
 * on one of them wait in the connection's queue and are replayed before the next exchange.
 *
 * A task is one heap block: the record rvi_sync_tsk (rvi/rvi_con.h), then its data: the
 * server that has not applied the statement (u8: 0 primary, 1 standby), the session
 * generation at queue time (i64) and the SQL text with its terminator.  A task of an older
 * generation is dropped unreplayed: the session it was meant for is gone.  Without a standby
 * session at replay time there is no other server to replay them on, and they are dropped
 * too.
 *
 * The queue is guarded by the connection's list mutex.  Replay runs on one thread at a time
 * (`sync_owner`); the others wait on `sync_event` until the owner has put back what it did
 * not replay. */
#ifndef RVI_RVI_RVI_SYNC_TSK_H
#define RVI_RVI_RVI_SYNC_TSK_H

#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SYNC_TSK_SQL 1 /* kind: a session-state SQL statement */

/* Queues a task at the tail under the list mutex.  Returns 0, also when memory is short (the
 * task is then dropped). */
int32_t rvi_add_one_sync_tsk(rvi_con* con, uint8_t kind, uint8_t target, int64_t generation, const char* sql);
/* Replays the queue; true when every task of the current generation ran (or none waits). */
int32_t rvi_deal_sync_tsks(rvi_con* con);
/* Frees every task of list and empties it; the caller holds the list's lock. */
void rvi_destroy_all_sync_tsk_low(rvi_list* list);
/* Under the list mutex, after a change of the queue or its owner: publishes whether a task
 * waits or a replay runs (rvi_con.sync_busy). */
void rvi_sync_tsk_note(rvi_con* con);

/* The fields of a task's data. */
uint8_t rvi_sync_tsk_target(const rvi_sync_tsk* tsk);
int64_t rvi_sync_tsk_generation(const rvi_sync_tsk* tsk);
const char* rvi_sync_tsk_sql(const rvi_sync_tsk* tsk);

#ifdef __cplusplus
}
#endif

#endif
