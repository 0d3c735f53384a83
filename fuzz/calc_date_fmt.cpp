// Date format models on arbitrary bytes: the checked parse (by text and by
// length), the unchecked parse of TO_CHAR and date_to_char, and the name
// readers.  Every text is a heap copy ending exactly where it ends, so a read
// past it shows under AddressSanitizer, and date_to_char writes into a block
// of exactly dfm_char_get_len + 1 bytes: output beyond the estimate is a
// buffer overflow, not a silent miss.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/date_calendar.h"
#include "calc/date_rec.h"
#include "calc/datefmt_model.h"
#include "calc/datefmt_names.h"
#include "calc/datefmt_to_char.h"
#include "mem/heap.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// What every parse must leave: codes that exist, literals that fit, a list
// that matches its count and links, and a layout only without a leading
// literal.
void model_sane(const dfm* m, bool checked)
{
    check(m->lead_len >= 0 && m->lead_len <= DFM_TEXT_MAX && m->lead[m->lead_len] == '\0');
    int32_t n = 0;
    const dfm_node* prev = nullptr;
    for (const dfm_node* e = m->first; e != nullptr; e = e->next) {
        check(e->code >= 1 && e->code <= DFM_ELEM_MAX && e->code != DFM_FX);
        check(e->literal_len <= DFM_TEXT_MAX && e->literal[e->literal_len] == '\0');
        check(e->prev == prev);
        if (checked) {
            for (const dfm_node* f = e->next; f != nullptr; f = f->next)
                check(f->code != e->code);
        }
        prev = e;
        ++n;
    }
    check(m->last == prev && n == m->n_elems);
    check(m->fast_layout == DFM_FAST_NONE ||
          (m->fast_layout >= 1 && m->fast_layout <= 12 && m->lead_len == 0));
}

zvtime value_from(const uint8_t* d)
{
    zvtime v;
    const int32_t year = -4712 + static_cast<int32_t>((d[0] | d[1] << 8) % 14712);
    const int32_t month = 1 + d[2] % 12;
    const int32_t day = 1 + d[3] % zvtime_month_end_day(year, month);
    const int32_t frac =
        static_cast<int32_t>((d[4] | d[5] << 8 | d[6] << 16 | (d[7] & 0x3F) << 24) % 1000000000);
    const int16_t zone = d[7] & 0x40 ? static_cast<int16_t>(-779 + d[8] * 6 % 1620) : 1000;
    zvtime_encode_without_check(&v, year, month, day, d[8] % 24, d[9] % 60, d[2] % 60, frac, zone);
    return v;
}

void to_char(exec_env* env, const zvtime& value, const char* fmt, uint32_t lang, uint32_t set, int32_t prec)
{
    int32_t len = -1;
    const int32_t rc = dfm_char_get_len(env, lang, set, prec, fmt, &len);
    zvtime v = value;
    if (rc != 0) {
        char out[DFM_CHAR_MAX_LEN];
        check(date_to_char(env, lang, set, &v, fmt, prec, out) == rc && out[0] == '\0');
        return;
    }
    check(len >= 0 && len < DFM_CHAR_MAX_LEN);
    std::vector<char> block(static_cast<size_t>(len) + 1);
    if (date_to_char(env, lang, set, &v, fmt, prec, block.data()) == 0)
        check(strlen(block.data()) <= static_cast<size_t>(len));
}

// The direct writer of a model it compiles, from stored forms made of raw bytes (fields often
// out of range) straight into a block of exactly cap bytes: when it writes, the interpreter
// writes the same text for the decoded value and the text and its NUL fit; when it does not,
// the block is untouched.
void direct_forms(const dfm* m, const uint8_t* rec, int16_t msec, uint8_t cap_byte)
{
    dfm_direct d;
    if (dfm_direct_compile(m, &d) == 0)
        return;
    dfm copy = *m;
    dfm_set_msec(&copy, msec);
    const int32_t codes[] = {ZVTIME_DT_DATE, ZVTIME_DT_TIME, ZVTIME_DT_TIMESTAMP, ZVTIME_DT_TIMESTAMP_NS};
    for (const int32_t code : codes) {
        const zvtime v = zvtime_from_rec4(rec, code, 0, 0);
        char want[DFM_CHAR_MAX_LEN];
        const int32_t irc = dfm_char_get_without_adjust(&v, &copy, want);
        const size_t cap = irc == 0 ? strlen(want) + 1 - (cap_byte & 1) : cap_byte;
        std::vector<char> block(cap, '#');
        const int32_t n = dfm_direct_write_rec(&d, rec, code, msec, block.data(), static_cast<int64_t>(cap));
        if (n < 0) {
            for (const char c : block)
                check(c == '#');
            continue;
        }
        check(irc == 0 && static_cast<size_t>(n) + 1 <= cap && memcmp(block.data(), want, static_cast<size_t>(n) + 1) == 0);
    }
}

void checked_models(exec_env* env, mem_heap* heap, const char* text, const std::vector<char>& raw,
                    const zvtime& value, uint32_t lang, uint32_t set, int32_t prec, int16_t msec,
                    const uint8_t* rec)
{
    dfm* m = nullptr;
    if (parse_date_fmt_prec_lang(env, text, heap, &m, lang, set, prec) == 0) {
        model_sane(m, true);
        dfm_set_msec(m, msec);
        char out[DFM_CHAR_MAX_LEN];
        zvtime v = value;
        if (dfm_char_get(&v, m, out) == 0)
            check(strlen(out) < DFM_CHAR_MAX_LEN);
        direct_forms(m, rec, msec, rec[9]);
    }
    dfm* by_len = nullptr;
    const int32_t rc =
        parse_date_fmt_with_len(env, raw.data(), static_cast<uint32_t>(raw.size()), heap, &by_len);
    if (rc == 0)
        model_sane(by_len, true);
    else
        check(rc < 0 && by_len == nullptr);
}

void names(const std::vector<char>& raw, const char* text, uint32_t set)
{
    int32_t taken = -1;
    for (uint32_t lang = 0; lang < 2; ++lang) {
        const int32_t m =
            zvtime_dfm_get_month_no(lang, set, raw.data(), static_cast<int32_t>(raw.size()), &taken);
        check(m >= 0 && m <= 12 && taken >= 0 && taken <= static_cast<int32_t>(raw.size()));
    }
    const int32_t m =
        zvtime_dfm_get_month_no_by_digital(raw.data(), static_cast<int32_t>(raw.size()), &taken);
    check(m >= 0 && m <= 12 && taken <= 2);
    const int32_t w = zvtime_convert_weekday(static_cast<int32_t>(set % 3), text);
    check((w >= 0 && w <= 6) || w == 8);
    check(zvtime_dfm_get_day_no(text) <= 7 && zvtime_dfm_get_dy_no(text) <= 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes 0-9 make the value, byte 10 the language, character set and
    // precision, byte 11 the TO_CHAR digits; the rest is the format text.
    if (size < 12)
        return 0;
    const zvtime value = value_from(data);
    static const uint32_t kSets[] = {0, 1, 2, 1000};
    const uint32_t lang = data[10] & 1;
    const uint32_t set = kSets[(data[10] >> 1) & 3];
    const int32_t precs[] = {-1, 0, 3, 6, 9, 10, 0x1006, 0xFFFF};
    const int32_t prec = precs[(data[10] >> 3) & 7];
    const int16_t msec = static_cast<int16_t>(static_cast<int8_t>(data[11]) % 12);
    std::vector<char> raw(data + 12, data + size);
    std::vector<char> text(raw);
    text.push_back('\0');

    zverr_stk stk;
    exec_env env{nullptr, 0, 0, 0};
    zverr_stk_init(&env, &stk);
    mem_heap* heap = mem_heap_create_low2(&env, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0, 0);
    check(heap != nullptr);
    checked_models(&env, heap, text.data(), raw, value, lang, set, prec, msec, data);
    to_char(&env, value, text.data(), lang, set, prec);
    names(raw, text.data(), set);
    mem_heap_free(&env, heap);
    zverr_stk_deinit(&env);
    return 0;
}
