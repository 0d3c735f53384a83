// Code page and language from LC_ALL, LC_CTYPE and LANG, the i18n file and
// zv_svc.conf; the message tables.
#include "msgtab/mout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "text/charset.h"

namespace rvi_t_mout_test { // own names: the test programs are unity builds

namespace {

// Saves LC_ALL, LC_CTYPE, LANG and ZV_SVC_PATH, unsets the first two (so
// that LANG decides unless a test sets them), points ZV_SVC_PATH and the i18n
// file at a fresh temporary directory (neither file exists until a test
// writes it), and restores everything afterwards.
class Locale : public testing::Test {
protected:
    void SetUp() override {
        save("LANG", &lang_, &had_lang_);
        save("LC_ALL", &lc_all_, &had_lc_all_);
        save("LC_CTYPE", &lc_ctype_, &had_lc_ctype_);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        save("ZV_SVC_PATH", &svc_, &had_svc_);
        std::string tmpl = testing::TempDir() + "moutXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("ZV_SVC_PATH", dir_.c_str(), 1);
        rvi::msgtab::mout_set_i18n_path((dir_ + "/i18n").c_str());
    }
    void TearDown() override {
        restore("LANG", lang_, had_lang_);
        restore("LC_ALL", lc_all_, had_lc_all_);
        restore("LC_CTYPE", lc_ctype_, had_lc_ctype_);
        restore("ZV_SVC_PATH", svc_, had_svc_);
        rvi::msgtab::mout_set_i18n_path(nullptr);
        std::remove((dir_ + "/i18n").c_str());
        std::remove((dir_ + "/zv_svc.conf").c_str());
        rmdir(dir_.c_str());
    }
    static void save(const char* name, std::string* v, bool* had) {
        const char* e = std::getenv(name);
        *had = e != nullptr;
        if (e) *v = e;
    }
    static void restore(const char* name, const std::string& v, bool had) {
        if (had)
            setenv(name, v.c_str(), 1);
        else
            unsetenv(name);
    }
    void write(const char* name, const std::string& text) {
        std::FILE* f = std::fopen((dir_ + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static void set_or_unset(const char* name, const char* v) {
        if (v)
            setenv(name, v, 1);
        else
            unsetenv(name);
    }
    static void lang(const char* v) { set_or_unset("LANG", v); }
    static std::pair<int32_t, int32_t> os_ex() {
        int32_t cp = -7, lg = -7;
        mout_get_os_code_ex(&cp, &lg);
        return {cp, lg};
    }
    static std::pair<int32_t, int32_t> local_ex() {
        int32_t cp = -7, lg = -7;
        mout_get_local_code_ex(&cp, &lg);
        return {cp, lg};
    }
    static std::pair<int32_t, int32_t> local() {
        int32_t cp = -7, lg = -7;
        mout_get_local_code(&cp, &lg);
        return {cp, lg};
    }

    std::string dir_, lang_, lc_all_, lc_ctype_, svc_;
    bool had_lang_ = false, had_lc_all_ = false, had_lc_ctype_ = false, had_svc_ = false;
};

using P = std::pair<int32_t, int32_t>;

TEST_F(Locale, LangTableIgnoresCase) {
    struct Row {
        const char* value;
        int32_t cp, lang;
    };
    const Row rows[] = {
        {"zh_CN.GB2312", PG_GBK, 0},       {"zh_cn.gbk", PG_GBK, 0},
        {"ZH_CN.GB18030", PG_GB18030, 0},  {"zh_CN", PG_GB18030, 0},
        {"en_US", PG_ISO_8859_9, 1},       {"EN_us.EN", PG_ISO_8859_9, 1},
        {"en_US.UTF-8", PG_UTF8, 1},       {"en_us.utf8", PG_UTF8, 1},
        {"zh_CN.UTF-8", PG_UTF8, 0},       {"zh_CN.utf8", PG_UTF8, 0},
        {"ZH_EN.UTF8", PG_UTF8, 0},        {"zh_HK", PG_BIG5, 2},
        {"zh_HK.BIG5HKSCS", PG_BIG5, 2},   {"zh_hk.UTF-8", PG_UTF8, 2},
        {"zh_HK.utf8", PG_UTF8, 2},        {"zh_TW", PG_BIG5, 2},
        {"zh_tw.Big5", PG_BIG5, 2},        {"zh_TW.utf-8", PG_UTF8, 2},
        {"zh_TW.UTF8", PG_UTF8, 2},
        // Any other UTF-8 code set (after the dot, before an '@'): UTF-8, the
        // language of the table's UTF-8 row with the same language part, else
        // English.  Taking these for GB18030 stored UTF-8 text garbled.
        {"de_DE.UTF-8", PG_UTF8, 1},       {"C.UTF-8", PG_UTF8, 1},
        {"C.utf8", PG_UTF8, 1},            {"en_GB.UTF-8", PG_UTF8, 1},
        {"de_DE.uTf-8@euro", PG_UTF8, 1},  {".UTF8", PG_UTF8, 1},
        {"zh_CN.UTF-8@stroke", PG_UTF8, 0}, {"ZH_EN.utf-8", PG_UTF8, 0},
        {"zh_tw.utf8@x", PG_UTF8, 2},      {"zh_SG.UTF-8", PG_UTF8, 1},
        {"zh.UTF-8", PG_UTF8, 1},
        // No code set named (no dot): UTF-8 and English, where GB18030 stored
        // a UTF-8 application's text garbled.  An empty value is no value
        // (POSIX), and no locale at all is the C locale.
        {"C", PG_UTF8, 1},                 {"POSIX", PG_UTF8, 1},
        {"de_DE", PG_UTF8, 1},             {"de_DE@euro", PG_UTF8, 1},
        {"", PG_UTF8, 1},                  {"UTF-8", PG_UTF8, 1},
        // Another code set: GB18030 and English.
        {"zh_CN.GBK ", PG_GB18030, 1},     {"zh_TW.big5.x", PG_GB18030, 1},
        {"de_DE.UTF-16", PG_GB18030, 1},   {"de_DE.UTF-8 ", PG_GB18030, 1},
        {"de_DE.utf", PG_GB18030, 1},      {"de_DE.ISO-8859-1", PG_GB18030, 1},
        {"C.", PG_GB18030, 1},
    };
    for (const Row& r : rows) {
        lang(r.value);
        EXPECT_EQ(os_ex(), P(r.cp, r.lang)) << '"' << r.value << '"';
    }
}

TEST_F(Locale, OsCodeReportsGbkAsGb18030ButExFormDoesNot) {
    lang("zh_CN.GBK");
    EXPECT_EQ(os_ex(), P(PG_GBK, 0));
    int32_t cp = -7, lg = -7;
    EXPECT_EQ(mout_get_os_code(&cp, &lg), PG_GB18030);
    EXPECT_EQ(P(cp, lg), P(PG_GB18030, 0));
    // Without the code-page pointer the locale's own value comes back.
    EXPECT_EQ(mout_get_os_code(nullptr, &lg), PG_GBK);
    EXPECT_EQ(mout_get_os_code(nullptr, nullptr), PG_GBK);
    lang("zh_TW.utf8");
    EXPECT_EQ(mout_get_os_code(&cp, nullptr), PG_UTF8);
}

TEST_F(Locale, I18nFileWhenLangIsUnset) {
    lang(nullptr);
    EXPECT_EQ(os_ex(), P(PG_UTF8, 1));  // no file: the C locale
    struct Case {
        const char* text;
        P want;
    };
    const Case cases[] = {
        {"LANG=\"en_US.UTF-8\"\n", {PG_UTF8, 1}},
        {"SYSFONT=\"latarcyrheb\"\nLANG=\"zh_tw.big5\"\nLANG=\"en_US\"\n", {PG_BIG5, 2}},
        {"LANG = \"zh_CN.UTF-8\" # comment\n", {PG_UTF8, 0}},
        {"LANG=zh_CN.GBK\n", {PG_UTF8, 1}},                 // no quote: no locale
        {"LANG \"zh_CN.GBK\"\n", {PG_UTF8, 1}},             // no '='
        {"LANG=\"zh_CN.GBK\n", {PG_UTF8, 1}},               // no closing quote
        {"LANG=x\nLANG=\"zh_CN.GBK\"\n", {PG_UTF8, 1}},     // only the first LANG line
        {"LANG=\"zh_CN.ISO-8859-1\"\n", {PG_GB18030, 1}},  // a code set the table lacks
        {"# no such line\n", {PG_UTF8, 1}},
        {"", {PG_UTF8, 1}},
    };
    for (const Case& c : cases) {
        write("i18n", c.text);
        EXPECT_EQ(os_ex(), c.want) << c.text;
    }
    // A line longer than the 1,024-byte read is read in pieces.
    write("i18n", std::string(1500, 'x') + "\nLANG=\"zh_HK\"\n");
    EXPECT_EQ(os_ex(), P(PG_BIG5, 2));
    // LANG wins over the file; an empty LANG is no value (POSIX) and leaves it to the file.
    write("i18n", "LANG=\"zh_HK\"\n");
    lang("zh_CN.GBK");
    EXPECT_EQ(os_ex(), P(PG_GBK, 0));
    lang("");
    EXPECT_EQ(os_ex(), P(PG_BIG5, 2));
    // So does LC_ALL or LC_CTYPE.
    lang(nullptr);
    set_or_unset("LC_CTYPE", "zh_TW.utf8");
    EXPECT_EQ(os_ex(), P(PG_UTF8, 2));
}

// The character set's locale in POSIX's order: LC_ALL, then LC_CTYPE, then
// LANG, each only when set and not empty.  Reading LANG alone took a UTF-8
// application with LC_ALL=C.UTF-8 and LANG=C for a GB18030 one.
TEST_F(Locale, LcAllThenLcCtypeThenLang) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        P want;
    };
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.GBK", {PG_GBK, 0}},
        {"C.UTF-8", nullptr, "zh_CN.GBK", {PG_UTF8, 1}},
        {"zh_TW", "zh_CN.GBK", "en_US", {PG_BIG5, 2}},
        {nullptr, "zh_CN.GBK", "en_US.UTF-8", {PG_GBK, 0}},
        {"", "zh_HK", "zh_CN.GBK", {PG_BIG5, 2}},          // an empty LC_ALL is no value
        {"", "", "zh_CN.GBK", {PG_GBK, 0}},
        {nullptr, "C.UTF-8", "C", {PG_UTF8, 1}},
        {"C", nullptr, "zh_CN.GBK", {PG_UTF8, 1}},         // the C locale names no code set
        {"de_DE.ISO-8859-1", nullptr, "de_DE.UTF-8", {PG_GB18030, 1}},
        {nullptr, nullptr, nullptr, {PG_UTF8, 1}},
    };
    for (const Case& c : cases) {
        set_or_unset("LC_ALL", c.lc_all);
        set_or_unset("LC_CTYPE", c.lc_ctype);
        lang(c.lang);
        EXPECT_EQ(os_ex(), c.want) << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
                                   << " LC_CTYPE=" << (c.lc_ctype ? c.lc_ctype : "(unset)")
                                   << " LANG=" << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(local_ex(), c.want) << "without zv_svc.conf";
    }
}

TEST_F(Locale, ServiceConfigurationOverrides) {
    // Without zv_svc.conf the locale's values stand.
    lang("zh_TW");
    EXPECT_EQ(local_ex(), P(PG_BIG5, 2));
    EXPECT_EQ(local(), P(PG_BIG5, 2));

    lang("en_US");
    write("zv_svc.conf", "CHAR_CODE=(PG_UTF8)\nLANGUAGE=(CN)\n");
    EXPECT_EQ(local_ex(), P(PG_UTF8, 0));
    EXPECT_EQ(local(), P(PG_UTF8, 0));

    lang("zh_CN");
    write("zv_svc.conf", "CHAR_CODE=(PG_EUC_KR)\n");
    EXPECT_EQ(local_ex(), P(PG_EUC_KR, 1));
    EXPECT_EQ(local(), P(PG_EUC_KR, 1));

    lang("zh_TW");
    write("zv_svc.conf", "CHAR_CODE=(PG_GB18030)\n");
    EXPECT_EQ(local_ex(), P(PG_GB18030, 2));  // the _ex form keeps it with GB18030
    EXPECT_EQ(local(), P(PG_GB18030, 1));

    lang("zh_CN.GBK");
    unlink((dir_ + "/zv_svc.conf").c_str());
    EXPECT_EQ(local_ex(), P(PG_GBK, 0));
    EXPECT_EQ(local(), P(PG_GB18030, 0));

    lang("en_US.UTF-8");
    write("zv_svc.conf", "CHAR_CODE=(PG_GBK)\nLANGUAGE=(CN)\n");
    EXPECT_EQ(local_ex(), P(PG_GBK, 0));
    EXPECT_EQ(local(), P(PG_GB18030, 0));

    write("zv_svc.conf", "LANGUAGE=(CNT_HK)\n");
    EXPECT_EQ(local(), P(PG_UTF8, 2));
    lang("zh_CN");
    EXPECT_EQ(local_ex(), P(PG_GB18030, 2));
    EXPECT_EQ(local(), P(PG_GB18030, 1));  // Traditional only with BIG5 or UTF-8

    // Null out pointers are allowed.
    mout_get_local_code(nullptr, nullptr);
}

// Formats of one message, built in as GB18030.
constexpr char kCn[] = "\xD6\xD0\xCE\xC4 %d";  // 中文 %d
constexpr char kTw[] = "\xD6\xD0\xE5\x65 %d";  // 中錯 %d (traditional characters)

class Table : public testing::Test {
protected:
    void build(int32_t unicode) {
        entries_[0] = {};
        entries_[0].code = -100;
        entries_[0].n_args = 1;
        entries_[0].cn = kCn;
        entries_[0].cnt = kTw;
        entries_[0].en = "english %d";
        entries_[1] = {};
        entries_[1].code = -100 + 300 * 7;  // may share a cell with -100
        entries_[1].n_args = 2;
        entries_[1].cn = "cn2";
        entries_[1].cnt = "tw2";
        entries_[1].en = "en2 %s %d";
        ASSERT_EQ(mout_init(&table_, entries_, 2, unicode), 0);
    }
    void TearDown() override { mout_deinit(table_); }
    std::string lookup(uint32_t size, int32_t* rc, int32_t code, int32_t lang, ...) {
        std::string buf(size + 8, '#');
        va_list ap;
        va_start(ap, lang);
        *rc = mout_lookup(buf.data(), table_, code, 0, size, lang, ap);
        va_end(ap);
        EXPECT_EQ(buf.substr(size), std::string(8, '#'));
        return buf.c_str();
    }

    mout_inf entries_[2];
    struct hash_table* table_ = nullptr;
};

TEST_F(Table, UnicodeFlagKeepsBothChineseTextsInUtf8) {
    build(1);
    EXPECT_STREQ(mout_lookup_str(table_, -100, 0, 0), "\xE4\xB8\xAD\xE6\x96\x87 %d");
    EXPECT_STREQ(mout_lookup_str(table_, -100, 0, 2), "\xE4\xB8\xAD\xE9\x8C\xAF %d");
    EXPECT_STREQ(mout_lookup_str(table_, -100, 0, 1), "english %d");
    EXPECT_STREQ(mout_lookup_str(table_, -100, 0, 9), "english %d");
    EXPECT_EQ(mout_lookup_inf_count(table_, -100), 1);
    EXPECT_EQ(mout_lookup_inf_count(table_, -100 + 2100), 2);
    EXPECT_EQ(mout_lookup_inf_count(table_, 5), 0);
}

TEST_F(Table, OtherwiseSimplifiedAsBuiltAndTraditionalInBig5) {
    build(0);
    EXPECT_EQ(mout_lookup_str(table_, -100, 0, 0), kCn);
    EXPECT_STREQ(mout_lookup_str(table_, -100, 0, 2), "\xA4\xA4\xBF\xF9 %d");
}

TEST_F(Table, FallbackAndUnknown) {
    build(1);
    EXPECT_STREQ(mout_lookup_str(table_, 42, -100 + 2100, 1), "en2 %s %d");
    EXPECT_STREQ(mout_lookup_str(table_, 42, 43, 1), "unkonwn error!");
    EXPECT_STREQ(mout_lookup_str(table_, 42, 43, 0), "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3!");
    EXPECT_STREQ(mout_lookup_str(table_, 42, 43, 2), "\xCE\xB4\xD6\xAA\xE5\x65\xD5\x60!");
    EXPECT_STREQ(mout_lookup_str(nullptr, 42, 43, 1), "unkonwn error!");
}

TEST_F(Table, LookupFormatsWithinTheDestination) {
    build(1);
    int32_t rc;
    EXPECT_EQ(lookup(64, &rc, -100, 1, 42), "english 42");
    EXPECT_EQ(rc, 10);
    EXPECT_EQ(lookup(11, &rc, -100, 1, 42), "english 42");
    EXPECT_EQ(rc, 10);
    // One byte short: nothing half-written, -1.
    EXPECT_EQ(lookup(10, &rc, -100, 1, 42), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(lookup(64, &rc, -100 + 2100, 1, "x", 7), "en2 x 7");
    va_list none{};
    EXPECT_EQ(mout_lookup(nullptr, table_, -100, 0, 64, 1, none), -1);
    // An empty text is formatted (length 0), not refused.
    mout_inf empty{};
    empty.code = 7;
    empty.en = "";
    mout_deinit(table_);
    ASSERT_EQ(mout_init(&table_, &empty, 1, 1), 0);
    EXPECT_EQ(lookup(8, &rc, 7, 1), "");
    EXPECT_EQ(rc, 0);
}

TEST_F(Table, LongTextIsCutAtACharacterInItsBuffer) {
    // 'a' and 400 characters of three UTF-8 bytes: 1,201 bytes.  The buffer
    // keeps 1,023 bytes and a NUL; whole characters fill 1 + 340 * 3 = 1,021.
    std::string longcn = "a";
    for (int k = 0; k < 400; ++k) longcn += "\xD6\xD0";
    std::string want = "a";
    for (int k = 0; k < 340; ++k) want += "\xE4\xB8\xAD";
    mout_inf e;
    // Not zeroed: a missing terminator must show.
    std::memset(&e, 'Z', sizeof e);
    e.code = 1;
    e.n_args = 0;
    e.cn = longcn.c_str();
    e.cnt = longcn.c_str();
    e.en = "en";
    struct hash_table* t = nullptr;
    ASSERT_EQ(mout_init(&t, &e, 1, 1), 0);
    EXPECT_EQ(std::string(mout_lookup_str(t, 1, 0, 0)), want);
    EXPECT_EQ(std::string(mout_lookup_str(t, 1, 0, 2)), want);
    mout_deinit(t);

    // Without the unicode flag the Traditional text goes through UTF-8
    // (buf2) to BIG5 (buf3): 'a' and 511 characters of two bytes fit.
    std::memset(&e, 'Z', sizeof e);
    e.code = 1;
    e.n_args = 0;
    e.cn = "cn";
    e.cnt = longcn.c_str();
    e.en = "en";
    ASSERT_EQ(mout_init(&t, &e, 1, 0), 0);
    const std::string tw = mout_lookup_str(t, 1, 0, 2);
    EXPECT_EQ(tw.size(), 1u + 340 * 2);  // limited by the UTF-8 step
    EXPECT_EQ(tw.substr(0, 3), "a\xA4\xA4");
    mout_deinit(t);
}
}  // namespace

}  // namespace rvi_t_mout_test
