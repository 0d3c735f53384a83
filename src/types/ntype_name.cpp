// Text forms of a type and the way back from a keyword (see ntype_name.h).
#include "types/ntype_name.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "calc/interval_value.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"
#include "util/str.h"

using rvi::types::ini_value;
using rvi::types::ntype_bfile;
using rvi::types::Para;

namespace {

// Shared fallback for an id or interval kind that has no name, so the name functions hand back
// printable text rather than null. The same text is also a keyword in kTypeKeywords, where it
// reads back as 54, an id with no row in kNameRows.
constexpr const char* kUnknown = "UNKNOWN DATATYPE";

struct NameRow {
    uint16_t id;
    const char* name;
};

// Names of the ids that have one; the rules of ntype_to_name and
// sqltype_to_name refine 2, 9, 11, 16, 20, 21, 24 to 26 and 119.
constexpr NameRow kNameRows[] = {
    {0, "CHAR"},       {1, "CHAR"},       {2, "VARCHAR"},    {3, "BIT"},
    {5, "TINYINT"},    {6, "SMALLINT"},   {7, "INTEGER"},    {8, "BIGINT"},
    {9, "DEC"},        {10, "REAL"},      {11, "DOUBLE"},    {12, "BLOB"},
    {13, "BOOLEAN"},   {14, "DATE"},      {15, "TIME"},      {16, "TIMESTAMP"},
    {17, "BINARY"},    {18, "VARBINARY"}, {19, "TEXT"},      {20, "INTERVAL"},
    {21, "INTERVAL"},  {22, "TIME WITH TIME ZONE"},          {23, "DATETIME WITH TIME ZONE"},
    {24, "DEC"},       {25, "DEC"},       {26, "TIMESTAMP"}, {27, "DATETIME WITH TIME ZONE"},
    {28, "ROWID"},     {29, "NULL"},      {41, "OBJTYPE"},   {42, "REF"},
    {52, "BTR_POINTER"}, {117, "ARR"},    {119, "CLASS"},    {121, "RECORD"},
    {122, "SARR"},
};

// Fills the whole table with kUnknown first and then overwrites the named ids, so gaps such as 4
// still hold a valid string. Because it runs at compile time, a row whose id is NTYPE_ID_COUNT or
// more breaks the build instead of writing past the array.
constexpr std::array<const char*, NTYPE_ID_COUNT> make_names()
{
    std::array<const char*, NTYPE_ID_COUNT> a{};
    for (const char*& n : a)
        n = kUnknown;
    for (const NameRow& r : kNameRows)
        a[r.id] = r.name;
    return a;
}

constexpr auto kNames = make_names();

// Interval names by kind (bits 8 to 15 of the precision word).
constexpr const char* kIntervalNames[] = {
    "INTERVAL YEAR",   "INTERVAL YEAR TO MONTH",    "INTERVAL MONTH",        "INTERVAL DAY",
    "INTERVAL DAY TO HOUR", "INTERVAL DAY TO MINUTE", "INTERVAL DAY TO SECOND", "INTERVAL HOUR",
    "INTERVAL HOUR TO MINUTE", "INTERVAL HOUR TO SECOND", "INTERVAL MINUTE",  "INTERVAL MINUTE TO SECOND",
    "INTERVAL SECOND",
};
// Bound for indexing kIntervalNames. The kind comes from a full byte, 0 to 255, so it must be
// compared with this before use.
constexpr uint32_t kIntervalKinds = sizeof kIntervalNames / sizeof kIntervalNames[0];

bool oracle_mode()
{
    return global_dta_var.compat_mode == DTA_COMPAT_ORACLE;
}

// Reads the compatibility mode on each call, so the same type can print differently once the mode
// changes. The kNames entries for the DEC ids are fixed, which is why the name functions call this
// instead.
const char* dec_name()
{
    return oracle_mode() ? "NUMBER" : "DEC";
}

const char* varchar_name()
{
    return oracle_mode() ? "VARCHAR2" : "VARCHAR";
}


struct Keyword {
    const char* text;
    int32_t value;
};

// Linear search that ignores ASCII case and returns the value of the first match. A null name and
// a miss both give none, so each caller picks a value that no row of its table uses.
template <size_t N> int32_t lookup(const Keyword (&table)[N], const char* name, int32_t none)
{
    if (name == nullptr)
        return none;
    for (const Keyword& k : table)
        if (rvi::types::ntype_name_ieq(k.text, name))
            return k.value;
    return none;
}

// Many spellings share one id, so a name need not survive a round trip: DATETIME gives 16, which
// prints as TIMESTAMP, and BFILE gives plain 2. Interval forms collapse to 20 (year and month) or
// 21 (day to second); the exact kind comes from kIntervalKeywords. Matching is on the whole text,
// so a form with brackets matches only when they are empty.
constexpr Keyword kTypeKeywords[] = {
    {"ARR", 117}, {"BIGINT", 8}, {"BINARY", 17}, {"BLOB", 12}, {"BYTE", 5}, {"BIT", 3}, {"BOOL", 13},
    {"BOOLEAN", 13}, {"BINARY_INTEGER", 7}, {"BFILE", 2}, {"BINARY_FLOAT", 10}, {"CHAR", 0},
    {"CHARACTER", 0}, {"CLOB", 19}, {"CHAR VARYING", 2}, {"CHARACTER VARYING", 2}, {"DEC", 9},
    {"DECIMAL", 9}, {"DATETIME", 16}, {"DOUBLE", 11}, {"DOUBLE PRECISION", 11}, {"DATE", 14},
    {"DATETIME WITH TIME ZONE", 23}, {"FLOAT", 11}, {"INT", 7}, {"INTEGER", 7}, {"IMAGE", 12},
    {"INTERVAL YEAR", 20}, {"INTERVAL MONTH", 20}, {"INTERVAL YEAR TO MONTH", 20},
    {"INTERVAL YEAR() TO MONTH", 20}, {"INTERVAL DAY", 21}, {"INTERVAL HOUR", 21}, {"INTERVAL MINUTE", 21},
    {"INTERVAL SECOND", 21}, {"INTERVAL DAY() TO HOUR", 21}, {"INTERVAL DAY() TO MINUTE", 21},
    {"INTERVAL DAY() TO SECOND", 21}, {"INTERVAL HOUR() TO MINUTE", 21}, {"INTERVAL HOUR() TO SECOND", 21},
    {"INTERVAL MINUTE() TO SECOND", 21}, {"INTERVAL DAY TO HOUR", 21}, {"INTERVAL DAY TO MINUTE", 21},
    {"INTERVAL DAY TO SECOND", 21}, {"INTERVAL HOUR TO MINUTE", 21}, {"INTERVAL HOUR TO SECOND", 21},
    {"INTERVAL MINUTE TO SECOND", 21}, {"LONG", 8}, {"LONGVARBINARY", 12}, {"LONGVARCHAR", 19},
    {"MONEY", 9}, {"NUMERIC", 9}, {"NUMBER", 9}, {"NULL", 29}, {"NCHAR", 0}, {"NATIONAL CHARACTER", 0},
    {"NATIONAL CHAR", 0}, {"NVARCHAR", 2}, {"NVARCHAR2", 2}, {"NCHAR VARYING", 2},
    {"NATIONAL CHAR VARYING", 2}, {"NCHARACTER VARYING", 2}, {"NATIONAL CHARACTER VARYING", 2},
    {"OBJTYPE", 41}, {"PLS_INTEGER", 7}, {"REAL", 10}, {"ROWID", 28}, {"REF", 42}, {"RECORD", 121},
    {"SMALLINT", 6}, {"SHORT", 6}, {"STRING", 2}, {"SOUND", 12}, {"SARR", 122}, {"TIMESTAMP", 16},
    {"TIMESTAMP WITH LOCAL TIME ZONE", 16}, {"TINYINT", 5}, {"TIME", 15}, {"TEXT", 19},
    {"TIME WITH TIME ZONE", 22}, {"TIMESTAMP WITH TIME ZONE", 23}, {"UNKNOWN DATATYPE", 54},
    {"VARCHAR", 2}, {"VARCHAR2", 2}, {"VARBINARY", 18},
};

// The values are indexes into kIntervalNames, so the two tables must keep the same order. For
// example, INTERVAL DAY TO SECOND is 6 here and entry 6 there.
constexpr Keyword kIntervalKeywords[] = {
    {"INTERVAL YEAR", 0}, {"INTERVAL YEAR TO MONTH", 1}, {"INTERVAL YEAR() TO MONTH", 1},
    {"INTERVAL MONTH", 2}, {"INTERVAL DAY", 3}, {"INTERVAL DAY() TO HOUR", 4}, {"INTERVAL DAY TO HOUR", 4},
    {"INTERVAL DAY() TO MINUTE", 5}, {"INTERVAL DAY TO MINUTE", 5}, {"INTERVAL DAY() TO SECOND", 6},
    {"INTERVAL DAY TO SECOND", 6}, {"INTERVAL HOUR", 7}, {"INTERVAL HOUR() TO MINUTE", 8},
    {"INTERVAL HOUR TO MINUTE", 8}, {"INTERVAL HOUR() TO SECOND", 9}, {"INTERVAL HOUR TO SECOND", 9},
    {"INTERVAL MINUTE", 10}, {"INTERVAL MINUTE() TO SECOND", 11}, {"INTERVAL MINUTE TO SECOND", 11},
    {"INTERVAL SECOND", 12},
};
// One past the last kind, 12, so it cannot be mistaken for a real one; 0 would not do, as it means
// INTERVAL YEAR.
constexpr int32_t kNoInterval = 13;

constexpr Keyword kOraFloat[] = {{"FLOAT", 1}, {"DOUBLE PRECISION", 1}, {"REAL", 1}};

// Position is meaning here: the class id is NTYPE_CLSID_GEO_FIRST plus the index, so reordering
// entries changes the ids returned.
constexpr const char* kGeoNames[] = {
    "ST_GEOMETRY",   "ST_POINT",   "ST_CURVE",           "ST_LINESTRING",
    "ST_SURFACE",    "ST_POLYGON", "ST_GEOMCOLLECTION",  "ST_MULTIPOINT",
    "ST_MULTICURVE", "ST_MULTILINESTRING", "ST_MULTISURFACE", "ST_MULTIPOLYGON",
};
// Shares names with kGeoNames but at other positions: ST_POLYGON is entry 3 here and entry 5
// there. The caller must therefore choose the lookup that fits the set it wants.
constexpr const char* kGeo2Names[] = {
    "ST_GEOMETRY",       "ST_POINT",           "ST_LINESTRING",    "ST_POLYGON",
    "ST_MULTIPOINT",     "ST_MULTILINESTRING", "ST_MULTIPOLYGON",  "ST_GEOMETRYCOLLECTION",
    "ST_CIRCULARSTRING", "ST_COMPOUNDCURVE",   "ST_CURVEPOLYGON",  "ST_MULTICURVE",
    "ST_MULTISURFACE",   "ST_POLYHEDRALSURFACE", "ST_TRIANGLE",    "ST_TIN",
};
constexpr const char* kGeographyNames[] = {"ST_GEOGRAPHY"};
// Ties the table length to the id range, so adding a name without widening the range stops the
// build. The order of the names is not checked.
static_assert(sizeof kGeoNames / sizeof kGeoNames[0] == NTYPE_CLSID_GEO_LAST - NTYPE_CLSID_GEO_FIRST + 1);
static_assert(sizeof kGeo2Names / sizeof kGeo2Names[0] == NTYPE_CLSID_GEO2_LAST - NTYPE_CLSID_GEO2_FIRST + 1);

// Returns first plus the index of the match, or -1 for a null or unknown name. Unlike the keyword
// lookup, it follows the server's case setting: with GLOBAL_STR_CASE_SENSITIVE at 1, st_point does
// not match ST_POINT.
template <size_t N> int32_t geo_lookup(const char* const (&names)[N], uint32_t first, const char* name)
{
    if (name == nullptr)
        return -1;
    const bool exact = ini_value(Para::GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (size_t i = 0; i < N; i++)
        if (exact ? strcmp(names[i], name) == 0 : rvi::types::ntype_name_ieq(names[i], name))
            return static_cast<int32_t>(first + i);
    return -1;
}

// A host's name, cut to NTYPE_NAME_MAX bytes.
void put_name(char* out, const char* name, const char* none)
{
    // The fallback is used only when name is null, so a caller may pass a null none if its name is
    // sure to be set.
    const char* n = name != nullptr ? name : none;
    // strnlen stops at the limit, so the copy plus its terminator needs at most NTYPE_NAME_MAX + 1
    // bytes in out. The cut is by bytes and can fall inside a multibyte character.
    size_t len = strnlen(n, NTYPE_NAME_MAX);
    memcpy(out, n, len);
    out[len] = '\0';
}

// The result may point into the class descriptor rather than to a literal, so it must not be used
// after that descriptor is gone.
const char* cls_name(const ntype* t)
{
    const auto* c = static_cast<const ntype_cls*>(t->ext);
    return c != nullptr && c->name != nullptr ? c->name : "CLASS";
}

// Assumes out holds NTYPE_TEXT_BUF bytes, whatever the caller really passed. The result is
// snprintf's character count, not a status code, so callers that report status return their own 0.
int32_t put(char* out, const char* fmt, int v)
{
    return snprintf(out, NTYPE_TEXT_BUF, fmt, v);
}

} // namespace

extern "C" {

// Gives the bare name without length or scale. For ids whose meaning depends on the precision word
// the switch looks there first; the rest come from kNames after a range check.
const char* ntype_to_name(const ntype* t)
{
    switch (t->type) {
    case NTYPE_VARCHAR:
        return ntype_bfile(t) ? "BFILE" : varchar_name();
    case NTYPE_DEC:
        return t->prec == NTYPE_PREC_FLOAT ? "FLOAT" : dec_name();
    case NTYPE_DEC4: case NTYPE_DEC8:
        return dec_name();
    case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2:
        return t->prec & NTYPE_PREC_LOCAL_TZ ? "TIMESTAMP WITH LOCAL TIME ZONE" : "TIMESTAMP";
    case NTYPE_IVYM: case NTYPE_IVDT: {
        // The mask drops higher bits and the shift drops the low byte. A precision of 0x0604 gives
        // kind 6, INTERVAL DAY TO SECOND.
        const uint32_t kind = (t->prec >> 8) & 0xFF;
        return kind < kIntervalKinds ? kIntervalNames[kind] : kUnknown;
    }
    case NTYPE_CLASS:
        return cls_name(t);
    default:
        return t->type < NTYPE_ID_COUNT ? kNames[t->type] : kUnknown;
    }
}

// Has only the id, so details held in the precision word are lost: intervals come out as plain
// INTERVAL and a class as CLASS. NTYPE_DOUBLE is FLOAT here but DOUBLE in ntype_to_name.
const char* sqltype_to_name(uint16_t type)
{
    switch (type) {
    case NTYPE_VARCHAR:
        return varchar_name();
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return dec_name();
    case NTYPE_DOUBLE:
        return "FLOAT";
    default:
        return type < NTYPE_ID_COUNT ? kNames[type] : kUnknown;
    }
}

// Writes the type as it would be declared, with length, precision or scale, and returns 0 or
// DTA_EC_UNSUPPORTED. The buffer must hold NTYPE_TEXT_BUF bytes.
int32_t ntype_to_typedef_name(const ntype* t, char* out)
{
    // For timestamps the precision word also carries flag bits, so the fractional digits must be
    // masked out before printing.
    const int frac = t->prec & NTYPE_PREC_FRAC_MASK;
    // Leaves an empty string behind for types that end in the default branch.
    out[0] = '\0';
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD:
        put(out, "CHAR(%d)", t->len);
        return 0;
    case NTYPE_VARCHAR:
        if (ntype_bfile(t))
            strcpy(out, "BFILE");
        else
            put(out, "VARCHAR(%d)", t->len);
        return 0;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        // The order of these tests matters: a zero length means NUMBER whatever the precision
        // holds, and the float marker must be caught before the last branch would print it as a
        // scale. Length 10 gives DEC(10) with precision 0 and DEC(10, 2) with precision 2.
        if (t->len == 0)
            strcpy(out, "NUMBER");
        else if (t->prec == 0)
            put(out, "DEC(%d)", t->len);
        else if (t->prec == NTYPE_PREC_FLOAT)
            put(out, "FLOAT(%d)", t->len);
        else
            snprintf(out, NTYPE_TEXT_BUF, "DEC(%d, %d)", t->len, t->prec);
        return 0;
    case NTYPE_REAL:
        strcpy(out, ini_value(Para::NUMBER_MODE) == 1 ? "BINARY_FLOAT" : "REAL");
        return 0;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BIGINT:
    case NTYPE_DOUBLE: case NTYPE_BLOB: case NTYPE_BOOLEAN: case NTYPE_DATE: case NTYPE_TEXT: case NTYPE_ROWID:
        strcpy(out, kNames[t->type]);
        return 0;
    case NTYPE_TIME:
        put(out, "TIME(%d)", t->prec);
        return 0;
    case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2:
        // The local time zone flag is tested first, so it wins if the date flag is set as well.
        if (t->prec & NTYPE_PREC_LOCAL_TZ)
            put(out, "TIMESTAMP(%d) WITH LOCAL TIME ZONE", frac);
        else if (t->prec & NTYPE_PREC_ORA_DATE)
            strcpy(out, "DATE");
        else
            put(out, "DATETIME(%d)", frac);
        return 0;
    case NTYPE_BINARY:
        put(out, "BINARY(%d)", t->len);
        return 0;
    case NTYPE_VARBINARY:
        put(out, "VARBINARY(%d)", t->len);
        return 0;
    case NTYPE_IVYM: case NTYPE_IVDT:
        // A type word of no interval kind has no declaration text.
        return interval_ntype_to_name(t->prec, out) > 0 ? 0 : DTA_EC_UNSUPPORTED;
    case NTYPE_TIME_TZ:
        put(out, "TIME(%d) WITH TIME ZONE", t->prec);
        return 0;
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        put(out, "DATETIME(%d) WITH TIME ZONE", t->prec);
        return 0;
    default:
        return DTA_EC_UNSUPPORTED;
    }
}

// Sets udt to 1 for types printed by their own name and to 0 for built-in ones. A non-zero plain
// asks for the bare name; otherwise the declared form is written, with decl_len affecting VARCHAR
// alone.
int32_t ntype_get_para_type_str(const ntype* t, char* out, int32_t* udt, int32_t plain, uint16_t decl_len)
{
    const ntype_comp* comp = rvi::types::ntype_comp_of(t);
    switch (t->type) {
    case NTYPE_ARR: case NTYPE_RECORD: case NTYPE_SARR:
        *udt = 1;
        // An array or record without a descriptor or name falls back to its generic name, such as
        // ARR.
        put_name(out, comp != nullptr ? comp->name : nullptr, kNames[t->type]);
        return 0;
    case NTYPE_CLASS: {
        const auto* c = static_cast<const ntype_cls*>(t->ext);
        *udt = c != nullptr && (c->cls_id == NTYPE_CLSID_CURSOR || c->cls_id == 5) ? 0 : 1;
        put_name(out, cls_name(t), nullptr);
        return 0;
    }
    default:
        break;
    }
    *udt = 0;
    if (plain) {
        put_name(out, ntype_to_name(t), nullptr);
        return 0;
    }
    // BFILE shares the VARCHAR id but has no length to show, so it goes on to
    // ntype_to_typedef_name. The count returned by the length helper is dropped because this
    // function returns a status.
    if (t->type == NTYPE_VARCHAR && !ntype_bfile(t)) {
        ntype_get_char_org_len(nullptr, t->len, decl_len, out);
        return 0;
    }
    return ntype_to_typedef_name(t, out);
}

// A declared length that differs from the stored one is printed as is. If they are equal and
// LENGTH_IN_CHAR is on, bytes are turned into characters: 100 becomes VARCHAR(25) with charset 1
// and VARCHAR(50) otherwise. The result is the text length.
int32_t ntype_get_char_org_len(const void* unused, uint16_t len, uint16_t decl_len, char* out)
{
    uint32_t n = len;
    if (decl_len != len)
        n = decl_len;
    else if (ini_value(Para::LENGTH_IN_CHAR) != 0)
        n = ini_value(Para::GLOBAL_CHARSET) == 1 ? len >> 2 : len >> 1;
    return put(out, "VARCHAR(%d)", static_cast<int>(n));
}

uint16_t ntype_length_char2byte(uint16_t chars)
{
    // Bytes per character: 4 for UTF-8, 2 for the other non-zero sets; with
    // the default set, 2 under LENGTH_IN_CHAR, else 4.
    const int32_t charset = ini_value(Para::GLOBAL_CHARSET);
    uint32_t per_char;
    if (charset != 0)
        per_char = charset == 1 ? 4 : 2;
    else
        per_char = ini_value(Para::LENGTH_IN_CHAR) != 0 ? 2 : 4;
    // Comparing before multiplying keeps the product within 16 bits. At 4 bytes per character,
    // 8190 gives 32760, while 8191 and above give the cap of 32767; at 2 bytes the cap starts at
    // 16383.
    if ((chars & 0x8000) != 0 || chars >= 32767 / per_char)
        return 32767;
    return static_cast<uint16_t>(chars * per_char);
}

int32_t ntype_from_name(const char* name)
{
    if (name == nullptr)
        return -1;
    // Quick reject before the linear search: the keywords all start with a letter from A to V, and
    // an empty string fails here too. A new keyword starting with W or later would need this range
    // widened.
    const int first = zvupper(name[0]);
    if (first < 'A' || first > 'V')
        return -1;
    return lookup(kTypeKeywords, name, -1);
}

int32_t ntype_name_is_ora_float(const char* name)
{
    return lookup(kOraFloat, name, 0);
}

// Under NUMBER_MODE 1 the names FLOAT, DOUBLE PRECISION and REAL become NTYPE_DEC, so this test
// must come before the general table, which would give 11 for the first two and 10 for REAL.
int32_t ntype_from_name_for_sys(const char* name)
{
    if (ini_value(Para::NUMBER_MODE) == 1 && ntype_name_is_ora_float(name))
        return NTYPE_DEC;
    return ntype_from_name(name);
}

// Returns 1 when the type agrees with the mode. A float DEC needs a non-zero NUMBER_MODE; any
// other type fails only when the mode is 1 and the name is one that ntype_from_name_for_sys would
// turn into DEC.
int32_t ntype_number_mode_match(const ntype* t, const char* name)
{
    const int32_t mode = ini_value(Para::NUMBER_MODE);
    if (ntype_is_float_dec(t))
        return mode != 0 ? 1 : 0;
    return mode == 1 && ntype_name_is_ora_float(name) ? 0 : 1;
}

// Companion to ntype_from_name, which keeps only 20 or 21 for an interval. A null or unknown name
// gives 13, not the -1 used by the type lookup.
int32_t ntype_interval_qua_from_name(const char* name)
{
    return lookup(kIntervalKeywords, name, kNoInterval);
}

int32_t ntype_get_geo_clsid_by_name(const char* name)
{
    return geo_lookup(kGeoNames, NTYPE_CLSID_GEO_FIRST, name);
}

// ST_GEOGRAPHY has a class id of its own outside the run covered by kGeo2Names, hence the second
// search after a miss.
int32_t ntype_get_geo2_clsid_by_name(const char* name)
{
    const int32_t id = geo_lookup(kGeo2Names, NTYPE_CLSID_GEO2_FIRST, name);
    if (id >= 0)
        return id;
    return geo_lookup(kGeographyNames, NTYPE_CLSID_GEOGRAPHY, name);
}

} // extern "C"

namespace rvi::types {

// Folds only ASCII a to z, so the result does not depend on the locale and other bytes must match
// exactly. Neither pointer may be null; lookup and geo_lookup check the name before calling.
bool ntype_name_ieq(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        // Also stops the loop when one string ends early: INT against INTEGER differs at the
        // fourth character, terminator against E, so a prefix is no match and neither string is
        // read past its end.
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

} // namespace rvi::types
