/* The BFILE handle calls: building a handle from names, reading its names back and reading
 * the file it names through the server.
 *
 * Names are kept in the server's code page and converted on the way in and out; a handle
 * built by the application has id 0 and can be bound but not read, one filled from a fetched
 * BFILE column has the stored id and can be read but not built again.  Results: 0, 1 with a
 * warning record, 100 (read beyond the end), -1 with an error record, -2 for a null or wrongly
 * tagged handle.  No lock of its own: exchanges are serialised by the connection's channel.
 *
 * The unit also provides the conversions' access to the record (conv/bfile_conv.h), installed
 * by rvi_bfile_install_ops. */
#ifndef RVI_STMT_BFILE_HNDL_H
#define RVI_STMT_BFILE_HNDL_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_bfile_construct_inner(rhbfile bf, const char* dir, const char* name);
int32_t rvi_bfile_get_name_inner(rhbfile bf, char* dir, uint32_t dir_cap, uint32_t* dir_len, char* name,
                                 uint32_t name_cap, uint32_t* name_len);
int32_t rvi_bfile_read_inner(rhbfile bf, uint64_t start, int16_t ctype, int64_t count, void* buf, int64_t buf_len,
                             int64_t* out_count);
/* Hands the conversions the access to the record (rvi_conv_set_bfile_ops); run by the
 * statement layer's installer (stmt/stmt_hooks.h). */
void rvi_bfile_install_ops(void);

#ifdef __cplusplus
}
#endif

#endif
