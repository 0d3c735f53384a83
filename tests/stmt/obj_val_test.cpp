// The byte form of object values against bytes worked out by hand: records with NULL fields,
// arrays with their index words, collections, long BLOB attributes, shared class values and
// the references the reader must refuse; the compact descriptor and the header check.

#include "stmt/obj_val.h"

#include "obj_util.h"
#include "rvi/rvi_zone.h"
#include "stmt/obj_hndl.h"
#include "stmt_req_util.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_obj_val_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;
using namespace objtest;

struct Tree {
    type_desc t{};
    ~Tree() { rvi_free_type_desc(&t); }
};

class ObjVal : public StmtFixture {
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
    // Writes obj's form into a buffer of room bytes.
    int32_t write(rvi_obj* obj, Bytes* out, uint64_t room = 1 << 20)
    {
        out->assign(room + 1, 0xCC);
        uint64_t pos = 0;
        int32_t rc = rvi_comp_data_to_byte(out->data(), room, &z_, obj, &pos);
        out->resize(pos);
        return rc;
    }
    // Reads bytes into obj as the conversions do: cleared, value state 2.  The bytes lie in a
    // block of exactly their length (a vector's spare capacity would hide a read past the end
    // from ASan), so every whole golden form is a row that reads exactly to the end.
    int32_t read(rvi_obj* obj, const Bytes& b)
    {
        rvi_clear_obj_val(obj);
        obj->state = RVI_OBJ_DECODED;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
        if (!b.empty())
            memcpy(exact.get(), b.data(), b.size());
        int32_t rc = rvi_comp_data_from_byte(exact.get(), b.size(), obj);
        if (rc != RVI_WARN_SUCCESS)
            rvi_clear_obj_val(obj);
        return rc;
    }
    // The whole form reads; every shorter prefix is refused (a length or count check that is
    // one byte off reads past the prefix's block).
    void every_prefix_refused(rvi_obj* obj, const Bytes& b)
    {
        ASSERT_EQ(read(obj, b), RVI_WARN_SUCCESS) << "the whole form";
        for (size_t n = 0; n < b.size(); ++n)
            EXPECT_EQ(read(obj, Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(n))),
                      RVI_ERR_COMM_MESSAGE)
                << n;
    }
    int32_t get_int(rhobj h, uint32_t i, int64_t* len)
    {
        int32_t v = -99;
        EXPECT_EQ(rvi_get_obj_val(h, i, RVSQL_C_SLONG, &v, sizeof v, len), RVSQL_SUCCESS) << i;
        return v;
    }
    rvi_zone_info z_{};
};

TEST_F(ObjVal, RecordWithANullFieldByHand)
{
    FakeDesc d(rec("R", {scalar(7, 4), scalar(7, 4), scalar(7, 4)}));
    rvi_obj* o = bound(d);
    int32_t five = 5, seven = 7;
    ASSERT_EQ(rvi_set_obj_val(o, 1, RVSQL_C_SLONG, &five, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(o, 3, RVSQL_C_SLONG, &seven, 4), RVSQL_SUCCESS);
    const Bytes want = hex("16 00 00 00 00 01 04 00 05 00 00 00 00 00 00 01 04 00 07 00 00 00");
    Bytes got;
    ASSERT_EQ(write(o, &got), RVI_WARN_SUCCESS);
    EXPECT_EQ(got, want) << hexs(got);
    // The writer never passes its room: one byte short anywhere is refused (by the writer, or
    // by the conversion of a field that no longer fits) and the byte after the room is
    // untouched.
    for (uint64_t room = 0; room < want.size(); ++room) {
        Bytes cut(room + 1, 0xCC);
        uint64_t pos = 0;
        const int32_t rc = rvi_comp_data_to_byte(cut.data(), room, &z_, o, &pos);
        EXPECT_TRUE(rc == RVI_ERR_ROW_TOO_LONG || rc == RVI_ERR_STRING_TRUNCATED) << room << ": " << rc;
        EXPECT_EQ(cut[room], 0xCC) << room;
        EXPECT_EQ(pos, 0u) << room;
    }

    ASSERT_EQ(read(o, want), RVI_WARN_SUCCESS);
    int64_t len = 0;
    EXPECT_EQ(get_int(o, 1, &len), 5);
    EXPECT_EQ(len, 4);
    int32_t v = 0;
    EXPECT_EQ(rvi_get_obj_val(o, 2, RVSQL_C_SLONG, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(rvi_get_obj_val(o, 2, RVSQL_C_SLONG, &v, 4, nullptr), RVSQL_ERROR); // no indicator
    EXPECT_EQ(get_int(o, 3, &len), 7);
    // A decoded value goes back out as it came.
    Bytes again;
    ASSERT_EQ(write(o, &again), RVI_WARN_SUCCESS);
    EXPECT_EQ(again, want);
    // Every shorter prefix is refused by the reader.
    for (size_t n = 0; n < want.size(); ++n)
        EXPECT_EQ(read(o, Bytes(want.begin(), want.begin() + static_cast<ptrdiff_t>(n))), RVI_ERR_COMM_MESSAGE)
            << n;
    EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

TEST_F(ObjVal, ArraysAndCollectionsByHand)
{
    FakeDesc ad(arr("A", scalar(7, 4)));
    rvi_obj* a = bound(ad);
    Bytes got;
    ASSERT_EQ(write(a, &got), RVI_WARN_SUCCESS);
    EXPECT_EQ(got, hex("14 00 00 00" + std::string(32, '0')));

    // Index words 2 and 1: 12 bytes of words skipped before the first element.
    const Bytes words = hex("28 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00"
                            " AA AA AA AA BB BB BB BB CC CC CC CC"
                            " 00 01 04 00 09 00 00 00");
    every_prefix_refused(a, words);
    ASSERT_EQ(read(a, words), RVI_WARN_SUCCESS);
    int64_t len = 0;
    EXPECT_EQ(get_int(a, 1, &len), 9);
    int32_t n = 0;
    EXPECT_EQ(rvi_get_obj_attr(a, 0, 1, &n, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(n, 1);
    // Index words that run past the bytes, and a count the bytes cannot hold, are refused.
    Bytes far = words;
    far[12] = 0xFF;
    far[13] = 0xFF;
    far[14] = 0xFF;
    far[15] = 0xFF;
    EXPECT_EQ(read(a, far), RVI_ERR_COMM_MESSAGE);
    Bytes many = words;
    many[7] = 0x7F;
    EXPECT_EQ(read(a, many), RVI_ERR_COMM_MESSAGE);

    // A collection of kind 0 is 7 bytes; kind 3 is refused both ways; kind 1 carries its
    // element type, count and elements.
    FakeDesc k0(coll("K", 0, scalar(7, 4)));
    rvi_obj* c0 = bound(k0);
    ASSERT_EQ(write(c0, &got), RVI_WARN_SUCCESS);
    EXPECT_EQ(got, hex("00 07 00 00 00 00 00"));
    FakeDesc k3(coll("K", 3, scalar(7, 4)));
    rvi_obj* c3 = bound(k3);
    EXPECT_EQ(write(c3, &got), RVI_ERR_GENERAL);
    EXPECT_EQ(read(c3, hex("00 07 00 00 00 03 00")), RVI_ERR_GENERAL);
    FakeDesc k1(coll("K", 1, scalar(7, 4)));
    rvi_obj* c1 = bound(k1);
    int32_t x = 0x11, y = 0x22;
    ASSERT_EQ(rvi_set_obj_val(c1, 1, RVSQL_C_SLONG, &x, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(c1, 2, RVSQL_C_SLONG, &y, 4), RVSQL_SUCCESS);
    ASSERT_EQ(write(c1, &got), RVI_WARN_SUCCESS);
    const Bytes kw = hex("00 1D 00 00 00 01 00 07 00 02 00 00 00"
                         " 00 01 04 00 11 00 00 00 00 01 04 00 22 00 00 00");
    EXPECT_EQ(got, kw) << hexs(got);
    every_prefix_refused(c1, kw);
    ASSERT_EQ(read(c1, kw), RVI_WARN_SUCCESS);
    EXPECT_EQ(get_int(c1, 2, &len), 0x22);
    for (rvi_obj* o : {a, c0, c3, c1})
        EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

TEST_F(ObjVal, LongBlobAttributeCarriesA32BitLength)
{
    FakeDesc d(cls("C", {scalar(12, 0), scalar(2, 10)}));
    rvi_obj* o = bound(d);
    std::vector<uint8_t> blob(70000);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7);
    char ab[] = "ab";
    ASSERT_EQ(rvi_set_obj_val(o, 1, RVSQL_C_BINARY, blob.data(), 70000), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(o, 2, RVSQL_C_CHAR, ab, 2), RVSQL_SUCCESS);
    Bytes got;
    ASSERT_EQ(write(o, &got), RVI_WARN_SUCCESS);
    ASSERT_EQ(got.size(), 1u + 4 + 2 + 4 + 70000 + 2 + 2 + 2);
    Bytes head = hex("00");
    const uint32_t total = static_cast<uint32_t>(got.size());
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<uint8_t>(total >> (8 * i)));
    const Bytes fhead = hex("00 01 70 11 01 00"); // 70,000 = 0x11170
    head.insert(head.end(), fhead.begin(), fhead.end());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 11), head);
    EXPECT_EQ(memcmp(got.data() + 11, blob.data(), blob.size()), 0);
    EXPECT_EQ(Bytes(got.end() - 6, got.end()), hex("00 01 02 00 61 62"));

    // The 32-bit length read to the last byte of its value, and not one byte past a cut.
    for (size_t cut : {size_t{7}, size_t{10}, size_t{11}, got.size() - 7, got.size() - 1})
        EXPECT_EQ(read(o, Bytes(got.begin(), got.begin() + static_cast<ptrdiff_t>(cut))),
                  RVI_ERR_COMM_MESSAGE)
            << cut;
    ASSERT_EQ(read(o, got), RVI_WARN_SUCCESS);
    std::vector<uint8_t> back(70000);
    int64_t len = 0;
    ASSERT_EQ(rvi_get_obj_val(o, 1, RVSQL_C_BINARY, back.data(), 70000, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 70000);
    EXPECT_EQ(back, blob);
    // Only asking for the length: the stored length and a warning.
    EXPECT_EQ(rvi_get_obj_val(o, 1, RVSQL_C_BINARY, nullptr, 0, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 70000);
    char text[8] = {};
    ASSERT_EQ(rvi_get_obj_val(o, 2, RVSQL_C_CHAR, text, sizeof text, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

TEST_F(ObjVal, SharedClassValueReadsIntoTwoHandlesAndIsFreedOnce)
{
    // Record of two members of class C (INTEGER, VARCHAR): the second is a reference to id 0.
    FakeDesc d(rec("R", {cls("C", {scalar(7, 4), scalar(2, 10)}), cls("C", {scalar(7, 4), scalar(2, 10)})}));
    rvi_obj* o = bound(d);
    const Bytes b = hex("20 00 00 00"
                        " 00 01 00 13 00 00 00 00 01 04 00 2A 00 00 00 00 01 02 00 68 69"
                        " 00 01 01 00 00 00 00");
    every_prefix_refused(o, b);
    ASSERT_EQ(read(o, b), RVI_WARN_SUCCESS);
    rhobj h[2] = {};
    int64_t len = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(rvi_get_obj_val(o, i + 1, 31, &h[i], 8, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 8);
        EXPECT_EQ(get_int(h[i], 1, &len), 42);
        char t[4] = {};
        ASSERT_EQ(rvi_get_obj_val(h[i], 2, RVSQL_C_CHAR, t, sizeof t, &len), RVSQL_SUCCESS);
        EXPECT_STREQ(t, "hi");
    }
    EXPECT_NE(h[0], h[1]);
    EXPECT_EQ(static_cast<rvi_obj*>(h[1])->shared, 1);
    // Nested handles are not the application's to free.
    EXPECT_EQ(rvi_free_obj(h[0]), RVSQL_INVALID_HANDLE);
    // The buffer must hold a handle.
    EXPECT_EQ(rvi_get_obj_val(o, 1, 31, nullptr, 8, &len), RVSQL_ERROR);
    EXPECT_EQ(rvi_get_obj_val(o, 1, 31, &h[0], 4, &len), RVSQL_ERROR);
    EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS); // ASan: the shared values once
}

TEST_F(ObjVal, ReferencesThatMustBeRefused)
{
    FakeDesc d(rec("R", {cls("C", {scalar(7, 4)}), cls("D", {scalar(2, 10)})}));
    rvi_obj* o = bound(d);
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"a reference before any class value", "00 00 00 00 00 01 01 00 00 00 00"},
        {"a reference to an id not given yet", "00 00 00 00 00 01 00 0D 00 00 00 00 01 04 00 01 00 00 00"
                                               " 00 01 01 01 00 00 00"},
        {"a reference to a class of another shape", "00 00 00 00 00 01 00 0D 00 00 00 00 01 04 00 01 00 00 00"
                                                    " 00 01 01 00 00 00 00"},
        {"a reference cut short", "00 00 00 00 00 01 00 0D 00 00 00 00 01 04 00 01 00 00 00 00 01 01 00 00"},
        {"a scalar length past the bytes", "00 00 00 00 00 01 00 0D 00 00 00 00 01 09 00 01 00 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(o, hex(c.bytes)), RVI_ERR_COMM_MESSAGE) << c.why;
        EXPECT_EQ(o->nslots, 2u) << c.why; // cleared, slots kept
        EXPECT_EQ(o->slots[0], nullptr) << c.why;
    }
    // Class kinds 6 to 8 are refused.
    FakeDesc k6(cls("C", {scalar(7, 4)}));
    const_cast<cls_info*>(static_cast<const cls_info*>(static_cast<const void*>(k6.d.inline_type.dt.cls)))->hdr.kind = 7;
    rvi_obj* o6 = bound(k6);
    EXPECT_EQ(read(o6, hex("00 0D 00 00 00 00 01 04 00 01 00 00 00")), RVI_ERR_DATABASE_TYPE);
    EXPECT_EQ(rvi_free_obj(o6), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

// A static array of type count 1 given two elements: the second is read past and dropped.  A
// class value inside the dropped element was given an id while it was read; a later reference
// to that id must be refused, even when the handle it had has since been given to the next
// member read (handle records are reused), while references to the kept element's id and to
// that next member's id are taken.
TEST_F(ObjVal, AReferenceIntoADroppedMemberIsRefused)
{
    FakeDesc d(rec(
        "R", {arr("S", cls("C", {scalar(7, 4)}), 1), cls("C", {scalar(7, 4)}), cls("C", {scalar(7, 4)})}));
    rvi_obj* o = bound(d);
    // R: S (38 bytes, 2 elements: C 1 with id 0, C 2 with id 1), Y (C 3, id 2), X (a reference).
    const std::string head = "42 00 00 00"
                             " 00 01 26 00 00 00 02 00 00 00"
                             " 00 01 00 0D 00 00 00 00 01 04 00 01 00 00 00"
                             " 00 01 00 0D 00 00 00 00 01 04 00 02 00 00 00"
                             " 00 01 00 0D 00 00 00 00 01 04 00 03 00 00 00"
                             " 00 01 01 ";
    auto form = [&](const char* ref_id) { return hex(head + ref_id); };
    struct Row {
        const char* id;
        int32_t rc;
        int32_t value;
        const char* why;
    };
    const Row rows[] = {
        {"00 00 00 00", RVI_WARN_SUCCESS, 1, "the kept element"},
        {"02 00 00 00", RVI_WARN_SUCCESS, 3, "the member read after the dropped element"},
        {"01 00 00 00", RVI_ERR_COMM_MESSAGE, 0, "inside the dropped element"},
    };
    for (const Row& r : rows) {
        const Bytes b = form(r.id);
        ASSERT_EQ(b.size(), 0x42u);
        EXPECT_EQ(read(o, b), r.rc) << r.why;
        if (r.rc != RVI_WARN_SUCCESS) {
            EXPECT_EQ(o->slots[2], nullptr) << r.why << ": cleared";
            continue;
        }
        rhobj x = nullptr;
        int64_t len = 0;
        ASSERT_EQ(rvi_get_obj_val(o, 3, 31, &x, 8, &len), RVSQL_SUCCESS) << r.why;
        EXPECT_EQ(get_int(x, 1, &len), r.value) << r.why;
    }
    every_prefix_refused(o, form("00 00 00 00"));
    EXPECT_EQ(rvi_free_obj(o), RVSQL_SUCCESS);
}

TEST_F(ObjVal, NestedWritesCheckTheirTypes)
{
    FakeDesc outer(rec("R", {arr("A", scalar(7, 4))}));
    FakeDesc inner(arr("A", scalar(7, 4)));
    rvi_obj* o = bound(outer);
    rvi_obj* a = bound(inner);
    int32_t v = 3;
    ASSERT_EQ(rvi_set_obj_val(a, 1, RVSQL_C_SLONG, &v, 4), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(o, 1, 31, a, 8), RVSQL_SUCCESS);
    Bytes got;
    EXPECT_EQ(write(o, &got), RVI_ERR_C_TYPE); // an array member given as a class
    ASSERT_EQ(rvi_set_obj_val(o, 1, 33, a, 8), RVSQL_SUCCESS);
    ASSERT_EQ(write(o, &got), RVI_WARN_SUCCESS);
    EXPECT_EQ(got, hex("22 00 00 00 00 01 1C 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                       " 00 01 04 00 03 00 00 00"))
        << hexs(got);
    // An array of another element type in the array member is refused as a whole value of
    // another type is: nothing of it is written.
    FakeDesc texts(arr("T", scalar(2, 10)));
    rvi_obj* t = bound(texts);
    char word[] = "x";
    ASSERT_EQ(rvi_set_obj_val(t, 1, RVSQL_C_CHAR, word, 1), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_obj_val(o, 1, 33, t, 8), RVSQL_SUCCESS);
    EXPECT_EQ(write(o, &got), RVI_ERR_DATA_BUFFER);
    // A handle that holds itself is refused, not followed for ever: no type is its own
    // member's.
    FakeDesc self(rec("S", {rec("S2", {scalar(7, 4)})}));
    rvi_obj* s = bound(self);
    ASSERT_EQ(rvi_set_obj_val(s, 1, 32, s, 8), RVSQL_SUCCESS);
    EXPECT_EQ(write(s, &got), RVI_ERR_DATA_BUFFER);
    for (rvi_obj* x : {o, a, t, s})
        EXPECT_EQ(rvi_free_obj(x), RVSQL_SUCCESS);
}

TEST_F(ObjVal, CompactDescriptorAndHeader)
{
    struct Case {
        const char* why;
        type_desc t;
        std::string want;
    };
    std::vector<Case> cases = {
        {"scalar", scalar(2, 0x10020, 3), "02 00 20 00 03 00"},
        {"BLOB", scalar(12, 99, 1), "0C 00 00 00 00 00"},
        {"array", arr("A", scalar(7, 4)), "75 00 07 00 04 00 00 00"},
        {"static array", arr("S", scalar(7, 4), 3), "7A 00 03 00 00 00 07 00 04 00 00 00"},
        {"record", rec("R", {scalar(7, 4), scalar(2, 10)}), "79 00 02 00 07 00 04 00 00 00 02 00 0A 00 00 00"},
        {"class", cls("C", {scalar(7, 4)}), "77 00 00 01 00 07 00 04 00 00 00"},
        {"BLOB holding a class", cls("C", {scalar(7, 4)}, true), "77 00 00 01 00 07 00 04 00 00 00"},
        {"collection", coll("K", 2, scalar(7, 4)), "77 00 01 02 00 00 00 00 00 07 00 04 00 00 00"},
    };
    for (Case& c : cases) {
        const uint32_t n = rvi_calc_type_desc_len(&c.t);
        std::vector<uint8_t> out(n + 8, 0xCC);
        EXPECT_EQ(rvi_get_type_desc(&c.t, out.data()), n) << c.why;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), hex(c.want)) << c.why;
        EXPECT_EQ(out[n], 0xCC) << c.why;
    }
    // Header check: a record of another name with the same fields passes; another field
    // type, count or character length does not; the value must follow the header.
    const Bytes desc = hex(cases[4].want);
    auto header = [&](const Bytes& d) {
        Bytes b = hex("FF E4 A7 04"); // 78111999
        b.push_back(static_cast<uint8_t>(d.size()));
        b.insert(b.end(), {0, 0, 0});
        b.insert(b.end(), d.begin(), d.end());
        b.push_back(0x99);
        return b;
    };
    Tree other, wider, three, fewer;
    other.t = rec("OTHER", {scalar(7, 4), scalar(2, 10)});
    wider.t = rec("R", {scalar(7, 4), scalar(2, 11)});
    three.t = rec("R", {scalar(7, 4), scalar(2, 10), scalar(7, 4)});
    fewer.t = rec("R", {scalar(5, 4), scalar(2, 10)});
    uint32_t hl = 0;
    EXPECT_EQ(rvi_is_valid_cls_data(header(desc).data(), header(desc).size(), &other.t, &hl), 1);
    EXPECT_EQ(hl, desc.size() + 8);
    for (Tree* t : {&wider, &three, &fewer})
        EXPECT_EQ(rvi_is_valid_cls_data(header(desc).data(), header(desc).size(), &t->t, &hl), 0);
    Bytes bare = header(desc);
    bare.pop_back();
    EXPECT_EQ(rvi_is_valid_cls_data(bare.data(), bare.size(), &other.t, &hl), 0);
    for (Case& c : cases)
        rvi_free_type_desc(&c.t);
}

} // namespace

} // namespace rvi_t_obj_val_test
