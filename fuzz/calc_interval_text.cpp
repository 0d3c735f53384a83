// Interval text on arbitrary bytes: both public readers under type words
// drawn from the input (nibbles beyond the valid ranges included), the bare
// readers with an outside sign, and the zone-offset reader.  Every reader gets
// a heap copy ending exactly at its NUL, so a read past it shows under
// AddressSanitizer.  What a reader accepts must carry the type word asked
// for, validate against it, and print in every form and read back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/date_parse.h"
#include "calc/interval_text.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

int64_t magnitude(int32_t v)
{
    return v < 0 ? -static_cast<int64_t>(v) : v;
}

// A leading precision of 0 is the one exception: the parsers admit a leading
// field of 1 there (max_lead[0] is 1) while validation's bound is exclusive,
// and its type name (DAY(0)) is not a qualifier the literal reader takes, so
// such values are only checked, not printed and read back.
bool lead_zero(uint32_t type, int64_t lead_field, int32_t validated)
{
    if (INTERVAL_TYPE_LEAD(type) != 0)
        return false;
    check(lead_field <= 1);
    check(lead_field == 1 || validated == 0);
    return true;
}

int32_t ym_lead(const interval_ym& v)
{
    return INTERVAL_TYPE_KIND(v.type) == INTERVAL_KIND_MONTH ? v.months : v.years;
}

int32_t dt_lead(const interval_dt& v)
{
    switch (get_lead_qua(INTERVAL_TYPE_KIND(v.type))) {
    case INTERVAL_KIND_DAY:
        return v.days;
    case INTERVAL_KIND_HOUR:
        return v.hours;
    case INTERVAL_KIND_MINUTE:
        return v.minutes;
    default:
        return v.seconds;
    }
}

void year_month(exec_env* env, const char* text, uint32_t type, int32_t sign)
{
    interval_ym v;
    if (zv_interval_ym_from_char(env, text, &v, type) == 0) {
        check(v.type == type);
        check(magnitude(v.months) <= 11 || INTERVAL_TYPE_KIND(type) == INTERVAL_KIND_MONTH);
        const int32_t rc = interval_ym_validate(&v, INTERVAL_OWN_TYPE);
        if (lead_zero(type, magnitude(ym_lead(v)), rc))
            return;
        check(rc == 0);
        char out[INTERVAL_YM_TEXT_LEN];
        for (auto writer : {zv_interval_ym_to_char, zv_interval_ym_to_char_ora_fmt}) {
            writer(&v, out, 0);
            std::vector<char> copy(out, out + strlen(out) + 1);
            interval_ym back;
            check(zv_interval_ym_from_char(env, copy.data(), &back, type) == 0);
            check(back.years == v.years && back.months == v.months && back.type == type);
        }
    }
    interval_ym bare;
    if (zv_get_ym_from_str(text, type, &bare, sign) == 0)
        check(bare.type == type);
}

bool same(const interval_dt& a, const interval_dt& b)
{
    return a.days == b.days && a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
           a.microseconds == b.microseconds && a.type == b.type;
}

void day_second(exec_env* env, const char* text, uint32_t type, int32_t sign)
{
    interval_dt v;
    if (zv_interval_dt_from_char(env, text, &v, type) == 0) {
        check(v.type == type);
        check(magnitude(v.microseconds) <= 999999);
        const int32_t rc = interval_dt_validate(&v, INTERVAL_OWN_TYPE);
        if (lead_zero(type, magnitude(dt_lead(v)), rc))
            return;
        check(rc == 0);
        char out[INTERVAL_DT_TEXT_LEN];
        for (auto writer :
             {zv_interval_dt_to_char, zv_interval_dt_to_char_ora_fmt, zv_interval_dt_to_char_oracle}) {
            writer(&v, out, 0);
            std::vector<char> copy(out, out + strlen(out) + 1);
            interval_dt back;
            check(zv_interval_dt_from_char(env, copy.data(), &back, type) == 0);
            check(same(back, v));
        }
    }
    interval_dt bare;
    if (zv_get_dt_from_str(text, type, &bare, sign) == 0)
        check(bare.type == type);
}

void zone(const char* text)
{
    int16_t m = 0;
    if (zvtime_check_time_zone(text, &m) == 0)
        check(m >= -779 && m <= 840);
}

// Quoted-text stripping works in place: the result is never longer than the
// text, stays terminated, and a text it refuses is left as it was.
void cut_prefix(const char* text, uint32_t pos)
{
    std::vector<char> copy(text, text + strlen(text) + 1);
    const size_t before = strlen(copy.data());
    if (zvtime_cut_prefix(copy.data(), pos) == 1)
        check(strlen(copy.data()) < before);
    else
        check(strcmp(copy.data(), text) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes 0-3 choose the type words and the sign; the rest is the text.
    if (size < 4)
        return 0;
    const uint32_t ym_type = INTERVAL_TYPE(data[0] % 4, data[1] & 15, data[1] >> 4);
    const uint32_t dt_type = INTERVAL_TYPE(3 + data[2] % 11, data[3] & 15, data[3] >> 4);
    const int32_t sign = data[0] & 0x80 ? -1 : 1;
    std::vector<char> text(data + 4, data + size);
    text.push_back('\0');

    zverr_stk stk;
    exec_env env{nullptr, 0, 0, 0};
    zverr_stk_init(&env, &stk);
    exec_env* e = data[2] & 0x80 ? nullptr : &env;
    year_month(e, text.data(), ym_type, sign);
    day_second(e, text.data(), dt_type, sign);
    zone(text.data());
    cut_prefix(text.data(), data[1] % 8);
    zverr_stk_deinit(&env);
    return 0;
}
