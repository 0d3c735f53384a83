// Diagnostic areas: records, built-in texts, copying and the function-code map.

#include "rvi/rvi_diag.h"

#include "calc/rowid.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag_text.h"
#include "text/charset.h"
#include "msgtab/mout.h"

#include <sched.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int32_t kSuccess = 70000;
constexpr uint32_t kWorkLen = 1024;
constexpr uint32_t kUtf8Work = 4096; // a Traditional Chinese text on its way to BIG5

// Enters the area's guard for the life of the object (none for unguarded areas).
class Guard {
  public:
    explicit Guard(const rvi_diag* area) : m_(area->guard)
    {
        if (m_ != nullptr)
            os_mutex2_enter(m_);
    }
    ~Guard()
    {
        if (m_ != nullptr)
            os_mutex2_exit(m_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    os_mutex2* m_;
};

// The record count is written under the guard but read without it by rvi_diag_clear.
void set_count(rvi_diag* area, int32_t n)
{
    __atomic_store_n(&area->count, n, __ATOMIC_RELAXED);
}

// The answer's words.  An execution writes them on every answer and diagnostic calls on other
// threads read them: instead of the guard (a lock and an unlock an answer), the writer brackets
// its stores by two steps of answer_seq (odd while it writes) and a reader takes them again until
// it read one even value before and after.  Every word is loaded and stored atomically, the
// stores releasing and the loads acquiring, so that a reader that saw any store of a write sees
// its first step too.  A writer takes the odd step only from an even count: a second writer (a
// cancel's clear on an inherited connection, under the guard) waits for the first to end, so the
// count is never even while a write is under way, which two overlapping odd steps would make it.
class AnswerWrite {
  public:
    explicit AnswerWrite(rvi_diag* area) : a_(area)
    {
        uint32_t s = __atomic_load_n(&a_->answer_seq, __ATOMIC_RELAXED);
        for (uint32_t tries = 0;; ++tries) {
            if ((s & 1u) == 0 &&
                __atomic_compare_exchange_n(&a_->answer_seq, &s, s + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
                return;
            if ((s & 1u) != 0) {
                if (tries >= 64) // the other writer preempted between its steps
                    sched_yield();
                s = __atomic_load_n(&a_->answer_seq, __ATOMIC_RELAXED);
            }
        }
    }
    ~AnswerWrite() { __atomic_fetch_add(&a_->answer_seq, 1, __ATOMIC_RELEASE); }
    AnswerWrite(const AnswerWrite&) = delete;
    AnswerWrite& operator=(const AnswerWrite&) = delete;

  private:
    rvi_diag* a_;
};

static_assert(RVI_DIAG_ROWID_LEN <= sizeof(uint64_t) * 2, "the ROWID fits its two words");

void store_rowid(rvi_diag* area, const uint8_t* rowid)
{
    uint64_t w[2] = {0, 0};
    memcpy(w, rowid, RVI_DIAG_ROWID_LEN);
    __atomic_store_n(&area->rowid_words[0], w[0], __ATOMIC_RELEASE);
    __atomic_store_n(&area->rowid_words[1], w[1], __ATOMIC_RELEASE);
}

// Under an AnswerWrite.
void set_undef_rowid(rvi_diag* area)
{
    uint8_t undef[RVI_DIAG_ROWID_LEN];
    zvrd_undef_to_bin(undef);
    store_rowid(area, undef);
}

struct Answer {
    uint16_t func_code;
    int64_t row_count;
    uint8_t rowid[RVI_DIAG_ROWID_LEN];
};

// The answer's words as one write left them (see AnswerWrite).
Answer read_answer(const rvi_diag* area)
{
    Answer out{};
    for (uint32_t tries = 0;; ++tries) {
        const uint32_t before = __atomic_load_n(&area->answer_seq, __ATOMIC_ACQUIRE);
        if ((before & 1u) == 0) {
            out.func_code = __atomic_load_n(&area->func_code, __ATOMIC_ACQUIRE);
            out.row_count = __atomic_load_n(&area->row_count, __ATOMIC_ACQUIRE);
            const uint64_t w[2] = {__atomic_load_n(&area->rowid_words[0], __ATOMIC_ACQUIRE),
                                   __atomic_load_n(&area->rowid_words[1], __ATOMIC_ACQUIRE)};
            memcpy(out.rowid, w, RVI_DIAG_ROWID_LEN);
            if (__atomic_load_n(&area->answer_seq, __ATOMIC_RELAXED) == before)
                return out;
        }
        if (tries >= 64) // a writer preempted between its steps
            sched_yield();
    }
}

// Makes room for one more record; false when a node cannot be allocated.
bool grow(rvi_diag* area)
{
    return area->count + 1 <= area->capacity || rvi_inc_diag_arr(area) == kSuccess;
}

// Sets the record's text: inline up to 256 bytes, else a heap copy of its exact size.
bool set_text(rvi_diag_rec* r, const char* text, size_t len)
{
    if (len <= RVI_DIAG_TEXT_INLINE) {
        memcpy(r->text_buf, text, len);
        r->text_buf[len] = '\0';
        r->text = r->text_buf;
        return true;
    }
    auto* copy = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, len + 1, __FILE__, __LINE__));
    if (copy == nullptr)
        return false;
    memcpy(copy, text, len);
    copy[len] = '\0';
    r->text = copy;
    return true;
}

// The table row of a code, or null: every index is bounded by its table.
const rvi_msg_text* text_row(int32_t code)
{
    if (code >= kSuccess && code < kSuccess + RVI_WARN_INFO_ROWS)
        return &rvi_warn_info[code - kSuccess];
    if (code >= 100 && code < 100 + SVR_WARN_INFO_ROWS)
        return &svr_warn_info[code - 100];
    if (code <= -70000 && code > -70000 - RVI_ERR_INFO_ROWS)
        return &rvi_err_info[-70000 - code];
    return nullptr;
}

// Converts a GB18030 text to UTF-8 (and further to BIG5 when big5 is set) into out, at most
// cap - 1 bytes of whole characters, terminated.
uint32_t from_gb18030(const char* src, bool to_utf8, bool big5, char* out, uint32_t cap)
{
    uint32_t chars = 0, used = 0, written = 0;
    uint32_t len = static_cast<uint32_t>(strlen(src));
    if (!to_utf8) {
        zv_get_valid_chars(src, len < cap - 1 ? len : cap - 1, PG_GB18030, &chars, &written);
        memcpy(out, src, written);
        out[written] = '\0';
        return written;
    }
    if (!big5) {
        LocalToUtf_ex(src, len, PG_GB18030, out, cap - 1, &chars, &used, &written);
        out[written] = '\0';
        return written;
    }
    char utf8[kUtf8Work];
    uint32_t n = 0;
    LocalToUtf_ex(src, len, PG_GB18030, utf8, sizeof utf8, &chars, &used, &n);
    UtfToLocal_ex(utf8, n, PG_BIG5, out, cap - 1, &chars, &used, &written);
    out[written] = '\0';
    return written;
}

uint32_t copy_ascii(const char* src, char* out, uint32_t cap)
{
    size_t n = strnlen(src, cap - 1);
    memcpy(out, src, n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Appends one record with its text; the caller holds the guard and made room.
rvi_diag_rec* append(rvi_diag* area, int32_t code, int32_t row, int64_t col)
{
    rvi_diag_rec* r = rvi_get_diag_nth_rec(area, area->count + 1);
    if (r == nullptr)
        return nullptr;
    r->row = row;
    r->code = code;
    r->col = col;
    return r;
}

// Function codes of the server's statement-kind values 128..267; 0 where none.
constexpr uint8_t kFcodeBase = 128;
constexpr uint8_t kFcodes[] = {
    5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 21, 22, 23, 24, 81, 26, 27, 29, 16, // 128-147
    17, 18, 19, 20, 25, 68, 46, 31, 0,  2,  3,  4,  1,  33, 28, 0,  69, 70, 19, 0,  // 148-167
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 168-187
    30, 0,  32, 0,  0,  0,  36, 58, 37, 1,  0,  0,  44, 43, 0,  0,  38, 39, 40, 41, // 188-207
    42, 45, 0,  0,  0,  0,  0,  47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 59, 60, // 208-227
    0,  0,  0,  0,  0,  61, 62, 63, 64, 65, 66, 67, 71, 72, 73, 0,  74, 75, 76, 77, // 228-247
    79, 78, 80, 85, 84, 82, 83, 86, 87, 88, 89, 90, 91, 0,  0,  92, 93, 94, 95, 96, // 248-267
};
static_assert(sizeof kFcodes == 140, "one entry per value 128..267");

// The text rule of the text fields: the full length goes to out_len; a buffer longer than
// the text takes it whole (result 0), a shorter one takes buf_len - 1 bytes (result 1).
int16_t text_field(const char* text, void* value, int64_t buf_len, int64_t* out_len)
{
    size_t len = text == nullptr ? 0 : strlen(text);
    if (out_len != nullptr)
        *out_len = static_cast<int64_t>(len);
    auto* dst = static_cast<char*>(value);
    if (buf_len > static_cast<int64_t>(len)) {
        if (dst != nullptr) {
            if (len > 0)
                memcpy(dst, text, len);
            dst[len] = '\0';
        }
        return 0;
    }
    if (buf_len <= 0)
        return 1;
    if (dst != nullptr) {
        memcpy(dst, text, static_cast<size_t>(buf_len - 1));
        dst[buf_len - 1] = '\0';
    }
    return 1;
}

void put_i32(void* value, int32_t v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
}

int16_t header_field(rvi_diag* area, int16_t field, void* value, int64_t buf_len, int64_t* out_len)
{
    const bool stmt = area->hndl_type == 3;
    switch (field) {
    case 1:
        put_i32(value, area->count);
        return 0;
    case 2:
        if (!stmt)
            return -1;
        put_i32(value, read_answer(area).func_code);
        return 0;
    case 3:
        // Affected or fetched rows: the statement layer's count, which the public call answers
        // before it reads the area (rvi_get_diag_field_inner); the area alone cannot.
        return -1;
    case 4:
    case 5: {
        if (!stmt || buf_len < 0)
            return -1;
        const char* text = field == 4 ? area->msg_text : area->explain_text;
        if (text == nullptr)
            return 100;
        return text_field(text, value, buf_len, out_len);
    }
    case 6:
        if (!stmt || (buf_len != 0 && buf_len < RVI_DIAG_ROWID_LEN))
            return -1;
        if (out_len != nullptr)
            *out_len = RVI_DIAG_ROWID_LEN;
        if (buf_len != 0 && value != nullptr)
            memcpy(value, read_answer(area).rowid, RVI_DIAG_ROWID_LEN);
        return 0;
    case 7:
        if (!stmt)
            return -1;
        put_i32(value, __atomic_load_n(&area->resp_word, __ATOMIC_RELAXED)); // a clear stores it unguarded
        return 0;
    case 8: {
        // The primary server's state, read from the connection by the connection layer.
        if (area->hndl_type != 2 || buf_len < 0)
            return -1;
        int32_t status = 0, mode = 0, port = 0, lang = MOUT_LANG_EN, code_page = PG_GB18030;
        const char* host = "";
        if (rvi_con_get_svr_state(area->owner, &status, &mode, &host, &port, &lang, &code_page) != 0)
            return -1;
        char text[kWorkLen];
        rvi_diag_svr_md_stat_text(status, mode, host, port, lang, code_page, text, sizeof text);
        return text_field(text, value, buf_len, out_len);
    }
    default:
        return -1;
    }
}

} // namespace

extern "C" {

void rvi_init_diag_rec(rvi_diag_rec* r)
{
    r->code = kSuccess;
    r->text_buf[0] = '\0';
    r->text = r->text_buf;
    r->row = RVI_DIAG_NO_ROW;
    r->col = RVI_DIAG_NO_COL;
}

void rvi_deinit_diag_rec(rvi_diag_rec* r)
{
    if (r->text != r->text_buf && r->text != nullptr)
        ri_free(&rvi_mem_mgmt, r->text);
    rvi_init_diag_rec(r);
}

int32_t rvi_inc_diag_arr(rvi_diag* area)
{
    auto* node =
        static_cast<rvi_diag_node*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_diag_node), __FILE__, __LINE__));
    if (node == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    for (rvi_diag_rec& r : node->recs)
        rvi_init_diag_rec(&r);
    node->next = nullptr;
    rvi_diag_node** tail = &area->more;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    area->capacity += RVI_DIAG_NODE_RECS;
    return kSuccess;
}

void rvi_init_diag(rvi_diag* area, int16_t hndl_type, void* owner)
{
    area->owner = owner;
    area->hndl_type = hndl_type;
    area->capacity = 1;
    area->count = 0;
    area->answer_seq = 0;
    area->row_count = RVI_DIAG_ROW_COUNT_NONE;
    area->func_code = 0;
    area->reserved = 0;
    area->msg_text = nullptr;
    area->explain_text = nullptr;
    set_undef_rowid(area); // the area is not shared yet: no step of answer_seq
    area->resp_word = -1;
    rvi_init_diag_rec(&area->rec1);
    area->more = nullptr;
    area->guard = nullptr;
}

void rvi_deinit_diag(rvi_diag* area)
{
    for (rvi_diag_node* n = area->more; n != nullptr;) {
        rvi_diag_node* next = n->next;
        for (rvi_diag_rec& r : n->recs)
            rvi_deinit_diag_rec(&r);
        ri_free(&rvi_mem_mgmt, n);
        n = next;
    }
    rvi_deinit_diag_rec(&area->rec1);
    area->more = nullptr;
    area->capacity = 1;
}

void rvi_diag_set_guard(rvi_diag* area, os_mutex2* guard)
{
    area->guard = guard;
}

void rvi_diag_clear(rvi_diag* area)
{
    rvi_diag_clear_inl(area);
}

void rvi_diag_clear_held(rvi_diag* area)
{
    Guard g(area);
    // Only what differs is written, so that a clear of a clean area writes nothing that another
    // thread's clear reads unguarded.
    // The response word is written without the guard (an answer): read atomically.
    if (__atomic_load_n(&area->resp_word, __ATOMIC_RELAXED) != -1)
        __atomic_store_n(&area->resp_word, -1, __ATOMIC_RELAXED);
    if (area->msg_text != nullptr) {
        ri_free(&rvi_mem_mgmt, area->msg_text);
        __atomic_store_n(&area->msg_text, nullptr, __ATOMIC_RELAXED);
    }
    if (area->explain_text != nullptr) {
        ri_free(&rvi_mem_mgmt, area->explain_text);
        __atomic_store_n(&area->explain_text, nullptr, __ATOMIC_RELAXED);
    }
    if (area->count != 0) {
        rvi_deinit_diag(area);
        set_count(area, 0);
        AnswerWrite w(area);
        set_undef_rowid(area);
    }
}

void rvi_diag_release(rvi_diag* area)
{
    if (rvi_diag_is_clean(area) && area->more == nullptr &&
        (area->rec1.text == area->rec1.text_buf || area->rec1.text == nullptr))
        return;
    rvi_diag_clear_inl(area);
    rvi_deinit_diag(area);
}

void rvi_diag_set_func_code(rvi_diag* area, uint16_t func_code)
{
    AnswerWrite w(area);
    __atomic_store_n(&area->func_code, func_code, __ATOMIC_RELEASE);
}

void rvi_diag_set_row_count(rvi_diag* area, int64_t row_count)
{
    AnswerWrite w(area);
    __atomic_store_n(&area->row_count, row_count, __ATOMIC_RELEASE);
}

void rvi_diag_set_resp_word(rvi_diag* area, int32_t resp_word)
{
    Guard g(area);
    __atomic_store_n(&area->resp_word, resp_word, __ATOMIC_RELAXED); // rvi_diag_is_clean reads it unguarded
}

void rvi_diag_set_rowid(rvi_diag* area, const uint8_t rowid[RVI_DIAG_ROWID_LEN])
{
    AnswerWrite w(area);
    store_rowid(area, rowid);
}

void rvi_diag_set_answer(rvi_diag* area, uint16_t func_code, int64_t row_count, int32_t resp_word,
                         const uint8_t* rowid)
{
    AnswerWrite w(area);
    __atomic_store_n(&area->func_code, func_code, __ATOMIC_RELEASE);
    __atomic_store_n(&area->row_count, row_count, __ATOMIC_RELEASE);
    __atomic_store_n(&area->resp_word, resp_word, __ATOMIC_RELAXED); // rvi_diag_is_clean reads it unguarded
    if (rowid != nullptr)
        store_rowid(area, rowid);
}

void rvi_diag_set_text(rvi_diag* area, int32_t which, char* text)
{
    Guard g(area);
    char** slot = which == 0 ? &area->msg_text : &area->explain_text;
    if (*slot != nullptr)
        ri_free(&rvi_mem_mgmt, *slot);
    __atomic_store_n(slot, text, __ATOMIC_RELAXED); // rvi_diag_is_clean reads it unguarded
}

void rvi_diag_get_rowid(rvi_diag* area, uint8_t out[RVI_DIAG_ROWID_LEN])
{
    memcpy(out, read_answer(area).rowid, RVI_DIAG_ROWID_LEN);
}

void rvi_diag_get_counts(rvi_diag* area, uint16_t* func_code, int64_t* row_count)
{
    const Answer a = read_answer(area);
    *func_code = a.func_code;
    *row_count = a.row_count;
}

void rvi_diag_add_rec(rvi_diag* area, int32_t code, int32_t row, int64_t col, const char* text, int32_t lang,
                      int32_t code_page)
{
    if (area == nullptr)
        return;
    Guard g(area);
    if (!grow(area))
        return;
    rvi_diag_rec* r = append(area, code, row, col);
    if (r == nullptr)
        return;
    if (text != nullptr) {
        if (!set_text(r, text, strlen(text))) {
            rvi_init_diag_rec(r); // the record is dropped
            return;
        }
    } else {
        rvi_diag_builtin_text(code, lang, code_page, r->text_buf);
        r->text = r->text_buf;
    }
    set_count(area, area->count + 1);
}

void rvi_diag_drop_last_rec(rvi_diag* area)
{
    if (area == nullptr)
        return;
    Guard g(area);
    if (area->count < 1)
        return;
    rvi_diag_rec* r = rvi_get_diag_nth_rec(area, area->count);
    if (r != nullptr) {
        rvi_deinit_diag_rec(r);
        rvi_init_diag_rec(r);
    }
    set_count(area, area->count - 1);
}

rvi_diag_rec* rvi_get_diag_nth_rec(rvi_diag* area, int32_t n)
{
    if (area == nullptr || n < 1)
        return nullptr;
    if (n == 1)
        return &area->rec1;
    int32_t index = n - 2;
    rvi_diag_node* node = area->more;
    for (int32_t i = index / RVI_DIAG_NODE_RECS; i > 0 && node != nullptr; --i)
        node = node->next;
    return node == nullptr ? nullptr : &node->recs[index % RVI_DIAG_NODE_RECS];
}

void rvi_copy_diag_info(rvi_diag* src, rvi_diag* dst)
{
    if (src == nullptr || dst == nullptr || src == dst)
        return;
    // Both guards, lower address first; one guard shared by both areas is entered once.
    os_mutex2* first = src->guard;
    os_mutex2* second = dst->guard;
    if (first != nullptr && second != nullptr && second < first) {
        os_mutex2* t = first;
        first = second;
        second = t;
    }
    if (first == second)
        second = nullptr;
    if (first == nullptr) {
        first = second;
        second = nullptr;
    }
    if (first != nullptr)
        os_mutex2_enter(first);
    if (second != nullptr)
        os_mutex2_enter(second);
    for (int32_t i = 1; i <= src->count; ++i) {
        const rvi_diag_rec* s = rvi_get_diag_nth_rec(src, i);
        if (s == nullptr || !grow(dst))
            break;
        rvi_diag_rec* d = append(dst, s->code, s->row, s->col);
        if (d == nullptr)
            break;
        bool ok = set_text(d, s->text, strlen(s->text));
        if (!ok)
            set_text(d, RVI_DIAG_OOM_TEXT, sizeof RVI_DIAG_OOM_TEXT - 1);
        set_count(dst, dst->count + 1);
        if (!ok)
            break;
    }
    if (second != nullptr)
        os_mutex2_exit(second);
    if (first != nullptr)
        os_mutex2_exit(first);
}

uint16_t rvi_sqlret2fcode(int32_t value)
{
    if (value < kFcodeBase || value >= kFcodeBase + static_cast<int32_t>(sizeof kFcodes))
        return 0;
    return kFcodes[value - kFcodeBase];
}

uint32_t rvi_diag_builtin_text(int32_t code, int32_t lang, int32_t code_page, char* out)
{
    const rvi_msg_text* row = text_row(code);
    if (row == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return rvi_msg_text_for(row, lang, code_page, out, RVI_DIAG_TEXT_INLINE + 1);
}

uint32_t rvi_msg_text_for(const rvi_msg_text* row, int32_t lang, int32_t code_page, char* out, uint32_t cap)
{
    if (out == nullptr || cap == 0)
        return 0;
    if (lang == MOUT_LANG_CN)
        return from_gb18030(row->cn, code_page == PG_UTF8, false, out, cap);
    if (lang == MOUT_LANG_TW)
        return from_gb18030(row->cnt, true, code_page != PG_UTF8, out, cap);
    return copy_ascii(row->en, out, cap);
}

uint32_t rvi_diag_svr_md_stat_text(int32_t status, int32_t mode, const char* host, int32_t port, int32_t lang,
                                   int32_t code_page, char* out, uint32_t cap)
{
    if (out == nullptr || cap == 0)
        return 0;
    int32_t base = status == 5 ? 1 : status == 3 ? 4 : status == 4 ? 7 : 0;
    int32_t row = base == 0 ? 0 : base + (mode == 1 ? 0 : mode == 2 ? 1 : 2);
    const rvi_msg_text& t = rvi_svr_md_stat[row];
    const char* fmt = lang == MOUT_LANG_EN ? t.en : lang == MOUT_LANG_CN ? t.cn : t.cnt;
    char work[kWorkLen];
    if (row == 0)
        snprintf(work, sizeof work, "%s", fmt);
    else
        snprintf(work, sizeof work, fmt, host != nullptr ? host : "", port);
    if (lang == MOUT_LANG_EN)
        return copy_ascii(work, out, cap);
    if (lang == MOUT_LANG_CN)
        return from_gb18030(work, code_page == PG_UTF8, false, out, cap);
    return from_gb18030(work, true, code_page != PG_UTF8, out, cap);
}

int16_t rvi_diag_get_rec(rvi_diag* area, int16_t rec_no, int32_t* native, uint8_t* buf, int16_t buf_len,
                         int16_t* text_len)
{
    if (rec_no < 1)
        return -1;
    Guard g(area);
    if (rec_no > area->count)
        return 100;
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(area, rec_no);
    if (r == nullptr)
        return 100;
    if (native != nullptr)
        *native = r->code;
    if (buf != nullptr && buf_len > 0) {
        size_t len = strlen(r->text);
        size_t n = len < static_cast<size_t>(buf_len - 1) ? len : static_cast<size_t>(buf_len - 1);
        memcpy(buf, r->text, n);
        buf[n] = '\0';
        if (text_len != nullptr)
            *text_len = static_cast<int16_t>(n);
    }
    return 0; // a cut text does not change the result
}

int16_t rvi_diag_get_field(rvi_diag* area, int16_t rec_no, int16_t field, void* value, int64_t buf_len,
                           int64_t* out_len)
{
    Guard g(area);
    if (field >= 1 && field <= 8)
        return header_field(area, field, value, buf_len, out_len);
    if (rec_no < 1)
        return -1;
    if (rec_no > area->count)
        return 100;
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(area, rec_no);
    if (r == nullptr)
        return 100;
    switch (field) {
    case 101:
        put_i32(value, r->row);
        return 0;
    case 102:
        if (buf_len < 0)
            return -1;
        return text_field(r->text, value, buf_len, out_len);
    case 103:
        put_i32(value, r->code);
        return 0;
    case 104:
        put_i32(value, static_cast<int32_t>(r->col));
        return 0;
    default:
        return -1;
    }
}

} // extern "C"
