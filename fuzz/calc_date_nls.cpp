// '%' format strings, zone names and stored packed words on arbitrary bytes.
// Every reader gets a heap copy of exactly the length it may read, so a read
// or write past it shows under AddressSanitizer.  A converted format fits the
// documented room; a zone lookup answers the same by scan and by index; a
// packed word that passes validation prints within the writers' room, reads
// back from its text and compares equal to itself.
//
// Input: byte 0 picks the entry point, the rest is the text or the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/calc_var.h"
#include "calc/date_nls.h"
#include "calc/date_packed.h"
#include "calc/date_zones.h"
#include "containers/hash.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

hash_table* create_from_os(void*, uint32_t n, const char*, int32_t)
{
    return hash_create_from_os(static_cast<int32_t>(n));
}

void free_from_os(void*, hash_table* t)
{
    hash_table_free_from_os(t);
}

void convert(const std::vector<char>& text)
{
    const size_t len = strlen(text.data());
    std::vector<char> dst(ZVTIME_CONVERT_FMT_ROOM(len));
    zvtime_convert_fmt(text.data(), dst.data());
    check(strlen(dst.data()) < dst.size());
}

void zone(const std::vector<char>& text)
{
    char scan[8] = {}, index[8] = {};
    const int32_t a = zvtime_time_zone_is_valid(text.data(), scan);
    calc_dll_hook_init(nullptr, nullptr, create_from_os, free_from_os);
    check(zvtime_time_zone_init(nullptr) != nullptr);
    const int32_t b = zvtime_time_zone_is_valid(text.data(), index);
    zvtime_time_zone_deinit(nullptr);
    calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr);
    check(a == b && memcmp(scan, index, sizeof scan) == 0);
    check(a == 0 || strlen(text.data()) <= ZVTIME_ZONE_NAME_MAX);
}

void packed(const uint8_t* data, size_t size, int32_t nano)
{
    const size_t len = nano ? ZVDT2_LEN : ZVDT_LEN;
    if (size < len)
        return;
    std::vector<uint8_t> w(data, data + len);
    char text[ZVDT_TEXT_MIN];
    if (nano)
        zvdt2_to_char(w.data(), text);
    else
        zvdt_to_char(w.data(), text);
    check(strlen(text) < sizeof text);
    zv_date_day_of_week(w.data());
    zvdt_diff_sec(w.data(), w.data());
    check(zvdt_time_cmp_low(w.data() + 3, w.data() + 3, nano) == 0);
    const int32_t valid = nano ? zvdt2_datetime_validate(w.data()) : zvdt_datetime_validate(w.data());
    if (valid != 0)
        return;
    check(zvdt_cmp(w.data(), w.data()) == 0);
    check(zvdt_diff_day(w.data(), w.data()) == 0);
    const int32_t dow = zvdt_day_of_week(w.data());
    check(dow >= 0 && dow <= 6);
    std::vector<char> date(ZVDT_TEXT_MIN), time(ZVDT_TEXT_MIN);
    check(zv_date_to_char(w.data(), date.data()) == 1);
    check(zv_time_to_char(w.data() + 3, time.data()) == (nano ? zvdt_time_validate(w.data() + 3) == 0 : 1));
    // The all-zero date word passes validation but is no date to read back,
    // and the days of the October 1582 gap, valid in this plain-Gregorian
    // module, are read as the 15th by the text parser.
    const int32_t y = zvdt_get_year(w.data()), m = zvdt_get_month(w.data()), d = zvdt_get_day(w.data());
    if (nano || (w[0] | w[1] | w[2]) == 0 || y <= 0 || (y == 1582 && m == 10 && d >= 5 && d <= 14))
        return;
    uint8_t back[ZVDT_LEN];
    check(zvdt_from_char(text, back) == 0);
    check(zvdt_cmp(back, w.data()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t op = data[0];
    ++data;
    --size;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    switch (op % 4) {
    case 0:
        convert(text);
        break;
    case 1:
        zone(text);
        break;
    case 2:
        packed(data, size, 0);
        break;
    default:
        packed(data, size, 1);
        break;
    }
    return 0;
}
