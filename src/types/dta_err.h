/* Result codes of the data layer (types, batch, tuple).
 *
 * The data code returns 0, a positive warning or a negative code of the
 * common error table (errlog/errtab.h holds every text below).  A function
 * that raises a failure pushes it on the environment's error stack with its
 * own name (zverr_stk_push); a caller that fails because of a callee pushes
 * the code again under its name.  Where a failure is not pushed it is handed
 * to the error watch (elog_try_report_zverr) instead. */
#ifndef RVI_TYPES_DTA_ERR_H
#define RVI_TYPES_DTA_ERR_H

#define DTA_EC_OUT_OF_MEMORY (-503)  /* "Server is out of memory" */
#define DTA_EC_INTERNAL (-543)       /* "Internal error occurred during execution" */
#define DTA_EC_UNSUPPORTED (-2004)   /* "Unsupported SQL type" */
#define DTA_EC_INVALID_ROWID (-2300) /* "Invalid ROWID" */
#define DTA_EC_CVT_FAIL (-6101)      /* "Fail to convert data" */
#define DTA_EC_OVERFLOW (-6102)      /* "Data overflow" */
#define DTA_EC_DIV_ZERO (-6103)      /* "Divide zero" */
#define DTA_EC_TYPE_MISMATCH (-6105) /* "Data type mismatch" */
#define DTA_EC_STR_TRUNC (-6108)     /* "String truncated" */
#define DTA_EC_CAST_STR (-6111)      /* "Fail to cast string" */
#define DTA_EC_INVALID_IV (-6115)    /* "Invalid interval data" */
#define DTA_EC_INVALID_DT (-6118)    /* "Invalid datetime value" */
#define DTA_EC_INVALID_TYPE (-6119)  /* "Invalid data type" */
#define DTA_EC_CAST_FORBID (-6120)   /* "Type cast is forbidden" */
#define DTA_EC_INVALID_DATE (-6123)  /* "Invalid date" */
#define DTA_EC_TOO_LONG (-6124)      /* "Too long string" */
#define DTA_EC_INVALID_NUM (-6128)   /* "Invalid number" */
#define DTA_EC_OVER_POS (-6164)      /* "Data overflow", positive side */
#define DTA_EC_OVER_NEG (-6165)      /* "Data overflow", negative side */

#define DTA_EMPTY_STR 109  /* warning "Try convert empty string" */
#define DTA_SCALE_TRUNC 114 /* warning "Scale truncated" */

#ifdef __cplusplus
#include "errlog/elog.h"
#include "errlog/errstk.h"

namespace rvi::types {

/* Pushes code under name on env's error stack and gives it back. */
inline int32_t dta_push(exec_env* env, int32_t code, const char* name)
{
    zverr_stk_push(env, code, name);
    return code;
}

/* The event-log line of an internal error: an operation reached with a type
 * or column it has no road for (name: the operation, line: where). */
inline void dta_internal_error_log(const char* name, int32_t line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", name, line);
}

} // namespace rvi::types
#endif

#endif
