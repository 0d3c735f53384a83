// Explicit descriptors, LOB locators and BFILEs, and the generic handle calls: their refusals,
// the descriptor's users going back to their own descriptors, and second frees.

#include "rvi/tran_util.h"

#include "rvi/rvi_tran.h"
#include "stmt/lob_lctr.h"

#include <gtest/gtest.h>

namespace rvi_t_child_hndl_test { // own names: the test programs are unity builds

namespace {

using trantest::alloc_stmt;
using trantest::PeerSession;
using trantest::rec_code;

// The address 8 belongs to no object, so these refusals have to be made from the kind, or from the
// mere presence of a parent, before anything is read through the handle.
TEST(GenericHandles, TypeDispatchRefusals)
{
    rhandle out = reinterpret_cast<rhandle>(1);
    struct Row {
        srint2 type;
        rhandle input;
        const char* why;
    } rows[] = {
        {0, nullptr, "no kind 0"},
        {9, nullptr, "no kind 9"},
        {-1, nullptr, "negative kind"},
        {RVSQL_HANDLE_OBJDESC, nullptr, "object descriptors are made by describing, never allocated"},
        {RVSQL_HANDLE_OBJ, nullptr, "an object needs its connection"},
        {RVSQL_HANDLE_ENV, reinterpret_cast<rhandle>(8), "an environment has no parent"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_alloc_handle(r.type, r.input, &out), RVSQL_INVALID_HANDLE) << r.why;
    for (srint2 t : {0, 7, 9})
        EXPECT_EQ(rvi_free_handle(t, reinterpret_cast<rhandle>(8)), RVSQL_INVALID_HANDLE) << t;
}

TEST(GenericHandles, EveryKindThroughTheGenericCalls)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rhandle stmt = nullptr, desc = nullptr, lob = nullptr, bf = nullptr, obj = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DESC, con, &desc), RVSQL_SUCCESS);
    // The locator gets the statement as its parent, while the other three kinds after it hang from
    // the connection. The loop below frees the statement first, so the locator's diagnostics and
    // its own free have to work after its statement is gone.
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_LOB_LOCATOR, stmt, &lob), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_BFILE, con, &bf), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_OBJ, con, &obj), RVSQL_SUCCESS);
    // Each kind's diagnostic area is found through the generic diagnostic call.
    for (auto [type, h] : {std::pair<srint2, rhandle>{RVSQL_HANDLE_STMT, stmt},
                           {RVSQL_HANDLE_DESC, desc},
                           {RVSQL_HANDLE_LOB_LOCATOR, lob},
                           {RVSQL_HANDLE_BFILE, bf},
                           {RVSQL_HANDLE_OBJ, obj}}) {
        srint4 native = 0;
        // RVSQL_NO_DATA for record 1 means that the area was found and is empty. The question has
        // to come before the free, since the handle is dead afterwards.
        EXPECT_EQ(rvi_get_diag_rec(type, h, 1, &native, nullptr, 0, nullptr), RVSQL_NO_DATA) << type;
        EXPECT_EQ(rvi_free_handle(type, h), RVSQL_SUCCESS) << type;
        EXPECT_EQ(rvi_free_handle(type, h), RVSQL_INVALID_HANDLE) << type << ": a second free";
    }
    // Children are counted in lists on the connection, so a free that left its entry behind would
    // show up in this sum.
    EXPECT_EQ(con->desc_lst.count + con->lob_lst.count + con->bfile_lst.count + con->obj_lst.count, 0u);
    // An object left on the connection goes with the logout.
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_OBJ, con, &obj), RVSQL_SUCCESS);
    // Logging out ends the session but leaves the connection record in place, which is why its
    // object list can still be read on the next line. The handle in obj is stale from here on and
    // is passed back only to be refused.
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(con->obj_lst.count, 0);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_OBJ, obj), RVSQL_INVALID_HANDLE);
}

TEST(ChildHandles, RefusedBeforeLoginExceptLobLocators)
{
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_con(env, &h), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);
    rhandle out = nullptr;
    EXPECT_EQ(rvi_alloc_desc(con, &out), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_alloc_bfile(con, &out), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_alloc_stmt(con, &out), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    // A null output pointer is reported ahead of the missing login: the connection is still
    // closed, yet the code is RVI_ERR_PARAMETER_VALUE and not the RVI_ERR_CONNECTION_NOT_OPENED of
    // the calls above.
    EXPECT_EQ(rvi_alloc_desc(con, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_alloc_lob_locator2(con, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_PARAMETER_VALUE);
    // A locator needs no login; freeing the connection frees the ones left.
    rhloblctr kept = nullptr;
    ASSERT_EQ(rvi_alloc_lob_locator2(con, &kept), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator2(con, &out), RVSQL_SUCCESS);
    EXPECT_EQ(con->lob_lst.count, 2u);
    EXPECT_EQ(static_cast<rvi_lob_lctr*>(kept)->con, con);
    // One of the two locators is freed by hand, so that just one, kept, is left for rvi_free_con
    // to release.
    EXPECT_EQ(rvi_free_lob_locator(out), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_alloc_desc(nullptr, &out), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_bfile(env, &out), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_lob_locator2(env, &out), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_lob_locator(kept), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

TEST(ChildHandles, LobLocatorOfAStatementCopiesItsFailureToTheStatement)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rvi_alloc_lob_locator(s, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rec_code(&s->diag), RVI_ERR_PARAMETER_VALUE);
    rhloblctr l = nullptr;
    // Clearing the flag by hand imitates the lost session without breaking the connection. It is
    // set back right after the call, so that the clean-up meets the statement as it was allocated.
    s->valid = 0;
    EXPECT_EQ(rvi_alloc_lob_locator(s, &l), RVSQL_INVALID_HANDLE) << "a statement of a lost session";
    s->valid = 1;
    EXPECT_EQ(rvi_alloc_lob_locator(con, &l), RVSQL_INVALID_HANDLE) << "a connection is no statement";
}

TEST(ChildHandles, FreeingADescriptorGivesItsUsersTheirOwnBack)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* a = alloc_stmt(con);
    rvi_stmt* b = alloc_stmt(con);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    rhdesc h = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con, &h), RVSQL_SUCCESS);
    auto* d = static_cast<rvi_desc*>(h);
    EXPECT_EQ(d->kind, static_cast<uint32_t>(RVI_DESC_EXPLICIT));
    // a uses it for both roles, b as its row descriptor only.
    a->cur_ard = d;
    // Two records have to agree: cur_ard or cur_apd is what the statement works with, and the
    // attach call enters the statement among the descriptor's users, with 1 for the row role and 0
    // for the parameter role. Setting only one of them would leave the two out of step.
    rvi_desc_attach_stmt(d, a, 1);
    a->cur_apd = d;
    rvi_desc_attach_stmt(d, a, 0);
    b->cur_ard = d;
    rvi_desc_attach_stmt(d, b, 1);
    // Uses are counted by role and not by statement: a counts twice and b once, so 2 + 1 = 3.
    EXPECT_EQ(rvi_desc_stmt_count(d), 3);

    // The descriptor embedded in a statement belongs to that statement and cannot be freed by
    // itself. The refusal is recorded on the descriptor's own diagnostic area.
    EXPECT_EQ(rvi_free_desc(&a->ard), RVSQL_ERROR) << "an implicit descriptor";
    EXPECT_EQ(rec_code(&a->ard.diag), RVI_ERR_DESCRIPTOR_TYPE);

    EXPECT_EQ(rvi_free_desc(d), RVSQL_SUCCESS);
    EXPECT_EQ(a->cur_ard, &a->ard);
    EXPECT_EQ(a->cur_apd, &a->apd);
    EXPECT_EQ(b->cur_ard, &b->ard);
    // b never used the descriptor for its parameters, so this pointer has to come through the free
    // unchanged.
    EXPECT_EQ(b->cur_apd, &b->apd);
    EXPECT_EQ(con->desc_lst.count, 0u);
    EXPECT_EQ(rvi_free_desc(d), RVSQL_INVALID_HANDLE);
    // Both statements go on working with their own descriptors, and free cleanly.
    EXPECT_EQ(rvi_free_stmt(a), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_stmt(b), RVSQL_SUCCESS);
}

TEST(ChildHandles, BfileRecordStartsEmpty)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rhbfile h = nullptr;
    EXPECT_EQ(rvi_alloc_bfile(con, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_PARAMETER_VALUE);
    ASSERT_EQ(rvi_alloc_bfile(con, &h), RVSQL_SUCCESS);
    auto* bf = static_cast<rvi_bfile*>(h);
    EXPECT_EQ(bf->con, con);
    EXPECT_STREQ(bf->dir, "");
    EXPECT_STREQ(bf->name, "");
    EXPECT_EQ(rvi_free_bfile(con), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_bfile(h), RVSQL_SUCCESS);
}

TEST(Isolation, ChangeOnALoggedInSession)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    // The request builder is the statement requests' own, declared in their header: the result
    // is the exchange's and the server's, never a value the builder does not return.
    for (int32_t level : {3, 1, 0}) {
        // Clearing first leaves only this call's requests in the log, so the size check of 1 also
        // proves that no other command went out with the change.
        p.clear_log();
        EXPECT_EQ(rvi_set_con_iso(con, level), RVSQL_SUCCESS) << level;
        EXPECT_EQ(con->diag.count, 0) << level;
        const std::vector<rvi::peer::peer_cmd_rec> log = p.log();
        ASSERT_EQ(log.size(), 1u) << level;
        EXPECT_EQ(log[0].cmd, 52) << level;
        EXPECT_EQ(peertest::g32(peertest::Bytes(log[0].head, log[0].head + 64), 20), static_cast<uint32_t>(level))
            << "the level at header offset 20";
    }
    p.clear_log();
    // Level 2 is not refused locally: the logged command 52 shows that the request went out, and
    // the error is recorded once, after the exchange.
    EXPECT_EQ(rvi_set_con_iso(con, 2), RVSQL_ERROR) << "the peer refuses level 2";
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>{52}) << "sent, and refused by the server";
    EXPECT_EQ(con->diag.count, 1);
    EXPECT_LT(rec_code(&con->diag), 0);
    EXPECT_NE(rec_code(&con->diag), RVI_ERR_NOT_IMPLEMENTED);
}

} // namespace

}  // namespace rvi_t_child_hndl_test
