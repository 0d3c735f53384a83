// The session settings made by SQL that a change of session carries: the table of their texts.

#include "rvi/rvi_sess_sql.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"

#include <string.h>

namespace {

// The function codes of the answers that report a setting, by kind.
constexpr int32_t kSchema = 68;
constexpr int32_t kTimeZone = 70;
constexpr int32_t kFirstFormat = 82; // timestamp, with time zone, time, date, time with time zone
constexpr int32_t kLastFormat = 86;
constexpr int32_t kDateLang = 87;

char* copy_text(const char* sql)
{
    const size_t n = strlen(sql);
    auto* p = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, n + 1, __FILE__, __LINE__));
    if (p != nullptr)
        memcpy(p, sql, n + 1);
    return p;
}

} // namespace

extern "C" {

int32_t rvi_sess_sql_kind(int32_t fcode)
{
    if (fcode == kSchema)
        return 0;
    if (fcode == kTimeZone)
        return 1;
    if (fcode >= kFirstFormat && fcode <= kLastFormat)
        return 2 + fcode - kFirstFormat;
    if (fcode == kDateLang)
        return RVI_SESS_SQL_KINDS - 1;
    return -1;
}

void rvi_sess_sql_note(rvi_con* con, int32_t fcode, const char* sql)
{
    const int32_t kind = rvi_sess_sql_kind(fcode);
    if (kind < 0 || sql == nullptr)
        return;
    char* text = copy_text(sql);
    os_mutex2_enter(&con->list_mutex);
    rvi_sess_sql& t = con->sess_sql;
    char* old = t.text[kind];
    t.text[kind] = text;
    const auto bit = static_cast<uint8_t>(1u << kind);
    t.lost = text != nullptr ? static_cast<uint8_t>(t.lost & ~bit) : static_cast<uint8_t>(t.lost | bit);
    os_mutex2_exit(&con->list_mutex);
    if (old != nullptr)
        ri_free(&rvi_mem_mgmt, old);
}

int32_t rvi_sess_sql_copy(rvi_con* con, char* out[RVI_SESS_SQL_KINDS], uint8_t* lost)
{
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k)
        out[k] = nullptr;
    int32_t n = 0;
    bool short_of_memory = false;
    os_mutex2_enter(&con->list_mutex);
    const rvi_sess_sql& t = con->sess_sql;
    *lost = t.lost;
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS && !short_of_memory; ++k) {
        if (t.text[k] == nullptr)
            continue;
        out[k] = copy_text(t.text[k]);
        short_of_memory = out[k] == nullptr;
        ++n;
    }
    os_mutex2_exit(&con->list_mutex);
    if (short_of_memory) {
        rvi_sess_sql_free_copy(out);
        return -1;
    }
    return n;
}

void rvi_sess_sql_free_copy(char* out[RVI_SESS_SQL_KINDS])
{
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k) {
        if (out[k] != nullptr)
            ri_free(&rvi_mem_mgmt, out[k]);
        out[k] = nullptr;
    }
}

void rvi_sess_sql_forget(rvi_con* con, int32_t kind, const char* text)
{
    if (kind < 0 || kind >= RVI_SESS_SQL_KINDS)
        return;
    char* gone = nullptr;
    os_mutex2_enter(&con->list_mutex);
    rvi_sess_sql& t = con->sess_sql;
    const char* now = t.text[kind];
    if (text == nullptr ? now == nullptr : now != nullptr && strcmp(now, text) == 0) {
        gone = t.text[kind];
        t.text[kind] = nullptr;
        t.lost = static_cast<uint8_t>(t.lost & ~(1u << kind));
    }
    os_mutex2_exit(&con->list_mutex);
    if (gone != nullptr)
        ri_free(&rvi_mem_mgmt, gone);
}

void rvi_sess_sql_clear(rvi_con* con)
{
    char* gone[RVI_SESS_SQL_KINDS];
    os_mutex2_enter(&con->list_mutex);
    rvi_sess_sql& t = con->sess_sql;
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k) {
        gone[k] = t.text[k];
        t.text[k] = nullptr;
    }
    t.lost = 0;
    os_mutex2_exit(&con->list_mutex);
    for (char* p : gone)
        if (p != nullptr)
            ri_free(&rvi_mem_mgmt, p);
}

} // extern "C"
