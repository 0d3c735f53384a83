// Error-message table, code renumbering, predefined exceptions and the
// ucvt conversion hooks.

#include "msgtab/errtab.h"
#include "containers/hash.h"
#include "msgtab/mout.h"
#include "os/os_mem.h"
#include "util/c_num.h"

#include "text/charset.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <mutex>
#include <type_traits>

static_assert(std::is_same_v<ucvt_fn, charset_cvt_fn>, "hooks take the converter form");

namespace {

constexpr int32_t kCpUtf8 = 1;
constexpr int32_t kCpBig5 = 3;
constexpr int32_t kCpGb18030 = 10;
constexpr uint32_t kTabCells = 1000;
constexpr uint32_t kCvtCells = 200;

const char kUndefinedText[] = "Undefined exception";

// Answer for every code while the table is not loaded.
const zverr_inf kUndefined = {ZVERR_UNDEFINED, kUndefinedText, kUndefinedText,
                              kUndefinedText,  kUndefinedText, kUndefinedText,
                              nullptr,         nullptr};

std::mutex g_load_mutex;               // serialises init and deinit
std::atomic<bool> g_loaded{false};     // lookups read the index only when set

struct CvtNode {
    int32_t code;
    int32_t cvt_code;
    CvtNode* next;
};
std::mutex g_cvt_mutex;                // serialises building and freeing the index
std::atomic<bool> g_cvt_loaded{false};
CvtNode* g_cvt_nodes = nullptr;

// Code page and language set by a caller; kFromLocale: take the process's.
constexpr int32_t kFromLocale = INT32_MIN;
int32_t g_local_cp = kFromLocale;
int32_t g_local_lang = kFromLocale;

// System memory for converted texts, work buffers and the renumbering index.
void* tab_alloc(size_t n) { return os_malloc(n); }
void tab_free(const void* p) { os_free(const_cast<void*>(p)); }

// The common hash rule, with the code itself as the fold.
inline uint32_t bucket(int32_t code, uint32_t cells) {
    return hash_fold_cell(static_cast<uint32_t>(code), cells);
}

inline uint32_t text_len(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

bool is_ascii(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

char* dup_bytes(const char* p, size_t n) {
    char* d = static_cast<char*>(tab_alloc(n + 1));
    if (!d) return nullptr;
    std::memcpy(d, p, n);
    d[n] = '\0';
    return d;
}

// Working buffer: a stack area when it is big enough, else the heap.
class WorkBuf {
public:
    explicit WorkBuf(size_t cap) : cap_(cap) {
        if (cap <= sizeof(local_)) {
            p_ = local_;
        } else {
            heap_ = static_cast<char*>(tab_alloc(cap));
            p_ = heap_;
        }
    }
    ~WorkBuf() { tab_free(heap_); }
    WorkBuf(const WorkBuf&) = delete;
    WorkBuf& operator=(const WorkBuf&) = delete;
    char* data() { return p_; }
    size_t cap() const { return cap_; }

private:
    char local_[1024];
    char* heap_ = nullptr;
    char* p_ = nullptr;
    size_t cap_;
};

// Runs one hook over the whole text into the work buffer (not terminated);
// *out gets the bytes written.
int32_t run_hook(ucvt_fn fn, const char* text, uint32_t len, int32_t cp,
                 WorkBuf& w, uint32_t* out) {
    *out = 0;
    if (!w.data()) return ZVERR_OUT_OF_MEMORY;
    uint32_t chars = 0, consumed = 0, written = 0;
    uint32_t cap = static_cast<uint32_t>(w.cap());
    int32_t rc = fn(text, len, cp, w.data(), cap, &chars, &consumed, &written);
    if (written > cap) written = cap;  // never trust a count past the capacity
    if (rc < 0) return rc;
    // Callers size the work buffer for the widest result, so the converter
    // never runs out of room; a converter that takes nothing at all does
    // not know the code page.
    if (rc != 0) return ZVERR_STR_TRUNCATED;
    if (consumed < len) return ZVERR_CHAR_CODE;
    *out = written;
    return 0;
}

// Bounded copy of a converted result: the common tail of the bounded forms.
int32_t bounded_result(const char* res, uint32_t n, char* dst, uint32_t dst_size,
                       uint32_t* out_len) {
    if (dst && n < dst_size) {
        std::memcpy(dst, res, n);
        dst[n] = '\0';
        if (out_len) *out_len = n;
        return 0;
    }
    if (out_len) *out_len = n + 1;
    return ZVERR_STR_TRUNCATED;
}

// Frees converted copies and points the entry back at its built-in texts.
void restore_entry_texts(zverr_inf* e) {
    if (e->desc_cn != e->desc_cn_src) tab_free(e->desc_cn);
    if (e->desc_tw != e->desc_tw_src && e->desc_tw != e->desc_tw_utf8)
        tab_free(e->desc_tw);
    if (e->desc_tw_utf8 && e->desc_tw_utf8 != e->desc_tw_src)
        tab_free(e->desc_tw_utf8);
    e->desc_cn = e->desc_cn_src;
    e->desc_tw = e->desc_tw_src;
    e->desc_tw_utf8 = nullptr;
}

void restore_entry(zverr_inf* e) {
    restore_entry_texts(e);
    e->next = nullptr;
}

// A converted heap copy of text (UTF-8 from GB18030, or to a code page from
// UTF-8), or null when there is no hook or no memory.
char* convert_copy(const char* text, bool to_utf8, int32_t cp) {
    ucvt* u = g_ucvt;
    if (!u) return nullptr;
    ucvt_fn fn = to_utf8 ? u->local_to_utf : u->utf_to_local;
    if (!fn) return nullptr;
    size_t len = std::strlen(text);
    WorkBuf w(to_utf8 ? 4 * len + 1 : 2 * len + 1);
    uint32_t n = 0;
    if (run_hook(fn, text, static_cast<uint32_t>(len), cp, w, &n) != 0) return nullptr;
    return dup_bytes(w.data(), n);
}

// A table of exactly `cells` cells in one block of system memory (the
// buckets of the codes depend on the count).
hash_table* table_of(uint32_t cells) {
    void* p = tab_alloc((size_t{cells} + 5) * HASH_CELL_SIZE);
    return p ? hash_create_with_space(p, cells) : nullptr;
}

// Chain head of a code's cell.
inline void** chain_of(hash_table* t, int32_t code) {
    return &t->cells[bucket(code, t->n_cells)].head;
}

void clear_index() {
    hash_table* t = zverr_inf_hash;
    if (!t) return;
    zverr_inf_hash = nullptr;
    for (uint32_t i = 0; i < t->n_cells; ++i) {
        auto* e = static_cast<zverr_inf*>(t->cells[i].head);
        while (e) {
            zverr_inf* nx = e->next;
            restore_entry(e);
            e = nx;
        }
    }
    hash_table_free_from_os(t);
}

}  // namespace

extern "C" {

hash_table* zverr_inf_hash = nullptr;
hash_table* zverr_cvt_hash = nullptr;

int32_t global_langid = ZVERR_LANG_EN;
int32_t global_unicode_flag = 0;

ucvt g_ucvt_space = {nullptr, nullptr};
ucvt* g_ucvt = nullptr;

// ----------------------------------------------------------------- table

int32_t zverr_insert_one(zverr_inf* inf) {
    if (!inf) return 0;
    restore_entry_texts(inf);
    // ASCII reads the same in every supported code page: no copy needed.
    int32_t rc = 0;
    if (inf->desc_cn_src && global_unicode_flag == 1 && !is_ascii(inf->desc_cn_src)) {
        if (char* c = convert_copy(inf->desc_cn_src, true, kCpGb18030))
            inf->desc_cn = c;
        else if (g_ucvt)
            rc = ZVERR_OUT_OF_MEMORY;
    }
    if (inf->desc_tw_src && !is_ascii(inf->desc_tw_src)) {
        char* u8 = convert_copy(inf->desc_tw_src, true, kCpGb18030);
        if (u8) {
            inf->desc_tw_utf8 = u8;
            if (global_unicode_flag == 1) {
                inf->desc_tw = u8;
            } else if (char* b = convert_copy(u8, false, kCpBig5)) {
                inf->desc_tw = b;
            } else if (g_ucvt) {
                rc = ZVERR_OUT_OF_MEMORY;
            }
        } else if (g_ucvt) {
            rc = ZVERR_OUT_OF_MEMORY;
        }
    }
    if (!zverr_inf_hash && !(zverr_inf_hash = table_of(kTabCells))) return ZVERR_OUT_OF_MEMORY;
    void** head = chain_of(zverr_inf_hash, inf->code);
    for (const auto* e = static_cast<const zverr_inf*>(*head); e; e = e->next)
        if (e == inf) return rc;  // already linked: keep the chain acyclic
    inf->next = static_cast<zverr_inf*>(*head);
    *head = inf;
    return rc;
}

int32_t zverr_sys_init(int32_t override_flag, int32_t unicode_flag) {
    std::lock_guard<std::mutex> lk(g_load_mutex);
    if (g_loaded.load(std::memory_order_acquire)) return 0;
    int32_t cp = g_local_cp;
    int32_t lang = g_local_lang;
    if (cp == kFromLocale || lang == kFromLocale) {
        int32_t os_cp = kCpGb18030;
        int32_t os_lang = ZVERR_LANG_EN;
        mout_get_local_code(&os_cp, &os_lang);
        if (cp == kFromLocale) cp = os_cp;
        if (lang == kFromLocale) lang = os_lang;
    }
    global_langid = lang;
    global_unicode_flag = override_flag == 1 ? unicode_flag : (cp == kCpUtf8 ? 1 : 0);
    if (!zverr_inf_hash && !(zverr_inf_hash = table_of(kTabCells))) return ZVERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < zverr_inf_array_0_len; ++i) zverr_insert_one(&zverr_inf_array_0[i]);
    for (uint32_t i = 0; i < zverr_inf_array_1_len; ++i) zverr_insert_one(&zverr_inf_array_1[i]);
    zverr_cvt_sys_init();
    g_loaded.store(true, std::memory_order_release);
    return 0;
}

void zverr_sys_deinit(void) {
    std::lock_guard<std::mutex> lk(g_load_mutex);
    if (!g_loaded.load(std::memory_order_acquire)) return;
    g_loaded.store(false, std::memory_order_release);
    clear_index();
    zverr_cvt_sys_deinit();
}

int32_t zverr_sys_is_inited(void) { return g_loaded.load(std::memory_order_acquire) ? 1 : 0; }

int32_t zverr_get_unicode_flag(void) { return global_unicode_flag; }

const zverr_inf* zverr_lookup(int32_t code) {
    if (!g_loaded.load(std::memory_order_acquire)) return &kUndefined;
    for (int pass = 0; pass < 2; ++pass) {
        for (auto* e = static_cast<const zverr_inf*>(*chain_of(zverr_inf_hash, code)); e; e = e->next)
            if (e->code == code) return e;
        code = ZVERR_UNDEFINED;
    }
    return &kUndefined;
}

uint32_t zverr_get_code_count(void) { return zverr_inf_array_0_len + zverr_inf_array_1_len; }

void zverr_get_code_array_info(zverr_inf** arr0, uint32_t* len0, zverr_inf** arr1,
                               uint32_t* len1) {
    if (arr0) *arr0 = zverr_inf_array_0;
    if (len0) *len0 = zverr_inf_array_0_len;
    if (arr1) *arr1 = zverr_inf_array_1;
    if (len1) *len1 = zverr_inf_array_1_len;
}

int32_t zverr_get_err_desc_low(int32_t code, int32_t lang, uint32_t* len, char* buf,
                               int32_t argc, va_list args) {
    if (!buf) return code;
    const zverr_inf* e = zverr_lookup(code);
    const char* fmt = lang == ZVERR_LANG_CN ? e->desc_cn
                    : lang == ZVERR_LANG_TW ? e->desc_tw
                                            : e->desc_en;
    if (!fmt) fmt = e->desc_en ? e->desc_en : kUndefinedText;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = utl_c_vsnprintf(buf, ZVERR_DESC_LEN, fmt, args);
#pragma GCC diagnostic pop
    if (n < 0) buf[0] = '\0';
    if (len) *len = static_cast<uint32_t>(std::strlen(buf));
    return code;
}

int32_t zverr_get_err_desc(int32_t code, uint32_t* len, char* buf, int32_t argc, ...) {
    va_list ap;
    va_start(ap, argc);
    int32_t rc = zverr_get_err_desc_low(code, global_langid, len, buf, argc, ap);
    va_end(ap);
    return rc;
}

int32_t zverr_get_err_desc_with_langage(int32_t code, int32_t lang, uint32_t* len, char* buf,
                                        int32_t argc, ...) {
    va_list ap;
    va_start(ap, argc);
    int32_t rc = zverr_get_err_desc_low(code, lang, len, buf, argc, ap);
    va_end(ap);
    return rc;
}

// ------------------------------------------------- compatibility numbering

const zverr_cvt_pair zverr_cvt_array[] = {
    {-503, -25},     {-5311, -1930},  {-523, -64},     {-6001, -18},    {-6002, -19},
    {-6102, -25137}, {-6103, -1476},  {-6104, -1859},  {-6106, -1425},  {-6107, -1424},
    {-6109, -30001}, {-6115, -1867},  {-6116, -932},   {-6118, -1839},  {-6119, -902},
    {-6120, -932},   {-6121, -910},   {-6122, -1727},  {-6124, -12899}, {-6125, -1873},
    {-6126, -1873},  {-6127, -1821},  {-6128, -1858},  {-6129, -1481},  {-6130, -1861},
    {-6132, -1841},  {-6133, -1843},  {-6134, -1847},  {-6135, -1849},  {-6136, -1851},
    {-6137, -1852},  {-6143, -1723},  {-6145, -1846},  {-6146, -1874},  {-6155, -1839},
    {-6156, -1873},  {-6157, -30088}, {-6612, -1},     {-7001, -4043},  {-7006, -1023},
    {-7012, -1503},  {-7014, -1521},  {-7020, -942},   {-7027, -955},   {-7040, -2277},
    {-7065, -1403},  {-7069, -4003},  {-6402, -69},    {-6403, -60},    {-6409, -56},
    {-6501, -1086},  {-6506, -1456},  {-6507, -6519},  {-6510, -1453},  {-6511, -1574},
    {-6601, -1400},  {-6602, -1},     {-6603, -2290},  {-6604, -2290},  {-6605, -1400},
    {-6606, -2291},  {-6607, -2291},  {-6609, -1},     {-6610, -1},     {-6611, -1},
    {-6612, -1},     {-6804, -1008},  {-6820, -1428},  {-6821, -20000}, {-6822, -20000},
    {-6823, -20000}, {-6824, -20001}, {-7044, -6576},  {-7046, -1422},  {-2101, -1937},
    {-2106, -942},   {-2109, -2250},  {-2115, -904},   {-2116, -1430},  {-2128, -42},
    {-2155, -28054}, {-200, -1017},   {-2503, -28001}, {-2521, -12014}, {-2529, -23435},
    {-2532, -12002}, {-2544, -12054}, {-2546, -12005}, {-2552, -12004}, {-2555, -12019},
    {-2563, -23415}, {-2564, -23414}, {-2622, -14012}, {-2623, -14046}, {-2624, -14080},
    {-2625, -14210}, {-2626, -14209}, {-2628, -14083}, {-5301, -1718},  {-5305, -9817},
    {-5311, -1930},  {-4504, -1001},  {-4520, -6530},  {-2639, -2449},  {-7189, -6502},
    {-7198, -6533},  {-7199, -6532},  {-4078, -935},   {-2111, -904},   {-2123, -1001},
    {-4504, -1001},  {-6108, -6502},  {-2655, -12983}, {-2661, -12992}, {-6149, -6502},
};
const uint32_t zverr_cvt_array_len = sizeof(zverr_cvt_array) / sizeof(zverr_cvt_array[0]);

int32_t zverr_cvt_sys_init(void) {
    std::lock_guard<std::mutex> lk(g_cvt_mutex);
    if (g_cvt_loaded.load(std::memory_order_acquire)) return 0;
    CvtNode* nodes = static_cast<CvtNode*>(tab_alloc(zverr_cvt_array_len * sizeof(CvtNode)));
    hash_table* t = nodes ? table_of(kCvtCells) : nullptr;
    if (!t) {  // lookups keep answering by a scan
        tab_free(nodes);
        return ZVERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < zverr_cvt_array_len; ++i) {
        nodes[i].code = zverr_cvt_array[i].code;
        nodes[i].cvt_code = zverr_cvt_array[i].cvt_code;
        void** head = chain_of(t, nodes[i].code);
        nodes[i].next = static_cast<CvtNode*>(*head);
        *head = &nodes[i];
    }
    g_cvt_nodes = nodes;
    zverr_cvt_hash = t;
    g_cvt_loaded.store(true, std::memory_order_release);
    return 0;
}

void zverr_cvt_sys_deinit(void) {
    std::lock_guard<std::mutex> lk(g_cvt_mutex);
    if (!g_cvt_loaded.load(std::memory_order_acquire)) return;
    g_cvt_loaded.store(false, std::memory_order_release);
    hash_table_free_from_os(zverr_cvt_hash);
    zverr_cvt_hash = nullptr;
    tab_free(g_cvt_nodes);
    g_cvt_nodes = nullptr;
}

int32_t zverr_cvt_lookup(int32_t code) {
    if (g_cvt_loaded.load(std::memory_order_acquire)) {
        for (auto* n = static_cast<const CvtNode*>(*chain_of(zverr_cvt_hash, code)); n; n = n->next)
            if (n->code == code) return n->cvt_code;
        return code;
    }
    // Not indexed yet: the same answer from the array itself.
    for (uint32_t i = 0; i < zverr_cvt_array_len; ++i)
        if (zverr_cvt_array[i].code == code) return zverr_cvt_array[i].cvt_code;
    return code;
}

// ---------------------------------------------------- predefined exceptions

int32_t zverr_is_dft_ecpt(int32_t code) {
    switch (code) {
        case -7199: case -7198: case -7197:            // collection index errors
        case -7160: case -7141: case -7087:            // invalid, uninitialised objects
        case -7065:                                    // no data found
        case -7046:                                    // more than one row
        case -6801: case -6602:                        // unique constraint
        case -6407:                                    // lock timeout
        case -6128:                                    // invalid number
        case -6103:                                    // divide by zero
        case -4806: case -4582: case -4581: case -4580: case -4579:
        case -4577: case -4576: case -4535: case -4533:  // rowid, program, logon, cursor
        case -503:                                     // out of memory
            return 1;
        default:
            return 0;
    }
}

// -------------------------------------------------------------- ucvt hooks

void ucvt_init(void) {
    if (g_ucvt) return;
    g_ucvt_space.local_to_utf = LocalToUtf;
    g_ucvt_space.utf_to_local = UtfToLocal;
    g_ucvt = &g_ucvt_space;
}

void ucvt_deinit(void) { g_ucvt = nullptr; }

}  // extern "C"

namespace {

// The room the forms without a destination size assume: the widest result
// of len bytes and its terminator (as sized for the work buffer below).
uint32_t widest_result(bool to_utf8, uint32_t len) {
    const uint64_t n = (to_utf8 ? 4u : 2u) * static_cast<uint64_t>(len) + 1;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// The bounded conversions of both directions: nothing to convert and UTF-8
// on both sides need no hook; the work buffer is sized for the widest result
// (a GB18030 byte may become three UTF-8 bytes, a two-byte UTF-8 character
// four GB18030 bytes).
int32_t bounded_convert(bool to_utf8, const char* text, uint32_t len, int32_t code_page,
                        char* dst, uint32_t dst_size, uint32_t* out_len) {
    if (!text || len == 0) return bounded_result("", 0, dst, dst_size, out_len);
    if (code_page == kCpUtf8) return bounded_result(text, len, dst, dst_size, out_len);
    ucvt* u = g_ucvt;
    ucvt_fn fn = u ? (to_utf8 ? u->local_to_utf : u->utf_to_local) : nullptr;
    if (!fn) return ZVERR_CVT_MISSING;
    WorkBuf w((to_utf8 ? 4 : 2) * static_cast<size_t>(len) + 1);
    uint32_t n = 0;
    int32_t rc = run_hook(fn, text, len, code_page, w, &n);
    if (rc != 0) return rc;
    return bounded_result(w.data(), n, dst, dst_size, out_len);
}

// The forms that report only a status: the converter must be installed even
// for text that needs none, and a result that does not fit leaves "".
int32_t unbounded_form(bool to_utf8, const char* text, uint32_t len, int32_t code_page, char* dst,
                       uint32_t dst_size) {
    ucvt* u = g_ucvt;
    if (!u || !(to_utf8 ? u->local_to_utf : u->utf_to_local)) return ZVERR_CVT_MISSING;
    if (!dst) return 0;
    uint32_t n = 0;
    int32_t rc = bounded_convert(to_utf8, text, len, code_page, dst, dst_size, &n);
    if (rc == ZVERR_STR_TRUNCATED && dst_size != 0) dst[0] = '\0';
    return rc;
}

}  // namespace

extern "C" {

int32_t other_to_ucvt_low(const char* text, uint32_t len, int32_t code_page, char* dst,
                          uint32_t dst_size, uint32_t* out_len) {
    return bounded_convert(true, text, len, code_page, dst, dst_size, out_len);
}

int32_t other_to_ucvt(const char* text, int32_t code_page, char* dst, uint32_t dst_size,
                      uint32_t* out_len) {
    return bounded_convert(true, text, text_len(text), code_page, dst, dst_size, out_len);
}

int32_t ucvt_to_other_low(const char* text, uint32_t len, int32_t code_page, char* dst,
                          uint32_t dst_size, uint32_t* out_len) {
    return bounded_convert(false, text, len, code_page, dst, dst_size, out_len);
}

int32_t ucvt_to_other(const char* text, int32_t code_page, char* dst, uint32_t dst_size,
                      uint32_t* out_len) {
    return bounded_convert(false, text, text_len(text), code_page, dst, dst_size, out_len);
}

int32_t local_to_ucvt_low_n(const char* text, uint32_t len, int32_t code_page, char* dst,
                            uint32_t dst_size) {
    return unbounded_form(true, text, len, code_page, dst, dst_size);
}

int32_t local_to_ucvt_n(const char* text, char* dst, uint32_t dst_size, int32_t code_page) {
    return local_to_ucvt_low_n(text, text_len(text), code_page, dst, dst_size);
}

int32_t ucvt_to_local_n(const char* text, char* dst, uint32_t dst_size, int32_t code_page) {
    return unbounded_form(false, text, text_len(text), code_page, dst, dst_size);
}

int32_t local_to_ucvt_low(const char* text, uint32_t len, int32_t code_page, char* dst) {
    return local_to_ucvt_low_n(text, len, code_page, dst, widest_result(true, len));
}

int32_t local_to_ucvt(const char* text, char* dst, int32_t code_page) {
    const uint32_t len = text_len(text);
    return local_to_ucvt_low_n(text, len, code_page, dst, widest_result(true, len));
}

int32_t ucvt_to_local(const char* text, char* dst, int32_t code_page) {
    const uint32_t len = text_len(text);
    return ucvt_to_local_n(text, dst, widest_result(false, len), code_page);
}

}  // extern "C"

namespace rvi::msgtab {

void errtab_set_local_code(int32_t code_page, int32_t lang) {
    std::lock_guard<std::mutex> lk(g_load_mutex);
    g_local_cp = code_page;
    g_local_lang = lang;
}

void errtab_get_local_code(int32_t* code_page, int32_t* lang) {
    std::lock_guard<std::mutex> lk(g_load_mutex);
    if (code_page) *code_page = g_local_cp;
    if (lang) *lang = g_local_lang;
}

}  // namespace rvi::msgtab
