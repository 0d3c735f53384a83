/* Object values in both directions: an object handle (C types 31 to 34) into a class, record,
 * array or static array column or a BLOB column holding objects (scale 5, written with the
 * self-describing header), binary holding that header into a class or array column, and
 * such columns back into object handles or, for classes and arrays, as binary with the
 * header.
 *
 * The application's buffer holds the address of its object handle.  The handle record and the
 * byte form belong to the statements layer, which installs rvi_obj_ops at load; without it
 * every object conversion answers -70008. */
#ifndef RVI_CONV_OBJ_CONV_H
#define RVI_CONV_OBJ_CONV_H

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_OBJ_HDR_MAGIC 78111999
#define RVI_OBJ_SVR_KEEP (-2) /* from_byte: leave the handle's server index as it is */

/* to_byte: the value of the object handle h toward a column of type col, at most room bytes at
 *   dst, *len the bytes written.  blob: a BLOB column of scale 5 (the header goes first).
 *   RVI_WARN_SUCCESS; RVI_WARN_BUFFER_NOT_ENOUGH (*len 0) when the form needs more than room;
 *   RVI_ERR_DATA_BUFFER for a missing or unusable handle (not a handle, a member's handle, the
 *   wrong value state or type); RVI_ERR_TYPE_NOT_CONVERTIBLE for a BLOB column that holds no
 *   objects or another type; other negatives from the writer.
 * from_byte: decodes the len bytes of a column of type col (blob: after the header) into h.
 *   The handle changes only when the whole value decoded: it then holds the new value in
 *   value state 2 and, unless svr is RVI_OBJ_SVR_KEEP, that server index.  RVI_WARN_SUCCESS,
 *   RVI_ERR_DATA_BUFFER (no handle, another type, a BLOB without a valid header), or the
 *   reader's code.
 * desc: the length of the compact type descriptor of col's type, and its bytes when out is not
 *   null (0: no object type).
 * header: 1 with *hdr_len = 8 + d when the len bytes start with the header of col's type and
 *   hold at least one byte more, else 0. */
typedef struct rvi_obj_ops {
    int32_t (*to_byte)(const void* h, const dtype_info* col, int32_t blob, uint8_t* dst, uint64_t room,
                       struct rvi_zone_info* ctx, uint64_t* len);
    int32_t (*from_byte)(void* h, const dtype_info* col, int32_t blob, const uint8_t* src, uint32_t len,
                         int32_t svr);
    uint32_t (*desc)(const dtype_info* col, uint8_t* out);
    int32_t (*header)(const uint8_t* data, uint64_t len, const dtype_info* col, uint32_t* hdr_len);
} rvi_obj_ops;

void rvi_conv_set_obj_ops(const rvi_obj_ops* ops);

/* Bytes bound for a BLOB column of scale 5 (objects in their byte form): 70000 when the len
 * bytes at data start with the header of the column's own type and hold at least one byte
 * more; -70013 otherwise (a column without a type tree accepts nothing); -70008 while no
 * object layer is installed. */
int32_t rvi_obj_blob_bytes_check(const void* data, uint64_t len, const dtype_info* dt);

/* Toward the server: the handle whose address src holds.  70002 with the outputs at 0 when the
 * form does not fit; output 7 the bytes written, outputs 8 and 9 the source length. */
C2D_CONV_DECL(rvi_ccls2dcls);
C2D_CONV_DECL(rvi_crec2drec);
C2D_CONV_DECL(rvi_carr2darr);
C2D_CONV_DECL(rvi_csarr2dsarr);
C2D_CONV_DECL(rvi_ccls2dblob);
/* Binary holding the header of the column's type: the bytes after it (-70013 otherwise). */
C2D_CONV_DECL(rvi_cbin2dcls);

/* Toward the application: the handle whose address dst holds receives the value; outputs 8
 * and 9 are the width of a handle address. */
D2C_CONV_DECL(rvi_dcls2ccls);
D2C_CONV_DECL(rvi_drec2crec);
D2C_CONV_DECL(rvi_darr2carr);
D2C_CONV_DECL(rvi_dsarr2csarr);
D2C_CONV_DECL(rvi_dblob2ccls);
/* A class or array value as binary: header (magic, d, descriptor) and the value's bytes.
 * No destination: 70004 with the total needed; a destination below the total: -70018. */
D2C_CONV_DECL(rvi_dcls2cbin);

#ifdef __cplusplus
}
#endif

#endif
