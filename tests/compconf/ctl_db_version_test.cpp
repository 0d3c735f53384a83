// The database version's update: the control file carries the new version before the
// parameter record's word says so, and the change is logged with both values.

#include "ctl_test_host.h"
#include "params/ini_page.h"
#include "params/params_host.h"

#include <gtest/gtest.h>

namespace rvi_t_ctl_db_version_test { // own names: the test programs are unity builds

namespace {

using namespace ctltest;

TEST_F(CtlTest, DatabaseVersionGoesToTheFileThenToTheWord)
{
    paramstest::EventLogCapture log;
    register_minimal();
    ASSERT_EQ(ini_get_db_version(), 0u) << "a process that read no files";
    ini_ctl_update_db_version(0x7001);

    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->db_version, 0x7001);
    EXPECT_EQ(info->oguid, 77) << "the rest of the image as it was";
    EXPECT_EQ(info->next_tsid, 9);
    ctl_info_destory(info);
    EXPECT_EQ(ini_get_db_version(), 0x7001u);
    EXPECT_TRUE(has_line(log.lines(), "Database version updated, from 0x0 to 0x7001"));
}

} // namespace

} // namespace rvi_t_ctl_db_version_test
