/* Session settings a peer session keeps besides its current schema (SET SCHEMA, peer_statement):
 * "ALTER SESSION SET name = 'value'" of the time zone (TIME_ZONE, '+hh:mm' or '-hh:mm'), the five
 * date formats (NLS_TIMESTAMP_FORMAT, NLS_TIMESTAMP_TZ_FORMAT, NLS_TIME_FORMAT, NLS_DATE_FORMAT,
 * NLS_TIME_TZ_FORMAT, at most 75 bytes) and the date language (NLS_DATE_LANGUAGE: 'ENGLISH' or
 * 'AMERICAN' 1, 'SIMPLIFIED CHINESE' 0, 'TRADITIONAL CHINESE' 2), any letter case, a ';' after it.
 * Each is answered as a server reports it: the statement code of its kind (165 the time zone, 253,
 * 254, 252, 251 and 255 the formats, 256 the language) and its value (an i16 of minutes; a u8 length
 * and the text; a u8).  A direct execution may end with such a statement, or with SET SCHEMA, after
 * other statements ("insert ...; SET SCHEMA S2"): the others run first, as a script's do, and the
 * answer is the setting's.
 *
 * Tests read a session's settings back with the SQL function PEER_SETTING(name): 'SCHEMA',
 * 'TIME_ZONE' ('+08:00'), a format's name (the text, '' while the default holds), 'NLS_DATE_LANGUAGE'
 * (its number) and 'HISTORY' (the texts of the setting statements the session ran, in order,
 * joined by a line feed). */
#ifndef RVI_PEER_PEER_SETTING_H
#define RVI_PEER_PEER_SETTING_H

#include "peer/peer_wire.h"

#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rvi::peer {

struct peer_session;

constexpr int peer_setting_formats = 5;

struct peer_settings {
    int16_t time_zone = 480;
    std::string formats[peer_setting_formats]; /* in the order of the names above; empty: default */
    uint8_t date_lang = 1;
    std::string history;
};

/* One ALTER SESSION SET: kind 0 the time zone, 1 to 5 a format, 6 the date language. */
struct peer_alter {
    int kind = -1;
    int16_t tz = 0;
    std::string text;
    uint8_t lang = 0;
};

/* The text as an ALTER SESSION SET: 1 with the setting, 0 when it is none, -1 when it is one the
 * peer refuses (an unknown name, a value out of range), the reason in *why. */
int peer_alter_parse(const char* sql, size_t n, peer_alter* out, std::string* why);
/* The statement code of its answer. */
uint16_t peer_alter_code(const peer_alter& a);
/* The setting taken by the session's settings, and its value written after an answer's head. */
void peer_alter_apply(peer_settings* set, const peer_alter& a);
void peer_alter_body(const peer_alter& a, wire_buf* ans);
/* Where the last statement of a text begins when it follows others and is a setting statement
 * (SET SCHEMA or ALTER SESSION SET): the offset after the ';' that ends the one before (quoted
 * text and comments skipped); 0 when the text holds no such trailing statement. */
size_t peer_trailing_setting(const char* sql, size_t n);
/* A setting statement's text noted in the session's history. */
void peer_setting_note(peer_settings* set, const char* sql, size_t n);
/* PEER_SETTING(name) on the session's database. */
void peer_setting_install(sqlite3* db, const peer_session* s);

} // namespace rvi::peer

#endif
