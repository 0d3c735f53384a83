// Server error bodies, description records and command codes against hand-laid bytes.
#include "compconf/errbody.h"
#include "compconf/swatch_hdr.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace rvi_t_errbody_test { // own names: the test programs are unity builds

namespace {

// Puts the value together from single bytes, low byte first, so the result depends neither on the
// host's byte order nor on alignment. The cast comes before the shift because a byte of 128 or
// more, promoted to int, would run into the sign bit at 24.
uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

TEST(ErrBody, LayoutAndMessageText)
{
    // The 0xEE fill makes bytes that the builder leaves alone differ from the zeros it writes.
    std::vector<uint8_t> buf(4000, 0xEE);
    // The body starts at offset 64 and holds four texts, each behind a 4-byte length. With all of
    // them empty that is 64 + 16 = 80, and a null text counts as an empty one.
    EXPECT_EQ(80, msg_set_errmsg_cap(buf.data(), 4000, 0, "", nullptr, "", ""));
    for (int i = 64; i < 80; i++)
        EXPECT_EQ(0, buf[i]) << i;

    ASSERT_EQ(64 + 16 + 1 + 2 + 3 + 4, msg_set_errmsg_cap(buf.data(), 4000, 0, "a", "bc", "def", "oops"));
    // Each length is a little-endian 32-bit word directly before its text, and no text has a
    // terminator. The bytes add up to 5 + 6 + 7 + 8 = 26, which ends the message at 90.
    const uint8_t want[] = {1, 0, 0,   0,   'a', 2, 0, 0, 0, 'b', 'c', 3,   0,
                            0, 0, 'd', 'e', 'f', 4, 0, 0, 0, 'o', 'o', 'p', 's'};
    EXPECT_EQ(0, memcmp(want, buf.data() + 64, sizeof want));
    char out[2049];
    ASSERT_EQ(out, nmsg_resp_get_err_msg_n(buf.data(), 90, out));
    EXPECT_STREQ("oops", out);
    // Every length below 90 cuts into the header, a length word or the last text, and each must be
    // refused. The bytes are copied into a vector of exactly that size so that a read past the cut
    // can be caught, which it would not be inside the 4,000-byte buffer.
    for (uint32_t cut = 0; cut < 90; cut++) {
        std::vector<uint8_t> part(buf.begin(), buf.begin() + cut);
        memset(out, 'X', sizeof out);
        EXPECT_EQ(nullptr, nmsg_resp_get_err_msg_n(cut == 0 ? nullptr : part.data(), cut, out)) << cut;
        EXPECT_STREQ("", out) << cut << ": the destination is left terminated";
    }

    // Lengths above, at and just below the 2,048 bytes the reader hands out. The builder still
    // writes the full text (3,080 bytes in all for 3,000); the cut happens on reading. The leading
    // 'A' shows that the start of the text is what is kept.
    for (size_t n : {3000u, 2048u, 2047u}) {
        std::string t(n, 'm');
        t[0] = 'A';
        int32_t l = msg_set_errmsg_cap(buf.data(), 4000, 0, nullptr, nullptr, nullptr, t.c_str());
        ASSERT_EQ((int32_t)(80 + n), l);
        ASSERT_NE(nullptr, nmsg_resp_get_err_msg_n(buf.data(), (uint32_t)l, out));
        EXPECT_EQ(t.substr(0, 2048), std::string(out)) << n;
    }
    // The message needs 80 + 4 = 84 bytes, one more than the capacity given.
    EXPECT_EQ(NMSG_E_BAD_MSG, msg_set_errmsg_cap(buf.data(), 83, 0, "", "", "", "oops"));
}

TEST(ErrBody, TypeAdjustments)
{
    // The call changes the descriptor in place and returns a type name only when the caller's own
    // name no longer fits, otherwise null. Scale 129 marks the float form of DEC: mode 1 turns
    // (0,0) into it, mode 0 turns it into plain NUMBER with length and scale 0. Clearing the flag
    // takes 0x2006 to 6.
    struct {
        msg_type_desc in;
        int32_t mode, keep, rowid;
        uint16_t dtype, len, scale;
        const char* name;
        const char* why;
    } rows[] = {
        {{9, 0, 0, 0, nullptr}, 1, 0, 0, 9, 0, 129, nullptr, "DEC(0,0) mode 1 is the float form"},
        {{9, 10, 129, 0, nullptr}, 0, 0, 0, 9, 0, 0, "NUMBER", "float DEC mode 0 is NUMBER"},
        {{9, 10, 2, 0, nullptr}, 0, 0, 0, 9, 10, 2, nullptr, "ordinary DEC unchanged"},
        {{9, 0, 0, 0, nullptr}, 2, 0, 0, 9, 0, 0, nullptr, "other modes change nothing"},
        {{16, 8, 0x2006, 0, nullptr}, 0, 0, 0, 16, 8, 6, nullptr, "timestamp flag cleared"},
        {{26, 8, 0x2006, 0, nullptr}, 0, 1, 0, 26, 8, 0x2006, nullptr, "flag kept when asked"},
        {{28, 12, 3, 0, nullptr}, 0, 0, 1, 8, 8, 0, "BIGINT", "ROWID as BIGINT"},
        {{28, 12, 3, 0, nullptr}, 0, 0, 0, 28, 12, 3, nullptr, "ROWID kept"},
    };
    for (auto& r : rows) {
        msg_type_desc t = r.in;
        const char* n = msg_chg_ntype_if_necessary(&t, r.mode, r.keep, r.rowid);
        EXPECT_EQ(r.dtype, t.dtype) << r.why;
        EXPECT_EQ(r.len, t.len) << r.why;
        EXPECT_EQ(r.scale, t.scale) << r.why;
        EXPECT_STREQ(r.name, n) << r.why;
    }
}

TEST(ErrBody, ColumnDescriptionRecord)
{
    msg_pln_col c{};
    c.type = {2, 40, 8, 10, nullptr}; // VARCHAR of 10 characters, scale word 8
    c.type_name = "VARCHAR";
    c.name = "COL";
    c.table = "T";
    c.schema = nullptr;
    c.attr = 0x1234;
    c.props = 0x0002;
    c.tab_id = 0x01020304;
    c.col_id = 7;
    std::vector<uint8_t> buf(256, 0xEE);
    // Starting at 10 instead of 0 shows that the record is placed relative to the offset passed
    // in.
    uint32_t off = 10;
    int32_t rec = msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 0, 1, 0, 0, 0);
    // The result counts the 32 fixed bytes and the texts, but not the 6-byte id trailer. The
    // offset does move past the trailer, so a caller must go on from off and not from its old
    // position plus the result.
    ASSERT_EQ(32 + 3 + 7 + 1, rec);
    EXPECT_EQ((uint32_t)(10 + rec + 6), off) << "moves past the id trailer";
    const uint8_t* p = buf.data() + 10;
    EXPECT_EQ(2u, le32(p));
    EXPECT_EQ(40u, le32(p + 4));
    // Two values share this word: 10 characters in the upper half and the scale word 8 in the
    // lower, 10 * 65536 + 8 = 655368.
    EXPECT_EQ(655368u, le32(p + 8));
    EXPECT_EQ(0x1234u, le32(p + 12));
    EXPECT_EQ(2, le16(p + 16));
    EXPECT_EQ(0u, le32(p + 18));
    EXPECT_EQ(1, le16(p + 22));
    EXPECT_EQ(3, le16(p + 24));
    EXPECT_EQ(7, le16(p + 26));
    EXPECT_EQ(1, le16(p + 28));
    EXPECT_EQ(0, le16(p + 30)) << "no schema";
    // The texts follow one another with nothing between them; the lengths 3, 7 and 1 read above
    // are what divides them.
    EXPECT_EQ(0, memcmp(p + 32, "COLVARCHART", 11));
    EXPECT_EQ(0x01020304u, le32(p + 43)) << "no label field before the trailer";
    EXPECT_EQ(7, le16(p + 47));
    // The trailer takes bytes 43 to 48, so the fill must still be there at 49.
    EXPECT_EQ(0xEE, p[49]);

    // Label, class trailer, ROWID switch and BLOB length.
    msg_class_info ci{{119, 0, 0, 0, nullptr}, 77, "CLS"};
    msg_class_desc kind2{2};
    // The column's own type stays VARCHAR; the type number 120 expected below comes from the
    // class: 119 whose descriptor has kind 2.
    ci.type.cls = &kind2;
    c.cls = &ci;
    c.props = 0;
    c.label = "LB";
    off = 0;
    rec = msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 1, 1, 0, 0, 1);
    // The label adds a 2-byte length and its text, the class a 4-byte id, a 2-byte length and its
    // name. Unlike the id trailer, these are part of the returned length: 43 + 4 + 9 = 56.
    ASSERT_EQ(32 + 3 + 7 + 1 + 2 + 2 + 4 + 2 + 3, rec);
    EXPECT_EQ(120u, le32(buf.data())) << "object type of class kind 2";
    EXPECT_EQ(0x0200, le16(buf.data() + 16));
    EXPECT_EQ(2, le16(buf.data() + 43));
    EXPECT_EQ(0, memcmp(buf.data() + 45, "LB", 2));
    EXPECT_EQ(77u, le32(buf.data() + 47));
    EXPECT_EQ(3, le16(buf.data() + 51));
    EXPECT_EQ(0, memcmp(buf.data() + 53, "CLS", 3));

    // The class has to be removed first, since it would otherwise decide the type written. The
    // label stays set but is not written when the last argument is 0.
    c.cls = nullptr;
    c.type = {28, 12, 0, 0, nullptr};
    c.type_name = "ROWID";
    c.table = nullptr;
    off = 0;
    rec = msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 0, 1, 0, 1, 0);
    EXPECT_EQ(8u, le32(buf.data()));
    EXPECT_EQ(8u, le32(buf.data() + 4));
    // The length is that of the replacement name BIGINT, not of the column's own "ROWID".
    EXPECT_EQ(6, le16(buf.data() + 26));
    EXPECT_EQ(0, le16(buf.data() + 28));
    EXPECT_EQ(0, memcmp(buf.data() + 32 + 3, "BIGINT", 6));
    c.type = {12, 100, 0, 0, nullptr};
    off = 0;
    msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 0, 1, 0, 0, 0);
    EXPECT_EQ(2147483647u, le32(buf.data() + 4));
    c.type = {24, 5, 2, 0, nullptr};
    off = 0;
    msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 0, 1, 0, 0, 0);
    EXPECT_EQ(9u, le32(buf.data()));

    // Too small a buffer and a name above 128 bytes are refused.
    off = 0;
    // Without table and schema the record is 32 + 3 for "COL" + 5 for "ROWID" = 40 bytes, so 39 is
    // one short.
    EXPECT_EQ(NMSG_E_BAD_MSG, msg_fill_col_desc_by_pln_cap(buf.data(), 39, &off, &c, 0, 1, 0, 0, 0));
    EXPECT_EQ(0u, off) << "a refused record leaves the offset";
    EXPECT_EQ(40, msg_fill_col_desc_by_pln_cap(buf.data(), 40, &off, &c, 0, 1, 0, 0, 0)) << "exactly fits";
    off = 0;
    // The record would need 32 + 129 + 5 = 166 bytes and the buffer has 256, so the refusal comes
    // from the name length alone.
    std::string long_name(129, 'n');
    c.name = long_name.c_str();
    EXPECT_EQ(NMSG_E_BAD_MSG, msg_fill_col_desc_by_pln_cap(buf.data(), 256, &off, &c, 0, 1, 0, 0, 0));
}

TEST(ErrBody, ParameterDescriptionRecord)
{
    msg_stmt_para p{};
    p.type = {9, 10, 129, 0, nullptr};
    p.type_name = "DEC";
    p.name = nullptr;
    p.mode = 3;
    p.attr = 0xBEEF;
    // The record must carry 0x0108: bit 0 is masked out and the other two bits pass through.
    p.props = 0x0108 | 0x0001; // bit 0 is not a parameter flag
    uint8_t buf[128];
    // Unlike the column form, this returns the end offset and not the record length: 4 + 32 + 6 =
    // 42. The 6 is for "NUMBER", which replaces "DEC" because the float form is sent in mode 0;
    // that also explains the zero length and scale below.
    int32_t end = msg_fill_para_desc_cap(buf, sizeof buf, 4, &p, 0, 0, 0, 0);
    ASSERT_EQ(4 + 32 + 6, end);
    const uint8_t* r = buf + 4;
    EXPECT_EQ(0u, le32(r + 4));
    EXPECT_EQ(0u, le32(r + 8));
    EXPECT_EQ(3u, le32(r + 12));
    EXPECT_EQ(0x0108, le16(r + 16));
    EXPECT_EQ(0xBEEF, le16(r + 22));
    EXPECT_EQ(0, le16(r + 24));
    EXPECT_EQ(6, le16(r + 26));
    EXPECT_EQ(0, memcmp(r + 32, "NUMBER", 6));
}

// The documented reader bounds itself by the body length in the header (offset 6) and always
// hands back the destination with a terminated text: the message text when the announced body
// holds it, else the empty text.  Messages of exactly their length (a read past them shows
// under the sanitizers), the destination filled with 'X' before each read.
TEST(ErrBody, DocumentedReaderAlwaysReturnsTheDestinationTerminated)
{
    const std::string long_text(3000, 'm');
    // The body of the short message is 26 bytes: 5 + 6 + 7 for the leading texts, 4 for the last
    // length word and 4 for "oops". A length of 22 therefore ends right before the text and 25
    // cuts off its last letter; both must give the empty text.
    struct Case {
        const char* why;
        const char* text; // the message text msg_set_errmsg writes
        int64_t body_len; // put at header offset 6; -1: the header as the builder leaves it
        const char* want; // nullptr: the first 2,048 bytes of the long text
    } cases[] = {
        {"a message just built: body length 0", "oops", -1, ""},
        {"the whole body announced", "oops", 26, "oops"},
        {"one byte of the text outside the announced body", "oops", 25, ""},
        {"the three leading texts only", "oops", 22, ""},
        {"a text of 3,000 bytes: its first 2,048", long_text.c_str(), 22 + 3000, nullptr},
    };
    char out[MSG_ERR_TEXT_MAX + 1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const size_t len = 80 + 6 + strlen(c.text);
        std::vector<uint8_t> msg(len, 0); // a fresh buffer: the header is zero
        ASSERT_EQ((int32_t)len, msg_set_errmsg(msg.data(), 0, "a", "bc", "def", c.text));
        if (c.body_len >= 0) {
            // Writes the low 16 bits, low byte first; the bytes after them stay zero from the
            // fresh buffer. For 3022 that is 0xCE, then 0x0B.
            msg[6] = (uint8_t)c.body_len;
            msg[7] = (uint8_t)(c.body_len >> 8);
        }
        memset(out, 'X', sizeof out);
        ASSERT_EQ(out, nmsg_resp_get_err_msg(msg.data(), out));
        // Has to stop the test on failure, because building a std::string from out would otherwise
        // read past the array.
        ASSERT_NE(nullptr, memchr(out, 0, sizeof out)) << "terminated";
        EXPECT_EQ(c.want != nullptr ? std::string(c.want) : long_text.substr(0, MSG_ERR_TEXT_MAX), std::string(out));
    }
    memset(out, 'X', sizeof out);
    EXPECT_EQ(out, nmsg_resp_get_err_msg(nullptr, out)) << "no message";
    EXPECT_STREQ("", out);
}

// The documented forms take no capacity: each writes exactly the bytes its record needs
// (buffers of exactly that size here, so a write past them shows under the sanitizers) and
// gives the bounded forms' results.
TEST(ErrBody, DocumentedFormsWriteWhatTheyDescribe)
{
    std::vector<uint8_t> msg(90, 0xEE);
    ASSERT_EQ(90, msg_set_errmsg(msg.data(), 0, "a", "bc", "def", "oops"));
    // Filled like msg, so comparing the whole vectors also covers the header bytes that neither
    // form writes.
    std::vector<uint8_t> same(90, 0xEE);
    ASSERT_EQ(90, msg_set_errmsg_cap(same.data(), 90, 0, "a", "bc", "def", "oops"));
    EXPECT_EQ(same, msg);

    std::vector<uint8_t> trailer(6, 0xEE);
    uint16_t len = 0;
    EXPECT_EQ(6, msg_set_db_tab_col_id(trailer.data(), 5, 7, &len));
    EXPECT_EQ(6, len);
    EXPECT_EQ((std::vector<uint8_t>{5, 0, 0, 0, 7, 0}), trailer);

    msg_pln_col c{};
    c.type = {2, 40, 8, 10, nullptr};
    c.type_name = "VARCHAR";
    c.name = "COL";
    c.table = "T";
    c.props = 0x0002;
    c.tab_id = 9;
    c.col_id = 3;
    // Room for the start offset 10, the 43 bytes of record and the 6 of the id trailer, which is
    // also the 59 expected in off.
    std::vector<uint8_t> col(10 + 43 + 6, 0xEE);
    uint32_t off = 10;
    EXPECT_EQ(43, msg_fill_col_desc_by_pln(col.data(), &off, &c, 0, 1, 0, 0, 0));
    EXPECT_EQ(59u, off);
    EXPECT_EQ(655368u, le32(col.data() + 18));
    EXPECT_EQ(9u, le32(col.data() + 53));
    EXPECT_EQ(NMSG_E_BAD_MSG, msg_fill_col_desc_by_pln(col.data(), nullptr, &c, 0, 1, 0, 0, 0));

    msg_stmt_para p{};
    p.type = {9, 10, 129, 0, nullptr};
    p.type_name = "DEC";
    p.mode = 3;
    // The 38 bytes are 32 plus the six letters of "NUMBER". Sized by the caller's "DEC", the
    // buffer would be three bytes too small.
    std::vector<uint8_t> para(4 + 38, 0xEE);
    EXPECT_EQ(42, msg_fill_para_desc(para.data(), 4, &p, 0, 0, 0, 0));
    EXPECT_EQ(0, memcmp(para.data() + 4 + 32, "NUMBER", 6));

    msg_type_desc ty{8, 4, 0, 0, nullptr};
    std::vector<uint8_t> rec(32 + 1 + 3, 0xEE);
    len = 0;
    // This one returns 0 on success and gives the record length through len: 32 + 1 for "X" + 3
    // for "INT".
    EXPECT_EQ(0, msg_set_desinfo(rec.data(), &ty, "INT", 0, 0, "X", nullptr, nullptr, nullptr, 0, 1, &len, 0,
                                 nullptr));
    EXPECT_EQ(36, len);
    std::string long_name(129, 'n');
    // The buffer still has only 36 bytes, so the long name must be refused before any of it is
    // copied.
    EXPECT_EQ(NMSG_E_BAD_MSG, msg_set_desinfo(rec.data(), &ty, "INT", 0, 0, long_name.c_str(), nullptr,
                                              nullptr, nullptr, 0, 1, &len, 0, nullptr));
}

TEST(ErrBody, CommandCodes)
{
    // Samples of the mapping, which follows no formula: 0 gives 129 and 1 gives 133. Many types
    // share 187, among them 500, far above the other samples, while 0xFFFF has a code of its own,
    // 127.
    struct {
        uint16_t type;
        int32_t code;
    } rows[] = {{0, 129},   {1, 133},   {3, 158},   {15, 187},  {18, 139},  {20, 141},
                {27, 187},  {39, 187},  {42, 187},  {46, 187},  {51, 208},  {56, 209},
                {72, 225},  {74, 187},  {83, 239},  {97, 250},  {102, 260}, {104, 254},
                {111, 259}, {112, 262}, {118, 268}, {119, 187}, {500, 187}, {0xFFFF, 127}};
    for (auto& r : rows)
        EXPECT_EQ(r.code, msg_cmd_from_stmt_type(r.type)) << r.type;
}

} // namespace

} // namespace rvi_t_errbody_test
