// TO_DATE on arbitrary text by a model from a small set: every layout of
// the fast path and the elements of the general reader.  The text is a heap
// copy that ends exactly at its length, so a read past it shows under
// AddressSanitizer.  Each text runs with the model's fast layout and with
// the layout taken away; when both accept, the values must be equal.  The
// clock is fixed, so the defaults do not move between the two runs.
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/calc_var.h"
#include "calc/date_clock.h"
#include "calc/date_parse.h"
#include "calc/date_value.h"
#include "calc/datefmt_fast.h"
#include "calc/datefmt_model.h"
#include "calc/datefmt_names.h"
#include "calc/datefmt_to_date.h"
#include "mem/heap.h"

namespace {

void check_at(bool ok, int line)
{
    if (!ok) {
        fprintf(stderr, "check failed at line %d\n", line);
        abort();
    }
}
#define check(ok) check_at((ok), __LINE__)

constexpr const char* kFormats[] = {
    "YYYY-MM-DD",
    "SYYYY/MM/DD",
    "YYYY-DD-MM",
    "MM-DD-SYYYY",
    "MM.YYYY.DD",
    "DD-MM-YYYY",
    "DD/SYYYY/MM",
    "HH:MI:SS",
    "SS:MI:HH",
    "YYYY-MM-DD HH24:MI:SS",
    "SYYYY-MM-DD  HH:MI:SS",
    "YYYY-MM-DD HH12:MI:SS.FF3",
    "YYYY-MM-DD HH24:MI:SS.*",
    "SYYYY MM DD HH24 MI SS FF9",
    "YYYYMMDD",
    "YYYYMMDD HH24:MI:SS",
    "FXYYYY-MM-DD",
    "DD-MON-YY HH12.MI.SS.FF AM",
    "DD-MON-RR",
    "YYYY DDD SSSSS",
    "J HH24",
    "Y,YYY BC",
    "DAY DD MONTH YYYY",
    "YYYY \"at\" MM",
    "HH24:MI TZH:TZM",
    "RRMM",
    "D A.M. HH",
    "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM",
};
constexpr size_t kCount = sizeof kFormats / sizeof kFormats[0];

void fixed_clock(struct timeval* out)
{
    out->tv_sec = 1721044800; // 2024-07-15 12:00:00 UTC
    out->tv_usec = 0;
}

struct models {
    mem_heap* heap = nullptr;
    dfm* m[kCount][2] = {};

    models()
    {
        heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 65536, nullptr, __FILE__, __LINE__, 0, 0);
        check(heap != nullptr);
        zvtime_init_date_str();
        for (size_t i = 0; i < kCount; ++i) {
            check(parse_date_fmt(nullptr, kFormats[i], heap, &m[i][0]) == 0);
            // The same model in the native language of UTF-8.
            check(parse_date_fmt(nullptr, kFormats[i], heap, &m[i][1]) == 0);
            dfm_set_lang(m[i][1], 0, 1);
        }
    }
};

void fast_parsers(const dfm* m, const char* t, uint32_t n)
{
    int32_t y, mo, d, h, mi, s, ns;
    uint32_t pos = 0;
    if (char_to_date_fast_01_with_alen(m, t, n, &y, &mo, &d, &pos) == DFM_FAST_EC_TRAILING)
        check(pos < n);
    char_to_date_fast_03_with_alen(m, t, n, &y, &mo, &d);
    char_to_date_fast_07_with_alen(t, n, &h, &mi, &s);
    char_to_date_fast_08_with_alen(t, n, &h, &mi, &s);
    char_to_date_fast_10_with_alen(m, t, n, DFM_STAR, &y, &mo, &d, &h, &mi, &s, &ns);
    char_to_date_fast_12_with_alen(m, t, n, &y, &mo, &d, &h, &mi, &s);
    if (char_to_date_fast_fraction(t, n, DFM_FF1 + 5, &ns) == 0)
        check(ns >= 0 && ns <= ZVTIME_FRAC_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 picks the model, byte 1 the data type, language, compatibility
    // mode and the fast-path restriction; the rest is the text.
    if (size < 2)
        return 0;
    static models all;
    rvi::calc::set_clock_for_test(&fixed_clock);
    const calc_var saved = global_calc_var;
    static const int32_t kModes[4] = {CALC_COMPAT_NONE, CALC_COMPAT_NONE, CALC_COMPAT_MSSQL,
                                      CALC_COMPAT_MYSQL};
    global_calc_var.compat_mode = kModes[(data[1] >> 4) & 3];
    global_calc_var.date_fast_restrict = (data[1] >> 6) & 1;

    dfm* m = all.m[data[0] % kCount][(data[1] >> 3) & 1];
    static const int32_t kTypes[8] = {14, 15, 16, 26, 22, 23, 27, 2};
    const int32_t dtype = kTypes[data[1] & 7];
    const size_t n = size - 2;
    char* text = static_cast<char*>(malloc(n == 0 ? 1 : n));
    check(text != nullptr);
    memcpy(text, data + 2, n);
    const uint32_t len = static_cast<uint32_t>(n);

    const zvtime none = {};
    zvtime fast_v = none;
    zvtime general_v = none;
    dfm general = *m;
    general.fast_layout = DFM_FAST_NONE;
    const int32_t a = char_to_date_simple_with_alen(text, len, m, dtype, &fast_v, 0);
    const int32_t b = char_to_date_simple_with_alen(text, len, &general, dtype, &general_v, 0);
    check(a == 0 || a == ZVTIME_EMPTY_TEXT || a < 0);
    // DATE, TIME and TIMESTAMP are built; other types store nothing.
    const bool built = dtype == 14 || dtype == 15 || dtype == 16 || dtype == 26;
    if (a == 0 && built)
        check(zvtime_datetime_validate(fast_v) == 0);
    if (a != 0 || !built)
        check(memcmp(&fast_v, &none, sizeof none) == 0);
    if (a == 0 && b == 0)
        check(memcmp(&fast_v, &general_v, sizeof fast_v) == 0);
    check((a == ZVTIME_EMPTY_TEXT) == (b == ZVTIME_EMPTY_TEXT));

    zvtime tz_v = none;
    if (char_to_datetime_tz_simple_with_alen(text, len, m, dtype, &tz_v, 480) == 0)
        check(zvtime_datetime_validate(tz_v) == 0 && zvtime_tz_validate(tz_v.tz) == 0);
    zvtime ltz = none;
    if (zvtime_ltz_from_char_with_fmt(text, len, m, &ltz, 6 | 0x1000, -300) == 0)
        check(zvtime_datetime_validate(ltz) == 0);
    fast_parsers(m, text, len);

    free(text);
    global_calc_var = saved;
    rvi::calc::set_clock_for_test(nullptr);
    return 0;
}
