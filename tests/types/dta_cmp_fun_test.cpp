// Value-cell comparators: the status rules of every family, the value
// orders that have traps (NaN, zones, blanks, JSON and LOB hooks), the tail
// rule of texts of different stored length, the tables and lookups, order
// properties over random cells, and SQLite's ORDER BY as a reference.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef RVI_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include "calc/date_value.h"
#include "types/dop.h"
#include "types/dop_samples.h"
#include "types/dta_cmp.h"
#include "types/dta_cmp_fun.h"
#include "types/dta_cmp_values.h"
#include "types/dta_var.h"
#include "types/nblob.h"

namespace rvi_t_dta_cmp_fun_test {

using dtatest::CellTest;
using std::string;

using Cmp = CellTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Narrows a size to the 32-bit length that the string calls take. The 65,537-byte text of
// RowidsAndBinaries is far below that bound.
uint32_t u(const string& s)
{
    return static_cast<uint32_t>(s.size());
}

// Every plain comparator with its descending twin (null where there is none).
struct Family {
    // The id of the cells on which the pair is tried. A comparator may serve further ids, which
    // desc_of finds through the function and not through this field.
    uint16_t type;
    dta_cmp_fn plain, desc;
};

// ROWID has two rows because it has two orders, one that looks at the partition and one that does
// not. No plain comparator stands in two rows, so the first match that desc_of takes is the sole
// one.
const Family kFamilies[] = {
    {NTYPE_CHAR, dta_cmp_str, dta_cmp_str_desc},
    {NTYPE_VARCHAR, dta_cmp_str_with_blank, dta_cmp_str_desc_with_blank},
    {NTYPE_INT, dta_cmp_int, dta_cmp_int_desc},
    {NTYPE_BIGINT, dta_cmp_int64, dta_cmp_int64_desc},
    {NTYPE_DEC, dta_cmp_dec, dta_cmp_dec_desc},
    {NTYPE_REAL, dta_cmp_float, dta_cmp_float_desc},
    {NTYPE_DOUBLE, dta_cmp_double, dta_cmp_double_desc},
    {NTYPE_BLOB, dta_cmp_blob, nullptr},
    {NTYPE_TEXT, dta_cmp_clob, nullptr},
    {NTYPE_DATE, dta_cmp_date, dta_cmp_date_desc},
    {NTYPE_TIME, dta_cmp_time, dta_cmp_time_desc},
    {NTYPE_TIMESTAMP, dta_cmp_timestamp, dta_cmp_timestamp_desc},
    {NTYPE_TIME_TZ, dta_cmp_time_tz, dta_cmp_time_tz_desc},
    {NTYPE_DATETIME_TZ, dta_cmp_datetime_tz, dta_cmp_datetime_tz_desc},
    {NTYPE_VARBINARY, dta_cmp_bin, dta_cmp_bin_desc},
    {NTYPE_IVYM, dta_cmp_ivym, dta_cmp_ivym_desc},
    {NTYPE_IVDT, dta_cmp_ivdt, dta_cmp_ivdt_desc},
    {NTYPE_ROWID, dta_cmp_rowid, dta_cmp_rowid_desc},
    {NTYPE_ROWID, dta_cmp_real_rowid, dta_cmp_real_rowid_desc},
};

// The descending comparator without NULL handling of a type, null for none.
dta_cmp_fn bare_desc_of(uint16_t type)
{
    // The grouping has to follow the table of bare ascending comparators: ids that share an entry
    // there share a descending one here, since the property test expects each to be the reverse of
    // the other. Types that fall to the default, such as VARBINARY, skip that check.
    switch (type) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_NOPAD:
    case NTYPE_VARCHAR: return dta_cmp_str_desc_without_nullflag;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT: return dta_cmp_int_desc_without_nullflag;
    case NTYPE_BIGINT: return dta_cmp_int64_desc_without_nullflag;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8: return dta_cmp_dec_desc_without_nullflag;
    case NTYPE_REAL: return dta_cmp_float_desc_without_nullflag;
    case NTYPE_DOUBLE: return dta_cmp_double_desc_without_nullflag;
    case NTYPE_DATE: return dta_cmp_date_desc_without_nullflag;
    case NTYPE_TIME: return dta_cmp_time_desc_without_nullflag;
    case NTYPE_TIMESTAMP:
    case NTYPE_TIMESTAMP2: return dta_cmp_timestamp_desc_without_nullflag;
    case NTYPE_TIME_TZ: return dta_cmp_time_tz_desc_without_nullflag;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ: return dta_cmp_datetime_tz_desc_without_nullflag;
    case NTYPE_IVYM: return dta_cmp_ivym_desc_without_nullflag;
    case NTYPE_IVDT: return dta_cmp_ivdt_desc_without_nullflag;
    default: return nullptr;
    }
}

// The descending comparator of a type id (the table's plain one reversed).
dta_cmp_fn desc_of(uint16_t type)
{
    // Matches on the function in the table, so one family row serves all ids that share it: ids 16
    // and 26 both hold dta_cmp_timestamp and both get dta_cmp_timestamp_desc. The type is used as
    // an index and must lie within the table.
    for (const Family& f : kFamilies)
        if (f.plain == dta_cmp_fun_cluster[type])
            return f.desc;
    return nullptr;
}

TEST_F(Cmp, StatusesDecideBeforeValuesInEveryPlainAndDescendingComparator)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(testing::Message() << "type " << f.type);
        dop_data* null_cell = cell(f.type);
        dop_data* value = smp(f.type).cell;
        dop_data* lowest = smp(f.type).cell;
        // The cell keeps its value bytes, so the status alone has to place it below the values.
        lowest->status = DOP_LOWEST;
        struct Row {
            const dop_data *a, *b;
            int32_t want;
        };
        // The order is NULL, then lowest, then any value. The same answers are expected of the
        // descending twins: they reverse values and not statuses, so NULL and lowest still come
        // first there.
        const Row rows[] = {
            {null_cell, null_cell, 0}, {null_cell, value, -1}, {value, null_cell, 1}, {lowest, null_cell, 1},
            {null_cell, lowest, -1},   {lowest, lowest, 0},    {lowest, value, -1},  {value, lowest, 1},
        };
        for (dta_cmp_fn fn : {f.plain, f.desc}) {
            if (fn == nullptr)
                continue;
            for (const Row& r : rows)
                EXPECT_EQ(fn(&env, r.a, r.b, 0), r.want) << (fn == f.desc ? "desc " : "plain ") << r.a->status
                                                         << " vs " << r.b->status;
        }
    }
    // The bound markers count as values; the bare families do not look at
    // statuses at all.
    dop_data* a = cell(NTYPE_INT);
    dop_data* b = cell(NTYPE_INT);
    a->i.v = 5;
    b->i.v = 7;
    a->status = DOP_MAX_BOUND;
    b->status = DOP_MIN_BOUND;
    EXPECT_EQ(dta_cmp_int(&env, a, b, 0), -1);
    // a is now NULL by its status, yet its value bytes still hold 5. The bare comparators must
    // answer from 5 < 7, so their callers have to sort out NULLs beforehand.
    a->status = DOP_NULL;
    for (dta_cmp_fn fn : {dta_cmp_int_without_nullflag, dta_cmp_int_not_null})
        EXPECT_EQ(fn(&env, a, b, 0), -1);
    EXPECT_EQ(dta_cmp_int_desc_without_nullflag(&env, a, b, 0), 1);
}

TEST_F(Cmp, RealsPutNaNLastAscendingAndFirstDescendingAndZerosAreEqual)
{
    struct Row {
        double a, b;
        int32_t plain;
    };
    // The wanted answers are for ascending order. NaN ties with itself and lies above infinity,
    // which the < operator can't give, as it is false whenever a NaN takes part.
    const Row rows[] = {{kNaN, 1.0, 1}, {1.0, kNaN, -1}, {kNaN, kNaN, 0}, {-0.0, 0.0, 0},
                        {-INFINITY, -1e300, -1}, {kNaN, INFINITY, 1}, {2.5, 2.5, 0}};
    dop_data* a = cell(NTYPE_DOUBLE);
    dop_data* b = cell(NTYPE_DOUBLE);
    dop_data* fa = cell(NTYPE_REAL);
    dop_data* fb = cell(NTYPE_REAL);
    // Set once, because the comparators with NULL handling look at the status before the value;
    // the loop below replaces just the values.
    for (dop_data* c : {a, b, fa, fb})
        c->status = DOP_VALUE;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b);
        a->d.v = r.a;
        b->d.v = r.b;
        fa->f.v = static_cast<float>(r.a);
        fb->f.v = static_cast<float>(r.b);
        EXPECT_EQ(dta_cmp_double(&env, a, b, 0), r.plain);
        EXPECT_EQ(dta_cmp_double_desc(&env, a, b, 0), -r.plain);
        EXPECT_EQ(dta_cmp_double_without_nullflag(&env, a, b, 0), r.plain);
        EXPECT_EQ(dta_cmp_double_desc_without_nullflag(&env, a, b, 0), -r.plain);
        const int32_t fr = r.a == -INFINITY ? -1 : r.plain; // -1e300 is -inf as a float
        // Narrowed to float, both sides of the -INFINITY row are minus infinity and tie. The other
        // rows give the same answer as for doubles.
        EXPECT_EQ(dta_cmp_float(&env, fa, fb, 0), r.a == -INFINITY ? 0 : fr);
        EXPECT_EQ(dta_cmp_float_desc(&env, fa, fb, 0), r.a == -INFINITY ? 0 : -fr);
    }
}

// A time of day with its zone offset in minutes. The date is the same for all such values, so it
// can't decide a comparison.
zvtime at(int32_t h, int32_t mi, int16_t tz)
{
    return dtatest::dt(1900, 1, 1, h, mi, 0, 0, tz);
}

TEST_F(Cmp, TimeWithZoneTakesEightHoursForAMissingZoneAndIsNotTransitiveAcrossZones)
{
    dop_data* a = cell(NTYPE_TIME_TZ);
    dop_data* b = cell(NTYPE_TIME_TZ);
    dop_data* c = cell(NTYPE_TIME_TZ);
    for (dop_data* x : {a, b, c})
        x->status = DOP_VALUE;
    a->dt.v = at(8, 0, ZVTIME_TZ_NONE);
    b->dt.v = at(0, 0, 0);
    EXPECT_EQ(dta_cmp_time_tz(&env, a, b, 0), 0) << "08:00 without a zone is 00:00 UTC";
    // Not the session's zone: the rule is fixed.
    env.sess_attached = 1;
    env.sess_tz = -300;
    EXPECT_EQ(dta_cmp_time_tz(&env, a, b, 0), 0);
    env.sess_attached = 0;
    // One minute later: a still stands for 00:00 UTC and b for 00:01, so a comes first.
    b->dt.v = at(0, 1, 0);
    EXPECT_EQ(dta_cmp_time_tz(&env, a, b, 0), -1);
    EXPECT_EQ(dta_cmp_time_tz_desc(&env, a, b, 0), 1);

    // Kept as it is: equal zones compare local fields, different zones the
    // UTC time of day, so three values can form a cycle.
    a->dt.v = at(0, 30, 60); // 23:30 UTC
    b->dt.v = at(23, 0, 0);  // 23:00 UTC
    c->dt.v = at(1, 0, 60);  // 00:00 UTC
    // a and c share a zone, so local 00:30 comes before 01:00. c and b are compared in UTC, 00:00
    // before 23:00, and so are b and a, 23:00 before 23:30. The result is a < c < b < a, so values
    // of mixed zones have no well-defined sorted order.
    EXPECT_EQ(dta_cmp_time_tz(&env, a, c, 0), -1);
    EXPECT_EQ(dta_cmp_time_tz(&env, c, b, 0), -1);
    EXPECT_EQ(dta_cmp_time_tz(&env, b, a, 0), -1);

    // TIMESTAMP ignores zones, TIMESTAMP WITH TIME ZONE compares instants.
    dop_data* s = cell(NTYPE_DATETIME_TZ);
    dop_data* t = cell(NTYPE_DATETIME_TZ);
    s->status = t->status = DOP_VALUE;
    // 10:00 at 120 minutes is 08:00 UTC, the same instant as t. The TIMESTAMP comparator sees the
    // local 10:00 against 08:00 and answers 1.
    s->dt.v = dtatest::dt(2000, 1, 1, 10, 0, 0, 0, 120);
    t->dt.v = dtatest::dt(2000, 1, 1, 8, 0, 0, 0, 0);
    EXPECT_EQ(dta_cmp_datetime_tz(&env, s, t, 0), 0);
    EXPECT_EQ(dta_cmp_timestamp(&env, s, t, 0), 1);
}

// A test JSON host: remembers its arguments and answers what it is told.
struct JsonHost {
    // Static because the hook is a plain function pointer and has no object to carry state. The
    // values outlast a test, so each test that uses the host must set them first.
    static inline int32_t answer = 0, code = 0, calls = 0;
    static inline const void* seen_a = nullptr;
    static int32_t cmp(exec_env*, const void* a, void* ea, const void*, void* eb, int32_t* result)
    {
        calls++;
        seen_a = a;
        EXPECT_EQ(ea, nullptr);
        EXPECT_EQ(eb, nullptr);
        EXPECT_EQ(*result, 2) << "the result cell is preset to 2";
        // With a negative code the preset result stays untouched, so the caller's answer shows
        // what it makes of a failed call: the row with code -6000 expects 2.
        if (code >= 0)
            *result = answer;
        return code;
    }
};

TEST_F(Cmp, JsonFlagSendsStringsToTheHostAfterTheNullTest)
{
    JsonHost::answer = JsonHost::code = JsonHost::calls = 0;
    dop_data* a = text(NTYPE_VARCHAR, "{\"a\":1}");
    dop_data* b = text(NTYPE_VARCHAR, "{\"a\":2}");
    dop_data* n = cell(NTYPE_VARCHAR);
    for (dta_cmp_fn fn : {dta_cmp_str, dta_cmp_str_with_blank, dta_cmp_str_desc, dta_cmp_str_desc_with_blank}) {
        // Without a host, 2 is the answer in both directions. It lies outside the -1, 0 and 1 of
        // an ordinary comparison, so callers that pass the JSON flag have to expect it.
        EXPECT_EQ(fn(&env, a, b, DTA_CMP_FLAG_JSON), 2) << "no JSON host";
        EXPECT_EQ(fn(&env, n, b, DTA_CMP_FLAG_JSON), -1) << "the NULL test comes first";
        // Without the JSON flag the same cells compare as plain bytes, where the 1 in a sorts
        // before the 2 in b; the two descending forms turn that around.
        EXPECT_EQ(fn(&env, a, b, 0x100), fn == dta_cmp_str || fn == dta_cmp_str_with_blank ? -1 : 1);
    }
    install(dtatest::DtaHost{}.set(DTA_HOOK_JSON_CMP, JsonHost::cmp));
    struct Row {
        dta_cmp_fn fn;
        int32_t answer, code, want;
    };
    // The descending forms swap 1 and -1 and leave other answers alone: 0 stays 0 and 5 stays 5.
    // The row with a negative code gives 2 even though the host was told to answer 1.
    const Row rows[] = {
        {dta_cmp_str, 1, 0, 1},       {dta_cmp_str_desc, 1, 0, -1},   {dta_cmp_str_desc_with_blank, -1, 0, 1},
        {dta_cmp_str_desc, 0, 0, 0},  {dta_cmp_str_desc, 5, 0, 5},    {dta_cmp_str, 1, -6000, 2},
        {dta_cmp_str_with_blank, -1, 0, -1},
    };
    for (const Row& r : rows) {
        JsonHost::answer = r.answer;
        JsonHost::code = r.code;
        EXPECT_EQ(r.fn(&env, a, b, DTA_CMP_FLAG_JSON), r.want) << r.answer << " " << r.code;
    }
    // The host is handed the cell itself and not a copy of its text.
    EXPECT_EQ(JsonHost::seen_a, a);
    // The bare string comparators never ask the host.
    const int32_t calls = JsonHost::calls;
    EXPECT_EQ(dta_cmp_str_without_nullflag(&env, a, b, DTA_CMP_FLAG_JSON | 0x100), -1);
    EXPECT_EQ(JsonHost::calls, calls);
    // dta_cmp_json itself, with extras and the descending switch.
    JsonHost::answer = -1;
    JsonHost::code = 0;
    EXPECT_EQ(dta_cmp_json(&env, a, nullptr, b, nullptr, 0), -1);
    // The last argument is the descending switch: it turns the host's -1 into 1.
    EXPECT_EQ(dta_cmp_json(&env, a, nullptr, b, nullptr, 1), 1);
    EXPECT_EQ(dta_cmp_json(&env, a, nullptr, n, nullptr, 1), 1) << "NULL first whatever the direction";
}

// A test LOB host.
struct LobHost {
    // mode starts at -1, a value that neither LOB comparator passes, so a 0 seen later must come
    // from a call.
    static inline int32_t answer = 0, code = 0, mode = -1, calls = 0;
    static inline uint64_t limits = 0;
    static inline string bytes_a;
    static int32_t cmp(exec_env*, void*, void*, nstr* a, nstr*, uint64_t lim, int32_t z1, int32_t z2, int32_t m,
                       int32_t* result)
    {
        calls++;
        limits = lim;
        mode = m;
        // Copies the bytes while the call runs, so the check made after it does not depend on how
        // long the value handed in lives.
        bytes_a.assign(rvi::types::nstr_bytes(a), a->len);
        EXPECT_EQ(z1, 0);
        EXPECT_EQ(z2, 0);
        *result = answer;
        return code;
    }
};

TEST_F(Cmp, LobValuesAreEqualUnlessASessionAndAHostCompareThem)
{
    LobHost::answer = LobHost::code = LobHost::calls = 0;
    LobHost::mode = -1;
    dop_data* a = text(NTYPE_BLOB, "left");
    dop_data* b = text(NTYPE_BLOB, "right");
    for (dta_cmp_fn fn : {dta_cmp_blob, dta_cmp_clob, dta_cmp_blob_without_nullflag, dta_cmp_clob_without_nullflag})
        EXPECT_EQ(fn(&env, a, b, 0), 0) << "no session, no host";
    env.sess_attached = 1;
    EXPECT_EQ(dta_cmp_blob(&env, a, b, 0), 0) << "no host";
    install(dtatest::DtaHost{}.set(DTA_HOOK_LOB_CMP, LobHost::cmp));
    env.sess_attached = 0;
    EXPECT_EQ(dta_cmp_blob(&env, a, b, 0), 0) << "a host but no session";
    // The host has not been reached so far, so the zeros above are the fallback for a missing
    // session or hook and not an answer of the host.
    EXPECT_EQ(LobHost::calls, 0);
    env.sess_attached = 1;
    LobHost::answer = -1;
    EXPECT_EQ(dta_cmp_blob(&env, a, b, 0), -1);
    EXPECT_EQ(LobHost::mode, 0);
    EXPECT_EQ(LobHost::limits, 0x00000018FFFFFFFFull);
    EXPECT_EQ(LobHost::bytes_a, "left");
    // A LOB answer is brought down to its sign, so 7 comes out as 1, whereas the descending JSON
    // comparator passes a 5 through unchanged.
    LobHost::answer = 7;
    EXPECT_EQ(dta_cmp_clob_without_nullflag(&env, a, b, 0), 1);
    // mode tells the host which comparator is asking: 0 came from the BLOB one above, 1 comes from
    // the CLOB one.
    EXPECT_EQ(LobHost::mode, 1);
    LobHost::code = -503;
    // The host still writes 7 into the result here, so the 0 shows that the code is looked at
    // before the answer. A caller can't tell this failure from equal values.
    EXPECT_EQ(dta_cmp_clob(&env, a, b, 0), 0) << "a failing host gives 0";
    LobHost::code = 0;
    // The NULL test still comes first.
    EXPECT_EQ(dta_cmp_blob(&env, cell(NTYPE_BLOB), b, 0), -1);
}

struct Phase2Row {
    // A text is given as its stored bytes plus a number of trailing blanks that are counted and
    // not stored. off and on are the answers with the blank rule switched off and on.
    string a;
    uint32_t blanks_a;
    string b;
    uint32_t blanks_b;
    int32_t off, on;
};

TEST_F(Cmp, TailRuleOfDifferentLengths)
{
    const Phase2Row rows[] = {
        // a's first blank meets b's blank, its second the TAB, which sorts below a blank.
        {"a", 2, "a \t", 0, -1, 1},
        {"a", 2, "a x", 0, -1, -1},     // x sorts above a blank
        {"a", 1, "a  ", 0, -1, -1},     // a's blanks run out
        {"a", 5, "a  ", 0, -1, -1},     // b's bytes run out
        {"a", 2, "a \x80", 0, -1, -1},  // bytes are unsigned: 0x80 is above a blank
        {"a \t", 0, "a", 2, 1, -1},     // the mirror
        {"a x", 0, "a", 2, 1, 1},
    };
    for (const auto& r : rows) {
        // With both settings off, the text with fewer stored bytes comes first and the blank
        // counts play no part: \"a\" with 2 blanks has 1 stored byte against 3 and gives -1.
        global_dta_var.varchar_blank_cmp = 0;
        global_dta_var.varchar_blank_cmp2 = 0;
        EXPECT_EQ(dta_str_cmp_phase2(r.a.data(), u(r.a), r.blanks_a, r.b.data(), u(r.b), r.blanks_b), r.off) << r.b;
        // Either setting alone must switch the rule on. Each round sets one of them to 1 and the
        // other to 0.
        for (int word : {2, 11}) {
            global_dta_var.varchar_blank_cmp = word == 2;
            global_dta_var.varchar_blank_cmp2 = word == 11;
            EXPECT_EQ(dta_str_cmp_phase2(r.a.data(), u(r.a), r.blanks_a, r.b.data(), u(r.b), r.blanks_b), r.on)
                << r.b << " word " << word;
        }
    }
    global_dta_var.varchar_blank_cmp = 2;
    global_dta_var.varchar_blank_cmp2 = 0;
    EXPECT_EQ(dta_str_cmp_phase2("a", 1, 2, "a \t", 3, 0), -1) << "only the value 1 switches it on";

    // Through the string comparators: a = "a" and 2 blanks, b = "a \t".
    dop_data* a = text(NTYPE_VARCHAR, "a  ");
    dop_data* b = cell(NTYPE_VARCHAR);
    // Assigned as binary so that the blank and the TAB are both stored as bytes; a text assignment
    // moves trailing blanks into the count, as a shows.
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &b->str, 3, "a \t"), 0);
    ASSERT_EQ(a->str.n_blanks, 2u);
    global_dta_var.varchar_blank_cmp = 1;
    // The first counted blank of a meets the stored blank of b, the second meets the TAB, which is
    // lower, so a is the greater. With the rule off, the last check of this test falls back to 1
    // stored byte against 3 and gives -1.
    EXPECT_EQ(dta_cmp_str(&env, a, b, 0x100), 1);
    EXPECT_EQ(dta_cmp_str_desc(&env, a, b, 0x100), -1);
    EXPECT_EQ(dta_cmp_str_without_nullflag(&env, a, b, 0x100), 1);
    global_dta_var.varchar_blank_cmp = 0;
    EXPECT_EQ(dta_cmp_str(&env, a, b, 0x100), -1);
}

TEST_F(Cmp, TextsEqualButForBlanksAreEqualOrOrderedByBlankCount)
{
    dop_data* a = text(NTYPE_CHAR, "ab ");
    dop_data* b = text(NTYPE_CHAR, "ab   ");
    // Cleared first, so that the bit found below can come from this comparison alone.
    env.flags = 0;
    EXPECT_EQ(dta_cmp_str(&env, a, b, 0x100), 0);
    EXPECT_EQ(env.flags & DTA_CMP_FLAG_BLANK_DIFF, DTA_CMP_FLAG_BLANK_DIFF) << "reported to the context";
    // Both texts store \"ab\" and differ in 1 blank against 3, so the blank-aware order puts the
    // first one lower where the plain order calls them equal.
    EXPECT_EQ(dta_cmp_str_with_blank(&env, a, b, 0x100), -1);
    EXPECT_EQ(dta_cmp_str_desc_with_blank(&env, a, b, 0x100), 1);
    EXPECT_EQ(dta_cmp_str_with_blank_without_nullflag(&env, a, b, 0x100), -1);
    // Case-blind through the low flag bits.
    dop_data* up = text(NTYPE_CHAR, "AB");
    // Under 0x200 the letters match without regard to case, and the blank after \"ab\" does not
    // count. Under 0x100 the byte of A, 0x41, sorts below that of a, 0x61.
    EXPECT_EQ(dta_cmp_str(&env, up, a, 0x200), 0);
    EXPECT_EQ(dta_cmp_str(&env, up, a, 0x100), -1);
}

TEST_F(Cmp, RowidsAndBinaries)
{
    dop_data* a = cell(NTYPE_ROWID);
    dop_data* b = cell(NTYPE_ROWID);
    a->status = b->status = DOP_VALUE;
    a->rowid.v = zvrd{1, 7, 42};
    b->rowid.v = zvrd{1, 3, 42};
    EXPECT_EQ(dta_cmp_real_rowid(&env, a, b, 0), 0) << "the partition is not looked at";
    EXPECT_EQ(dta_cmp_rowid(&env, a, b, 0), 1);
    b->rowid.v = zvrd{9, 0, -1};
    // An unsigned comparison would make -1 the largest number and give the opposite answer. The
    // first part, 1 against 9, does not turn the result either.
    EXPECT_EQ(dta_cmp_real_rowid(&env, a, b, 0), 1) << "row numbers are signed";
    EXPECT_EQ(dta_cmp_real_rowid_desc(&env, a, b, 0), -1);

    // Binaries: unsigned bytes, shorter first; compatibility mode 3 drops
    // trailing zero bytes.
    dop_data* x = cell(NTYPE_VARBINARY);
    dop_data* y = cell(NTYPE_VARBINARY);
    // The length is passed explicitly, because the zero byte would end the text for a function
    // that looks for a terminator.
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &x->str, 2, "\x01\x00"), 0);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &y->str, 1, "\x01"), 0);
    EXPECT_EQ(dta_cmp_bin(&env, x, y, 0), 1);
    EXPECT_EQ(dta_cmp_bin_desc(&env, x, y, 0), -1);
    EXPECT_EQ(dta_cmp_bin_without_nullflag(&env, x, y, 0), 1);
    global_dta_var.compat_mode = DTA_COMPAT_MSSQL;
    EXPECT_EQ(dta_cmp_bin(&env, x, y, 0), 0);
    EXPECT_EQ(dta_cmp_bin_without_nullflag(&env, x, y, 0), 0);
    // The mode is global and is put back at once, so that the comparison below runs under the
    // default rules.
    global_dta_var.compat_mode = 0;
    // The bare binary order takes lengths as 16 bits: 65,537 bytes count as 1.
    string big(65537, 'q');
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &x->str, u(big), big.data()), 0);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &y->str, 1, "q"), 0);
    // 65,537 is 65,536 + 1, so the low 16 bits of the length are 1 and a single q is compared with
    // a single q.
    EXPECT_EQ(dta_cmp_bin_without_nullflag(&env, x, y, 0), 0);
}

// A B-tree pointer cell is 6 bytes and no more: cells of exactly that size
// on the heap let the sanitizer see any read past them.
// The cell has no status word: a first word of 0 or 3 is part of the
// pointer (a file number of 0), never NULL or "lowest".
TEST_F(Cmp, BtreePointersCompareTheirSixBytesUnsigned)
{
    struct Row {
        uint8_t a[6], b[6];
        int32_t want; // plain; the descending form reverses it
        const char* why;
    };
    // The row marked \"byte order\" tells two methods apart: read as little-endian words, 01 02 is
    // 0x0201 and the greater, while byte by byte 1 comes before 2 and gives -1. The rows with 0 or
    // 3 in front catch a comparator that reads a status.
    const Row rows[] = {
        {{1, 0, 0, 0, 0x10, 0}, {1, 0, 0, 0, 0x10, 0}, 0, "same bytes"},
        {{1, 0, 0, 0, 0x10, 0}, {1, 0, 0, 0, 0x10, 1}, -1, "the last byte counts"},
        {{1, 0, 0, 0, 0xFF, 0}, {1, 0, 0, 0, 0x01, 0}, 1, "bytes are unsigned"},
        {{0x80, 0, 0, 0, 0, 0}, {0x7F, 0, 0, 0, 0, 0}, 1, "0x80 after 0x7F"},
        {{1, 2, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0}, -1, "byte order, not the word's value"},
        {{0, 0, 0, 0, 9, 9}, {0, 0, 0, 0, 1, 1}, 1, "a first word of 0 is no NULL: the page bytes decide"},
        {{0, 0, 0, 0, 9, 9}, {1, 0, 0, 0, 0, 0}, -1, "file 0 before file 1"},
        {{3, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 1, "a first word of 3 is no lowest mark"},
        {{3, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, 0, "equal with a first word of 3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::unique_ptr<uint8_t[]> a(new uint8_t[DOP_BTR_POINTER_SIZE]), b(new uint8_t[DOP_BTR_POINTER_SIZE]);
        std::memcpy(a.get(), r.a, DOP_BTR_POINTER_SIZE);
        std::memcpy(b.get(), r.b, DOP_BTR_POINTER_SIZE);
        EXPECT_EQ(dta_cmp_btr_pointer(&env, a.get(), b.get(), 0), r.want);
        // With the arguments swapped the answer must turn around, so each row is tested from both
        // sides.
        EXPECT_EQ(dta_cmp_btr_pointer(&env, b.get(), a.get(), 0), -r.want);
        EXPECT_EQ(dta_cmp_btr_pointer_desc(&env, a.get(), b.get(), 0), -r.want);
    }
}

TEST_F(Cmp, TablesAndLookups)
{
    // Slot by slot: the string slots, the empty slots and the type families.
    for (uint16_t t : {0, 1, 2, 30}) {
        EXPECT_EQ(dta_cmp_fun_cluster[t], dta_cmp_str);
        EXPECT_EQ(dta_cmp_with_blank_fun_cluster[t], dta_cmp_str_with_blank);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_cluster[t], dta_cmp_str_without_nullflag);
    }
    for (uint16_t t : {4, 13, 29}) {
        EXPECT_EQ(dta_cmp_fun_cluster[t], nullptr);
        EXPECT_EQ(dta_cmp_with_blank_fun_cluster[t], nullptr);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_cluster[t], nullptr);
        // Null is a regular answer for an id without an order, so callers have to test the pointer
        // before they call through it.
        EXPECT_EQ(dta_cmp_fun_search(t), nullptr);
    }
    struct Slot {
        uint16_t type;
        dta_cmp_fn plain, bare;
    };
    const Slot slots[] = {
        {3, dta_cmp_int, dta_cmp_int_without_nullflag},           {7, dta_cmp_int, dta_cmp_int_without_nullflag},
        {8, dta_cmp_int64, dta_cmp_int64_without_nullflag},       {9, dta_cmp_dec, dta_cmp_dec_without_nullflag},
        {24, dta_cmp_dec, dta_cmp_dec_without_nullflag},          {25, dta_cmp_dec, dta_cmp_dec_without_nullflag},
        {10, dta_cmp_float, dta_cmp_float_without_nullflag},      {11, dta_cmp_double, dta_cmp_double_without_nullflag},
        {12, dta_cmp_blob, dta_cmp_blob_without_nullflag},        {19, dta_cmp_clob, dta_cmp_clob_without_nullflag},
        {14, dta_cmp_date, dta_cmp_date_without_nullflag},        {15, dta_cmp_time, dta_cmp_time_without_nullflag},
        {16, dta_cmp_timestamp, dta_cmp_timestamp_without_nullflag},
        {26, dta_cmp_timestamp, dta_cmp_timestamp_without_nullflag},
        {17, dta_cmp_bin, dta_cmp_bin_without_nullflag},          {18, dta_cmp_bin, dta_cmp_bin_without_nullflag},
        {20, dta_cmp_ivym, dta_cmp_ivym_without_nullflag},        {21, dta_cmp_ivdt, dta_cmp_ivdt_without_nullflag},
        {22, dta_cmp_time_tz, dta_cmp_time_tz_without_nullflag},
        {23, dta_cmp_datetime_tz, dta_cmp_datetime_tz_without_nullflag},
        {27, dta_cmp_datetime_tz, dta_cmp_datetime_tz_without_nullflag},
        {28, dta_cmp_rowid, dta_cmp_rowid_without_nullflag},
    };
    for (const Slot& s : slots) {
        EXPECT_EQ(dta_cmp_fun_cluster[s.type], s.plain) << s.type;
        // For the types listed here the blank-aware table holds the same function as the plain
        // one; the two differ in the string slots checked above.
        EXPECT_EQ(dta_cmp_with_blank_fun_cluster[s.type], s.plain) << s.type;
        EXPECT_EQ(dta_cmp_fun_without_nullflag_cluster[s.type], s.bare) << s.type;
        EXPECT_EQ(dta_cmp_fun_search(s.type), s.plain) << s.type;
    }

    // VARCHAR with blank padding off, on by word 2, on by word 11.
    struct Pad {
        int32_t w2, w11;
        dta_cmp_fn search, search_ex, bare;
    };
    // The plain and the bare lookup react to either setting, while search_ex follows word 2 alone,
    // as the third row shows. The last row shows that a value of 2 counts as off.
    const Pad pads[] = {
        {0, 0, dta_cmp_str, dta_cmp_str, dta_cmp_str_without_nullflag},
        {1, 0, dta_cmp_str_with_blank, dta_cmp_str_with_blank, dta_cmp_str_with_blank_without_nullflag},
        {0, 1, dta_cmp_str_with_blank, dta_cmp_str, dta_cmp_str_with_blank_without_nullflag},
        {2, 2, dta_cmp_str, dta_cmp_str, dta_cmp_str_without_nullflag},
    };
    for (const Pad& p : pads) {
        global_dta_var.varchar_blank_cmp = p.w2;
        global_dta_var.varchar_blank_cmp2 = p.w11;
        EXPECT_EQ(dta_cmp_fun_search(2), p.search) << p.w2 << "/" << p.w11;
        EXPECT_EQ(dta_cmp_fun_search_ex(2), p.search_ex) << p.w2 << "/" << p.w11;
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(2), p.bare) << p.w2 << "/" << p.w11;
        // This lookup gives the blank-aware comparator in every round, whatever the two settings
        // say.
        EXPECT_EQ(dta_cmp_with_blank_fun_search(2), dta_cmp_str_with_blank);
        // CHAR is never switched.
        EXPECT_EQ(dta_cmp_fun_search(0), dta_cmp_str);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(1), dta_cmp_str_without_nullflag);
    }
    // Ids above the highest slot checked, 30, must be answered with null and not lead to a read
    // behind the table.
    for (uint16_t t : {31, 100, 0xFFFF}) {
        EXPECT_EQ(dta_cmp_fun_search(t), nullptr);
        EXPECT_EQ(dta_cmp_fun_search_ex(t), nullptr);
        EXPECT_EQ(dta_cmp_with_blank_fun_search(t), nullptr);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(t), nullptr);
    }
}

// ---- order properties over random cells ----
class CmpProperties : public CellTest {
  protected:
    // Makes n random cells of one type. They are handed to keep(), and neither the vector nor the
    // tests free them. with_nan is for tests whose reference has no place for NaN.
    std::vector<dop_data*> cells_of(dtatest::RandomCells& gen, uint16_t type, int n, bool with_nan = true)
    {
        std::vector<dop_data*> v;
        for (int i = 0; i < n; i++)
            v.push_back(keep(gen.make(type, with_nan), type));
        return v;
    }
};

// Kept as it is: with blank padding on, texts equal but for their blanks
// compare equal, yet the tail rule tells them apart against a longer text,
// so the plain string order is not transitive there (the blank-padded
// comparators, which order such texts by blank count, are).
TEST_F(Cmp, PaddedPlainTextOrderIsNotTransitiveForTextsEqualButForBlanks)
{
    global_dta_var.varchar_blank_cmp = 1;
    dop_data* one = text(NTYPE_CHAR, "a ");
    dop_data* three = text(NTYPE_CHAR, "a   ");
    dop_data* tab = cell(NTYPE_CHAR);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &tab->str, 3, "a \t"), 0);
    EXPECT_EQ(dta_cmp_str(&env, one, three, 0x100), 0);
    // one has a single counted blank, which runs out before the TAB is reached, so it is lower.
    // three still has a blank to set against the TAB and is higher. That gives one < tab < three
    // although one and three were equal just before.
    EXPECT_EQ(dta_cmp_str(&env, one, tab, 0x100), -1);
    EXPECT_EQ(dta_cmp_str(&env, tab, three, 0x100), -1);
    // Here 1 blank against 3 already orders the two texts, which agrees with their places on
    // either side of tab.
    EXPECT_EQ(dta_cmp_str_with_blank(&env, one, three, 0x100), -1);
    EXPECT_EQ(dta_cmp_str_with_blank(&env, one, tab, 0x100), -1);
    EXPECT_EQ(dta_cmp_str_with_blank(&env, tab, three, 0x100), -1);
}

TEST_F(CmpProperties, AntisymmetricTransitiveAndDescendingIsTheReverse)
{
    for (int32_t pad : {0, 1}) {
        global_dta_var.varchar_blank_cmp = pad;
        for (uint16_t type : dtatest::ordered_types()) {
            // With padding on only the blank-padded string order is a total
            // order (see above): the other types do not read the switch.
            if (pad == 1 && !dtatest::is_text_type(type))
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " padding " << pad);
            // The seed depends on the type id alone, so a pair or triple reported by its indexes
            // can be reproduced by running the test again.
            dtatest::RandomCells gen(&env, mo.get(), 1000u + type, static_cast<int16_t>(type * 7 % 120));
            const std::vector<dop_data*> v = cells_of(gen, type, 40);
            // Text types with an odd id run under the case-blind flag 0x200 and everything else
            // under 0x100, so one loop can cover both ways of comparing letters.
            const uint32_t flags = dtatest::is_text_type(type) && type % 2 ? 0x200 : 0x100;
            dta_cmp_fn cmp = dta_cmp_fun_search(type), desc = desc_of(type);
            dta_cmp_fn bare = dta_cmp_fun_without_nullflag_search(type), bare_desc = bare_desc_of(type);
            // The lookups above gave the comparators for plain order, which is not transitive
            // under padding, so the blank-aware set replaces them. The bare descending check is
            // dropped by setting its pointer to null.
            if (pad == 1) {
                cmp = dta_cmp_str_with_blank;
                desc = dta_cmp_str_desc_with_blank;
                bare = dta_cmp_str_with_blank_without_nullflag;
                bare_desc = nullptr;
            }
            ASSERT_NE(cmp, nullptr);
            int failures = 0;
            for (size_t i = 0; i < v.size() && failures < 5; i++)
                for (size_t j = 0; j < v.size(); j++) {
                    const int32_t r = cmp(&env, v[i], v[j], flags);
                    // Five rules in one: the answer is -1, 0 or 1, swapping the arguments negates
                    // it, the descending form negates it, the bare form agrees, and a cell equals
                    // itself. The cells must carry values for this, since a NULL comes first in
                    // both directions and would break the descending rule.
                    const bool ok = (r == -1 || r == 0 || r == 1) && cmp(&env, v[j], v[i], flags) == -r &&
                                    (desc == nullptr || desc(&env, v[i], v[j], flags) == -r) &&
                                    bare(&env, v[i], v[j], flags) == r &&
                                    (bare_desc == nullptr || bare_desc(&env, v[i], v[j], flags) == -r) &&
                                    (i != j || r == 0);
                    // Counts every failure but reports the first five. The outer loops stop at
                    // their next step once five are reached, so one faulty comparator does not
                    // flood the log.
                    if (!ok && ++failures <= 5)
                        ADD_FAILURE() << "pair " << i << ", " << j << ": " << r;
                }
            // Transitivity: every triple ordered by the comparator.
            for (size_t i = 0; i < v.size() && failures < 5; i++)
                for (size_t j = 0; j < v.size(); j++)
                    for (size_t k = 0; k < v.size(); k++) {
                        const int32_t ij = cmp(&env, v[i], v[j], flags), jk = cmp(&env, v[j], v[k], flags);
                        // Just the triples with i <= j <= k in the comparator's order are checked.
                        // The others are met again under swapped indexes, as the loops run through
                        // all combinations.
                        if (ij > 0 || jk > 0)
                            continue;
                        const int32_t ik = cmp(&env, v[i], v[k], flags);
                        // Two ties must make a tie, and one strict step is enough to make the ends
                        // strict: 0 followed by -1 has to give -1. This also catches ties that are
                        // not consistent, which std::sort can't cope with.
                        const int32_t want_max = ij == 0 && jk == 0 ? 0 : -1;
                        if ((ij == 0 && jk == 0 ? ik != 0 : ik != -1) && ++failures <= 5)
                            ADD_FAILURE() << "triple " << i << " " << j << " " << k << ": " << ij << " " << jk
                                          << " but " << ik << " (want " << want_max << ")";
                    }
        }
    }
}

#ifdef RVI_HAVE_SQLITE3
// ---- SQLite's ORDER BY as the reference order ----
class SqliteOrder : public CmpProperties {
  protected:
    void SetUp() override
    {
        CmpProperties::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // The column has no declared type, so SQLite keeps each value in the storage class it was
        // bound with and converts nothing before it sorts.
        ASSERT_EQ(sqlite3_exec(db_, "CREATE TABLE t(v)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        // sqlite3_close refuses to close while statements are open, so insert and ordered each
        // finalize theirs.
        sqlite3_close(db_);
        CmpProperties::TearDown();
    }

    // Inserts one value through bind, which the callback does.
    template <typename Bind> void insert(Bind bind)
    {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?1)", -1, &st, nullptr), SQLITE_OK);
        bind(st);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }

    // The column as SQLite orders it (NULLs first), each value read back by read.
    template <typename T, typename Read> std::vector<std::optional<T>> ordered(Read read)
    {
        std::vector<std::optional<T>> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT v FROM t ORDER BY v", -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The type has to be tested before the value is read, because SQLite's numeric column
            // functions turn NULL into 0. An empty optional keeps the two apart.
            if (sqlite3_column_type(st, 0) == SQLITE_NULL)
                out.emplace_back();
            else
                out.emplace_back(read(st));
        }
        sqlite3_finalize(st);
        return out;
    }

    // The cells sorted with std::sort through the comparator.
    std::vector<dop_data*> sorted(std::vector<dop_data*> v, dta_cmp_fn cmp, uint32_t flags)
    {
        // std::sort requires a strict weak ordering, which the property test above checks. It may
        // leave tied cells in any order, which does no harm as the results are compared by value
        // and not by cell.
        std::sort(v.begin(), v.end(), [&](const dop_data* a, const dop_data* b) { return cmp(&env, a, b, flags) < 0; });
        return v;
    }

    // The cells (and 20 NULLs) into the table, then the column as SQLite
    // orders it against the cells sorted through the type's comparator.
    template <typename T, typename Bind, typename Read, typename Value>
    void expect_same_order(std::vector<dop_data*> v, uint16_t type, uint32_t flags, Bind bind, Read read,
                           Value value)
    {
        // One test calls this several times on the same table, so the rows of the call before have
        // to go first.
        ASSERT_EQ(sqlite3_exec(db_, "DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        // These cells keep their NULL status. They go in at the end and must come out at the front
        // in both orders.
        for (int i = 0; i < 20; i++)
            v.push_back(cell(type));
        for (dop_data* c : v)
            insert([&](sqlite3_stmt* st) { c->status == DOP_NULL ? sqlite3_bind_null(st, 1) : bind(st, c); });
        const auto ref = ordered<T>(read);
        const auto got = sorted(v, dta_cmp_fun_search(type), flags);
        // ASSERT and not EXPECT, since the loop below indexes both lists with one counter.
        ASSERT_EQ(ref.size(), got.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(ref[i], got[i]->status == DOP_NULL ? std::nullopt : std::optional<T>(value(got[i]))) << i;
    }

    sqlite3* db_ = nullptr;
};

TEST_F(SqliteOrder, IntegersDoublesAndByteStringsSortAsOrderBy)
{
    // A fixed seed makes each run sort the same values.
    dtatest::RandomCells gen(&env, mo.get(), 77);
    constexpr int kRows = 400;
    expect_same_order<int64_t>(
        cells_of(gen, NTYPE_BIGINT, kRows), NTYPE_BIGINT, 0,
        [](sqlite3_stmt* st, const dop_data* c) { return sqlite3_bind_int64(st, 1, c->l.v); },
        [](sqlite3_stmt* st) { return sqlite3_column_int64(st, 0); }, [](const dop_data* c) { return c->l.v; });
    // DOUBLE without NaN (SQLite stores a NaN as NULL); -0.0 and 0.0 tie.
    expect_same_order<double>(
        cells_of(gen, NTYPE_DOUBLE, kRows, false), NTYPE_DOUBLE, 0,
        [](sqlite3_stmt* st, const dop_data* c) { return sqlite3_bind_double(st, 1, c->d.v); },
        [](sqlite3_stmt* st) { return sqlite3_column_double(st, 0); }, [](const dop_data* c) { return c->d.v; });
    // Byte strings (every byte stored, so no blank count) against BLOBs,
    // which SQLite orders with memcmp, the shorter first.
    std::vector<dop_data*> v;
    for (int i = 0; i < kRows; i++) {
        dop_data* c = cell(NTYPE_VARCHAR);
        string s = gen.random_bytes(false) + gen.random_bytes(true);
        EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &c->str, u(s), s.data()), 0);
        v.push_back(c);
    }
    expect_same_order<string>(
        v, NTYPE_VARCHAR, 0x100,
        [](sqlite3_stmt* st, const dop_data* c) {
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the binding does
            // not depend on the cell's buffer. The pointer must not be null even for an empty
            // text, because SQLite binds a null pointer as NULL, which would sort among the NULLs.
            return sqlite3_bind_blob(st, 1, rvi::types::nstr_bytes(&c->str), static_cast<int>(c->str.len),
                                     SQLITE_TRANSIENT);
        },
        [](sqlite3_stmt* st) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
            // SQLite returns a null pointer for a BLOB of length 0, so that case is mapped to an
            // empty string before a string is built from the pointer.
            return p == nullptr ? string() : string(p, static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        },
        [](const dop_data* c) { return dtatest::full_text(c->str); });
}
#else
// Keeps the test's name in builds without the library, so that a run reports it as skipped and
// does not drop it silently.
TEST(SqliteOrder, IntegersDoublesAndByteStringsSortAsOrderBy)
{
    GTEST_SKIP() << "libsqlite3 not found at build time (package libsqlite3-dev)";
}
#endif

} // namespace rvi_t_dta_cmp_fun_test
