/* I/O threads and request queues of the file layer.
 *
 * A host process reads and writes data pages through os_file_read / os_file_write.  Once it
 * has called os_file_sys_init with I/O threads configured (n_io_threads of the OS settings),
 * a request is put on one of two queues, taken by a pool of threads named "zv_osio_thd", and
 * the host is called back when the page is done; without I/O threads, or for synchronous
 * requests, the caller does the transfer itself.  The module also times page I/O, keeps
 * running statistics, reports slow pages, answers the host's questions about pages under
 * I/O and can make one in-flight request vanish so that time-out handling can be tested. */
#ifndef RVI_OS_OSIO_H
#define RVI_OS_OSIO_H

#include "os/event.h"
#include "os/mutex.h"
#include "os/sema.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Task records (and page-write nodes) per configured I/O thread. */
#define OS_IO_TASKS_PER_THREAD 64
/* Write types. */
#define OS_IO_WRITE_SYNC 4
#define OS_IO_WRITE_PAGE 8
/* Operations and the scatter bit of the operation word. */
#define OS_IO_READ 1
#define OS_IO_WRITE 2
#define OS_IO_SCATTER 0x100
/* Default statistics period (requests). */
#define OS_IO_STAT_PERIOD 100
/* Requests slower than this (µs) are reported. */
#define OS_IO_SLOW_US 3000000u
#define OS_EID_SLOW_IO 104
/* Data area of a page-write node. */
#define OS_IO_PWR_DATA_MAX 71
/* Host parameters asked through the parameter hook. */
#define OS_PARA_DFS_PAGE_FLUSH_VALIDATE 389
#define OS_PARA_ENABLE_MONITOR 574
#define OS_PARA_IO_TIMEOUT 585
#define OS_PARA_QSC_SLOW_DEVICE_CHECK 863
#define OS_PARA_QSC_IOSPEED_RECENT_COUNT 865
/* Page statuses the page queries look for, and the address part they leave out. */
#define OS_PAGE_STATUS_READING 4
#define OS_PAGE_STATUS_WRITING 5
#define OS_PAGE_SKIP_PART1 3
/* Cells of the shared-file table. */
#define OS_HDFS_TABLE_CELLS 1000

/* The head of the host's page descriptor: the fields the file layer reads. */
typedef struct os_page_ctl {
    uint16_t part1;
    uint16_t part2;
    uint32_t page_no;
    void* buf;
    volatile int32_t status;
} os_page_ctl;

/* Address of a page as the time-out query reports it (8 bytes). */
typedef struct os_io_page_addr {
    uint16_t part1;
    uint16_t part2;
    uint32_t page_no;
} os_io_page_addr;

typedef struct os_io_task {
    int32_t write_type;
    int32_t op;
    int32_t scatter;
    os_file_handle handle;
    void* buf; /* scatter requests: an array of len / page_size page pointers */
    uint64_t offset;
    uint32_t len;
    void* dfs_req;
    os_page_ctl* page_ctl;
    struct os_io_task* prev;
    struct os_io_task* next;
    uint64_t start_us; /* 0: not timed */
    uint64_t end_us;
    int32_t discard;
    int32_t multi_page;
    void* ctx; /* caller's context, handed to the transfer and the completion call */
} os_io_task;

typedef struct os_io_list {
    os_io_task* head;
    os_io_task* tail;
    int32_t len;
} os_io_list;

typedef struct os_io_queue {
    os_mutex2 mutex;
    os_cond cond;
    os_semaphore sema;
    os_io_list list;
} os_io_queue;

typedef struct os_io_pwr_node {
    uint16_t v1;
    uint16_t v2;
    uint32_t v3;
    uint64_t v4;
    uint8_t len;
    uint8_t data[OS_IO_PWR_DATA_MAX];
    struct os_io_pwr_node* prev;
    struct os_io_pwr_node* next;
} os_io_pwr_node;

typedef struct os_io_pwr_list {
    os_io_pwr_node* head;
    os_io_pwr_node* tail;
    int32_t len;
} os_io_pwr_list;

typedef struct os_sys_t {
    os_mutex2 mutex;
    os_event2 pwr_event;
    volatile int32_t stop;
    int32_t n_started;
    int32_t n_ended;
    int32_t n_threads; /* I/O-thread count the module was started with */

    os_io_task* tasks;
    uint32_t n_tasks;
    os_mutex2 free_mutex;
    os_cond free_cond;
    os_semaphore free_sema;
    os_io_list free_list;

    uint64_t n_timed;
    uint64_t total_us;
    uint32_t period;
    uint64_t last_period_us;
    uint64_t cur_period_us;

    uint32_t* index_map;
    os_io_queue queues[2];

    os_io_pwr_node* pwr_nodes;
    os_io_pwr_list pwr_free;
    os_io_pwr_list pwr_pending;

    void* hdfs_conn;
    uint32_t hdfs_next_no;
    void* hdfs_table;
    os_mutex2 hdfs_mutex;
} os_sys_t;

/* The module's one process-wide record; os_sys_get returns its address. */
extern os_sys_t os_sys;

int32_t os_file_sys_init(void* cpu_arg);
void os_file_sys_destory(void);
os_sys_t* os_sys_get(void);
int32_t os_get_n_io_thread(void);
int32_t os_io_timeout_get(void);

int32_t os_file_read(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t write_type,
                     os_page_ctl* page_ctl, int32_t spare);
int32_t os_file_write(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t write_type,
                      os_page_ctl* page_ctl, int32_t spare);
int32_t os_io(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, uint32_t op_word,
              int32_t write_type, os_page_ctl* page_ctl);
int32_t os_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                  int32_t scatter, int32_t multi_page);
int32_t os_io_low_real(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                       int32_t scatter, int32_t multi_page);
int32_t os_asm_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                      int32_t scatter, int32_t multi_page);
int32_t os_dfs_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                      int32_t scatter, int32_t multi_page);
int32_t os_io_complete(void* ctx, os_io_task* task);
void* os_io_thread(void* queue);
void os_io_thread_sema(os_io_queue* queue);

os_io_pwr_node* os_io_pwr_task_gen(uint16_t v1, uint16_t v2, uint32_t v3, uint64_t v4, uint8_t len,
                                   const void* data);
int32_t os_io_statistics_get(uint64_t* count, uint64_t* total_us, uint32_t* period, uint64_t* last_us,
                             uint64_t* cur_us);
/* The arrays grow by doubling (os_malloc); the caller frees a returned array that is not its own
 * with os_free. */
os_io_page_addr* os_io_timeout_page_get(uint64_t threshold_us, uint32_t* cap, uint32_t* count,
                                        os_io_page_addr* arr, uint64_t* longest_us);
os_page_ctl** os_io_writing_page_get(uint32_t* cap, uint32_t* count, os_page_ctl** arr);
os_page_ctl** os_local_io_page_get(uint32_t* cap, uint32_t* count, os_page_ctl** arr);
int32_t os_page_is_local_io(const os_page_ctl* page_ctl);
int32_t os_io_page_num_get(void);
int32_t os_io_timeout_simulation(void);

#ifdef __cplusplus
}
#endif

#endif
