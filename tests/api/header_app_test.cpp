// The application of header_app.c, which knows the library only through its public header and
// is compiled as plain C99 (its table of the header's values is checked when it compiles), run
// against the protocol peer on loopback.

#include "header_app.h"
#include "login_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_header_app_test { // own names: the test programs are unity builds

namespace {

// The fixture's peer serves the application, which logs in on its own.
class HeaderApp : public apitest::LoggedIn {
  protected:
    std::string server() const { return "127.0.0.1:" + std::to_string(peer_->port()); }
    static std::string said(const char* why) { return why != nullptr ? why : ""; }
};

TEST_F(HeaderApp, DescriptorFieldsRoundTripByTheirNames)
{
    EXPECT_EQ(said(header_app_desc_round_trip(server().c_str(), "SYSDBA", "pass word 9")), "");
}

TEST_F(HeaderApp, ValuesSuppliedAtExecutionAreInsertedAndReadBack)
{
    EXPECT_EQ(said(header_app_dae_insert(server().c_str(), "SYSDBA", "pass word 9")), "");
}

} // namespace

} // namespace rvi_t_header_app_test
