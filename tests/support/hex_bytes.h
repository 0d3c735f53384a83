// Bytes written as hex text, for tests that compare byte formats with bytes
// worked out by hand: "61 62 FF" to bytes and back.
#ifndef RVI_TESTS_SUPPORT_HEX_BYTES_H
#define RVI_TESTS_SUPPORT_HEX_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace testhex {

using Bytes = std::vector<uint8_t>;

// Hex text to bytes; spaces are skipped.
inline Bytes hex(const char* s)
{
    Bytes out;
    for (size_t i = 0; s[i] != 0;) {
        if (s[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s + i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Bytes to upper-case hex text, a blank between bytes.
inline std::string text(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (i > 0)
            s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string text(const Bytes& b)
{
    return text(b.data(), b.size());
}

} // namespace testhex

#endif
