/* Shared-memory segments of a host, third generation: the second
 * generation's segment (os/shm2.h: same header words, hash table, checks and
 * result codes) with an event area after the hash cells, an array of 64-byte
 * allocation-unit (AU) records and, in mutex mode 2, 101 robust mutexes
 * inside the segment that guard its contents in stripes.
 *
 * Mutex modes, set once per process before other threads start:
 * 0 a System V semaphore, 1 a robust mutex in a POSIX shared-memory object
 * (both through the given os_sema2 record), 2 the segment's striped mutexes
 * (the given array; the create, open and free calls do nothing).  The layout
 * follows the mode given to attach.  The host initialises the 101 mutexes
 * (process-shared, robust) after creating the segment. */
#ifndef RVI_OS_SHM3_H
#define RVI_OS_SHM3_H

#include <stdint.h>

#include "os/mutex.h"
#include "os/sema.h"
#include "util/hash_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVSHM3_EVENT_AREA_SIZE 107528u
#define ZVSHM3_EVENT_FIRST_SIZE 1024u
#define ZVSHM3_N_MUTEXES 101u
#define ZVSHM3_MUTEX_AREA_SIZE 5664u

typedef struct zvshm3 {
    uint8_t* addr; /* where this process attached it */
    uint64_t base; /* where the creator attached it */
    uint32_t size;
    uint32_t hash_off;   /* 4096 */
    uint32_t hash_count; /* entry count as requested */
    uint32_t event_off;
    uint32_t mutex_off; /* 0: no mutex array */
    uint32_t au_off;
    uint32_t au_count; /* 64-byte AU records */
    uint32_t key;
    int64_t id;
    uint64_t group_version; /* as this process knows it */
    uint8_t* event_first;   /* the event area's first 1,024 bytes */
    uint8_t* event_rest;    /* and the rest */
    os_mutex2* mutex_arr;
    uint8_t* au_arr;
    uint8_t* hash_tab; /* the shared table header */
    uint8_t* event_area;
    uint8_t* event_rest2;
    os_mutex2* mutex_arr2;
    hash_table hash_hdr; /* this process's copy: cells at its own address */
} zvshm3;

typedef struct zvshm3_sys {
    zvshm3* shm;
} zvshm3_sys;

extern zvshm3_sys* global_shm3_sys;

int32_t zvshm3_sys_init(void);
void zvshm3_sys_deinit(int32_t remove);

int32_t zvshm3_create(zvshm3* shm, uint32_t key, uint32_t size, uint32_t hash_count, int32_t unused,
                      int32_t* err_no);
int32_t zvshm3_open(zvshm3* shm, uint32_t key, uint32_t size, int32_t* err_no);
int32_t zvshm3_attach(zvshm3* shm, void* unused, int32_t create, int32_t mutex_mode);
int32_t zvshm3_set(zvshm3* shm, int32_t create, int32_t mutex_mode);
int32_t zvshm3_detach(zvshm3* shm);
int32_t zvshm3_remove(zvshm3* shm);

void zvshm3_set_hdr_size(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_size(const void* hdr);
void zvshm3_set_hdr_id(void* hdr, int64_t v);
int64_t zvshm3_get_hdr_id(const void* hdr);
void zvshm3_set_hdr_key(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_key(const void* hdr);
void zvshm3_set_hdr_hash_tab_offset(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_hash_tab_offset(const void* hdr);
void zvshm3_set_hdr_hash_tab_size(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_hash_tab_size(const void* hdr);
void zvshm3_set_hdr_au_arr_offset(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_au_arr_offset(const void* hdr);
void zvshm3_set_hdr_au_arr_size(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_au_arr_size(const void* hdr);
void zvshm3_set_hdr_base(void* hdr, uint64_t v);
uint64_t zvshm3_get_hdr_base(const void* hdr);
void zvshm3_set_hdr_group_version(void* hdr, uint64_t v);
uint64_t zvshm3_get_hdr_group_version(const void* hdr);
void zvshm3_set_event_arr_offset(void* hdr, uint32_t v);
void zvshm3_set_mutex_arr_offset(void* hdr, uint32_t v);
uint32_t zvshm3_get_hdr_event_arr_offset(const void* hdr);
uint32_t zvshm3_get_hdr_mutex_arr_offset(const void* hdr);
void zvshm3_init_hdr_info(void* hdr, int64_t id, uint32_t size, uint32_t key, uint32_t hash_off,
                          uint32_t hash_count, uint32_t event_off, uint32_t mutex_off, uint32_t au_off,
                          uint32_t au_count);
void zvshm3_get_hdr_info(zvshm3* shm);

uint64_t zvshm3_get_group_version(void);
void zvshm3_inc_group_version(void);
uint32_t zvshm3_sema_key_get(const char* path, uint32_t key);

typedef int32_t (*zvshm3_mutex_get_fn)(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
typedef int32_t (*zvshm3_mutex_free_fn)(os_sema2* m);
typedef void (*zvshm3_mutex_lock_fn)(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);

extern zvshm3_mutex_get_fn zvshm3_mutex_create_inner;
extern zvshm3_mutex_get_fn zvshm3_mutex_open_inner;
extern zvshm3_mutex_free_fn zvshm3_mutex_free_inner;
extern zvshm3_mutex_lock_fn zvshm3_mutex_enter_inner;
extern zvshm3_mutex_lock_fn zvshm3_mutex_exit_inner;
/* What the mode remembered: the mutex record (modes 0, 1) or the array (2). */
extern os_sema2* sema_mutex_inner;
extern os_mutex2* mutex_arr_inner;

/* Return 0 (also in mode 2, where they do nothing), or -9728/-4546 with
 * *err_no; free 0, or -1 when the semaphore could not be removed. */
int32_t zvshm3_mutex_create(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_open(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_free(os_sema2* m);
/* a = -1: every stripe; else the stripe of (a, b).  Modes 0 and 1 ignore a and b. */
void zvshm3_mutex_enter(int32_t a, int32_t b);
void zvshm3_mutex_exit(int32_t a, int32_t b);

int32_t zvshm3_mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_free_old(os_sema2* m);
void zvshm3_mutex_enter_old(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);
void zvshm3_mutex_exit_old(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);
int32_t zvshm3_mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm3_mutex_free_ex(os_sema2* m);
void zvshm3_mutex_enter_ex(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);
void zvshm3_mutex_exit_ex(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);
void zvshm3_mutex_enter_ex2(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);
void zvshm3_mutex_exit_ex2(os_sema2* m, os_mutex2* arr, int32_t a, int32_t b);

/* type 0, 1 or 2 as above; any other type changes nothing. */
void zvshm3_ipc_control_fun_set(int32_t type, os_sema2* m, os_mutex2* arr);

void shm3_au_flag_decode(uint32_t flag, uint8_t* bit0, uint8_t* bit1, uint8_t* bit2);

#ifdef __cplusplus
}
#endif

#endif
