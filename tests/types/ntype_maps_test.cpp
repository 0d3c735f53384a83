/*
 * Compares the type maps built into the program with the text they are kept in, then tests the
 * functions that look them up. The text is parsed into one grid per map, the grids are compared
 * cell by cell, and a few cells are checked against values written out here. The lookup tests
 * cover ids outside the maps, descriptors, and the switch between BLOB and TEXT. That switch
 * rewrites a shared table in place, so tests that use it depend on the fixture putting it back.
 */
#include "types/ntype_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "params/ini_table.h"
#include "types/dta_fixture.h"

namespace rvi_t_ntype_maps_test { // own names: the test programs are unity builds

using dtatest::DtaTest;
using dtatest::nt;
using std::string;
using Grid = std::vector<std::vector<int32_t>>;

// ---------------------------------------------------------------- the reviewed text, read again

// Reads tools/gen_type_maps/type_maps.txt on its own (not through the
// generator), so that a slip of the generator or of the generated file shows
// as a cell that differs.
std::map<string, Grid> read_maps()
{
    std::ifstream in(string(RVI_SOURCE_DIR) + "/tools/gen_type_maps/type_maps.txt");
    // EXPECT lets the function go on and return a value; with an unreadable file the map stays
    // empty and the caller's count of five fails.
    EXPECT_TRUE(in.good());
    std::map<string, Grid> maps;
    string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            std::istringstream h(line.substr(3));
            size_t n = 0;
            h >> name >> n;
            // Cells start at -100, so one that no later line fills stands out as a difference
            // unless the table holds that very number.
            maps[name] = Grid(n, std::vector<int32_t>(n, -100));
            continue;
        }
        if (name.empty() || line.empty() || line[0] == '#' || line.rfind("|---", 0) == 0 ||
            line.rfind("| row", 0) == 0)
            continue;
        Grid& g = maps[name];
        if (line.rfind("| **", 0) == 0) {
            // The row number starts after the four characters "| **", and the cells follow the
            // closing "** |".
            const size_t r = std::strtoul(line.c_str() + 4, nullptr, 10);
            std::istringstream cells(line.substr(line.find("** |") + 4));
            string c;
            size_t col = 0;
            while (std::getline(cells, c, '|')) {
                const size_t a = c.find_first_not_of(' '), b = c.find_last_not_of(' ');
                // Pieces of blanks alone are skipped without advancing the column, so the text
                // after the last bar is not counted as a cell.
                if (a == string::npos)
                    continue;
                c = c.substr(a, b - a + 1);
                int32_t v;
                // Short forms in the text: a dot is 29, a dash is -2, and e with a digit is a
                // power of ten, so e4 gives 10000.
                if (c == ".")
                    v = 29;
                else if (c == "-")
                    v = -2;
                else if (c[0] == 'e')
                    v = static_cast<int32_t>(std::pow(10, c[1] - '0'));
                else
                    v = std::atoi(c.c_str());
                EXPECT_LT(col, g.size()) << name << " row " << r;
                // Needed beside the check above, because EXPECT does not stop the loop and a row
                // that is too long would write past the grid.
                if (col < g.size())
                    g[r][col] = v;
                col++;
            }
            EXPECT_EQ(col, g.size()) << name << " row " << r;
            continue;
        }
        if (line.rfind("default ", 0) == 0) {
            // Overwrites the whole grid, so a default line has to come before the zero lines and
            // rules that refine it.
            for (auto& row : g)
                std::fill(row.begin(), row.end(), std::atoi(line.c_str() + 8));
            continue;
        }
        if (line.rfind("zero ", 0) == 0) {
            const size_t z = std::strtoul(line.c_str() + 5, nullptr, 10);
            for (size_t i = 0; i < g.size(); i++)
                g[z][i] = g[i][z] = 0;
            continue;
        }
        // "row: a-b,c=value; ..." with "col" for the column's own type.
        const size_t r = std::strtoul(line.c_str(), nullptr, 10);
        std::istringstream rules(line.substr(line.find(':') + 1));
        string rule;
        while (std::getline(rules, rule, ';')) {
            const string cols = rule.substr(0, rule.find('=')), val = rule.substr(rule.find('=') + 1);
            std::istringstream parts(cols);
            string part;
            while (std::getline(parts, part, ',')) {
                const size_t dash = part.find('-');
                // atoi stops at the dash, so "3-7" gives 3 here and 7 below; a part without a dash
                // is a range of one column.
                const int lo = std::atoi(part.c_str());
                const int hi = dash == string::npos ? lo : std::atoi(part.c_str() + dash + 1);
                // With "col" a cell takes its own column number: the line "5: 1-3=col" sets row 5
                // to 1, 2 and 3 in those columns. Later rules overwrite earlier ones.
                for (int c = lo; c <= hi; c++)
                    g[r][c] = val.find("col") != string::npos ? c : std::atoi(val.c_str());
            }
        }
    }
    return maps;
}

template <size_t N> void expect_same(const string& name, const Grid& g, const int32_t (&m)[N][N])
{
    ASSERT_EQ(g.size(), N) << name;
    // Counts each differing cell, but only the first ten are reported one by one; the final check
    // gives the total.
    int differ = 0;
    for (size_t r = 0; r < N; r++)
        for (size_t c = 0; c < N; c++)
            if (g[r][c] != m[r][c] && differ++ < 10)
                ADD_FAILURE() << name << "[" << r << "][" << c << "] text " << g[r][c] << " table " << m[r][c];
    EXPECT_EQ(differ, 0) << name;
}

TEST(NtypeMapsText, EveryCellMatchesTheReviewedText)
{
    const auto maps = read_maps();
    // The count catches a map added to or missing from the text, which the five named comparisons
    // would not fully show.
    ASSERT_EQ(maps.size(), 5u);
    expect_same("ntype_cast_map", maps.at("ntype_cast_map"), ntype_cast_map);
    expect_same("ntype_cmp_map", maps.at("ntype_cmp_map"), ntype_cmp_map);
    expect_same("dtype_case_map", maps.at("dtype_case_map"), dtype_case_map);
    expect_same("ntype_cast3_digit_cmp_map", maps.at("ntype_cast3_digit_cmp_map"), ntype_cast3_digit_cmp_map);
    expect_same("ntype_cpt_map", maps.at("ntype_cpt_map"), ntype_cpt_map);
}

TEST(NtypeMapsText, SpotChecksWorkedOutByHand)
{
    EXPECT_EQ(ntype_cmp_map[NTYPE_INT][NTYPE_VARCHAR], NTYPE_INT);
    EXPECT_EQ(ntype_cmp_map[NTYPE_TEXT][NTYPE_TEXT], 29);
    EXPECT_EQ(ntype_cast_map[NTYPE_IVYM][NTYPE_TINYINT], 2) << "explicit only";
    EXPECT_EQ(ntype_cast_map[NTYPE_BLOB][NTYPE_INT], 0);
    EXPECT_EQ(ntype_cast3_digit_cmp_map[NTYPE_TINYINT][NTYPE_INT], NTYPE_TINYINT);
    EXPECT_EQ(ntype_cast3_digit_cmp_map[NTYPE_DEC][NTYPE_SMALLINT], NTYPE_SMALLINT);
    EXPECT_EQ(ntype_cast3_digit_cmp_map[NTYPE_ROWID][NTYPE_INT], 0);
    EXPECT_EQ(ntype_cast3_digit_cmp_map[NTYPE_DATE][NTYPE_TIMESTAMP2], NTYPE_DATE);
    EXPECT_EQ(ntype_cpt_map[NTYPE_BLOB][NTYPE_BINARY], 10000);
    EXPECT_EQ(ntype_cpt_map[NTYPE_TEXT][NTYPE_VARBINARY], 100000);
}

// ---------------------------------------------------------------- lookups

class NtypeMaps : public DtaTest {
  protected:
    // The cost table is shared by the whole program and survives the fixture. The parameter must
    // be set before the call that reads it, and both before the base class tears down.
    void TearDown() override
    {
        // Back to the start-up preference for the next test.
        set_para(INI_P_BINARY_TO_LOB_FLAG, 1);
        ntype_priority_binary_to_lob();
        DtaTest::TearDown();
    }
};

TEST_F(NtypeMaps, CostsByIdAndDescriptor)
{
    EXPECT_EQ(ntype_get_cpt_value_low(NTYPE_INT, 30), -2);
    EXPECT_EQ(ntype_get_cpt_value_low(30, NTYPE_INT), -2);
    // 29 is the last id inside the map and 30 the first outside, which gives -2 on either side.
    EXPECT_EQ(ntype_get_cpt_value_low(29, NTYPE_INT), 0) << "row 29 is in the map";
    EXPECT_EQ(ntype_get_cpt_value_low(NTYPE_INT, NTYPE_NULL), 0);
    // The NULL column is answered before the range check, so row 200 costs 0 and not -2. Two equal
    // ids beyond the map cost 0 as well.
    EXPECT_EQ(ntype_get_cpt_value_low(200, NTYPE_NULL), 0) << "column 29 first";
    EXPECT_EQ(ntype_get_cpt_value_low(120, 120), 0);
    EXPECT_EQ(ntype_get_cpt_value_low(NTYPE_INT, NTYPE_INT), ntype_cpt_map[NTYPE_INT][NTYPE_INT]);

    // A BFILE shares its type id with VARCHAR and differs in length and precision, so the lookup
    // by descriptor can refuse the pair that the ids alone would allow.
    const ntype bf = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE), vc = nt(NTYPE_VARCHAR, 10),
                nul = nt(NTYPE_NULL);
    EXPECT_EQ(ntype_get_cpt_value(&bf, &bf), 0);
    EXPECT_EQ(ntype_get_cpt_value(&bf, &vc), -2);
    EXPECT_EQ(ntype_get_cpt_value(&vc, &bf), -2);
    EXPECT_EQ(ntype_get_cpt_value(&bf, &nul), 0);
    EXPECT_EQ(ntype_get_cpt_value(&vc, &vc), ntype_cpt_map[NTYPE_VARCHAR][NTYPE_VARCHAR]);
}

TEST_F(NtypeMaps, BinaryToLobPreference)
{
    const uint16_t blob = NTYPE_BLOB, text = NTYPE_TEXT;
    for (uint16_t bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
        EXPECT_EQ(ntype_get_cpt_value_low(blob, bin), 10000) << "start-up: BLOB cheaper";
        EXPECT_EQ(ntype_get_cpt_value_low(text, bin), 100000);
    }
    const auto maps = read_maps();
    // A copy is taken because the call below changes the table itself.
    Grid before(NTYPE_CPT_MAP_N, std::vector<int32_t>(NTYPE_CPT_MAP_N));
    for (size_t r = 0; r < NTYPE_CPT_MAP_N; r++)
        for (size_t c = 0; c < NTYPE_CPT_MAP_N; c++)
            before[r][c] = ntype_cpt_map[r][c];
    set_para(INI_P_BINARY_TO_LOB_FLAG, 0);
    ntype_priority_binary_to_lob();
    for (uint16_t bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
        EXPECT_EQ(ntype_get_cpt_value_low(text, bin), 10000);
        EXPECT_EQ(ntype_get_cpt_value_low(blob, bin), 100000);
        // A host that reads the exported table sees the same four cells.
        EXPECT_EQ(ntype_cpt_map[text][bin], 10000);
        EXPECT_EQ(ntype_cpt_map[blob][bin], 100000);
    }
    // The expected table is the copy with the BLOB and TEXT costs swapped for both binary types,
    // so a change in any further cell shows as a difference.
    Grid after = before;
    for (uint16_t bin : {NTYPE_BINARY, NTYPE_VARBINARY})
        std::swap(after[blob][bin], after[text][bin]);
    expect_same("ntype_cpt_map (TEXT first)", after, ntype_cpt_map);
    EXPECT_EQ(ntype_get_cpt_value_low(text, NTYPE_VARCHAR), ntype_cpt_map[text][NTYPE_VARCHAR])
        << "the other cells stay";
    // Like 1, the value 7 selects BLOB, and the table must match the text again in full.
    set_para(INI_P_BINARY_TO_LOB_FLAG, 7);
    ntype_priority_binary_to_lob();
    EXPECT_EQ(ntype_get_cpt_value_low(blob, NTYPE_BINARY), 10000);
    EXPECT_EQ(ntype_get_cpt_value_low(text, NTYPE_BINARY), 100000);
    expect_same("ntype_cpt_map (BLOB first)", maps.at("ntype_cpt_map"), ntype_cpt_map);
}

TEST_F(NtypeMaps, DigitComparison)
{
    // The order matters: the first type is the column's. TINYINT against INT keeps TINYINT and
    // needs the cast, the reverse does not.
    EXPECT_EQ(ntype_digit_need_cast3(NTYPE_TINYINT, NTYPE_INT), 1);
    EXPECT_EQ(ntype_digit_need_cast3(NTYPE_INT, NTYPE_TINYINT), 0);
    EXPECT_EQ(ntype_digit_need_cast3(NTYPE_ROWID, NTYPE_ROWID), 0);
    EXPECT_EQ(ntype_digit_need_cast3(NTYPE_INT, 40), 0);

    ntype col = nt(NTYPE_SMALLINT, 2);
    col.clen = 3;
    const ntype val = nt(NTYPE_DEC, 20, 4);
    // Filled with values that are not expected, so the checks show that type, length, precision
    // and clen come from the column, not from the DEC value.
    ntype out = nt(NTYPE_CHAR, 99, 99);
    int32_t flag = 0;
    EXPECT_EQ(ntype_of_digit_cmp(&col, &val, &out, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out.type, NTYPE_SMALLINT);
    EXPECT_EQ(out.len, 2);
    EXPECT_EQ(out.prec, 0);
    EXPECT_EQ(out.clen, 3);

    // The column's type loses: nothing changes.
    const ntype big = nt(NTYPE_INT, 4), tiny = nt(NTYPE_TINYINT, 1);
    ntype keep = nt(NTYPE_CHAR, 99);
    flag = 0;
    EXPECT_EQ(ntype_of_digit_cmp(&big, &tiny, &keep, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(keep.type, NTYPE_CHAR);
    EXPECT_EQ(ntype_of_digit_cmp(&big, &big, &keep, &flag), 0) << "same types";
}

} // namespace rvi_t_ntype_maps_test
