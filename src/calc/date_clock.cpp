// Clock readers and the cached current time of the date/time calculus.
#include "calc/date_clock.h"

#include <sys/time.h>

#include "calc/calc_var.h"
#include "calc/date_internal.h"
#include "errlog/elog.h"
#include "os/atomic.h"

using rvi::calc::floor_div;
using rvi::calc::floor_mod;

namespace {

rvi::calc::ClockFn g_clock = nullptr;

void clock_now(struct timeval* tv)
{
    if (g_clock != nullptr)
        g_clock(tv);
    else
        gettimeofday(tv, nullptr);
}

zvtime from_tm(const struct tm& tm, int32_t fraction, int16_t zone)
{
    zvtime v;
    zvtime_encode_without_check(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec, fraction, zone);
    return v;
}

volatile int32_t* seq_word(uint32_t* w)
{
    return reinterpret_cast<volatile int32_t*>(w);
}

uint8_t* cache_bytes()
{
    return reinterpret_cast<uint8_t*>(&global_current_zvtime);
}

constexpr int32_t kPow10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};

} // namespace

namespace rvi::calc {

void set_clock_for_test(ClockFn fn)
{
    g_clock = fn;
}

void clock_read(struct timeval* out)
{
    clock_now(out);
}

void current_time_store(zvtime v)
{
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&v);
    os_interlock_inc(seq_word(&global_cur_zvtime_start_word));
    // Byte stores that readers may race with: relaxed atomics, so a torn copy
    // is only ever detected and retried, never undefined.
    uint8_t* dst = cache_bytes();
    for (size_t i = 0; i < sizeof v; ++i)
        __atomic_store_n(&dst[i], src[i], __ATOMIC_RELAXED);
    os_interlock_inc(seq_word(&global_cur_zvtime_end_word));
}

} // namespace rvi::calc

extern "C" {

zvtime global_current_zvtime = {0, 0, 0, 0, 0, 0, {0, 0, 0}, 0, 0};
uint32_t global_cur_zvtime_start_word = 0;
uint32_t global_cur_zvtime_end_word = 0;
void* global_cur_local_time = nullptr;

time_t zv_local_time(void)
{
    time_t t;
    if (g_clock != nullptr) {
        struct timeval tv;
        g_clock(&tv);
        t = tv.tv_sec;
    } else {
        t = time(nullptr);
    }
    // A clock set before 1970 is the host's fault, not a reason to end its process: the
    // conversions that read the time see the epoch.
    if (t < 0) {
        elog_report_ex(ELOG_ERROR, "Invalid local time");
        t = 0;
    }
    return t;
}

int32_t zvtime_get_prec_nanosec2(int32_t prec, int32_t usec)
{
    if (static_cast<uint32_t>(prec) > 5)
        return usec * 1000;
    const int32_t u = kPow10[6 - prec];
    return usec / u * u * 1000;
}

int32_t zvtime_get_prec_nanosec1(int32_t prec, int32_t msec)
{
    if (static_cast<uint32_t>(prec) <= 2) {
        const int32_t u = kPow10[3 - prec];
        msec = msec / u * u;
    }
    return msec * 1000000;
}

zvtime zvtime_now(int32_t prec)
{
    struct timeval tv;
    clock_now(&tv);
    const time_t sec = tv.tv_sec;
    struct tm tm;
    localtime_r(&sec, &tm);
    const int32_t frac = prec == 0 ? 0 : zvtime_get_prec_nanosec2(prec, static_cast<int32_t>(tv.tv_usec));
    return from_tm(tm, frac, ZVTIME_TZ_NONE);
}

zvtime zvtime_now_tz(int32_t prec)
{
    zvtime v = zvtime_now(prec);
    v.tz = static_cast<int16_t>(global_calc_var.default_tz);
    return v;
}

zvtime zvtime_now_ltz(int32_t prec, int16_t zone)
{
    struct timeval tv;
    clock_now(&tv);
    const time_t sec = tv.tv_sec + static_cast<time_t>(zone) * 60;
    struct tm tm;
    gmtime_r(&sec, &tm);
    const int32_t clamped = prec < 0 ? 0 : (prec > 9 ? 9 : prec);
    const int32_t frac = prec <= 0 ? 0 : zvtime_get_prec_nanosec2(clamped, static_cast<int32_t>(tv.tv_usec));
    return from_tm(tm, frac, zone);
}

void zvtime_fast_second_to_date(int64_t seconds, struct tm* out, int32_t zone)
{
    // Floor division throughout: a count before 1970, or a zone west of UTC
    // near the epoch, still gives fields in range and the day before.
    out->tm_sec = static_cast<int>(floor_mod(seconds, 60));
    const int64_t minutes = floor_div(seconds, 60);
    out->tm_min = static_cast<int>(floor_mod(minutes, 60));
    const int64_t hours = floor_div(minutes, 60) + zone / 60;
    out->tm_hour = static_cast<int>(floor_mod(hours, 24));
    // Julian day number to Gregorian date; 2472632 = JDN(1970-01-01) + 32044.
    const int64_t a = floor_div(hours, 24) + 2472632;
    const int64_t b = floor_div(4 * a + 3, 146097);
    const int64_t c = a - floor_div(146097 * b, 4);
    const int64_t d = floor_div(4 * c + 3, 1461);
    const int64_t e = c - floor_div(1461 * d, 4);
    const int64_t m = floor_div(5 * e + 2, 153);
    out->tm_mday = static_cast<int>(e - floor_div(153 * m + 2, 5) + 1);
    out->tm_mon = static_cast<int>(m + 2 - 12 * (m / 10));
    out->tm_year = static_cast<int>(100 * b + d - 4800 + m / 10 - 1900);
}

zvtime* zv_get_current_time(void)
{
    return &global_current_zvtime;
}

zvtime zv_get_current_time_with_check(void)
{
    zvtime copy;
    uint8_t* dst = reinterpret_cast<uint8_t*>(&copy);
    const uint8_t* src = cache_bytes();
    for (;;) {
        const int32_t end = os_interlock_read(seq_word(&global_cur_zvtime_end_word));
        for (size_t i = 0; i < sizeof copy; ++i)
            dst[i] = __atomic_load_n(&src[i], __ATOMIC_RELAXED);
        // The read of the start word is a full-barrier read-modify-write, so
        // the byte loads above cannot drift past it.
        if (os_interlock_read(seq_word(&global_cur_zvtime_start_word)) == end)
            return copy;
    }
}

void* zv_get_current_local_time(void)
{
    return global_cur_local_time;
}

} // extern "C"
