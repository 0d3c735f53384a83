// Test-side decimal helpers: decimal text to stored bytes and back, worked
// out here from the stored-form rules and not through the code under test
// (loading only copies the bytes into a record).
#pragma once

#include "calc/dec_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace dectest {

using Bytes = std::vector<uint8_t>;

// Stored form of a magnitude given as pairs without leading or trailing zero
// pairs (empty for zero).
inline Bytes stored(bool negative, int weight, const std::vector<int>& pairs)
{
    if (pairs.empty()) {
        return {128};
    }
    Bytes b;
    b.push_back(static_cast<uint8_t>(negative ? 62 - weight : 193 + weight));
    for (int d : pairs) {
        b.push_back(static_cast<uint8_t>(negative ? 101 - d : d + 1));
    }
    if (negative && pairs.size() < 20) {
        b.push_back(102);
    }
    return b;
}

// Plain decimal text ("-12.5", "1e-40", "0.000123") to sign, pairs, weight.
struct Parsed {
    bool negative = false;
    int weight = 0;
    std::vector<int> pairs;
};

inline Parsed parse(const std::string& text)
{
    Parsed p;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        p.negative = text[i] == '-';
        i++;
    }
    std::string digits;
    long exp10 = 0;
    bool point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; i++) {
        if (text[i] == '.') {
            point = true;
        } else {
            digits.push_back(text[i]);
            if (point) {
                exp10--;
            }
        }
    }
    if (i < text.size()) {
        exp10 += std::strtol(text.c_str() + i + 1, nullptr, 10);
    }
    // value = digits * 10^exp10; make the exponent even, the digit count even.
    if (exp10 % 2 != 0) {
        digits.push_back('0');
        exp10--;
    }
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    std::vector<int> pairs;
    for (size_t k = 0; k < digits.size(); k += 2) {
        pairs.push_back((digits[k] - '0') * 10 + (digits[k + 1] - '0'));
    }
    while (!pairs.empty() && pairs.back() == 0) {
        pairs.pop_back();
        exp10 += 2;
    }
    size_t lead = 0;
    while (lead < pairs.size() && pairs[lead] == 0) {
        lead++;
    }
    pairs.erase(pairs.begin(), pairs.begin() + static_cast<long>(lead));
    if (pairs.empty()) {
        p.negative = false;
        return p;
    }
    p.pairs = pairs;
    p.weight = static_cast<int>(pairs.size()) - 1 + static_cast<int>(exp10 / 2);
    return p;
}

inline Bytes bytes_of(const std::string& text)
{
    Parsed p = parse(text);
    return stored(p.negative, p.weight, p.pairs);
}

inline xdec load(const Bytes& b)
{
    xdec v;
    EXPECT_EQ(0, xdec_move_from_nrec(&v, b.data(), static_cast<uint16_t>(b.size())));
    return v;
}

inline xdec dec(const std::string& text)
{
    return load(bytes_of(text));
}

inline Bytes rec(const xdec& v)
{
    return Bytes(v.value, v.value + (v.len <= XDEC_REC_MAX ? v.len : XDEC_REC_MAX));
}

// Plain decimal text of stored bytes, decoded by the stored-form rules.
inline std::string text_of_bytes(const Bytes& b)
{
    if (b.empty()) {
        return "<empty>";
    }
    if (b[0] == 128) {
        return b.size() == 1 ? "0" : "<bad zero>";
    }
    bool negative = b[0] < 128;
    int weight = negative ? 62 - b[0] : b[0] - 193;
    std::vector<int> pairs;
    for (size_t k = 1; k < b.size(); k++) {
        if (negative && b[k] == 102) {
            break;
        }
        pairs.push_back(negative ? 101 - b[k] : b[k] - 1);
    }
    std::string ip;
    std::string fp;
    for (int k = 0; k < static_cast<int>(pairs.size()) || k <= weight; k++) {
        int d = k < static_cast<int>(pairs.size()) ? pairs[static_cast<size_t>(k)] : 0;
        std::string two{static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
        if (k <= weight) {
            ip += two;
        } else {
            fp += two;
        }
    }
    if (weight < -1) {
        fp.insert(0, static_cast<size_t>(2 * (-weight - 1)), '0');
    }
    while (ip.size() > 1 && ip[0] == '0') {
        ip.erase(0, 1);
    }
    if (ip.empty()) {
        ip = "0";
    }
    while (!fp.empty() && fp.back() == '0') {
        fp.pop_back();
    }
    return (negative ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
}

inline std::string text_of(const xdec& v)
{
    return text_of_bytes(rec(v));
}

// Precision and scale of a value from its plain text: digits from the first
// significant integer digit (none when below 1) to the last fraction digit.
inline void prec_scale_of(const std::string& plain, int* ndigits, int* rscale)
{
    std::string s = plain[0] == '-' ? plain.substr(1) : plain;
    size_t dot = s.find('.');
    std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
    *rscale = static_cast<int>(fp.size());
    *ndigits = (ip == "0" ? 0 : static_cast<int>(ip.size())) + *rscale;
}

// The record is exactly the canonical form of the plain or exponent text
// want: stored bytes, the zero byte after them, sign and derived precision.
inline void expect_canonical(const xdec& v, const std::string& want)
{
    const Bytes b = bytes_of(want);
    EXPECT_EQ(b, rec(v)) << "want " << want << ", got " << text_of(v);
    EXPECT_EQ(0, v.value[v.len < XDEC_VALUE_SIZE ? v.len : XDEC_VALUE_SIZE - 1]);
    const std::string plain = text_of_bytes(b);
    int nd = 0;
    int rs = 0;
    prec_scale_of(plain, &nd, &rs);
    EXPECT_EQ(nd, v.ndigits) << want;
    EXPECT_EQ(rs, v.rscale) << want;
    EXPECT_EQ(plain == "0" ? 128 : (plain[0] == '-' ? 62 : 193), v.sign) << want;
    EXPECT_EQ(b[0] == 128 ? 0 : (b[0] < 128 ? 62 - b[0] : b[0] - 193), v.weight) << want;
}

} // namespace dectest
