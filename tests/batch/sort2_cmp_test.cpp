// Raw-value comparators and equality tests, their tables and lookups, row
// comparisons over keys of two batches, and the binary searches.
#include "batch_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "batch/sort2_cmp.h"
#include "calc/date_value.h"
#include "errlog/errstk.h"

namespace rvi_t_sort2_cmp_test {

using batchtest::BatchTest;
using Sort2 = BatchTest;

// Checks the ordering and equality functions behind sorting, from single raw values up to whole
// rows and binary searches. The first tests call comparators directly and hold the matching
// equality tests to the same verdict, then check which function the tables and lookups hand out
// under the blank-comparison settings. The LOB test replaces the host's comparison with a local
// one that can be made to fail, and follows the error code outwards. The row tests build small
// three-key batches with hand-set status bytes, and the searches run over pointer arrays and over
// structs with an embedded key.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(Sort2, DoubleAndFloatOrderNaNLastAndZerosEqual)
{
    struct Case {
        double a, b;
        int32_t cmp;
    };
    // NaN equals itself and sorts above every other value, infinity included; the two zeros are
    // equal although their bytes differ, so a byte comparison would not do for the equality test.
    const Case cases[] = {
        {kNaN, 1.0, 1}, {1.0, kNaN, -1}, {kNaN, kNaN, 0}, {-0.0, 0.0, 0}, {0.0, -0.0, 0},
        {kNaN, kInf, 1}, {-kInf, -1e308, -1}, {2.5, 2.5, 0}, {-1.0, 1.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(sort2_cmp_simple_double(&env, &c.a, &c.b, 0), c.cmp);
        EXPECT_EQ(sort_cmp_double_simple(&env, &c.a, &c.b, 0), c.cmp);
        // The equality test of the table agrees with the comparator.
        EXPECT_EQ(sort2_equ_cmp_fun_cluster[11](&env, &c.a, &c.b, 8), c.cmp == 0);
        float fa = static_cast<float>(c.a), fb = static_cast<float>(c.b);
        // The float equality test is held to the float comparator and not to c.cmp, because
        // narrowing can merge values: -1e308 is outside the float range and becomes -inf, equal to
        // its partner.
        int32_t fc = sort2_cmp_simple_float(&env, &fa, &fb, 0);
        EXPECT_EQ(sort2_equ_cmp_fun_cluster[10](&env, &fa, &fb, 4), fc == 0);
    }
    // The loop only shows that the two float functions agree with each other, so the NaN order
    // itself is pinned here.
    const float nf = std::numeric_limits<float>::quiet_NaN(), one = 1.0f;
    EXPECT_EQ(sort2_cmp_simple_float(&env, &nf, &one, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_float(&env, &one, &nf, 0), -1);
}

TEST_F(Sort2, IntegersSignedUnsignedAndWide)
{
    const int32_t m = -1, p = 1;
    EXPECT_EQ(sort2_cmp_simple_int(&env, &m, &p, 0), -1);
    EXPECT_EQ(sort_cmp_int_simple(&env, &p, &m, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_ulint(&env, &m, &p, 0), 1); // 0xFFFFFFFF above 1
    // The extremes catch a comparator that subtracts: INT64_MIN - INT64_MAX does not fit in 64
    // bits.
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    EXPECT_EQ(sort2_cmp_simple_int64(&env, &lo, &hi, 0), -1);
    EXPECT_EQ(sort2_cmp_simple_int64(&env, &hi, &hi, 0), 0);
    EXPECT_EQ(sort2_equ_normal_cmp(&env, &lo, &lo, 8), 1);
    EXPECT_EQ(sort2_equ_normal_cmp(&env, &lo, &hi, 8), 0);
}

// Builds a value from the fields the tests vary and leaves the others zero, so they cannot affect
// a comparison. The zone is an offset in minutes: 12:00 with tz 120 is the same instant as 10:00
// with tz 0.
zvtime ts(int16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, int16_t tz)
{
    zvtime t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.tz = tz;
    return t;
}

TEST_F(Sort2, DateTimeEqualityFollowsTheComparators)
{
    // TIMESTAMP: the zone is not part of the value.
    const zvtime a = ts(2024, 5, 6, 10, 0, 60), b = ts(2024, 5, 6, 10, 0, -300);
    EXPECT_EQ(sort2_cmp_simple_datetime(&env, &a, &b, 0), 0);
    EXPECT_EQ(sort2_equ_datetime_cmp(&env, &a, &b, 13), 1);
    // WITH TIME ZONE: one instant in two zones is equal both ways (a byte
    // comparison called it unequal while the comparator called it equal).
    const zvtime u = ts(2024, 5, 6, 10, 0, 0), v = ts(2024, 5, 6, 12, 0, 120);
    EXPECT_EQ(sort2_cmp_simple_datetime_tz(&env, &u, &v, 0), 0);
    EXPECT_EQ(sort2_equ_datetime_tz_cmp(&env, &u, &v, 13), 1);
    EXPECT_EQ(sort2_cmp_simple_time_tz(&env, &u, &v, 0), 0);
    EXPECT_EQ(sort2_equ_time_tz_cmp(&env, &u, &v, 13), 1);
    // 12:01 at offset 120 is 10:01 at offset 0, one minute after u, so u sorts first.
    const zvtime w = ts(2024, 5, 6, 12, 1, 120);
    EXPECT_EQ(sort2_cmp_simple_datetime_tz(&env, &u, &w, 0), -1);
    EXPECT_EQ(sort2_equ_datetime_tz_cmp(&env, &u, &w, 13), 0);
    // DATE ignores the time of day, TIME the date.
    const zvtime d1 = ts(2024, 5, 6, 1, 0, 0), d2 = ts(2024, 5, 6, 23, 0, 0), d3 = ts(2023, 1, 1, 1, 0, 0);
    EXPECT_EQ(sort2_equ_date_cmp(&env, &d1, &d2, 13), 1);
    EXPECT_EQ(sort2_equ_time_cmp(&env, &d1, &d3, 13), 1);
    EXPECT_EQ(sort2_cmp_simple_date(&env, &d3, &d1, 0), -1);
}

TEST_F(Sort2, TablesAndLookups)
{
    // Some type codes have no comparator, so a caller that indexes the table directly must expect
    // null entries.
    EXPECT_EQ(sort2_cmp_fun_cluster[4], nullptr);
    EXPECT_EQ(sort2_cmp_fun_cluster[29], nullptr);
    EXPECT_EQ(sort2_cmp_fun_cluster[13], sort2_cmp_simple_int);
    EXPECT_EQ(sort2_cmp_fun_cluster[26], sort2_cmp_simple_datetime);
    EXPECT_EQ(sort2_cmp_fun_cluster[12], sort2_cmp_blob);
    EXPECT_EQ(sort2_cmp_fun_cluster[19], sort2_cmp_clob);
    EXPECT_EQ(sort2_equ_fun_search(13), nullptr); // BOOLEAN: comparator, no equality test
    EXPECT_EQ(sort2_equ_fun_search(30), nullptr);
    EXPECT_EQ(sort2_simple_fun_search(-1), nullptr);
    EXPECT_EQ(sort2_equ_fun_search_2(0), sort2_equ_str_cmp_with_blank);
    EXPECT_EQ(sort2_equ_fun_search(0), sort2_equ_str_cmp);

    struct Case {
        int32_t word2, word11;
        dta_cmp_fn search_char, search_varchar, search_ex_varchar;
        sort2_equ_fn equ_varchar, equ_ex_varchar;
    };
    // The first word makes both VARCHAR lookups blank-aware; the second affects only the plain
    // lookup and leaves the _ex one as it was.
    const Case cases[] = {
        {0, 0, sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_equ_str_cmp,
         sort2_equ_str_cmp},
        {1, 0, sort2_cmp_simple_str, sort2_cmp_simple_str_with_blank, sort2_cmp_simple_str_with_blank,
         sort2_equ_str_cmp_with_blank, sort2_equ_str_cmp_with_blank},
        {0, 1, sort2_cmp_simple_str, sort2_cmp_simple_str_with_blank, sort2_cmp_simple_str,
         sort2_equ_str_cmp_with_blank, sort2_equ_str_cmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "words " << c.word2 << "," << c.word11);
        // The lookups read these globals when called, so both words must be set before the checks
        // of a case.
        global_dta_var.varchar_blank_cmp = c.word2;
        global_dta_var.varchar_blank_cmp2 = c.word11;
        EXPECT_EQ(sort2_simple_fun_search(0), c.search_char); // CHAR never blank-aware here
        EXPECT_EQ(sort2_simple_fun_search(2), c.search_varchar);
        EXPECT_EQ(sort2_simple_fun_search_ex(2), c.search_ex_varchar);
        // The _2 lookup returns the blank-aware comparator for code 0 even when both words are 0.
        EXPECT_EQ(sort2_simple_fun_search_2(0), sort2_cmp_simple_str_with_blank);
        EXPECT_EQ(sort2_simple_fun_search_2(8), sort2_cmp_simple_int64);
        EXPECT_EQ(sort2_equ_fun_search(2), c.equ_varchar);
        EXPECT_EQ(sort2_equ_fun_search_ex(2), c.equ_ex_varchar);
    }
}

// The host's LOB comparison: a byte comparison, or a failure.
int32_t g_lob_rc = 0;
// The mode of the latest host call. Tests preset -1, which no call here passes, to detect that the
// host was not reached.
int32_t g_lob_mode = -1;
// Records the mode before it can fail, so a failing call still leaves a trace; on failure *result
// is not written. Otherwise the common prefix decides, then the length: "ab" against "abc" gives 2
// - 3 = -1.
int32_t host_lob_cmp(exec_env*, void*, void*, nstr* a, nstr* b, uint64_t, int32_t, int32_t, int32_t mode,
                     int32_t* result)
{
    g_lob_mode = mode;
    if (g_lob_rc < 0)
        return g_lob_rc;
    int r = memcmp(a->data, b->data, std::min(a->len, b->len));
    *result = r != 0 ? r : static_cast<int32_t>(a->len) - static_cast<int32_t>(b->len);
    return 0;
}

TEST_F(Sort2, LobComparisonFailureReachesTheCaller)
{
    bdta3_colstr x{3, 0, const_cast<char*>("abc")}, y{3, 0, const_cast<char*>("abd")};
    // No session: no host call, equal.
    g_lob_mode = -1;
    // The hook is in place while no session is attached, so an untouched mode shows that the
    // comparator itself skipped the call.
    install(dtatest::DtaHost().set(DTA_HOOK_LOB_CMP, host_lob_cmp));
    EXPECT_EQ(sort2_cmp_blob(&env, &x, &y, 0), 0);
    EXPECT_EQ(g_lob_mode, -1);
    env.sess_attached = 1;
    g_lob_rc = 0;
    // memcmp promises only a sign, but the comparator is held to exactly -1 and 1. BLOB calls
    // reach the host with mode 0, CLOB calls with mode 1.
    EXPECT_EQ(sort2_cmp_blob(&env, &x, &y, 0), -1);
    EXPECT_EQ(g_lob_mode, 0);
    EXPECT_EQ(sort2_cmp_clob(&env, &y, &x, 0), 1);
    EXPECT_EQ(g_lob_mode, 1);
    EXPECT_EQ(sort2_equ_clob_cmp(&env, &x, &x, 0), 1);
    // A failure is the failure, not "equal", and is on the error stack.
    g_lob_rc = -503;
    // x is compared with itself, so a swallowed error would show up as 0. The code is negative
    // like a "less" result, so callers have to tell -503 from -1.
    EXPECT_EQ(sort2_cmp_clob(&env, &x, &x, 0), -503);
    // An equality test has no room for an error code: a failure reads as "not equal", and the
    // cause is left on the error stack.
    EXPECT_EQ(sort2_equ_blob_cmp(&env, &x, &x, 0), 0);
    char dump[256];
    zverr_stk_dump(&env, dump, sizeof dump, 1);
    EXPECT_NE(strstr(dump, "sort2_cmp_clob"), nullptr) << dump;
    // Only the equality test ran on BLOBs with the host failing, so this name shows that it goes
    // through the comparator.
    EXPECT_NE(strstr(dump, "sort2_cmp_blob"), nullptr) << dump;
    // A search with a failing comparator reports the code.
    int32_t found = 7;
    const void* elems[] = {&x, &y};
    const dta_cmp_fn cmp = sort2_cmp_blob;
    // The return value is either a position or a negative code, so check the sign before using it
    // as an index. found starts at 7 to prove that the failing path also writes 0.
    EXPECT_EQ(search_binary_generic_pnt_arr(&env, elems, &x, 2, &found, &cmp), -503);
    EXPECT_EQ(found, 0);
    g_lob_rc = 0;
    env.sess_attached = 0;
}

// Two batches of INT keys, rows written by hand: status 0 NULL, 1 value,
// 2 the high marker.
class Sort2Rows : public BatchTest {
  protected:
    struct Row {
        uint8_t st[3];
        int32_t v[3];
    };

    // Builds a batch of three INTEGER columns, one 4-byte value per cell. all_not_null is cleared
    // so that the status bytes count, and a value is stored even under status 0 or 2. The row
    // count is set once the cells are filled.
    bdta3* rows(std::initializer_list<Row> list)
    {
        bdta3* b = make({7, 7, 7}, static_cast<uint32_t>(list.size()));
        uint32_t r = 0;
        for (const Row& row : list) {
            for (uint16_t c = 0; c < 3; c++) {
                b->cols[c].all_not_null = 0;
                b->cols[c].data->status[r] = row.st[c];
                memcpy(b->cols[c].data->values + 4 * r, &row.v[c], 4);
            }
            r++;
        }
        b->n_rows = r;
        return b;
    }

    // Key k reads column k, in both batches.
    const uint16_t cols[3] = {0, 1, 2};
    const dta_cmp_fn cmps[3] = {sort2_cmp_simple_int, sort2_cmp_simple_int, sort2_cmp_simple_int};
};

TEST_F(Sort2Rows, NullsAndOrderLetters)
{
    // The first key carries the cases: a holds NULL then 5, b holds 3 then NULL. The other keys
    // are all 1 and never decide.
    bdta3* a = rows({{{0, 1, 1}, {0, 1, 1}}, {{1, 1, 1}, {5, 1, 1}}});
    bdta3* b = rows({{{1, 1, 1}, {3, 1, 1}}, {{0, 1, 1}, {0, 1, 1}}});
    struct Case {
        uint16_t order;
        int32_t null_vs_3, five_vs_3, null_vs_null;
    };
    // 'd' and 'l' are descending as 'D' is; 'A', 'a', 'L' ascending.
    const Case cases[] = {
        {'A', -1, 1, 0}, {'a', -1, 1, 0}, {'L', -1, 1, 0},
        {'D', 1, -1, 0}, {'d', 1, -1, 0}, {'l', 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.order));
        const uint16_t orders[3] = {c.order, 'A', 'A'};
        EXPECT_EQ(sort2_col_cmp(&env, a, 0, b, 0, cols, cmps, orders, 1), c.null_vs_3);
        EXPECT_EQ(sort2_col_cmp(&env, a, 1, b, 0, cols, cmps, orders, 1), c.five_vs_3);
        // With three keys, two NULLs tie at the first key and the comparison goes on to the equal
        // remaining keys, giving 0.
        EXPECT_EQ(sort2_col_cmp(&env, a, 0, b, 1, cols, cmps, orders, 3), c.null_vs_null);
        EXPECT_EQ(sort2_row_cmp(&env, a, 0, b, 0, cols, cmps, orders, 1), c.null_vs_3);
        EXPECT_EQ(sort2_order_is_desc(c.order), c.order == 'D' || c.order == 'd' || c.order == 'l');
    }
}

TEST_F(Sort2Rows, HighMarkerRule)
{
    const uint16_t asc[3] = {'A', 'A', 'A'}, desc[3] = {'D', 'D', 'D'};
    // Status 2 in both rows at key 2: key 3 decides (4 against 9).
    bdta3* a = rows({{{1, 2, 1}, {1, 0, 4}}, {{1, 2, 2}, {1, 0, 0}}, {{2, 1, 1}, {0, 1, 1}}});
    bdta3* b = rows({{{1, 2, 1}, {1, 0, 9}}, {{1, 2, 2}, {1, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}});
    EXPECT_EQ(sort2_row_cmp(&env, a, 0, b, 0, cols, cmps, asc, 3), -1);
    EXPECT_EQ(sort2_row_cmp(&env, a, 0, b, 0, cols, cmps, desc, 3), 1);
    // Status 2 at keys 2 and 3 in both rows: equal.
    EXPECT_EQ(sort2_row_cmp(&env, a, 1, b, 1, cols, cmps, asc, 3), 0);
    // Status 2 on one side sorts last, whatever the order letter.
    EXPECT_EQ(sort2_row_cmp(&env, a, 2, b, 2, cols, cmps, asc, 3), 1);
    // The operands are swapped and the order is descending, yet the marker row a[2] still comes
    // last. An ordinary value would have been reversed here.
    EXPECT_EQ(sort2_row_cmp(&env, b, 2, a, 2, cols, cmps, desc, 3), -1);
    // Both 2 at the first key: equal at once.
    EXPECT_EQ(sort2_row_cmp(&env, a, 2, a, 2, cols, cmps, asc, 3), 0);
}

TEST_F(Sort2, BinarySearches)
{
    const int32_t arr[] = {1, 3, 7};
    const void* ptrs[] = {&arr[0], &arr[1], &arr[2]};
    struct Case {
        int32_t key;
        int64_t pos;
        int32_t found;
    };
    // pos is where the key is or would be inserted: 5 belongs before 7 at index 2, and 9 goes past
    // the end at 3. Only found tells a hit from an insertion point, as 5 and 7 both give 2.
    const Case cases[] = {{5, 2, 0}, {7, 2, 1}, {9, 3, 0}, {0, 0, 0}, {1, 0, 1}, {3, 1, 1}};
    const dta_cmp_fn cmp = sort2_cmp_simple_int;
    // Elements of 12 bytes with the key at offset 4.
    struct Elem {
        int32_t pad;
        int32_t key;
        int32_t pad2;
    } elems[3] = {{-1, 1, -1}, {-1, 3, -1}, {-1, 7, -1}};
    // The descriptor gives the comparator, the element stride and the key offset. The -1 padding
    // makes a wrong offset visible, since it would be read in place of a key.
    const sort2_search_desc desc{sort2_cmp_simple_int, sizeof(Elem), 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int32_t found = -1;
        EXPECT_EQ(search_binary_generic_pnt_arr(&env, ptrs, &c.key, 3, &found, &cmp), c.pos);
        EXPECT_EQ(found, c.found);
        // Reset so that the second search cannot pass on the flag left by the first.
        found = -1;
        EXPECT_EQ(search_binary_generic(&env, elems, &c.key, 3, &found, &desc), c.pos);
        EXPECT_EQ(found, c.found);
    }
    int32_t found = -1;
    // With a count of 0 the search reports position 0 and not found, even though the key is
    // present in elems.
    EXPECT_EQ(search_binary_generic(&env, elems, &arr[0], 0, &found, &desc), 0);
    EXPECT_EQ(found, 0);
}

} // namespace rvi_t_sort2_cmp_test
