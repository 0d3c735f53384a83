/* Intrusive doubly linked lists of the interface: an rvi_list {count, head, tail} whose
 * elements carry an rvi_lnk {prev, next} at an offset the caller names.  One element may sit
 * on several lists through several links (a statement is on its connection's statement
 * list or its pool).  No lock of its own: the owner of the list holds its lock. */
#ifndef RVI_RVI_RVI_LST_H
#define RVI_RVI_RVI_LST_H

#include "rvi/rvi_module.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rvi_lnk {
    void* prev;
    void* next;
} rvi_lnk;

void rvi_lst_init(rvi_list* list);
void rvi_lst_add_first(rvi_list* list, void* elem, size_t link_off);
void rvi_lst_add_last(rvi_list* list, void* elem, size_t link_off);
/* Unlinks elem, which must be on list; its link is cleared. */
void rvi_lst_remove(rvi_list* list, void* elem, size_t link_off);
/* Unlinks and returns the first element; null when the list is empty. */
void* rvi_lst_take_first(rvi_list* list, size_t link_off);
void* rvi_lst_next(const void* elem, size_t link_off);

#ifdef __cplusplus
}
#endif

#endif
