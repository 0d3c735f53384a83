// Code page and message language of the process; message tables by code.
#include "msgtab/mout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "containers/hash.h"
#include "svcconf/svc_reader.h"
#include "text/charset.h"
#include "util/ascii.h"
#include "util/c_num.h"

namespace {

constexpr const char* kI18nFile = "/etc/sysconfig/i18n";
constexpr size_t kLineLen = 1024;

std::mutex g_path_mutex;

// Built on first use: the library's load-time start-up reads the locale before the
// dynamic initialisers of other units may have run.
std::string& i18n_path_store() {
    static std::string path = kI18nFile;
    return path;
}

std::string i18n_path() {
    std::lock_guard<std::mutex> lk(g_path_mutex);
    return i18n_path_store();
}

struct LangRow {
    const char* value;
    int32_t code_page;
    int32_t lang;
};

// First match wins; compared without regard to case.
constexpr LangRow kLangTable[] = {
    {"zh_CN.GB2312", PG_GBK, MOUT_LANG_CN},       {"zh_CN.GBK", PG_GBK, MOUT_LANG_CN},
    {"zh_CN.GB18030", PG_GB18030, MOUT_LANG_CN},  {"zh_CN", PG_GB18030, MOUT_LANG_CN},
    {"en_US", PG_ISO_8859_9, MOUT_LANG_EN},       {"en_US.en", PG_ISO_8859_9, MOUT_LANG_EN},
    {"en_US.UTF-8", PG_UTF8, MOUT_LANG_EN},       {"en_US.UTF8", PG_UTF8, MOUT_LANG_EN},
    {"zh_CN.UTF-8", PG_UTF8, MOUT_LANG_CN},       {"zh_CN.UTF8", PG_UTF8, MOUT_LANG_CN},
    {"zh_en.utf8", PG_UTF8, MOUT_LANG_CN},        {"zh_HK", PG_BIG5, MOUT_LANG_TW},
    {"zh_HK.big5hkscs", PG_BIG5, MOUT_LANG_TW},   {"zh_HK.utf-8", PG_UTF8, MOUT_LANG_TW},
    {"zh_HK.utf8", PG_UTF8, MOUT_LANG_TW},        {"zh_TW", PG_BIG5, MOUT_LANG_TW},
    {"zh_TW.big5", PG_BIG5, MOUT_LANG_TW},        {"zh_TW.utf-8", PG_UTF8, MOUT_LANG_TW},
    {"zh_TW.utf8", PG_UTF8, MOUT_LANG_TW},
};

// True when the code set of a locale value (after the dot, up to an '@'
// modifier) names UTF-8: "UTF-8" or "utf8" in any case.
bool utf8_code_set(const char* value, const char** dot) {
    *dot = std::strchr(value, '.');
    if (*dot == nullptr) return false;
    const char* set = *dot + 1;
    const char* at = std::strchr(set, '@');
    size_t n = at != nullptr ? static_cast<size_t>(at - set) : std::strlen(set);
    return (n == 5 && utl_ascii_ncasecmp(set, "UTF-8", 5) == 0) || (n == 4 && utl_ascii_ncasecmp(set, "utf8", 4) == 0);
}

void from_lang_value(const char* value, int32_t* cp, int32_t* lang) {
    for (const LangRow& r : kLangTable) {
        if (utl_ascii_casecmp(value, r.value) == 0) {
            *cp = r.code_page;
            *lang = r.lang;
            return;
        }
    }
    // Text of a UTF-8 locale that the table does not list (C.UTF-8, the
    // default in containers, or de_DE.UTF-8) is UTF-8: taking it for GB18030
    // stored every non-ASCII character garbled.  The language comes from a
    // UTF-8 row of the table with the same language part, else English.
    const char* dot = nullptr;
    if (utf8_code_set(value, &dot)) {
        *cp = PG_UTF8;
        *lang = MOUT_LANG_EN;
        size_t n = static_cast<size_t>(dot - value);
        for (const LangRow& r : kLangTable) {
            if (r.code_page == PG_UTF8 && utl_ascii_ncasecmp(value, r.value, n) == 0 && r.value[n] == '.') {
                *lang = r.lang;
                break;
            }
        }
        return;
    }
    // A value that names no code set and that the table does not list ("C", "POSIX", "de_DE"):
    // UTF-8, as for the UTF-8 values above.  Taking it for GB18030 stored the non-ASCII text of
    // every UTF-8 application run without a locale (containers commonly are) garbled, while the
    // application read its own bytes back unchanged.  A code set other than UTF-8 that the table
    // does not list still gives GB18030.
    *cp = dot == nullptr ? PG_UTF8 : PG_GB18030;
    *lang = MOUT_LANG_EN;
}

// The quoted value of the first line of the i18n file that holds "LANG";
// false when there is no such file, line, '=' or quoted value.
bool lang_from_file(std::string* value) {
    std::FILE* f = std::fopen(i18n_path().c_str(), "r");
    if (f == nullptr) return false;
    char line[kLineLen];
    bool found = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strstr(line, "LANG") == nullptr) continue;
        const char* eq = std::strchr(line, '=');
        const char* q1 = eq ? std::strchr(eq, '"') : nullptr;
        const char* q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
        if (q2 != nullptr) {
            value->assign(q1 + 1, q2);
            found = true;
        }
        break;
    }
    std::fclose(f);
    return found;
}

// The locale that governs the character set, in POSIX's order: LC_ALL, then LC_CTYPE, then
// LANG, each only when set and not empty.  Reading LANG alone took a UTF-8 application run with
// LC_ALL=C.UTF-8 and LANG unset or "C" for a GB18030 one.
const char* locale_value() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') return v;
    }
    return nullptr;
}

void os_code(int32_t* cp, int32_t* lang) {
    if (const char* env = locale_value()) {
        from_lang_value(env, cp, lang);
        return;
    }
    std::string value;
    if (lang_from_file(&value)) {
        from_lang_value(value.c_str(), cp, lang);
        return;
    }
    // No locale named anywhere: the C locale, which names no code set (see from_lang_value).
    from_lang_value("C", cp, lang);
}

// LANGUAGE and CHAR_CODE of zv_svc.conf over *cp and *lang.
void apply_conf(int32_t* cp, int32_t* lang, bool gbk_as_gb18030) {
    global_conf conf;
    conf_get_global_conf_value(0, &conf);
    if (conf.svc.language != CONF_NOT_SET_ENUM) *lang = conf.svc.language;
    if (conf.svc.code_page != CONF_NOT_SET_ENUM) {
        *cp = conf.svc.code_page;
        if (gbk_as_gb18030 && *cp == PG_GBK) *cp = PG_GB18030;
    }
    conf_destroy_global_conf(&conf);
}

}  // namespace

namespace rvi::msgtab {

void mout_set_i18n_path(const char* path) {
    std::lock_guard<std::mutex> lk(g_path_mutex);
    i18n_path_store() = path ? path : kI18nFile;
}

}  // namespace rvi::msgtab

extern "C" {

void mout_get_os_code_ex(int32_t* code_page, int32_t* lang) {
    int32_t cp, lg;
    os_code(&cp, &lg);
    if (code_page) *code_page = cp;
    if (lang) *lang = lg;
}

int32_t mout_get_os_code(int32_t* code_page, int32_t* lang) {
    int32_t cp, lg;
    os_code(&cp, &lg);
    if (lang) *lang = lg;
    if (code_page == nullptr) return cp;
    *code_page = (cp == PG_GBK) ? PG_GB18030 : cp;
    return *code_page;
}

void mout_get_local_code_ex(int32_t* code_page, int32_t* lang) {
    int32_t cp, lg;
    os_code(&cp, &lg);
    apply_conf(&cp, &lg, false);
    if (cp != PG_GB18030 && cp != PG_UTF8 && cp != PG_GBK && cp != PG_BIG5) lg = MOUT_LANG_EN;
    if (code_page) *code_page = cp;
    if (lang) *lang = lg;
}

void mout_get_local_code(int32_t* code_page, int32_t* lang) {
    int32_t cp, lg;
    mout_get_os_code(&cp, &lg);
    apply_conf(&cp, &lg, true);
    if (lg == MOUT_LANG_CN && cp != PG_GB18030 && cp != PG_UTF8) lg = MOUT_LANG_EN;
    if (lg == MOUT_LANG_TW && cp != PG_BIG5 && cp != PG_UTF8) lg = MOUT_LANG_EN;
    if (lg != MOUT_LANG_CN && lg != MOUT_LANG_TW) lg = MOUT_LANG_EN;
    if (code_page) *code_page = cp;
    if (lang) *lang = lg;
}

}  // extern "C"

namespace {

constexpr int32_t kTableCells = 300;

// "Unknown error" in Simplified and in Traditional characters, GB18030.
constexpr char kUnknownCn[] = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3!";
constexpr char kUnknownTw[] = "\xCE\xB4\xD6\xAA\xE5\x65\xD5\x60!";
constexpr char kUnknownEn[] = "unkonwn error!";

inline uint32_t bucket(const hash_table* t, int32_t code) {
    return hash_fold_cell(static_cast<uint32_t>(code), t->n_cells);
}

const mout_inf* find(hash_table* t, int32_t code) {
    if (t == nullptr) return nullptr;
    for (auto* e = static_cast<const mout_inf*>(t->cells[bucket(t, code)].head); e; e = e->next)
        if (e->code == code) return e;
    return nullptr;
}

// Converts the NUL-terminated text into buf (MOUT_BUF_LEN bytes, always
// terminated; a longer text is cut at a character) and returns buf.
const char* convert(const char* text, char* buf, bool to_utf8, int32_t code_page) {
    uint32_t written = 0;
    if (text != nullptr) {
        const auto len = static_cast<uint32_t>(std::strlen(text));
        if (to_utf8)
            LocalToUtf(text, len, code_page, buf, MOUT_BUF_LEN - 1, nullptr, nullptr, &written);
        else
            UtfToLocal(text, len, code_page, buf, MOUT_BUF_LEN - 1, nullptr, nullptr, &written);
    }
    buf[written] = '\0';
    return buf;
}

}  // namespace

extern "C" {

int32_t mout_init(hash_table** table, mout_inf* entries, uint32_t n, int32_t unicode_flag) {
    if (table == nullptr) return -503;
    *table = hash_create_from_os(kTableCells);
    if (*table == nullptr) return -503;
    for (uint32_t k = 0; entries != nullptr && k < n; ++k) {
        mout_inf* e = &entries[k];
        if (unicode_flag == 1) {
            e->cn_use = convert(e->cn, e->buf1, true, PG_GB18030);
            e->cnt_use = convert(e->cnt, e->buf2, true, PG_GB18030);
        } else {
            e->cn_use = e->cn;
            convert(e->cnt, e->buf2, true, PG_GB18030);
            e->cnt_use = convert(e->buf2, e->buf3, false, PG_BIG5);
        }
        hash_cell& cell = (*table)->cells[bucket(*table, e->code)];
        e->next = static_cast<mout_inf*>(cell.head);
        cell.head = e;
    }
    return 0;
}

void mout_deinit(hash_table* table) { hash_table_free_from_os(table); }

const char* mout_lookup_str(hash_table* table, int32_t code, int32_t fallback, int32_t lang) {
    const mout_inf* e = find(table, code);
    if (e == nullptr) e = find(table, fallback);
    const char* text;
    if (e == nullptr)
        text = lang == MOUT_LANG_CN ? kUnknownCn : lang == MOUT_LANG_TW ? kUnknownTw : kUnknownEn;
    else
        text = lang == MOUT_LANG_CN ? e->cn_use : lang == MOUT_LANG_TW ? e->cnt_use : e->en;
    return text ? text : "";
}

int32_t mout_lookup_inf_count(hash_table* table, int32_t code) {
    const mout_inf* e = find(table, code);
    return e ? e->n_args : 0;
}

int32_t mout_lookup(char* dst, hash_table* table, int32_t code, int32_t fallback,
                    uint32_t dst_size, int32_t lang, va_list args) {
    if (dst == nullptr || dst_size == 0) return -1;
    const char* fmt = mout_lookup_str(table, code, fallback, lang);
    va_list ap;
    va_copy(ap, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = utl_c_vsnprintf(dst, dst_size, fmt, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    if (n < 0 || static_cast<uint32_t>(n) >= dst_size) {
        dst[0] = '\0';
        return -1;
    }
    return n;
}

}  // extern "C"
