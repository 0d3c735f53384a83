/* Connection attributes by identifier: the workers of rvi_set_con_attr and rvi_get_con_attr
 * (the traced calls are the calls layer's, api/con_attr.cpp).  Autocommit (attribute 102) is
 * the one identifier handled here; every other answers -70054. */
#ifndef RVI_RVI_RVI_CON_ATTR_H
#define RVI_RVI_RVI_CON_ATTR_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_con_attr_inner(rhcon con, srint4 attr, rpointer value, srint4 len);
int32_t rvi_get_con_attr_inner(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len);

#ifdef __cplusplus
}
#endif

#endif
