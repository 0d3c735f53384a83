// BFILE columns and reads against a peer on loopback: the value text with the peer's id, reads by
// offset and length from the aliased directory, and the names that must not reach beyond it.
#include "peer_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi_t_bfile_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::hex;
using peertest::hexs;
using peertest::Peer;
using peertest::rc_of;

// Each fixture test gets its own temporary directory, offered to the peer under the alias DOCS,
// and talks to it through a client session. SetUp fills the directory before the base class's
// SetUp, because options() hands dir_ to the peer. The tests create table f and store names
// through value_of, which makes the peer give each name an id, and the read requests then quote
// that id. Ids therefore depend on the order in which a test stores its names.
class PeerBfile : public peertest::SessionTest {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/rvi_peer_bfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        write_file("hundred.bin", 100);
        write_file("empty.bin", 0);
        // The link and the subdirectory really exist under the alias, so refusing them cannot be
        // put down to a missing name.
        ASSERT_EQ(symlink("/etc/hostname", (dir_ + "/link").c_str()), 0);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
        peertest::SessionTest::SetUp();
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the entries go first. unlink on the link
        // removes the link itself and leaves its target alone.
        for (const char* f : {"hundred.bin", "empty.bin", "link"})
            unlink((dir_ + "/" + f).c_str());
        rmdir((dir_ + "/sub").c_str());
        rmdir(dir_.c_str());
    }
    peer_options options() override
    {
        peer_options o = peertest::base_options();
        o.bfile_dirs.emplace_back("DOCS", dir_);
        return o;
    }
    void write_file(const char* name, size_t n)
    {
        std::string p = dir_ + "/" + name;
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (size_t i = 0; i < n; ++i) {
            // Each byte holds its own offset, modulo 256, so a read shows where it started: offset
            // 95 must give 0x5F.
            uint8_t b = (uint8_t)i;
            ASSERT_EQ(write(fd, &b, 1), 1);
        }
        close(fd);
    }
    // The text and id of the BFILE the table holds for a stored text.
    std::string value_of(const std::string& stored)
    {
        // Table f must exist already. Emptying it first leaves one row for the select, and any
        // other row count comes back as an empty string.
        c_.exec(s_, "delete from f");
        EXPECT_EQ(rc_of(c_.exec(s_, "insert into f values('" + stored + "')")), 0);
        Bytes a = c_.exec(s_, "select b from f");
        std::vector<peertest::Row> rows = peertest::read_rows(a, peertest::after_descs(a, 1), a.size(), 1);
        return rows.size() == 1 ? rows[0].vals[0].text : std::string();
    }
    std::string dir_;
};

TEST_F(PeerBfile, ColumnsHoldTheNameAndThePeersId)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table f(b bfile)")), 0);
    Bytes p = c_.call(peertest::prepare_req(s_, "select b from f", false));
    ASSERT_EQ(rc_of(p), 0);
    EXPECT_EQ(g32(p, 64), 2u) << "VARCHAR";
    EXPECT_EQ(g32(p, 68), 512u) << "of 512";
    EXPECT_EQ(g32(p, 72), 6u) << "and scale 6: a BFILE";
    EXPECT_EQ(value_of("DOCS:hundred.bin"), "DOCS:hundred.bin:         1") << "the id in ten characters";
    // The row was deleted in between, yet the same name gets id 1 again, so the id follows the
    // name and not the row. The next new name gets 2.
    EXPECT_EQ(value_of("DOCS:hundred.bin:        42"), "DOCS:hundred.bin:         1")
        << "the id the client sent is not the peer's";
    EXPECT_EQ(value_of("DOCS:empty.bin"), "DOCS:empty.bin:         2");
    EXPECT_EQ(value_of("no colon"), "no colon") << "not a BFILE text: as stored";
}

// A read of 10 of the 100 bytes: not the last piece, 10 bytes.
TEST_F(PeerBfile, ReadsByOffsetAndLength)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table f(b bfile)")), 0);
    ASSERT_EQ(value_of("DOCS:hundred.bin"), "DOCS:hundred.bin:         1");
    Bytes a = c_.call(peertest::bfile_read_req("DOCS", "hundred.bin", 1, 0, 10));
    Bytes h(64, 0);
    peertest::p32(h, 0, 0xFFFFFFFF);
    peertest::p16(h, 4, 32);
    // The body is 15 bytes: one last-piece flag, a four-byte count and the ten bytes of data.
    peertest::p32(h, 6, 15);
    Bytes want = h;
    for (uint8_t b : hex("00 0A000000 00010203040506070809"))
        want.push_back(b);
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(want));

    // Only offsets 95 to 99 remain, so five bytes, 0x5F to 0x63, come back with the flag set to 1
    // for the last piece.
    a = c_.call(peertest::bfile_read_req("DOCS", "hundred.bin", 1, 95, 10));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.end())), hexs(hex("01 05000000 5F60616263")))
        << "the last 5 bytes";
    // 31616 is the largest length the peer accepts; one more is refused in the next test. A length
    // beyond the end of the file is no error.
    a = c_.call(peertest::bfile_read_req("DOCS", "hundred.bin", 1, 0, 31616));
    EXPECT_EQ(g32(a, 65), 100u);
    EXPECT_EQ(a[64], 1);
    // An offset equal to the file size gives code 100 and a bare 64-byte header, without flag or
    // count.
    a = c_.call(peertest::bfile_read_req("DOCS", "hundred.bin", 1, 100, 10));
    EXPECT_EQ(rc_of(a), 100) << "at the end";
    EXPECT_EQ(a.size(), 64u);
}

TEST_F(PeerBfile, ReadsStayInsideTheAliasedDirectory)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table f(b bfile)")), 0);
    ASSERT_EQ(value_of("DOCS:hundred.bin"), "DOCS:hundred.bin:         1");
    // The order matters: hundred.bin has id 1, so these get 2 to 6, and the requests below quote
    // those numbers. With a wrong id a request would be refused for the id, and the check on the
    // name would go untested.
    for (const char* name : {"link", "sub", "../etc", "..", "nothing.bin"})
        value_of(std::string("DOCS:") + name); // each gets an id: 2, 3, ...
    struct Row {
        Bytes req;
        int32_t code;
        const char* why;
    } rows[] = {
        {peertest::bfile_read_req("DOCS", "hundred.bin", 7, 0, 10), -6819, "an id the peer did not give it"},
        {peertest::bfile_read_req("OTHER", "hundred.bin", 1, 0, 10), -6819, "an alias not configured"},
        {peertest::bfile_read_req("DOCS", "link", 2, 0, 10), -6819, "a symbolic link is not followed"},
        {peertest::bfile_read_req("DOCS", "sub", 3, 0, 10), -6819, "a directory is no file"},
        {peertest::bfile_read_req("DOCS", "../etc", 4, 0, 10), -6819, "no path, only a name"},
        {peertest::bfile_read_req("DOCS", "..", 5, 0, 10), -6819, "not the parent"},
        {peertest::bfile_read_req("DOCS", "nothing.bin", 6, 0, 10), -6819, "no such file"},
        {peertest::bfile_read_req("DOCS", "hundred.bin", 1, 0, 31617), -6801, "above 31,616 bytes"},
        {peertest::bfile_read_req("DOCS", "hundred.bin", 1, -1, 10), -6801, "a negative offset"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rc_of(c_.call(r.req)), r.code);
    }
}

TEST(PeerBfileFault, AReadPieceLongerThanAsked)
{
    char tmpl[] = "/tmp/rvi_peer_bfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/f";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    peer_options o = peertest::base_options();
    o.bfile_dirs.emplace_back("D", dir);
    peer_fault f;
    std::string err;
    // startup 1, login 2, statement 3, create 4, insert 5, select 6, read 7
    ASSERT_EQ(peer_fault_parse("long-piece@7", &f, &err), 0);
    o.faults.push_back(f);
    {
        // The inner block ends the client and the peer before their directory is deleted.
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        peertest::Client c;
        ASSERT_TRUE(c.open(peer.port()));
        int32_t s = c.alloc_stmt();
        ASSERT_EQ(rc_of(c.exec(s, "create table f(b bfile)")), 0);
        ASSERT_EQ(rc_of(c.exec(s, "insert into f values('D:f')")), 0);
        ASSERT_EQ(rc_of(c.exec(s, "select b from f")), 0);
        Bytes a = c.call(peertest::bfile_read_req("D", "f", 1, 0, 4));
        ASSERT_EQ(rc_of(a), 0);
        EXPECT_EQ(g32(a, 65), 5u) << "4 asked";
        // 64 header bytes, one flag byte and four count bytes make 69, followed by the five data
        // bytes.
        EXPECT_EQ(a.size(), 69u + 5);
    }
    unlink(file.c_str());
    rmdir(dir.c_str());
}

} // namespace

} // namespace rvi_t_bfile_test
