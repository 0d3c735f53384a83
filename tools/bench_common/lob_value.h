/* The large LOB value of the LOB benchmark (tools/bench_lob) and of the test that reads it on
 * every road (tests/stmt/lob_large_peer_test.cpp): its bytes, and the SQL that makes the same
 * bytes on the protocol peer (SQLite) and on PostgreSQL, so that a reader's bytes are checked
 * against a value neither server gave.
 *
 * The value is made of chunks y = 0, 1, ...: "%04d" of y, then units x = 0 .. 8191, each "%05d"
 * of x (a zero byte after it in a BLOB) and one character of 1 to 4 bytes by x % 4 ("a", U+00E9,
 * U+4E2D, U+1F600).  No run of it repeats within a chunk, and the chunk number tells chunks
 * apart.  A TEXT chunk is 61,444 bytes and 49,156 characters, a BLOB chunk 69,636 bytes.
 * Also the UTF-16 form of a text, which the wide writers and tests send. */
#ifndef RVI_TOOLS_BENCH_COMMON_LOB_VALUE_H
#define RVI_TOOLS_BENCH_COMMON_LOB_VALUE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace rvi_lob_value {

constexpr int kUnits = 8192; /* units of a chunk */

inline size_t chunk_bytes(bool blob)
{
    return 4 + kUnits * (blob ? 6 : 5) + kUnits / 4 * 10;
}

/* Chunks of a value of at least `bytes` bytes. */
inline int chunks_for(bool blob, size_t bytes)
{
    return static_cast<int>((bytes + chunk_bytes(blob) - 1) / chunk_bytes(blob));
}

/* Characters of the TEXT value of that many chunks: the prefix, and five digits and one character
 * a unit. */
inline uint64_t text_chars(int chunks)
{
    return static_cast<uint64_t>(chunks) * (4 + kUnits * 6);
}

inline std::string value_of(bool blob, int chunks)
{
    static const char* const wide[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    std::string units;
    char b[16];
    for (int x = 0; x < kUnits; ++x) {
        snprintf(b, sizeof b, "%05d", x);
        units += b;
        if (blob)
            units.push_back('\0');
        units += wide[x % 4];
    }
    std::string v;
    v.reserve(static_cast<size_t>(chunks) * (units.size() + 4));
    for (int y = 0; y < chunks; ++y) {
        snprintf(b, sizeof b, "%04d", y);
        v += b;
        v += units;
    }
    return v;
}

/* An SQLite expression of the value (the characters by code point: the text sent is ASCII). */
inline std::string sqlite_sql(bool blob, int chunks)
{
    const std::string unit = std::string("printf('%05d', x) || ") + (blob ? "char(0) || " : "") +
                             "CASE x % 4 WHEN 0 THEN 'a' WHEN 1 THEN char(233) WHEN 2 THEN char(20013) "
                             "ELSE char(128512) END";
    const std::string v = "(WITH RECURSIVE u(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM u WHERE x < " +
                          std::to_string(kUnits - 1) + "), ch(c) AS (SELECT group_concat(" + unit +
                          ", '') FROM u), k(y) AS (SELECT 0 UNION ALL SELECT y + 1 FROM k WHERE y < " +
                          std::to_string(chunks - 1) +
                          ") SELECT group_concat(printf('%04d', y) || c, '') FROM k, ch)";
    return blob ? "cast(" + v + " as blob)" : v;
}

/* A PostgreSQL expression of the value: text, or bytea for a BLOB. */
inline std::string pg_sql(bool blob, int chunks)
{
    const std::string wide = "CASE x % 4 WHEN 0 THEN 'a' WHEN 1 THEN chr(233) WHEN 2 THEN chr(20013) "
                             "ELSE chr(128512) END";
    const std::string digits = "lpad(x::text, 5, '0')";
    const std::string unit =
        blob ? "convert_to(" + digits + ", 'UTF8') || '\\x00'::bytea || convert_to(" + wide + ", 'UTF8')"
             : digits + " || " + wide;
    const std::string empty = blob ? "''::bytea" : "''";
    const std::string head = blob ? "convert_to(lpad(y::text, 4, '0'), 'UTF8')" : "lpad(y::text, 4, '0')";
    return "(SELECT string_agg(" + head + " || ch.c, " + empty + " ORDER BY y) FROM generate_series(0, " +
           std::to_string(chunks - 1) + ") y, (SELECT string_agg(" + unit + ", " + empty +
           " ORDER BY x) AS c FROM generate_series(0, " + std::to_string(kUnits - 1) + ") x) ch)";
}

/* UTF-8 text (whole and valid) as UTF-16, little-endian units, as the wide calls take it. */
inline std::string utf16_of(const std::string& u)
{
    std::string w;
    w.reserve(u.size() * 2);
    auto unit = [&](uint32_t x) {
        w.push_back(static_cast<char>(x & 0xFF));
        w.push_back(static_cast<char>(x >> 8));
    };
    for (size_t i = 0; i < u.size();) {
        const auto b = static_cast<unsigned char>(u[i]);
        uint32_t cp = b;
        size_t n = 1;
        if (b >= 0xF0)
            cp = b & 7, n = 4;
        else if (b >= 0xE0)
            cp = b & 15, n = 3;
        else if (b >= 0xC0)
            cp = b & 31, n = 2;
        for (size_t k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(u[i + k]) & 63);
        i += n;
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return w;
}

} // namespace rvi_lob_value

#endif
