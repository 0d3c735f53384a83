// The archive clause parser as one table, and the archive information body against bytes
// worked out by hand.
#include "arch_cfg_test_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_arch_cfg_clause_test { // own names: the test programs are unity builds

namespace {

// Each row of clause text goes through parse(), which runs arch_cfg_parse_sql and returns its code
// and outputs as one Parsed value for that row's checks. The second half loads small
// configurations, encodes their archive directories into a length-prefixed byte body, and feeds
// such bodies, whole, altered or cut short, to the decoder. Both halves work on the global
// arch_cfg_sys, so a test sets that up before it calls the parser or the codec. The two byte
// arrays tie encoding to decoding: they are the expected output of one and the input of the other.
class ArchClauseTest : public archtest::ArchTest {};

// Holds the outputs of one parser call by value, so they outlive the text buffer that parse()
// builds. dest has room for ARCH_CLAUSE_DEST_MAX characters and the terminating NUL.
struct Parsed {
    int32_t rc;
    arch_cfg arch;
    char dest[ARCH_CLAUSE_DEST_MAX + 1];
    uint16_t flags;
    uint32_t vote;
};

// Starts from an all-zero Parsed, so a field the parser leaves alone reads as 0 or as an empty
// string in the checks.
Parsed parse(const std::string& text)
{
    Parsed p{};
    // The text arrives const, while the parser is handed a modifiable, NUL-terminated buffer; the
    // copy keeps the table's strings out of its reach.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    p.rc = arch_cfg_parse_sql(buf.data(), &p.arch, p.dest, &p.flags, &p.vote);
    return p;
}

TEST_F(ArchClauseTest, Clauses)
{
    arch_cfg_sys_init_env();
    // The lower bound of the vote interval is twice this value: with 10, an interval of 15 is
    // refused and 20 is accepted.
    arch_cfg_sys.raft_hb_interval = 10;
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
        std::function<void(const Parsed&)> check;
    };
    const Case cases[] = {
        {"remote destination", " TYPE = REMOTE , DEST = ins2 , INCOMING_PATH = /arch/ins2 ", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.type, ARCH_TYPE_REMOTE);
             EXPECT_STREQ(p.dest, "ins2");
             EXPECT_STREQ(p.arch.timer_or_inst_name, "/arch/ins2");
             EXPECT_EQ(p.flags, 0x0100);
             // Parsed starts with a vote of 0, so the parser itself writes this all-ones value
             // when the clause gives no interval.
             EXPECT_EQ(p.vote, 0xFFFFFFFFu);
             EXPECT_STREQ(p.arch.name, "");
         }},
        {"empty text", "", -804, nullptr},
        {"trailing comma", "TYPE=LOCAL,", -804, nullptr},
        {"item without = in the middle", "TYPE=LOCAL,FILE_SIZE,SPACE_LIMIT=0", -804, nullptr},
        {"= first", "=LOCAL", -804, nullptr},
        {"blank name", " =LOCAL", -804, nullptr},
        {"empty value", "TYPE= ", -804, nullptr},
        {"unknown option", "COLOR=red", -816, nullptr},
        {"unknown type", "TYPE=FAST", -807, nullptr},
        {"MARCH is no clause type", "TYPE=MARCH", -807, nullptr},
        {"negative file size", "FILE_SIZE=-5", -818, nullptr},
        {"plus sign skipped", "FILE_SIZE=+64", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.file_size, 64u);
             EXPECT_EQ(p.flags, 0x0001);
         }},
        {"file size keeps its low 16 bits", "file_size=65600", 0,
         [](const Parsed& p) { EXPECT_EQ(p.arch.file_size, 64u); }},
        {"hexadecimal space limit", "SPACE_LIMIT=0x2000", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.space_limit, 0x2000u);
             EXPECT_EQ(p.flags, 0x0002);
         }},
        {"hang flag of two digits", "HANG_FLAG=10", -957, nullptr},
        {"hang flag not a number", "HANG_FLAG=x", -957, nullptr},
        {"hang flag 0", "HANG_FLAG=0", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.hang_flag, 0);
             EXPECT_EQ(p.flags, 0x0100);
         }},
        {"send delay alone", "ARCH_SEND_DELAY=5", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.send_delay, 5u);
             // 0x0080 stands for the delay; 0x0100 comes with it here but is absent in the next
             // case, where the delay belongs to a subscriber.
             EXPECT_EQ(p.flags, 0x0180);
         }},
        {"send delay of a subscriber", "ARCH_SUBSCRIBE_MODE=1, ARCH_SEND_DELAY=5", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.type, ARCH_TYPE_SUBSCRIBE);
             EXPECT_EQ(p.arch.subscribe_mode, 1u);
             // 0x0020 for the mode plus 0x0080 for the delay. The type checked above was not given
             // in the text; it follows from the subscriber option.
             EXPECT_EQ(p.flags, 0x00A0);
         }},
        {"threshold makes a subscriber", "ARCH_THRESHOLD_PER_SECOND=100", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.type, ARCH_TYPE_SUBSCRIBE);
             EXPECT_EQ(p.arch.threshold_per_second, 100u);
             EXPECT_EQ(p.flags, 0x0040);
         }},
        {"a given type stays", "TYPE=ASYNC,ARCH_SUBSCRIBE_MODE=2", 0,
         [](const Parsed& p) { EXPECT_EQ(p.arch.type, ARCH_TYPE_ASYNC); }},
        {"vote interval 0", "RAFT_VOTE_INTERVAL=0", 0,
         [](const Parsed& p) {
             // Zero is accepted although it lies below the bound of 20, and it stays distinct from
             // an omitted interval, which gives 0xFFFFFFFF.
             EXPECT_EQ(p.vote, 0u);
             EXPECT_EQ(p.flags, 0x0004);
         }},
        {"vote interval below twice the heartbeat", "RAFT_VOTE_INTERVAL=15", -4702, nullptr},
        {"vote interval of twice the heartbeat", "RAFT_VOTE_INTERVAL=20", 0,
         [](const Parsed& p) { EXPECT_EQ(p.vote, 20u); }},
        {"vote interval takes no sign", "RAFT_VOTE_INTERVAL=+20", -818, nullptr},
        {"vote interval above its bound", "RAFT_VOTE_INTERVAL=3600001", -4702, nullptr},
        {"recover time 0", "ARCH_RECOVER_TIME=0", -4702, nullptr},
        {"recover time 86400", "ARCH_RECOVER_TIME=86400", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.recover_time, 86400u);
             EXPECT_EQ(p.flags, 0x0008);
         }},
        {"wait apply 2 stored then refused", "WAIT_APPLY=2", -4702,
         [](const Parsed& p) { EXPECT_EQ(p.arch.wait_apply, 2u); }},
        {"failover 1", "ARCH_FAILOVER=1", 0,
         [](const Parsed& p) {
             EXPECT_EQ(p.arch.failover, 1u);
             EXPECT_EQ(p.flags, 0x0010);
         }},
        {"DEST of 272 characters", "DEST=" + std::string(272, 'd'), 0,
         [](const Parsed& p) { EXPECT_EQ(strlen(p.dest), 272u); }},
        {"DEST of 273 characters", "DEST=" + std::string(273, 'd'), -951, nullptr},
        {"incoming path of 257 characters", "INCOMING_PATH=/" + std::string(256, 'p'), -951, nullptr},
        {"timer name of 128 characters", "ARCH_TIMER_NAME=" + std::string(128, 't'), -954, nullptr},
        {"the last of path and timer wins", "INCOMING_PATH=/p,ARCH_TIMER_NAME=t1", 0,
         [](const Parsed& p) { EXPECT_STREQ(p.arch.timer_or_inst_name, "t1"); }},
        {"a failure keeps the items before it", "FILE_SIZE=100,HANG_FLAG=10", -957,
         [](const Parsed& p) {
             // Items are applied from left to right as they are read, so after an error the
             // outputs are partly filled: the size of 100 and its bit 0x0001 are already there
             // when HANG_FLAG fails.
             EXPECT_EQ(p.arch.file_size, 100u);
             EXPECT_EQ(p.flags, 0x0001);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.rc, c.rc);
        // Rows with nullptr here make an empty std::function, which must not be called; for them
        // the return code is the whole expectation.
        if (c.check)
            c.check(p);
    }
}

// Lengths are two bytes, low byte first, and cover the text only. The entries take 2+3+2+5 = 12,
// 2+4+2+5 = 13 and 2+2+2+4 = 10 bytes, which gives the 35 (0x23) in the four-byte header.
const unsigned char kWithNames[] = {
    0x23, 0x00, 0x00, 0x00,                                                  // 35 bytes follow
    0x03, 0x00, '/',  'a',  '1',  0x05, 0x00, 'S',  'E', 'L', 'F', '1',      // LOCAL /a1, this instance
    0x04, 0x00, '/',  'b',  '2',  '2',  0x05, 0x00, 'S', 'E', 'L', 'F', '1', // LOCAL /b22
    0x02, 0x00, '/',  'r',  0x04, 0x00, 'I',  'N',  'S', '2',                // REMOTE /r from INS2
};

// The same directories without the instance names: 5 + 6 + 4 = 15 (0x0F) bytes after the header.
const unsigned char kWithoutNames[] = {
    0x0F, 0x00, 0x00, 0x00, 0x03, 0x00, '/', 'a', '1', 0x04, 0x00, '/', 'b', '2', '2', 0x02, 0x00, '/', 'r',
};

class ArchInfoTest : public archtest::ArchTest {
  protected:
    // Yields the three entries of the byte arrays from four destinations: the REALTIME one has no
    // directory to send and is left out, /b22/ loses its trailing slash, and the REMOTE one
    // contributes its incoming path together with its instance name in upper case.
    void load_three()
    {
        load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = /a1\n[R]\nARCH_TYPE = REALTIME\nARCH_DEST = ins3\n"
             "[L2]\nARCH_TYPE = LOCAL\nARCH_DEST = /b22/\n"
             "[M]\nARCH_TYPE = REMOTE\nARCH_INCOMING_PATH = /r\nARCH_DEST = ins2\n");
    }
    static int32_t check(const std::vector<unsigned char>& body, int32_t with_names)
    {
        return arch_cfg_info_decode_and_check(nullptr, body.data(), static_cast<uint32_t>(body.size()),
                                              with_names);
    }
    // Drops the four-byte length header, because the decoder gets the size of the body as an
    // argument of its own.
    static std::vector<unsigned char> body_of(const unsigned char* bytes, size_t n)
    {
        return std::vector<unsigned char>(bytes + 4, bytes + n);
    }
};

TEST_F(ArchInfoTest, EncodedBytes)
{
    load_three();
    struct {
        int32_t with_names;
        const unsigned char* want;
        size_t n;
    } rows[] = {{1, kWithNames, sizeof kWithNames}, {0, kWithoutNames, sizeof kWithoutNames}};
    for (auto& r : rows) {
        SCOPED_TRACE(r.with_names);
        // Three filler bytes before the body and five after it make a write outside the range
        // visible.
        std::vector<unsigned char> buf(3 + r.n + 5, 0xEE);
        EXPECT_EQ(arch_cfg_info_len_calc(r.with_names), r.n);
        // The returned length includes the header, 39 with names and 19 without. A mismatch ends
        // the test before the buffer is compared.
        ASSERT_EQ(arch_cfg_info_encode(buf.data(), 3, r.with_names), r.n);
        EXPECT_EQ(std::vector<unsigned char>(buf.begin() + 3, buf.begin() + 3 + static_cast<long>(r.n)),
                  std::vector<unsigned char>(r.want, r.want + r.n));
        EXPECT_EQ(buf[2], 0xEE) << "nothing before the offset";
        EXPECT_EQ(buf[3 + r.n], 0xEE) << "nothing after the body";
    }
    arch_cfg_sys_destroy();
    arch_cfg_sys_init_env();
    // Filled with nines so that the zero length has to be written by the encoder; with no
    // destinations the header is the entire output.
    unsigned char empty[4] = {9, 9, 9, 9};
    EXPECT_EQ(arch_cfg_info_encode(empty, 0, 1), 4u);
    EXPECT_EQ(empty[0], 0);
}

TEST_F(ArchInfoTest, ChecksOfAReceivedBody)
{
    load_three();
    // With names: every REMOTE destination here must be among the received entries.
    EXPECT_EQ(check(body_of(kWithNames, sizeof kWithNames), 1), 0) << "round trip";
    // The last four bytes of the body are INS2, so this changes only the first letter of the name.
    std::vector<unsigned char> lower = body_of(kWithNames, sizeof kWithNames);
    lower[lower.size() - 4] = 'i';
    EXPECT_EQ(check(lower, 1), 0) << "names compare without case";
    // The last entry is ten bytes long and its path /r ends seven bytes before the end of the
    // body, so this turns /r into /R and leaves the name alone.
    std::vector<unsigned char> other_path = body_of(kWithNames, sizeof kWithNames);
    other_path[other_path.size() - 7] = 'R';
    EXPECT_EQ(check(other_path, 1), -974) << "paths compare exactly";
    EXPECT_EQ(check({}, 1), -974) << "an empty body against a node with a REMOTE destination";
    // Without names: no directory may be used by both nodes.
    EXPECT_EQ(check(body_of(kWithoutNames, sizeof kWithoutNames), 0), -1521);
    const std::vector<unsigned char> elsewhere = {0x03, 0x00, '/', 'z', '9'};
    EXPECT_EQ(check(elsewhere, 0), 0);
    // With two nodes configured, a body that passed a moment ago without names is refused. The
    // value goes back to 1 afterwards so the later checks run as before.
    ini_set_value(INI_P_QSC_NODE, 2);
    EXPECT_EQ(check(elsewhere, 0), -974) << "a shared cluster sends names";
    ini_set_value(INI_P_QSC_NODE, 1);

    arch_cfg_sys_destroy();
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = /other\n");
    EXPECT_EQ(check({}, 1), 0) << "no REMOTE destination here";
    EXPECT_EQ(check(body_of(kWithNames, sizeof kWithNames), 1), 0);
}

// A body carries no entry count, so a cut exactly between two entries looks like a shorter
// complete list and passes. /other clashes with no received directory and there is no REMOTE
// destination, so -974 can come only from decoding.
TEST_F(ArchInfoTest, CutAndOversizeBodiesAreRefused)
{
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = /other\n");
    const std::vector<unsigned char> whole = body_of(kWithoutNames, sizeof kWithoutNames);
    for (size_t cut = 1; cut < whole.size(); cut++) {
        // The entries end after 5, 11 and 15 bytes; the last end is the whole body, which the loop
        // does not reach.
        bool boundary = cut == 5 || cut == 11;
        std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        EXPECT_EQ(check(part, 0), boundary ? 0 : -974) << cut;
    }
    const std::vector<unsigned char> named = body_of(kWithNames, sizeof kWithNames);
    for (size_t cut = 1; cut < named.size(); cut++) {
        // With names the entries end after 12, 25 and 35 bytes.
        bool boundary = cut == 12 || cut == 25;
        std::vector<unsigned char> part(named.begin(), named.begin() + static_cast<long>(cut));
        EXPECT_EQ(check(part, 1), boundary ? 0 : -974) << cut;
    }
    // All 257 bytes really follow, so the refusal is about the length limit and not about a cut
    // body; the 256-byte path below is the longest accepted.
    std::vector<unsigned char> long_path = {0x01, 0x01}; // 257
    long_path.insert(long_path.end(), 257, 'p');
    EXPECT_EQ(check(long_path, 0), -974);
    std::vector<unsigned char> path256 = {0x00, 0x01};
    path256.insert(path256.end(), 256, 'p');
    EXPECT_EQ(check(path256, 0), 0);
    // A valid one-byte path, then a name of 0x0081 = 129 bytes that is present in full, one more
    // than a name may have.
    std::vector<unsigned char> long_name = {0x01, 0x00, '/', 0x81, 0x00}; // 129
    long_name.insert(long_name.end(), 129, 'n');
    EXPECT_EQ(check(long_name, 1), -974);
    std::vector<unsigned char> huge = {0xFF, 0xFF, '/'};
    EXPECT_EQ(check(huge, 0), -974) << "a length beyond the body";
}

} // namespace

} // namespace rvi_t_arch_cfg_clause_test
