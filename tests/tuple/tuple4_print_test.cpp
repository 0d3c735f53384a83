// Tuple and value dumps: the detailed listing as it lands in a file, the
// compact forms through a stream, the console switch, and values printed
// without a byte written into their cells.
#include "tuple/tuple4_print.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"
#include "util/aq_print.h"

namespace rvi_t_tuple4_print_test { // own names: the test programs are unity builds

using dtatest::nt;
using std::string;
using tupletest::Index;
using tupletest::Table;

const string kRuler = "=============================\n";

// Every test gets its own scratch directory. The console switch is global to the program, so its
// value is saved on entry and put back on exit; otherwise a test that turns it on would change
// what later tests print.
class Print : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;
    string dir;

    void SetUp() override
    {
        DtaTest::SetUp();
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/rvi_t_print_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        saved_print_ = enable_aq_print;
    }
    void TearDown() override
    {
        enable_aq_print = saved_print_;
        // rmdir only removes an empty directory, so the files go first. Names a test did not
        // create simply fail to unlink. A test that writes a file under a new name has to add it
        // here, or its directory stays behind.
        for (const char* f : {"/dump.txt", "/target.txt", "/link.txt"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
        DtaTest::TearDown();
    }
    static string slurp(const string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The length is passed along, so the text needs no end zero. Text longer than the 48-byte
    // inline buffer gets a block from mo. A failed ASSERT leaves only this helper, not the calling
    // test.
    void put(dop_data* c, const string& text)
    {
        ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(text.size()), text.data()), 0);
    }
    // The compact form of a cell, as written to a stream.
    static string compact(const dop_data* c, uint16_t type)
    {
        FILE* f = tmpfile();
        EXPECT_NE(f, nullptr);
        rvi::tuple::dop_data_print_to(f, c, type);
        // The stream started empty, so the position after printing is the number of bytes written.
        // The rewind is needed as well: C requires a repositioning between writing and reading the
        // same stream.
        const long n = ftell(f);
        string out(static_cast<size_t>(n), '\0');
        rewind(f);
        EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
        fclose(f);
        return out;
    }

  private:
    int32_t saved_print_ = 0;
};

TEST_F(Print, EmptyTupleIsRulersAroundTheCountAndFilesAreAppended)
{
    Table tab({});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    const string path = dir + "/dump.txt";
    // With 1 as the third argument the dump goes to the file at the given path; with 0 it goes to
    // the console. The result is 1 for success and 0 for refusal. The count of 2 comes from the
    // system cells that even a table without columns has.
    ASSERT_EQ(tuple4_print(tp, &tab.d, 1, path.c_str()), 1);
    const string one = kRuler + "----tuple has 2 fields-----\n" + kRuler;
    EXPECT_EQ(slurp(path), one);
    ASSERT_EQ(tuple4_print(tp, &tab.d, 1, path.c_str()), 1);
    EXPECT_EQ(slurp(path), one + one) << "appended";
}

TEST_F(Print, DetailedListingLineByType)
{
    Table tab({nt(NTYPE_BLOB), nt(NTYPE_INT), nt(NTYPE_DOUBLE), nt(NTYPE_BIGINT), nt(NTYPE_VARCHAR, 100),
               nt(NTYPE_CHAR, 48), nt(NTYPE_DEC, 10, 2), nt(NTYPE_DATE), nt(NTYPE_TEXT), nt(NTYPE_REAL)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    dop_data** c = tp->cells;
    put(c[0], "lob handle bytes"); // a BLOB gets no line, NULL or not
    c[2]->status = DOP_VALUE;
    c[2]->d.v = 1.5;
    c[3]->status = DOP_VALUE;
    // 2^40 is 1099511627776, too large for 32 bits, so a value cut short on its way to the listing
    // would show.
    c[3]->l.v = int64_t{1} << 40;
    put(c[4], string(60, 'v'));
    put(c[5], string(48, 'c'));
    c[6]->status = DOP_VALUE;
    c[6]->dec.v = dtatest::dec("12.5");
    c[7]->status = DOP_VALUE;
    c[7]->dt.v = dtatest::dt(2024, 3, 15, 0, 0, 0, 0, 0);
    c[9]->status = DOP_VALUE;
    c[9]->f.v = 0.25f;
    // The 48-byte value fills its inline buffer: printing must not end it
    // with a zero there (nor past the 60-byte block of column 4, which the
    // sanitizer would see).
    uint8_t before[sizeof(nstr)];
    memcpy(before, c[5], sizeof before);
    const string path = dir + "/dump.txt";
    ASSERT_EQ(tuple4_print(tp, &tab.d, 1, path.c_str()), 1);
    EXPECT_EQ(memcmp(before, c[5], sizeof before), 0) << "the cell is only read";
    // Ten columns and two system cells give the count of 12, but only eight lines follow: column 0
    // (BLOB), column 8 (TEXT) and the system cells get none. Numbering keeps the column position,
    // so it jumps from 7 to 9. Type names are right-aligned in eight characters. The decimal
    // appears here as 12.500000, whereas the compact form keeps the decimal's own notation.
    const string want = kRuler + "----tuple has 12 fields-----\n" +
                        "-----tuple 1 field type is  INTEGER, value:  null-------\n"
                        "-----tuple 2 field type is   DOUBLE, value:  1.500000-------\n"
                        "-----tuple 3 field type is   BIGINT, value:  1099511627776-------\n"
                        "-----tuple 4 field type is  VARCHAR, value:  " +
                        string(60, 'v') + "-------\n" + "-----tuple 5 field type is     CHAR, value:  " +
                        string(48, 'c') + "-------\n" +
                        "-----tuple 6 field type is      DEC, value:  12.500000-------\n"
                        "-----tuple 7 field type is     DATE, value:  2024-03-15-------\n"
                        "-----tuple 9 field type is     REAL, value:  0.250000-------\n" +
                        kRuler;
    EXPECT_EQ(slurp(path), want);
}

TEST_F(Print, FilesThatCannotBeOpenedOrAreLinksAreRefused)
{
    Table tab({});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    // Missing directories are not created, and a null path in file mode is refused with 0.
    EXPECT_EQ(tuple4_print(tp, &tab.d, 1, (dir + "/no/such/dir/dump.txt").c_str()), 0);
    EXPECT_EQ(tuple4_print(tp, &tab.d, 1, nullptr), 0);
    const string target = dir + "/target.txt", link = dir + "/link.txt";
    {
        std::ofstream(target) << "keep";
    }
    // The target exists and can be written, so the refusal below has to come from the link itself
    // and not from a failed open.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(tuple4_print(tp, &tab.d, 1, link.c_str()), 0) << "a dump never follows a link";
    EXPECT_EQ(slurp(target), "keep");
}

TEST_F(Print, CompactForms)
{
    dop_data cell{};
    // All callers share one cell, so each call wipes the previous value. The status is stored
    // last, so that whatever nstr_init leaves in the cell cannot replace it.
    auto with = [&](int32_t status) -> dop_data* {
        memset(&cell, 0, sizeof cell);
        rvi::types::nstr_init(&cell.str);
        cell.status = status;
        return &cell;
    };
    struct Row {
        uint16_t type;
        int32_t status;
        const char* want;
    };
    // Statuses first, whatever the type.
    const Row statuses[] = {
        {NTYPE_INT, DOP_MIN_BOUND, "SQL_MIN "}, {NTYPE_VARCHAR, DOP_MAX_BOUND, "SQL_MAX "},
        {NTYPE_DATE, DOP_NULL, "NULL "},        {NTYPE_BLOB, DOP_LOWEST, "NULL2 "},
        {NTYPE_BLOB, DOP_VALUE, "--  "},        {NTYPE_IVYM, DOP_VALUE, "--  "},
        {NTYPE_IVDT, DOP_VALUE, "--  "},        {NTYPE_NULL, DOP_VALUE, "--  "},
        {NTYPE_BTR_POINTER, DOP_VALUE, "--  "}, {NTYPE_VARCHAR, DOP_VALUE, "- "},
    };
    // The bounds and NULLs print their word even for a BLOB. With DOP_VALUE, types without a
    // compact form give "--  ", and a freshly initialised, empty string gives "- ".
    for (const Row& r : statuses)
        EXPECT_EQ(compact(with(r.status), r.type), r.want) << r.type << " status " << r.status;

    // SMALLINT is read through the same member as INTEGER. Numbers end in two blanks, which
    // separate them from the next value.
    with(DOP_VALUE)->i.v = -42;
    EXPECT_EQ(compact(&cell, NTYPE_SMALLINT), "-42  ");
    with(DOP_VALUE)->l.v = int64_t{1} << 40;
    EXPECT_EQ(compact(&cell, NTYPE_BIGINT), "1099511627776  ");
    with(DOP_VALUE)->d.v = 1.5;
    EXPECT_EQ(compact(&cell, NTYPE_DOUBLE), "1.500000  ");
    with(DOP_VALUE)->f.v = -0.25f;
    EXPECT_EQ(compact(&cell, NTYPE_REAL), "-0.250000  ");
    with(DOP_VALUE)->dt.v = dtatest::dt(2024, 3, 15, 10, 20, 30, 500000000, 0);
    EXPECT_EQ(compact(&cell, NTYPE_TIMESTAMP), "2024-03-15 10:20:30.5") << "nine digits trimmed, no blanks";
    with(DOP_VALUE)->dt.v = dtatest::dt(2024, 3, 15, 0, 0, 0, 0, 0);
    EXPECT_EQ(compact(&cell, NTYPE_DATE), "2024-03-15");
    with(DOP_VALUE)->dec.v = dtatest::dec("-5E-2");
    EXPECT_EQ(compact(&cell, NTYPE_DEC), "-5E-2  ");
    with(DOP_VALUE)->rowid.v = zvrd{0, 0, 1};
    const string rid = compact(&cell, NTYPE_ROWID);
    // Eighteen characters of ROWID text plus the two closing blanks. The text itself is not pinned
    // down here.
    EXPECT_EQ(rid.size(), 20u);
    EXPECT_EQ(rid.substr(18), "  ");

    // Strings print their stored bytes from wherever they lie.
    dop_data s{};
    // The string has to be initialised before the first put, because an assignment works on the
    // string already there.
    rvi::types::nstr_init(&s.str);
    put(&s, string(60, 'w'));
    EXPECT_EQ(compact(&s, NTYPE_VARCHAR), string(60, 'w') + "  ");
    put(&s, string(48, 'i'));
    uint8_t before[sizeof(nstr)];
    // The copy spans the whole nstr, so a change to its status, data pointer or inline buffer
    // would be noticed, not just one to the text.
    memcpy(before, &s, sizeof before);
    EXPECT_EQ(compact(&s, NTYPE_CHAR), string(48, 'i') + "  ");
    EXPECT_EQ(memcmp(before, &s, sizeof before), 0);
    nstr_clear(&env, mo.get(), &s.str);
}

TEST_F(Print, ConsoleFormsObeyTheSwitch)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 20)}, "AD", true);
    tuple4* tp = tuple4_space_create(&env, mo.get(), &ix.d);
    tp->cells[0]->status = DOP_VALUE;
    tp->cells[0]->i.v = 7;
    put(tp->cells[1], "ab");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, "t", 1);
    key->main[0].value->status = DOP_VALUE;
    key->main[0].value->i.v = 9;
    put(key->main[1].value, "cd");
    // If this part were printed, the expected console text would have a further value after "cd".
    key->main[2].value->status = DOP_VALUE; // extra part: not printed

    enable_aq_print = 0;
    testing::internal::CaptureStdout();
    tuple4_print_simple(tp, &ix.d);
    tuple4_dop_data_print(tp->cells[0], NTYPE_INT);
    // A dump to the silent console still returns 1, so the result does not tell whether anything
    // was shown.
    EXPECT_EQ(tuple4_print(tp, &ix.d, 0, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the console is silent until switched on";

    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    tuple4_print_simple(tp, &ix.d);
    tuple4_key_print_simple(key, &ix.d);
    // Text still held in the stdio buffer must reach the redirected output before the capture is
    // read.
    fflush(stdout);
    // Tuple and key follow each other on one line with no line break, and the two system cells of
    // the tuple are left out.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "7  ab  9  cd  ");
    testing::internal::CaptureStdout();
    tuple4_print(tp, &ix.d, 0, nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              kRuler + "----tuple has 4 fields-----\n-----tuple 0 field type is  INTEGER, value:  7-------\n" +
                  "-----tuple 1 field type is  VARCHAR, value:  ab-------\n" + kRuler);
}

} // namespace rvi_t_tuple4_print_test
