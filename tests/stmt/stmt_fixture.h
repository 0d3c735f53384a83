// A connection of the statement tests (not logged in) and statements on it, made the way the
// handle calls make them: a record from the handle store, initialised and linked into the
// connection's statement list.  Statements left at the end go with the connection.
#ifndef RVI_TESTS_STMT_STMT_FIXTURE_H
#define RVI_TESTS_STMT_STMT_FIXTURE_H

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_lst.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <stddef.h>

namespace stmttest {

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
    rvi_stmt* new_stmt()
    {
        auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        EXPECT_NE(s, nullptr);
        if (s == nullptr)
            return nullptr;
        EXPECT_EQ(rvi_init_stmt(con_, s), RVI_WARN_SUCCESS);
        os_mutex2_enter(&con_->list_mutex);
        rvi_lst_add_last(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
        os_mutex2_exit(&con_->list_mutex);
        return s;
    }
    // What the handle calls do when a statement is freed for good.
    void free_stmt(rvi_stmt* s)
    {
        os_mutex2_enter(&con_->list_mutex);
        rvi_lst_remove(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
        os_mutex2_exit(&con_->list_mutex);
        rvi_clear_stmt_rt_info(s);
        rvi_free_stmt_low(s);
    }
    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
};

} // namespace stmttest

#endif
