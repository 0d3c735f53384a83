/* Helpers shared by the batch sort driver's units (not exported). */
#ifndef RVI_BATCH_BDTA3_SORT_UTIL_H
#define RVI_BATCH_BDTA3_SORT_UTIL_H

#include <stdint.h>

#include "batch/bdta3_sort_col.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"

namespace rvi::batch::sortutil {

inline constexpr const char* kSrc = "dta/bdta3";

/* The compatibility mode: the session's, else COMPATIBLE_MODE. */
int32_t compat_mode_of(exec_env* env);

/* The sort flag word: the session's, else SORT_FLAG. */
int32_t sort_flag_of(exec_env* env);

/* Bit k of a duplicate bitmap. */
inline bool bit_at(const uint8_t* bits, uint32_t k)
{
    return ((bits[k >> 3] >> (k & 7)) & 1u) != 0;
}

/* 0 equal, 1 different, or the comparator's failure (below -1). */
inline int32_t differ(exec_env* env, dta_cmp_fn cmp, const bdta3_sort_item& a, const bdta3_sort_item& b,
                      uint16_t flag)
{
    const int32_t c = cmp(env, a.value, b.value, flag);
    if (c < -1)
        return c;
    return c == 0 ? 0 : 1;
}

/* The next key's entry of an optional per-key array. */
template <typename T> inline T* next_of(T* p)
{
    return p != nullptr ? p + 1 : nullptr;
}

/* Moves items and row numbers of positions [to, from) behind the rest of
 * [0, count) through scratch blocks; false when a block cannot be had. */
bool move_behind(exec_env* env, rt_memobj* mo, uint32_t count, bdta3_sort_item* items, uint32_t* rows,
                 uint32_t from, uint32_t to);

/* Rows and their items gathered aside run by run (the rows a distinct step
 * or a run's level removed), in one block of the memory object taken when
 * the first run is added; put back from the last run to the first, which
 * is where moving each behind the range in turn would have left them. */
class Gathered {
  public:
    Gathered(exec_env* env, rt_memobj* mo) : env_(env), mo_(mo) {}
    ~Gathered();
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;

    /* Appends positions [from, from + c); cap: the rows the block must hold
     * when this is the first run.  false when the block cannot be had. */
    bool add(const bdta3_sort_item* items, const uint32_t* rows, uint32_t from, uint32_t c, uint32_t cap);
    /* Writes the runs at pos of items and rows, the last run first. */
    void put_back(bdta3_sort_item* items, uint32_t* rows, uint32_t pos) const;

  private:
    exec_env* env_;
    rt_memobj* mo_;
    void* block_ = nullptr;
    bdta3_sort_item* items_ = nullptr;
    uint32_t* rows_ = nullptr;
    uint32_t* ends_ = nullptr; // end of each run's rows
    uint32_t n_ = 0, runs_ = 0;
};

} // namespace rvi::batch::sortutil

#endif
