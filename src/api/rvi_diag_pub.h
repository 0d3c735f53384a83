/* The diagnostic calls rvi_get_diag_rec and rvi_get_diag_field: the handle's area by its kind
 * (api/handle.h), then the readers of the area (rvi/rvi_diag.h). */
#ifndef RVI_API_RVI_DIAG_PUB_H
#define RVI_API_RVI_DIAG_PUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The workers of rvi_get_diag_rec and rvi_get_diag_field (handle type and tag checked). */
int32_t rvi_get_diag_rec_inner(int16_t type, void* handle, int16_t rec_no, int32_t* native, uint8_t* buf,
                               int16_t buf_len, int16_t* text_len);
int32_t rvi_get_diag_field_inner(int16_t type, void* handle, int16_t rec_no, int16_t field, void* value,
                                 int64_t buf_len, int64_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
