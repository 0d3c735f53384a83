/*
 * Checks the lookup from time zone name to offset, which can be answered by scanning
 * global_time_zone or through a hash index, with the same results. The index exists only after the
 * create and free hooks are installed and zvtime_time_zone_init has succeeded; until then, and
 * again after zvtime_time_zone_deinit, names are found by the scan. Hooks and index are
 * process-wide state, so the fixture puts both back after each test. Several tests therefore run
 * the same names twice, before and after building the index.
 */
#include "calc/date_zones.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "calc/calc_var.h"
#include "containers/hash.h"
#include "util/hashfold.h"

namespace rvi_t_date_zones_test { // own names: the test programs are unity builds

namespace {

// Adapts the table constructor to the hook's signature and ignores the other arguments. It pairs
// with free_from_os: memory taken from the system must go back the same way.
hash_table* create_from_os(void*, uint32_t n, const char*, int32_t)
{
    return hash_create_from_os(static_cast<int32_t>(n));
}

void free_from_os(void*, hash_table* t)
{
    hash_table_free_from_os(t);
}

hash_table* create_fails(void*, uint32_t, const char*, int32_t)
{
    return nullptr;
}

// Keeps the hook slots and the index state as they were.
class DateZones : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = global_calc_hook; }
    void TearDown() override
    {
        // The index goes first, while the free hook that matches its create hook is still
        // installed; restoring the hooks before this would pair the table with the wrong one.
        zvtime_time_zone_deinit(nullptr);
        global_calc_hook = saved_;
    }
    static void install() { calc_dll_hook_init(nullptr, nullptr, create_from_os, free_from_os); }

  private:
    calc_hook saved_{};
};

// Returns the offset on a hit and "0:" plus the buffer on a miss. Because the buffer starts as
// "unset", a result of "0:unset" proves both the zero answer and that nothing was written.
std::string lookup(const char* name)
{
    char out[8] = "unset";
    return zvtime_time_zone_is_valid(name, out) == 1 ? std::string(out) : std::string("0:") + out;
}

// Flips about half of the letters and leaves digits, signs and slashes alone. The casts matter
// because the ctype functions are undefined for negative char values.
std::string random_case(const char* name, std::mt19937& rng)
{
    std::string s(name);
    for (char& c : s)
        if (isalpha(static_cast<unsigned char>(c)) && (rng() & 1))
            c = static_cast<char>(isupper(static_cast<unsigned char>(c)) ? tolower(c) : toupper(c));
    return s;
}

// How many names stand for each offset, as the table is defined.
const std::map<std::string, int> kGroups = {
    {"-12:00", 1},  {"-11:00", 6},  {"-10:00", 7},  {"-09:30", 1},  {"-09:00", 5},  {"-08:00", 7},
    {"-07:00", 18}, {"-06:00", 28}, {"-05:00", 28}, {"-04:30", 1},  {"-04:00", 61}, {"-03:00", 37},
    {"-02:30", 2},  {"-02:00", 6},  {"-01:00", 2},  {"+00:00", 40}, {"+01:00", 26}, {"+02:00", 52},
    {"+03:00", 47}, {"+04:00", 11}, {"+04:30", 3},  {"+05:00", 14}, {"+05:30", 2},  {"+05:45", 1},
    {"+06:00", 11}, {"+06:30", 2},  {"+07:00", 12}, {"+08:00", 29}, {"+09:00", 10}, {"+09:30", 6},
    {"+10:00", 20}, {"+10:30", 2},  {"+11:00", 8},  {"+11:30", 1},  {"+12:00", 17}, {"+12:45", 2},
    {"+13:00", 4},  {"+14:00", 3},
};

TEST_F(DateZones, TableShape)
{
    std::map<std::string, int> groups;
    std::set<std::string> upper;
    for (const zvtime_zone_entry& e : global_time_zone) {
        ASSERT_NE(e.name, nullptr);
        EXPECT_LE(strlen(e.name), static_cast<size_t>(ZVTIME_ZONE_NAME_MAX)) << e.name;
        EXPECT_EQ(strlen(e.offset), 6u) << e.name;
        std::string u(e.name);
        for (char& c : u)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // Lookup ignores case, so two names differing only in case could give different answers by
        // scan and by index.
        EXPECT_TRUE(upper.insert(u).second) << "unique without case: " << e.name;
        ++groups[e.offset];
    }
    EXPECT_EQ(upper.size(), static_cast<size_t>(ZVTIME_ZONE_COUNT));
    // Comparing whole maps also catches an offset that kGroups does not list. Its counts add up to
    // 533, which the number of distinct names must match.
    EXPECT_EQ(groups, kGroups);
}

// want is in the form lookup returns: an offset, or "0:unset" for a name that must not be found.
struct edge {
    const char* name;
    const char* want;
    const char* why;
};

const edge kEdges[] = {
    {"asia/shanghai", "+08:00", "lower case"},
    {"ASIA/SHANGHAI", "+08:00", "upper case"},
    {"Etc/GMT+5", "-05:00", "Etc/ signs are reversed"},
    {"Etc/GMT-14", "+14:00", ""},
    {"Etc/GMT+12", "-12:00", "first entry"},
    {"Canada/Newfoundland", "-02:30", ""},
    {"America/St_Johns", "-02:30", ""},
    {"Asia/Katmandu", "+05:45", ""},
    {"Pacific/Chatham", "+12:45", ""},
    {"Asia/Kolkata", "0:unset", "not in the table, out untouched"},
    {"Asia/Calcutta", "+05:30", ""},
    {"Factory GB", "+00:00", "a name with a blank, as listed"},
    {"GB-Eire GMT", "+00:00", ""},
    {"Factory", "0:unset", "only the listed form"},
    {"GB", "0:unset", ""},
    {"America/Caracas", "-04:30", ""},
    {"Pacific/Kiritimati", "+14:00", "last group"},
    {"Asia/Shanghai ", "0:unset", "a trailing blank is part of the name"},
    {"", "0:unset", "empty"},
};

TEST_F(DateZones, EdgesByScanAndByIndex)
{
    for (const edge& e : kEdges)
        EXPECT_EQ(lookup(e.name), e.want) << e.name << ": " << e.why;
    install();
    ASSERT_NE(zvtime_time_zone_init(nullptr), nullptr);
    for (const edge& e : kEdges)
        EXPECT_EQ(lookup(e.name), e.want) << e.name << " (index): " << e.why;
    char out[8];
    EXPECT_EQ(zvtime_time_zone_is_valid(nullptr, out), 0);
}

TEST_F(DateZones, EveryNameInRandomCase)
{
    // One generator serves both passes, so the index is tried with other spellings than the scan.
    std::mt19937 rng(107);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            install();
            ASSERT_NE(zvtime_time_zone_init(nullptr), nullptr);
        }
        for (const zvtime_zone_entry& e : global_time_zone) {
            const std::string name = random_case(e.name, rng);
            ASSERT_EQ(lookup(name.c_str()), e.offset) << name << (pass ? " (index)" : " (scan)");
        }
    }
}

TEST_F(DateZones, LongNamesAnswerZero)
{
    // The padded string still begins with a real name, so a lookup that compared only a prefix
    // would answer +08:00. Lengths 136 and 135 lie on either side of the longest name that is
    // hashed.
    std::string name = "Asia/Shanghai";
    name.resize(136, 'x');
    EXPECT_EQ(lookup(name.c_str()), "0:unset");
    name.resize(500, 'x');
    EXPECT_EQ(lookup(name.c_str()), "0:unset");
    install();
    ASSERT_NE(zvtime_time_zone_init(nullptr), nullptr);
    EXPECT_EQ(lookup(name.c_str()), "0:unset") << "not hashed";
    name.resize(135, 'x');
    EXPECT_EQ(lookup(name.c_str()), "0:unset") << "135 characters are hashed, and found nowhere";
}

TEST_F(DateZones, IndexLifecycle)
{
    // Relies on empty hook slots at the start, which is why the fixture must undo what other tests
    // install.
    EXPECT_EQ(zvtime_time_zone_init(nullptr), nullptr) << "no hooks installed";
    EXPECT_EQ(global_time_zone_info.state, 0u);

    calc_dll_hook_init(nullptr, nullptr, create_fails, free_from_os);
    EXPECT_EQ(zvtime_time_zone_init(nullptr), nullptr) << "the create hook fails";
    EXPECT_EQ(global_time_zone_info.state, 0u);
    EXPECT_EQ(lookup("PRC"), "+08:00") << "scans";

    install();
    hash_table* t = zvtime_time_zone_init(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(global_time_zone_info.state, 1u);
    EXPECT_EQ(global_time_zone_info.n_nodes, ZVTIME_ZONE_COUNT);
    EXPECT_EQ(global_time_zone_info.table, t);
    EXPECT_EQ(t->n_cells, zv_hash_find_prime(ZVTIME_ZONE_INDEX_CELLS));

    // Every node sits in the cell of its upper-cased name's fold, and the
    // list keeps table order.
    int count = 0;
    // count doubles as the table position, so the walk checks order and completeness together.
    const zvtime_zone_node* n = global_time_zone_info.head;
    for (; n != nullptr; n = n->next, ++count) {
        ASSERT_EQ(n->entry, &global_time_zone[count]);
        std::string u(n->entry->name);
        for (char& c : u)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // The fold is taken over the upper-cased name, which brings any spelling of it to the same
        // cell.
        const uint32_t fold = utl_hash_get_bkdr_fold(u.c_str(), static_cast<uint32_t>(u.size()));
        ASSERT_EQ(n->fold, fold);
        bool found = false;
        // Repeats the hash table's own choice of cell, so it has to change along with it. Nodes
        // within a cell are chained by hash_next, while next links the list in table order.
        for (auto* c = static_cast<const zvtime_zone_node*>(t->cells[(fold ^ 0x62946A4Fu) % t->n_cells].head);
             c != nullptr; c = c->hash_next)
            found = found || c == n;
        ASSERT_TRUE(found) << n->entry->name;
    }
    EXPECT_EQ(count, ZVTIME_ZONE_COUNT);
    ASSERT_NE(global_time_zone_info.tail, nullptr);
    EXPECT_EQ(global_time_zone_info.tail->entry, &global_time_zone[ZVTIME_ZONE_COUNT - 1]);
    EXPECT_EQ(global_time_zone_info.tail->next, nullptr);

    zvtime_time_zone_deinit(nullptr);
    EXPECT_EQ(global_time_zone_info.state, 0u);
    EXPECT_EQ(global_time_zone_info.table, nullptr);
    EXPECT_EQ(global_time_zone_info.head, nullptr);
    EXPECT_EQ(lookup("W-SU"), "+04:00") << "after tear-down the scan answers";
    // A second tear-down must do no harm, since TearDown calls deinit whether or not a test left
    // an index.
    zvtime_time_zone_deinit(nullptr);

    // Built again after a tear-down.
    ASSERT_NE(zvtime_time_zone_init(nullptr), nullptr);
    EXPECT_EQ(lookup("nz-chat"), "+12:45");
}

} // namespace

}  // namespace rvi_t_date_zones_test
