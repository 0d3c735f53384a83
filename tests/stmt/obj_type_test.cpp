// Object type trees: the server's descriptor form read byte by byte, its limits, the request
// form written by hand-worked bytes, sameness, deep copies and the n-th member type.

#include "stmt/obj_type.h"

#include "obj_util.h"
#include "stmt_req_util.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_obj_type_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;
using namespace objtest;

// Three little-endian 4-byte words: type code 7, length 4 and scale 0. The leaf cases further down
// vary the same three words.
const char* kIntScalar = "07 00 00 00 04 00 00 00 00 00 00 00";
// Array "A" of INTEGER in the server's form: 16 + 4 skipped bytes after the name.
const std::string kArrayA = std::string("75 00 00 00 01 00 41") + " 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11" +
                            " 22 22 22 22 " + kIntScalar;

// Owns one tree and frees it at the end of the scope, also when a read failed halfway and left
// part of it built. Pass it by reference: a copy would point at the same nodes, and both
// destructors would free them.
struct Tree {
    type_desc t{};
    ~Tree() { rvi_free_type_desc(&t); }
};

int32_t unpack(const Bytes& b, Tree& tree, uint32_t* pos_out = nullptr)
{
    // The position is handed back on failure as well, so that callers can check that a refused
    // read did not move it.
    uint32_t pos = 0;
    int32_t rc = rvi_type_unpack_n(b.data(), static_cast<uint32_t>(b.size()), &pos, &tree.t);
    if (pos_out != nullptr)
        *pos_out = pos;
    return rc;
}

class ObjType : public StmtFixture {
  protected:
    // count receives the packer's own result, which the tests compare with the number of bytes
    // returned. The buffer belongs to the fixture and is used again by each call, so it is reset
    // first.
    Bytes packed(const type_desc& t, uint16_t level, int32_t* count)
    {
        msgbuf_reset(buf_);
        *count = rvi_type_pack_lvl(level, buf_, &t);
        EXPECT_EQ(msgbuf_set_nlen(buf_), 0);
        return body_of(buf_);
    }
};

TEST_F(ObjType, ArrayOfIntegerFromTheServerForm)
{
    const Bytes b = hex(kArrayA);
    // 4 bytes of type code, 2 of name length, 1 of name, 20 skipped and 12 for the INTEGER leaf
    // make 39.
    ASSERT_EQ(b.size(), 39u);
    Tree tree;
    uint32_t pos = 0;
    ASSERT_EQ(unpack(b, tree, &pos), RVI_WARN_SUCCESS);
    EXPECT_EQ(pos, 39u);
    EXPECT_EQ(rvi_type_obj_kind(&tree.t), 117);
    // dt.cls points at the node of whichever composite kind the type code names, hence the cast
    // through void. Check the kind before casting: 117, hex 75, is an array and its node an
    // arr_info.
    const auto* a = static_cast<const arr_info*>(static_cast<const void*>(tree.t.dt.cls));
    EXPECT_STREQ(a->name, "A");
    EXPECT_EQ(a->count, 0);
    // Without a count the descriptor is read as far as it says it goes: the same tree and end,
    // from a block of exactly its bytes.
    const std::unique_ptr<uint8_t[]> whole(new uint8_t[b.size()]);
    memcpy(whole.get(), b.data(), b.size());
    Tree again;
    uint32_t at = 0;
    ASSERT_EQ(rvi_type_unpack(whole.get(), &at, &again.t), RVI_WARN_SUCCESS);
    EXPECT_EQ(at, 39u);
    EXPECT_EQ(rvi_type_is_same(&again.t, &tree.t), 1);
    EXPECT_EQ(a->elem.dt.type, 7);
    EXPECT_EQ(a->elem.dt.len, 4);
    // Every shorter prefix is malformed, never read past; the position stays.
    for (size_t n = 0; n < b.size(); ++n) {
        // Each prefix gets a fresh tree, since a refused read may leave nodes behind that have to
        // be freed.
        Tree t;
        Bytes cut(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
        uint32_t p = 0;
        EXPECT_EQ(unpack(cut, t, &p), RVI_ERR_COMM_MESSAGE) << n;
        EXPECT_EQ(p, 0u) << n;
    }
}

TEST_F(ObjType, ClassRecordAndStaticArrayFromTheServerForm)
{
    // A collection class (kind 4) ends after its element: the trailing bytes are not read.
    const Bytes coll = hex("77 00 00 00 02 00 43 4C  05 00 00 00  FF FF FF FF  04 00 00 00  09 00 00 00"
                           " 01 00 00 00 02 00 00 00 03 00  02 00  2A 00 00 00 " +
                           std::string(kIntScalar) + " EE EE");
    Tree c;
    uint32_t pos = 0;
    ASSERT_EQ(unpack(coll, c, &pos), RVI_WARN_SUCCESS);
    EXPECT_EQ(pos, coll.size() - 2);
    const auto* ci = static_cast<const cls_info*>(static_cast<const void*>(c.t.dt.cls));
    EXPECT_STREQ(ci->name, "CL");
    // The words are taken in the order of the bytes: 5, a word of FF that is not checked, kind 4,
    // echo 9, then for the collection 1, 2, 3, kind 2 and hex 2A, which is 42.
    EXPECT_EQ(ci->schema_id, 5);
    EXPECT_EQ(ci->hdr.kind, 4);
    EXPECT_EQ(ci->echo, 9);
    ASSERT_NE(ci->coll, nullptr);
    EXPECT_EQ(ci->coll->echo1, 1);
    EXPECT_EQ(ci->coll->echo2, 2);
    EXPECT_EQ(ci->coll->echo3, 3);
    EXPECT_EQ(ci->coll->kind, 2);
    EXPECT_EQ(ci->coll->word, 42);
    EXPECT_EQ(ci->coll->elem.dt.type, 7);
    // A collection keeps its element type in coll, so its attribute list stays empty.
    EXPECT_EQ(ci->attrs.count, 0);

    // Ordinary class of two attributes (VARCHAR(10), record R of one INTEGER field).
    const Bytes ordinary =
        hex("77 00 00 00 01 00 4B  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  02 00"
            " 02 00 00 00 0A 00 00 00 00 00 00 00"
            " 79 00 00 00 01 00 52 " + std::string(32, '0') +
            " 01 00 " + kIntScalar);
    Tree o;
    ASSERT_EQ(unpack(ordinary, o, &pos), RVI_WARN_SUCCESS);
    EXPECT_EQ(pos, ordinary.size());
    const auto* oi = static_cast<const cls_info*>(static_cast<const void*>(o.t.dt.cls));
    EXPECT_EQ(oi->decl_count, 2);
    ASSERT_EQ(oi->attrs.count, 2);
    EXPECT_EQ(oi->attrs.first->td.dt.type, 2);
    EXPECT_EQ(oi->attrs.first->td.char_len, 10u);
    EXPECT_EQ(rvi_type_obj_kind(&oi->attrs.last->td), 121);

    // Static array of 3: 16 skipped bytes, then its count.
    const Bytes sa = hex("7A 00 00 00 00 00" + std::string(32, '0') + " 03 00 00 00 " +
                         std::string(kIntScalar));
    Tree s;
    ASSERT_EQ(unpack(sa, s, &pos), RVI_WARN_SUCCESS);
    EXPECT_EQ(static_cast<const arr_info*>(static_cast<const void*>(s.t.dt.cls))->count, 3);
}

TEST_F(ObjType, ScalarLeavesAndTheirCodes)
{
    // In these rows char_len is filled for plain character types alone: 3 for CHAR(3), 512 for
    // VARCHAR(512). With scale 6 the same length word of 512 is not taken for a character count,
    // and char_len stays 0.
    struct Case {
        const char* why;
        std::string bytes;
        int32_t code;
        uint32_t char_len;
    } cases[] = {
        {"BOOLEAN", "0D 00 00 00 01 00 00 00 00 00 00 00", RVI_ERR_BOOLEAN_TYPE, 0},
        {"code 4", "04 00 00 00 01 00 00 00 00 00 00 00", RVI_ERR_DATA_TYPE, 0},
        {"code 118", "76 00 00 00 01 00 00 00 00 00 00 00", RVI_ERR_DATA_TYPE, 0},
        {"code 120 is no leaf", "78 00 00 00 01 00 00 00 00 00 00 00", RVI_ERR_DATA_TYPE, 0},
        {"VARCHAR(512, 6): the BFILE form", "02 00 00 00 00 02 00 00 06 00 00 00", RVI_WARN_SUCCESS, 0},
        {"VARCHAR(512)", "02 00 00 00 00 02 00 00 00 00 00 00", RVI_WARN_SUCCESS, 512},
        {"CHAR(3)", "00 00 00 00 03 00 00 00 00 00 00 00", RVI_WARN_SUCCESS, 3},
        {"INTEGER", kIntScalar, RVI_WARN_SUCCESS, 0},
        {"BLOB scale 5 without a class record is a plain BLOB", "0C 00 00 00 00 00 00 00 05 00 00 00",
         RVI_WARN_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        Tree t;
        EXPECT_EQ(unpack(hex(c.bytes), t), c.code) << c.why;
        EXPECT_EQ(t.t.char_len, c.char_len) << c.why;
        EXPECT_EQ(rvi_type_obj_kind(&t.t), 0) << c.why;
    }
    // A refused leaf inside a record ends the read; what was built goes with the free.
    Tree r;
    // The 32 hex digits of '0' are 16 bytes, the part skipped after a record's name. The count
    // after them announces two fields, and the second is the refused BOOLEAN.
    EXPECT_EQ(unpack(hex("79 00 00 00 00 00 " + std::string(32, '0') + " 02 00 " + kIntScalar +
                         " 0D 00 00 00 01 00 00 00 00 00 00 00"),
                     r),
              RVI_ERR_BOOLEAN_TYPE);
    // The root is already marked as a record when the read fails, so a caller has to free the tree
    // after an error as well.
    EXPECT_EQ(rvi_type_obj_kind(&r.t), 121);
}

TEST_F(ObjType, NamesAndNestingAreBounded)
{
    // A 128-byte name is kept; 129 bytes, or a length past the data, is refused.
    for (int n : {128, 129}) {
        Bytes b = hex("75 00 00 00");
        b.push_back(static_cast<uint8_t>(n));
        b.push_back(0);
        b.insert(b.end(), static_cast<size_t>(n), 'N');
        b.insert(b.end(), 20, 0);
        const Bytes e = hex(kIntScalar);
        b.insert(b.end(), e.begin(), e.end());
        Tree t;
        EXPECT_EQ(unpack(b, t), n == 128 ? RVI_WARN_SUCCESS : RVI_ERR_COMM_MESSAGE) << n;
        // A kept name ends in a zero byte, so the name field must hold 129 bytes for a name of
        // 128.
        if (n == 128)
            EXPECT_EQ(strlen(static_cast<const arr_info*>(static_cast<const void*>(t.t.dt.cls))->name), 128u);
    }
    Tree past;
    EXPECT_EQ(unpack(hex("75 00 00 00 FF 00 41 42"), past), RVI_ERR_COMM_MESSAGE);

    // A static array's element count: 0 up to the bound is kept; a negative count, or one above
    // the bound, is refused before any slot is made for it.
    struct CountRow {
        int32_t count;
        int32_t rc;
        const char* why;
    };
    const CountRow counts[] = {
        {0, RVI_WARN_SUCCESS, "no element"},
        {RVI_SARRAY_MAX, RVI_WARN_SUCCESS, "the bound"},
        {RVI_SARRAY_MAX + 1, RVI_ERR_COMM_MESSAGE, "one above the bound"},
        {-1, RVI_ERR_COMM_MESSAGE, "-1"},
        {INT32_MIN, RVI_ERR_COMM_MESSAGE, "the most negative count"},
    };
    for (const CountRow& c : counts) {
        Bytes b = hex("7A 00 00 00 00 00" + std::string(32, '0'));
        // Writes the count low byte first. The cast to unsigned comes before the shift, so that a
        // negative count has well-defined bytes: -1 gives FF FF FF FF.
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(c.count) >> (8 * i)));
        const Bytes e = hex(kIntScalar);
        b.insert(b.end(), e.begin(), e.end());
        Tree t;
        ASSERT_EQ(unpack(b, t), c.rc) << c.why;
        if (c.rc == RVI_WARN_SUCCESS)
            EXPECT_EQ(static_cast<const arr_info*>(static_cast<const void*>(t.t.dt.cls))->count, c.count)
                << c.why;
    }

    // 64 nested arrays are read, 65 are refused.
    for (int depth : {64, 65}) {
        // One level takes 26 bytes: the type code, a name length of 0 and the 20 skipped bytes.
        // The INTEGER leaf that closes the block does not count as a level.
        Bytes b;
        for (int i = 0; i < depth; ++i) {
            const Bytes h = hex("75 00 00 00 00 00");
            b.insert(b.end(), h.begin(), h.end());
            b.insert(b.end(), 20, 0);
        }
        const Bytes e = hex(kIntScalar);
        b.insert(b.end(), e.begin(), e.end());
        Tree t;
        EXPECT_EQ(unpack(b, t), depth == 64 ? RVI_WARN_SUCCESS : RVI_ERR_COMM_MESSAGE) << depth;
    }
}

TEST_F(ObjType, RequestFormByHand)
{
    // The request form differs from the server's: an array has 12 bytes after its name where the
    // server sends 20. The rows hold a bare type_desc, freed in the loop, because the vector
    // copies them out of the initializer list and a Tree would free the same nodes with each copy.
    struct Case {
        const char* why;
        type_desc t;
        // The DEC rows alone vary the level. Precision 38 with scale 129 goes out unchanged at
        // level 2, as hex 26 and 81, while levels 0 and 1 send length 20, hex 14, and scale 0.
        uint16_t level;
        std::string want;
    };
    std::vector<Case> cases = {
        {"array A of INTEGER: 12 zero bytes after the name", arr("A", scalar(7, 4)), 9,
         "75 00 00 00 01 00 41 00 00 00 00 00 00 00 00 00 00 00 00 07 00 00 00 04 00 00 00 00 00 00 00"},
        {"static array of 3", arr("S", scalar(7, 4), 3), 9,
         "7A 00 00 00 01 00 53 00 00 00 00 00 00 00 00 03 00 00 00 07 00 00 00 04 00 00 00 00 00 00 00"},
        {"class: name, kind, echo word, no attributes", cls("C", {scalar(7, 4), scalar(2, 10)}), 9,
         "77 00 00 00 01 00 43 00 00 00 00 00 00 00 00"},
        {"record of two fields", rec("R", {scalar(7, 4), scalar(2, 10)}), 9,
         "79 00 00 00 01 00 52 00 00 00 00 00 00 00 00 02 00"
         " 07 00 00 00 04 00 00 00 00 00 00 00 02 00 00 00 0A 00 00 00 00 00 00 00"},
        {"BLOB with scale 5 goes as a scalar", cls("B", {scalar(7, 4)}, true), 9,
         "0C 00 00 00 00 00 00 00 05 00 00 00"},
        {"DEC scale 129 at level 1", scalar(9, 38, 129), 1, "09 00 00 00 14 00 00 00 00 00 00 00"},
        {"DEC scale 129 at level 0", scalar(9, 38, 129), 0, "09 00 00 00 14 00 00 00 00 00 00 00"},
        {"DEC scale 129 at level 2", scalar(9, 38, 129), 2, "09 00 00 00 26 00 00 00 81 00 00 00"},
    };
    Tree coll4;
    coll4.t = coll("K", 1, scalar(7, 4));
    {
        // Gives the echo words values of their own, so that the expected bytes show their order:
        // 0B, then 1, 2 and 3.
        auto* c = const_cast<cls_info*>(static_cast<const cls_info*>(static_cast<const void*>(coll4.t.dt.cls)));
        c->echo = 0x0B;
        c->coll->echo1 = 1;
        c->coll->echo2 = 2;
        c->coll->echo3 = 3;
    }
    int32_t n = 0;
    EXPECT_EQ(packed(coll4.t, 9, &n),
              hex("77 00 00 00 01 00 4B 04 00 00 00 0B 00 00 00 01 00 00 00 02 00 00 00 03 00"));
    // 7 bytes of code and name, 4 of kind, 4 of echo, then 4, 4 and 2 for the collection's echo
    // words. The collection's own kind, its word and its element are not sent.
    EXPECT_EQ(n, 25);
    for (Case& c : cases) {
        const Bytes got = packed(c.t, c.level, &n);
        EXPECT_EQ(got, hex(c.want)) << c.why << ": " << hexs(got);
        EXPECT_EQ(static_cast<size_t>(n), got.size()) << c.why;
        rvi_free_type_desc(&c.t);
    }
}

TEST_F(ObjType, SamenessCopiesAndMembers)
{
    Tree blob, cl, cl2, s3, s4, r3, a;
    blob.t = cls("B", {scalar(7, 4), scalar(2, 10)}, true);
    cl.t = cls("C", {scalar(7, 4), scalar(2, 99)});
    cl2.t = cls("OTHER", {scalar(7, 4), scalar(2, 10)});
    s3.t = arr("S", scalar(7, 4), 3);
    s4.t = arr("S", scalar(7, 4), 4);
    r3.t = rec("R", {scalar(7, 4), scalar(2, 1), arr("A", scalar(7, 4))});
    a.t = arr("A", scalar(7, 4));
    // Same shape despite the BLOB around the class, the other name and a VARCHAR of 10 against 99:
    // neither names nor lengths count.
    EXPECT_EQ(rvi_type_is_same(&blob.t, &cl.t), 1);
    EXPECT_EQ(rvi_type_is_same(&cl.t, &cl2.t), 1);
    // The size of a static array is part of its shape, and so is the number of attributes, two
    // against one further down.
    EXPECT_EQ(rvi_type_is_same(&s3.t, &s4.t), 0);
    EXPECT_EQ(rvi_type_is_same(&r3.t, &cl.t), 0);
    Tree cl_short;
    cl_short.t = cls("C", {scalar(7, 4)});
    EXPECT_EQ(rvi_type_is_same(&cl.t, &cl_short.t), 0);

    // The index is zero-based: the record's three fields are 0 to 2, so 3 has no type.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&r3.t, 3, nullptr), nullptr);
    ASSERT_NE(rvi_get_obj_nth_fld_type(&r3.t, 2, nullptr), nullptr);
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&r3.t, 2, nullptr)->dt.type, 117);
    // The elements of an array share one type, so even a large index is answered with it.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&a.t, 1000, nullptr)->dt.type, 7);
    type_desc sc = scalar(7, 4);
    // A scalar counts as its own member 0 and comes back as the same pointer, not as a copy.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&sc, 0, nullptr), &sc);
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&sc, 1, nullptr), nullptr);
    // The out cell receives what the call returns, none included.
    const type_desc* got = nullptr;
    // EXPECT_EQ takes both sides by reference, so got is read after the call has filled it.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&r3.t, 2, &got), got);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->dt.type, 117);
    // got still holds the field found before, so the null afterwards shows that a miss overwrites
    // the cell.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(&r3.t, 3, &got), nullptr);
    EXPECT_EQ(got, nullptr);

    // A deep copy outlives its source.
    Tree copy;
    {
        Tree src;
        src.t = rec("R", {coll("K", 2, arr("A", scalar(2, 5))), cls("C", {scalar(12, 0)}, true)});
        ASSERT_EQ(rvi_copy_dtype_with_new_desc(&copy.t, &src.t), RVI_WARN_SUCCESS);
        EXPECT_NE(copy.t.dt.cls, src.t.dt.cls);
        EXPECT_EQ(rvi_type_is_same(&copy.t, &src.t), 1);
    }
    // Member 0 of the record is the collection, and member 0 of that is its element type, the
    // array. src has been freed by now, so nodes shared with it would be gone.
    EXPECT_EQ(rvi_get_obj_nth_fld_type(rvi_get_obj_nth_fld_type(&copy.t, 0, nullptr), 0, nullptr)->dt.type,
              117);
    // out starts non-null so that the null afterwards shows that the refused clone cleared it. A
    // scalar has no descriptor to clone, yet the copy below accepts it.
    void* out = &out;
    EXPECT_EQ(rvi_clone_obj_desc(&sc, nullptr, &out), RVI_ERR_NOT_OBJ_TYPE);
    EXPECT_EQ(out, nullptr);
    type_desc sc_copy{};
    EXPECT_EQ(rvi_copy_dtype_with_new_desc(&sc_copy, &sc), RVI_WARN_SUCCESS);
    EXPECT_EQ(sc_copy.dt.type, 7);
}

// The two comparisons walk the same trees: sameness looks at the shape only, identity at every
// word the server sent as well.  One word of a copy changed at a time.
TEST_F(ObjType, IdentityComparesEveryWordSamenessTheShape)
{
    auto info = [](const type_desc& t) { return const_cast<void*>(static_cast<const void*>(t.dt.cls)); };
    // Walks n links from the first field without a test for the end, so n must be below the number
    // of fields, three in the record built below.
    auto field = [&](const type_desc& t, int n) -> type_desc& {
        fld_node* f = static_cast<rec_info*>(info(t))->flds.first;
        for (int i = 0; i < n; ++i)
            f = f->next;
        return f->td;
    };
    // cl and kc rely on the order of the fields in base: class 0, collection 1, static array 2.
    // Another order there would cast a node to the wrong type.
    auto cl = [&](const type_desc& t) { return static_cast<cls_info*>(info(field(t, 0))); };
    auto kc = [&](const type_desc& t) { return static_cast<cls_info*>(info(field(t, 1)))->coll; };
    struct Case {
        const char* why;
        // A plain function pointer, so the lambdas may capture nothing; the row for the record's
        // name therefore repeats the cast instead of calling info.
        void (*change)(type_desc&, cls_info*, coll_info*, arr_info*);
        int same;
        int identical;
    } cases[] = {
        {"nothing changed", [](type_desc&, cls_info*, coll_info*, arr_info*) {}, 1, 1},
        {"the record's name", [](type_desc& t, cls_info*, coll_info*, arr_info*) {
             strcpy(static_cast<rec_info*>(const_cast<void*>(static_cast<const void*>(t.dt.cls)))->name, "Q");
         }, 1, 0},
        {"the record's length word", [](type_desc& t, cls_info*, coll_info*, arr_info*) { t.dt.len = 9; }, 1, 0},
        {"an attribute's length", [](type_desc&, cls_info* c, coll_info*, arr_info*) {
             // Both lengths move together here, as in a VARCHAR read from the server; the next row
             // changes the character length alone.
             c->attrs.last->td.dt.len = 11;
             c->attrs.last->td.char_len = 11;
         }, 1, 0},
        {"an attribute's character length", [](type_desc&, cls_info* c, coll_info*, arr_info*) {
             c->attrs.last->td.char_len = 3;
         }, 1, 0},
        {"the class's schema id", [](type_desc&, cls_info* c, coll_info*, arr_info*) { c->schema_id = 4; }, 1, 0},
        {"the class's echo word", [](type_desc&, cls_info* c, coll_info*, arr_info*) { c->echo = 5; }, 1, 0},
        {"the collection's echo words", [](type_desc&, cls_info*, coll_info* k, arr_info*) { k->echo3 = 6; }, 1, 0},
        {"the collection's word", [](type_desc&, cls_info*, coll_info* k, arr_info*) { k->word = 7; }, 1, 0},
        {"the static array's name", [](type_desc&, cls_info*, coll_info*, arr_info* a) { strcpy(a->name, "T"); },
         1, 0},
        {"the static array's count", [](type_desc&, cls_info*, coll_info*, arr_info* a) { a->count = 4; }, 0, 0},
        {"an attribute's type", [](type_desc&, cls_info* c, coll_info*, arr_info*) { c->attrs.last->td.dt.type = 7; },
         0, 0},
        {"the collection's kind", [](type_desc&, cls_info*, coll_info* k, arr_info*) { k->kind = 2; }, 0, 0},
    };
    for (const Case& c : cases) {
        // Both trees are built anew for each row, so that the changes do not add up.
        Tree base, copy;
        base.t = rec("R", {cls("C", {scalar(7, 4), scalar(2, 10)}), coll("K", 1, scalar(7, 4)),
                           arr("S", scalar(7, 4), 3)});
        ASSERT_EQ(rvi_copy_dtype_with_new_desc(&copy.t, &base.t), RVI_WARN_SUCCESS);
        c.change(copy.t, cl(copy.t), kc(copy.t), static_cast<arr_info*>(info(field(copy.t, 2))));
        EXPECT_EQ(rvi_type_is_same(&copy.t, &base.t), c.same) << c.why;
        // Each comparison runs in both directions, since the answer must not depend on which tree
        // comes first.
        EXPECT_EQ(rvi_type_is_same(&base.t, &copy.t), c.same) << c.why;
        EXPECT_EQ(rvi_dtype_tree_is_identical(&copy.t.dt, &base.t.dt), c.identical) << c.why;
        EXPECT_EQ(rvi_dtype_tree_is_identical(&base.t.dt, &copy.t.dt), c.identical) << c.why;
    }
    // A class kept in a BLOB has the class's shape, not its words.
    Tree blob, plain;
    // Name and attribute are equal in both, so the BLOB is the one difference: sameness looks
    // through it, identity does not.
    blob.t = cls("B", {scalar(7, 4)}, true);
    plain.t = cls("B", {scalar(7, 4)});
    EXPECT_EQ(rvi_type_is_same(&blob.t, &plain.t), 1);
    EXPECT_EQ(rvi_dtype_tree_is_identical(&blob.t.dt, &plain.t.dt), 0);
    EXPECT_EQ(rvi_dtype_tree_is_identical(&blob.t.dt, nullptr), 0);
}

} // namespace

} // namespace rvi_t_obj_type_test
