// Object handles: allocation through both calls and with the connection in every order,
// binding, the slot rules of setting values, the states that may be read, nested handles and
// attribute 1.

#include "stmt/obj_hndl.h"

#include "api/handle.h"
#include "obj_util.h"
#include "stmt/obj_val.h"
#include "stmt_req_util.h"

#include <string>

namespace rvi_t_obj_hndl_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;
using namespace objtest;

// Helpers shared by the tests. first_code looks inside rvi_obj for the diagnostics, so it needs a
// live handle.
class ObjHndl : public StmtFixture {
  protected:
    rhobj alloc()
    {
        rhobj h = nullptr;
        EXPECT_EQ(rvi_alloc_obj(con_, &h), RVSQL_SUCCESS);
        return h;
    }
    int32_t count_of(rhobj h)
    {
        // n starts at -1 so that a call that succeeds without writing is not taken for an object
        // with 0 slots.
        int32_t n = -1;
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_attr(h, 0, 1, &n, 4, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 4);
        return n;
    }
    int32_t first_code(rhobj h)
    {
        // An empty list gives 0, which the step table expects after a success; a code left over
        // from an earlier refused call would fail that row.
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_obj*>(h)->diag, 1);
        return r != nullptr && static_cast<rvi_obj*>(h)->diag.count > 0 ? r->code : 0;
    }
};

TEST_F(ObjHndl, ArraySlotsGrowByAppendingOnly)
{
    FakeDesc d(arr("A", scalar(7, 4)));
    rhobj h = alloc();
    int32_t v = 1;
    EXPECT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &v, 4), RVSQL_ERROR); // unbound
    EXPECT_EQ(first_code(h), RVI_ERR_OBJECT_TYPE);
    ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
    EXPECT_EQ(count_of(h), 0);
    // The rows build on each other: each runs on the slots the one before left. With one slot
    // filled, index 3 is refused because slot 2 would be missing, then index 2 is accepted as one
    // past the end.
    struct Step {
        uint32_t index;
        int16_t result;
        int32_t code;
        int32_t count_after;
    } steps[] = {
        {0, RVSQL_ERROR, RVI_ERR_DESCRIBE_INDEX, 0},
        {1, RVSQL_SUCCESS, 0, 1}, // one past the end of an empty array appends
        {3, RVSQL_ERROR, RVI_ERR_DESCRIBE_INDEX, 1},
        {2, RVSQL_SUCCESS, 0, 2},
        {1, RVSQL_SUCCESS, 0, 2}, // overwrites
    };
    for (const Step& s : steps) {
        EXPECT_EQ(rvi_set_obj_val(h, s.index, RVSQL_C_SLONG, &v, 4), s.result) << s.index;
        EXPECT_EQ(first_code(h), s.code) << s.index;
        EXPECT_EQ(count_of(h), s.count_after) << s.index;
    }
    // Values the application set are not readable: the call answers as for a bad handle.
    EXPECT_EQ(rvi_set_obj_val(h, 2, RVSQL_C_SLONG, nullptr, -1), RVSQL_SUCCESS);
    slength len = 0;
    EXPECT_EQ(rvi_get_obj_val(h, 2, RVSQL_C_SLONG, &v, 4, &len), RVSQL_INVALID_HANDLE);
    // Attributes, unlike values, can be asked for in this state, so these refusals are ordinary
    // errors that leave a code in the handle's diagnostics.
    EXPECT_EQ(rvi_get_obj_attr(h, 0, 2, &v, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(first_code(h), RVI_ERR_ATTRIBUTE);
    EXPECT_EQ(rvi_get_obj_attr(h, 0, 1, nullptr, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(first_code(h), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_INVALID_HANDLE);
}

TEST_F(ObjHndl, FixedSlotsAndBinding)
{
    FakeDesc r(rec("R", {scalar(7, 4), scalar(7, 4), scalar(7, 4)}));
    FakeDesc c(cls("C", {scalar(7, 4), scalar(2, 5)}));
    FakeDesc s(arr("S", scalar(7, 4), 4));
    FakeDesc k(coll("K", 1, scalar(7, 4)));
    // count is what attribute 1 reports right after binding, before a value is set: the members of
    // a record or class, the declared size of a static array, and 0 for the collection, which
    // grows like a plain array.
    struct Case {
        FakeDesc* d;
        int32_t count;
    } cases[] = {{&r, 3}, {&c, 2}, {&s, 4}, {&k, 0}};
    for (const Case& x : cases) {
        rhobj h = alloc();
        ASSERT_EQ(rvi_bind_obj_desc(h, &x.d->d), RVSQL_SUCCESS);
        EXPECT_EQ(count_of(h), x.count);
        // The descriptor lists the handles bound to it; unbinding and freeing must both take the
        // entry out again.
        EXPECT_EQ(x.d->d.objs.count, 1);
        int32_t v = 0;
        // One past the end: 4 for the record, 3 for the class and 5 for the static array, refused
        // because their slots are fixed. For the empty collection it is 1, which appends.
        const uint32_t past = static_cast<uint32_t>(x.count) + 1;
        EXPECT_EQ(rvi_set_obj_val(h, past, RVSQL_C_SLONG, &v, 4), x.count == 0 ? RVSQL_SUCCESS : RVSQL_ERROR);
        EXPECT_EQ(rvi_bind_obj_desc(h, &x.d->d), RVSQL_ERROR);
        EXPECT_EQ(first_code(h), RVI_ERR_OBJECT_BOUND);
        EXPECT_EQ(rvi_unbind_obj_desc(h), RVSQL_SUCCESS);
        EXPECT_EQ(x.d->d.objs.count, 0);
        EXPECT_EQ(rvi_unbind_obj_desc(h), RVSQL_SUCCESS); // unbound: nothing to do
        // Shows that a handle can be bound again after an unbind, and leaves it bound so that the
        // free below has to unlink it.
        EXPECT_EQ(rvi_bind_obj_desc(h, &x.d->d), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
        EXPECT_EQ(x.d->d.objs.count, 0);
    }
    rhobj h = alloc();
    // The same block is tried in both places. As a descriptor it is an error recorded on h; as an
    // object handle it offers no place for a code, so the answer is RVSQL_INVALID_HANDLE.
    int32_t not_a_desc[16] = {};
    EXPECT_EQ(rvi_bind_obj_desc(h, not_a_desc), RVSQL_ERROR);
    EXPECT_EQ(first_code(h), RVI_ERR_OBJECT_DESCRIPTOR);
    EXPECT_EQ(rvi_bind_obj_desc(not_a_desc, &r.d), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_obj(con_, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rvi_alloc_obj(nullptr, &h), RVSQL_INVALID_HANDLE);
    // Also checks that the refused allocation above left h alone: the handle it held still frees.
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

TEST_F(ObjHndl, NestedMembersAreReadAsTheirKind)
{
    // Record of (array of INTEGER, record of INTEGER): both present.
    FakeDesc d(rec("R", {arr("A", scalar(7, 4)), rec("Q", {scalar(7, 4)})}));
    rhobj h = alloc();
    ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
    auto* o = static_cast<rvi_obj*>(h);
    const Bytes b = hex("30 00 00 00"
                        " 00 01 1C 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 04 00 05 00 00 00"
                        " 00 01 0C 00 00 00 00 01 04 00 06 00 00 00");
    rvi_clear_obj_val(o);
    // Set by hand because the test feeds the bytes in directly. In the state RVI_OBJ_SET the reads
    // below would be answered as for a bad handle.
    o->state = RVI_OBJ_DECODED;
    ASSERT_EQ(rvi_comp_data_from_byte(b.data(), b.size(), o), RVI_WARN_SUCCESS);
    rhobj nested = nullptr;
    slength len = 0;
    // The C type must fit the kind of the member: 33 fetches the array, 32 the record further down
    // and 34 the static array of the next test, while 31 does not fit an array. The cell receives
    // a handle, hence the size 8.
    EXPECT_EQ(rvi_get_obj_val(h, 1, 31, &nested, 8, &len), RVSQL_ERROR);
    EXPECT_EQ(first_code(h), RVI_ERR_C_TYPE);
    ASSERT_EQ(rvi_get_obj_val(h, 1, 33, &nested, 8, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(static_cast<rvi_obj*>(nested)->nested, 1);
    EXPECT_EQ(count_of(nested), 1);
    int32_t v = 0;
    ASSERT_EQ(rvi_get_obj_val(nested, 1, RVSQL_C_SLONG, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 5);
    // Nested handles are refused by the calls that bind, set or free.
    EXPECT_EQ(rvi_set_obj_val(nested, 1, RVSQL_C_SLONG, &v, 4), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_bind_obj_desc(nested, &d.d), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_unbind_obj_desc(nested), RVSQL_INVALID_HANDLE);
    ASSERT_EQ(rvi_get_obj_val(h, 2, 32, &nested, 8, &len), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_obj_val(nested, 1, RVSQL_C_SLONG, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 6);
    EXPECT_EQ(rvi_get_obj_val(h, 3, RVSQL_C_SLONG, &v, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(first_code(h), RVI_ERR_DESCRIBE_INDEX);
    // Setting a value of a decoded handle clears it first.
    ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, nullptr, -1), RVSQL_SUCCESS);
    EXPECT_EQ(o->state, RVI_OBJ_SET);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

TEST_F(ObjHndl, NestedStaticArrayHoldsWhatItsValueCarried)
{
    // A record of one static array of 4 INTEGERs whose value carries 2 elements.
    FakeDesc d(rec("R", {arr("S", scalar(7, 4), 4)}));
    rhobj h = alloc();
    ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
    auto* o = static_cast<rvi_obj*>(h);
    const Bytes b = hex("1E 00 00 00 00 01 18 00 00 00 02 00 00 00 00 01 04 00 01 00 00 00 00 01 04 00 02 00 00 00");
    rvi_clear_obj_val(o);
    o->state = RVI_OBJ_DECODED;
    ASSERT_EQ(rvi_comp_data_from_byte(b.data(), b.size(), o), RVI_WARN_SUCCESS);
    rhobj s = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_val(h, 1, 34, &s, 8, &len), RVSQL_SUCCESS);
    // Two figures are kept apart: nslots is the number of elements the value carried, 2, while
    // attribute 1 reports the size the type declares, 4.
    EXPECT_EQ(static_cast<rvi_obj*>(s)->nslots, 2u);
    EXPECT_EQ(count_of(s), 4);
    int32_t v = 0;
    ASSERT_EQ(rvi_get_obj_val(s, 2, RVSQL_C_SLONG, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 2);
    // Index 4 is within the declared size but has no slot, so it reads as NULL: success with
    // length -1. Index 5 is beyond the declared size and is an error.
    ASSERT_EQ(rvi_get_obj_val(s, 4, RVSQL_C_SLONG, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(rvi_get_obj_val(s, 5, RVSQL_C_SLONG, &v, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

TEST_F(ObjHndl, GenericCallsAndTheConnectionInEveryOrder)
{
    FakeDesc d(rec("R", {scalar(7, 4)}));
    enum Order { kFreeObjFirst, kFreeConOnly, kBoundThenFreeCon, kFreeHandleThenCon };
    // Each pass allocates its own connection, since each order frees it. The descriptor d is
    // shared by the passes, so a handle left in its list would spoil the count in a later one.
    for (Order order : {kFreeObjFirst, kFreeConOnly, kBoundThenFreeCon, kFreeHandleThenCon}) {
        rhcon c = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
        rhobj h = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_OBJ, c, &h), RVSQL_SUCCESS);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(static_cast<rvi_con*>(c)->obj_lst.count, 1);
        int32_t v = 4;
        switch (order) {
        case kFreeObjFirst:
            EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
            break;
        // Freeing the connection frees the objects allocated on it, so h is no longer a valid
        // handle afterwards.
        case kFreeConOnly:
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_OBJ, h), RVSQL_INVALID_HANDLE);
            break;
        case kBoundThenFreeCon:
            ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &v, 4), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
            EXPECT_EQ(d.d.objs.count, 0); // unlinked from the descriptor too
            break;
        // The generic call must unlink a bound object from its descriptor just as rvi_free_obj
        // does.
        case kFreeHandleThenCon:
            ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_OBJ, h), RVSQL_SUCCESS);
            EXPECT_EQ(d.d.objs.count, 0);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
            break;
        }
    }
    // The diagnostics of a kind-6 handle are reachable through the generic lookup.
    rhobj h = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_OBJ, con_, &h), RVSQL_SUCCESS);
    EXPECT_NE(rvi_hndl_get_diag(RVSQL_HANDLE_OBJ, h), nullptr);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_OBJ, h), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_obj_hndl_test
