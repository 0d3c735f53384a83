// Default format models, '%'-directive conversion and format predicates.
#include "calc/date_nls.h"

#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_internal.h"
#include "mem/heap.h"

extern "C" {
// Zero-initialised, so zvtime_fmt_get returns null until models are stored. The elements are void*
// because slot 0 holds the heap while the other slots hold models.
void* global_ora_dfms[ZVTIME_FMT_SLOTS] = {};
}

namespace {

constexpr int32_t kNoMemory = -503;

// Indexed by the kind number, so the order here must match the kind order of the slots: entry 2 is
// the text for TIMESTAMP.
const char* const kDefaults[ZVTIME_FMT_KINDS] = {
    ZVTIME_FMT_DEFAULT_DATE,         ZVTIME_FMT_DEFAULT_TIME,    ZVTIME_FMT_DEFAULT_TIMESTAMP,
    ZVTIME_FMT_DEFAULT_TIMESTAMP_TZ, ZVTIME_FMT_DEFAULT_TIME_TZ,
};

// Element text of the directive letter c, or null for a letter that is
// copied alone.
const char* directive(char c)
{
    // Case matters: 'M' is the month name but 'm' its number, and 'H' is the 24-hour clock but 'h'
    // the 12-hour one. The longest text, 13 characters for 'r', is what a two-character directive
    // can grow to in the output.
    switch (c) {
    case '%':
        return "%";
    case 'D':
        return "DDTH";
    case 'H':
    case 'k':
        return "HH24";
    case 'I':
    case 'h':
    case 'l':
        return "HH12";
    case 'M':
        return "MONTH";
    case 'S':
    case 's':
        return "SS";
    case 'T':
        return "hh24:mi:ss";
    case 'U':
        return "W1";
    case 'W':
        return "DAY";
    case 'Y':
        return "YYYY";
    case 'a':
        return "DY";
    case 'b':
        return "MON";
    case 'c':
    case 'm':
        return "MM";
    case 'd':
    case 'e':
        return "DD";
    case 'f':
        return "FF";
    case 'i':
        return "MI";
    case 'j':
        return "DDD";
    case 'p':
        return "AM";
    case 'r':
        return "hh12:mi:ss AM";
    case 'u':
        return "W2";
    case 'w':
        return "D2";
    case 'y':
        return "YY";
    default:
        return nullptr;
    }
}

mem_heap* heap_slot()
{
    return static_cast<mem_heap*>(global_ora_dfms[0]);
}

} // namespace

extern "C" {

int32_t zvtime_fmts_init(exec_env* env, const char* date, const char* time, const char* timestamp,
                         const char* timestamp_tz, const char* time_tz)
{
    // Clearing first means that a failed heap creation below leaves every slot null instead of
    // keeping models of the earlier call.
    zvtime_fmts_deinit(env);
    mem_heap* heap =
        mem_heap_create_low(env, nullptr, nullptr, ZVTIME_FMT_HEAP_BLOCK, nullptr, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return rvi::calc::report(kNoMemory, __FILE__, __LINE__);
    // Must be stored before the loop, because zvtime_fmt_init takes its heap from slot 0 and does
    // nothing while that slot is null.
    global_ora_dfms[0] = heap;
    const char* texts[ZVTIME_FMT_KINDS] = {date, time, timestamp, timestamp_tz, time_tz};
    for (int32_t k = 0; k < ZVTIME_FMT_KINDS; ++k)
        zvtime_fmt_init(env, texts[k] != nullptr && texts[k][0] != '\0' ? texts[k] : kDefaults[k], k);
    // Also reached when a text did not parse; that shows only as a null from zvtime_fmt_get.
    return 0;
}

void zvtime_fmt_init(exec_env* env, const char* text, int32_t kind)
{
    mem_heap* heap = heap_slot();
    if (heap == nullptr || text == nullptr || kind < 0 || kind >= ZVTIME_FMT_KINDS)
        return;
    const uint32_t charset = static_cast<uint32_t>(global_calc_var.char_code);
    for (uint32_t lang = 0; lang < 2; ++lang) {
        dfm* model = nullptr;
        // For kind 2, language 0 goes to slot 3 and language 1 to slot 1 * 5 + 2 + 1 = 8. Each
        // language is parsed on its own, so one slot can be filled while the other keeps its old
        // content.
        if (parse_date_fmt_prec_lang(env, text, heap, &model, lang, charset, DFM_PREC_NONE) == 0)
            global_ora_dfms[lang * ZVTIME_FMT_KINDS + static_cast<uint32_t>(kind) + 1] = model;
    }
}

dfm* zvtime_fmt_get(int32_t kind, int32_t lang)
{
    if (kind < 0 || kind >= ZVTIME_FMT_KINDS || lang < 0 || lang > 1)
        return nullptr;
    return static_cast<dfm*>(global_ora_dfms[lang * ZVTIME_FMT_KINDS + kind + 1]);
}

// The models live in the heap: their slots are cleared with it, so that no
// reader is handed freed memory after a shut-down.
void zvtime_fmts_deinit(exec_env* env)
{
    mem_heap* heap = heap_slot();
    if (heap != nullptr)
        mem_heap_free(env, heap);
    // Slot 0 is cleared too, so a repeated call finds no heap and frees nothing twice.
    for (void*& slot : global_ora_dfms)
        slot = nullptr;
}

// Works in one pass without checking the room in dst: "%Y-%m-%d" becomes "YYYY-MM-DD".
void zvtime_convert_fmt(const char* src, char* dst)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    char* out = dst;
    for (const char* p = src; *p != '\0'; ++p) {
        if (*p != '%') {
            *out++ = *p;
            continue;
        }
        // Moves on to the directive letter. The break matters when '%' is the last character: the
        // loop's own ++p would otherwise step past the terminator.
        if (*++p == '\0')
            break;
        const char* elem = directive(*p);
        if (elem == nullptr) {
            *out++ = *p;
            continue;
        }
        const size_t n = strlen(elem);
        memcpy(out, elem, n);
        out += n;
    }
    *out = '\0';
}

int32_t dfm_is_x_char(int32_t c)
{
    return c == 'X' || c == 'x' ? 1 : 0;
}

int32_t zvtime_dt_fmt_is_for_xdec_and_date(const zvtime_dt_fmt_desc* desc)
{
    return desc != nullptr && (desc->fmt_kind == 1 || desc->fmt_kind == 2) ? 1 : 0;
}

} // extern "C"
