// The dispatcher toward the server: its ordered checks, the BFILE detour, the length rules of
// the variable-length C types and the census of the converter table.

#include "conv/ctype2dtype.h"

#include "conv_ctx.h"
#include "rvi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace rvi_t_ctype2dtype_test { // own names: the test programs are unity builds

namespace {

using convtest::col;
using convtest::Ctx;
using convtest::hex;

using Out = convtest::C2dOut;

// Forwards to the shared runner. With no context given, it converts with UTF-8 on both sides and
// offers 16 of the 1,024 destination bytes. The runner presets the three output counters to 99, so
// a zero seen by a test was written by the call.
Out run(const void* src, int64_t len, int16_t ctype, const dtype_info& dt, uint64_t cap = 16,
        Ctx* c = nullptr)
{
    return convtest::c2d_run(src, len, ctype, dt, cap, c);
}

// Each row pins one outcome of the dispatcher's checks, and several rows would satisfy more than
// one check, so their result fixes the order. For example, empty text into INTEGER gives 70001
// before any number is parsed, while an empty value toward DT_CLASS must fall through to the table
// and give -70008.
TEST(CtypeToDtype, OrderedChecks)
{
    const int32_t i42 = 42;
    // Eight different bytes show which part is read. On a little-endian machine the first four in
    // memory are 08 07 06 05, which is what the default type must store into INTEGER.
    const int64_t i64 = 0x0102030405060708LL;
    const char* empty = "";
    // The expected bytes are the hexadecimal text of exactly out_len bytes, so a refusal pairs
    // length 0 with an empty string. Some rows state a length larger than their source, such as 28
    // for the 4-byte i42. That works only because those pairs are refused before the source is
    // read.
    struct Row {
        const void* src;
        int64_t len;
        int16_t ctype;
        dtype_info dt;
        int32_t rc;
        uint64_t out_len;
        const char* bytes;
        const char* why;
    } rows[] = {
        {empty, RVSQL_NTS, RVSQL_C_CHAR, col(DT_INT, 4), 70001, 0, "",
         "empty text into INTEGER: sent as NULL"},
        {empty, RVSQL_NTS, RVSQL_C_CHAR, col(DT_VARCHAR, 10), 70000, 0, "",
         "empty text into VARCHAR: 0 bytes"},
        {nullptr, 5, RVSQL_C_CHAR, col(DT_VARCHAR, 10), -70047, 0, "", "null source with a length"},
        {nullptr, 0, RVSQL_C_CHAR, col(DT_VARCHAR, 10), 70000, 0, "", "null source, length 0: empty"},
        {nullptr, RVSQL_NTS, RVSQL_C_CHAR, col(DT_VARCHAR, 10), 70000, 0, "", "null text measured is empty"},
        {"abc", -1, RVSQL_C_CHAR, col(DT_VARCHAR, 10), -70047, 0, "", "NULL length handed in"},
        {"abc", -2, RVSQL_C_BINARY, col(DT_VARCHAR, 10), -70047, 0, "", "negative binary length"},
        {"ab\0cd", RVSQL_NTS, RVSQL_C_BINARY, col(DT_VARCHAR, 10), 70000, 2, "6162",
         "binary measured to its first zero byte"},
        {&i42, -1, RVSQL_C_SLONG, col(DT_INT, 4), 70000, 4, "2A000000",
         "a fixed type's length is not looked at"},
        {&i42, 0, RVSQL_C_SLONG, col(DT_INT, 4), 70000, 4, "2A000000", "no empty value for fixed C types"},
        {nullptr, 0, RVSQL_C_SLONG, col(DT_INT, 4), -70047, 0, "", "a fixed value needs its bytes"},
        {&i42, 0, RVSQL_C_DEFAULT, col(DT_DATE, 3), 70001, 0, "", "empty default value into DATE"},
        {&i64, 8, RVSQL_C_DEFAULT, col(DT_INT, 4), 70000, 4, "08070605", "default read as its first 4 bytes"},
        {&i42, 4, RVSQL_C_DEFAULT, col(DT_INT, 4), 70000, 4, "2A000000", "default of exactly the width"},
        {&i42, 2, RVSQL_C_DEFAULT, col(DT_INT, 4), -70047, 0, "", "default shorter than INTEGER's 4 bytes"},
        {&i42, 4, RVSQL_C_DEFAULT, col(DT_BIGINT, 8), -70047, 0, "", "default shorter than BIGINT's 8 bytes"},
        {&i64, 8, RVSQL_C_DEFAULT, col(DT_BIGINT, 8), 70000, 8, "0807060504030201", "default into BIGINT"},
        {"x", 1, RVSQL_C_DEFAULT, col(DT_VARCHAR, 4), 70000, 1, "78", "default into VARCHAR reads text"},
        {&i42, 28, RVSQL_C_DEFAULT, col(DT_INTERVAL_DT, 24), -70008, 0, "", "no default for DAY TO SECOND"},
        {&i42, 12, RVSQL_C_DEFAULT, col(DT_ROWID, 12), -70008, 0, "", "no default for ROWID"},
        {"1", 1, RVSQL_C_CHAR, col(DT_BOOLEAN, 1), -70008, 0, "", "text does not convert into BOOLEAN"},
        {&i42, 4, RVSQL_C_WCHAR, col(DT_VARCHAR, 10), -70008, 0, "", "1001 is resolved by the caller"},
        {&i42, 4, RVSQL_C_CHAR_NOTERM, col(DT_VARCHAR, 10), -70008, 0, "", "1003 is resolved by the caller"},
        {&i42, 8, RVSQL_C_LOB_LOCATOR, col(DT_BLOB, 0), -70008, 0, "", "LOB locators stay with the caller"},
        {&i42, 8, RVSQL_C_HANDLE, col(DT_VARCHAR, 10), -70008, 0, "", "1000 stays with the caller"},
        {&i42, 4, 35, col(DT_VARCHAR, 10), -70008, 0, "", "past the last row"},
        {&i42, 4, -1, col(DT_VARCHAR, 10), -70008, 0, "", "negative C type"},
        {&i42, 4, RVSQL_C_SLONG, col(4, 4), -70008, 0, "", "class 4 names no type"},
        {&i42, 4, RVSQL_C_SLONG, col(DT_UNKNOWN, 4), -70008, 0, "", "a server type without a class"},
        {"x", 0, RVSQL_C_CHAR, col(DT_CLASS, 0), -70008, 0, "",
         "an empty value toward an object type goes on to the table"},
    };
    for (const Row& r : rows) {
        Out o = run(r.src, r.len, r.ctype, r.dt);
        EXPECT_EQ(o.rc, r.rc) << r.why;
        EXPECT_EQ(o.len, r.out_len) << r.why;
        EXPECT_EQ(o.bytes_hex, r.bytes) << r.why;
        // The two counters start at 99, so a sum of zero shows that the call cleared both, even
        // when it refused or sent NULL. Rows giving 70000 are left out because a successful
        // conversion may report what it consumed.
        if (r.rc != 70000) {
            EXPECT_EQ(o.chars + o.bytes, 0u) << r.why << ": outputs are cleared first";
        }
    }
}

// The three marks are type VARCHAR, length 512 and scale 6. The rows first take a column with all
// of them and then spoil one at a time, so a check that ignored any one mark would change a result
// from 70000 to -70008.
TEST(CtypeToDtype, BfileColumnNeedsAllThreeMarks)
{
    // A BFILE column converts nothing but BFILE text and handles: text without a colon is
    // refused as BFILE text, a number is refused outright, while the same values convert into
    // a VARCHAR that misses one of the marks.
    const int32_t i42 = 42;
    // The source is the address of this null pointer, not a null source. The call therefore gets
    // past the check for a missing source, and -70001 reports the handle value itself.
    const void* no_handle = nullptr;
    struct Row {
        int16_t ctype;
        const void* src;
        int64_t len;
        dtype_info dt;
        int32_t rc;
        const char* why;
    } rows[] = {
        {RVSQL_C_SLONG, &i42, 4, col(DT_VARCHAR, 512, 6), -70008, "a number into a BFILE column"},
        {RVSQL_C_CHAR, "df", 2, col(DT_VARCHAR, 512, 6), -70011, "BFILE text without a colon"},
        {RVSQL_C_BFILE, &no_handle, 8, col(DT_VARCHAR, 512, 6), -70001, "no BFILE handle"},
        {RVSQL_C_CHAR, "df", 2, col(DT_VARCHAR | 0x10000, 512 | 0x20000, 6 | 0x30000), -70011,
         "only the low 16 bits are compared"},
        {RVSQL_C_SLONG, &i42, 4, col(DT_VARCHAR, 512, 0), 70000, "scale 0: a VARCHAR(512)"},
        {RVSQL_C_SLONG, &i42, 4, col(DT_VARCHAR, 100, 6), 70000, "length 100: a VARCHAR(100)"},
        {RVSQL_C_SLONG, &i42, 4, col(DT_CHAR, 512, 6), 70000, "type CHAR"},
        {RVSQL_C_BFILE, &i42, 8, col(DT_VARCHAR, 100, 6), -70008, "a handle into a plain VARCHAR"},
    };
    for (const Row& r : rows) {
        // The room of 600 bytes is larger than the longest column, 512, so no result here depends
        // on the small default destination.
        Out o = run(r.src, r.len, r.ctype, r.dt, 600);
        EXPECT_EQ(o.rc, r.rc) << r.why;
        // The number 42 becomes the characters 4 and 2, bytes 34 32. For the CHAR column only the
        // result code is compared.
        if (r.rc == 70000 && r.dt.type == DT_VARCHAR) {
            EXPECT_EQ(o.bytes_hex, "3432") << r.why;
        }
    }
}

// Each call leaves out one pointer and keeps the others valid, so -70035 can be tied to that
// pointer: the column, the context, the output length, then the destination.
TEST(CtypeToDtype, MissingArgumentsAreRefused)
{
    Ctx c;
    const int32_t v = 1;
    dtype_info dt = col(DT_INT, 4);
    uint64_t a = 0, b = 0, d = 0;
    char dst[8];
    // The converter takes a pointer to non-const data, so the constness of v is cast away for the
    // call.
    void* s = const_cast<int32_t*>(&v);
    EXPECT_EQ(rvi_ctype2dtype(s, 4, RVSQL_C_SLONG, dst, 8, nullptr, &c.z, &a, &b, &d), -70035);
    EXPECT_EQ(rvi_ctype2dtype(s, 4, RVSQL_C_SLONG, dst, 8, &dt, nullptr, &a, &b, &d), -70035);
    EXPECT_EQ(rvi_ctype2dtype(s, 4, RVSQL_C_SLONG, dst, 8, &dt, &c.z, nullptr, &b, &d), -70035);
    // A 4-byte integer has to be stored somewhere, so here the missing destination is an error,
    // unlike in the empty-text call below.
    EXPECT_EQ(rvi_ctype2dtype(s, 4, RVSQL_C_SLONG, nullptr, 8, &dt, &c.z, &a, &b, &d), -70035);
    // No destination is needed for what the dispatcher answers itself.
    EXPECT_EQ(rvi_ctype2dtype(nullptr, 0, RVSQL_C_CHAR, nullptr, 0, &dt, &c.z, &a, &b, &d), 70001);
}

// C type 40 lies past the 35 rows of the table, and RVSQL_NTS asks for the length to be measured.
// The type check has to come first. Outside a sanitized build an overrun could go unnoticed,
// because the result code might still be -70008.
TEST(CtypeToDtype, UnknownTypeIsNotMeasured)
{
    // A buffer without a terminator under an unknown C type: refused before strlen would run
    // past it (AddressSanitizer watches the heap block's end).
    std::unique_ptr<char[]> buf(new char[4]);
    // All four bytes are made non-zero so that no terminator can turn up inside the block by
    // chance.
    memset(buf.get(), 'a', 4);
    Out o = run(buf.get(), RVSQL_NTS, 40, col(DT_VARCHAR, 10));
    EXPECT_EQ(o.rc, -70008);
}

// ---------------------------------------------------------------- table census

// The converter names of the table as the pairs are specified: rvi_c + source + 2d + target,
// with the irregular cells, the shared interval members and the default row written out.
std::string expected_cell(int ctype, int cls)
{
    // Indexed by C type. Entry 30, the default type, is null because its names follow no single
    // source and come from a table of their own further down.
    static const char* const kSrc[35] = {"chr",  "sshort", "ushort", "slong", "ulong", "float", "doub",
                                         "bit",  "stint",  "utint",  "sbint", "ubint", "bin",   "date",
                                         "tm",   "tmsp",   "num",    "ivY",   "ivM",   "ivD",   "ivH",
                                         "ivMI", "ivS",    "ivYM",   "ivDH",  "ivDMI", "ivDS",  "ivHMI",
                                         "ivHS", "ivMIS",  nullptr,  "cls",   "rec",   "arr",   "sarr"};
    // Indexed by server class. Classes 0 and 1 share the name chr, so both columns expect the same
    // converter. Class 4 names no type, and no served set contains it.
    static const char* const kDst[29] = {"chr",   "chr", "vchr",  "bit",  nullptr, "tint", "sint", "int",
                                         "int64", "dec", "float", "doub", "blob",  "bool", "date", "tm",
                                         "dt",    "bin", "vbin",  "text", "ivYM",  "ivDT", "tmtz", "tstz",
                                         "cls",   "rec", "arr",   "sarr", "rd"};
    using S = std::set<int>;
    // These are the character, bit, integer, decimal and floating classes. The larger sets are
    // built from this one, so a change here alters many rows and also the total of 382.
    const S num_like = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
    // The set is taken by value, so the additions go into a copy and the base set stays usable for
    // the next row.
    auto with = [](S s, std::initializer_list<int> more) {
        s.insert(more);
        return s;
    };
    const S ints = with(num_like, {13, 19, 20, 21});
    const S reals = with(num_like, {19});
    // It stays empty for a C type that no case lists, and such a row then expects only empty
    // cells.
    S served;
    switch (ctype) {
    case 0:
        served = with(num_like, {12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28});
        break;
    case 1:
    case 2:
    case 8:
    case 9:
        served = ints;
        break;
    case 3:
    case 4:
    case 10:
    case 11:
        served = with(ints, {28});
        break;
    case 5:
    case 6:
    case 16:
        served = reals;
        break;
    case 7:
        served = with(reals, {13});
        break;
    case 12:
        served = with(num_like, {12, 14, 15, 16, 17, 18, 19, 24, 26, 28});
        break;
    case 13:
        served = {0, 1, 2, 14, 16, 19};
        break;
    case 14:
        served = {0, 1, 2, 15, 16, 19, 22, 23};
        break;
    case 15:
        served = {0, 1, 2, 14, 15, 16, 19, 22, 23};
        break;
    case 17:
    case 18:
        served = with(reals, {20});
        break;
    case 19:
    case 20:
    case 21:
    case 22:
        served = with(reals, {21});
        break;
    case 23:
        served = {0, 1, 2, 19, 20};
        break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
        served = {0, 1, 2, 19, 21};
        break;
    case 30:
        served = with(num_like, {12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23});
        break;
    case 31:
        served = {12, 24};
        break;
    case 32:
        served = {25};
        break;
    case 33:
        served = {12, 24, 26};
        break;
    case 34:
        served = {27};
        break;
    }
    // An empty name tells the census that the pair must have no converter. This test has to stay
    // ahead of the default table: kDefault is null for classes 4, 21 and 24 to 28, and building a
    // std::string from a null pointer is undefined.
    if (served.count(cls) == 0)
        return "";
    // The default type borrows the converter of the C type that suits each column. DECIMAL, class
    // 9, is read as text through rvi_cchr2ddec, while INTEGER, class 7, is read as a C long
    // through rvi_cslong2dint.
    if (ctype == 30) {
        static const char* const kDefault[29] = {"rvi_cchr2dchr",
                                                 "rvi_cchr2dchr",
                                                 "rvi_cchr2dvchr",
                                                 "rvi_cbit2dbit",
                                                 nullptr,
                                                 "rvi_cstint2dtint",
                                                 "rvi_csshort2dsint",
                                                 "rvi_cslong2dint",
                                                 "rvi_csbint2dint64",
                                                 "rvi_cchr2ddec",
                                                 "rvi_cfloat2dfloat",
                                                 "rvi_cdoub2ddoub",
                                                 "rvi_cbin2dblob",
                                                 "rvi_cslong2dbool",
                                                 "rvi_cdate2ddate",
                                                 "rvi_ctm2dtm",
                                                 "rvi_ctmsp2ddt",
                                                 "rvi_cbin2dbin",
                                                 "rvi_cbin2dvbin",
                                                 "rvi_cchr2dtext",
                                                 "rvi_civYM2divYM",
                                                 nullptr,
                                                 "rvi_cchr2dtmtz",
                                                 "rvi_cchr2dtstz",
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr};
        return kDefault[cls];
    }
    // The exceptions must be tested before the general rule at the end, which would build
    // rvi_cushort2dtext for this cell.
    if (ctype == 2 && cls == 19)
        return "rvi_cushott2dtext";
    // The rule would give rvi_cbin2darr. Binary into an array shares the converter for class 24
    // instead.
    if (ctype == 12 && cls == 26)
        return "rvi_cbin2dcls";
    // Only the array source, 33, really departs from the rule here, which would give
    // rvi_carr2dblob. For 31 the rule yields the same name.
    if ((ctype == 31 || ctype == 33) && cls == 12)
        return "rvi_ccls2dblob";
    if (ctype == 33 && cls == 24)
        return "rvi_ccls2dcls";
    // The thirteen interval C types share one converter per character target. C type 17 with class
    // 1 gives rvi_cinterval2dchr, and so does C type 29 with class 0.
    if (ctype >= 17 && ctype <= 29 && (cls <= 2 || cls == 19))
        return std::string("rvi_cinterval2d") + kDst[cls];
    // The regular case: C type 3 with class 8 gives rvi_cslong2dint64.
    return std::string("rvi_c") + kSrc[ctype] + "2d" + kDst[cls];
}

// The cells built so far: every character target (classes 0, 1, 2 and 19); the bit,
// integer, boolean, decimal, floating, binary and ROWID targets (classes 3, 5 to 11, 13, 17,
// 18 and 28); the date, time and interval targets (classes 14 to 16 and 20 to 23); BLOB from
// text, binary and object handles; the object targets (classes 24 to 27).  A cell still to
// come must be empty until its converter exists (it answers -70008).
bool built(int ctype, int cls)
{
    // Only class 12 depends on the C type. The five types accepted there are exactly those whose
    // served set holds class 12, which is why the census expects nothing to come.
    switch (cls) {
    case 0: case 1: case 2: case 19:
    case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 13: case 17: case 18: case 28:
    case 14: case 15: case 16: case 20: case 21: case 22: case 23:
    case 24: case 25: case 26: case 27:
        return true;
    case 12:
        return ctype == 0 || ctype == 12 || ctype == 30 || ctype == 31 || ctype == 33;
    default:
        return false;
    }
}

// Walks every cell of the table and compares it both ways: a pair that is not specified must be
// null, and a specified one must hold the function of the expected name. A converter put into the
// wrong cell therefore fails even if its signature fits.
TEST(CtypeToDtype, TableCensus)
{
    int specified = 0, filled = 0, to_come = 0;
    for (int c = 0; c < CONV_CTYPE_ROWS; ++c) {
        for (int k = 0; k < CONV_CLASS_COLS; ++k) {
            const std::string want = expected_cell(c, k);
            // The map is one flat array stored row by row, with the C type choosing the row and
            // the class the column.
            const c2d_conv_fn fn = c2d_map[c * CONV_CLASS_COLS + k];
            if (want.empty()) {
                EXPECT_EQ(fn, nullptr) << "cell " << c << "," << k << " is not a specified pair";
                continue;
            }
            ++specified;
            if (!built(c, k)) {
                ++to_come;
                EXPECT_EQ(fn, nullptr) << "cell " << c << "," << k << " (" << want << ") is still to come";
                continue;
            }
            ++filled;
            // This ends the test at once, since the address is about to be looked up and a null
            // one has no symbol.
            ASSERT_NE(fn, nullptr) << "cell " << c << "," << k << " should hold " << want;
            Dl_info info{};
            // dladdr returns 0 on failure. It can also succeed with a null symbol name when no
            // dynamic symbol covers the address, so the name is checked separately before a string
            // is made from it.
            ASSERT_NE(dladdr(reinterpret_cast<void*>(fn), &info), 0);
            ASSERT_NE(info.dli_sname, nullptr) << want << " is exported";
            EXPECT_EQ(std::string(info.dli_sname), want) << "cell " << c << "," << k;
        }
    }
    // The fixed totals catch a change made to the map and the expected sets together, which the
    // cell-by-cell comparison would accept. The text row gives 23 cells, the default row 22 and
    // the binary row 21. Adding or removing a pair means updating both 382s.
    EXPECT_EQ(specified, 382);
    EXPECT_EQ(filled, 382);
    EXPECT_EQ(to_come, 0);
}

TEST(CtypeToDtype, IrregularNamesArePresent)
{
    // The members whose names break the rule are found under exactly those names.
    for (const char* name : {"rvi_cushott2dtext", "rvi_cinterval2dchr", "rvi_cinterval2dvchr",
                             "rvi_cinterval2dtext", "rvi_utf16todchr", "rvi_utf16todvchr"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    // The lookup searches the symbols visible to the whole process, so this also fails if the
    // regular name is added as an alias.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rvi_cushort2dtext"), nullptr) << "the regular spelling is not the name";
    // Row 2 is the unsigned short source and column 19 the text target. Comparing addresses ties
    // the exported name to the cell that uses it.
    EXPECT_EQ(reinterpret_cast<void*>(c2d_map[2 * CONV_CLASS_COLS + 19]),
              dlsym(RTLD_DEFAULT, "rvi_cushott2dtext"));
    // All thirteen interval rows must hold the very same function for class 2, not merely
    // functions that behave alike.
    for (int c = 17; c <= 29; ++c)
        EXPECT_EQ(reinterpret_cast<void*>(c2d_map[c * CONV_CLASS_COLS + 2]),
                  dlsym(RTLD_DEFAULT, "rvi_cinterval2dvchr"))
            << "interval C type " << c;
}

} // namespace

}  // namespace rvi_t_ctype2dtype_test
