// Row texts into a bounded buffer, and the batch and cell dumps through the
// switchable console printer.
#include "batch_fixture.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "batch/bdta3_print.h"
#include "calc/dec_text.h"
#include "util/aq_print.h"

namespace rvi_t_bdta3_print_test {

using batchtest::BatchTest;

// enable_aq_print is a process-wide switch that tests here turn on, so its value is saved before
// each test and put back afterwards.
class BdtaPrint : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        saved_print_ = enable_aq_print;
    }
    void TearDown() override
    {
        enable_aq_print = saved_print_;
        BatchTest::TearDown();
    }

    // What a dump writes, read back from a temporary stream.
    template <typename Fn> static std::string captured(Fn fn)
    {
        FILE* f = tmpfile();
        fn(f);
        fflush(f);
        // After the dump the stream stands at its end, so ftell gives the length; the rewind must
        // come after this and before the read.
        std::string s(static_cast<size_t>(ftell(f)), '\0');
        rewind(f);
        if (!s.empty()) {
            EXPECT_EQ(fread(s.data(), 1, s.size(), f), s.size());
        }
        fclose(f);
        return s;
    }

    // Every value kind in one row, and a second row of NULLs.
    bdta3* every_kind()
    {
        bdta3* b = make({7, 8, 9, 10, 11, 14, 16, 20, 21, 28, 2, 13, 41}, 2);
        // One cell serves the setters in turn: its status is set to 1 once, and each step
        // overwrites just the value that the next setter reads.
        dop_data c = batchtest::status_cell(1);
        c.i.v = -7;
        EXPECT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], 0, &c), 0);
        c.l.v = 123456789012LL;
        EXPECT_EQ(bdta3_set_int64(&env, mo(), &b->cols[1], 0, &c), 0);
        EXPECT_EQ(xdec_from_char(&c.dec.v, "12.5", 4), 0);
        EXPECT_EQ(bdta3_set_dec(&env, mo(), &b->cols[2], 0, &c), 0);
        c.f.v = 1.5f;
        EXPECT_EQ(bdta3_set_float(&env, mo(), &b->cols[3], 0, &c), 0);
        c.d.v = 0.25;
        EXPECT_EQ(bdta3_set_double(&env, mo(), &b->cols[4], 0, &c), 0);
        EXPECT_EQ(zvtime_encode(&c.dt.v, 2024, 2, 29, 0, 0, 0, 0, 1000), 0);
        EXPECT_EQ(bdta3_set_datetime(&env, mo(), &b->cols[5], 0, &c), 0);
        EXPECT_EQ(zvtime_encode(&c.dt.v, 2024, 2, 29, 13, 14, 15, 123456000, 1000), 0);
        EXPECT_EQ(bdta3_set_datetime(&env, mo(), &b->cols[6], 0, &c), 0);
        // 1 year and 2 months, printed as '1-2'. The day-time value below is 1 day, 2:3:4 and
        // 500000 millionths, printed as '1 2:3:4.500000'.
        c.ym.v = {1, 2, INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0)};
        EXPECT_EQ(bdta3_set_ivym(&env, mo(), &b->cols[7], 0, &c), 0);
        c.ds.v = {1, 2, 3, 4, 500000, INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 2, 6)};
        EXPECT_EQ(bdta3_set_ivdt(&env, mo(), &b->cols[8], 0, &c), 0);
        c.rowid.v = {0, 0, 1};
        EXPECT_EQ(bdta3_set_rowid(&env, mo(), &b->cols[9], 0, &c), 0);
        EXPECT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[10], 0, "text  "), 0);
        // Whatever value the cell still holds will do here, since a BOOLEAN that is not NULL
        // prints as "-".
        EXPECT_EQ(bdta3_set_int(&env, mo(), &b->cols[11], 0, &c), 0);
        // No value is stored for type 41; marking the status is enough to make row 0 non-NULL.
        b->cols[12].data->status[0] = 1;
        // The steps above filled row 0 alone; status 0 makes row 1 NULL in each column.
        for (uint16_t i = 0; i < b->n_cols; i++)
            b->cols[i].data->status[1] = 0;
        b->n_rows = 2;
        return b;
    }

  private:
    int32_t saved_print_ = 0;
};

// The texts of each kind, joined by "|"; strings without their trailing
// blanks, BOOLEAN and types without values as "-".
const char kRow0[] = "-7|123456789012|1.25E1|1.500000|0.250000|2024-02-29|2024-02-29 13:14:15.123456|"
                     "INTERVAL '1-2' YEAR(2) TO MONTH|INTERVAL '1 2:3:4.500000' DAY(2) TO SECOND(6)|"
                     "AAAAAAAAAAAAAAAAAB|text|-|-";

TEST_F(BdtaPrint, SingleRowOfEveryKind)
{
    bdta3* b = every_kind();
    char buf[512];
    // The result counts the text without its newline, although the newline is in the buffer.
    ASSERT_EQ(bdta3_print_single_row(buf, b, 0), static_cast<int32_t>(strlen(kRow0)));
    EXPECT_EQ(std::string(buf), std::string(kRow0) + "\n");
    ASSERT_GT(bdta3_print_single_row(buf, b, 1), 0);
    // The last column prints "-" even when its status is NULL, while a NULL BOOLEAN prints NULL.
    EXPECT_EQ(std::string(buf), "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|-\n");
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaPrint, LongStringNullAndAnInteger)
{
    bdta3* b = make({7, 2, 2}, 1);
    dop_data c = batchtest::status_cell(1);
    c.i.v = 7;
    ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], 0, &c), 0);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[1], 0, nullptr), 0);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[2], 0, std::string(60, 'v').c_str()), 0);
    char buf[64];
    // 1 + 1 + 4 + 1 + 16 = 23: the 60-byte string is replaced by a 16-byte notice, so the row fits
    // into the 64-byte buffer.
    EXPECT_EQ(bdta3_print_single_row(buf, b, 0), 23);
    EXPECT_STREQ(buf, "7|NULL|too long to show\n");
    // A marker in a column that may hold NULLs has no address: NULL.
    b->cols[0].data->status[0] = 5;
    EXPECT_EQ(bdta3_print_single_row(buf, b, 0), 26);
    EXPECT_STREQ(buf, "NULL|NULL|too long to show\n");
    // With all_not_null set the status no longer decides, so the stored 7 is printed again and the
    // length drops from 26 to 23.
    b->cols[0].all_not_null = 1;
    EXPECT_EQ(bdta3_print_single_row(buf, b, 0), 23);
    bdta3_free2(&env, mo(), b);
}

// Every buffer size from 0 to the whole text: never a byte past the buffer
// (each is a heap block of exactly that size), -6108 until the text, its
// newline and the NUL fit, the text cut before a character it would split.
TEST_F(BdtaPrint, ARowLongerThanTheBufferIsCutAndReported)
{
    select_charset(1);
    bdta3* b = make({2, 7}, 1);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 0, "a\xC3\xA9\xC3\xA9z"), 0);
    dop_data c = batchtest::status_cell(1);
    c.i.v = 42;
    ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[1], 0, &c), 0);
    const std::string full = "a\xC3\xA9\xC3\xA9z|42";
    // By size: what fits in size - 1 bytes, whole characters only.
    const std::vector<std::string> cuts = {"",  "",
                                           "a", "a",
                                           "a\xC3\xA9", "a\xC3\xA9",
                                           "a\xC3\xA9\xC3\xA9", "a\xC3\xA9\xC3\xA9z",
                                           "a\xC3\xA9\xC3\xA9z|", "a\xC3\xA9\xC3\xA9z|4",
                                           full};
    // The text has 9 bytes, so 11 are needed with newline and NUL. At size 10 the text is whole
    // but the newline does not fit, and the result is still -6108. At size 3 there is room for two
    // bytes, yet just "a" is kept, because the second byte would be half a character.
    for (uint32_t size = 0; size <= full.size() + 2; size++) {
        SCOPED_TRACE(size);
        // Size 0 still gets a one-byte block so that there is a pointer to pass; its content is
        // not read below.
        std::unique_ptr<char[]> buf(new char[size == 0 ? 1 : size]);
        const int32_t rc = bdta3_print_single_row_cap(buf.get(), size, b, 0);
        if (size == full.size() + 2) {
            EXPECT_EQ(rc, static_cast<int32_t>(full.size()));
            EXPECT_EQ(std::string(buf.get()), full + "\n");
        } else {
            EXPECT_EQ(rc, -6108);
            if (size > 0) {
                EXPECT_EQ(std::string(buf.get()), cuts[size]);
            }
        }
    }
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaPrint, BatchDumpThroughTheConsolePrinter)
{
    bdta3* b = every_kind();
    testing::internal::CaptureStderr();
    bdta3_print(stderr, b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "silent until console printing is on";
    enable_aq_print = 1;
    // The 10 is the label of the first row, not a number of rows to skip: the two rows come out as
    // 10 and 11.
    const std::string dump = captured([&](FILE* f) { bdta3_print_ex(f, b, 10); });
    char dbl[128];
    // A dump writes doubles 63 wide with 52 decimals, so the 0.250000 of the row text has to be
    // swapped for this longer form.
    snprintf(dbl, sizeof dbl, "%63.52lf", 0.25);
    std::string row0 = kRow0;
    // The dump has the same texts as the row printer, but ends each with a tab, the last one
    // included, instead of putting "|" between them.
    for (char& ch : row0)
        if (ch == '|')
            ch = '\t';
    row0.replace(row0.find("0.250000"), 8, dbl);
    EXPECT_EQ(dump, "rows: 2, cols: 13\n " + std::string("10  ") + row0 + "\t\n" +
                        " 11  NULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\t-\t\n");
    // Strings of any length in a dump.
    bdta3* s = make({2}, 1);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &s->cols[0], 0, std::string(60, 'q').c_str()), 0);
    s->n_rows = 1;
    EXPECT_EQ(captured([&](FILE* f) { bdta3_print(f, s); }), "rows: 1, cols: 1\n  0  " + std::string(60, 'q') + "\t\n");
    s->n_rows = 0;
    EXPECT_EQ(captured([&](FILE* f) { bdta3_print(f, s); }), "rows: 0, cols: 1\n");
    bdta3_free2(&env, mo(), s);
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaPrint, CellDump)
{
    enable_aq_print = 1;
    // The cell is made with status 0, yet -5 is printed: the type number and the value decide the
    // text, so a caller must handle NULL itself.
    dop_data c = batchtest::status_cell(0);
    c.l.v = -5;
    EXPECT_EQ(captured([&](FILE* f) { dop_data_print(f, 8, &c); }), "-5 ");
    c.rowid.v = {0, 0, 1};
    EXPECT_EQ(captured([&](FILE* f) { dop_data_print(f, 28, &c); }), "AAAAAAAAAAAAAAAAAB ");
    // The cell was last used for a rowid, so its string member is initialized before anything is
    // assigned to it.
    rvi::types::nstr_init(&c.str);
    ASSERT_EQ(nstr_assign_const(&env, mo(), &c.str, "abc  "), 0);
    EXPECT_EQ(captured([&](FILE* f) { dop_data_print(f, 2, &c); }), "abc ");
    // The same cell read as type 19 gives "-": a type without a text is not an error.
    EXPECT_EQ(captured([&](FILE* f) { dop_data_print(f, 19, &c); }), "- ");
    c.f.v = 2.0f;
    EXPECT_EQ(captured([&](FILE* f) { dop_data_print(f, 10, &c); }), "2.000000 ");
}

} // namespace rvi_t_bdta3_print_test
