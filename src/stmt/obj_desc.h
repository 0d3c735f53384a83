/* The object descriptor record (handle kind 7): one object type as the application sees it,
 * the handles bound to it and the child descriptors it hands out for object-typed members.
 * The calls that make, read and free descriptors come with the describe road; the object
 * handles (stmt/obj_hndl.h) only bind to a descriptor, under its mutex. */
#ifndef RVI_STMT_OBJ_DESC_H
#define RVI_STMT_OBJ_DESC_H

#include "os/mutex.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "stmt/obj_type.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct obj_desc {
    hhead hhead;
    rvi_diag diag;
    os_mutex2 mutex;  /* guards the child list and the bound-object list */
    uint8_t child;    /* 1: a child descriptor of an object-typed member */
    void* owner;      /* the connection, or the top-level descriptor of a child */
    type_desc* type;  /* &inline_type, or a node inside the top-level descriptor's tree */
    uint8_t borrowed; /* 1: the tree belongs to a column or parameter record */
    rvi_lnk lnk;      /* in the owner's list */
    rvi_list children;
    rvi_list objs; /* bound object handles (rvi_obj.desc_lnk) */
    type_desc inline_type;
} obj_desc;

#ifdef __cplusplus
}
#endif

#endif
