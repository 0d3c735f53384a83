/* The module's cache of resolved server lists: for 20 seconds after a login resolved a
 * server text to two or more servers, the next login to the same text takes over the
 * failure marks of that list and skips the servers that recently failed.
 *
 * Elements live in the module record (svc_hash of 100 requested cells, svc_lst, svc_mutex):
 * each holds a copy of one server list keyed by its server text (compared ignoring case;
 * cell (zv_hash_get_fold(text) XOR HASH_FOLD_MASK) mod n_cells).  Every look-up, addition,
 * removal and mark change runs under svc_mutex, and elements are never handed out: a login
 * copies the marks out under the mutex.  An element is replaced when a login finds it older
 * than 20 seconds or with other servers, and released at tear-down.
 *
 * Times are seconds of the system clock; a test may replace the clock. */
#ifndef RVI_RVI_RVI_SVC_CACHE_H
#define RVI_RVI_RVI_SVC_CACHE_H

#include "rvi/rvi_lst.h"
#include "rvi/rvi_resolve.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SVC_CACHE_TTL 20 /* seconds */

typedef struct rvi_svc_ele {
    int64_t created; /* seconds */
    char name[RVI_SVR_NAME_MAX + 1];
    uint32_t count;
    uint32_t capacity; /* 2 while inline, else count */
    rvi_svr_ent inl[RVI_SVR_INLINE];
    rvi_svr_ent* ents; /* inl, or a heap block of count entries and count marks */
    uint8_t inl_marks[RVI_SVR_INLINE];
    uint8_t* marks;
    rvi_lnk lnk;                   /* in svc_lst */
    struct rvi_svc_ele* hash_next; /* chain of its cell */
} rvi_svc_ele;

void rvi_mdl_svc_enter(void);
void rvi_mdl_svc_exit(void);

/* Caches a copy of lst (entries and marks, now as its time) under text; nothing when an
 * element of that name exists or memory is short. */
void rvi_mdl_add_svc_ele(const char* text, const rvi_svr_lst* lst);
/* Unlinks the element from its cell (fold of its name) and from svc_lst and frees it.
 * The caller holds svc_mutex. */
void rvi_mdl_destory_svc_ele(rvi_svc_ele* ele, uint32_t fold);
/* Clears every mark of the element named text. */
void rvi_mdl_reset_svc_ele_stat(const char* text);
/* Sets the mark of server ent in the element named like lst: at index when the element's
 * entry there is the same server (host ignoring case, same port), else at its first entry
 * that is; nothing when there is no such element or server. */
void rvi_mdl_svc_set_stat(const rvi_svr_lst* lst, uint32_t index, const rvi_svr_ent* ent, uint8_t mark);
/* A login's look-up: when the element named like lst holds the same servers in the same
 * order and is at most 20 seconds old, its marks are copied into lst and the answer is 1
 * (a hit).  Otherwise the element, if any, is destroyed, lst's marks are cleared and the
 * answer is 0. */
int32_t rvi_mdl_svc_lookup(rvi_svr_lst* lst);

/* Frees one element (its heap block too). */
void rvi_free_global_svc_ele(rvi_svc_ele* ele);
/* Tear-down: frees every element, the hash table and svc_mutex. */
void rvi_free_g_svc(void);

#ifdef __cplusplus
}

namespace rvi::svc {
/* Test seam: the clock of element times, in seconds (null restores the system clock). */
using SecClockFn = int64_t (*)();
void set_sec_clock_for_test(SecClockFn fn);
} // namespace rvi::svc
#endif

#endif
