// Test host of the data layer (types, batch, tuple): one fixture for every
// test of subsystems 7 to 9.  Each test starts and ends with the state of a
// process that never loaded server parameters, and sets what it needs through
// the fixture: parameters by number (INI_P_<NAME>).  Whatever a test changes
// is put back in TearDown, so tests pass in any order.
#ifndef RVI_TESTS_TYPES_DTA_FIXTURE_H
#define RVI_TESTS_TYPES_DTA_FIXTURE_H

#include <gtest/gtest.h>

#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

namespace dtatest {

class DtaTest : public ::testing::Test {
  protected:
    void SetUp() override { rvi::params::reset_for_test(); }
    void TearDown() override { rvi::params::reset_for_test(); }

    // A server parameter's value in force, as a host's loaded zv.ini would set it.
    static void set_para(int32_t no, int32_t value) { ini_set_value(no, value); }
};

} // namespace dtatest

#endif
