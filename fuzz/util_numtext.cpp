// Number and version text readers on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/numtext.h"
#include "util/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly size bytes, not terminated: an overread shows under ASan.
    char* exact = static_cast<char*>(malloc(size ? size : 1));
    memcpy(exact, data, size);
    double v = 0;
    utl_digit_from_char(exact, static_cast<uint32_t>(size), &v, 0);
    utl_digit_from_char(exact, static_cast<uint32_t>(size), &v, 1);
    utl_str_is_digit(exact, static_cast<uint32_t>(size));
    free(exact);

    std::string s(reinterpret_cast<const char*>(data), size);
    std::string t = s.c_str();  // up to the first NUL
    std::string a = t, b = t, c = t, d = t;
    utl_is_integer(a.data());
    utl_is_valid_usint(b.data());
    int ok = 0;
    uint64_t u = utl_str_to_ulint64(c.data(), &ok);
    if (ok && u > 0x7FFFFFFFFFFFFFFFull) {
        abort();  // the reader accepts at most 2^63 - 1
    }
    utl_str_is_digit_include_and_sign(d.c_str());

    uint32_t word = utl_version_to_number(t.c_str());
    if (word != 0) {
        char buf[17];
        std::string back = std::string(utl_number_to_version(word, buf)) + "-";
        if (utl_version_to_number(back.c_str()) != word) {
            abort();
        }
    }
    char out[64 + 1024];
    if (t.size() < 1024) {
        utl_get_build_date(t.c_str(), out);
        utl_get_build_svn(t.c_str(), out);
    }
    return 0;
}
