// Manual column-encryption cells (see tuple4_manual.h).
#include "tuple/tuple4_manual.h"

#include <algorithm>

#include "containers/mo_block.h"
#include "types/dta_err.h"

using rvi::containers::mo_block_alloc;

namespace {

dop_data** null_array(exec_env* env, rt_memobj* mo, uint32_t n)
{
    auto* a = static_cast<dop_data**>(mo_block_alloc(env, mo, uint64_t{n} * sizeof(dop_data*), __FILE__, __LINE__));
    if (a != nullptr)
        std::fill(a, a + n, nullptr);
    return a;
}

} // namespace

extern "C" {

int32_t tuple4_cyt_manual_create(exec_env* env, rt_memobj* mo, tuple4* tp)
{
    if (tp->manual != nullptr)
        return 0;
    tp->manual = null_array(env, mo, tp->n);
    return tp->manual != nullptr ? 0 : DTA_EC_OUT_OF_MEMORY;
}

int32_t tuple4_fillinfo_cyt_manual_create(exec_env* env, rt_memobj* mo, uint16_t count, tuple4_fillinfo* fi)
{
    fi->manual = nullptr;
    if (count == 0)
        return 0;
    fi->manual = null_array(env, mo, count);
    return fi->manual != nullptr ? 0 : DTA_EC_OUT_OF_MEMORY;
}

} // extern "C"
