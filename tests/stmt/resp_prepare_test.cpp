// The prepare answer: one description byte by byte, its scale word, its checks against the
// field sizes and against the bytes received, the refused types, encrypted descriptions, and
// whole answers into the IPD and IRD; the explain text.  Answers are written by hand.

#include "stmt/rvi_resp_prepare.h"

#include "stmt/desc_copy.h"
#include "stmt/obj_type.h"

#include "rvi/rvi_resp.h"
#include "stmt_req_util.h"

#include <string.h>

#include <functional>
#include <string>

namespace rvi_t_resp_prepare_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;
using peertest::a16;
using peertest::a32;

// The INTEGER column "ID" of table T in schema S: 43 bytes.
const char* kIdDesc = "07 00 00 00 04 00 00 00 00 00 00 00 01 00 00 00"
                      "00 00 00 00 00 00 00 00"
                      "02 00 07 00 01 00 01 00"
                      "49 44 49 4E 54 45 47 45 52 54 53";

// A description with the given fields.
Bytes desc(int32_t type, int32_t len, uint32_t scale, uint16_t flags, uint16_t dir, const std::string& name,
           const std::string& table = "T", const Bytes& tail = {})
{
    // The bytes follow the layout of kIdDesc: four 32-bit words at 0 to 15, eight 16-bit words at
    // 16 to 31, then the texts from byte 32. The flags lie at 16 and the direction at 22. With the
    // default table and no tail, the name "C" gives 32 + 1 + 2 + 1 + 1 = 37 bytes.
    Bytes b;
    a32(b, static_cast<uint32_t>(type));
    a32(b, static_cast<uint32_t>(len));
    a32(b, scale);
    a32(b, 1);
    a16(b, flags);
    a16(b, 0);
    a16(b, 0);
    a16(b, dir);
    const std::string type_name = "TN";
    // The four text lengths stand together at 24, 26, 28 and 30, ahead of the texts, so the texts
    // below must be appended in the same order: name, type name, table, schema. Swapping two of
    // them would still give a well-formed description, but with the wrong contents in the fields.
    a16(b, static_cast<uint16_t>(name.size()));
    a16(b, static_cast<uint16_t>(type_name.size()));
    a16(b, static_cast<uint16_t>(table.size()));
    a16(b, 1);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), type_name.begin(), type_name.end());
    b.insert(b.end(), table.begin(), table.end());
    b.push_back('S');
    // What the flags announce comes straight after the schema name, so a caller that sets a LOB or
    // encryption flag has to pass the matching bytes here.
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

Bytes cat(const Bytes& a, const Bytes& b)
{
    return peertest::concat({a, b});
}

// Each test lays one answer into the inherited buffer with answer() and then runs a parser on it.
// The next answer() overwrites the previous one, so results are checked through the statement and
// its descriptors.
class RespPrepare : public StmtFixture {
  protected:
    // Puts an answer into the receive area: header fields, then the body.
    void answer(int32_t rc, uint16_t nparams, uint16_t ncols, const Bytes& body, uint16_t stmt_code = 0,
                int32_t tran = 0, int32_t stmt_id = 0)
    {
        // The header starts zeroed, so fields not set below read as 0. The body's size goes both
        // into the header at 6 and into recv_len, and the two agree even for a truncated
        // description; the parser has to find the shortage from the counts and lengths inside.
        Bytes h(MSG_HEAD_SIZE, 0);
        peertest::p32(h, 0, static_cast<uint32_t>(stmt_id));
        peertest::p16(h, 4, 5);
        peertest::p32(h, 6, static_cast<uint32_t>(body.size()));
        peertest::p32(h, 10, static_cast<uint32_t>(rc));
        peertest::p16(h, 20, stmt_code);
        // The parameter count at 22 and the column count at 24 are what tell the parser how many
        // descriptions to take from the body for each side.
        peertest::p16(h, 22, nparams);
        peertest::p16(h, 24, ncols);
        peertest::p32(h, 34, static_cast<uint32_t>(tran));
        h.insert(h.end(), body.begin(), body.end());
        // The bytes are copied into the receive area the buffer already has, so the size is
        // checked before the copy. The fatal assertion is also why this helper returns void.
        ASSERT_LE(h.size(), MSGBUF_RECV_CAP);
        memcpy(buf_->recv, h.data(), h.size());
        buf_->recv_len = static_cast<uint32_t>(h.size());
    }
    int32_t first_code(rvi_stmt* s)
    {
        // A missing first record gives 0, so a test that expects an error code fails with a
        // readable value instead of dereferencing null.
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
        return r != nullptr ? r->code : 0;
    }
};

TEST_F(RespPrepare, IntegerColumnDescriptionByteByByte)
{
    rvi_stmt* s = new_stmt();
    // The count is set first so that record 1 exists: rvi_fill_desc_rec fills a record it is
    // handed.
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 1), RVI_WARN_SUCCESS);
    auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    const Bytes d = hex(kIdDesc);
    ASSERT_EQ(d.size(), 43u);
    // The second argument is the number of bytes available and the result the number consumed.
    // Here both are 43: 32 fixed bytes and the texts of 2 + 7 + 1 + 1.
    ASSERT_EQ(rvi_fill_desc_rec(d.data(), 43, &s->ird, r, &con_->cnvt, 0), 43);
    EXPECT_EQ(r->id.dtype.type, 7);
    EXPECT_EQ(r->id.dtype.len, 4);
    EXPECT_EQ(r->id.dtype.scale, 0);
    EXPECT_EQ(r->id.char_len, 0u);
    EXPECT_EQ(r->id.nullable, 1);
    EXPECT_EQ(r->id.unnamed, 0);
    EXPECT_STREQ(r->id.name, "ID");
    EXPECT_STREQ(r->id.type_name, "INTEGER");
    EXPECT_STREQ(r->id.table, "T");
    EXPECT_STREQ(r->id.schema, "S");
    EXPECT_STREQ(r->id.base_col, "ID"); // no base name: the name
    EXPECT_EQ(r->id.state, RVI_DESC_ID_KNOWN);
    EXPECT_EQ(r->is_lob, 0);
    EXPECT_EQ(r->encrypted, 0);
    EXPECT_EQ(r->updatable, 2);
    // One byte short anywhere is malformed, never read past.
    for (uint32_t n = 0; n < 43; ++n)
        EXPECT_EQ(rvi_fill_desc_rec(d.data(), n, &s->ird, r, &con_->cnvt, 0), -1) << n;
    // With base names the description carries one more counted text.
    Bytes with_base = d;
    // A 16-bit length of 3 and three letters add 5 bytes, which makes 48. The last argument of the
    // call tells the parser to expect them.
    with_base.insert(with_base.end(), {0x03, 0x00, 'C', 'O', 'L'});
    ASSERT_EQ(rvi_fill_desc_rec(with_base.data(), 48, &s->ird, r, &con_->cnvt, 1), 48);
    EXPECT_STREQ(r->id.base_col, "COL");
    // With 47 bytes the length word still says 3 but two letters remain, so the added text is
    // bounded by the bytes available just like the first four.
    EXPECT_EQ(rvi_fill_desc_rec(with_base.data(), 47, &s->ird, r, &con_->cnvt, 1), -1);
}

TEST_F(RespPrepare, ScaleWordOfCharacterTypesCarriesTheCharacterLength)
{
    // In the first case the word 0x00200008 splits into a high half of 0x20, character length 32,
    // and a low half of 8, the scale. Type 7 in the last case is not split: its whole word is the
    // scale.
    struct Case {
        int32_t type;
        uint32_t word;
        int32_t scale;
        uint32_t char_len;
    } cases[] = {
        {2, 0x00200008, 8, 32},                                // high half: the character length
        {2, 0x00000008, 8, 50},                                // none there: the length
        {0, 0x00000000, 0, 50},         {2, 0x00000002, 2, 0}, // another unit: no character length
        {7, 0x00200008, 0x00200008, 0},
    };
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 1), RVI_WARN_SUCCESS);
    auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    // One record serves all the cases, so a value left over from the case before would show: the
    // fourth expects character length 0 right after a case that set 50.
    for (const Case& c : cases) {
        // The length is 50 throughout, which is where the expected character length of 50 comes
        // from when the word's high half is empty.
        Bytes d = desc(c.type, 50, c.word, 0, 0, "C");
        ASSERT_GT(
            rvi_fill_desc_rec(d.data(), static_cast<uint32_t>(d.size()), &s->ird, r, &con_->cnvt, 0),
            0);
        EXPECT_EQ(r->id.dtype.scale, c.scale) << std::hex << c.word;
        EXPECT_EQ(r->id.char_len, c.char_len) << std::hex << c.word;
    }
}

TEST_F(RespPrepare, FlagsLobLocationEncryptionAndTheThreeValuedByte)
{
    // The mode must be on before the description is parsed, because an encrypted column is refused
    // without it, as RefusedDescriptionsAndTheirCodes checks.
    con_->attr_12428 = 1; // field-encryption mode
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 1), RVI_WARN_SUCCESS);
    auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    // The LOB location comes first, little-endian: 44 33 22 11 is table id 0x11223344 and 05 00 is
    // column id 5. The key information follows: id 9, a name length of 3 and the letters KEY. The
    // order is fixed, and the parser steps over the first part to reach the second.
    Bytes tail = hex("44 33 22 11 05 00  09 00 00 00 03 00 4B 45 59");
    // Four flags are set at once: 0x0200 announces the key information, 0x0002 the LOB location,
    // 0x0008 gives the FLAGGED state and 0x0001 is read back as auto_unique.
    Bytes d = desc(12, 100, 0, 0x0200 | 0x0008 | 0x0002 | 0x0001, 0, "B", "T", tail);
    ASSERT_EQ(rvi_fill_desc_rec(d.data(), static_cast<uint32_t>(d.size()), &s->ird, r, &con_->cnvt, 0),
              static_cast<int32_t>(d.size()));
    ASSERT_EQ(r->is_lob, 1);
    ASSERT_NE(r->lob, nullptr);
    EXPECT_EQ(r->lob->tab_id, 0x11223344u);
    EXPECT_EQ(r->lob->col_id, 5);
    ASSERT_EQ(r->encrypted, 1);
    auto* fe = static_cast<rvi_fe_col_info*>(r->fe_ref);
    EXPECT_EQ(fe->key_id, 9);
    EXPECT_STREQ(fe->name, "KEY");
    EXPECT_EQ(r->id.state, RVI_DESC_ID_FLAGGED);
    EXPECT_EQ(r->auto_unique, 1);
    // The key name's length is checked against the bytes received too.
    d[d.size() - 5] = 0x04;
    // The last five bytes are 03 00 4B 45 59, so the byte just changed is the low half of the key
    // name's length. It now claims four letters where three remain.
    EXPECT_EQ(rvi_fill_desc_rec(d.data(), static_cast<uint32_t>(d.size()), &s->ird, r, &con_->cnvt, 0),
              -1);
    // Without flag bit 3 an untyped value is 0, anything else 1.
    Bytes u = desc(54, 0, 0, 0, 0, "U");
    ASSERT_GT(rvi_fill_desc_rec(u.data(), static_cast<uint32_t>(u.size()), &s->ird, r, &con_->cnvt, 0),
              0);
    EXPECT_EQ(r->id.state, RVI_DESC_ID_UNKNOWN);
    // The record held a LOB and an encryption key a moment ago. Filling it from a plain
    // description has to take both marks back, or the new column would be handled as the old one.
    EXPECT_EQ(r->is_lob, 0);
    EXPECT_EQ(r->encrypted, 0);
}

TEST_F(RespPrepare, DescriptionIntoADescIdAloneWalksWhatFollowsTheNames)
{
    // The form without a length or a descriptor fills the parts every record kind keeps and
    // returns the whole description's length, the LOB location and encryption information
    // walked; it reads no byte past the description (the vector holds exactly it).
    Bytes tail = hex("44 33 22 11 05 00  09 00 00 00 03 00 4B 45 59");
    // This test does not set attr_12428, yet the encryption flag is accepted: the call is handed
    // the connection's cnvt and not the connection, and here the key information is merely stepped
    // over.
    const Bytes d = desc(12, 100, 0, 0x0200 | 0x0008 | 0x0002, 1, "B", "T", tail);
    desc_id id{};
    ASSERT_EQ(rvi_fill_desc_id_common(d.data(), &id, &con_->cnvt, 0), static_cast<int32_t>(d.size()));
    EXPECT_EQ(id.dtype.type, 12);
    EXPECT_EQ(id.dtype.len, 100);
    EXPECT_EQ(id.direction, 1);
    EXPECT_STREQ(id.name, "B");
    EXPECT_STREQ(id.type_name, "TN");
    EXPECT_STREQ(id.table, "T");
    EXPECT_STREQ(id.schema, "S");
    EXPECT_EQ(id.state, RVI_DESC_ID_FLAGGED);
    // The 43 bytes of the INTEGER column plus a length word and three letters give the 48 expected
    // below. The same desc_id is filled again, so its earlier texts must be replaced.
    const Bytes with_base = cat(hex(kIdDesc), hex("03 00 43 4F 4C"));
    ASSERT_EQ(rvi_fill_desc_id_common(with_base.data(), &id, &con_->cnvt, 1), 48);
    EXPECT_STREQ(id.base_col, "COL");
    EXPECT_STREQ(id.name, "ID");
    // A name length above 128 is refused before any name is read.
    Bytes bad = hex(kIdDesc);
    // Offset 28 is the table name's length. This form gets no byte count to check against, so the
    // limit on each length is what keeps it from running far past the 43 bytes held here.
    peertest::p16(bad, 28, 129);
    EXPECT_EQ(rvi_fill_desc_id_common(bad.data(), &id, &con_->cnvt, 0), -1);
}

TEST_F(RespPrepare, AnswerFillsParametersAndColumnsAndMarksThePrepare)
{
    rvi_stmt* s = new_stmt();
    Bytes body = desc(7, 4, 0, 0, 2, "P1");
    Bytes p2 = desc(13, 1, 0, 0, 1, "P2"); // BOOLEAN parameters are accepted
    body.insert(body.end(), p2.begin(), p2.end());
    Bytes col = hex(kIdDesc);
    // Columns follow the parameters with no separator; the header's counts, 2 and 1, are what
    // place this description in the IRD and not in the IPD.
    body.insert(body.end(), col.begin(), col.end());
    answer(0, 2, 1, body);
    ASSERT_EQ(rvi_resp_prepare(s, buf_), 0);
    ASSERT_EQ(s->ipd.count, 2);
    EXPECT_EQ(rvi_get_param_count(&s->ipd), 2);
    auto* r1 = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 1));
    auto* r2 = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 2));
    EXPECT_EQ(r1->id.direction, 2);
    EXPECT_EQ(r2->id.direction, 1);
    EXPECT_EQ(r1->type.concise, 7); // the descriptor type follows the wire type
    EXPECT_EQ(r2->id.dtype.type, 13);
    ASSERT_EQ(s->ird.count, 1);
    EXPECT_STREQ(static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1))->id.name, "ID");
    EXPECT_EQ(stmt_is_prepared(s), 1);

    // A second answer without parameters marks every parameter record unused.
    answer(0, 0, 0, {});
    ASSERT_EQ(rvi_resp_prepare(s, buf_), 0);
    // The record pointers taken after the first answer are read again here, so the test relies on
    // the records staying in place when an answer brings no parameters. It is the described mark
    // that changes, and with it the result of rvi_get_param_count.
    EXPECT_EQ(r1->described, 0);
    EXPECT_EQ(r2->described, 0);
    EXPECT_EQ(rvi_get_param_count(&s->ipd), 0);
}

TEST_F(RespPrepare, RefusedDescriptionsAndTheirCodes)
{
    // The key information is complete, id 9 with an empty name, so the encrypted column is refused
    // for the mode being off and not for a short body.
    const Bytes fe_tail = hex("09 00 00 00 00 00");
    const Bytes id = hex(kIdDesc);
    // In the object cases the tree's first word is its type code: 0x79 is 121, a record, and 07 a
    // scalar, and neither agrees with a column of type 117. In the last case 0x75 is 117 and does
    // agree, but the element's code 0D is 13, so BOOLEAN is refused inside a tree as well.
    struct Case {
        const char* why;
        uint16_t nparams, ncols;
        Bytes body;
        int32_t code;
    } cases[] = {
        {"table-name length 129", 0, 1, desc(7, 4, 0, 0, 0, "C", std::string(129, 't')),
         RVI_ERR_COMM_MESSAGE},
        {"description cut short", 0, 1, Bytes(id.begin(), id.begin() + 40), RVI_ERR_COMM_MESSAGE},
        {"second column missing", 0, 2, hex(kIdDesc), RVI_ERR_COMM_MESSAGE},
        {"description one byte short", 0, 1, Bytes(id.begin(), id.end() - 1), RVI_ERR_COMM_MESSAGE},
        {"a parameter announced, nothing sent", 1, 0, Bytes(), RVI_ERR_COMM_MESSAGE},
        {"a parameter and a column announced, only the parameter sent", 1, 1, hex(kIdDesc),
         RVI_ERR_COMM_MESSAGE},
        {"the column after a parameter one byte short", 1, 1,
         [&] {
             // The body holds 43 + 42 = 85 bytes, so the parameter parses completely before the
             // column fails. This covers an answer that goes wrong after part of it has been taken
             // over.
             Bytes b = id;
             b.insert(b.end(), id.begin(), id.end() - 1);
             return b;
         }(),
         RVI_ERR_COMM_MESSAGE},
        {"BOOLEAN column", 0, 1, desc(13, 1, 0, 0, 0, "B"), RVI_ERR_BOOLEAN_TYPE},
        {"unknown column type", 0, 1, desc(4, 1, 0, 0, 0, "X"), RVI_ERR_DATA_TYPE},
        {"unknown parameter type", 1, 0, desc(55, 1, 0, 0, 0, "X"), RVI_ERR_DATA_TYPE},
        {"encrypted column, FE mode off", 0, 1, desc(2, 10, 0, 0x0200, 0, "E", "T", fe_tail),
         RVI_ERR_FE_MODE_REQUIRED},
        {"encrypted parameter, FE mode off", 1, 0, desc(2, 10, 0, 0x0010, 0, "E"), RVI_ERR_FE_MODE_REQUIRED},
        {"object-typed column without its type tree", 0, 1, desc(119, 0, 0, 0, 0, "O"), RVI_ERR_COMM_MESSAGE},
        {"array column whose tree is a record", 0, 1,
         cat(desc(117, 0, 0, 0, 0, "O"), hex("79 00 00 00 00 00" + std::string(32, '0') + "00 00")),
         RVI_ERR_COMM_MESSAGE},
        {"array column whose tree is a scalar", 0, 1,
         cat(desc(117, 0, 0, 0, 0, "O"), hex("07 00 00 00 04 00 00 00 00 00 00 00")), RVI_ERR_COMM_MESSAGE},
        {"BOOLEAN inside a column's tree", 0, 1,
         cat(desc(117, 0, 0, 0, 0, "O"), hex("75 00 00 00 00 00" + std::string(40, '0') + "0D 00 00 00 01 00 00 00 00 00 00 00")),
         RVI_ERR_BOOLEAN_TYPE},
    };
    for (const Case& c : cases) {
        // A new statement for each case keeps the first diagnostic record and the prepared mark
        // from being those of the case before.
        rvi_stmt* s = new_stmt();
        answer(0, c.nparams, c.ncols, c.body);
        EXPECT_EQ(rvi_resp_prepare(s, buf_), -1) << c.why;
        EXPECT_EQ(first_code(s), c.code) << c.why;
        // A refused answer must leave the statement unprepared even when some of its descriptions
        // were already read.
        EXPECT_EQ(stmt_is_prepared(s), 0) << c.why;
    }
}

TEST_F(RespPrepare, ObjectTypedParameterAndColumnCarryTheirTrees)
{
    // Parameter 1 INTEGER, parameter 2 a record R(INTEGER), then its tree; column 1 an array
    // of VARCHAR(5), column 2 a BLOB holding class C(INTEGER), then their trees in order.
    const Bytes int_leaf = hex("07 00 00 00 04 00 00 00 00 00 00 00");
    // A tree starts with its 32-bit type code, then a 16-bit name length and the name: 79 is 121
    // and 52 is the letter R. The last 01 00 is the number of fields, each following as a leaf of
    // type, length and scale, 12 bytes. The array tree has no such count: its single element
    // stands at the end.
    const Bytes rec_tree = cat(hex("79 00 00 00 01 00 52" + std::string(32, '0') + "01 00"), int_leaf);
    const Bytes arr_tree =
        hex("75 00 00 00 01 00 41" + std::string(40, '0') + "02 00 00 00 05 00 00 00 00 00 00 00");
    const Bytes cls_tree = cat(hex("77 00 00 00 01 00 43 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"),
                               int_leaf);
    // Trees come after all the descriptions of their side, not after the description they belong
    // to. The INTEGER parameter has none, so the first tree found belongs to parameter 2. The
    // parameters' trees must be consumed exactly, because the column descriptions start at the
    // next byte.
    Bytes body = cat(desc(7, 4, 0, 0, 0, "P1"), desc(121, 0, 0, 0, 0, "P2"));
    body = cat(body, rec_tree);
    body = cat(body, desc(117, 0, 0, 0, 0, "C1"));
    // The flags are 0, so no LOB location follows the names. The scale word 5 marks this type-12
    // column as one with a tree; the type-12 columns of the other tests have scale 0 and send
    // none.
    body = cat(body, desc(12, 0, 5, 0, 0, "C2"));
    body = cat(body, arr_tree);
    body = cat(body, cls_tree);
    for (int round = 0; round < 2; ++round) { // described twice: the first trees are freed
        rvi_stmt* s = new_stmt();
        answer(0, 2, 2, body);
        ASSERT_EQ(rvi_resp_prepare(s, buf_), 0) << first_code(s);
        auto* p2 = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 2));
        EXPECT_EQ(rvi_dtype_obj_kind(&p2->id.dtype), 121);
        // The object kind tells which structure lies behind cls: rec_info for 121, arr_info for
        // 117, cls_info for 119. That is why each cast is paired with a check of the kind just
        // before it.
        EXPECT_EQ(static_cast<const rec_info*>(static_cast<const void*>(p2->id.dtype.cls))->flds.first->td.dt.type, 7);
        EXPECT_EQ(static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 1))->id.dtype.cls, nullptr);
        auto* c1 = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
        auto* c2 = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 2));
        EXPECT_EQ(rvi_dtype_obj_kind(&c1->id.dtype), 117);
        EXPECT_EQ(static_cast<const arr_info*>(static_cast<const void*>(c1->id.dtype.cls))->elem.char_len, 5u);
        EXPECT_EQ(rvi_dtype_obj_kind(&c2->id.dtype), 119);
        EXPECT_EQ(c2->id.dtype.cls->kind, 0);
        EXPECT_EQ(static_cast<const cls_info*>(static_cast<const void*>(c2->id.dtype.cls))->schema_id, 3);
        // Copies own trees of their own (ASan: each freed once, with its statement).
        rvi_stmt* t = new_stmt();
        ASSERT_EQ(rvi_copy_ird(&s->ird, &t->ird), RVI_WARN_SUCCESS);
        auto* k1 = static_cast<ird_rec*>(rvi_desc_find_rec(&t->ird, 1));
        EXPECT_NE(k1->id.dtype.cls, c1->id.dtype.cls);
        EXPECT_EQ(rvi_dtype_obj_kind(&k1->id.dtype), 117);
        ASSERT_EQ(rvi_copy_desc_low(&s->ipd, &t->ipd), RVI_WARN_SUCCESS);
        auto* q2 = static_cast<ipd_rec*>(rvi_desc_find_rec(&t->ipd, 2));
        EXPECT_NE(q2->id.dtype.cls, p2->id.dtype.cls);
        EXPECT_EQ(rvi_dtype_obj_kind(&q2->id.dtype), 121);
        // The same statement is described again while t still holds its copies. If a copy shared a
        // tree with s, replacing the tree here and then releasing both statements would touch
        // freed memory.
        answer(0, 2, 2, body);
        ASSERT_EQ(rvi_resp_prepare(s, buf_), 0);
    }
}

TEST_F(RespPrepare, EncryptedParameterGoesToTheSecondIpdInFieldEncryptionMode)
{
    con_->attr_12428 = 1;
    rvi_stmt* s = new_stmt();
    Bytes body = desc(7, 4, 0, 0, 0, "A");
    // A parameter is marked as encrypted by 0x0010, where a column uses 0x0200, and it brings no
    // key information: the next description starts right after its names.
    Bytes e = desc(18, 32767, 0, 0x0010, 0, "B");
    Bytes c = desc(7, 4, 0, 0, 0, "C");
    body.insert(body.end(), e.begin(), e.end());
    body.insert(body.end(), c.begin(), c.end());
    answer(0, 3, 0, body);
    ASSERT_EQ(rvi_resp_prepare(s, buf_), 0);
    // The three parameters are split, A and C into the IPD and B into the second one. C is third
    // in the statement but record 2 of the IPD, so a record number there is not a parameter's
    // position.
    EXPECT_EQ(s->ipd.count, 2);
    EXPECT_EQ(s->fe_ipd.count, 1);
    EXPECT_STREQ(static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 2))->id.name, "C");
    auto* fe = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->fe_ipd, 1));
    EXPECT_STREQ(fe->id.name, "B");
    EXPECT_EQ(fe->fe_param, 1);
    // The flag is asked for by position in the statement, where 2 is B, although record 2 of the
    // IPD is C.
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 2), 1);
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 1), 0);
}

TEST_F(RespPrepare, ServerErrorsWarningsAndTheReferencedCursor)
{
    rvi_stmt* s = new_stmt();
    // The body of an error answer is three 32-bit words, a 32-bit text length and the text without
    // a terminator, here 16 + 3 bytes.
    Bytes err;
    a32(err, 0);
    a32(err, 0);
    a32(err, 0);
    a32(err, 3);
    err.insert(err.end(), {'b', 'a', 'd'});
    answer(-2106, 0, 0, err);
    EXPECT_EQ(rvi_resp_prepare(s, buf_), -1);
    ASSERT_NE(rvi_get_diag_nth_rec(&s->diag, 1), nullptr);
    EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, -2106);
    EXPECT_EQ(std::string(rvi_get_diag_nth_rec(&s->diag, 1)->text), "bad");
    // The diagnostics are cleared between answers because the checks read record 1, which would
    // otherwise still be the one from the answer before.
    rvi_diag_clear(&s->diag);
    // Four bytes cannot hold the 16 that precede the text, so the malformed body is reported and
    // first_code no longer gives the server's -2106.
    answer(-2106, 0, 0, hex("00 00 00 00"));
    EXPECT_EQ(rvi_resp_prepare(s, buf_), -1);
    EXPECT_EQ(first_code(s), RVI_ERR_COMM_MESSAGE);

    rvi_diag_clear(&s->diag);
    // A positive code is a warning: the call returns 1, not -1, and the code is kept as a
    // diagnostic record.
    answer(116, 0, 0, {});
    EXPECT_EQ(rvi_resp_prepare(s, buf_), 1);
    EXPECT_EQ(first_code(s), 116);
    rvi_diag_clear(&s->diag);
    // Code 121 is an exception among the positive ones: it counts as plain success and leaves no
    // record.
    answer(121, 0, 0, {});
    EXPECT_EQ(rvi_resp_prepare(s, buf_), 0);
    EXPECT_EQ(s->diag.count, 0);

    // Function codes 43 and 44 name the statement whose server id the header carries.
    rvi_stmt* other = new_stmt(0x55);
    int32_t code43 = -1;
    // The header carries a statement code, not a function code, so the test searches 0 to 511 for
    // the first one that rvi_sqlret2fcode maps to 43.
    for (int32_t v = 0; v < 512 && code43 < 0; ++v)
        if (rvi_sqlret2fcode(v) == 43)
            code43 = v;
    ASSERT_GE(code43, 0);
    // The id 0x55 in the header belongs to the other statement, not to the one being prepared, so
    // cur_of_stmt can be right only if the parser looks the id up.
    answer(0, 0, 0, {}, static_cast<uint16_t>(code43), 0, 0x55);
    ASSERT_EQ(rvi_resp_prepare(s, buf_), 0);
    EXPECT_EQ(s->diag.func_code, 43);
    EXPECT_EQ(s->cur_of_stmt, other);
}

TEST_F(RespPrepare, ExplainTextLengthIsCheckedAgainstTheAnswer)
{
    rvi_stmt* s = new_stmt();
    // The text is sent as a 32-bit length and its bytes, with no terminator; the string comparison
    // below needs the parser to add one.
    answer(0, 0, 0, hex("03 00 00 00 61 62 63"));
    ASSERT_EQ(rvi_resp_get_explain(s, buf_), 0);
    ASSERT_NE(s->diag.explain_text, nullptr);
    EXPECT_STREQ(s->diag.explain_text, "abc");
    // An empty text must replace the earlier "abc" and still be a string, not null.
    answer(0, 0, 0, hex("00 00 00 00"));
    ASSERT_EQ(rvi_resp_get_explain(s, buf_), 0);
    EXPECT_STREQ(s->diag.explain_text, "");
    // The lengths are, in turn, one more than the three bytes sent, -1 when read as signed, the
    // smallest signed value, and a length word cut to two bytes. The middle two would pass a
    // signed comparison with the bytes left.
    for (const char* bad : {"04 00 00 00 61 62 63", "FF FF FF FF 61", "00 00 00 80", "00 00"}) {
        rvi_diag_clear(&s->diag);
        answer(0, 0, 0, hex(bad));
        EXPECT_EQ(rvi_resp_get_explain(s, buf_), -1) << bad;
        EXPECT_EQ(first_code(s), RVI_ERR_COMM_MESSAGE) << bad;
    }
}

// An answer after answer of an execution carries the columns' descriptions each time: the IRD's
// records stand (its gen unmoved) exactly while the bytes are those it was filled from, under
// the same count, description format and code pages, with nothing else having changed the IRD;
// any other answer fills them again.  A LOB column's record holds more than its description
// says and is filled again each time.
TEST_F(RespPrepare, TheColumnRecordsStandWhileAnAnswerRepeatsTheirDescriptions)
{
    rvi_stmt* s = new_stmt();
    const Bytes d1 = cat(desc(7, 4, 0, 0, 0, "ID"), desc(2, 10, 0, 0, 0, "NAME"));
    const Bytes no_base = hex("00 00"); // an empty base column name: the name stands for it
    const Bytes d1_base = peertest::concat({desc(7, 4, 0, 0, 0, "ID"), no_base, desc(2, 10, 0, 0, 0, "NAME"), no_base});
    // These bytes are also the beginning of the two-column answers, so comparing bytes alone could
    // take the records as still valid. The column count has to be compared as well.
    const Bytes one = desc(7, 4, 0, 0, 0, "ID");
    const Bytes lob_tail = hex("05 00 00 00 02 00");
    const Bytes trailing = cat(d1, hex("00 11 22 33 44 55 66 77")); // rows after the descriptions
    // The steps run on one statement in order, and kept is relative to the step before: the same
    // bytes d1 are expected to be kept after themselves and filled again after any other answer.
    // Moving or removing a step changes what its neighbours should expect.
    struct Step {
        const char* why;
        Bytes bytes;
        size_t used; // the descriptions' bytes
        uint16_t count;
        std::function<void(rvi_stmt*, rvi_con*)> before; // null: nothing
        bool kept;
        int32_t type1;
        const char* name2;
    } steps[] = {
        {"the first answer", d1, d1.size(), 2, nullptr, false, 7, "NAME"},
        {"the same descriptions", d1, d1.size(), 2, nullptr, true, 7, "NAME"},
        {"the same descriptions with rows after them", trailing, d1.size(), 2, nullptr, true, 7, "NAME"},
        {"column 1 of another type", cat(desc(8, 8, 0, 0, 0, "ID"), desc(2, 10, 0, 0, 0, "NAME")), d1.size(), 2,
         nullptr, false, 8, "NAME"},
        {"the first ones again", d1, d1.size(), 2, nullptr, false, 7, "NAME"},
        {"column 2 of another name", cat(desc(7, 4, 0, 0, 0, "ID"), desc(2, 10, 0, 0, 0, "NAMF")), d1.size(), 2,
         nullptr, false, 7, "NAMF"},
        {"column 1 alone of them", one, one.size(), 1, nullptr, false, 7, ""},
        {"the first ones again", d1, d1.size(), 2, nullptr, false, 7, "NAME"},
        {"the IRD reset meanwhile", d1, d1.size(), 2, [](rvi_stmt* st, rvi_con*) { rvi_reset_desc(&st->ird); },
         false, 7, "NAME"},
        {"the descriptions with base names (another description format)", d1_base, d1_base.size(), 2,
         [](rvi_stmt* st, rvi_con*) { st->desc_fmt = 1; }, false, 7, "NAME"},
        {"the same under that format", d1_base, d1_base.size(), 2, nullptr, true, 7, "NAME"},
        {"the first format, names from another client code page", d1, d1.size(), 2,
         [](rvi_stmt* st, rvi_con* c) {
             // The raised code page stays in force for the next step, which expects the records to
             // be kept: a change of page costs one refill, not one for each answer.
             st->desc_fmt = 0;
             c->cnvt.client_code += 1;
         },
         false, 7, "NAME"},
        {"the same code page", d1, d1.size(), 2, nullptr, true, 7, "NAME"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.why);
        if (st.before)
            st.before(s, con_);
        // The generation is read after the step's own change, so a reset that moves it by itself
        // is not mistaken for a refill.
        const uint64_t gen = s->ird.gen;
        uint32_t used = 0;
        ASSERT_EQ(rvi_fill_ird_info_n(s, st.bytes.data(), static_cast<uint32_t>(st.bytes.size()), st.count, &used), 0);
        // The consumed size must be right even when the records are kept, because what follows the
        // descriptions starts there: with eight more bytes behind them, the result is still
        // d1.size().
        EXPECT_EQ(used, st.used);
        // This checks both directions: the generation must stay when the records are kept and must
        // move when they are filled again.
        EXPECT_EQ(s->ird.gen == gen, st.kept);
        ASSERT_EQ(s->ird.count, st.count);
        EXPECT_EQ(static_cast<const ird_rec*>(rvi_desc_find_rec(&s->ird, 1))->id.dtype.type, st.type1);
        if (st.count == 2)
            EXPECT_STREQ(static_cast<const ird_rec*>(rvi_desc_find_rec(&s->ird, 2))->id.name, st.name2);
    }
    // A LOB column: its record's LOB state, which fetches move, comes from its description again.
    const Bytes lob = desc(12, 100, 0, 0x0002, 0, "B", "T", lob_tail);
    // Both rounds send the same bytes. The first leaves the table id at 99, so the 5 expected in
    // the second can come only from reading the description again.
    for (int i = 0; i < 2; ++i) {
        uint32_t used = 0;
        const uint64_t gen = s->ird.gen;
        ASSERT_EQ(rvi_fill_ird_info_n(s, lob.data(), static_cast<uint32_t>(lob.size()), 1, &used), 0);
        EXPECT_NE(s->ird.gen, gen) << "filled again, answer " << i + 1;
        auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
        ASSERT_NE(r->lob, nullptr);
        EXPECT_EQ(r->lob->tab_id, 5u);
        EXPECT_EQ(r->lob->col_id, 2u);
        r->lob->tab_id = 99; // as a value read through the column would leave it
    }
}

TEST_F(RespPrepare, SupportedTypeCodes)
{
    const int32_t yes[] = {0, 1, 2, 3, 5, 12, 14, 23, 26, 27, 28, 54, 117, 119, 120, 121, 122};
    // Most of these are direct neighbours of accepted codes, such as 53 and 55 around 54 or 118
    // between 117 and 119, so a check written as one wide range would fail here.
    const int32_t no[] = {-1, 4, 24, 25, 29, 53, 55, 116, 118, 123, 1000};
    // The accepted codes are asked with 0 and the refused ones with 1, the setting that also
    // admits 13, so neither outcome depends on the BOOLEAN allowance.
    for (int32_t t : yes)
        EXPECT_TRUE(rvi_is_support_dtype(t, 0)) << t;
    for (int32_t t : no)
        EXPECT_FALSE(rvi_is_support_dtype(t, 1)) << t;
    // Code 13 alone is tried with both settings. This matches the answers above, where a BOOLEAN
    // parameter is accepted and a BOOLEAN column refused.
    EXPECT_FALSE(rvi_is_support_dtype(13, 0));
    EXPECT_TRUE(rvi_is_support_dtype(13, 1));
}

} // namespace

}  // namespace rvi_t_resp_prepare_test
