// Object descriptors: describing a type by name through the peer, the descriptor attributes,
// child descriptors and freeing while handles are bound.

#include "exec_fixture.h"
#include "rvi/tran_util.h"

#include "peer/peer_objtype.h"
#include "rvi/rvi_handle.h"
#include "stmt/desc.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/obj_hndl.h"
#include "stmt/rvi_req_stmt.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_obj_desc_test { // own names: the test programs are unity builds

namespace {

using trantest::rec_code;

// Logged in through the public calls (a hand-made login leaves the connection without the
// protocol level its login answer would set, and rows read at another level do not parse).
class ObjDesc : public exectest::ExecPeer {
  protected:
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        ASSERT_EQ(rvi_free_stmt(s_), RVSQL_SUCCESS);
        s_ = nullptr;
        conr_ = static_cast<rvi_con*>(con_);
        clear_log();
        rvi::peer::peer_objtype_clear_log();
    }
    rhobjdesc describe(const char* name)
    {
        rhobjdesc d = nullptr;
        EXPECT_EQ(rvi_desc_obj(conr_, nullptr, name, &d), RVSQL_SUCCESS) << rec_code(&conr_->diag);
        return d;
    }
    static obj_desc* rec(rhobjdesc d) { return static_cast<obj_desc*>(d); }
    static int32_t int_attr(rhobjdesc d, urint4 index, urint2 attr, int32_t* rc = nullptr)
    {
        int32_t v = -99;
        slength len = 0;
        const int32_t r = rvi_get_obj_desc_attr(d, index, attr, &v, sizeof v, &len);
        if (rc != nullptr)
            *rc = r;
        EXPECT_EQ(r, RVSQL_SUCCESS) << "attr " << attr << " index " << index << ": " << rec_code(&rec(d)->diag);
        EXPECT_EQ(len, 4);
        return v;
    }
    static int16_t short_attr(rhobjdesc d, urint4 index, urint2 attr)
    {
        int16_t v = -99;
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_desc_attr(d, index, attr, &v, sizeof v, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 2);
        return v;
    }
    rvi_con* conr_ = nullptr; // the logged-in connection's record
};

// Names are checked before anything is sent: nothing reaches the peer.
TEST_F(ObjDesc, RefusedArgumentsSendNothing)
{
    const std::string long_name(129, 'T');
    const std::string max_name(128, 'T');
    struct Case {
        const char* what;
        const char* schema;
        const char* package;
        const char* name;
        bool null_out;
        int32_t code;
    } cases[] = {
        {"129-byte type name", nullptr, nullptr, long_name.c_str(), false, RVI_ERR_PARAMETER_VALUE},
        {"empty type name", nullptr, nullptr, "", false, RVI_ERR_PARAMETER_VALUE},
        {"no type name", nullptr, nullptr, nullptr, false, RVI_ERR_PARAMETER_VALUE},
        {"129-byte schema", long_name.c_str(), nullptr, "POINT_3D", false, RVI_ERR_PARAMETER_VALUE},
        {"129-byte package", nullptr, long_name.c_str(), "POINT_3D", false, RVI_ERR_PARAMETER_VALUE},
        {"no out pointer", nullptr, nullptr, max_name.c_str(), true, RVI_ERR_NULL_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rhobjdesc d = reinterpret_cast<rhobjdesc>(0x1);
        EXPECT_EQ(rvi_desc_obj2(conr_, c.schema, c.package, c.name, c.null_out ? nullptr : &d), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&conr_->diag), c.code);
        EXPECT_EQ(conr_->diag.count, 1);
    }
    EXPECT_TRUE(cmds(0).empty());
    EXPECT_TRUE(rvi::peer::peer_objtype_log().empty());
    EXPECT_EQ(rvi_desc_obj(nullptr, nullptr, "POINT_3D", nullptr), RVSQL_INVALID_HANDLE);
}

// The names reach the server inside '"..."': double quotes doubled for the identifier, then
// single quotes doubled for the literal (the peer logs the literal's value).
TEST_F(ObjDesc, NamesAreQuotedIntoTheQuery)
{
    struct Case {
        const char* schema;
        const char* package;
        const char* name;
        const char* arrived;
    } cases[] = {
        {nullptr, nullptr, "A\"B'C", "\"A\"\"B'C\""},
        {"S'1", nullptr, "X\"'", "\"S'1\".\"X\"\"'\""},
        {"S", "P\"", "T'", "\"S\".\"P\"\"\".\"T'\""},
        {nullptr, "P'", "T\"", "\"P'\".\"T\"\"\""},
    };
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrived);
        rhobjdesc d = nullptr;
        ASSERT_EQ(rvi_desc_obj2(conr_, c.schema, c.package, c.name, &d), RVSQL_SUCCESS) << rec_code(&conr_->diag);
        EXPECT_EQ(short_attr(d, 0, 1), RVSQL_INTEGER); // the peer describes these as INT
        EXPECT_EQ(rvi_free_obj_desc(d), RVSQL_SUCCESS);
        want.emplace_back(c.arrived);
    }
    EXPECT_EQ(rvi::peer::peer_objtype_log(), want);
}

TEST_F(ObjDesc, FailedDescribeLeavesTheServerRecordAndNoDescriptor)
{
    rhobjdesc d = reinterpret_cast<rhobjdesc>(0x1);
    EXPECT_EQ(rvi_desc_obj(conr_, "SYSDBA", "NO_SUCH_TYPE", &d), RVSQL_ERROR);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(conr_->diag.count, 1);
    EXPECT_NE(strstr(rvi_get_diag_nth_rec(&conr_->diag, 1)->text, "no such object type"), nullptr)
        << rvi_get_diag_nth_rec(&conr_->diag, 1)->text;
    // A type tree that claims two fields and carries one.
    EXPECT_EQ(rvi_desc_obj(conr_, nullptr, "BAD_TYPE", &d), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&conr_->diag), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(conr_->objdesc_lst.count, 0);
}

TEST_F(ObjDesc, RecordAttributes)
{
    rhobjdesc d = describe("POINT_3D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(conr_->objdesc_lst.count, 1);
    EXPECT_EQ(int_attr(d, 0, 5), 3);
    // Members: INT, VARCHAR(20), DOUBLE.
    EXPECT_EQ(short_attr(d, 1, 1), RVSQL_INTEGER);
    EXPECT_EQ(short_attr(d, 1, 2), 4);
    EXPECT_EQ(short_attr(d, 2, 1), RVSQL_VARCHAR);
    EXPECT_EQ(short_attr(d, 2, 2), 20);
    EXPECT_EQ(short_attr(d, 3, 1), RVSQL_DOUBLE);
    EXPECT_EQ(int_attr(d, 1, 5), 1);

    // The 8-character name into 5 bytes: 4 characters and the terminator.
    char buf[16];
    memset(buf, 'x', sizeof buf);
    slength len = 0;
    EXPECT_EQ(rvi_get_obj_desc_attr(d, 0, 6, buf, 5, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "POIN");
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(len, 8);
    EXPECT_EQ(rec_code(&rec(d)->diag), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(rvi_get_obj_desc_attr(d, 0, 6, buf, 9, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "POINT_3D");
    EXPECT_EQ(rec(d)->diag.count, 0);
    // A record has no schema name: empty text.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(rvi_get_obj_desc_attr(d, 0, 7, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(rvi_free_obj_desc(d), RVSQL_SUCCESS);
    EXPECT_EQ(conr_->objdesc_lst.count, 0);
    EXPECT_EQ(rvi_free_obj_desc(d), RVSQL_INVALID_HANDLE);
}

TEST_F(ObjDesc, RefusedAttributeQuestions)
{
    rhobjdesc rec_d = describe("POINT_3D");
    rhobjdesc coll = describe("NUM_LIST");
    rhobjdesc scalar = nullptr;
    ASSERT_EQ(rvi_desc_obj(conr_, nullptr, "I'NT", &scalar), RVSQL_SUCCESS);
    ASSERT_NE(rec_d, nullptr);
    ASSERT_NE(coll, nullptr);
    EXPECT_EQ(int_attr(coll, 0, 5), 1); // a collection holds one kind of value
    char buf[16];
    slength len = 0;
    EXPECT_EQ(rvi_get_obj_desc_attr(coll, 0, 6, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "NUM_LIST");
    struct Case {
        const char* what;
        rhobjdesc d;
        urint4 index;
        urint2 attr;
        bool no_buf;
        int32_t code;
    } cases[] = {
        {"no buffer", rec_d, 0, 5, true, RVI_ERR_DATA_BUFFER},
        {"attribute 0", rec_d, 0, 0, false, RVI_ERR_ATTRIBUTE},
        {"attribute 8", rec_d, 0, 8, false, RVI_ERR_ATTRIBUTE},
        {"index past the fields", rec_d, 4, 5, false, RVI_ERR_DESCRIBE_INDEX},
        {"child of the type itself", rec_d, 0, 4, false, RVI_ERR_DESCRIBE_INDEX},
        {"child of a scalar field", rec_d, 1, 4, false, RVI_ERR_DESCRIBE_INDEX},
        {"child of a collection's INT", coll, 1, 4, false, RVI_ERR_DESCRIBE_INDEX},
        {"name of a scalar field", rec_d, 2, 6, false, RVI_ERR_ATTRIBUTE},
        {"schema of a scalar field", rec_d, 2, 7, false, RVI_ERR_ATTRIBUTE},
        {"child of a scalar type", scalar, 0, 4, false, RVI_ERR_ATTRIBUTE},
        {"name of a scalar type", scalar, 0, 6, false, RVI_ERR_ATTRIBUTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rvi_get_obj_desc_attr(c.d, c.index, c.attr, c.no_buf ? nullptr : buf, sizeof buf, &len),
                  RVSQL_ERROR);
        // The application tells the refusals apart through the diagnostic calls on the
        // descriptor's own kind.
        srint4 native = 0;
        char text[256] = {};
        srint2 text_len = 0;
        EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_OBJDESC, c.d, 1, &native, reinterpret_cast<urbyte*>(text),
                                   sizeof text, &text_len),
                  RVSQL_SUCCESS);
        EXPECT_EQ(native, c.code);
        EXPECT_GT(text_len, 0);
        srint4 number = 0;
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_OBJDESC, c.d, 0, RVSQL_DIAG_NUMBER, &number, 0, nullptr),
                  RVSQL_SUCCESS);
        EXPECT_EQ(number, 1);
        EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_OBJDESC, c.d, 2, &native, reinterpret_cast<urbyte*>(text),
                                   sizeof text, &text_len),
                  RVSQL_NO_DATA);
        // Another kind's number for the descriptor is refused.
        EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_DESC, c.d, 1, &native, reinterpret_cast<urbyte*>(text),
                                   sizeof text, &text_len),
                  RVSQL_INVALID_HANDLE);
    }
    int32_t v = 0;
    EXPECT_EQ(rvi_get_obj_desc_attr(conr_, 0, 5, &v, sizeof v, &len), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_obj_desc(conr_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_obj_desc(scalar), RVSQL_SUCCESS);
    // rec_d and coll are left to the logout.
}

TEST_F(ObjDesc, ChildDescriptorsOfObjectMembers)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(int_attr(person, 0, 5), 3);
    rhobjdesc c1 = nullptr, c2 = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_desc_attr(person, 2, 4, &c1, sizeof c1, &len), RVSQL_SUCCESS)
        << rec_code(&rec(person)->diag);
    EXPECT_EQ(len, 8);
    ASSERT_EQ(rvi_get_obj_desc_attr(person, 2, 4, &c2, sizeof c2, &len), RVSQL_SUCCESS);
    EXPECT_EQ(c1, c2); // the same child both times
    EXPECT_EQ(rec(person)->children.count, 1);
    char buf[16];
    EXPECT_EQ(rvi_get_obj_desc_attr(c1, 0, 6, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "POINT_3D");
    EXPECT_EQ(int_attr(c1, 0, 5), 3);
    EXPECT_EQ(short_attr(c1, 3, 1), RVSQL_DOUBLE);
    // A child's own children are the top-level descriptor's: asked through the child, the same.
    rhobjdesc c3 = nullptr;
    EXPECT_EQ(rvi_get_obj_desc_attr(c1, 1, 4, &c3, sizeof c3, &len), RVSQL_ERROR); // INT field
    EXPECT_EQ(rec_code(&rec(c1)->diag), RVI_ERR_DESCRIBE_INDEX);
    // A child is freed only with its top-level descriptor.
    EXPECT_EQ(rvi_free_obj_desc(c1), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&rec(c1)->diag), RVI_ERR_OBJECT_DESCRIPTOR);
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_obj_desc_attr(c1, 0, 5, buf, sizeof buf, &len), RVSQL_INVALID_HANDLE);
}

// Releasing one descriptor as logout does: a listed one leaves the connection's list (the
// others stay), its children go with it; one made and never listed leaves the list alone.
TEST_F(ObjDesc, ReleasedOneByOneAsLogoutDoes)
{
    rhobjdesc a = describe("POINT_3D");
    rhobjdesc b = describe("PERSON");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(conr_->objdesc_lst.count, 2);
    rvi_deinit_obj_desc(rec(a));
    EXPECT_EQ(conr_->objdesc_lst.count, 1);
    EXPECT_EQ(conr_->objdesc_lst.head, b);
    EXPECT_EQ(rvi_free_obj_desc(a), RVSQL_INVALID_HANDLE) << "released: its tag is gone";

    auto* made = static_cast<obj_desc*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJDESC, sizeof(obj_desc)));
    ASSERT_NE(made, nullptr);
    rvi_init_obj_desc(made, conr_, 0);
    EXPECT_EQ(made->type->dt.type, 54) << "no type read yet";
    EXPECT_EQ(int_attr(made, 0, 5), 1) << "a scalar counts one value";
    rvi_deinit_obj_desc(made);
    EXPECT_EQ(conr_->objdesc_lst.count, 1);
    EXPECT_EQ(conr_->objdesc_lst.head, b);
    EXPECT_EQ(rvi_free_obj_desc(b), RVSQL_SUCCESS);
}

TEST_F(ObjDesc, BoundHandlesKeepTheDescriptor)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    rhobjdesc child = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_desc_attr(person, 2, 4, &child, sizeof child, &len), RVSQL_SUCCESS);
    rhobj h = nullptr;
    ASSERT_EQ(rvi_alloc_obj(conr_, &h), RVSQL_SUCCESS);
    for (rhobjdesc bound : {person, child}) {
        SCOPED_TRACE(bound == person ? "bound to the descriptor" : "bound to its child");
        ASSERT_EQ(rvi_bind_obj_desc(h, bound), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&rec(person)->diag), RVI_ERR_DESCRIPTOR_IN_USE);
        EXPECT_EQ(rvi_unbind_obj_desc(h), RVSQL_SUCCESS);
    }
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

// The schema of a class is asked of the server; the peer has no catalog table for it, so the
// work statement's failure lands in the descriptor.
TEST_F(ObjDesc, ClassSchemaFailureLandsInTheDescriptor)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    char buf[16];
    slength len = 0;
    EXPECT_EQ(rvi_get_obj_desc_attr(person, 0, 7, buf, sizeof buf, &len), RVSQL_ERROR);
    EXPECT_GE(rec(person)->diag.count, 1);
    EXPECT_NE(rec_code(&rec(person)->diag), 0);
    EXPECT_EQ(conr_->stmt_lst.count, 0); // the work statement is gone
}

// Object values through a statement: a record bound from a handle goes into a column of that
// type and comes back into another handle; the refusals of the conversions reach the caller.
TEST_F(ObjDesc, RecordValuesThroughTheServer)
{
    auto run = [&](const char* sql) {
        rhstmt st = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(conr_, &st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st, sql), RVSQL_SUCCESS) << sql << ": " << code(st);
        EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
    };
    run("CREATE TABLE OBJT(ID INT, P POINT_3D)");
    rhobjdesc d = describe("POINT_3D");
    ASSERT_NE(d, nullptr);
    rhobj out = nullptr;
    ASSERT_EQ(rvi_alloc_obj(conr_, &out), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_obj_desc(out, d), RVSQL_SUCCESS);
    int32_t i7 = 7;
    char text[] = "abc";
    double half = 2.5;
    ASSERT_EQ(rvi_set_obj_val(out, 1, RVSQL_C_SLONG, &i7, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(out, 2, RVSQL_C_CHAR, text, 3), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(out, 3, RVSQL_C_DOUBLE, &half, 8), RVSQL_SUCCESS);

    // Insert with the handle as parameter 1, its type from the descriptor on the APD record.
    auto insert = [&](rhobj h, rhobjdesc type, int32_t* diag_code) {
        rhstmt st = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(conr_, &st), RVSQL_SUCCESS);
        slength ind = sizeof(void*);
        EXPECT_EQ(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, 32, 25, 0, 0, &h, sizeof h, &ind), RVSQL_SUCCESS);
        rhdesc apd = nullptr;
        EXPECT_EQ(rvi_get_stmt_attr(st, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
        if (type != nullptr) {
            EXPECT_EQ(rvi_set_desc_field(apd, 1, 10001, type, 0), RVSQL_SUCCESS);
        }
        const int32_t rc = rvi_exec_direct(st, "INSERT INTO OBJT VALUES(1, ?)");
        *diag_code = code(st);
        EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
        return rc;
    };
    int32_t c = 0;
    EXPECT_EQ(insert(out, nullptr, &c), RVSQL_ERROR); // no descriptor on the APD record
    EXPECT_EQ(c, RVI_ERR_OBJECT_DESC_UNASSIGNED);
    ASSERT_EQ(insert(out, d, &c), RVSQL_SUCCESS) << c;

    rhstmt sel = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(conr_, &sel), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(sel, "SELECT P FROM OBJT"), RVSQL_SUCCESS) << code(sel);
    ASSERT_EQ(rvi_fetch(sel, nullptr), RVSQL_SUCCESS) << code(sel);
    // A handle of another type is refused and left as it was; so is a class C type for the
    // record column.
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    rhobj other = nullptr;
    ASSERT_EQ(rvi_alloc_obj(conr_, &other), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_obj_desc(other, person), RVSQL_SUCCESS);
    slength len = 0;
    EXPECT_EQ(rvi_get_data(sel, 1, 32, &other, sizeof other, &len), RVSQL_ERROR);
    EXPECT_EQ(code(sel), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_data(sel, 1, 31, &other, sizeof other, &len), RVSQL_ERROR);
    EXPECT_EQ(code(sel), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    EXPECT_EQ(static_cast<rvi_obj*>(other)->state, RVI_OBJ_EMPTY);

    rhobj in = nullptr;
    ASSERT_EQ(rvi_alloc_obj(conr_, &in), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_obj_desc(in, d), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_data(sel, 1, 32, &in, sizeof in, &len), RVSQL_SUCCESS) << code(sel);
    EXPECT_EQ(len, static_cast<slength>(sizeof(void*)));
    int32_t iv = 0;
    char tv[16] = {};
    double dv = 0;
    EXPECT_EQ(rvi_get_obj_val(in, 1, RVSQL_C_SLONG, &iv, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(iv, 7);
    EXPECT_EQ(rvi_get_obj_val(in, 2, RVSQL_C_CHAR, tv, sizeof tv, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(tv, "abc");
    EXPECT_EQ(rvi_get_obj_val(in, 3, RVSQL_C_DOUBLE, &dv, 8, &len), RVSQL_SUCCESS);
    EXPECT_EQ(dv, 2.5);

    EXPECT_EQ(rvi_free_stmt(sel), RVSQL_SUCCESS);

    // A handle the server filled does not go back as a parameter.
    EXPECT_EQ(insert(in, d, &c), RVSQL_ERROR);
    EXPECT_EQ(c, RVI_ERR_DATA_BUFFER);
    for (rhobj h : {out, in, other})
        EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}


// Descriptors from the types of result columns: fields 10001 (lending the column's tree) and
// 30001 (with a copy of its own) of the IRD.
class ObjDescField : public ObjDesc {
  protected:
    void SetUp() override
    {
        ObjDesc::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(conr_, &st), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st, "CREATE TABLE OBJF(ID INT, P POINT_3D, Q PERSON, L NUM_LIST)"), RVSQL_SUCCESS)
            << code(st);
        ASSERT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
        prepare();
    }
    void prepare()
    {
        ASSERT_EQ(rvi_alloc_stmt(conr_, &sel_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(sel_, "SELECT ID, P, Q, L FROM OBJF"), RVSQL_SUCCESS) << code(sel_);
        ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_IMP_ROW_DESC, &ird_, sizeof ird_, nullptr), RVSQL_SUCCESS);
    }
    // Field id of IRD record col; the descriptor, or null with the result in *rc.
    rhobjdesc field(int16_t col, int16_t id, int32_t* rc = nullptr)
    {
        rhobjdesc d = nullptr;
        int32_t len = -1;
        const int32_t r = rvi_get_desc_field(ird_, col, id, &d, sizeof d, &len);
        if (rc != nullptr)
            *rc = r;
        if (r != RVSQL_SUCCESS)
            return nullptr;
        EXPECT_EQ(len, static_cast<int32_t>(sizeof d));
        return d;
    }
    const dtype_info& col_type(int16_t col)
    {
        return static_cast<const ird_rec*>(rvi_desc_find_rec(static_cast<rvi_desc*>(ird_), col))->id.dtype;
    }
    static std::string name_of(rhobjdesc d)
    {
        char buf[64] = {};
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_desc_attr(d, 0, 6, buf, sizeof buf, &len), RVSQL_SUCCESS);
        return buf;
    }
    rhobj bound_to(rhobjdesc d)
    {
        rhobj h = nullptr;
        EXPECT_EQ(rvi_alloc_obj(conr_, &h), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_obj_desc(h, d), RVSQL_SUCCESS) << rec_code(&static_cast<rvi_obj*>(h)->diag);
        return h;
    }
    rhobjdesc child_of(rhobjdesc d, urint4 index)
    {
        rhobjdesc c = nullptr;
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_desc_attr(d, index, 4, &c, sizeof c, &len), RVSQL_SUCCESS) << rec_code(&rec(d)->diag);
        return c;
    }
    // The descriptor's own name and its first member's type are refused: its type is gone.
    static void expect_gone(rhobjdesc d)
    {
        char buf[64];
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_desc_attr(d, 0, 6, buf, sizeof buf, &len), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&rec(d)->diag), RVI_ERR_OBJECT_DESCRIPTOR);
        EXPECT_EQ(rvi_get_obj_desc_attr(d, 1, 1, buf, sizeof buf, &len), RVSQL_ERROR);
    }
    // Row id of OBJF with the class handle person, of type `type`, in column Q: the execution's
    // result and first diagnostic code.
    int32_t insert_person(int32_t id, rhobj person, rhobjdesc type, int32_t* diag_code)
    {
        rhstmt st = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(conr_, &st), RVSQL_SUCCESS);
        slength ind = sizeof(void*);
        EXPECT_EQ(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_CLASS, 24, 0, 0, &person, sizeof person, &ind),
                  RVSQL_SUCCESS);
        rhdesc apd = nullptr;
        EXPECT_EQ(rvi_get_stmt_attr(st, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_set_desc_field(apd, 1, 10001, type, 0), RVSQL_SUCCESS);
        const std::string sql = "INSERT INTO OBJF(ID, Q) VALUES (" + std::to_string(id) + ", ?)";
        const int32_t rc = rvi_exec_direct(st, sql.c_str());
        *diag_code = code(st);
        EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
        return rc;
    }
    // A PERSON row: id, the point (id, "pt", 2.5), the name "ann"; through descriptors of
    // its own.
    void person_row(int32_t id)
    {
        rhobjdesc person = describe("PERSON");
        rhobjdesc point = child_of(person, 2);
        rhobj p = bound_to(person);
        rhobj pt = bound_to(point);
        int32_t n = id;
        char pt_name[] = "pt";
        double x = 2.5;
        char name[] = "ann";
        ASSERT_EQ(rvi_set_obj_val(pt, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(pt, 2, RVSQL_C_CHAR, pt_name, 2), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(pt, 3, RVSQL_C_DOUBLE, &x, 8), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(p, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(p, 2, RVSQL_C_RECORD, pt, 8), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_obj_val(p, 3, RVSQL_C_CHAR, name, 3), RVSQL_SUCCESS);
        int32_t c = 0;
        ASSERT_EQ(insert_person(id, p, person, &c), RVSQL_SUCCESS) << c;
        for (rhobj h : {p, pt})
            EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
    }
    // Executes the prepared query, fetches its first row and reads column Q into h.
    int32_t read_person(rhobj h)
    {
        EXPECT_EQ(rvi_exec(sel_), RVSQL_SUCCESS) << code(sel_);
        EXPECT_EQ(rvi_fetch(sel_, nullptr), RVSQL_SUCCESS) << code(sel_);
        slength len = 0;
        return rvi_get_data(sel_, 3, RVSQL_C_CLASS, &h, sizeof h, &len);
    }
    rhstmt sel_ = nullptr;
    rhdesc ird_ = nullptr;
};

// Both fields give a descriptor of the column's type, linked to the connection; the borrowing
// one reads the column's own tree, the copying one a tree of its own.
TEST_F(ObjDescField, ObjectColumnsGiveDescriptors)
{
    struct Case {
        int16_t col;
        const char* name;
        int32_t kind;
        int32_t values; // attribute 5
    } cases[] = {
        {2, "POINT_3D", DT_RECORD, 3},
        {3, "PERSON", DT_CLASS, 3},
        {4, "NUM_LIST", DT_CLASS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = conr_->objdesc_lst.count;
        rhobjdesc lent = field(c.col, 10001);
        rhobjdesc own = field(c.col, 30001);
        ASSERT_NE(lent, nullptr) << rec_code(&static_cast<rvi_desc*>(ird_)->diag);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(lent, own);
        EXPECT_EQ(conr_->objdesc_lst.count, before + 2);
        EXPECT_EQ(conr_->objdesc_lst.tail, own); // appended at the end
        EXPECT_EQ(rec(lent)->owner, conr_);
        EXPECT_EQ(rec(lent)->child, 0);
        EXPECT_EQ(rec(lent)->borrowed, 1);
        EXPECT_EQ(rec(own)->borrowed, 0);
        EXPECT_EQ(rec(lent)->type->dt.cls, col_type(c.col).cls); // the column's tree itself
        EXPECT_NE(rec(own)->type->dt.cls, col_type(c.col).cls);
        EXPECT_TRUE(rvi_type_is_same(rec(own)->type, rec(lent)->type));
        for (rhobjdesc d : {lent, own}) {
            EXPECT_EQ(rvi_type_obj_kind(rec(d)->type), c.kind);
            EXPECT_EQ(name_of(d), c.name);
            EXPECT_EQ(int_attr(d, 0, 5), c.values);
        }
        EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(own), RVSQL_SUCCESS);
        EXPECT_EQ(conr_->objdesc_lst.count, before);
        // Freeing the borrowing descriptor left the column's tree alone.
        EXPECT_EQ(rvi_dtype_obj_kind(&col_type(c.col)), c.kind);
    }
    // The members as the type declares them, through the copy.
    rhobjdesc point = field(2, 30001);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(short_attr(point, 1, 1), RVSQL_INTEGER);
    EXPECT_EQ(short_attr(point, 2, 1), RVSQL_VARCHAR);
    EXPECT_EQ(short_attr(point, 2, 2), 20);
    EXPECT_EQ(short_attr(point, 3, 1), RVSQL_DOUBLE);
    EXPECT_EQ(rvi_free_obj_desc(point), RVSQL_SUCCESS);
}

// A column that is not object-typed, a missing value pointer and the other descriptor kinds
// are refused with one record and make no descriptor.
TEST_F(ObjDescField, RefusalsMakeNoDescriptor)
{
    rhdesc apd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
    rhdesc ard = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_APP_ROW_DESC, &ard, sizeof ard, nullptr), RVSQL_SUCCESS);
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(rvi_set_desc_field(apd, 1, 10001, person, 0), RVSQL_SUCCESS);
    int32_t id = 0;
    slength ind = 0;
    ASSERT_EQ(rvi_bind_col(sel_, 1, RVSQL_C_SLONG, &id, sizeof id, &ind), RVSQL_SUCCESS);
    struct Case {
        const char* what;
        rhdesc desc;
        int16_t rec;
        int16_t id;
        bool no_value;
        int32_t code;
    } cases[] = {
        {"INT column, 10001", ird_, 1, 10001, false, RVI_ERR_DESCRIPTOR_FIELD},
        {"INT column, 30001", ird_, 1, 30001, false, RVI_ERR_DESCRIPTOR_FIELD},
        {"no value pointer, 10001", ird_, 2, 10001, true, RVI_ERR_DATA_BUFFER},
        {"no value pointer, 30001", ird_, 3, 30001, true, RVI_ERR_DATA_BUFFER},
        {"application parameter record", apd, 1, 10001, false, RVI_ERR_DESCRIPTOR_FIELD},
        {"application row record", ard, 1, 30001, false, RVI_ERR_DESCRIPTOR_FIELD},
    };
    const int32_t before = conr_->objdesc_lst.count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rhobjdesc d = reinterpret_cast<rhobjdesc>(0x1);
        EXPECT_EQ(rvi_get_desc_field(c.desc, c.rec, c.id, c.no_value ? nullptr : &d, sizeof d, nullptr),
                  RVSQL_ERROR);
        EXPECT_EQ(rec_code(&static_cast<rvi_desc*>(c.desc)->diag), c.code);
        EXPECT_EQ(static_cast<rvi_desc*>(c.desc)->diag.count, 1);
        EXPECT_EQ(d, reinterpret_cast<rhobjdesc>(0x1));
        EXPECT_EQ(conr_->objdesc_lst.count, before);
    }
    ASSERT_EQ(rvi_set_desc_field(apd, 1, 10001, nullptr, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
}

// The copy owns its tree: it and its children stay readable after the statement that described
// the column is freed and another one prepared in its place (the address sanitizer watches).
TEST_F(ObjDescField, CopyOutlivesTheStatement)
{
    rhobjdesc own = field(3, 30001);
    ASSERT_NE(own, nullptr);
    rhobjdesc lent = field(3, 10001);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(sel_, "SELECT L, Q FROM OBJF"), RVSQL_SUCCESS) << code(sel_);
    EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
    sel_ = nullptr;
    prepare();
    EXPECT_EQ(name_of(own), "PERSON");
    EXPECT_EQ(int_attr(own, 0, 5), 3);
    rhobjdesc child = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_desc_attr(own, 2, 4, &child, sizeof child, &len), RVSQL_SUCCESS)
        << rec_code(&rec(own)->diag);
    EXPECT_EQ(name_of(child), "POINT_3D");
    EXPECT_EQ(short_attr(child, 3, 1), RVSQL_DOUBLE);
    // An object handle binds to the copy and takes a value of its type.
    rhobj h = nullptr;
    ASSERT_EQ(rvi_alloc_obj(conr_, &h), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_obj_desc(h, own), RVSQL_SUCCESS);
    int32_t i7 = 7;
    EXPECT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &i7, 4), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(own), RVSQL_ERROR); // a handle is bound
    EXPECT_EQ(rec_code(&rec(own)->diag), RVI_ERR_DESCRIPTOR_IN_USE);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(own), RVSQL_SUCCESS);
}

// The descriptor borrowing column Q's tree stays usable while executions describe the column
// with the same type again: the column keeps the tree it lent, and a handle bound to the
// descriptor takes the column's values run after run (the address sanitizer watches).
TEST_F(ObjDescField, BorrowedDescriptorLastsWhileTheColumnKeepsItsType)
{
    person_row(1);
    rhobjdesc lent = field(3, 10001);
    ASSERT_NE(lent, nullptr);
    const dtype_class* tree = col_type(3).cls;
    rhobjdesc point = child_of(lent, 2);
    rhobj h = bound_to(lent);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(read_person(h), RVSQL_SUCCESS) << code(sel_);
        EXPECT_EQ(col_type(3).cls, tree) << "described again alike: the same tree";
        int32_t n = 0;
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_val(h, 1, RVSQL_C_SLONG, &n, 4, &len), RVSQL_SUCCESS);
        EXPECT_EQ(n, 1);
        rhobj pt = nullptr;
        ASSERT_EQ(rvi_get_obj_val(h, 2, RVSQL_C_RECORD, &pt, sizeof pt, &len), RVSQL_SUCCESS);
        double x = 0;
        EXPECT_EQ(rvi_get_obj_val(pt, 3, RVSQL_C_DOUBLE, &x, 8, &len), RVSQL_SUCCESS);
        EXPECT_EQ(x, 2.5);
        EXPECT_EQ(name_of(lent), "PERSON");
        EXPECT_EQ(short_attr(point, 3, 1), RVSQL_DOUBLE);
        ASSERT_EQ(rvi_close_cursor(sel_), RVSQL_SUCCESS);
    }
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
}

// Once column Q is no longer described (its statement freed, another text prepared or executed
// directly), the descriptor that borrowed its tree, its child and every handle bound to them,
// a decoded member handle too, refuse to be used; they can still be unbound and freed, and the
// tree goes with the last of them (the address and leak sanitizers watch).
TEST_F(ObjDescField, BorrowedDescriptorIsRefusedOnceTheColumnIsGone)
{
    person_row(1);
    struct End {
        const char* what;
        std::function<void()> run;
    } ends[] = {
        {"statement freed",
         [this] {
             EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
             sel_ = nullptr;
         }},
        {"another text prepared", [this] { EXPECT_EQ(rvi_prepare(sel_, "SELECT ID FROM OBJF"), RVSQL_SUCCESS); }},
        {"another text executed directly",
         [this] { EXPECT_EQ(rvi_exec_direct(sel_, "SELECT ID FROM OBJF"), RVSQL_SUCCESS); }},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.what);
        if (sel_ != nullptr)
            EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
        prepare(); // the query of every column, again
        rhobjdesc lent = field(3, 10001);
        ASSERT_NE(lent, nullptr);
        rhobjdesc point = child_of(lent, 2);
        rhobj h = bound_to(lent);
        rhobj hp = bound_to(point);
        ASSERT_EQ(read_person(h), RVSQL_SUCCESS) << code(sel_);
        rhobj member = nullptr;
        slength len = 0;
        ASSERT_EQ(rvi_get_obj_val(h, 2, RVSQL_C_RECORD, &member, sizeof member, &len), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_close_cursor(sel_), RVSQL_SUCCESS);

        e.run();

        char buf[64];
        int32_t n = 5;
        for (rhobjdesc d : {lent, point})
            expect_gone(d);
        rhobjdesc c = nullptr;
        EXPECT_EQ(rvi_get_obj_desc_attr(lent, 2, 4, &c, sizeof c, &len), RVSQL_ERROR);
        auto obj_code = [](rhobj o) { return rec_code(&static_cast<rvi_obj*>(o)->diag); };
        struct Use {
            const char* what;
            rhobj on;
            std::function<int32_t()> call;
        } uses[] = {
            {"set a value", hp, [&] { return static_cast<int32_t>(rvi_set_obj_val(hp, 1, RVSQL_C_SLONG, &n, 4)); }},
            {"set a decoded handle's value", h,
             [&] { return static_cast<int32_t>(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &n, 4)); }},
            {"read a value", h, [&] { return static_cast<int32_t>(rvi_get_obj_val(h, 1, RVSQL_C_SLONG, &n, 4, &len)); }},
            {"read a member's value", member,
             [&] { return static_cast<int32_t>(rvi_get_obj_val(member, 3, RVSQL_C_DOUBLE, buf, 8, &len)); }},
            {"count its values", h, [&] { return static_cast<int32_t>(rvi_get_obj_attr(h, 0, 1, &n, 4, &len)); }},
        };
        for (const Use& u : uses) {
            SCOPED_TRACE(u.what);
            EXPECT_EQ(u.call(), RVSQL_ERROR);
            EXPECT_EQ(obj_code(u.on), RVI_ERR_OBJECT_DESCRIPTOR);
        }
        rhobj fresh = nullptr;
        ASSERT_EQ(rvi_alloc_obj(conr_, &fresh), RVSQL_SUCCESS);
        for (rhobjdesc d : {lent, point}) {
            EXPECT_EQ(rvi_bind_obj_desc(fresh, d), RVSQL_ERROR);
            EXPECT_EQ(obj_code(fresh), RVI_ERR_OBJECT_DESCRIPTOR);
        }
        // Nor does the descriptor describe a parameter, or the handle go out as its value.
        int32_t diag = 0;
        EXPECT_EQ(insert_person(2, hp, lent, &diag), RVSQL_ERROR);
        EXPECT_EQ(diag, RVI_ERR_OBJECT_DESCRIPTOR);

        EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_ERROR) << "handles are bound";
        EXPECT_EQ(rec_code(&rec(lent)->diag), RVI_ERR_DESCRIPTOR_IN_USE);
        EXPECT_EQ(rvi_unbind_obj_desc(h), RVSQL_SUCCESS);
        for (rhobj o : {h, hp, fresh})
            EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
    }
    EXPECT_EQ(peer_value("SELECT count(*) FROM OBJF"), "1");
    // One more left to the logout with a handle bound, after its statement went.
    EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
    prepare();
    rhobjdesc last = field(3, 10001);
    ASSERT_NE(last, nullptr);
    bound_to(last);
    EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
    sel_ = nullptr;
}

// A member that is an object goes out only in the member's type, as a whole value goes out
// only in its column's: another class's handle in PERSON's POINT_3D member is refused (nothing
// is stored), the POINT_3D handle is taken and read back.
TEST_F(ObjDescField, MemberOfAnotherTypeIsRefused)
{
    rhobjdesc person = describe("PERSON");
    rhobjdesc point = child_of(person, 2);
    rhobj p = bound_to(person);
    rhobj other = bound_to(person);
    rhobj pt = bound_to(point);
    int32_t n = 4;
    double x = 0.5;
    ASSERT_EQ(rvi_set_obj_val(other, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(pt, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(pt, 3, RVSQL_C_DOUBLE, &x, 8), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(p, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(p, 2, RVSQL_C_RECORD, other, 8), RVSQL_SUCCESS);
    int32_t diag = 0;
    EXPECT_EQ(insert_person(4, p, person, &diag), RVSQL_ERROR);
    EXPECT_EQ(diag, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(peer_value("SELECT count(*) FROM OBJF"), "0");

    ASSERT_EQ(rvi_set_obj_val(p, 2, RVSQL_C_RECORD, pt, 8), RVSQL_SUCCESS);
    ASSERT_EQ(insert_person(4, p, person, &diag), RVSQL_SUCCESS) << diag;
    rhobj back = bound_to(person);
    ASSERT_EQ(read_person(back), RVSQL_SUCCESS) << code(sel_);
    rhobj member = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_val(back, 2, RVSQL_C_RECORD, &member, sizeof member, &len), RVSQL_SUCCESS);
    double got = 0;
    EXPECT_EQ(rvi_get_obj_val(member, 3, RVSQL_C_DOUBLE, &got, 8, &len), RVSQL_SUCCESS);
    EXPECT_EQ(got, 0.5);
    for (rhobj h : {p, other, pt, back})
        EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
}

// Descriptors left to the logout are released with it, borrowing ones without touching the
// statement's trees (the leak checker and the address sanitizer watch both).
TEST_F(ObjDescField, LogoutReleasesThem)
{
    rhobjdesc a = field(2, 10001);
    rhobjdesc b = field(3, 30001);
    rhobjdesc c = field(4, 10001);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    rhobjdesc child = nullptr;
    slength len = 0;
    ASSERT_EQ(rvi_get_obj_desc_attr(b, 2, 4, &child, sizeof child, &len), RVSQL_SUCCESS);
    EXPECT_EQ(conr_->objdesc_lst.count, 3);
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    EXPECT_EQ(conr_->objdesc_lst.count, 0);
    for (rhobjdesc d : {a, b, c, child})
        EXPECT_EQ(rvi_free_obj_desc(d), RVSQL_INVALID_HANDLE);
    sel_ = nullptr; // went with the logout
}

// Parameter records: an output parameter's record keeps its own copy of the object type (as
// an execute request leaves it); both fields read it, an INT parameter is refused.
TEST_F(ObjDescField, ObjectParameterRecordsGiveDescriptors)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    rhdesc ipd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr), RVSQL_SUCCESS);
    auto* d = static_cast<rvi_desc*>(ipd);
    ASSERT_EQ(rvi_set_desc_count(d, 2), RVI_WARN_SUCCESS);
    auto* p1 = static_cast<ipd_rec*>(rvi_desc_find_rec(d, 1));
    auto* p2 = static_cast<ipd_rec*>(rvi_desc_find_rec(d, 2));
    ASSERT_EQ(rvi_copy_dtype_tree(&p1->id.dtype, &rec(person)->type->dt), RVI_WARN_SUCCESS);
    p2->id.dtype = dtype_info{DT_INT, 4, 0, nullptr};
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS); // the record's copy stays

    rhobjdesc lent = nullptr, own = nullptr;
    ASSERT_EQ(rvi_get_desc_field(ipd, 1, 10001, &lent, sizeof lent, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_desc_field(ipd, 1, 30001, &own, sizeof own, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rec(lent)->type->dt.cls, p1->id.dtype.cls);
    EXPECT_NE(rec(own)->type->dt.cls, p1->id.dtype.cls);
    for (rhobjdesc x : {lent, own}) {
        EXPECT_EQ(name_of(x), "PERSON");
        EXPECT_EQ(int_attr(x, 0, 5), 3);
    }
    for (int16_t id : {10001, 30001}) {
        rhobjdesc x = nullptr;
        EXPECT_EQ(rvi_get_desc_field(ipd, 2, id, &x, sizeof x, nullptr), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&d->diag), RVI_ERR_DESCRIPTOR_FIELD);
        EXPECT_EQ(x, nullptr);
    }
    EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
    // The copy outlives the statement and its parameter records.
    EXPECT_EQ(rvi_free_stmt(sel_), RVSQL_SUCCESS);
    sel_ = nullptr;
    EXPECT_EQ(name_of(own), "PERSON");
    EXPECT_EQ(short_attr(own, 1, 1), RVSQL_INTEGER);
    EXPECT_EQ(rvi_free_obj_desc(own), RVSQL_SUCCESS);
}

// An in-out parameter whose type is given by a descriptor borrowing the parameter record's own
// tree: the parameter description keeps that tree rather than copying it over itself, and the
// descriptor stays usable (the address sanitizer watches).
TEST_F(ObjDescField, InOutParameterOfItsOwnRecordsType)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    rhobj h = nullptr;
    slength ind = sizeof(void*);
    ASSERT_EQ(rvi_bind_param(sel_, 1, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_CLASS, 24, 0, 0, &h, sizeof h, &ind),
              RVSQL_SUCCESS)
        << code(sel_);
    rhdesc ipd = nullptr, apd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_stmt_attr(sel_, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
    auto* p1 = static_cast<ipd_rec*>(rvi_desc_find_rec(static_cast<rvi_desc*>(ipd), 1));
    ASSERT_NE(p1, nullptr);
    // As a server describes an in-out parameter of that class.
    ASSERT_EQ(rvi_copy_dtype_tree(&p1->id.dtype, &rec(person)->type->dt), RVI_WARN_SUCCESS);
    p1->id.direction = 2;
    p1->described = 1;
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
    rhobjdesc lent = nullptr;
    ASSERT_EQ(rvi_get_desc_field(ipd, 1, 10001, &lent, sizeof lent, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(apd, 1, 10001, lent, 0), RVSQL_SUCCESS);
    h = bound_to(lent);
    const dtype_class* tree = p1->id.dtype.cls;
    msgbuf* b = rvi_alloc_con_msgbuf(conr_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rvi_fill_param_info_if_necessary(b, static_cast<rvi_stmt*>(sel_)), RVI_WARN_SUCCESS);
    rvi_release_con_msgbuf(conr_, b);
    EXPECT_EQ(p1->id.dtype.cls, tree);
    EXPECT_EQ(rvi_obj_desc_gone(rec(lent)), 0);
    EXPECT_EQ(name_of(lent), "PERSON");
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
}

// An in-out parameter typed through its application record (the peer's procedure echoes the
// value): each execution gives the parameter record that type, and a descriptor borrowed from
// the record (field 10001 of the IPD) lasts while executions give it the same type again, as
// does a handle bound to it, which goes out as the parameter and takes the value back.  Once the
// record is described otherwise (another text prepared, another type given, the statement
// freed) they are refused and nothing reads the tree they borrowed (the address sanitizer
// watches).
TEST_F(ObjDescField, BorrowedParameterDescriptorLastsWhileTheParameterKeepsItsType)
{
    rhstmt st = nullptr;
    rhobj cur = nullptr; // the parameter's value, and the output's target
    slength ind = sizeof(void*);
    // Binds parameter 1 in and out, of the class or record type d, with cur as its value.
    auto bind = [&](rhobjdesc d, bool record) {
        ASSERT_EQ(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT_OUTPUT, record ? RVSQL_C_RECORD : RVSQL_C_CLASS,
                                 record ? 25 : 24, 0, 0, &cur, sizeof cur, &ind),
                  RVSQL_SUCCESS)
            << code(st);
        rhdesc apd = nullptr;
        ASSERT_EQ(rvi_get_stmt_attr(st, RVSQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(apd, 1, 10001, d, 0), RVSQL_SUCCESS);
    };
    // Executes with h as the value (its first member n) and reads n back from h.
    auto run = [&](rhobj h, int32_t n) {
        cur = h;
        ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS)
            << rec_code(&static_cast<rvi_obj*>(h)->diag);
        ASSERT_EQ(rvi_exec(st), RVSQL_SUCCESS) << code(st);
        int32_t back = 0;
        slength len = 0;
        EXPECT_EQ(rvi_get_obj_val(h, 1, RVSQL_C_SLONG, &back, 4, &len), RVSQL_SUCCESS)
            << rec_code(&static_cast<rvi_obj*>(h)->diag);
        EXPECT_EQ(back, n);
    };
    rhobjdesc point_type = describe("POINT_3D");
    ASSERT_NE(point_type, nullptr);
    rhobj pt = bound_to(point_type);
    struct End {
        const char* what;
        std::function<void()> run;
    } ends[] = {
        {"another text prepared", [&] { EXPECT_EQ(rvi_prepare(st, "SELECT ID FROM OBJF"), RVSQL_SUCCESS); }},
        {"another type given",
         [&] {
             bind(point_type, true);
             run(pt, 9);
         }},
        {"statement freed",
         [&] {
             EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
             st = nullptr;
         }},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.what);
        ASSERT_EQ(rvi_alloc_stmt(conr_, &st), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(st, "CALL RVI_PROC(? OBJF.ID%TYPE)"), RVSQL_SUCCESS) << code(st);
        rhobjdesc person = describe("PERSON");
        ASSERT_NE(person, nullptr);
        rhobj h = bound_to(person);
        bind(person, false);
        run(h, 1);
        rhdesc ipd = nullptr;
        ASSERT_EQ(rvi_get_stmt_attr(st, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr), RVSQL_SUCCESS);
        auto* ipd_d = static_cast<rvi_desc*>(ipd);
        auto param_tree = [&] { return static_cast<ipd_rec*>(rvi_desc_find_rec(ipd_d, 1))->id.dtype.cls; };
        rhobjdesc lent = nullptr;
        ASSERT_EQ(rvi_get_desc_field(ipd, 1, 10001, &lent, sizeof lent, nullptr), RVSQL_SUCCESS)
            << rec_code(&ipd_d->diag);
        const dtype_class* tree = param_tree();
        EXPECT_EQ(rec(lent)->type->dt.cls, tree);
        rhobjdesc point = child_of(lent, 2);
        rhobj hb = bound_to(lent);
        for (rhobj v : {hb, h, hb}) { // the record keeps its tree run after run
            run(v, v == hb ? 2 : 3);
            EXPECT_EQ(param_tree(), tree);
            EXPECT_EQ(name_of(lent), "PERSON");
            EXPECT_EQ(short_attr(point, 3, 1), RVSQL_DOUBLE);
        }

        e.run();

        for (rhobjdesc d : {lent, point})
            expect_gone(d);
        slength len = 0;
        int32_t n = 4;
        EXPECT_EQ(rvi_set_obj_val(hb, 1, RVSQL_C_SLONG, &n, 4), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&static_cast<rvi_obj*>(hb)->diag), RVI_ERR_OBJECT_DESCRIPTOR);
        EXPECT_EQ(rvi_get_obj_val(hb, 1, RVSQL_C_SLONG, &n, 4, &len), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&static_cast<rvi_obj*>(hb)->diag), RVI_ERR_OBJECT_DESCRIPTOR);
        rhobj fresh = nullptr;
        ASSERT_EQ(rvi_alloc_obj(conr_, &fresh), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_obj_desc(fresh, lent), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&static_cast<rvi_obj*>(fresh)->diag), RVI_ERR_OBJECT_DESCRIPTOR);
        // The handle of the type the application described is not touched.
        EXPECT_EQ(name_of(person), "PERSON");
        EXPECT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &n, 4), RVSQL_SUCCESS);

        for (rhobj o : {hb, h, fresh})
            EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(lent), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
        if (st != nullptr)
            EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
        st = nullptr;
    }
    EXPECT_EQ(rvi_free_obj(pt), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(point_type), RVSQL_SUCCESS);
}

// The internal calls directly: a class kept in a BLOB with object scale is seen as the class;
// a type that is not an object type is refused into the caller's diagnostics.
TEST_F(ObjDescField, BlobOfObjectScaleIsSeenAsTheClass)
{
    rhobjdesc person = describe("PERSON");
    ASSERT_NE(person, nullptr);
    const dtype_info blob{DT_BLOB, 8188, RVI_BLOB_OBJ_SCALE, rec(person)->type->dt.cls};
    rvi_diag diag;
    rvi_init_diag(&diag, RVSQL_HANDLE_DESC, nullptr);
    rhobjdesc lent = nullptr, own = nullptr;
    ASSERT_EQ(rvi_get_obj_desc(&diag, conr_, &blob, &lent), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_obj_desc_with_new_desc(&diag, conr_, &blob, &own), RVSQL_SUCCESS);
    for (rhobjdesc d : {lent, own}) {
        const dtype_info& t = rec(d)->type->dt;
        EXPECT_EQ(t.type, DT_CLASS);
        EXPECT_EQ(t.len, 0);
        EXPECT_EQ(t.scale, 0);
        EXPECT_EQ(rec(d)->type->char_len, 0u);
        EXPECT_EQ(name_of(d), "PERSON");
        EXPECT_EQ(int_attr(d, 0, 5), 3);
    }
    EXPECT_EQ(rec(lent)->type->dt.cls, blob.cls); // the same class record
    EXPECT_NE(rec(own)->type->dt.cls, blob.cls);
    EXPECT_EQ(diag.count, 0);

    struct Case {
        const char* what;
        dtype_info dt;
    } cases[] = {
        {"INT", {DT_INT, 4, 0, nullptr}},
        {"BLOB of object scale without a class", {DT_BLOB, 8188, RVI_BLOB_OBJ_SCALE, nullptr}},
        {"BLOB of another scale", {DT_BLOB, 8188, 0, blob.cls}},
    };
    const int32_t before = conr_->objdesc_lst.count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rvi_diag_clear(&diag);
        rhobjdesc d = reinterpret_cast<rhobjdesc>(0x1);
        EXPECT_EQ(rvi_get_obj_desc(&diag, conr_, &c.dt, &d), RVSQL_ERROR);
        EXPECT_EQ(rec_code(&diag), RVI_ERR_DATA_TYPE);
        EXPECT_EQ(rvi_get_obj_desc_with_new_desc(&diag, conr_, &c.dt, &d), RVSQL_ERROR);
        EXPECT_EQ(diag.count, 2);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(conr_->objdesc_lst.count, before);
    }
    rvi_deinit_diag(&diag);
    for (rhobjdesc d : {lent, own, person})
        EXPECT_EQ(rvi_free_obj_desc(d), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_obj_desc_test
