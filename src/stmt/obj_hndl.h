/* Object handles (handle kind 6): one value of an object type, one slot per attribute, field
 * or element.  The application allocates a handle on a connection, binds it to an object
 * descriptor, fills its slots (value state 1: value records pointing at the application's
 * buffers, which are not copied) and binds the handle as a parameter; or a server value is
 * decoded into it (value state 2: copies of the stored bytes, and nested handles for
 * object-typed members, stmt/obj_val.h) and read back slot by slot.
 *
 * Nested handles belong to their parent's slot: the calls that bind, set or free refuse them.
 * A handle whose shared flag is set holds another decoded object's slots and never frees what
 * they point at.  The connection lists its top-level handles under its list mutex; a
 * descriptor lists the handles bound to it under its own mutex.  One handle is used by one
 * thread at a time. */
#ifndef RVI_STMT_OBJ_HNDL_H
#define RVI_STMT_OBJ_HNDL_H

#include "os/mutex.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_type.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_con;

#define RVI_OBJ_EMPTY 0
#define RVI_OBJ_SET 1
#define RVI_OBJ_DECODED 2

/* A slot of value state 1. */
typedef struct rvi_obj_val {
    uint16_t ctype;
    void* data; /* the application's buffer; an object handle for object-typed slots */
    int64_t len;
} rvi_obj_val;

/* A scalar slot of value state 2. */
typedef struct rvi_obj_copy {
    uint8_t* data;
    int64_t len;
} rvi_obj_copy;

typedef struct rvi_obj {
    hhead hhead;
    rvi_diag diag;
    os_mutex2 mutex;
    uint8_t mutex_live;
    obj_desc* desc;
    const type_desc* type;
    uint8_t nested;
    uint16_t state;   /* RVI_OBJ_* */
    void* owner;      /* the connection, or the parent handle */
    int32_t cvt_word; /* the server that delivered the value (0, 1); -1 while unbound or new */
    uint32_t nslots;
    void** slots;
    uint8_t shared;
    rvi_lnk con_lnk;
    rvi_lnk desc_lnk;
} rvi_obj;

/* Initialises a handle record (from the handle store) for owner. */
void rvi_init_obj(void* owner, uint8_t nested, const type_desc* type, rvi_obj* obj, uint16_t state);
/* Sizes the slots for the handle's type: RVI_WARN_SUCCESS or RVI_ERR_OUT_OF_MEMORY. */
int32_t rvi_gen_obj_val_fld(rvi_obj* obj);
/* Grows the slots by n (new ones null). */
int32_t rvi_inc_obj_val_fld(rvi_obj* obj, uint32_t n);
/* Empties the slots (see the handle's state); arrays and collections drop the slot array. */
void rvi_clear_obj_val(rvi_obj* obj);
/* As clearing, but the slot array always goes; the state is left to the caller. */
void rvi_free_obj_val(rvi_obj* obj);
/* Releases a handle record (unbinding it first); serves logout. */
void rvi_deinit_obj(rvi_obj* obj);
/* The connection a handle belongs to, through its parents. */
struct rvi_con* rvi_obj_con(const rvi_obj* obj);
/* 1 when the handle (or the top-level handle a nested one belongs to) is bound to a descriptor
 * that is gone (rvi_obj_desc_gone): its values and type are no longer to be used. */
int32_t rvi_obj_gone(const rvi_obj* obj);
/* Releases every object handle of a connection (logout, release of the connection). */
void rvi_free_con_objs(struct rvi_con* con);

int32_t rvi_alloc_obj_inner(rhcon con, rhobj* out);
int32_t rvi_free_obj_inner(rhobj obj);
int32_t rvi_bind_obj_desc_inner(rhobj obj, rhobjdesc desc);
int32_t rvi_unbind_obj_desc_inner(rhobj obj);
int32_t rvi_set_obj_val_inner(rhobj obj, urint4 index, urint2 ctype, rpointer data, slength len);
int32_t rvi_get_obj_val_inner(rhobj obj, urint4 index, urint2 ctype, rpointer buf, urint4 buf_len, slength* len);
int32_t rvi_get_obj_attr_inner(rhobj obj, urint4 index, urint2 attr, rpointer buf, urint4 buf_len, slength* len);

#ifdef __cplusplus
}
#endif

#endif
