/* Shared-memory segments of a host, second generation: one System V segment
 * (owner-only) holding a fixed little-endian header, a hash table in the
 * common layout at offset 4096 and an array of 64-byte extent records, with
 * one mutex that every process takes around changes.  The creator lays the
 * segment out; the others open it (never creating it), attach it and find
 * every part through the header, which is checked against the segment's real
 * size first.  Each process works on the shared cells through its own copy
 * of the table header (zvshm2.hash_hdr), so the common hash calls apply.
 * Pointers the host stores in the segment are the creator's; the header's
 * base lets another process translate them.
 *
 * Segment calls return 0 or -9728 (create), -4546 (open, attach, a refused
 * header), -503 (out of memory, or a create too small for the layout).  The
 * mutex is a System V semaphore (_old, the default) or a robust process-
 * shared mutex in a POSIX shared-memory object (_ex), chosen once per process
 * before other threads start; a failed enter or exit ends the process. */
#ifndef RVI_OS_SHM2_H
#define RVI_OS_SHM2_H

#include <stdint.h>

#include "os/sema.h"
#include "util/hash_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One process's view of a segment. */
typedef struct zvshm2 {
    uint8_t* addr;       /* where this process attached it */
    uint64_t base;       /* where the creator attached it */
    uint32_t size;       /* bytes, from the header once attached */
    uint32_t hash_off;   /* 4096 */
    uint32_t hash_count; /* entry count as requested */
    uint32_t ext_off;    /* extent array offset */
    uint32_t ext_count;  /* 64-byte extent records */
    uint32_t key;
    int64_t id;             /* the system's shared-memory id */
    uint64_t group_version; /* as this process knows it */
    uint8_t* ext_arr;
    uint8_t* hash_tab;   /* the shared table header */
    hash_table hash_hdr; /* this process's copy: cells at its own address */
} zvshm2;

/* The process-wide slot: the segment this process created or opened last. */
typedef struct zvshm2_sys {
    zvshm2* shm;
} zvshm2_sys;

extern zvshm2_sys* global_shm2_sys;

int32_t zvshm2_sys_init(void);
void zvshm2_sys_deinit(int32_t remove);

int32_t zvshm2_create(zvshm2* shm, uint32_t key, uint32_t size, uint32_t hash_count, int32_t unused,
                      int32_t* err_no);
int32_t zvshm2_open(zvshm2* shm, uint32_t key, uint32_t size, int32_t* err_no);
int32_t zvshm2_attach(zvshm2* shm, void* unused, int32_t create);
int32_t zvshm2_set(zvshm2* shm, int32_t create);
int32_t zvshm2_detach(zvshm2* shm);
int32_t zvshm2_remove(zvshm2* shm);

/* Header accessors; hdr is the segment's first byte. */
void zvshm2_set_hdr_size(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_size(const void* hdr);
void zvshm2_set_hdr_id(void* hdr, int64_t v);
int64_t zvshm2_get_hdr_id(const void* hdr);
void zvshm2_set_hdr_key(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_key(const void* hdr);
void zvshm2_set_hdr_hash_tab_offset(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_hash_tab_offset(const void* hdr);
void zvshm2_set_hdr_hash_tab_size(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_hash_tab_size(const void* hdr);
void zvshm2_set_hdr_extent_arr_offset(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_extent_arr_offset(const void* hdr);
void zvshm2_set_hdr_extent_arr_size(void* hdr, uint32_t v);
uint32_t zvshm2_get_hdr_extent_arr_size(const void* hdr);
void zvshm2_set_hdr_base(void* hdr, uint64_t v);
uint64_t zvshm2_get_hdr_base(const void* hdr);
void zvshm2_set_hdr_group_version(void* hdr, uint64_t v);
uint64_t zvshm2_get_hdr_group_version(const void* hdr);
void zvshm2_init_hdr_info(void* hdr, int64_t id, uint32_t size, uint32_t key, uint32_t hash_off,
                          uint32_t hash_count, uint32_t ext_off, uint32_t ext_count);
void zvshm2_get_hdr_info(zvshm2* shm);

/* The registered segment's group version (0 without one); inc raises it and
 * writes it into the header. */
uint64_t zvshm2_get_group_version(void);
void zvshm2_inc_group_version(void);

uint32_t zvshm2_sema_key_get(const char* path, uint32_t key);

/* The segment's mutex, through the five slots.  create/open return 0, or
 * -9728/-4546 with *err_no; free returns 0, or -1 when the semaphore could
 * not be removed. */
typedef int32_t (*zvshm2_mutex_get_fn)(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
typedef int32_t (*zvshm2_mutex_free_fn)(os_sema2* m);
typedef void (*zvshm2_mutex_lock_fn)(os_sema2* m);

extern zvshm2_mutex_get_fn zvshm2_mutex_create_inner;
extern zvshm2_mutex_get_fn zvshm2_mutex_open_inner;
extern zvshm2_mutex_free_fn zvshm2_mutex_free_inner;
extern zvshm2_mutex_lock_fn zvshm2_mutex_enter_inner;
extern zvshm2_mutex_lock_fn zvshm2_mutex_exit_inner;

int32_t zvshm2_mutex_create(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_open(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_free(os_sema2* m);
void zvshm2_mutex_enter(os_sema2* m);
void zvshm2_mutex_exit(os_sema2* m);

int32_t zvshm2_mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_free_old(os_sema2* m);
void zvshm2_mutex_enter_old(os_sema2* m);
void zvshm2_mutex_exit_old(os_sema2* m);
int32_t zvshm2_mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t zvshm2_mutex_free_ex(os_sema2* m);
void zvshm2_mutex_enter_ex(os_sema2* m);
void zvshm2_mutex_exit_ex(os_sema2* m);

/* Non-zero selects the _ex variants for all five slots, 0 the _old ones. */
void zvshm2_ipc_control_fun_set(int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
