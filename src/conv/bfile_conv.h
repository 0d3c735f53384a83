/* BFILE values in both directions: text or a BFILE handle into a BFILE column, a BFILE column
 * into a BFILE handle.
 *
 * A BFILE column is VARCHAR(512) of scale 6 holding "directory:file" or, for a stored value,
 * "directory:file:id" with the id as a 10-character right-aligned field.  The handle record
 * belongs to the statements layer, which installs rvi_bfile_ops at load; without it every
 * handle conversion answers -70008.  The application's buffer holds the address of its
 * handle: a null address or a value that is not a BFILE handle gives -70001 and writes
 * nothing.
 *
 * A handle filled from a column holds the stored value's id, which the session that delivered
 * it gave: it names a file of that session only.  A handle belongs to one connection, whose
 * code pages its names are in: one of another connection than the context's (its code-page
 * record) is refused, -70036, and one holding an id of another session than the context's
 * (cur_gen) is refused, -70065, in both directions but for a fill, which gives the handle the
 * context's session. */
#ifndef RVI_CONV_BFILE_CONV_H
#define RVI_CONV_BFILE_CONV_H

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"

#include "conv/d2c_range.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_BFILE_TEXT_MAX 397 /* 128 + ':' + 256 + ':' + 11 (a negative 10-digit id) */
#define RVI_BFILE_ID_WIDTH 10

/* get: the names (terminated) and id of a BFILE handle whose value goes to the session of ctx:
 * 0, with ctx->named_gen set when the id names a stored value (of session ctx->cur_gen); -1
 * when h is not one; RVI_ERR_HANDLE_STATUS for a handle of another connection than ctx's;
 * RVI_ERR_SWITCHED for an id another session gave.
 * fill: gives the handle the names and id of a value that the session of ctx delivered
 * (ctx->cur_svr, ctx->cur_gen): 0; -1 when h is not one; RVI_ERR_HANDLE_STATUS for a handle of
 * another connection than ctx's (left as it was). */
typedef struct rvi_bfile_ops {
    int32_t (*get)(const void* h, struct rvi_zone_info* ctx, const char** dir, const char** name, int32_t* id);
    int32_t (*fill)(void* h, const struct rvi_zone_info* ctx, const char* dir, const char* name, int32_t id);
} rvi_bfile_ops;

void rvi_conv_set_bfile_ops(const rvi_bfile_ops* ops);
/* The table installed now (null before the handle layer installs its own). */
const rvi_bfile_ops* rvi_conv_get_bfile_ops(void);

/* The server text of names and id into out (room bytes): "dir:name:" and the id right-aligned
 * in 10 characters (11 for a negative 10-digit id).  The length written, or -1 when room is
 * too small or a name is over its limit. */
int32_t rvi_bfile_text(const char* dir, const char* name, int32_t id, char* out, uint32_t room);

/* Text (C type 0) into a BFILE column: -70011 for text that is not "dir:file" within the
 * limits, 70001 for an empty directory or file name (nothing written), else the text without
 * its trailing blanks. */
C2D_CONV_DECL(rvi_cchr2dbfile);
/* A BFILE handle (C types 30, 1002) into a BFILE column: 70001 for an empty name, 70002 with
 * the outputs at 0 when the text does not fit, else the full text with its id; the get's
 * refusals as they are. */
C2D_CONV_DECL(rvi_cbfile2dbfile);
/* A BFILE column into the BFILE handle whose address dst holds: a malformed text gives empty
 * names, id 0 and 70000; a handle of another connection -70036. */
D2C_CONV_DECL(rvi_dbfile2cbfile);

/* Rows of a BFILE column: as text without the id (rvi_dbfile2cnchr into each element, or
 * lengths only without a buffer), or into the BFILE handles whose addresses the elements
 * hold (rvi_dbfile2cbfile).  A row's consumed count adds the cell's trailing blanks. */
D2C_CONV_EX_DECL(rvi_dbfile2cnchr_ex);
D2C_CONV_EX_DECL(rvi_dbfile2cbfile_ex);

#ifdef __cplusplus
}
#endif

#endif
