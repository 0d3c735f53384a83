/* Parameter binding: application buffers bound to a statement's parameters, the SQL type an
 * application declares for each, parameter descriptions and counts, unbinding, and the check
 * that runs before every execution.
 *
 * A binding writes two records of the same number: the application record (APD, or the
 * encrypted-parameter APD) with the buffer, its length and indicator pointers, its C type and
 * the code page of its text; and the implementation record (IPD, or the encrypted IPD) with
 * the parameter kind and the declared SQL type, from which the execute request derives the
 * parameter's wire type (stmt/param_dtype.h) unless the record names a wire type of its own.
 * Both descriptors grow to the parameter number; records below it stay as they were.
 *
 * The declared type is validated and clamped before it is stored: character and binary sizes
 * above 32,767 (a huge unsigned size included) are cut to 32,767, so that no size the caller
 * gave is ever used as a copy length; VARCHAR and VARBINARY go to the server as at least
 * 8,188 bytes.
 *
 * Parameter kinds: 1 input, 2 input-output, 4 output, 8 input-output and 16 output streamed
 * back in pieces.  The wire direction follows the statement requests' rule (1 -> 0; 2, 8 -> 2;
 * 4, 16 -> 1), so kind 16 counts as output wherever a rule depends on the direction.
 *
 * Results of the workers: 0, -1 with one diagnostic record (row -1, column -1) on the
 * statement, -2 for a bad handle (no record).  A refusal leaves the records as they were;
 * when growing the IPD fails the APD has already grown.  A statement is used by one thread at
 * a time; nothing here locks. */
#ifndef RVI_STMT_BIND_PARAM_H
#define RVI_STMT_BIND_PARAM_H

#include "rvi.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_BIND_STREAM_IN_OUT 8
#define RVI_BIND_STREAM_OUT 16
#define RVI_BIND_CHAR_MAX 32767   /* largest declared size of the character and binary types */
#define RVI_BIND_VARCHAR_MIN 8188 /* smallest VARCHAR / VARBINARY size sent */
#define RVI_BIND_BFILE_LEN 512
#define RVI_BIND_DEC_MAX_PREC 38
#define RVI_BIND_DEC_BIN_SCALE 129 /* DEC scale of the binary-precision form */
#define RVI_BIND_DEC_BIN_MAX_PREC 126
#define RVI_BIND_FRAC_OLD_MAX 6 /* fractional seconds up to protocol level 7 */
#define RVI_BIND_FRAC_MAX 9
#define RVI_BIND_OLD_LEVEL 7
#define RVI_BIND_INTERVAL_LEAD 2 /* leading precision of an interval nobody declared */

int32_t rvi_bind_param_inner(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                             ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                             slength* len_ind, slength* len2, urbyte encrypted);
int32_t rvi_desc_param_inner(rhstmt stmt, urint2 param_no, urint2* sql_type, ulength* column_size,
                             srint2* dec_digits, srint2* nullable);
int32_t rvi_number_params_inner(rhstmt stmt, srint2* count);
int32_t rvi_unbind_params_inner(rhstmt stmt);

/* Every parameter the server described must be bound usably: 0, or -1 with one record
 * (-70038 a described input bound as output, -70039 a described input left unbound). */
int32_t rvi_check_bind_params(rvi_stmt* stmt);
/* True while the binding rvi_check_bind_params last found complete stands: the same APD and
 * the same gens of the APD and the IPD (a prepare moves the IPD's), and of the encrypted pair
 * in field-encryption mode.  Execution after execution of one binding then costs these loads. */
static inline int rvi_bind_params_kept(const rvi_stmt* stmt)
{
    const rvi_desc* apd = stmt->cur_apd != NULL ? stmt->cur_apd : &stmt->apd;
    const uint8_t fe = rvi_stmt_fe_mode(stmt) != 0 ? 1 : 0;
    const rvi_bind_checked* c = &stmt->bind_checked;
    return c->apd == apd && c->apd_gen == apd->gen && c->ipd_gen == stmt->ipd.gen && c->fe == fe &&
           (fe == 0 || (c->fe_apd_gen == stmt->fe_apd.gen && c->fe_ipd_gen == stmt->fe_ipd.gen));
}
/* The check of one pair, IPD records 1 to count against the APD (the plain pair or the
 * encrypted one): 0, or the first failure's code (-70038, -70039), not recorded. */
int32_t rvi_check_bind_params_inner(rvi_desc* ipd, rvi_desc* apd, uint16_t count);
/* Derives the wire direction of a record whose direction is still -1 from its kind. */
void rvi_bind_params_fix(ipd_rec* rec);
/* Validates the declared type, adjusting the size and fractional digits where the rules
 * allow: 0, RVI_ERR_PRECISION_SCALE or RVI_ERR_DATABASE_TYPE. */
int32_t rvi_is_valid_d_type(const struct rvi_con* con, int32_t sql_type, uint64_t* column_size,
                            int16_t* dec_digits);

#ifdef __cplusplus
}
#endif

#endif
