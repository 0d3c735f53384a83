/* The byte form of object values: what a class, record, array or static array value is on the
 * wire, the writer from an object handle filled by the application and the reader into a
 * handle with nested handles, and the self-describing header (magic 78111999, compact type
 * descriptor) of a class value exchanged as a BLOB or as binary data.
 *
 * Little-endian and unaligned throughout.  A field is u8 0, u8 presence (0 NULL, 2 bytes in
 * all), then a 32-bit length and the bytes for BLOB and TEXT, a 16-bit length and the bytes for
 * other scalars, or the nested value form of an object-typed member.  A record is its total
 * length and its fields; a static array the length, a count and the elements; an array the
 * length, a count, three index words and (word 2 + word 3) skipped words before its elements;
 * a class a marker byte (0 inline; non-zero: a reference to a class value read earlier in the
 * same form, by id) then the length and the attributes, or for a collection its kind and, for
 * kinds 1 and 2, element type, count and elements.
 *
 * The reader trusts nothing it is given: every count, length, index word and reference id is
 * checked against the bytes left before it is used, a reference must name an object already
 * read in the same form and of the same type, and nesting is bounded by RVI_TYPE_DEPTH_MAX;
 * malformed bytes are RVI_ERR_COMM_MESSAGE.  The writer never passes the room it is given
 * (RVI_ERR_ROW_TOO_LONG), so a caller bounding a parameter cell at 32,767 bytes gets that
 * bound kept. */
#ifndef RVI_STMT_OBJ_VAL_H
#define RVI_STMT_OBJ_VAL_H

#include "containers/hash.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_type.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_OBJ_MAGIC 78111999
#define RVI_OBJ_ID_CELLS 1000

struct rvi_zone_info;

/* One class value read inline, under its id. */
typedef struct rvi_obj_id {
    int32_t id;
    rvi_obj* obj;
    struct rvi_obj_id* bucket_next;
    struct rvi_obj_id* prev;
    struct rvi_obj_id* next;
} rvi_obj_id;

/* The state of one read: the bytes, the id table and the next id. */
typedef struct rvi_obj_dec {
    const uint8_t* data;
    uint64_t len;
    hash_table* ids;
    rvi_obj_id* first;
    rvi_obj_id* last;
    int32_t next_id;
} rvi_obj_dec;

/* The state of one write: the buffer, its room and the position. */
typedef struct rvi_obj_enc {
    uint8_t* buf;
    uint64_t room;
    uint64_t pos;
    struct rvi_zone_info* ctx;
} rvi_obj_enc;

/* Appends the value form of obj at *pos of the room bytes at buf; a handle of a type that is
 * not an object type writes nothing.  RVI_WARN_SUCCESS or the first error. */
int32_t rvi_comp_data_to_byte(uint8_t* buf, uint64_t room, struct rvi_zone_info* ctx, rvi_obj* obj, uint64_t* pos);
/* Reads the value form of obj's type from the len bytes into obj (bound, cleared, value state
 * 2).  RVI_WARN_SUCCESS, 0 for a handle of a type that is not an object type, or the first
 * error (the caller clears the handle again). */
int32_t rvi_comp_data_from_byte(const uint8_t* data, uint64_t len, rvi_obj* obj);

/* The compact type descriptor of node: its length, and the bytes (returns the count). */
uint32_t rvi_calc_type_desc_len(const type_desc* node);
uint32_t rvi_get_type_desc(const type_desc* node, uint8_t* out);
/* 1 with *hdr_len = d + 8 when the len bytes start with a valid header for type, else 0. */
int32_t rvi_is_valid_cls_data(const uint8_t* data, uint64_t len, const type_desc* type, uint32_t* hdr_len);

int32_t rvi_array_to_byte(rvi_obj_enc* enc, rvi_obj* obj, int32_t depth);
int32_t rvi_cls_to_byte(rvi_obj_enc* enc, rvi_obj* obj, int32_t depth);
int32_t rvi_record_to_byte(rvi_obj_enc* enc, rvi_obj* obj, int32_t depth);
int32_t rvi_sarray_to_byte(rvi_obj_enc* enc, rvi_obj* obj, int32_t depth);
/* The elements of a collection of kind 1 or 2: type code, count, elements. */
int32_t rvi_nsttab_varr_to_byte(rvi_obj_enc* enc, rvi_obj* obj, int32_t depth);
/* One field form of slot (of a handle in value state state) of member type t. */
int32_t rvi_obj_fld_data_to_byte(rvi_obj_enc* enc, const void* slot, uint16_t state, const type_desc* t,
                                 int32_t depth);

int32_t rvi_record_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth);
int32_t rvi_array_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth);
int32_t rvi_sarray_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth);
int32_t rvi_cls_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth);
/* One field form at *off into slot index of obj (index past the slots: read and dropped). */
int32_t rvi_cls_fld_data_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, uint32_t index,
                                   const type_desc* t, int32_t depth);
/* Registers a class value under the next id. */
int32_t rvi_unpack_add_obj(rvi_obj_dec* dec, rvi_obj* obj);
/* Makes dst share src's slots (dst's shared flag set). */
int32_t rvi_assign_obj_val(rvi_obj* dst, const rvi_obj* src);

#ifdef __cplusplus
}
#endif

#endif
