// A statement of the statement-test connection with its four descriptors, an explicit
// descriptor of the connection, and the first diagnostic code a descriptor holds.
#ifndef RVI_TESTS_STMT_DESC_FIXTURE_H
#define RVI_TESTS_STMT_DESC_FIXTURE_H

#include "rvi/rvi_diag.h"
#include "stmt/desc.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

namespace stmttest {

// The code of the descriptor's first diagnostic record; 0 when it has none.
inline int32_t desc_first_code(void* desc)
{
    auto* d = static_cast<rvi_desc*>(desc);
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(&d->diag, 1);
    return d->diag.count > 0 && r != nullptr ? r->code : 0;
}

class DescFixture : public ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        x_ = rvi_desc{};
        rvi_init_desc_u(&x_, con_);
    }
    void TearDown() override
    {
        rvi_deinit_desc_u(&x_);
        ConFixture::TearDown();
    }
    rvi_stmt* s_ = nullptr;
    rvi_desc x_{}; // explicit
};

} // namespace stmttest

#endif
