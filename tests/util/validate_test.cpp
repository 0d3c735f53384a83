/*
 * Runs tables of good and bad input through the checks for names, addresses, domains, file
 * references and passwords, and compares return codes, lengths and extracted parts. Several
 * functions take a length by pointer and shorten it, so the loops reset it before a call. Output
 * buffers and numbers are filled with marker values first, which shows whether a call wrote its
 * result. Most tables place rows on both sides of a limit, so a changed bound fails in the row
 * beside it.
 */
#include "util/validate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rvi_t_validate_test { // own names: the test programs are unity builds

namespace {

TEST(Validate, NamesAddressesDomains)
{
    // A name starts with a letter, '_' or '$'; digits may follow but not lead. "zZ" and "Za" touch
    // the ends of both letter ranges.
    for (const char* ok : {"SYSDBA", "_x1", "$db", "a$_9", "zZ", "Za"}) {
        EXPECT_EQ(utl_is_valid_db_or_ins_name(ok), 1) << ok;
    }
    for (const char* bad : {"", "1db", "a-b", "a b", "é"}) {
        EXPECT_EQ(utl_is_valid_db_or_ins_name(bad), 0) << bad;
    }
    EXPECT_EQ(utl_is_valid_db_or_ins_name(nullptr), 0);

    // One trailing dot is accepted, as in "1.2.3.4.", but two are not. "LocalHost" passes as a
    // word, in mixed case.
    for (const char* ok : {"10.0.0.1", "255.255.255.255", "0.0.0.0", "LocalHost", "1.2.3.4.", "192.168.100.10"}) {
        EXPECT_EQ(utl_ip_is_valid(ok), 1) << ok;
    }
    // Leading zeros are refused, so "01" and "00" fail although a single "0" is a valid part. 256
    // is one above the largest part.
    for (const char* bad : {"1.2.3", "256.1.1.1", "01.2.3.4", "1.2.3.4.5", "1.2.3.4..", "1..2.3.4", "1.2.3.a",
                            "1.2.3.1000", "1.2.3", "local", "1.2.3.4 ", "-1.2.3.4", ".1.2.3.4", "1.2.3.00"}) {
        EXPECT_EQ(utl_ip_is_valid(bad), 0) << bad;
    }
    EXPECT_EQ(utl_ip_is_valid(nullptr), 0);

    // Empty text is a valid domain, and so is null below, unlike names and addresses. A '-' may
    // end a label but not start one, so "a-" passes and "a.-b" fails.
    for (const char* ok : {"a_b.c-d", "", "example.com", "a-", "a."}) {
        EXPECT_EQ(utl_is_valid_domain_name(ok), 1) << ok;
    }
    for (const char* bad : {"-abc", "a..b", "a.-b", ".a", "a b", "a/b"}) {
        EXPECT_EQ(utl_is_valid_domain_name(bad), 0) << bad;
    }
    EXPECT_EQ(utl_is_valid_domain_name(nullptr), 1);
}

TEST(Validate, BfileStrings)
{
    // The length goes in as the full size and comes back without trailing blanks: "DIR:a.txt" plus
    // three blanks goes from 12 to 9, and three blanks go to 0. The trimmed length is expected for
    // invalid text too. A side left empty keeps the text valid and sets the flag. The limits are
    // 128 characters before the ':' and 256 after it.
    struct {
        std::string text;
        int valid;
        uint32_t len;
        int empty;
    } cases[] = {
        {"DIR:a.txt   ", 1, 9, 0},
        {"DIR:a:b", 0, 7, 0},
        {":a.txt", 1, 6, 1},
        {"DIR:", 1, 4, 1},
        {"DIR", 0, 3, 0},
        {std::string(128, 'd') + ":f", 1, 130, 0},
        {std::string(129, 'd') + ":f", 0, 131, 0},
        {"d:" + std::string(256, 'f'), 1, 258, 0},
        {"d:" + std::string(257, 'f'), 0, 259, 0},
        {"   ", 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t len = static_cast<uint32_t>(c.text.size());
        int empty = -1;
        EXPECT_EQ(utl_is_valid_bfile_str(c.text.data(), &len, &empty), c.valid) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
        // The flag is compared for valid text only; for invalid text the test makes no demand on
        // it.
        if (c.valid) {
            EXPECT_EQ(empty, c.empty) << c.text;
        }
    }
    // Only len bytes count: a second ':' just after them is not seen.
    uint32_t len = 5;
    // The flag pointer may be null when the caller does not need it.
    EXPECT_EQ(utl_is_valid_bfile_str("DIR:a:", &len, nullptr), 1);
}

TEST(Validate, BfileInfo)
{
    // The largest directory, 128, and file name, 256, each with a terminator.
    char dir[129], file[257];
    int32_t id = -1;
    const std::string t = "DIR:f.bin:0000000042";
    utl_get_bfile_info(t.data(), static_cast<uint32_t>(t.size()), dir, file, &id);
    EXPECT_STREQ(dir, "DIR");
    EXPECT_STREQ(file, "f.bin");
    EXPECT_EQ(id, 42);

    const std::string d128(128, 'd');
    const std::string f256(256, 'f');
    // The id must fill exactly ten characters. Blanks among them are skipped, so " 1 2 3 4 5"
    // reads as 12345, while a letter or a value above 2147483647 gives 0. The parts fail
    // separately: a directory of 129 comes back empty, yet its file name "f" is still returned.
    struct {
        std::string text;
        // Some rows point into d128 and f256, so those strings must outlive the table.
        const char *dir, *file;
        int32_t id;
    } cases[] = {
        {"D:f: 1 2 3 4 5", "D", "f", 12345},
        {"D:f:12345x7890", "D", "f", 0},
        {"D:f:42", "D", "f", 0},  // not ten characters
        {"D:f:9999999999", "D", "f", 0},  // beyond 32 bits
        {"nocolon", "", "", 0},
        {std::string(129, 'd') + ":f", "", "f", 0},
        {"d:" + std::string(257, 'f'), "d", "", 0},
        {":f", "", "f", 0},
        {d128 + ":f", d128.c_str(), "f", 0},
        {"d:" + f256, "d", f256.c_str(), 0},
        {"D:f:2147483647", "D", "f", 2147483647},
    };
    for (const auto& c : cases) {
        // Filling the buffers with 'x' makes a result that was not written or not terminated show
        // up as a wrong string.
        std::memset(dir, 'x', sizeof dir);
        std::memset(file, 'x', sizeof file);
        id = -1;
        utl_get_bfile_info(c.text.data(), static_cast<uint32_t>(c.text.size()), dir, file, &id);
        EXPECT_STREQ(dir, c.dir) << c.text;
        EXPECT_STREQ(file, c.file) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    // Only len bytes are read: the id is outside them here.
    utl_get_bfile_info(t.data(), 9, dir, file, &id);
    EXPECT_STREQ(file, "f.bin");
    EXPECT_EQ(id, 0);
}

TEST(Validate, BfileIdTruncation)
{
    // An error from the _ex form does not mean the length was left alone: "DIR:f.bin:42" returns
    // -2255 and is still cut from 12 to 9. The two forms also differ: with an empty file name,
    // "DIR::0000000042" keeps its 15 under _ex, but the plain form cuts it to 4.
    struct {
        std::string text;
        int rc;
        uint16_t len;       // after utl_trunc_bfile_id_ex
        uint16_t len_plain; // after utl_trunc_bfile_id
    } cases[] = {
        {"DIR:f.bin:0000000042", 0, 9, 9},
        {"DIR:f.bin:42", -2255, 9, 9},
        {"DIR:f.bin", 0, 9, 9},
        {"DIR:f.bin:00000 0042", 0, 9, 9},
        {"DIR:f.bin:000000004x", -2255, 9, 9},
        {":f.bin", -2255, 6, 6},
        {"DIR:", -2255, 4, 4},
        {"DIR::0000000042", -2255, 15, 4},
        {"nocolon", -2255, 7, 7},
        {"D:f:1", 0 - 2255, 3, 5},  // shorter than 10: the plain form keeps it
        {std::string(129, 'd') + ":f", -2255, 131, 131},
        {std::string(128, 'd') + ":f", 0, 130, 130},
        {"d:" + std::string(256, 'f'), 0, 258, 258},
        {"d:" + std::string(257, 'f'), -2255, 259, 259},
        {"a:b:012345", -2255, 3, 3},  // ten bytes: the plain form cuts the id
    };
    for (const auto& c : cases) {
        uint16_t len = static_cast<uint16_t>(c.text.size());
        EXPECT_EQ(utl_trunc_bfile_id_ex(c.text.data(), &len), c.rc) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
        // The first call may have shortened len, so the plain form starts again from the full
        // size.
        len = static_cast<uint16_t>(c.text.size());
        utl_trunc_bfile_id(c.text.data(), &len);
        EXPECT_EQ(len, c.len_plain) << c.text;
    }
}

TEST(Validate, LobReferences)
{
    char file[257];
    uint64_t off = 0;
    int64_t len = 0;
    // The text is name, offset and length with ':' between them; the length may be negative, the
    // offset is unsigned.
    EXPECT_EQ(utl_lob_get_info("f.dat:100:-20", file, &off, &len), 0);
    EXPECT_STREQ(file, "f.dat");
    EXPECT_EQ(off, 100u);
    EXPECT_EQ(len, -20);
    // The code tells which part failed: -9114 for too few separators, -9107 for a name that is
    // empty or over 256, -9110 for the offset and -9109 for the length. The largest offset is 2^64
    // - 1. The length takes ten digits and a sign does not count, so "-1234567890" passes and
    // "12345678901" fails.
    struct {
        std::string text;
        int rc;
    } cases[] = {
        {"f.dat:100:2x", -9109},
        {"f.dat:100", -9114},
        {"f.dat", -9114},
        {":1:2", -9107},
        {std::string(257, 'f') + ":1:2", -9107},
        {std::string(256, 'f') + ":1:2", 0},
        {"f:x:2", -9110},
        {"f::2", -9110},
        {"f:123456789012345678901:2", -9110},
        {"f:99999999999999999999:2", -9110},  // 20 digits beyond 64 bits
        {"f:18446744073709551615:2", 0},
        {"f:1:", -9109},
        {"f:1:-", -9109},
        {"f:1:12345678901", -9109},
        {"f:1:-1234567890", 0},
        {"f:1:2:3", -9109},
    };
    for (const auto& c : cases) {
        // A canary right after the 257 bytes catches an over-long copy.
        char guarded[257 + 8];
        std::memset(guarded, 'G', sizeof guarded);
        EXPECT_EQ(utl_lob_get_info(c.text.c_str(), guarded, &off, &len), c.rc) << c.text;
        for (size_t i = 257; i < sizeof guarded; ++i) {
            ASSERT_EQ(guarded[i], 'G') << c.text;
        }
    }

    std::string t = "/data/f.dat.100.20/";
    std::memset(file, 'x', sizeof file);
    // This form uses dots and needs a closing '/'. The last two dots separate the numbers, so the
    // dot inside "f.dat" stays in the name.
    EXPECT_EQ(utl_lob_get_info_db2(t.data(), file, &off, &len), 0);
    EXPECT_STREQ(file, "/data/f.dat");
    EXPECT_EQ(off, 100u);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(t[11], '\0');  // cut in place
    // Here the length may have 20 characters, provided the value fits in 63 bits. A lone '-' reads
    // as 0, while the ':' form above refuses it.
    struct {
        std::string text;
        int rc;
        int64_t len;
    } db2[] = {
        {"f.1.-/", 0, 0},
        {"f.1.-7/", 0, -7},
        {"f.1.2", -9114, 0},
        {"f.1/", -9114, 0},
        {"f.1.2x/", -9109, 0},
        {"f.1./", -9109, 0},
        {"f.1.123456789012345678901/", -9109, 0},
        {"f.x.-2/", -9110, 0},
        {".1.2/", -9107, 0},
        {std::string(257, 'f') + ".1.2/", -9107, 0},
        {"f.1.99999999999999999999/", -9109, 0},  // beyond 63 bits
        {"f.1.9223372036854775807/", 0, INT64_MAX},
        {"f.1.00000000000000000001/", 0, 1},        // 20 characters
        {std::string(256, 'f') + ".1.2/", 0, 2},
        {std::string(40, 'f') + "/", -9114, 0},     // no '.' at all: nothing before the text is read
        {std::string(40, 'f') + ".1/", -9114, 0},
    };
    // The rows are not const because the call writes a terminator into the text.
    for (auto& c : db2) {
        // A marker that no row expects, so a length of 0 must really have been stored.
        len = 12345;
        EXPECT_EQ(utl_lob_get_info_db2(c.text.data(), file, &off, &len), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(Validate, PasswordRules)
{
    // The third argument is a sum of rule bits and the fourth the minimum length used by rule 2.
    // Bit 1 refuses the user name in any case, 4 a password without an upper-case letter, 8 one
    // without a digit and 16 one without a special character. The upper limit of 48 holds even
    // with no bit set.
    EXPECT_EQ(pwd_policy_check("u", "abcDEF", 4, 0), 0);
    EXPECT_EQ(pwd_policy_check("u", "abcdef", 4, 0), -2502);
    EXPECT_EQ(pwd_policy_check("u", std::string(49, 'a').c_str(), 0, 0), -2504);
    EXPECT_EQ(pwd_policy_check("u", std::string(48, 'a').c_str(), 0, 0), 0);
    EXPECT_EQ(pwd_policy_check("Scott", "sCOTT", 1, 0), -2160);
    EXPECT_EQ(pwd_policy_check("Scott", "sCOTT", 2, 9), -2504);
    EXPECT_EQ(pwd_policy_check("Scott", "abcdefghi", 2, 9), 0);  // exactly the minimum
    EXPECT_EQ(pwd_policy_check("u", "aZ", 4, 0), 0);
    EXPECT_EQ(pwd_policy_check("u", "zA", 4, 0), 0);
    // The password breaks both rules of 1 + 2, being the user name and shorter than 9; the code of
    // rule 1 is the one returned.
    EXPECT_EQ(pwd_policy_check("Scott", "sCOTT", 3, 9), -2160);  // rule 1 first
    EXPECT_EQ(pwd_policy_check("u", "abcDEF", 8, 0), -2502);
    EXPECT_EQ(pwd_policy_check("u", "abcDEF1", 12, 0), 0);
    EXPECT_EQ(pwd_policy_check("u", "abcDEF1", 16, 0), -2502);
    EXPECT_EQ(pwd_policy_check("u", "abc#", 16, 0), 0);
    EXPECT_EQ(pwd_policy_check("u", "abc\"", 16, 0), -2502);  // '"' is not special
    EXPECT_EQ(pwd_policy_check("u", "abc ", 16, 0), -2502);
    EXPECT_EQ(pwd_policy_check("u", "abc\xE9", 16, 0), -2502);
    EXPECT_EQ(pwd_policy_check("u", "abc~", 16, 0), 0);
    // Both ends of every range of special characters, and their neighbours.
    struct {
        char c;
        int rc;
    } specials[] = {
        {' ', -2502}, {'!', 0},     {'"', -2502}, {'#', 0},     {'/', 0},     {'0', -2502},
        {'9', -2502}, {':', 0},     {'@', 0},     {'A', -2502}, {'Z', -2502}, {'[', 0},
        {'`', 0},     {'a', -2502}, {'z', -2502}, {'{', 0},     {'~', 0},     {'\x7F', -2502},
    };
    for (const auto& sp : specials) {
        // The leading 'b' is not special, so the result depends on the second character alone.
        const char pwd[] = {'b', sp.c, '\0'};
        EXPECT_EQ(pwd_policy_check("u", pwd, 16, 0), sp.rc) << static_cast<int>(sp.c);
    }
    // A null password counts as too short for a minimum of 1, and a null user name matches no
    // password.
    EXPECT_EQ(pwd_policy_check("u", nullptr, 2, 1), -2504);
    EXPECT_EQ(pwd_policy_check(nullptr, "x", 1, 0), 0);

    // This check wants 12 to 48 characters from at least two classes. Twelve lower-case letters or
    // twelve '!' are one class; eleven letters and a digit are two.
    EXPECT_EQ(passwd_policy_check_classes("abcdefghijkl"), -2502);
    EXPECT_EQ(passwd_policy_check_classes("abcdefghijk1"), 0);
    EXPECT_EQ(passwd_policy_check_classes("abcdefghij\"\""), -2502);  // '"' in no class
    EXPECT_EQ(passwd_policy_check_classes("abcdefghijk"), -2504);
    EXPECT_EQ(passwd_policy_check_classes(std::string(49, 'a').c_str()), -2504);
    EXPECT_EQ(passwd_policy_check_classes((std::string(47, 'a') + "1").c_str()), 0);
    EXPECT_EQ(passwd_policy_check_classes("abcdefghijk~"), 0);
    EXPECT_EQ(passwd_policy_check_classes(nullptr), -2504);
    EXPECT_EQ(passwd_policy_check_classes("!!!!!!!!!!!!"), -2502);

    // 15 is 1 + 2 + 4 + 8 and 31 adds 16; both are accepted. 14 lacks bit 1 and 47 adds 32, and
    // both are refused.
    EXPECT_EQ(zv_check_passwd_policy(15), 1);
    EXPECT_EQ(zv_check_passwd_policy(31), 1);
    EXPECT_EQ(zv_check_passwd_policy(14), 0);
    EXPECT_EQ(zv_check_passwd_policy(47), 0);
}

}  // namespace

}  // namespace rvi_t_validate_test
