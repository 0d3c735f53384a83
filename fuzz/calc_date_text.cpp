// Date/time text without a format model and the stored forms, on arbitrary
// bytes.  Every reader gets a heap copy of exactly the length it is told,
// so a read past it shows under AddressSanitizer.  A value a parser accepts
// must be valid, and its default text must read back to it; a stored form
// decodes without reading past its length, prints within the buffer size of
// its type, and encodes back to the same value.
//
// Input: byte 0 picks the entry point (its top bit turns nanosecond
// timestamps off), bytes 1-3 its arguments, the rest is the text (or the
// stored bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/calc_var.h"
#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "calc/date_text.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool same(const zvtime& a, const zvtime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// An accepted value is valid and reads back from its own text.
void accepted(const zvtime& v)
{
    check(zvtime_datetime_validate(v) == 0);
    check(zvtime_tz_validate(v.tz) == 0);
    // Year 0 (reached by moving a value across it) is printed as "0", which
    // the default settings do not read as a year.
    if (v.year == 0)
        return;
    const bool zoned = v.tz != ZVTIME_TZ_NONE;
    const uint16_t type = zoned ? ZVTIME_DT_TIMESTAMP_TZ_NS : ZVTIME_DT_TIMESTAMP_NS;
    std::vector<char> text(zoned ? ZVTIME_TEXT_TIMESTAMP_TZ : ZVTIME_TEXT_TIMESTAMP);
    zvtime_to_char(v, type, -1, text.data());
    const uint32_t n = static_cast<uint32_t>(strlen(text.data()));
    check(n < text.size());
    zvtime back;
    check(zvtime_from_char_ex(text.data(), n, &back) == 0);
    check(same(back, v));
}

const int16_t kTypes[] = {14, 15, 16, 22, 23, 26, 27, 9, 0};

constexpr uint8_t kEntryPoints = 11; // and one more selector: the stored forms

void parse(uint8_t which, const uint8_t* arg, const uint8_t* text_bytes, size_t n)
{
    // Exactly n bytes on the heap; null stands for an empty text now and
    // then, as callers pass it.
    std::vector<char> heap(text_bytes, text_bytes + n);
    const char* text = n == 0 && (arg[0] & 1) ? nullptr : heap.data();
    const uint32_t len = static_cast<uint32_t>(n);
    const int16_t type = kTypes[arg[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int16_t zone = static_cast<int16_t>(arg[1] | arg[2] << 8);
    zvtime v;
    memset(&v, 0xA5, sizeof v);
    uint32_t prec = 0;
    switch (which) {
    case 0: {
        uint32_t kind = arg[1] & 1;
        int32_t state = 0;
        if (zvtime_from_char_ex_new2(text, len, &v, &kind, &prec, &state) == 1) {
            check(state >= ZVTIME_FLD_YEAR && state <= ZVTIME_FLD_SIGNED_YEAR);
            check(kind == ZVTIME_TEXT_EMPTY ||
                  (kind & ~uint32_t{ZVTIME_TEXT_ZONE}) <= ZVTIME_TEXT_TIME_FIRST);
            check(prec == 0 || prec == 6 || prec == 9);
            accepted(v);
        }
        break;
    }
    case 1:
    case 2: {
        const int32_t rc = which == 1 ? zvtime_from_char_ex2(text, len, type, &v, &prec)
                                      : zvtime_from_char_ex3(text, len, type, &v, &prec);
        check(rc == 0 || rc == ZVTIME_EMPTY_TEXT || rc == ZVTIME_EC_INVALID);
        if (rc >= 0)
            accepted(v);
        break;
    }
    case 3: {
        const int32_t rc = zvtime_from_char_with_tz2(text, len, zone, &v);
        check(rc == 0 || rc == ZVTIME_EMPTY_TEXT || rc == ZVTIME_EC_INVALID || rc == ZVTIME_EC_TZ_RANGE);
        if (rc >= 0)
            accepted(v);
        break;
    }
    case 4:
        if (zvtime_from_char_with_tz(text, len, zone, &v) == 1)
            accepted(v);
        break;
    case 5: {
        int16_t t = type;
        const int32_t rc = zvtime_from_char_with_chg_dtype(text, len, &t, &v, &prec);
        check(rc == 0 || rc == ZVTIME_EMPTY_TEXT || rc == ZVTIME_EC_INVALID);
        if (rc == 0) {
            check(prec <= 9);
            accepted(v);
        }
        break;
    }
    case 6: {
        const int32_t rc = zvtime_from_char_ex(text, len, &v);
        check(rc == 0 || rc == ZVTIME_EMPTY_TEXT || rc == ZVTIME_EC_INVALID);
        if (rc >= 0)
            accepted(v);
        break;
    }
    case 7:
        if (zvtime_from_char(text, len, &v) == 1)
            accepted(v);
        break;
    case 8: {
        const uint16_t word = static_cast<uint16_t>(arg[0] | arg[1] << 8);
        const int32_t rc = zvtime_ltz_from_char(text, len, &v, word, static_cast<int16_t>(arg[2] * 8 - 1024));
        if (rc >= 0)
            accepted(v);
        break;
    }
    case 10: {
        // The one-run machine from any state on any value.
        const size_t skip = n < sizeof v ? n : sizeof v;
        memcpy(&v, text_bytes, skip);
        int32_t state = arg[0] % 12;
        int32_t sign = static_cast<int8_t>(arg[1]);
        int16_t zone = static_cast<int16_t>(arg[2] * 4 - 512);
        uint32_t kind = 0;
        const std::vector<char> run(text_bytes + skip, text_bytes + n);
        zvtime_from_char_ex_new2_low(run.data(), static_cast<uint32_t>(run.size()), arg[1] & 1,
                                     static_cast<char>(arg[2]), &v, &state, &sign, &zone, &kind, &prec);
        break;
    }
    default: {
        // Quoted-text cutting on a NUL-terminated copy.
        std::vector<char> t(text_bytes, text_bytes + n);
        t.push_back('\0');
        const size_t before = strlen(t.data());
        const std::vector<char> orig = t;
        if (zvtime_cut_prefix(t.data(), arg[0]) == 1)
            check(strlen(t.data()) + 2 <= before);
        else
            check(t == orig);
        break;
    }
    }
}

struct form {
    int32_t code;
    size_t len;
    size_t text;
};

const form kForms[] = {
    {14, ZVDT_DATE_LEN, ZVTIME_TEXT_DATE},        {15, ZVDT_TIME_LEN, ZVTIME_TEXT_TIME},
    {16, ZVDT_LEN, ZVTIME_TEXT_TIMESTAMP},        {22, ZVDT_TIME_TZ_LEN, ZVTIME_TEXT_TIME_TZ},
    {23, ZVDT_TZ_LEN, ZVTIME_TEXT_TIMESTAMP_TZ},  {26, ZVDT2_LEN, ZVTIME_TEXT_TIMESTAMP},
    {27, ZVDT2_TZ_LEN, ZVTIME_TEXT_TIMESTAMP_TZ},
};

void stored(const uint8_t* arg, const uint8_t* data, size_t n)
{
    for (const form& f : kForms) {
        if (n < f.len)
            continue;
        const std::vector<uint8_t> rec(data, data + f.len);
        const zvtime v = zvtime_from_rec4(rec.data(), f.code, 0, 0);
        zvtime_from_rec4(rec.data(), f.code, arg[0] & 1, static_cast<int16_t>(arg[1] | arg[2] << 8));

        for (int32_t prec : {-1, 9, static_cast<int32_t>(arg[0] | arg[1] << 8)}) {
            std::vector<char> text(f.text);
            zvtime_to_char(v, static_cast<uint16_t>(f.code), prec, text.data());
            check(strlen(text.data()) < f.text);
        }
        std::vector<uint8_t> again(f.len);
        check(zvtime_write_to_rec4(v, f.code, again.data(), 0, 0) == static_cast<int32_t>(f.len));
        check(same(zvtime_from_rec4(again.data(), f.code, 0, 0), v));

        std::vector<uint8_t> org(ZVTIME_ORG_LEN);
        zvtime_to_org_fmt(v, org.data());
        zvtime w;
        zvtime_from_org_fmt(org.data(), &w);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t head[4] = {0, 0, 0, 0};
    const size_t h = size < 4 ? size : 4;
    memcpy(head, data, h);
    const uint8_t* rest = data + h;
    const size_t n = size - h;
    // Timestamps with or without nanoseconds; the other settings keep their
    // defaults (year 0 would not read back in the modes that map it).
    global_calc_var.keep_nanosec = (head[0] & 0x80) ? 0 : 1;
    const uint8_t which = static_cast<uint8_t>((head[0] & 0x7F) % (kEntryPoints + 1));
    if (which == kEntryPoints)
        stored(head + 1, rest, n);
    else
        parse(which, head + 1, rest, n);
    global_calc_var.keep_nanosec = 1;
    return 0;
}
