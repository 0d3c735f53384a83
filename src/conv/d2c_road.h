/* A column's fixed road for the fetch road: what a lean form (conv/dtype2ctype.h) decides from
 * the column and the context alone, decided once for the many values of one column, so that
 * each value costs only the writing.  Roads: a DATE, TIME or TIMESTAMP by a compiled session
 * format; a positive decimal's plain text; a character value copied as it is with its
 * terminator.  Each answers for a value exactly what the lean form answers: the length stored
 * (text and terminator written), or -1 with the member left to decide. */
#ifndef RVI_CONV_D2C_ROAD_H
#define RVI_CONV_D2C_ROAD_H

#include "calc/datefmt_to_char.h"
#include "calc/dec_text.h"
#include "conv/dtype2ctype.h"
#include "util/str.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define D2C_ROAD_LEAN 0     /* no fixed road: the lean form is called */
#define D2C_ROAD_DATETIME 1 /* dfm_direct_write_rec by dt_direct */
#define D2C_ROAD_DEC 2      /* xdec_rec_plain_fast_to */
#define D2C_ROAD_COPY 3     /* the bytes and a zero byte */

typedef struct d2c_road {
    uint8_t kind;
    int16_t dt_digits;   /* DATETIME: fraction digits */
    int32_t dt_type;     /* DATETIME: the stored form's code */
    uint32_t min_len;    /* shorter values: -1 (a stored form's length, a CHAR's declared one) */
    const struct dfm_direct* dt_direct;
} d2c_road;

/* Fills *road for the values of a column of wire type dt taken by lean form lean, with the
 * context as it is for the column (its client code page and terminator set): its kind, 0 when
 * the lean form must be called.  The road stays valid while the context's formats, time zones,
 * code-page record and the column's code page and terminator are unchanged. */
int32_t rvi_d2c_road_of(d2c_direct_fn lean, const dtype_info* dt, struct rvi_zone_info* ctx, d2c_road* road);

/* One value by a fixed road (kind not 0): what the lean form answers for it. */
static inline int64_t rvi_d2c_road_write(const d2c_road* road, const void* src, uint32_t src_len, void* dst,
                                         int64_t dst_cap)
{
    if (src_len < road->min_len)
        return -1;
    switch (road->kind) {
    case D2C_ROAD_DATETIME:
        return dfm_direct_write_rec(road->dt_direct, (const uint8_t*)src, road->dt_type, road->dt_digits,
                                    (char*)dst, dst_cap);
    case D2C_ROAD_DEC:
        return xdec_rec_plain_fast_to((const uint8_t*)src, src_len, (char*)dst, dst_cap);
    case D2C_ROAD_COPY:
        if ((int64_t)src_len + 1 > dst_cap)
            return -1;
        utl_copy_short((char*)dst, (const char*)src, src_len);
        ((char*)dst)[src_len] = '\0';
        return src_len;
    default:
        return -1;
    }
}

#ifdef __cplusplus
}
#endif

#endif
