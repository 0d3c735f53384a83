// A fake date host for the timer configuration's tests: the 13-byte values and the parse,
// check, compare, decode and format call-backs of the host hook table.
#ifndef RVI_TESTS_COMPCONF_TIMER_CFG_FAKE_HOST_H
#define RVI_TESTS_COMPCONF_TIMER_CFG_FAKE_HOST_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace timertest {

// The fake host's 13-byte value: [0] has a date, [1..2] year, [3] month, [4] day, [5] has
// a time, [6..8] h m s, [9] 1 for a value the host accepts.
inline int32_t fake_parse(const char* text, uint32_t len, void* out)
{
    std::string t(text, len);
    unsigned char* v = static_cast<unsigned char*>(out);
    int y, mo, d, h, mi, s;
    char tail;
    memset(v, 0, 13);
    if (sscanf(t.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6) {
        v[0] = 1;
        v[1] = static_cast<unsigned char>(y >> 8);
        v[2] = static_cast<unsigned char>(y);
        v[3] = static_cast<unsigned char>(mo);
        v[4] = static_cast<unsigned char>(d);
    } else if (sscanf(t.c_str(), "%d:%d:%d%c", &h, &mi, &s, &tail) != 3) {
        return 0;
    }
    v[5] = 1;
    v[6] = static_cast<unsigned char>(h);
    v[7] = static_cast<unsigned char>(mi);
    v[8] = static_cast<unsigned char>(s);
    v[9] = h < 24 && mi < 60 && s < 60 ? 1 : 0;
    return 1;
}

inline int32_t fake_check(const void* value)
{
    return static_cast<const unsigned char*>(value)[9] == 1 ? 0 : -1;
}

inline int32_t fake_cmp(const void* a, const void* b)
{
    return memcmp(static_cast<const unsigned char*>(a) + 1, static_cast<const unsigned char*>(b) + 1, 8);
}

inline int32_t fake_decode(const void* stored, void* work)
{
    memcpy(work, &stored, sizeof stored);
    return 0;
}

inline int32_t fake_format(const void* work, char* buf, int32_t)
{
    const unsigned char* v;
    memcpy(&v, work, sizeof v);
    if (v[0] != 0)
        return snprintf(buf, 512, "%04d-%02d-%02d %02d:%02d:%02d", v[1] * 256 + v[2], v[3], v[4], v[6], v[7],
                        v[8]);
    return snprintf(buf, 512, "%02d:%02d:%02d", v[6], v[7], v[8]);
}

} // namespace timertest

#endif
