// Server types that both conversion directions route around their tables.

#include "conv/conv_value.h"

extern "C" {

int32_t rvi_dtype_is_bfile(const dtype_info* dt)
{
    return static_cast<uint16_t>(dt->type) == DT_VARCHAR && static_cast<uint16_t>(dt->len) == 512 &&
           static_cast<uint16_t>(dt->scale) == 6;
}

} // extern "C"
