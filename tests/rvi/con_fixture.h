// A connection on a fresh environment for the tests of the units that read a connection
// (format holders, conversion context); freed with the environment afterwards.
#ifndef RVI_TESTS_RVI_CON_FIXTURE_H
#define RVI_TESTS_RVI_CON_FIXTURE_H

#include "rvi.h"
#include "rvi/rvi_con.h"

#include <gtest/gtest.h>

namespace rvitest {

class ConFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        rhcon c = nullptr;
        ASSERT_EQ(rvi_alloc_con(env_, &c), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(c);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
};

} // namespace rvitest

#endif
