/* Descriptor fields and records read and written one at a time: the workers of the public
 * calls rvi_get_desc_field, rvi_set_desc_field, rvi_get_desc_rec and rvi_set_desc_rec.
 *
 * Field identifiers follow the CLI numbering (2 .. 35, 1001 .. 1013, 1099) with the vendor ids
 * 1000 (date format text of an application record), 10001 .. 10009, 20000 .. 20002 and 30001.
 * Each descriptor kind allows its own set for reading and for writing; an id a kind does not
 * allow is RVI_ERR_DESCRIPTOR_FIELD (-70050), an unknown id when writing RVI_ERR_ATTRIBUTE.
 * An IRD is read only while its statement is prepared or holds a result set (else
 * RVI_ERR_NOT_PREPARED, even for the count) and written only in its array status and rows
 * processed pointers.  Writing a record above the count raises the count first, whatever
 * follows.  A null value pointer where a value must be read or written is
 * RVI_ERR_DATA_BUFFER (-70001); nothing is dereferenced.
 *
 * Results: 0, 1 (a warning 70004 on the descriptor), 100 (record above the count, no
 * diagnostic), -1 (one diagnostic, column and row -1) or -2 (bad handle, no diagnostic).
 * No locking: one descriptor is used by one thread at a time. */
#ifndef RVI_STMT_DESC_FIELD_H
#define RVI_STMT_DESC_FIELD_H

#include "stmt/desc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The connection whose language and code page a descriptor's diagnostics and texts use: the
 * owner of an explicit descriptor, else the owner statement's; null for neither. */
struct rvi_con* rvi_desc_con(const rvi_desc* desc);
/* Adds the diagnostic code (row and column -1) to the descriptor; returns RVSQL_ERROR. */
int32_t rvi_desc_fail(rvi_desc* desc, int32_t code);
/* 1 while the statement of an IRD is prepared or holds an open result set. */
int32_t rvi_desc_ird_readable(const rvi_desc* ird);

int32_t rvi_get_desc_field_inner(void* desc, int16_t rec_no, int16_t id, void* value, int32_t buf_len,
                                 int32_t* out_len);
/* value is the address for pointer and text fields, the integer itself for the others; len
 * matters only for texts (-3: NUL-terminated). */
int32_t rvi_set_desc_field_inner(void* desc, int16_t rec_no, int16_t id, void* value, int32_t len);
int32_t rvi_get_desc_rec_inner(void* desc, int16_t rec_no, uint8_t* name, int16_t buf_len, int16_t* name_len,
                               int16_t* type, int16_t* sub_type, uint64_t* length, int16_t* precision,
                               int16_t* scale, int16_t* nullable);
int32_t rvi_set_desc_rec_inner(void* desc, int16_t rec_no, int16_t type, int16_t sub_type, int64_t length,
                               int16_t precision, int16_t scale, void* data, int64_t* oct_len, int64_t* ind);

#ifdef __cplusplus
}
#endif

#endif
