/* The two flat parameter snapshots of the host's SQL engine: the execution snapshot
 * vm_ini for the statement executor and the optimizer snapshot pha_ini for the planner,
 * filled from a value record (normally a session's), with statement hints applied to the
 * execution snapshot and a list of the replaced values kept so the caller can undo them.
 * Both snapshots are plain records owned by the caller. */
#ifndef RVI_PARAMS_INI_SNAPSHOT_H
#define RVI_PARAMS_INI_SNAPSHOT_H

#include <stddef.h>
#include <stdint.h>

#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNAP_INT(n) int32_t n;
#define SNAP_INT_G(n) int32_t n;
#define SNAP_DBL(n) double n;
#define SNAP_DBL_G(n) double n;
#define SNAP_COST(n) double n;
#define SNAP_I32(n) int32_t n;
#define SNAP_I64(n) int64_t n;

typedef struct vm_ini {
#include "params/ini_vm_fields.inc"
} vm_ini;

typedef struct pha_ini {
#include "params/ini_pha_fields.inc"
} pha_ini;

#undef SNAP_INT
#undef SNAP_INT_G
#undef SNAP_DBL
#undef SNAP_DBL_G
#undef SNAP_COST
#undef SNAP_I32
#undef SNAP_I64

/* Number of parameters that a hint may set in the execution snapshot. */
#define INI_VM_HINT_PARA_COUNT 42
#define INI_EC_OUT_OF_MEMORY (-503)

/* The caller's hint list. */
typedef struct ini_hint_node {
    uint32_t no;
    int32_t value;
    struct ini_hint_node* prev;
    struct ini_hint_node* next;
} ini_hint_node;

typedef struct ini_hint_lst {
    uint32_t count;
    ini_hint_node* first;
    ini_hint_node* last;
} ini_hint_lst;

/* The values that hints replaced; the first node is the last hint applied. */
typedef struct ini_org_node {
    uint32_t no;
    int32_t value;
    struct ini_org_node* prev;
    struct ini_org_node* next;
} ini_org_node;

typedef struct ini_org_lst {
    uint32_t count;
    ini_org_node* first;
    ini_org_node* last;
} ini_org_lst;

typedef void* (*ini_hint_alloc_fn)(void* ctx, void* user, size_t size, const char* file, int32_t line);
typedef void (*ini_hint_free_fn)(void* ctx, void* user, void* block);

typedef struct ini_hint_allocator {
    ini_hint_alloc_fn alloc;
    ini_hint_free_fn free;
    void* user;
} ini_hint_allocator;

void ini_init_vm_para_value(const ini_info* rec, vm_ini* vm, int32_t mode);
void ini_adjust_vm_para_value(vm_ini* vm);
void ini_set_vm_ini_value(vm_ini* vm, uint32_t no, int32_t value, int32_t* old_value);
/* 0; or -503 when a saving node cannot be allocated, and then nothing is applied, saved
 * or removed. */
int32_t ini_set_vm_ini_value_from_hint_lst_with_set_org(void* ctx, const ini_hint_allocator* allocator,
                                                        vm_ini* vm, ini_hint_lst* hints, ini_org_lst* saved,
                                                        int32_t remove);
void ini_init_pha_para_value(const ini_info* rec, pha_ini* pha);
void ini_reset_pha_ini_for_qpc(pha_ini* pha);

#ifdef __cplusplus
}
#endif

#endif
