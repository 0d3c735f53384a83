// A text no run of which repeats within a LOB piece (five-digit numbers in order, so that a piece
// out of place or cut short shows), and SQL that makes the same text on the server.
#ifndef RVI_TESTS_SUPPORT_DIGIT_PATTERN_H
#define RVI_TESTS_SUPPORT_DIGIT_PATTERN_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace rvi_test {

// n bytes: "00001000020000300004..." cut to n.
inline std::string digit_pattern(size_t n)
{
    std::string s;
    for (size_t i = 1; s.size() < n; ++i) {
        char b[24];
        snprintf(b, sizeof b, "%05zu", i % 100000);
        s += b;
    }
    s.resize(n);
    return s;
}

// A scalar subquery giving the same n bytes: group_concat of the numbers in order.
inline std::string digit_pattern_sql(size_t n)
{
    return "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string((n + 4) / 5) +
           ") SELECT substr(group_concat(printf('%05d', x % 100000), ''), 1, " + std::to_string(n) + ") FROM c)";
}

} // namespace rvi_test

#endif
