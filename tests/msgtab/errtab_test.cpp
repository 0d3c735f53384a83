/*
 * Checks how error codes become message texts and a second set of numbers, and how texts are
 * converted between UTF-8 and client code pages. Small scope objects set up the process-wide
 * state: one loads the message table under a chosen code page and language, two others replace the
 * global converter pair. Fake converters stand in for the real ones and log the code pages they
 * are asked for, so tests can check the conversion path as well as the bytes. Scopes unwind in
 * reverse order, so hooks declared before the table stay in place until it is unloaded.
 */
#include "msgtab/errtab.h"
#include "containers/hash.h"
#include "text/charset.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include <climits>

#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rvi_t_errtab_test { // own names: the test programs are unity builds

namespace {

// A negative lang takes the call without a language, which uses the one the table was loaded with.
// The lookup returns the code itself rather than a status, and len starts at 9999 so that a length
// left unwritten fails the check.
std::string desc(int32_t code, int32_t lang = -1) {
    char buf[ZVERR_DESC_LEN];
    uint32_t len = 9999;
    int32_t rc = lang < 0 ? zverr_get_err_desc(code, &len, buf, 0)
                          : zverr_get_err_desc_with_langage(code, lang, &len, buf, 0);
    EXPECT_EQ(rc, code);
    EXPECT_EQ(len, std::strlen(buf));
    return buf;
}

// ----------------------------------------------------------- fake hooks
// Converters of the hook form that behave like the real ones at their
// edges (never past the capacity, 101 when full, no terminator): local to
// UTF-8 widens every byte >= 0x80 into two bytes, UTF-8 to local narrows
// such pairs back; with code page 10 the narrowing side instead widens each
// pair to four bytes (a UTF-8 character that GB18030 codes in four).
std::vector<int32_t> g_cps;

int32_t fake_to_utf(const char* s, uint32_t n, int32_t cp, char* d, uint32_t cap, uint32_t* chars,
                    uint32_t* used, uint32_t* out) {
    // Logged before the code page is checked, so refused pages appear in the log as well.
    g_cps.push_back(cp);
    // The return value is 0 although nothing was converted, so a caller has to notice the refusal
    // from the zero counts.
    if (cp == 1 || cp > 11) {  // as the real one: nothing converted
        *chars = *used = *out = 0;
        return 0;
    }
    uint32_t i = 0, o = 0, c = 0;
    int32_t rc = 0;
    for (; i < n; ++i, ++c) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and pass for
        // ASCII in the comparison below.
        auto b = static_cast<unsigned char>(s[i]);
        uint32_t w = b < 0x80 ? 1 : 2;
        // Room is checked for the whole character before its first byte is written, so a full
        // buffer never ends in half a pair, and i still points at the character that did not fit.
        if (o + w > cap) { rc = 101; break; }
        // Example for the two-byte branch: 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
        if (w == 1) d[o++] = static_cast<char>(b);
        else { d[o++] = static_cast<char>(0xC0 | (b >> 6)); d[o++] = static_cast<char>(0x80 | (b & 0x3F)); }
    }
    *chars = c; *used = i; *out = o;
    return rc;
}

int32_t fake_to_local(const char* s, uint32_t n, int32_t cp, char* d, uint32_t cap, uint32_t* chars,
                      uint32_t* used, uint32_t* out) {
    g_cps.push_back(cp);
    if (cp == 1 || cp > 11) {
        *chars = *used = *out = 0;
        return 0;
    }
    uint32_t i = 0, o = 0, c = 0;
    int32_t rc = 0;
    // The step depends on the input, one byte for ASCII and two for a pair, so i advances inside
    // the body.
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (o + 1 > cap) { rc = 101; break; }
            d[o++] = static_cast<char>(b);
            ++i;
        } else {
            // A lead byte at the very end has no second byte to read; stopping here keeps s[i + 1]
            // within n.
            if (i + 1 >= n) { rc = -6819; break; }
            // The inverse of the widening: for 0xC3 0xA9 the low two bits of the first byte give
            // 0xC0, the low six of the second 0x29, together 0xE9.
            auto v = static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            uint32_t w = cp == 10 ? 4 : 1;
            if (o + w > cap) { rc = 101; break; }
            for (uint32_t k = 0; k < w; ++k) d[o++] = v;
            i += 2;
        }
        // Counts source characters, so a pair adds one even when it is written as four bytes.
        ++c;
    }
    *chars = c; *used = i; *out = o;
    return rc;
}

ucvt g_fake = {fake_to_utf, fake_to_local};

class FakeHooks {
public:
    // The log is emptied along with the switch, so a test sees the code pages of its own
    // conversions.
    FakeHooks() : saved_(g_ucvt) { g_ucvt = &g_fake; g_cps.clear(); }
    // Puts back whatever pointer was there before, even if the test changed g_ucvt in between
    // through ucvt_init or ucvt_deinit.
    ~FakeHooks() { g_ucvt = saved_; }
private:
    ucvt* saved_;
};

class NoHooks {
public:
    // A null pointer means no converter is installed; ucvt_init called after this puts in the
    // library's own pair.
    NoHooks() : saved_(g_ucvt) { g_ucvt = nullptr; }
    ~NoHooks() { g_ucvt = saved_; }
private:
    ucvt* saved_;
};

// Loads the table with a given client code page and language and unloads
// it afterwards.
class Loaded {
public:
    // The old settings are read before they are overwritten, and the new ones are set before the
    // load, because zverr_sys_init takes language and Unicode flag from them and a later change
    // has no effect on a loaded table.
    Loaded(int32_t cp = 10, int32_t lang = 1, int32_t override_flag = 0, int32_t uni = 0) {
        rvi::msgtab::errtab_get_local_code(&cp_, &lang_);
        rvi::msgtab::errtab_set_local_code(cp, lang);
        EXPECT_EQ(zverr_sys_init(override_flag, uni), 0);
    }
    // Unloads first, then restores the settings, so the next test starts with no table and the
    // code page and language found here.
    ~Loaded() {
        zverr_sys_deinit();
        rvi::msgtab::errtab_set_local_code(cp_, lang_);
    }
private:
    int32_t cp_, lang_;
};

// ------------------------------------------------------------ the table

TEST(ErrTab, BeforeLoadEveryCodeReadsAsUndefinedInEnglish) {
    // Holds as long as the tests run earlier have unloaded the table, since its state is
    // process-wide.
    ASSERT_EQ(zverr_sys_is_inited(), 0);
    for (int32_t code : {-2, -6108, -503, 12345, 0}) {
        const zverr_inf* e = zverr_lookup(code);
        ASSERT_NE(e, nullptr);
        // A lookup that finds nothing gives the entry of -2 instead of null, so callers may read
        // the result without a check.
        EXPECT_EQ(e->code, -2);
        for (int32_t lang : {0, 1, 2, 7}) EXPECT_EQ(desc(code, lang), "Undefined exception");
    }
    EXPECT_EQ(zverr_get_err_desc(-6108, nullptr, nullptr, 0), -6108);  // null buffer
}

TEST(ErrTab, DataIsOneEntryPerCodeInRange) {
    zverr_inf *a0 = nullptr, *a1 = nullptr;
    uint32_t n0 = 0, n1 = 0;
    zverr_get_code_array_info(&a0, &n0, &a1, &n1);
    ASSERT_EQ(a0, zverr_inf_array_0);
    ASSERT_EQ(a1, zverr_inf_array_1);
    EXPECT_EQ(zverr_get_code_count(), n0 + n1);
    EXPECT_GE(n0 + n1, 160u);
    // One set serves both arrays, so a code present in each of them fails just as a repeat within
    // one does.
    std::set<int32_t> seen;
    for (const auto& [arr, n] : {std::pair{a0, n0}, std::pair{a1, n1}}) {
        for (uint32_t i = 0; i < n; ++i) {
            const zverr_inf& e = arr[i];
            EXPECT_TRUE(seen.insert(e.code).second) << e.code;
            EXPECT_GE(e.code, -14903);
            EXPECT_LE(e.code, 703);
            ASSERT_NE(e.desc_en, nullptr);
            EXPECT_GT(std::strlen(e.desc_en), 0u);
            // Strictly shorter than the buffer size, which leaves room for the terminator.
            EXPECT_LT(std::strlen(e.desc_en), size_t{ZVERR_DESC_LEN});
            // These compare addresses, not characters: while no table is loaded, the text in use
            // must be the very pointer kept as its source.
            EXPECT_EQ(e.desc_cn_src, e.desc_cn);
            EXPECT_EQ(e.desc_tw_src, e.desc_tw);
        }
    }
    // The entry of -2 has to exist, as it is what unknown codes fall back to.
    EXPECT_TRUE(seen.count(-2));
}

TEST(ErrTab, LookupAndFormatting) {
    Loaded l;
    EXPECT_EQ(zverr_sys_is_inited(), 1);
    // Texts are compared exactly, down to the trailing space of -6135. The last four codes have no
    // entry and read as -2, among them both ends of the range checked above.
    struct { int32_t code; const char* text; } cases[] = {
        {-1, "Fail"},
        {-2, "Undefined exception"},
        {-503, "Server is out of memory"},
        {-6108, "String truncated"},
        {-7124, "zvcvt.dll/libzvcvt.so is missing"},
        {-14562, "File type mismatch"},
        {-11005, "ASM system does not initialized"},
        {-6135, "hour must be between 0 .. 23 "},
        {109, "Try convert empty string"},
        {114, "Scale truncated"},
        {-6164, "Data overflow"},
        {-6602, "Violate unique constraint"},  // predefined exception
        {-14595, "DFS page validation failed"},
        {-6001, "Exceed maximum session limitation"},
        {-9551, "The value of INI parameter VIEW_AUTHID_CHECK is different between MPP instances"},
        {-3836, "The values of INI parameters are different between QPC system instances (eg:qpc_2pc)"},
        {12345, "Undefined exception"},  // absent
        {-14903, "Undefined exception"},
        {703, "Undefined exception"},
        {0, "Undefined exception"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desc(c.code), c.text) << c.code;
        // No translations are known: every language gives the English text.
        EXPECT_EQ(desc(c.code, 0), c.text) << c.code;
        EXPECT_EQ(desc(c.code, 2), c.text) << c.code;
    }
    EXPECT_EQ(zverr_lookup(12345)->code, -2);
    EXPECT_EQ(zverr_lookup(-6108)->code, -6108);

    char buf[ZVERR_DESC_LEN];
    uint32_t len = 0;
    // The number after the buffer matches the arguments that follow it: 1 here for the 16 put into
    // the text, 0 in desc, which passes none.
    zverr_get_err_desc(-2277, &len, buf, 1, 16);
    EXPECT_STREQ(buf, "Invalid external encryption algorithm, padding length must be less than "
                      "or equal to [16]");
    EXPECT_EQ(len, std::strlen(buf));
    // The length pointer may be null when the caller does not need the length.
    zverr_get_err_desc_with_langage(-2191, 2, nullptr, buf, 1, "/tmp/x");
    EXPECT_STREQ(buf, "Invalid file path[/tmp/x]");
}

TEST(ErrTab, FormattingIsCutAtTheBufferSize) {
    Loaded l;
    std::string arg(2000, 'p');
    auto buf = std::make_unique<char[]>(ZVERR_DESC_LEN);  // exact size for ASan
    uint32_t len = 0;
    EXPECT_EQ(zverr_get_err_desc(-2191, &len, buf.get(), 1, arg.c_str()), -2191);
    // The reported length is that of the cut text, unlike the bounded conversions further down,
    // which report the size they would have needed.
    EXPECT_EQ(len, uint32_t{ZVERR_DESC_LEN - 1});
    // The expected text has no closing bracket because the cut falls before it, inside the run of
    // p.
    EXPECT_EQ(std::string(buf.get()), ("Invalid file path[" + arg).substr(0, ZVERR_DESC_LEN - 1));
}

TEST(ErrTab, LanguageAndUnicodeFlagComeFromTheCodePage) {
    // With override_flag 0 the flag follows the code page: 1 gives 1, while 3 and 10 give 0. With
    // 1 the uni argument wins, even against the page. The value 2 does not override: page 10 gives
    // 0 although uni is 1.
    struct { int32_t cp, lang, override_flag, uni, want_uni; } cases[] = {
        {10, 1, 0, 0, 0}, {1, 0, 0, 0, 1}, {3, 2, 0, 0, 0},
        {1, 2, 1, 0, 0}, {10, 0, 1, 1, 1}, {10, 0, 2, 1, 0},
    };
    for (const auto& c : cases) {
        Loaded l(c.cp, c.lang, c.override_flag, c.uni);
        EXPECT_EQ(global_langid, c.lang);
        EXPECT_EQ(zverr_get_unicode_flag(), c.want_uni) << c.cp << " " << c.override_flag;
    }
}

TEST(ErrTab, WithoutASettingTheProcessLocaleIsTaken) {
    // No configuration file, LANG naming UTF-8 and Simplified Chinese.
    std::string dir = testing::TempDir() + "errtab_locale_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer. It
    // runs before the environment is touched, so a failure here leaves nothing to restore.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const char* old_lang = getenv("LANG");
    const char* old_svc = getenv("ZV_SVC_PATH");
    // Copied at once, because the pointers from getenv may not survive the setenv calls below.
    std::string saved_lang = old_lang ? old_lang : "";
    std::string saved_svc = old_svc ? old_svc : "";
    setenv("LANG", "zh_CN.UTF-8", 1);
    setenv("ZV_SVC_PATH", dir.c_str(), 1);
    int32_t cp = 0, lang = 0;
    rvi::msgtab::errtab_get_local_code(&cp, &lang);
    // INT32_MIN stands for no setting, which makes the load look at the configuration and then at
    // the locale.
    rvi::msgtab::errtab_set_local_code(INT32_MIN, INT32_MIN);
    EXPECT_EQ(zverr_sys_init(0, 0), 0);
    // zh_CN gives language 0, and the UTF-8 suffix gives the Unicode flag 1.
    EXPECT_EQ(global_langid, 0);
    EXPECT_EQ(global_unicode_flag, 1);
    zverr_sys_deinit();
    rvi::msgtab::errtab_set_local_code(cp, lang);
    // A variable that was absent is removed again, since an empty value is not the same as none.
    if (old_lang) setenv("LANG", saved_lang.c_str(), 1); else unsetenv("LANG");
    if (old_svc) setenv("ZV_SVC_PATH", saved_svc.c_str(), 1); else unsetenv("ZV_SVC_PATH");
    rmdir(dir.c_str());
}

TEST(ErrTab, SecondInitReturnsAtOnceAndDeinitUnloads) {
    {
        Loaded l(10, 0);
        // Page 1 and language 2 would give flag 1 and language 2 if the second init read them; the
        // values below show it does not. Loaded still restores the settings it saved on entry.
        rvi::msgtab::errtab_set_local_code(1, 2);
        EXPECT_EQ(zverr_sys_init(0, 0), 0);
        EXPECT_EQ(global_langid, 0);  // unchanged
        EXPECT_EQ(zverr_get_unicode_flag(), 0);
    }
    EXPECT_EQ(zverr_sys_is_inited(), 0);
    EXPECT_EQ(desc(-6108), "Undefined exception");
    zverr_sys_deinit();  // a second unload does nothing
    Loaded again;
    EXPECT_EQ(desc(-6108), "String truncated");
}

// GB18030 texts of a code: converted to UTF-8 for a UTF-8 client, the
// Traditional one to BIG5 otherwise; unloading gives the built-in texts back.
TEST(ErrTab, ChineseTextsAreConvertedForTheClientCodePage) {
    FakeHooks hooks;
    static const char kCn[] = "\xB4\xED\xCE\xF3 %d";
    static const char kTw[] = "\xE5\x65\xD5\x60";
    zverr_inf e = {7777, kCn, kTw, "error %d", kCn, kTw, nullptr, nullptr};
    const std::string cn_utf8 = "\xC2\xB4\xC3\xAD\xC3\x8E\xC3\xB3 %d";
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break, the e would become part of \xA5.
    const std::string tw_utf8 = "\xC3\xA5" "e" "\xC3\x95" "`";
    {
        Loaded l(1, 2);  // UTF-8 client: every text in UTF-8
        ASSERT_EQ(zverr_insert_one(&e), 0);
        EXPECT_EQ(std::string(e.desc_cn), cn_utf8);
        EXPECT_EQ(std::string(e.desc_tw), tw_utf8);
        // For a UTF-8 client both fields hold the same pointer, one converted text under two
        // names.
        EXPECT_EQ(e.desc_tw, e.desc_tw_utf8);
        EXPECT_EQ(desc(7777), tw_utf8);
        char buf[ZVERR_DESC_LEN];
        zverr_get_err_desc_with_langage(7777, 0, nullptr, buf, 1, 5);
        // The %d is ASCII and passes through the conversion unchanged, so the converted text still
        // works as a format.
        EXPECT_EQ(std::string(buf), "\xC2\xB4\xC3\xAD\xC3\x8E\xC3\xB3 5");
        zverr_get_err_desc_with_langage(7777, 1, nullptr, buf, 1, 5);
        EXPECT_STREQ(buf, "error 5");
        ASSERT_EQ(zverr_insert_one(&e), 0);  // again: no cycle, no leak
        EXPECT_EQ(desc(7777), tw_utf8);
    }
    // Address comparisons again: unloading must bring back the static arrays. The entry is
    // declared outside the block, so it is still alive when the table lets go of it.
    EXPECT_EQ(e.desc_cn, kCn);
    EXPECT_EQ(e.desc_tw, kTw);
    EXPECT_EQ(e.desc_tw_utf8, nullptr);
    {
        Loaded l(3, 2);  // BIG5 client
        // Drops what loading the table may have logged, so the list checked below belongs to this
        // one insertion.
        g_cps.clear();
        ASSERT_EQ(zverr_insert_one(&e), 0);
        EXPECT_EQ(e.desc_cn, kCn);  // Simplified stays GB18030
        EXPECT_EQ(std::string(e.desc_tw_utf8), tw_utf8);
        // The bytes go GB18030 to UTF-8 to BIG5, and the fake narrowing undoes the fake widening.
        // The text is therefore equal to kTw, and the address check that follows is what shows it
        // is a converted copy.
        EXPECT_EQ(std::string(e.desc_tw), kTw);  // back through the BIG5 side
        EXPECT_NE(e.desc_tw, kTw);
        EXPECT_EQ(g_cps, (std::vector<int32_t>{10, 3}));  // GB18030 in, BIG5 out
        EXPECT_EQ(desc(7777), kTw);
    }
    EXPECT_EQ(e.desc_tw, kTw);
}

// The same through the library's own converters.
TEST(ErrTab, ChineseTextsThroughTheLibraryConverters) {
    NoHooks none;
    // Installs the library's pair only because NoHooks has cleared g_ucvt; a pair already in place
    // would be kept.
    ucvt_init();
    ASSERT_EQ(g_ucvt, &g_ucvt_space);
    static const char kCn[] = "\xB4\xED\xCE\xF3";  // GB18030, simplified "error"
    static const char kTw[] = "\xE5\x65\xD5\x60";  // GB18030, traditional "error"
    zverr_inf e = {7779, kCn, kTw, "error", kCn, kTw, nullptr, nullptr};
    {
        Loaded l(1, 0);
        ASSERT_EQ(zverr_insert_one(&e), 0);
        EXPECT_EQ(std::string(e.desc_cn), "\xE9\x94\x99\xE8\xAF\xAF");
        EXPECT_EQ(std::string(e.desc_tw), "\xE9\x8C\xAF\xE8\xAA\xA4");
    }
    {
        Loaded l(3, 2);
        ASSERT_EQ(zverr_insert_one(&e), 0);
        EXPECT_EQ(e.desc_cn, kCn);
        EXPECT_EQ(std::string(e.desc_tw), "\xBF\xF9\xBB\x7E");  // BIG5
        EXPECT_EQ(desc(7779), "\xBF\xF9\xBB\x7E");
    }
    char dst[8];
    uint32_t len = 0;
    // Two characters of three bytes each and the terminator need 7, so a capacity of 6 fails and
    // len gives the size required.
    EXPECT_EQ(other_to_ucvt(kTw, 10, dst, 6, &len), -6108);  // six bytes of UTF-8
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(other_to_ucvt(kTw, 10, dst, 7, &len), 0);
    EXPECT_EQ(std::string(dst), "\xE9\x8C\xAF\xE8\xAA\xA4");
    // Source and destination are one buffer here. Two BIG5 characters take four bytes, and with
    // the terminator they fill the capacity of five exactly.
    EXPECT_EQ(ucvt_to_other(dst, 3, dst, 5, &len), 0);  // BIG5, in place
    EXPECT_EQ(std::string(dst), "\xBF\xF9\xBB\x7E");
    EXPECT_EQ(other_to_ucvt(kTw, 99, dst, sizeof dst, &len), -2011);  // unknown code page
    // Page 12 is the first one past those the fake converters accept, and the library's own refuse
    // it as well.
    EXPECT_EQ(ucvt_to_other("\xE9\x8C\xAF", 12, dst, sizeof dst, &len), -2011);
    ucvt_deinit();
}

TEST(ErrTab, WithoutHooksTheBuiltInTextsAreUsed) {
    NoHooks none;
    static const char kTw[] = "\xE5\x65";
    zverr_inf e = {7778, kTw, kTw, "en", kTw, kTw, nullptr, nullptr};
    // Page 1 asks for UTF-8 texts, yet with no converter the insertion still succeeds and leaves
    // the entry's own pointer in place.
    Loaded l(1, 2);
    EXPECT_EQ(zverr_insert_one(&e), 0);
    EXPECT_EQ(e.desc_tw, kTw);
    EXPECT_EQ(desc(-6108), "String truncated");
}

// ------------------------------------------------- compatibility numbering

// The 115 pairs in their order, written out by hand.
const zverr_cvt_pair kCvtPairs[] = {
    {-503, -25}, {-5311, -1930}, {-523, -64}, {-6001, -18}, {-6002, -19}, {-6102, -25137},
    {-6103, -1476}, {-6104, -1859}, {-6106, -1425}, {-6107, -1424}, {-6109, -30001},
    {-6115, -1867}, {-6116, -932}, {-6118, -1839}, {-6119, -902}, {-6120, -932}, {-6121, -910},
    {-6122, -1727}, {-6124, -12899}, {-6125, -1873}, {-6126, -1873}, {-6127, -1821},
    {-6128, -1858}, {-6129, -1481}, {-6130, -1861}, {-6132, -1841}, {-6133, -1843}, {-6134, -1847},
    {-6135, -1849}, {-6136, -1851}, {-6137, -1852}, {-6143, -1723}, {-6145, -1846}, {-6146, -1874},
    {-6155, -1839}, {-6156, -1873}, {-6157, -30088}, {-6612, -1}, {-7001, -4043}, {-7006, -1023},
    {-7012, -1503}, {-7014, -1521}, {-7020, -942}, {-7027, -955}, {-7040, -2277}, {-7065, -1403},
    {-7069, -4003}, {-6402, -69}, {-6403, -60}, {-6409, -56}, {-6501, -1086}, {-6506, -1456},
    {-6507, -6519}, {-6510, -1453}, {-6511, -1574}, {-6601, -1400}, {-6602, -1}, {-6603, -2290},
    {-6604, -2290}, {-6605, -1400}, {-6606, -2291}, {-6607, -2291}, {-6609, -1}, {-6610, -1},
    {-6611, -1}, {-6612, -1}, {-6804, -1008}, {-6820, -1428}, {-6821, -20000}, {-6822, -20000},
    {-6823, -20000}, {-6824, -20001}, {-7044, -6576}, {-7046, -1422}, {-2101, -1937},
    {-2106, -942}, {-2109, -2250}, {-2115, -904}, {-2116, -1430}, {-2128, -42}, {-2155, -28054},
    {-200, -1017}, {-2503, -28001}, {-2521, -12014}, {-2529, -23435}, {-2532, -12002},
    {-2544, -12054}, {-2546, -12005}, {-2552, -12004}, {-2555, -12019}, {-2563, -23415},
    {-2564, -23414}, {-2622, -14012}, {-2623, -14046}, {-2624, -14080}, {-2625, -14210},
    {-2626, -14209}, {-2628, -14083}, {-5301, -1718}, {-5305, -9817}, {-5311, -1930},
    {-4504, -1001}, {-4520, -6530}, {-2639, -2449}, {-7189, -6502}, {-7198, -6533}, {-7199, -6532},
    {-4078, -935}, {-2111, -904}, {-2123, -1001}, {-4504, -1001}, {-6108, -6502}, {-2655, -12983},
    {-2661, -12992}, {-6149, -6502},
};

TEST(ErrTab, CodeConversionTable) {
    // Stops the test on a mismatch, because the loop below indexes kCvtPairs with the other
    // table's length.
    ASSERT_EQ(zverr_cvt_array_len, std::size(kCvtPairs));
    for (uint32_t i = 0; i < zverr_cvt_array_len; ++i) {
        EXPECT_EQ(zverr_cvt_array[i].code, kCvtPairs[i].code) << "pair " << i;
        EXPECT_EQ(zverr_cvt_array[i].cvt_code, kCvtPairs[i].cvt_code) << "pair " << i;
    }
    // A code without a pair comes back unchanged. -25 occurs only as a result, so it shows that
    // the table is not applied backwards; going back would not work anyway, since several codes
    // such as -6602 and -6609 share -1.
    struct { int32_t code, want; } cases[] = {
        {-503, -25}, {-6108, -6502}, {-6149, -6502}, {-2661, -12992}, {-6102, -25137},
        {-5311, -1930}, {-6612, -1}, {-4504, -1001},  // listed twice
        {-6109, -30001}, {-200, -1017}, {-6602, -1},
        {12345, 12345}, {5, 5}, {0, 0}, {-2, -2}, {-25, -25},
        {-6131, -6131}, {-6138, -6138}, {-6100, -6100},  // between listed codes
    };
    // The first pass runs with no index built and scans the pairs, the second uses the index. Both
    // must agree, also for codes listed twice, whose two pairs carry the same result.
    for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded) {
            ASSERT_EQ(zverr_cvt_sys_init(), 0);
        }
        for (const auto& c : cases) EXPECT_EQ(zverr_cvt_lookup(c.code), c.want) << c.code;
        for (const auto& p : kCvtPairs)
            EXPECT_EQ(zverr_cvt_lookup(p.code), p.cvt_code) << p.code << (loaded ? " indexed" : " scanned");
    }
    EXPECT_EQ(zverr_cvt_sys_init(), 0);  // once
    // The second call must do nothing, and the lookup after it has to work by scanning again.
    zverr_cvt_sys_deinit();
    zverr_cvt_sys_deinit();
    EXPECT_EQ(zverr_cvt_lookup(-6108), -6502);
}

TEST(ErrTab, PredefinedExceptions) {
    const std::set<int32_t> yes = {-7199, -7198, -7197, -7160, -7141, -7087, -7065, -7046,
                                   -6801, -6602, -6407, -6128, -6103, -4806, -4582, -4581,
                                   -4580, -4579, -4577, -4576, -4535, -4533, -503};
    for (int32_t c : yes) EXPECT_EQ(zverr_is_dft_ecpt(c), 1) << c;
    // Mostly direct neighbours of listed codes, such as -4578 in the gap between -4577 and -4579,
    // to catch a range test where single codes are meant. 503 checks that the sign counts.
    for (int32_t c : {-7200, -7196, -4578, -4583, -4534, -502, -504, -6108, -1, 0, 503})
        EXPECT_EQ(zverr_is_dft_ecpt(c), 0) << c;
    // Each has a message of its own, not the one of -2.
    Loaded l;
    // Needs the loaded table: before loading, each of these lookups would give the entry of -2.
    for (int32_t c : yes) {
        EXPECT_EQ(zverr_lookup(c)->code, c);
        EXPECT_NE(desc(c), "Undefined exception") << c;
    }
}

// New entries go to the head of their chain; the cell is (code XOR
// 0x62946A4F) mod 1000, worked out by hand: 7007 and 7863 share cell 440,
// 8007 (the same cell as 7007 without the mask) lies in cell 456.
TEST(ErrTab, EntriesAreChainedByTheCommonBucketRule) {
    // 7007 XOR the mask is 1,653,895,440 and 7863 gives 1,653,896,440, both ending in 440; 8007
    // gives 1,653,896,456.
    zverr_inf a = {7007, "a", "a", "a", "a", "a", nullptr, nullptr};
    zverr_inf b = {7863, "b", "b", "b", "b", "b", nullptr, nullptr};
    zverr_inf c = {8007, "c", "c", "c", "c", "c", nullptr, nullptr};
    Loaded l;  // unloads before the entries go
    ASSERT_EQ(zverr_insert_one(&a), 0);
    ASSERT_EQ(zverr_insert_one(&b), 0);
    ASSERT_EQ(zverr_insert_one(&c), 0);
    // b was inserted after a, so it is the head of cell 440 and a follows it; a is found by
    // walking one step down the chain.
    EXPECT_EQ(zverr_lookup(7863), &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(zverr_lookup(7007), &a);
    EXPECT_EQ(zverr_lookup(8007), &c);
    EXPECT_NE(c.next, &b);
    EXPECT_NE(c.next, &a);
    // The index is the process-wide common hash table of 1,000 cells; the
    // renumbering index has 200.
    ASSERT_NE(zverr_inf_hash, nullptr);
    EXPECT_EQ(zverr_inf_hash->n_cells, 1000u);
    EXPECT_EQ(zverr_inf_hash->cells[440].head, &b);
    EXPECT_EQ(zverr_inf_hash->cells[456].head, &c);
    // This test does not call zverr_cvt_sys_init, so the renumbering index is expected from
    // loading the message table.
    ASSERT_NE(zverr_cvt_hash, nullptr);
    EXPECT_EQ(zverr_cvt_hash->n_cells, 200u);
}

// ------------------------------------------------------------ ucvt hooks

TEST(Ucvt, InitKeepsTheFirstPair) {
    FakeHooks hooks;
    ucvt_init();
    EXPECT_EQ(g_ucvt, &g_fake);
    // Clears the pointer even though the pair was not the library's; the destructor of FakeHooks
    // restores the one from before the test.
    ucvt_deinit();
    EXPECT_EQ(g_ucvt, nullptr);
    ucvt_init();  // the library's converters
    EXPECT_EQ(g_ucvt, &g_ucvt_space);
    EXPECT_EQ(g_ucvt_space.local_to_utf, &LocalToUtf);
    EXPECT_EQ(g_ucvt_space.utf_to_local, &UtfToLocal);
    ucvt_deinit();
}

TEST(Ucvt, WithoutHooksEveryConversionReportsTheMissingConverter) {
    NoHooks none;
    char dst[32];
    uint32_t len = 77;
    // The position of the code page differs between the forms: last here, third in
    // local_to_ucvt_low after the text length, and second in the forms that take a capacity.
    EXPECT_EQ(local_to_ucvt("abc", dst, 10), -7124);
    EXPECT_EQ(local_to_ucvt_low("abc", 3, 10, dst), -7124);
    EXPECT_EQ(other_to_ucvt("abc", 10, dst, sizeof dst, &len), -7124);
    EXPECT_EQ(ucvt_to_other("abc", 10, dst, sizeof dst, &len), -7124);
    EXPECT_EQ(ucvt_to_local("abc", dst, 10), -7124);
    // Code page 1 needs no converter.
    EXPECT_EQ(ucvt_to_other("abc", 1, dst, sizeof dst, &len), 0);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(len, 3u);
    // A null text is empty.
    EXPECT_EQ(other_to_ucvt(nullptr, 10, dst, sizeof dst, &len), 0);
    EXPECT_EQ(len, 0u);
}

TEST(Ucvt, BoundedFormsCopyOnlyWhatFits) {
    FakeHooks hooks;
    uint32_t len = 0;
    {
        auto d4 = std::make_unique<char[]>(4);
        EXPECT_EQ(other_to_ucvt("abcd", 10, d4.get(), 4, &len), -6108);
        // On failure len is the size needed with the terminator, 5 for four characters; on success
        // it is the text length without it, 4.
        EXPECT_EQ(len, 5u);
        auto d5 = std::make_unique<char[]>(5);
        EXPECT_EQ(other_to_ucvt("abcd", 10, d5.get(), 5, &len), 0);
        EXPECT_EQ(len, 4u);
        EXPECT_STREQ(d5.get(), "abcd");
    }
    // A table of short destinations (exact heap sizes for ASan), both
    // directions and code page 1.
    struct Case { int dir; const char* in; int32_t cp; std::string out; } cases[] = {
        {0, "a\xE9z", 10, "a\xC3\xA9z"},
        {1, "a\xC3\xA9z", 3, "a\xE9z"},
        {1, "a\xC3\xA9z", 10, "a\xE9\xE9\xE9\xE9z"},  // widens past the input length
        {1, "a\xC3\xA9z", 1, "a\xC3\xA9z"},
        {0, "a\xC3\xA9z", 1, "a\xC3\xA9z"},  // UTF-8 already: copied
        {0, "", 10, ""},
    };
    for (const auto& c : cases) {
        // The longest result has 6 bytes and needs 7, so sizes 0 to 9 reach both failure and
        // success for each case.
        for (uint32_t size = 0; size < 10; ++size) {
            auto d = std::make_unique<char[]>(size ? size : 1);
            // Size 0 goes with a null destination, the way a caller would ask for the required
            // size alone.
            char* dst = size ? d.get() : nullptr;
            // Reset on each round, so a length left over from the size before cannot satisfy the
            // check.
            len = 12345;
            int32_t rc = c.dir == 0 ? other_to_ucvt(c.in, c.cp, dst, size, &len)
                                    : ucvt_to_other(c.in, c.cp, dst, size, &len);
            // Strictly smaller, as the terminator takes a byte: the 4 bytes from "a\xE9z" fail at
            // size 4 with len 5 and fit at size 5 with len 4.
            if (c.out.size() < size) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(len, c.out.size());
                EXPECT_EQ(std::string(dst), c.out);
            } else {
                EXPECT_EQ(rc, -6108) << c.in << " " << size;
                EXPECT_EQ(len, c.out.size() + 1);
            }
        }
    }
    // The low form takes the text length, so three of the six characters count, and 3 + 1 = 4
    // bytes are needed.
    EXPECT_EQ(other_to_ucvt_low("abcdef", 3, 10, nullptr, 0, &len), -6108);
    EXPECT_EQ(len, 4u);
}

TEST(Ucvt, UnboundedFormsAndLongTexts) {
    FakeHooks hooks;
    // The forms below are given no capacity, so the caller has to provide enough room for the
    // widened text.
    char dst[64];
    EXPECT_EQ(local_to_ucvt("x\xE9", dst, 10), 0);
    EXPECT_STREQ(dst, "x\xC3\xA9");
    EXPECT_EQ(local_to_ucvt(nullptr, dst, 10), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(local_to_ucvt_low("abcdef", 2, 10, dst), 0);
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(ucvt_to_local("x\xC3\xA9", dst, 3), 0);
    EXPECT_STREQ(dst, "x\xE9");
    EXPECT_EQ(ucvt_to_local("x\xC3\xA9", dst, 10), 0);  // four bytes from two
    EXPECT_STREQ(dst, "x\xE9\xE9\xE9\xE9");

    // Past the 1,024-byte stack buffers: the heap path.
    std::string big;
    // 1500 pairs make 3000 bytes of UTF-8, and the matching local text has 1500, so both
    // directions go past 1,024.
    for (int i = 0; i < 1500; ++i) big += "\xC3\xA9";
    std::string local(1500, '\xE9');
    std::vector<char> out(8 * big.size() + 8);
    EXPECT_EQ(local_to_ucvt(local.c_str(), out.data(), 10), 0);
    EXPECT_EQ(std::string(out.data()), big);
    EXPECT_EQ(ucvt_to_local(big.c_str(), out.data(), 10), 0);
    // Page 10 turns each pair into four bytes: 1500 * 4 = 6000, twice the input length.
    EXPECT_EQ(std::string(out.data()), std::string(6000, '\xE9'));
    uint32_t len = 0;
    // The result has 1500 bytes and no room left for its terminator; one byte more is enough.
    EXPECT_EQ(ucvt_to_other(big.c_str(), 3, out.data(), 1500, &len), -6108);
    EXPECT_EQ(len, 1501u);
    EXPECT_EQ(ucvt_to_other(big.c_str(), 3, out.data(), 1501, &len), 0);
    EXPECT_EQ(std::string(out.data()), local);
}

TEST(Ucvt, StatusFormsNeverWritePastTheirCapacity) {
    FakeHooks hooks;
    // "x\xE9" becomes three UTF-8 bytes and a terminator; "x\xC3\xA9" towards
    // code page 10 widens to five bytes and a terminator.
    struct Case { bool to_utf8; const char* in; int32_t cp; std::string out; } cases[] = {
        {true, "x\xE9", 10, "x\xC3\xA9"},
        {false, "x\xC3\xA9", 10, "x\xE9\xE9\xE9\xE9"},
        {true, "abc", 1, "abc"},
        {false, "abc", 1, "abc"},
    };
    for (const auto& c : cases) {
        // Sizes start at 1, because a failing call still has to write an empty string into the
        // buffer.
        for (uint32_t size = 1; size < 8; ++size) {
            auto d = std::make_unique<char[]>(size);  // exact size for ASan
            int32_t rc = c.to_utf8 ? local_to_ucvt_n(c.in, d.get(), size, c.cp)
                                   : ucvt_to_local_n(c.in, d.get(), size, c.cp);
            if (c.out.size() < size) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(std::string(d.get()), c.out);
            } else {
                // These forms give back a status but no required size, and they leave an empty
                // text rather than a cut one.
                EXPECT_EQ(rc, -6108) << c.in << " " << size;
                EXPECT_STREQ(d.get(), "");
            }
        }
    }
}

TEST(Ucvt, ConverterFailuresArePassedOn) {
    FakeHooks hooks;
    char dst[16];
    uint32_t len = 0;
    // A code page the converter does not know converts nothing: an error,
    // not an empty success.
    EXPECT_EQ(other_to_ucvt("abc", 99, dst, sizeof dst, &len), -2011);
    EXPECT_EQ(ucvt_to_other("abc", 99, dst, sizeof dst, &len), -2011);
    EXPECT_EQ(local_to_ucvt("abc", dst, 99), -2011);
    EXPECT_EQ(ucvt_to_local("abc", dst, 99), -2011);
    // The fake converter converts nothing for page 1, so getting the bytes back unchanged shows
    // that the text is copied without it, in both directions.
    EXPECT_EQ(local_to_ucvt("a\xC3\xA9", dst, 1), 0);
    EXPECT_STREQ(dst, "a\xC3\xA9");
    EXPECT_EQ(ucvt_to_local("a\xC3\xA9", dst, 1), 0);
    EXPECT_STREQ(dst, "a\xC3\xA9");
    // A UTF-8 text that ends inside a character.
    EXPECT_EQ(ucvt_to_other("ab\xC3", 3, dst, sizeof dst, &len), -6819);
}

}  // namespace

}  // namespace rvi_t_errtab_test
