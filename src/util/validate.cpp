/*
 * Checks and splits typed texts by scanning them byte by byte, with no memory allocated and no
 * state kept between calls. The character classes are ASCII ranges, so a byte above 0x7F belongs
 * to none. The BFILE functions take a pointer with a length and find their ':' separators through
 * nth_pos, while the others rely on a closing NUL. Functions that return UTL_EC_ codes answer 0
 * for success; the yes/no checks answer 1 for valid.
 */
#include "util/validate.h"

#include "util/ascii.h"

#include <string.h>
#include <strings.h>

namespace {

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/* Reads 1 to max_digits decimal digits [p, end) into *v; false otherwise. */
bool read_u64(const char* p, const char* end, size_t max_digits, uint64_t* v)
{
    size_t n = static_cast<size_t>(end - p);
    if (n == 0 || n > max_digits) {
        return false;
    }
    uint64_t r = 0;
    for (; p < end; ++p) {
        if (!is_digit(*p)) {
            return false;
        }
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Rearranged from r * 10 + d <= UINT64_MAX so that the test itself can't overflow. With r
        // = 1844674407370955161 a digit 5 still fits, since (UINT64_MAX - 5) / 10 equals r; a 6
        // gives one less and is refused.
        if (r > (UINT64_MAX - d) / 10) {
            return false;  // beyond 64 bits
        }
        r = r * 10 + d;
    }
    *v = r;
    return true;
}

/* Position of the k-th (1-based) c among n bytes, or -1. */
long nth_pos(const char* s, size_t n, char c, int k)
{
    for (size_t i = 0; i < n; ++i) {
        // k drops only on a match, as && skips the decrement otherwise; "a:b:c" with k = 2 gives
        // 3.
        if (s[i] == c && --k == 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

inline bool is_special(unsigned char c)
{
    // Printable ASCII punctuation apart from the double quote (0x22); a blank does not count
    // either.
    return c == 0x21 || (c >= 0x23 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

extern "C" {

int utl_is_valid_db_or_ins_name(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    if (!is_alpha(name[0]) && name[0] != '_' && name[0] != '$') {
        return 0;
    }
    for (const char* p = name + 1; *p; ++p) {
        if (!is_alpha(*p) && !is_digit(*p) && *p != '_' && *p != '$') {
            return 0;
        }
    }
    return 1;
}

int utl_ip_is_valid(const char* text)
{
    if (text == nullptr || strlen(text) < 7) {
        return 0;
    }
    if (utl_ascii_casecmp(text, "localhost") == 0) {
        return 1;
    }
    const char* p = text;
    int parts = 0;
    while (true) {
        const char* start = p;
        unsigned v = 0;
        while (is_digit(*p) && p - start < 3) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        size_t n = static_cast<size_t>(p - start);
        // "0" passes, but "00", "010" and an empty part do not.
        if (n == 0 || (n > 1 && *start == '0') || v > 255) {
            return 0;
        }
        ++parts;
        if (*p == '\0') {
            return parts == 4;
        }
        if (*p != '.') {
            return 0;  // a fourth digit or another character
        }
        ++p;
        // p already stands behind the dot, so "1.2.3.4." ends with 1 and "1.2.3.4.5" with 0.
        if (parts == 4) {
            return *p == '\0';  // one trailing dot is tolerated
        }
    }
}

int utl_is_valid_domain_name(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        return 1;
    }
    if (text[0] == '.' || text[0] == '-') {
        return 0;
    }
    for (const char* p = text; *p; ++p) {
        if (!is_alpha(*p) && !is_digit(*p) && *p != '-' && *p != '_' && *p != '.') {
            return 0;
        }
        // p[1] is at worst the closing NUL. No label can start with '-', yet one final dot passes.
        if (*p == '.' && (p[1] == '.' || p[1] == '-')) {
            return 0;
        }
    }
    return 1;
}

int utl_is_valid_bfile_str(const char* text, uint32_t* len, int* empty)
{
    if (empty != nullptr) {
        *empty = 0;
    }
    if (text == nullptr || len == nullptr) {
        return 0;
    }
    uint32_t n = *len;
    // The shortened length reaches the caller even when a later check answers 0. "dir:file" with
    // two trailing blanks goes from 10 to 8, leaving parts of 3 and 4 bytes.
    while (n > 0 && text[n - 1] == ' ') {
        --n;
    }
    *len = n;
    long colon = nth_pos(text, n, ':', 1);
    if (colon < 0 || nth_pos(text, n, ':', 2) >= 0) {
        return 0;
    }
    uint32_t dir_len = static_cast<uint32_t>(colon);
    uint32_t file_len = n - dir_len - 1;
    if (dir_len > UTL_BFILE_DIR_MAX || file_len > UTL_BFILE_FILE_MAX) {
        return 0;
    }
    // "dir:" and ":file" still count as valid; this flag tells the caller that a part is missing.
    if (empty != nullptr && (dir_len == 0 || file_len == 0)) {
        *empty = 1;
    }
    return 1;
}

void utl_get_bfile_info(const char* text, uint32_t len, char* dir, char* file, int32_t* id)
{
    // Outputs are cleared before the first early return, so a missing or over-long part reads as
    // empty.
    if (dir != nullptr) {
        dir[0] = '\0';
    }
    if (file != nullptr) {
        file[0] = '\0';
    }
    if (id != nullptr) {
        *id = 0;
    }
    if (text == nullptr) {
        return;
    }
    long c1 = nth_pos(text, len, ':', 1);
    if (c1 < 0) {
        return;
    }
    if (dir != nullptr && c1 <= UTL_BFILE_DIR_MAX) {
        memcpy(dir, text, static_cast<size_t>(c1));
        dir[c1] = '\0';
    }
    long c2 = nth_pos(text, len, ':', 2);
    size_t file_end = c2 < 0 ? len : static_cast<size_t>(c2);
    // Without a second ':' the name runs to len. In "D:f.txt:" followed by an id, 7 - 1 - 1 gives
    // 5 bytes.
    size_t file_len = file_end - static_cast<size_t>(c1) - 1;
    if (file != nullptr && file_len <= UTL_BFILE_FILE_MAX) {
        memcpy(file, text + c1 + 1, file_len);
        file[file_len] = '\0';
    }
    // The id field must be exactly 10 bytes, blanks included: eight blanks and "42" give 42. Ten
    // digits always fit the 64-bit v, and a value above INT32_MAX leaves *id at 0.
    if (c2 < 0 || id == nullptr || len - static_cast<size_t>(c2) - 1 != 10) {
        return;
    }
    int64_t v = 0;
    for (const char* p = text + c2 + 1; p < text + len; ++p) {
        if (*p == ' ') {
            continue;
        }
        if (!is_digit(*p)) {
            return;
        }
        v = v * 10 + (*p - '0');
    }
    if (v <= INT32_MAX) {
        *id = static_cast<int32_t>(v);
    }
}

void utl_trunc_bfile_id(const char* text, uint16_t* len)
{
    if (text == nullptr || len == nullptr || *len < 10) {
        return;
    }
    // Only the length is cut; what follows the second ':' is not examined.
    long c2 = nth_pos(text, *len, ':', 2);
    if (c2 >= 0) {
        *len = static_cast<uint16_t>(c2);
    }
}

int utl_trunc_bfile_id_ex(const char* text, uint16_t* len)
{
    if (text == nullptr || len == nullptr) {
        return UTL_EC_INVALID_BFILE;
    }
    const uint32_t n = *len;
    long c1 = nth_pos(text, n, ':', 1);
    // Covers both a missing ':' (-1) and an empty directory (0).
    if (c1 <= 0 || c1 > UTL_BFILE_DIR_MAX) {
        return UTL_EC_INVALID_BFILE;
    }
    long c2 = nth_pos(text, n, ':', 2);
    uint32_t file_end = c2 < 0 ? n : static_cast<uint32_t>(c2);
    uint32_t file_len = file_end - static_cast<uint32_t>(c1) - 1;
    if (file_len < 1 || file_len > UTL_BFILE_FILE_MAX) {
        return UTL_EC_INVALID_BFILE;
    }
    if (c2 < 0) {
        return 0;
    }
    *len = static_cast<uint16_t>(c2);
    // *len is already cut here, so a malformed id returns the error together with the shortened
    // length.
    if (n - static_cast<uint32_t>(c2) - 1 != 10) {
        return UTL_EC_INVALID_BFILE;
    }
    for (uint32_t i = static_cast<uint32_t>(c2) + 1; i < n; ++i) {
        if (!is_digit(text[i]) && text[i] != ' ') {
            return UTL_EC_INVALID_BFILE;
        }
    }
    return 0;
}

int utl_lob_get_info(const char* text, char* file, uint64_t* offset, int64_t* length)
{
    if (text == nullptr || file == nullptr || offset == nullptr || length == nullptr) {
        return UTL_EC_LOB_FORMAT;
    }
    // The name ends at the first ':', and a third one would fall into the length text, where
    // read_u64 refuses it. "a.lob:100:-1" yields "a.lob", 100 and -1.
    const char* c1 = strchr(text, ':');
    const char* c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
    if (c2 == nullptr) {
        return UTL_EC_LOB_FORMAT;
    }
    size_t file_len = static_cast<size_t>(c1 - text);
    if (file_len == 0 || file_len > UTL_BFILE_FILE_MAX) {
        // An over-long name is not copied: file holds 257 bytes.
        if (file_len == 0) {
            file[0] = '\0';
        }
        return UTL_EC_LOB_PATH;
    }
    memcpy(file, text, file_len);
    file[file_len] = '\0';
    uint64_t off;
    if (!read_u64(c1 + 1, c2, 20, &off)) {
        return UTL_EC_LOB_OFFSET;
    }
    const char* p = c2 + 1;
    bool neg = *p == '-';
    if (neg) {
        ++p;
    }
    uint64_t len_v;
    if (!read_u64(p, p + strlen(p), 10, &len_v)) {
        return UTL_EC_LOB_LEN;
    }
    *offset = off;
    *length = neg ? -static_cast<int64_t>(len_v) : static_cast<int64_t>(len_v);
    return 0;
}

int utl_lob_get_info_db2(char* text, char* file, uint64_t* offset, int64_t* length)
{
    if (text == nullptr || file == nullptr || offset == nullptr || length == nullptr) {
        return UTL_EC_LOB_FORMAT;
    }
    char* slash = strrchr(text, '/');
    if (slash == nullptr) {
        return UTL_EC_LOB_FORMAT;
    }
    char* dot2 = nullptr;
    // Searching back from the last '/' lets the name contain dots: "a.lob.100.20/" gives "a.lob",
    // 100 and 20.
    for (char* p = slash; p > text;) {
        if (*--p == '.') {
            dot2 = p;
            break;
        }
    }
    char* dot1 = nullptr;
    for (char* p = dot2; p != nullptr && p > text;) {
        if (*--p == '.') {
            dot1 = p;
            break;
        }
    }
    // text is unchanged up to here; the cuts that follow stay even when a later check fails.
    if (dot1 == nullptr) {
        return UTL_EC_LOB_FORMAT;
    }
    *slash = '\0';
    *dot2 = '\0';
    *dot1 = '\0';

    const char* lp = dot2 + 1;
    size_t ln = static_cast<size_t>(slash - lp);
    // Twenty characters leave room for '-' and the 19 digits of INT64_MAX.
    if (ln < 1 || ln > 20) {
        return UTL_EC_LOB_LEN;
    }
    bool neg = *lp == '-';
    uint64_t len_v = 0;
    if (neg) {
        ++lp;
    }
    if (lp != slash && !read_u64(lp, slash, 20, &len_v)) {
        return UTL_EC_LOB_LEN;
    }
    if (!neg && lp == slash) {
        return UTL_EC_LOB_LEN;
    }
    if (len_v > static_cast<uint64_t>(INT64_MAX)) {
        return UTL_EC_LOB_LEN;
    }
    uint64_t off;
    if (!read_u64(dot1 + 1, dot2, 20, &off)) {
        return UTL_EC_LOB_OFFSET;
    }
    size_t file_len = static_cast<size_t>(dot1 - text);
    if (file_len < 1 || file_len > UTL_BFILE_FILE_MAX) {
        return UTL_EC_LOB_PATH;
    }
    // The extra byte is the NUL set at dot1. file is written only here, once the other parts have
    // passed.
    memcpy(file, text, file_len + 1);
    *offset = off;
    *length = neg ? -static_cast<int64_t>(len_v) : static_cast<int64_t>(len_v);
    return 0;
}

int pwd_policy_check(const char* user, const char* pwd, uint32_t rules, uint32_t min_len)
{
    if (pwd == nullptr) {
        pwd = "";
    }
    size_t n = strlen(pwd);
    // This ceiling holds even with rules == 0; a null password is measured as empty.
    if (n > 48) {
        return UTL_EC_PWD_LENGTH;
    }
    if (rules == 0) {
        return 0;
    }
    // The order of the tests decides which code is returned when several rules fail. A null user
    // skips this comparison.
    if ((rules & PWD_RULE_DIFF_USER) && user != nullptr && utl_ascii_casecmp(pwd, user) == 0) {
        return UTL_EC_PWD_SAME_AS_USER;
    }
    if ((rules & PWD_RULE_MIN_LEN) && n < min_len) {
        return UTL_EC_PWD_LENGTH;
    }
    bool lower = false, upper = false, digit = false, special = false;
    for (const char* p = pwd; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
        digit |= is_digit(*p);
        special |= is_special(c);
    }
    // Mixed case needs both kinds of letter: under rules 12 "abc1" fails and "aBc1" passes.
    if (((rules & PWD_RULE_MIXED_CASE) && !(lower && upper)) || ((rules & PWD_RULE_DIGIT) && !digit)) {
        return UTL_EC_PWD_COMPLEXITY;
    }
    if ((rules & PWD_RULE_SPECIAL) && !special) {
        return UTL_EC_PWD_COMPLEXITY;
    }
    return 0;
}

int passwd_policy_check_classes(const char* pwd)
{
    if (pwd == nullptr) {
        return UTL_EC_PWD_LENGTH;
    }
    size_t n = strlen(pwd);
    if (n < 12 || n > 48) {
        return UTL_EC_PWD_LENGTH;
    }
    bool letter = false, digit = false, other = false;
    for (const char* p = pwd; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Upper and lower case form one class here; a blank or a double quote adds to none.
        if (is_alpha(*p)) {
            letter = true;
        } else if (is_digit(*p)) {
            digit = true;
        } else if (c >= '!' && c <= '~' && c != '"') {
            other = true;
        }
    }
    int classes = letter + digit + other;
    // "abcdefghijkl" has one class and is refused; "abcdefghijk1" has two and passes.
    return classes == 1 ? UTL_EC_PWD_COMPLEXITY : 0;
}

int zv_check_passwd_policy(uint32_t rules)
{
    // The four lowest bits are required and PWD_RULE_SPECIAL is optional, so only 15 and 31 are
    // accepted.
    return rules < 32 && (rules & 15u) == 15u ? 1 : 0;
}

}  // extern "C"
