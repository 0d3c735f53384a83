/* The parallel I/O engine of the version-3 voting disk: one I/O thread per
 * copy of the copy set (up to five), one task queue and semaphore per
 * thread, and submitters that hand the same request to every usable copy at
 * once and wait for enough answers.
 *
 * A write counts when a majority of the copies acknowledge it (all copies
 * for initialisation writes) and never when no copy is usable.  A checked
 * read takes, sector by sector, the version a majority of the copies hold
 * (the newest for timestamp sectors and for disk-set change commands); a
 * sector whose version is all ones counts as unread.  Recovery rewrites a
 * range sector by sector from the copies whose sector checksum is right.
 *
 * Every sector written through vtd3_write_buf has the form
 *   0    u64 write version (0 for initialisation writes)
 *   8    496 bytes of data
 *   504  u32 sector kind (16 timestamp, 17 request command, 0 other)
 *   508  u32 strict checksum of bytes 0..507
 *
 * A task is held by two references, the submitter's and its I/O thread's,
 * so a submitter may return while a slow copy is still working on it.  A
 * copy whose I/O fails is marked FAILED, gets no new tasks and has its
 * handle closed when its last task ends.  The copy mutex, the task-cache
 * mutex and the queue mutexes are each taken alone, never nested. */
#ifndef RVI_CLUSTER_VTD_PIO_H
#define RVI_CLUSTER_VTD_PIO_H

#include "os/event.h"
#include "os/mutex.h"
#include "os/sema.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTD3_N_THREADS 5
#define VTD3_SECTOR 512u
#define VTD3_TSK_INLINE_LEN 65536u
#define VTD3_TSK_CACHE_MAX 160u
#define VTD3_SEC_VER_OFF 0u
#define VTD3_SEC_KIND_OFF 504u
#define VTD3_SEC_CHKSUM_OFF 508u
#define VTD3_SEC_CMD_OFF 16u
#define VTD3_KIND_TIMESTAMP 16u
#define VTD3_KIND_REQ_CMD 17u
#define VTD3_CMD_MOD_DCRV 34u
#define VTD3_VER_NONE UINT64_MAX
#define VTD3_IDX_NONE 0xFFFF
#define VTD3_DEFAULT_TIMEOUT_MS 60000u

/* Task types. */
#define VTD3_IO_NONE 0
#define VTD3_IO_EXIT 1
#define VTD3_IO_WRITE 2
#define VTD3_IO_READ 3
#define VTD3_IO_WRITE_LOW 4
#define VTD3_IO_READ_LOW 5
#define VTD3_IO_INIT 6
#define VTD3_IO_READ_NO_CHECK 7

/* Task results. */
#define VTD3_TSK_FAILED 0
#define VTD3_TSK_DONE 1
#define VTD3_TSK_PENDING 2

/* Copy states. */
#define VTD3_DCRV_OK 1
#define VTD3_DCRV_UNUSED 2
#define VTD3_DCRV_FAILED 3

/* Codes. */
#define VTD3_ERR_ARG (-4702) /* a buffer or length that is not whole sectors */
#define VTD3_ERR_RECOVER_READ (-4601)
#define VTD3_ERR_RECOVER_WRITE (-4602)
#define VTD3_ERR_READ (-14000)
#define VTD3_ERR_NOT_OPEN (-14001)
#define VTD3_ERR_INIT_WRITE (-14003)
#define VTD3_RC_DISAGREE 100

/* One request to one copy. */
typedef struct vtd3_io_tsk {
    uint8_t type;
    uint16_t thr_no;
    int32_t handle;
    uint64_t pos;
    uint8_t* buf;        /* the inline buffer or the heap buffer */
    uint8_t* heap_buf;   /* from os_malloc, lengths above VTD3_TSK_INLINE_LEN only */
    uint8_t* inline_buf; /* VTD3_TSK_INLINE_LEN bytes aligned to 512 inside inline_raw */
    uint32_t len;
    volatile int32_t result;
    volatile int32_t ref;
    os_event2 done;
    struct vtd3_io_tsk* prev;
    struct vtd3_io_tsk* next;
    uint8_t inline_raw[VTD3_TSK_INLINE_LEN + VTD3_SECTOR];
} vtd3_io_tsk;

/* One copy of the copy set. */
typedef struct vtd3_io_obj {
    uint16_t n_pending;
    uint16_t thr_no; /* also the copy number; kept when slots move */
    int32_t handle;
    int32_t new_handle; /* replacement installed by an automatic re-open, -1 none */
    uint8_t state;
    char path[257];
    uint64_t area_base; /* byte position of the voting area on this copy */
} vtd3_io_obj;

typedef struct vtd3_tsk_list {
    uint32_t count;
    vtd3_io_tsk* first;
    vtd3_io_tsk* last;
} vtd3_tsk_list;

typedef struct vtd3_sys {
    uint32_t inited;
    os_mutex2 obj_mutex; /* slots and the copy count */
    os_mutex2 cache_mutex;
    os_mutex2 queue_mutex[VTD3_N_THREADS];
    volatile int64_t write_ver;
    uint16_t n_copy;
    uint32_t seq;
    vtd3_io_obj objs[VTD3_N_THREADS];
    uint16_t n_group;
    os_semaphore sema[VTD3_N_THREADS];
    volatile int32_t busy_tick[VTD3_N_THREADS];
    vtd3_tsk_list cache;
    vtd3_tsk_list queue[VTD3_N_THREADS];
    uint16_t grp_idx;
    uint16_t ep_idx;
    uint32_t au_size;
    uint32_t disk_version;
    os_event2 removal_event;
    volatile int32_t n_live_threads;
    uint32_t timeout_ms;
    uint32_t tolerant;
    uint32_t reopen_pass[VTD3_N_THREADS];
} vtd3_sys;

extern vtd3_sys g_vtd_sys;

vtd3_io_tsk* vtd3_io_tsk_create(void);
void vtd3_io_tsk_free(vtd3_io_tsk* tsk);
void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk* tsk);
vtd3_io_tsk* vtd3_sys_io_tsk_check(uint16_t thr_no);
int32_t vtd3_file_write_by_offset(os_file_handle h, uint64_t pos, const void* buf, uint32_t len);
void* vtd3_pll_io_thread(void* arg);
void vtd3_pll_io_finish(uint16_t thr_no, int32_t success);
void vtd3_pll_io_prepare(uint8_t type, uint32_t len, uint16_t* count, vtd3_io_tsk** tsks);
void vtd3_pll_io_exit(void);
int32_t vtd3_pll_write_exec(uint8_t type, uint64_t pos, const void* buf, uint32_t len);
uint16_t vtd3_pll_read_get_most_ver_idx(uint16_t n, vtd3_io_tsk** tsks, uint32_t off, const int32_t* states);
uint16_t vtd3_pll_read_get_max_ver_idx(uint16_t n, vtd3_io_tsk** tsks, uint32_t off, const int32_t* states);
int32_t vtd3_pll_read_exec(uint8_t type, uint64_t pos, void* buf, uint32_t len, int32_t dump, uint64_t* vers);
int32_t vtd3_pll_read_exec_ex(uint64_t pos, uint8_t** bufs, uint32_t len, int32_t* succ, uint16_t* n_copy);
int32_t vtd3_pll_recover_exec(uint64_t pos, uint32_t len, void* buf);
int32_t vtd3_read_buf_low(uint64_t pos, void* buf, uint32_t len, int32_t unchecked, int32_t dump,
                          uint64_t* vers);
int32_t vtd3_read_buf(uint64_t pos, void* buf, uint32_t len);
int32_t vtd3_write_buf(uint64_t pos, void* buf, uint32_t len, int32_t init, uint64_t* ver);

#ifdef __cplusplus
}

namespace rvi::cluster {

/* The part of opening and closing the copy set that belongs to the engine.
 * Start: the caller has filled the slots, the copy count, the time-out and
 * the tolerant flag; this fills the task cache, creates the locks, events
 * and queues, starts the five I/O threads and sets the open flag.  Stop:
 * clears the open flag, ends the threads (waiting up to 3 s for the last to
 * leave) and frees the cache and the locks; the slots and their handles are
 * left to the caller. */
void vtd3_engine_start(void);
void vtd3_engine_stop(void);

/* The engine's millisecond clock. */
uint32_t vtd3_now();

/* Millisecond clock of the engine (zv_get_tick_count unless replaced; null
 * restores it), so tests can drive its time-outs without waiting. */
void set_vtd3_ticks_for_test(uint32_t (*ticks)(void));
/* Flush after a write (os_file_flush unless replaced; null restores it). */
void set_vtd3_flush_for_test(int32_t (*flush)(os_file_handle h));

} // namespace rvi::cluster
#endif

#endif
