/* The thread-to-CPU binding file "zvthrd.ini": one line per worker-thread type giving the
 * range of CPU cores its threads are bound to.  The bindings sit in a hash table of the 31
 * thread types; each new thread of a type takes the next core of its range in turn.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_THRD_CFG_H
#define RVI_COMPCONF_THRD_CFG_H

#include "containers/hash.h"
#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTHD_TYPE_COUNT 31
#define ZVTHD_NAME_MAX 128
#define ZVTHD_UNBOUND 0xFFFFu

typedef struct zvthd_cpu_node {
    char name[ZVTHD_NAME_MAX + 1];
    uint16_t first;
    uint16_t last;
    uint16_t next_core;
    struct zvthd_cpu_node* next; /* chain of its hash cell */
} zvthd_cpu_node;

typedef struct zvthd_cpu_cfg_rec {
    hash_table* table;
    zvthd_cpu_node* nodes; /* ZVTHD_TYPE_COUNT nodes */
    uint16_t cpu_num;
} zvthd_cpu_cfg_rec;

extern zvthd_cpu_cfg_rec zvthd_cpu_cfg_sys;
extern const char zvthd_name_map[ZVTHD_TYPE_COUNT][ZVTHD_NAME_MAX + 1];

/* path: none for CONFIG_PATH + "/zvthrd.ini"; a given one is cut to 256 characters. */
int32_t zvthd_cpu_cfg_sys_init(exec_env* env, const char* path);
int32_t zvthd_cpu_cfg_add_value(const char* name, const char* value);
int32_t zvthd_cpu_cfg_set_seq_value(const char* value, zvthd_cpu_node* node);
zvthd_cpu_node* zvthd_cpu_cfg_find_hash_node(const char* name);
/* The core for the next thread of the type; -1 when binding is off, not set up, the type is
 * unknown or it has no binding. */
int32_t zvthd_cpu_cfg_find_seq_next(const char* name);
zvthd_cpu_cfg_rec* zvthd_cpu_cfg_sys_get(void);
void zvthd_cpu_cfg_sys_destory(exec_env* env);

#ifdef __cplusplus
}
#endif

#endif
