// The session settings made by SQL that a change of session carries: their values, and the
// statements that set them again.

#include "rvi/rvi_sess_sql.h"

#include "calc/date_value.h"
#include "os/mutex.h"
#include "util/str.h"

#include <string.h>

namespace {

// The function codes of the answers that report a setting, by kind.
constexpr int32_t kSchema = 68;
constexpr int32_t kTimeZone = 70;
constexpr int32_t kFirstFormat = 82; // timestamp, with time zone, time, date, time with time zone
constexpr int32_t kLastFormat = 86;
constexpr int32_t kDateLang = 87;
constexpr int32_t kKindSchema = 0;
constexpr int32_t kKindTimeZone = 1;
constexpr int32_t kKindFirstFormat = 2;
constexpr int32_t kKindDateLang = RVI_SESS_SQL_KINDS - 1;
static_assert(kKindFirstFormat + RVI_SESS_SQL_FORMATS == kKindDateLang, "one kind per format");

// The settings' names in ALTER SESSION SET, by format kind (the order of the function codes).
constexpr const char* kFormatNames[RVI_SESS_SQL_FORMATS] = {
    "NLS_TIMESTAMP_FORMAT", "NLS_TIMESTAMP_TZ_FORMAT", "NLS_TIME_FORMAT", "NLS_DATE_FORMAT", "NLS_TIME_TZ_FORMAT"};
// The date languages by number, as a server names them.
constexpr const char* kDateLangNames[] = {"SIMPLIFIED CHINESE", "ENGLISH"};
constexpr int32_t kZoneMin = -779; // -12:59
constexpr int32_t kZoneMax = 840;  // +14:00

uint8_t bit(int32_t kind)
{
    return static_cast<uint8_t>(1u << kind);
}

// Appends text to out (at *at, room cap) between quote characters, each quote in it doubled:
// a quoted identifier or literal the server reads back as the text, whatever it holds.
bool put_quoted(char* out, size_t cap, size_t* at, const char* text, char quote)
{
    if (*at + 2 * strlen(text) + 3 > cap) // the quotes, the text with every byte doubled, NUL
        return false;
    out[(*at)++] = quote;
    *at += dup_chr(text, out + *at, quote);
    out[(*at)++] = quote;
    out[*at] = '\0';
    return true;
}

bool put_plain(char* out, size_t cap, size_t* at, const char* text)
{
    const size_t n = strlen(text);
    if (*at + n >= cap)
        return false;
    memcpy(out + *at, text, n + 1);
    *at += n;
    return true;
}

// The statement of one kind's value into out (RVI_SESS_SQL_STMT_CAP): false when none carries it.
bool write_statement(const rvi_sess_sql& t, int32_t kind, char* out)
{
    constexpr size_t cap = RVI_SESS_SQL_STMT_CAP;
    out[0] = '\0';
    if ((t.set & bit(kind)) == 0 || (t.bad & bit(kind)) != 0)
        return false;
    size_t at = 0;
    bool ok = false;
    if (kind == kKindSchema) {
        ok = put_plain(out, cap, &at, "SET SCHEMA ") && put_quoted(out, cap, &at, t.schema, '"');
    } else if (kind == kKindTimeZone) {
        char zone[ZVTIME_TZ_STR_LEN];
        ok = t.tz >= kZoneMin && t.tz <= kZoneMax && zvtime_tz_to_str(t.tz, zone) == 0 &&
             put_plain(out, cap, &at, "ALTER SESSION SET TIME_ZONE = ") && put_quoted(out, cap, &at, zone, '\'');
    } else if (kind == kKindDateLang) {
        ok = t.date_lang < sizeof kDateLangNames / sizeof kDateLangNames[0] &&
             put_plain(out, cap, &at, "ALTER SESSION SET NLS_DATE_LANGUAGE = ") &&
             put_quoted(out, cap, &at, kDateLangNames[t.date_lang], '\'');
    } else {
        const int32_t f = kind - kKindFirstFormat;
        ok = put_plain(out, cap, &at, "ALTER SESSION SET ") && put_plain(out, cap, &at, kFormatNames[f]) &&
             put_plain(out, cap, &at, " = ") && put_quoted(out, cap, &at, t.fmt[f], '\'');
    }
    if (!ok)
        out[0] = '\0';
    return ok;
}

// A text of n bytes into a slot of cap bytes: false (the slot empty) when it does not fit or
// holds a NUL byte, which no quoted text carries.
bool take_text(char* slot, size_t cap, const char* text, size_t n)
{
    slot[0] = '\0';
    if (text == nullptr || n >= cap || memchr(text, '\0', n) != nullptr)
        return false;
    memcpy(slot, text, n);
    slot[n] = '\0';
    return true;
}

} // namespace

extern "C" {

int32_t rvi_sess_sql_kind(int32_t fcode)
{
    if (fcode == kSchema)
        return kKindSchema;
    if (fcode == kTimeZone)
        return kKindTimeZone;
    if (fcode >= kFirstFormat && fcode <= kLastFormat)
        return kKindFirstFormat + fcode - kFirstFormat;
    if (fcode == kDateLang)
        return kKindDateLang;
    return -1;
}

void rvi_sess_sql_note(rvi_con* con, int32_t fcode, const char* text, size_t n, int32_t num)
{
    const int32_t kind = rvi_sess_sql_kind(fcode);
    if (kind < 0)
        return;
    os_mutex2_enter(&con->list_mutex);
    rvi_sess_sql& t = con->sess_sql;
    bool ok = true;
    if (kind == kKindSchema)
        ok = take_text(t.schema, sizeof t.schema, text, n);
    else if (kind == kKindTimeZone)
        t.tz = static_cast<int16_t>(num);
    else if (kind == kKindDateLang)
        t.date_lang = static_cast<uint8_t>(num);
    else
        ok = take_text(t.fmt[kind - kKindFirstFormat], sizeof t.fmt[0], text, n);
    t.set = static_cast<uint8_t>(t.set | bit(kind));
    t.bad = ok ? static_cast<uint8_t>(t.bad & ~bit(kind)) : static_cast<uint8_t>(t.bad | bit(kind));
    os_mutex2_exit(&con->list_mutex);
}

int32_t rvi_sess_sql_statement(rvi_con* con, int32_t kind, char* out)
{
    out[0] = '\0';
    if (kind < 0 || kind >= RVI_SESS_SQL_KINDS)
        return -1;
    os_mutex2_enter(&con->list_mutex);
    const bool ok = write_statement(con->sess_sql, kind, out);
    os_mutex2_exit(&con->list_mutex);
    return ok ? 0 : -1;
}

uint8_t rvi_sess_sql_statements(rvi_con* con, char out[RVI_SESS_SQL_KINDS][RVI_SESS_SQL_STMT_CAP])
{
    os_mutex2_enter(&con->list_mutex);
    const rvi_sess_sql& t = con->sess_sql;
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k)
        write_statement(t, k, out[k]);
    const uint8_t set = t.set;
    os_mutex2_exit(&con->list_mutex);
    return set;
}

void rvi_sess_sql_forget(rvi_con* con, int32_t kind, const char* stmt)
{
    if (kind < 0 || kind >= RVI_SESS_SQL_KINDS)
        return;
    char now[RVI_SESS_SQL_STMT_CAP];
    os_mutex2_enter(&con->list_mutex);
    rvi_sess_sql& t = con->sess_sql;
    write_statement(t, kind, now);
    if (stmt == nullptr || strcmp(now, stmt) == 0) {
        t.set = static_cast<uint8_t>(t.set & ~bit(kind));
        t.bad = static_cast<uint8_t>(t.bad & ~bit(kind));
    }
    os_mutex2_exit(&con->list_mutex);
}

void rvi_sess_sql_clear(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    memset(&con->sess_sql, 0, sizeof con->sess_sql);
    os_mutex2_exit(&con->list_mutex);
}

} // extern "C"
