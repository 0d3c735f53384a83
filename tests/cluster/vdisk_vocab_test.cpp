// Names of the voting-disk codes, version 1 beside version 3.
#include "cluster/vtdsk_vocab.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_vdisk_vocab_test { // own names: the test programs are unity builds

namespace {

// The result is copied into a std::string before the local buffer goes out of scope, so callers
// compare text and never hold a pointer into a dead stack frame. The buffer is exactly
// VTD_CMD_STR_LEN bytes, the least a caller has to supply.
std::string cmd1(uint16_t code)
{
    char buf[VTD_CMD_STR_LEN];
    return vtd_cmd_str_get(code, buf);
}

// Same as cmd1 for the version 3 table, with its own buffer, so one row can ask both versions for
// the same code independently.
std::string cmd3(uint16_t code)
{
    char buf[VTD_CMD_STR_LEN];
    return vtd3_cmd_str_get(code, buf);
}

// The rows cover each named code and both edges of the unnamed stretches: 19 alone between 18 and
// 20, 22 and 32 around the long gap, 36 after the last name, and 0xFFFF as the largest code the
// parameter can carry.
TEST(VdiskVocab, Commands)
{
    struct Row {
        uint16_t code;
        const char* v1;
        const char* v3;
    } rows[] = {
        {0, "NONE", "NONE"},
        {1, "EP START", "EP START"},
        {2, "EP EXIT", "EP EXIT"},
        {3, "CRASH RECV", "CRASH RECV"},
        {4, "ERROR EP ADD", "ERROR EP ADD"},
        {5, "EP RECV", "EP RECV"},
        {6, "EP OPEN", "EP OPEN"},
        {7, "SYS HALT", "SYS HALT"},
        {8, "SUSPEND EP WORKER THREAD", "SUSPEND EP WORKER THREAD"},
        {9, "RESUME EP WORKER THREAD", "RESUME EP WORKER THREAD"},
        {10, "START NOTIFY", "START NOTIFY"},
        {11, "EP REAL OPEN", "EP REAL OPEN"},
        {12, "CMD CLEAR", "CMD CLEAR"},
        {13, "EP START2", "EP START2"},
        {14, "CONFIG VIP", "CONFIG VIP"},
        {15, "EXTEND_NODE", "EXTEND_NODE"},
        {16, "VAV_LOAD", "VAV_LOAD"},
        {17, "ADJUST MASTER EP", "ADJUST MASTER EP"},
        {18, "UNKNOW CMD", "PRE SUSPEND"}, // the one code the versions name differently
        {19, "UNKNOW CMD", "UNKNOW CMD"},
        {20, "EP_CRASH", "EP_CRASH"},
        {21, "EP_CRASH_STEP2", "EP_CRASH_STEP2"},
        {22, "UNKNOW CMD", "UNKNOW CMD"},
        {32, "UNKNOW CMD", "UNKNOW CMD"},
        {33, "LINK_CHECK", "LINK_CHECK"},
        {34, "MOD_DCRV", "MOD_DCRV"},
        {35, "AUTO_RECOVER", "AUTO_RECOVER"},
        {36, "UNKNOW CMD", "UNKNOW CMD"},
        {0xFFFF, "UNKNOW CMD", "UNKNOW CMD"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cmd1(r.code), r.v1) << r.code;
        EXPECT_EQ(cmd3(r.code), r.v3) << r.code;
    }
    // Fills in the codes between rows 22 and 32, which the table leaves out. Only the version 1
    // lookup is asked here.
    for (uint16_t code = 23; code <= 31; code++)
        EXPECT_EQ(cmd1(code), "UNKNOW CMD") << code;
}

// Code 8 is "SUSPEND EP WORKER THREAD", 24 characters long, so its terminator lands at index 24
// and the name takes the whole 25 bytes. A longer name would need a larger VTD_CMD_STR_LEN.
TEST(VdiskVocab, LongestCommandFillsTwentyFiveBytes)
{
    // One byte more than the function may use, so that index 25 is a guard byte that can be read
    // legally.
    char buf[VTD_CMD_STR_LEN + 1];
    memset(buf, 'x', sizeof buf);
    // Compares addresses, not text: the function must hand back the caller's own buffer.
    EXPECT_EQ(vtd_cmd_str_get(8, buf), buf);
    EXPECT_EQ(buf[24], '\0');
    EXPECT_EQ(buf[25], 'x') << "nothing past the 25th byte";
    EXPECT_EQ(VTD_CMD_STR_LEN, 25);
    EXPECT_EQ(vtd_cmd_str_get(8, nullptr), nullptr);
}

TEST(VdiskVocab, Statuses)
{
    struct Row {
        uint8_t code;
        const char* text;
    } ep_rows[] = {{0, "INVALID EP STATUS"},
                   {1, "STARTUP"},
                   {2, "AFTER_REDO"},
                   {3, "MOUNT"},
                   {4, "OPEN"},
                   {5, "SUSPEND"},
                   {6, "SHUTDOWN"},
                   {7, "INVALID EP STATUS"},
                   {255, "INVALID EP STATUS"}};
    // One table serves both versions, since their status names agree. The code is cast to int
    // because a uint8_t would be streamed as a character.
    for (const Row& r : ep_rows) {
        EXPECT_STREQ(vtd_ep_status_to_str(r.code), r.text) << int(r.code);
        EXPECT_STREQ(vtd3_ep_status_to_str(r.code), r.text) << int(r.code);
    }
    // The codes sit on both sides of each named run: 159 and 162 around 160 to 161, then 168 and
    // 176 around 169 to 175.
    Row vtd_rows[] = {{0, "UNKNOWN"},       {159, "UNKNOWN"},  {160, "STARTUP"}, {161, "STARTUP2"},
                      {162, "UNKNOWN"},     {165, "UNKNOWN"},  {168, "UNKNOWN"}, {169, "WORKING"},
                      {170, "TO_SHUTDOWN"}, {171, "SHUTDOWN"}, {172, "SYSHALT"}, {173, "STOP"},
                      {174, "ADD_DCRV"},    {175, "DEL_DCRV"}, {176, "UNKNOWN"}, {255, "UNKNOWN"}};
    for (const Row& r : vtd_rows) {
        EXPECT_STREQ(vtd_status_str_get(r.code), r.text) << int(r.code);
        EXPECT_STREQ(vtd3_status_str_get(r.code), r.text) << int(r.code);
    }
}

TEST(VdiskVocab, TypesTasksCopiesAndChanges)
{
    // Each row carries the function to call, so one loop can drive different lookups that share a
    // signature.
    struct Row {
        const char* (*fn)(uint16_t);
        uint16_t code;
        const char* text;
    } rows[] = {
        {vtd_type_str_get, 1, "UNKNOWN"},
        {vtd_type_str_get, 2, "CSS"},
        {vtd_type_str_get, 3, "ASM"},
        {vtd_type_str_get, 4, "DB"},
        {vtd_type_str_get, 5, "UNKNOWN"},
        {vtd3_io_type_str_get, 0, "NONE"},
        {vtd3_io_type_str_get, 1, "EXIT"},
        {vtd3_io_type_str_get, 2, "WRITE"},
        {vtd3_io_type_str_get, 3, "READ"},
        {vtd3_io_type_str_get, 4, "WRITE_LOW"},
        {vtd3_io_type_str_get, 5, "READ_LOW"},
        {vtd3_io_type_str_get, 6, "INIT"},
        {vtd3_io_type_str_get, 7, "READ_NO_CHECK"},
        {vtd3_io_type_str_get, 8, "UNKNOWN"},
        {vtd3_io_type_str_get, 0xFFFF, "UNKNOWN"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(r.fn(r.code), r.text) << r.code;

    // A second row type is needed because a pointer to a function taking uint8_t does not convert
    // to one taking uint16_t. Code 0 is unknown for the copy status but is a real name, ADD_DCRV,
    // for the change type.
    struct Row8 {
        const char* (*fn)(uint8_t);
        uint8_t code;
        const char* text;
    } rows8[] = {
        {vtd3_dcrv_status_to_str, 0, "UNKNOWN"},  {vtd3_dcrv_status_to_str, 1, "OK"},
        {vtd3_dcrv_status_to_str, 2, "UNUSED"},   {vtd3_dcrv_status_to_str, 3, "FAILED"},
        {vtd3_dcrv_status_to_str, 4, "UNKNOWN"},  {vtd3_mdcrv_type_str_get, 0, "ADD_DCRV"},
        {vtd3_mdcrv_type_str_get, 1, "DEL_DCRV"}, {vtd3_mdcrv_type_str_get, 2, "UNKNOWN"},
    };
    for (const Row8& r : rows8)
        EXPECT_STREQ(r.fn(r.code), r.text) << int(r.code);
}

} // namespace

}  // namespace rvi_t_vdisk_vocab_test
