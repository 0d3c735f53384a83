// Column encryption at the peer, read by offset: FE_GET_FECK answers a key id it was given with
// the key id at 64, the cipher id at 68, the text's u16 length at 72 and the text at 74, and
// refuses others; an encrypted column's description ends with its key id and master key name
// (flag bit 9), and its stored cipher text travels in rows byte for byte.

#include "peer/peer_client.h"
#include "peer/peer_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_fe_test { // own names: the test programs are unity builds

namespace {

using namespace peertest;
using rvi::peer::peer_options;

constexpr uint16_t kFeGetFeck = 80;

peer_options fe_options()
{
    peer_options o = base_options();
    o.fe_columns.push_back({"T", "V", 7, "mk1"}); // names match without regard to case
    o.fe_keys.push_back({7, 2050, "0xA1B2"});
    return o;
}

Bytes feck_req(int32_t key_id, size_t body = 4)
{
    Bytes f = head(kFeGetFeck);
    for (size_t i = 0; i < body; ++i)
        f.push_back(static_cast<uint8_t>(static_cast<uint32_t>(key_id) >> (8 * (i % 4))));
    return finish(f);
}

TEST(PeerFe, ColumnKeyAnswerByOffset)
{
    Session s;
    ASSERT_TRUE(s.open(fe_options()));
    Bytes a = s.c.call(feck_req(7));
    ASSERT_EQ(rc_of(a), 0);
    ASSERT_EQ(a.size(), 74u + 6u);
    EXPECT_EQ(g16(a, 4), kFeGetFeck);
    EXPECT_EQ(g32(a, 6), 16u) << "body length";
    EXPECT_EQ(g32(a, 64), 7u);
    EXPECT_EQ(g32(a, 68), 2050u);
    EXPECT_EQ(g16(a, 72), 6u);
    EXPECT_EQ(std::string(a.begin() + 74, a.end()), "0xA1B2");

    Bytes unknown = s.c.call(feck_req(8));
    EXPECT_EQ(rc_of(unknown), -6826);
    Bytes bad = s.c.call(feck_req(7, 5));
    EXPECT_EQ(rc_of(bad), -6801);
}

TEST(PeerFe, EncryptedColumnDescriptionAndStoredCipherText)
{
    Session s;
    ASSERT_TRUE(s.open(fe_options()));
    s.exec("CREATE TABLE t(id INTEGER, v VARCHAR(20))");
    s.exec("INSERT INTO t VALUES (1, x'00FF41')");
    Bytes a = s.exec("SELECT id, v FROM t");
    ASSERT_EQ(g16(a, 22), 2u);
    size_t off = 64 + g32(a, 39);
    EXPECT_EQ(g16(a, off + 16) & 0x200, 0) << "id is plain";
    off += desc_len(a, off);
    EXPECT_EQ(g32(a, off), 2u) << "described as declared: VARCHAR";
    EXPECT_EQ(g16(a, off + 16) & 0x200, 0x200);
    const size_t fe = off + 32 + g16(a, off + 24) + g16(a, off + 26) + g16(a, off + 28) + g16(a, off + 30);
    EXPECT_EQ(g32(a, fe), 7u);
    EXPECT_EQ(g16(a, fe + 4), 3u);
    EXPECT_EQ(std::string(a.begin() + static_cast<long>(fe + 6), a.begin() + static_cast<long>(fe + 9)), "mk1");
    std::vector<Row> rows = s.rows("SELECT id, v FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[1].text, std::string("\x00\xFF\x41", 3)) << "the cipher text as stored";
}

// The client's marks of the encrypted-parameter pair become plain markers, and each marker of the
// text says whether it was one; quoted texts, quoted names and line comments are left alone.
TEST(PeerFe, EncryptedPairMarksBecomePlainMarkers)
{
    struct Case {
        const char* sql;
        bool any;
        const char* out;
        std::vector<bool> marks;
    };
    const Case cases[] = {
        {"SELECT a FROM t WHERE a = ^ ? ^ AND b = ?", true, "SELECT a FROM t WHERE a = ? AND b = ?", {true, false}},
        {"INSERT INTO t ( a , b ) VALUES ( ^ ? ^ , ^ ? ^ )", true, "INSERT INTO t ( a , b ) VALUES ( ? , ? )",
         {true, true}},
        {"SELECT '^ ? ^', \"^ ? ^\" FROM t -- ^ ? ^\nWHERE a = ^ ? ^", true,
         "SELECT '^ ? ^', \"^ ? ^\" FROM t -- ^ ? ^\nWHERE a = ?", {true}},
        {"SELECT a FROM t WHERE a = ?", false, "", {}},
        {"SELECT 'it''s ^ ? ^' FROM t", false, "", {}},
        {"SELECT a FROM t WHERE a = ^ ?", false, "", {false}},
    };
    for (const Case& c : cases) {
        std::string out;
        std::vector<bool> marks;
        const std::string sql = c.sql;
        EXPECT_EQ(rvi::peer::peer_fe_marks(sql.data(), sql.size(), &out, &marks), c.any) << c.sql;
        if (c.any) {
            EXPECT_EQ(out, c.out) << c.sql;
            EXPECT_EQ(marks, c.marks) << c.sql;
        }
    }
}

} // namespace

} // namespace rvi_t_fe_test
