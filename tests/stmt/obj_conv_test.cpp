// Object values through the conversions: object handles into class, record, array, static
// array and object-holding BLOB columns, binary holding the self-describing header into class
// columns, and those columns back into handles or as binary with the header.  Bytes worked out
// by hand; a value that does not decode leaves the handle as it was.

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"
#include "conv/obj_conv.h"
#include "obj_util.h"
#include "rvi/rvi_zone.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_val.h"
#include "stmt_req_util.h"

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_obj_conv_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;
using namespace objtest;

struct Tree {
    type_desc t{};
    explicit Tree(type_desc x) : t(x) {}
    ~Tree() { rvi_free_type_desc(&t); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// What a conversion toward the server reports.
struct Sent {
    int32_t rc = 0;
    Bytes bytes;
    uint64_t len = 99, chars = 99, octets = 99;
};

// What a conversion toward the application reports.
struct Got {
    int32_t rc = 0;
    uint32_t consumed = 99;
    int64_t stored = 99, needed = 99;
};

class ObjConv : public StmtFixture {
  protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        if (HasFatalFailure())
            return;
        rvi_init_zone_info(&z_, con_);
    }
    void TearDown() override
    {
        rvi_deinit_zone_info(&z_);
        StmtFixture::TearDown();
    }
    rvi_obj* bound(FakeDesc& d)
    {
        rhobj h = nullptr;
        EXPECT_EQ(rvi_alloc_obj(con_, &h), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
        return static_cast<rvi_obj*>(h);
    }
    // The handle whose address the application keeps, into a column of type col.
    Sent send(const void* handle, int16_t ctype, const dtype_info& col, uint64_t cap = 256)
    {
        Sent s;
        s.bytes.assign(cap + 1, 0xCC);
        s.rc = rvi_ctype2dtype(const_cast<void**>(&handle), sizeof(void*), ctype, s.bytes.data(), cap, &col, &z_,
                               &s.len, &s.chars, &s.octets);
        EXPECT_EQ(s.bytes[cap], 0xCC) << "written past the capacity";
        s.bytes.resize(s.rc == RVI_WARN_SUCCESS ? s.len : 0);
        return s;
    }
    Got fetch(const dtype_info& col, const Bytes& value, int16_t ctype, void* handle)
    {
        Got g;
        g.rc = rvi_dtype2ctype(&col, value.data(), static_cast<uint32_t>(value.size()), ctype, &handle, sizeof handle,
                               &z_, &g.consumed, &g.stored, &g.needed);
        return g;
    }
    int32_t get_int(rhobj h, uint32_t i)
    {
        int32_t v = -99;
        int64_t len = 0;
        EXPECT_EQ(rvi_get_obj_val(h, i, RVSQL_C_SLONG, &v, sizeof v, &len), RVSQL_SUCCESS) << i;
        return len == -1 ? -1000 : v; // -1000: NULL
    }
    rvi_zone_info z_{};
};

// The record value 5, NULL, 7 of three INTEGER fields, and the class value 5 of one.
const char* const kRec = "16 00 00 00 00 01 04 00 05 00 00 00 00 00 00 01 04 00 07 00 00 00";
const char* const kCls = "00 0D 00 00 00 00 01 04 00 05 00 00 00";
// FF E4 A7 04 is 78111999; then d = 11 and the class's compact descriptor.
const char* const kClsHeader = "FF E4 A7 04 0B 00 00 00 77 00 00 01 00 07 00 04 00 00 00";

TEST_F(ObjConv, RecordGoesOutAndComesBackIntoAnotherHandle)
{
    FakeDesc d(rec("R", {scalar(7, 4), scalar(7, 4), scalar(7, 4)}));
    Tree col(rec("R", {scalar(7, 4), scalar(7, 4), scalar(7, 4)}));
    rvi_obj* out = bound(d);
    int32_t five = 5, seven = 7;
    ASSERT_EQ(rvi_set_obj_val(out, 1, RVSQL_C_SLONG, &five, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(out, 3, RVSQL_C_SLONG, &seven, 4), RVSQL_SUCCESS);

    Sent s = send(out, 32, col.t.dt);
    ASSERT_EQ(s.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(s.bytes, hex(kRec)) << hexs(s.bytes);
    EXPECT_EQ(s.len, 22u);
    EXPECT_EQ(s.chars, sizeof(void*));
    EXPECT_EQ(s.octets, sizeof(void*));
    // One byte short: 70002 with the outputs at 0 and nothing past the room.
    Sent cut = send(out, 32, col.t.dt, 21);
    EXPECT_EQ(cut.rc, RVI_WARN_BUFFER_NOT_ENOUGH);
    EXPECT_EQ(cut.len, 0u);
    EXPECT_EQ(cut.chars, 0u);

    // A member longer than its 16-bit length allows fails as it is, whatever the room.
    FakeDesc long_d(rec("L", {scalar(2, 100000)}));
    Tree long_col(rec("L", {scalar(2, 100000)}));
    rvi_obj* long_h = bound(long_d);
    const std::string text(70000, 'x');
    ASSERT_EQ(rvi_set_obj_val(long_h, 1, RVSQL_C_CHAR, const_cast<char*>(text.data()), 70000), RVSQL_SUCCESS);
    EXPECT_EQ(send(long_h, 32, long_col.t.dt).rc, RVI_ERR_STRING_TRUNCATED);
    EXPECT_EQ(rvi_free_obj(long_h), RVSQL_SUCCESS);

    // A member whose conversion answers "buffer not enough" (BFILE text) is not sent empty.
    FakeDesc bf_d(rec("B", {scalar(2, 512, 6)}));
    Tree bf_col(rec("B", {scalar(2, 512, 6)}));
    rvi_obj* bf = bound(bf_d);
    char bf_text[] = "LOGS:f.txt";
    ASSERT_EQ(rvi_set_obj_val(bf, 1, RVSQL_C_CHAR, bf_text, 10), RVSQL_SUCCESS);
    Sent bf_cut = send(bf, 32, bf_col.t.dt, 12);
    EXPECT_EQ(bf_cut.rc, RVI_WARN_BUFFER_NOT_ENOUGH);
    EXPECT_EQ(bf_cut.len, 0u);
    Sent bf_all = send(bf, 32, bf_col.t.dt, 18);
    ASSERT_EQ(bf_all.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(bf_all.bytes, hex("12 00 00 00 00 01 0A 00 4C 4F 47 53 3A 66 2E 74 78 74")) << hexs(bf_all.bytes);
    EXPECT_EQ(rvi_free_obj(bf), RVSQL_SUCCESS);

    rvi_obj* in = bound(d);
    Got g = fetch(col.t.dt, hex(kRec), 32, in);
    ASSERT_EQ(g.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(g.consumed, 22u);
    EXPECT_EQ(g.stored, 8);
    EXPECT_EQ(g.needed, 8);
    EXPECT_EQ(in->state, RVI_OBJ_DECODED);
    EXPECT_EQ(get_int(in, 1), 5);
    EXPECT_EQ(get_int(in, 2), -1000);
    EXPECT_EQ(get_int(in, 3), 7);

    // A handle filled by the server does not go back out; neither does a member's handle nor
    // a handle of another type, a missing handle or another kind of handle.
    EXPECT_EQ(send(in, 32, col.t.dt).rc, RVI_ERR_DATA_BUFFER);
    FakeDesc other(rec("R", {scalar(7, 4), scalar(2, 10), scalar(7, 4)}));
    rvi_obj* wrong = bound(other);
    EXPECT_EQ(send(wrong, 32, col.t.dt).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(send(nullptr, 32, col.t.dt).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(send(con_, 32, col.t.dt).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(fetch(col.t.dt, hex(kRec), 32, nullptr).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(fetch(col.t.dt, hex(kRec), 32, con_).rc, RVI_ERR_DATA_BUFFER);
    for (rvi_obj* o : {out, in, wrong})
        EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

// A value of another type, or one that does not decode, leaves the handle with the value and
// state it had.
TEST_F(ObjConv, RefusedOrBrokenValueLeavesTheHandleAsItWas)
{
    FakeDesc d(cls("C", {scalar(7, 4)}));
    Tree col(cls("C", {scalar(7, 4)}));
    Tree other_col(cls("D", {scalar(2, 10)}));
    rvi_obj* h = bound(d);
    ASSERT_EQ(fetch(col.t.dt, hex(kCls), 31, h).rc, RVI_WARN_SUCCESS);
    ASSERT_EQ(get_int(h, 1), 5);

    const Bytes good = hex(kCls);
    EXPECT_EQ(fetch(other_col.t.dt, good, 31, h).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(h->state, RVI_OBJ_DECODED);
    EXPECT_EQ(get_int(h, 1), 5);
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fetch(col.t.dt, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)), 31, h).rc,
                  RVI_ERR_COMM_MESSAGE);
        EXPECT_EQ(h->state, RVI_OBJ_DECODED);
        EXPECT_EQ(get_int(h, 1), 5);
    }
    // A value the application set stays set.
    int32_t nine = 9;
    ASSERT_EQ(rvi_unbind_obj_desc(h), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_obj_desc(h, &d.d), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &nine, 4), RVSQL_SUCCESS);
    EXPECT_EQ(fetch(col.t.dt, hex("00 0D 00 00 00 00 01 04 00 05 00 00"), 31, h).rc, RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(h->state, RVI_OBJ_SET);
    Sent s = send(h, 31, col.t.dt);
    ASSERT_EQ(s.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(s.bytes, hex("00 0D 00 00 00 00 01 04 00 09 00 00 00")) << hexs(s.bytes);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

// A class kept in a BLOB of scale 5 carries the header; binary with the header goes into a
// class column as the bytes after it; a class column read as binary gets the header back.
TEST_F(ObjConv, HeaderFormsOfAClass)
{
    FakeDesc d(cls("C", {scalar(7, 4)}));
    Tree blob5(cls("C", {scalar(7, 4)}, true));
    Tree col(cls("C", {scalar(7, 4)}));
    dtype_info blob0{DT_BLOB, 0x7FFFFFFF, 0, nullptr};
    rvi_obj* h = bound(d);
    const Bytes whole = hex(std::string(kClsHeader) + " " + kCls);
    // No value yet: refused for the BLOB (it needs a value the application set).
    EXPECT_EQ(send(h, 31, blob5.t.dt).rc, RVI_ERR_DATA_BUFFER);
    int32_t five = 5;
    ASSERT_EQ(rvi_set_obj_val(h, 1, RVSQL_C_SLONG, &five, 4), RVSQL_SUCCESS);
    Sent s = send(h, 31, blob5.t.dt);
    ASSERT_EQ(s.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(s.bytes, whole) << hexs(s.bytes);
    EXPECT_EQ(s.len, 32u);
    EXPECT_EQ(send(h, 31, blob0).rc, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    Tree blob5_other(cls("D", {scalar(2, 10)}, true));
    EXPECT_EQ(send(h, 31, blob5_other.t.dt).rc, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    for (uint64_t cap : {0u, 18u, 31u}) {
        SCOPED_TRACE(cap);
        Sent c = send(h, 31, blob5.t.dt, cap);
        EXPECT_EQ(c.rc, RVI_WARN_BUFFER_NOT_ENOUGH);
        EXPECT_EQ(c.len, 0u);
    }

    // Back from the BLOB: the bytes after the header decode; a BLOB without the header does not.
    rvi_obj* in = bound(d);
    Got g = fetch(blob5.t.dt, whole, 31, in);
    ASSERT_EQ(g.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(g.consumed, 32u);
    EXPECT_EQ(get_int(in, 1), 5);
    EXPECT_EQ(fetch(blob5.t.dt, hex(kCls), 31, in).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(fetch(blob5.t.dt, hex(kClsHeader), 31, in).rc, RVI_ERR_DATA_BUFFER); // nothing after it
    EXPECT_EQ(get_int(in, 1), 5);

    // Binary into the class column.
    auto bin_in = [&](const Bytes& b, uint64_t cap, Bytes* out) {
        out->assign(cap + 1, 0xCC);
        uint64_t len = 99, chars = 99, octets = 99;
        const int32_t rc = rvi_ctype2dtype(const_cast<uint8_t*>(b.data()), static_cast<int64_t>(b.size()),
                                           RVSQL_C_BINARY, out->data(), cap, &col.t.dt, &z_, &len, &chars, &octets);
        EXPECT_EQ(out->back(), 0xCC);
        out->resize(rc == RVI_WARN_SUCCESS ? len : 0);
        if (rc == RVI_WARN_SUCCESS) {
            EXPECT_EQ(chars, b.size());
        } else {
            EXPECT_EQ(len, 0u);
        }
        return rc;
    };
    Bytes sent;
    EXPECT_EQ(bin_in(whole, 64, &sent), RVI_WARN_SUCCESS);
    EXPECT_EQ(sent, hex(kCls));
    EXPECT_EQ(bin_in(whole, 12, &sent), RVI_WARN_BUFFER_NOT_ENOUGH);
    Bytes bad_magic = whole;
    bad_magic[0] = 0xFE;
    EXPECT_EQ(bin_in(bad_magic, 64, &sent), RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(bin_in(hex(kClsHeader), 64, &sent), RVI_ERR_CONVERT_FAILURE);

    // The class column as binary: header and value, 8 + d + n bytes.
    auto as_bin = [&](void* dst, int64_t cap, Got* g2) {
        return rvi_dtype2ctype(&col.t.dt, hex(kCls).data(), 13, RVSQL_C_BINARY, dst, cap, &z_, &g2->consumed,
                               &g2->stored, &g2->needed);
    };
    Got b;
    EXPECT_EQ(as_bin(nullptr, 0, &b), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(b.needed, 32);
    Bytes buf(33, 0xCC);
    EXPECT_EQ(as_bin(buf.data(), 31, &b), RVI_ERR_BUFFER_NOT_ENOUGH);
    EXPECT_EQ(as_bin(buf.data(), 32, &b), RVI_WARN_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 32), whole) << hexs(buf);
    EXPECT_EQ(buf[32], 0xCC);
    EXPECT_EQ(b.consumed, 13u);
    EXPECT_EQ(b.stored, 32);
    EXPECT_EQ(b.needed, 32);
    for (rvi_obj* o : {h, in})
        EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

// Bytes bound for a BLOB of scale 5 (binary, the default C type, or hexadecimal text decoded)
// go only when they carry the header of the column's own type and a value after it, so that no
// bytes the type's readers cannot decode reach such a column; a BLOB of scale 0 takes any bytes.
TEST_F(ObjConv, BytesIntoABlobOfObjectsCarryTheColumnsHeader)
{
    Tree blob5(cls("C", {scalar(7, 4)}, true));
    const dtype_info blob0{DT_BLOB, 0x7FFFFFFF, 0, nullptr};
    const Bytes whole = hex(std::string(kClsHeader) + " " + kCls);
    Bytes bad_magic = whole;
    bad_magic[0] = 0xFE;
    Bytes bigint_attr = whole; // the descriptor of a class whose attribute is a BIGINT
    ASSERT_EQ(bigint_attr[13], 0x07);
    bigint_attr[13] = 0x08;
    auto digits = [](const Bytes& b, const char* prefix) {
        std::string t = prefix;
        for (uint8_t c : b) {
            t += "0123456789ABCDEF"[c >> 4];
            t += "0123456789ABCDEF"[c & 15];
        }
        return Bytes(t.begin(), t.end());
    };
    struct Case {
        int16_t ctype;
        Bytes src;
        const dtype_info* col;
        int32_t rc;
        const char* why;
    } cases[] = {
        {RVSQL_C_BINARY, whole, &blob5.t.dt, RVI_WARN_SUCCESS, "binary with the header and a value"},
        {RVSQL_C_DEFAULT, whole, &blob5.t.dt, RVI_WARN_SUCCESS, "the default type reads binary"},
        {RVSQL_C_CHAR, digits(whole, ""), &blob5.t.dt, RVI_WARN_SUCCESS, "hexadecimal text of the same"},
        {RVSQL_C_CHAR, digits(whole, "0x"), &blob5.t.dt, RVI_WARN_SUCCESS, "with its prefix"},
        {RVSQL_C_BINARY, hex(kCls), &blob5.t.dt, RVI_ERR_CONVERT_FAILURE, "a value without the header"},
        {RVSQL_C_BINARY, hex(kClsHeader), &blob5.t.dt, RVI_ERR_CONVERT_FAILURE, "the header alone"},
        {RVSQL_C_BINARY, bad_magic, &blob5.t.dt, RVI_ERR_CONVERT_FAILURE, "another magic"},
        {RVSQL_C_DEFAULT, bigint_attr, &blob5.t.dt, RVI_ERR_CONVERT_FAILURE, "the header of another type"},
        {RVSQL_C_CHAR, digits(hex(kCls), ""), &blob5.t.dt, RVI_ERR_CONVERT_FAILURE,
         "hexadecimal text of a value without the header"},
        {RVSQL_C_CHAR, digits(bigint_attr, "0x"), &blob5.t.dt, RVI_ERR_CONVERT_FAILURE,
         "hexadecimal text with the header of another type"},
        {RVSQL_C_CHAR, digits(hex(kCls), ""), &blob0, RVI_WARN_SUCCESS, "a BLOB of scale 0 takes any bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes out(257, 0xCC);
        uint64_t len = 99, chars = 99, octets = 99;
        const int32_t rc = rvi_ctype2dtype(const_cast<uint8_t*>(c.src.data()), static_cast<int64_t>(c.src.size()),
                                           c.ctype, out.data(), 256, c.col, &z_, &len, &chars, &octets);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out[256], 0xCC);
        if (rc != RVI_WARN_SUCCESS)
            continue;
        // Binary is copied whole, text decoded: the value's bytes, header included.
        const Bytes want = c.ctype == RVSQL_C_CHAR && c.col == &blob5.t.dt ? whole
                           : c.ctype == RVSQL_C_CHAR                       ? hex(kCls)
                                                                           : c.src;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)), want) << hexs(out);
        EXPECT_EQ(octets, c.src.size());
    }
}

// Arrays and static arrays both ways; the class member takes the delivering server, the others
// keep theirs.
TEST_F(ObjConv, ArraysAndTheDeliveringServer)
{
    FakeDesc ad(arr("A", scalar(7, 4)));
    Tree acol(arr("A", scalar(7, 4)));
    FakeDesc sd(arr("S", scalar(7, 4), 2));
    Tree scol(arr("S", scalar(7, 4), 2));
    rvi_obj* a = bound(ad);
    rvi_obj* sa = bound(sd);
    int32_t x = 0x11, y = 0x22;
    ASSERT_EQ(rvi_set_obj_val(a, 1, RVSQL_C_SLONG, &x, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(sa, 2, RVSQL_C_SLONG, &y, 4), RVSQL_SUCCESS);
    // Array: length, count 1, three index words 0, then the element.
    const Bytes arr_bytes = hex("1C 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 04 00 11 00 00 00");
    // Static array: length, count 2, a NULL element and 0x22.
    const Bytes sarr_bytes = hex("12 00 00 00 02 00 00 00 00 00 00 01 04 00 22 00 00 00");
    Sent s = send(a, 33, acol.t.dt);
    ASSERT_EQ(s.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(s.bytes, arr_bytes) << hexs(s.bytes);
    s = send(sa, 34, scol.t.dt);
    ASSERT_EQ(s.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(s.bytes, sarr_bytes) << hexs(s.bytes);
    // An array handle into a static array column, and the other way round, is refused.
    EXPECT_EQ(send(a, 34, scol.t.dt).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(send(sa, 33, acol.t.dt).rc, RVI_ERR_DATA_BUFFER);

    z_.cur_svr = 1;
    rvi_obj* a2 = bound(ad);
    rvi_obj* s2 = bound(sd);
    ASSERT_EQ(fetch(acol.t.dt, arr_bytes, 33, a2).rc, RVI_WARN_SUCCESS);
    ASSERT_EQ(fetch(scol.t.dt, sarr_bytes, 34, s2).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(get_int(a2, 1), 0x11);
    EXPECT_EQ(get_int(s2, 1), -1000);
    EXPECT_EQ(get_int(s2, 2), 0x22);
    EXPECT_EQ(a2->cvt_word, -1);
    EXPECT_EQ(s2->cvt_word, -1);
    FakeDesc cd(cls("C", {scalar(7, 4)}));
    Tree ccol(cls("C", {scalar(7, 4)}));
    rvi_obj* c = bound(cd);
    ASSERT_EQ(fetch(ccol.t.dt, hex(kCls), 31, c).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(c->cvt_word, 1);
    for (rvi_obj* o : {a, sa, a2, s2, c})
        EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

// Members that are objects themselves: decoded into handles of their own that belong to the
// handle holding them, refused as values of their own toward the server.
TEST_F(ObjConv, MemberHandlesBelongToTheirHolder)
{
    FakeDesc d(cls("P", {scalar(7, 4), rec("R", {scalar(7, 4)})}));
    Tree col(cls("P", {scalar(7, 4), rec("R", {scalar(7, 4)})}));
    Tree rcol(rec("R", {scalar(7, 4)}));
    rvi_obj* h = bound(d);
    // Class P: marker, length 0x1B, INTEGER 3, then the record 0C 00 00 00 with INTEGER 4.
    const Bytes v = hex("00 1B 00 00 00 00 01 04 00 03 00 00 00 00 01 0C 00 00 00 00 01 04 00 04 00 00 00");
    ASSERT_EQ(fetch(col.t.dt, v, 31, h).rc, RVI_WARN_SUCCESS);
    rhobj member = nullptr;
    int64_t len = 0;
    ASSERT_EQ(rvi_get_obj_val(h, 2, 32, &member, sizeof member, &len), RVSQL_SUCCESS);
    auto* m = static_cast<rvi_obj*>(member);
    EXPECT_EQ(m->owner, h);
    EXPECT_EQ(get_int(m, 1), 4);
    // Read again: the member is the new value's.
    ASSERT_EQ(fetch(col.t.dt, v, 31, h).rc, RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_get_obj_val(h, 2, 32, &member, sizeof member, &len), RVSQL_SUCCESS);
    m = static_cast<rvi_obj*>(member);
    EXPECT_EQ(m->owner, h);
    EXPECT_EQ(rvi_obj_con(m), con_);
    EXPECT_EQ(send(m, 32, rcol.t.dt).rc, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_free_obj(h), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_obj_conv_test
