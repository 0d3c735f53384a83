/* The session settings of ALTER SESSION SET, the trailing setting statement of a script, and
 * PEER_SETTING. */
#include "peer/peer_setting.h"

#include "peer/peer_session.h"
#include "peer/peer_wire.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace rvi::peer {

namespace {

/* The names of the kinds, in kind order (the formats in peer_settings' order). */
constexpr const char* kNames[] = {"TIME_ZONE",       "NLS_TIMESTAMP_FORMAT", "NLS_TIMESTAMP_TZ_FORMAT",
                                  "NLS_TIME_FORMAT", "NLS_DATE_FORMAT",      "NLS_TIME_TZ_FORMAT",
                                  "NLS_DATE_LANGUAGE"};
// Kind 0 is the time zone, the last kind the date language, and those between are formats stored
// at kind - 1. The functions below branch on these positions, so a new format name goes between
// the first and the last, with its code at the same place in kCodes.
constexpr int kKinds = sizeof kNames / sizeof kNames[0];
/* Statement codes of the answers by kind. */
constexpr uint16_t kCodes[kKinds] = {165, 253, 254, 252, 251, 255, 256};
// In bytes. The limit also lets peer_alter_body send a format's length in a single byte.
constexpr size_t kFormatMax = 75;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Compares without regard to ASCII case. The length test comes first, so a mere prefix such as
// "SESS" does not match "SESSION".
bool same_word(const std::string& a, const char* b)
{
    return a.size() == strlen(b) && sqlite3_strnicmp(a.c_str(), b, (int)a.size()) == 0;
}

/* The text split into its words up to the value: "ALTER" "SESSION" "SET" name "=" and the quoted
 * literal with its quotes undone; false when it is not of that form. */
bool split(const std::string& t, std::vector<std::string>* words, std::string* literal)
{
    size_t i = 0;
    auto skip = [&] {
        while (i < t.size() && blank(t[i]))
            ++i;
    };
    for (;;) {
        skip();
        if (i >= t.size())
            return false;
        if (t[i] == '=') {
            words->push_back("=");
            ++i;
            break;
        }
        // A word also ends at '=', so "TIME_ZONE='+08:00'" splits the same way with or without
        // blanks around the sign.
        size_t b = i;
        while (i < t.size() && !blank(t[i]) && t[i] != '=')
            ++i;
        words->push_back(t.substr(b, i - b));
        if (words->size() > 4)
            return false;
    }
    skip();
    if (i >= t.size() || t[i] != '\'')
        return false;
    for (++i;; ++i) {
        if (i >= t.size())
            return false;
        if (t[i] == '\'') {
            // A doubled quote stands for one quote and the literal goes on: 'a''b' yields a'b.
            if (i + 1 < t.size() && t[i + 1] == '\'') {
                literal->push_back('\'');
                ++i;
                continue;
            }
            ++i;
            break;
        }
        literal->push_back(t[i]);
    }
    // After the closing quote only blanks and semicolons may follow; a second statement makes the
    // text not match.
    for (; i < t.size(); ++i)
        if (!blank(t[i]) && t[i] != ';')
            return false;
    // Four words and the "=". peer_alter_parse indexes words[0] to words[3] on the strength of
    // this count.
    return words->size() == 5;
}

/* '+hh:mm', '-hh:mm' or 'hh:mm' in minutes, within -12:59 and +14:00. */
bool zone_minutes(const std::string& v, int16_t* out)
{
    int sign = 1;
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        sign = v[i++] == '-' ? -1 : 1;
    int h = 0, m = 0;
    size_t digits = 0;
    // One or two hour digits are taken, so "8:00" passes as 480, while the minutes below need
    // exactly two.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && digits < 2; ++i, ++digits)
        h = h * 10 + (v[i] - '0');
    if (digits == 0 || i >= v.size() || v[i] != ':')
        return false;
    ++i;
    digits = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && digits < 2; ++i, ++digits)
        m = m * 10 + (v[i] - '0');
    if (digits != 2 || i != v.size() || m > 59)
        return false;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330. The bounds
    // are -(12 * 60 + 59) = -779 and 14 * 60 = 840, so "+14:30", at 870, is refused.
    const int total = sign * (h * 60 + m);
    if (total < -779 || total > 840)
        return false;
    *out = (int16_t)total;
    return true;
}

const char* lang_name(uint8_t lang)
{
    return lang == 0 ? "SIMPLIFIED CHINESE" : lang == 2 ? "TRADITIONAL CHINESE" : "ENGLISH";
}

// The SQL function behind PEER_SETTING. It reads the session at each call, so it shows the
// settings as they are then, not as they were at registration. A NULL name gives NULL, an unknown
// one an SQL error.
void setting_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* s = static_cast<const peer_session*>(sqlite3_user_data(ctx));
    const unsigned char* n = argc == 1 ? sqlite3_value_text(argv[0]) : nullptr;
    if (n == nullptr) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string name(reinterpret_cast<const char*>(n));
    const peer_settings& set = s->settings;
    std::string v;
    if (same_word(name, "SCHEMA")) {
        v = s->schema;
    } else if (same_word(name, "HISTORY")) {
        v = set.history;
    } else if (same_word(name, kNames[0])) {
        // The sign is taken off before dividing: -30 must print as "-00:30", but -30 / 60 is 0 and
        // would lose it.
        const int z = set.time_zone < 0 ? -set.time_zone : set.time_zone;
        char b[16];
        snprintf(b, sizeof b, "%c%02d:%02d", set.time_zone < 0 ? '-' : '+', z / 60, z % 60);
        v = b;
    } else if (same_word(name, kNames[kKinds - 1])) {
        v = lang_name(set.date_lang);
    } else {
        bool found = false;
        for (int k = 1; k <= peer_setting_formats; ++k)
            if (same_word(name, kNames[k])) {
                v = set.formats[k - 1];
                found = true;
            }
        if (!found) {
            sqlite3_result_error(ctx, "PEER_SETTING: no such setting", -1);
            return;
        }
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because v ends with this call.
    sqlite3_result_text(ctx, v.c_str(), (int)v.size(), SQLITE_TRANSIENT);
}

} // namespace

// Returns 1 with *out filled, 0 when the text is not an ALTER SESSION SET with a quoted value, and
// -1 with *why set when the setting's name or value is refused. *out is written only on 1.
int peer_alter_parse(const char* sql, size_t n, peer_alter* out, std::string* why)
{
    std::vector<std::string> words;
    std::string literal;
    // split has to run first: the word tests rely on the five entries it guarantees.
    if (!split(std::string(sql, n), &words, &literal) || !same_word(words[0], "ALTER") ||
        !same_word(words[1], "SESSION") || !same_word(words[2], "SET"))
        return 0;
    int kind = -1;
    for (int k = 0; k < kKinds; ++k)
        if (same_word(words[3], kNames[k]))
            kind = k;
    if (kind < 0) {
        *why = "Unknown session setting " + words[3];
        return -1;
    }
    peer_alter a;
    a.kind = kind;
    if (kind == 0) {
        if (!zone_minutes(literal, &a.tz)) {
            *why = "Invalid time zone '" + literal + "'";
            return -1;
        }
    } else if (kind == kKinds - 1) {
        if (same_word(literal, "ENGLISH") || same_word(literal, "AMERICAN"))
            a.lang = 1;
        else if (same_word(literal, "SIMPLIFIED CHINESE"))
            a.lang = 0;
        else if (same_word(literal, "TRADITIONAL CHINESE"))
            a.lang = 2;
        else {
            *why = "Unknown date language '" + literal + "'";
            return -1;
        }
    } else {
        // Only the length is checked here, 1 to 75 bytes; the format's elements are not examined.
        if (literal.empty() || literal.size() > kFormatMax) {
            *why = "Invalid date format '" + literal + "'";
            return -1;
        }
        a.text = literal;
    }
    *out = a;
    return 1;
}

// The answer's statement code, or 0 when the kind is outside the table, as with the -1 of a
// statement that sets nothing.
uint16_t peer_alter_code(const peer_alter& a)
{
    return a.kind >= 0 && a.kind < kKinds ? kCodes[a.kind] : 0;
}

// A kind outside the table changes nothing.
void peer_alter_apply(peer_settings* set, const peer_alter& a)
{
    if (a.kind == 0)
        set->time_zone = a.tz;
    else if (a.kind == kKinds - 1)
        set->date_lang = a.lang;
    else if (a.kind >= 1 && a.kind <= peer_setting_formats)
        set->formats[a.kind - 1] = a.text;
}

void peer_alter_body(const peer_alter& a, wire_buf* ans)
{
    if (a.kind == 0) {
        // A negative offset goes out in two's complement: -330 is sent as 65206.
        put_u16(*ans, (uint16_t)a.tz);
    } else if (a.kind == kKinds - 1) {
        put_u8(*ans, a.lang);
    } else {
        put_u8(*ans, (uint8_t)a.text.size());
        put_bytes(*ans, a.text.data(), a.text.size());
    }
}

// Finds where a script's last statement starts if that is SET SCHEMA or ALTER SESSION, else
// returns 0. A text without an earlier ';' also gives 0, so a lone setting statement is not
// reported. In "SELECT 1; SET SCHEMA S;" the first ';' is at 8 and the result is 10; the final ';'
// has nothing after it and leaves that unchanged.
size_t peer_trailing_setting(const char* sql, size_t n)
{
    size_t last = 0; /* after the last ';' followed by more than blanks */
    size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Semicolons inside quotes or comments must not split the script. A doubled quote
            // simply reads as two adjacent literals. An unclosed one runs i to the end or past it,
            // which ends the outer loop.
            for (++i; i < n && sql[i] != c; ++i) {
            }
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            for (i += 2; i + 1 < n && !(sql[i] == '*' && sql[i + 1] == '/'); ++i) {
            }
            i += 2;
        } else {
            if (c == ';') {
                size_t j = i + 1;
                while (j < n && (blank(sql[j]) || sql[j] == ';'))
                    ++j;
                if (j < n)
                    last = j;
            }
            ++i;
        }
    }
    if (last == 0)
        return 0;
    std::vector<std::string> w;
    for (size_t k = last; k < n && w.size() < 2;) {
        while (k < n && blank(sql[k]))
            ++k;
        size_t b = k;
        while (k < n && !blank(sql[k]))
            ++k;
        // Trailing blanks leave k == b, and no empty word is added.
        if (k > b)
            w.emplace_back(sql + b, k - b);
    }
    const bool setting = w.size() == 2 && ((same_word(w[0], "SET") && same_word(w[1], "SCHEMA")) ||
                                           (same_word(w[0], "ALTER") && same_word(w[1], "SESSION")));
    return setting ? last : 0;
}

void peer_setting_note(peer_settings* set, const char* sql, size_t n)
{
    // The newline goes between entries, so the history has none at its end.
    if (!set->history.empty())
        set->history.push_back('\n');
    set->history.append(sql, n);
}

// SQLite keeps the bare session pointer, so the session must stay alive, at the same address,
// while the connection can still call the function.
void peer_setting_install(sqlite3* db, const peer_session* s)
{
    sqlite3_create_function(db, "PEER_SETTING", 1, SQLITE_UTF8, const_cast<peer_session*>(s), setting_fn, nullptr,
                            nullptr);
}

} // namespace rvi::peer
