/* The sort, hash-join and hash-aggregation memory quotas (mem_quota.h).
 *
 * Every size is touched through std::atomic_ref: the locked operations
 * serialise among themselves, while the zero-size shortcuts and the unlocked
 * info readers may run beside them; relaxed atomics keep those readers free
 * of torn or racing reads (they may still combine values of two moments). */
#include "batch/mem_quota.h"

#include <atomic>
#include <cmath>

extern "C" {
sort_info global_sort_info = {{PTHREAD_MUTEX_INITIALIZER, 0, -1}, 0.0, 0.0};
hj_info global_hj_info = {{PTHREAD_MUTEX_INITIALIZER, 0, -1}, 0.0, 0.0, 0.0};
hagr_info global_hagr_info = {{PTHREAD_MUTEX_INITIALIZER, 0, -1}, 0.0, 0.0};
}

namespace {

double get(double& v)
{
    return std::atomic_ref<double>(v).load(std::memory_order_relaxed);
}

void put(double& v, double x)
{
    std::atomic_ref<double>(v).store(x, std::memory_order_relaxed);
}

/* Holds a quota's mutex for a scope (os_mutex2 rules: a dead owner is
 * survived, any other failure halts). */
class Held {
  public:
    explicit Held(os_mutex2& m) : m_(m) { os_mutex2_enter(&m_); }
    ~Held() { os_mutex2_exit(&m_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    os_mutex2& m_;
};

/* part - size, never below 0. */
void release(double& part, double size)
{
    double v = get(part);
    put(part, size > v ? 0.0 : v - size);
}

/* Truncation toward zero into u32, saturating at both ends (NaN: 0). */
uint32_t to_u32(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

constexpr double kCellMib = 16.0 / 1048576.0;

} // namespace

extern "C" {

/* ---- sorts ---- */

int32_t sort_init_global_sort_buf(uint32_t total_mib)
{
    Held h(global_sort_info.mutex);
    put(global_sort_info.total, total_mib);
    put(global_sort_info.used, 0.0);
    return 0;
}

int32_t sort_update_global_sort_buf(uint32_t total_mib)
{
    Held h(global_sort_info.mutex);
    put(global_sort_info.total, total_mib);
    return 0;
}

/* The mutex stays: a late caller after deinit finds a usable lock and a
 * total of 0, so it is refused rather than touching a destroyed mutex. */
int32_t sort_deinit_global_sort_buf(void)
{
    Held h(global_sort_info.mutex);
    put(global_sort_info.total, 0.0);
    put(global_sort_info.used, 0.0);
    return 0;
}

int32_t sort_alloc_global_sort_buf(double size)
{
    Held h(global_sort_info.mutex);
    double used = get(global_sort_info.used);
    if (!(get(global_sort_info.total) > used + size))
        return 0;
    put(global_sort_info.used, used + size);
    return 1;
}

void sort_free_global_sort_buf(double size)
{
    if (size == 0.0)
        return;
    Held h(global_sort_info.mutex);
    release(global_sort_info.used, size);
}

double sort_get_global_sort_buf_free_size(void)
{
    Held h(global_sort_info.mutex);
    return get(global_sort_info.total) - get(global_sort_info.used);
}

void sort_get_global_sort_buf_used_info(uint32_t* total, uint32_t* used)
{
    double t = get(global_sort_info.total);
    double free_size = sort_get_global_sort_buf_free_size();
    if (total != nullptr)
        *total = to_u32(t);
    if (used != nullptr)
        *used = to_u32(t - free_size);
}

/* ---- hash joins ---- */

void hc_init_hj_buf(uint32_t total_mib)
{
    Held h(global_hj_info.mutex);
    put(global_hj_info.total, total_mib);
    put(global_hj_info.used0, 0.0);
    put(global_hj_info.used1, 0.0);
}

int32_t hc_update_hj_buf(uint32_t total_mib)
{
    Held h(global_hj_info.mutex);
    put(global_hj_info.total, total_mib);
    return 0;
}

int32_t hc_destroy_hj_buf(void)
{
    Held h(global_hj_info.mutex);
    put(global_hj_info.total, 0.0);
    put(global_hj_info.used0, 0.0);
    put(global_hj_info.used1, 0.0);
    return 0;
}

int32_t hc_alloc_global_hj_buf(int32_t part, double size)
{
    Held h(global_hj_info.mutex);
    double& p = part == 0 ? global_hj_info.used0 : global_hj_info.used1;
    if (!(get(global_hj_info.used0) + get(global_hj_info.used1) + size < get(global_hj_info.total)))
        return 0;
    put(p, get(p) + size);
    return 1;
}

int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t cells)
{
    return hc_alloc_global_hj_buf(0, cells * kCellMib);
}

void hc_free_global_hj_buf(int32_t part, double size)
{
    if (size == 0.0)
        return;
    Held h(global_hj_info.mutex);
    release(part == 0 ? global_hj_info.used0 : global_hj_info.used1, size);
}

void hc_free_global_hj_buf_for_hash_table(uint32_t cells)
{
    hc_free_global_hj_buf(0, cells * kCellMib);
}

int32_t hc_get_global_hj_used_size(double* part0, double* part1)
{
    Held h(global_hj_info.mutex);
    if (part0 != nullptr)
        *part0 = get(global_hj_info.used0);
    if (part1 != nullptr)
        *part1 = get(global_hj_info.used1);
    return 0;
}

void hc_get_global_hj_info(uint32_t* total, uint32_t* part0)
{
    if (total != nullptr)
        *total = to_u32(get(global_hj_info.total));
    if (part0 != nullptr)
        *part0 = to_u32(get(global_hj_info.used0));
}

/* ---- hash aggregations ---- */

void hc_init_hagr_buf(uint32_t total_mib)
{
    Held h(global_hagr_info.mutex);
    put(global_hagr_info.total, total_mib);
    put(global_hagr_info.used, 0.0);
}

int32_t hc_update_hagr_buf(uint32_t total_mib)
{
    Held h(global_hagr_info.mutex);
    put(global_hagr_info.total, total_mib);
    return 0;
}

void hc_destroy_hagr_buf(void)
{
    Held h(global_hagr_info.mutex);
    put(global_hagr_info.total, 0.0);
    put(global_hagr_info.used, 0.0);
}

int32_t hc_alloc_global_hagr_buf(double size)
{
    if (size == 0.0)
        return 1;
    Held h(global_hagr_info.mutex);
    double used = get(global_hagr_info.used);
    if (!(used + size < get(global_hagr_info.total)))
        return 0;
    put(global_hagr_info.used, used + size);
    return 1;
}

void hc_free_global_hagr_buf(double size)
{
    if (size == 0.0)
        return;
    Held h(global_hagr_info.mutex);
    release(global_hagr_info.used, size);
}

double hc_get_global_hagr_used_size(void)
{
    Held h(global_hagr_info.mutex);
    return get(global_hagr_info.used);
}

void hc_get_global_hagr_info(uint32_t* total, uint32_t* used)
{
    if (total != nullptr)
        *total = to_u32(get(global_hagr_info.total));
    if (used != nullptr)
        *used = to_u32(get(global_hagr_info.used));
}

} // extern "C"
