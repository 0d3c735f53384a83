/* Statement attributes by identifier: the workers of rvi_set_stmt_attr and rvi_get_stmt_attr,
 * for the library's own statements (no trace records). */
#ifndef RVI_STMT_STMT_ATTR_H
#define RVI_STMT_STMT_ATTR_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 len);
int32_t rvi_get_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len);

#ifdef __cplusplus
}
#endif

#endif
