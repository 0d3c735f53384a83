// The MPP control file: bytes laid out by hand, the reader's refusals, the writer's
// limits, the hash-map operations and the site changes with their files.
#include "compconf/mpp_ctl.h"
#include "mpp_test_host.h"
#include "params/cfg_text_file.h"
#include "params/params_host.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_mpp_ctl_test { // own names: the test programs are unity builds

namespace {

using mpptest::MppTest;
using paramstest::ConsoleCapture;

mpp_cfg_sys* sys()
{
    return mpp_cfg_sys_get();
}

constexpr auto& put16 = lebytes::p16;

void fix_sum(std::vector<uint8_t>& b)
{
    uint8_t x = 0;
    for (int i = 0; i < 9; i++)
        x ^= b[i];
    b[9] = x;
}

void put_text(std::vector<uint8_t>& b, size_t at, const std::string& s)
{
    for (size_t i = 0; i < s.size(); i++)
        b[at + i] = static_cast<uint8_t>(s[i]);
}

// Two nodes (sequence numbers 2 and 5), EP 5 out of service, state 3, 2PC 1, failover 1;
// the hash map alternates 2 and 5 from entry 0, the old hash map is all 2.
std::vector<uint8_t> two_node_file()
{
    const size_t body = 2 * 1 + 258 * 2 + 40000;
    std::vector<uint8_t> b(1024 + body, 0);
    put16(b, 0, static_cast<uint16_t>(body));
    put16(b, 2, 3);
    b[4] = 1;
    put16(b, 5, 2);
    put16(b, 7, 1);
    b[10] = 1;
    fix_sum(b);
    size_t p = 1024;
    put16(b, p, 5);
    p += 2;
    put_text(b, p, "svc2");
    put_text(b, p + 128, "EP2");
    put16(b, p + 256, 2);
    p += 258;
    put_text(b, p, std::string(128, 'L')); // a service name of 128 bytes has no terminator
    put_text(b, p + 128, "EP5");
    put16(b, p + 256, 5);
    p += 258;
    for (int e = 0; e < 10000; e++)
        put16(b, p + 2 * e, e % 2 == 0 ? 2 : 5);
    p += 20000;
    for (int e = 0; e < 10000; e++)
        put16(b, p + 2 * e, 2);
    return b;
}

std::string bytes_text(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

class MppCtlTest : public MppTest {
  protected:
    void SetUp() override
    {
        MppTest::SetUp();
        ini_set_value(INI_P_MAX_EP_SITES, 64);
        ini_set_str_value(INI_P_INSTANCE_NAME, "ep2");
        add_mail("M2", "EP2", "h2", 7002);
        add_mail("M5", "EP5", "h5", 7005);
        path_ = dir_ + "/zvmpp.ctl";
    }
    int32_t load(const std::vector<uint8_t>& b, uint16_t mode = 0)
    {
        write("zvmpp.ctl", bytes_text(b));
        return mpp_cfg_sys_init(nullptr, 1, mode);
    }
    std::vector<uint8_t> file() const
    {
        std::string t = elogtest::read_file(path_);
        return std::vector<uint8_t>(t.begin(), t.end());
    }
    std::string path_;
};

TEST_F(MppCtlTest, HandLaidFileLoadsAndWritesBackTheSameBytes)
{
    const std::vector<uint8_t> hand = two_node_file();
    ASSERT_EQ(load(hand), 0);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 1u);
    EXPECT_EQ(sys()->n_node, 2);
    EXPECT_EQ(sys()->state, 3);
    EXPECT_EQ(sys()->twopc_flag, 1);
    EXPECT_EQ(sys()->failover_flag, 0) << "never read back";
    EXPECT_EQ(sys()->ctl_checksum, hand[9]);
    EXPECT_STREQ(sys()->nodes[2].service_name, "svc2");
    EXPECT_EQ(std::string(sys()->nodes[5].service_name), std::string(128, 'L'));
    EXPECT_STREQ(sys()->nodes[5].inst_name, "EP5");
    EXPECT_EQ(sys()->nodes[5].err_flag, 1);
    EXPECT_EQ(sys()->nodes[2].err_flag, 0);
    EXPECT_EQ(sys()->order[0], 2);
    EXPECT_EQ(sys()->order[1], 5);
    EXPECT_EQ(mpp_cfg_get_self_seqno(), 2);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10001, 0), 5);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10001, 1), 2);
    EXPECT_EQ(mpp_cfg_get_mal_seqno(5), 1);

    // Written back: the same bytes, but state 0 and the failover flag as the record has it.
    std::vector<uint8_t> want = hand;
    put16(want, 2, 0);
    want[10] = 0;
    fix_sum(want);
    remove(path_.c_str());
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    EXPECT_EQ(file(), want);

    // Read back in load mode 2: state 0, failover cleared, nodes in file order.
    sys()->failover_flag = 1;
    ASSERT_EQ(mpp_ctl_flush_to_file(dir_.c_str()), 0);
    ASSERT_EQ(mpp_cfg_sys_init(path_.c_str(), 1, 2), 0);
    EXPECT_EQ(sys()->state, 0);
    EXPECT_EQ(sys()->failover_flag, 0);
    EXPECT_STREQ(sys()->nodes[0].service_name, "svc2");
    EXPECT_STREQ(sys()->nodes[1].inst_name, "EP5");
    EXPECT_EQ(sys()->n_err, 1);
    EXPECT_EQ(sys()->err_sites[0], 5);
    EXPECT_EQ(sys()->nodes[1].err_flag, 1);
    EXPECT_EQ(sys()->hash_map[1], 5);
    EXPECT_EQ(sys()->old_hash_map[1], 2);
}

TEST_F(MppCtlTest, ReaderRefusals)
{
    struct Case {
        const char* why;
        std::function<void(std::vector<uint8_t>&)> spoil;
        int32_t rc;
    };
    const size_t node1 = 1024 + 2;
    const Case cases[] = {
        {"checksum byte wrong", [](std::vector<uint8_t>& b) { b[9] ^= 1; }, MPP_ERR_CTL_BAD},
        {"node count 0", [](std::vector<uint8_t>& b) { put16(b, 5, 0), fix_sum(b); }, MPP_ERR_SEQNO},
        {"node count 1,025", [](std::vector<uint8_t>& b) { put16(b, 5, 1025), fix_sum(b); }, MPP_ERR_SEQNO},
        {"body length 0", [](std::vector<uint8_t>& b) { put16(b, 0, 0), fix_sum(b); }, MPP_ERR_CTL_BAD},
        {"file cut before the old map", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
         MPP_ERR_CTL_BAD},
        {"length stops before the maps",
         [](std::vector<uint8_t>& b) { put16(b, 0, 2 + 2 * 258 + 100), fix_sum(b); }, MPP_ERR_CTL_BAD},
        {"error sites beyond the record",
         [](std::vector<uint8_t>& b) {
             put16(b, 7, 1025), put16(b, 0, 65535), fix_sum(b), b.resize(1024 + 65535);
         },
         MPP_ERR_CTL_BAD},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(1024); }, MPP_ERR_CTL_BAD},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(1000); }, MPP_ERR_CTL_BAD},
        {"number not below MAX_EP_SITES", [&](std::vector<uint8_t>& b) { put16(b, node1 + 256, 64); },
         MPP_ERR_SEQNO_MAX},
        {"repeated service name, case ignored",
         [&](std::vector<uint8_t>& b) {
             std::fill(b.begin() + node1 + 258, b.begin() + node1 + 258 + 128, 0);
             put_text(b, node1 + 258, "SVC2");
         },
         INI_OTHER_ERR_REPEATED},
        {"repeated instance name", [&](std::vector<uint8_t>& b) { put_text(b, node1 + 258 + 128, "ep2"); },
         MPP_ERR_SAME_INST},
        {"map entry naming no node (validation)",
         [](std::vector<uint8_t>& b) { put16(b, 1024 + 2 + 516, 9); }, MPP_ERR_HASH_MAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> b = two_node_file();
        c.spoil(b);
        ConsoleCapture console;
        EXPECT_EQ(load(b), c.rc);
        EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
        EXPECT_LE(sys()->n_node, MPP_MAX_NODES) << "a refused count is never kept";
        if (c.rc == INI_OTHER_ERR_REPEATED)
            EXPECT_NE(console.text().find("config [SVC2] is duplicated in " + path_ + "\n"),
                      std::string::npos);
        ASSERT_EQ(os_mutex2_try_enter(&mpp_cfg_sys_spin), 1);
        os_mutex2_exit(&mpp_cfg_sys_spin);
    }
    // Another load mode takes numbers beyond MAX_EP_SITES.
    std::vector<uint8_t> b = two_node_file();
    put16(b, 1024 + 2 + 258 + 256, 64);
    for (int e = 0; e < 10000; e++)
        put16(b, 1024 + 2 + 516 + 2 * e, 2);
    EXPECT_EQ(load(b, 1), 0);

    remove(path_.c_str());
    EXPECT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), MPP_ERR_CTL_MISSING);
    EXPECT_EQ(mpp_cfg_read_from_ctl(dir_.c_str(), 1), MPP_ERR_CTL_PATH) << "a directory";
    EXPECT_EQ(mpp_cfg_read_from_ctl((dir_ + "/none").c_str(), 1), MPP_ERR_CTL_PATH);
}

TEST_F(MppCtlTest, FileSizeAndPathLengthAreRefusedNotCut)
{
    // The largest file a control file can be is read; one byte more is refused (it was cut
    // and read in part), as is an empty one.
    struct Row {
        size_t size;
        int32_t rc;
        const char* why;
    } rows[] = {
        {MPP_CTL_MAX_FILE, 0, "the largest control file"},
        {MPP_CTL_MAX_FILE + 1, MPP_ERR_CTL_BAD, "one byte more"},
        {0, MPP_ERR_CTL_BAD, "an empty file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<uint8_t> b = two_node_file();
        b.resize(r.size, 0);
        EXPECT_EQ(load(b), r.rc);
        EXPECT_EQ(mpp_cfg_has_mppctl(), r.rc == 0 ? 1u : 0u);
    }

    // A path of 256 characters is taken whole; a 257th character is refused, not cut to
    // the 256 that name another file.
    std::vector<uint8_t> good = two_node_file();
    std::string name = dir_ + "/";
    name += std::string(256 - name.size(), 'c');
    ASSERT_EQ(name.size(), 256u);
    {
        FILE* f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(good.data(), 1, good.size(), f), good.size());
        fclose(f);
    }
    EXPECT_EQ(mpp_cfg_sys_init(name.c_str(), 1, 2), 0);
    EXPECT_EQ(sys()->n_node, 2);
    EXPECT_EQ(mpp_cfg_sys_init((name + "x").c_str(), 1, 2), MPP_ERR_CTL_PATH);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
    EXPECT_EQ(sys()->n_node, 0) << "nothing of the 256-character file was read";
    remove(name.c_str());
}

struct CtlNode {
    std::string svc;
    std::string inst;
    uint16_t seq;
};

// A control file of the given nodes in file order, error sites and maps, state 1, 2PC 1.
std::vector<uint8_t> ctl_file(const std::vector<CtlNode>& nodes, const std::vector<uint16_t>& errs,
                              uint16_t (*map_at)(int), uint16_t (*old_at)(int))
{
    const size_t body = 2 * errs.size() + 258 * nodes.size() + 40000;
    std::vector<uint8_t> b(1024 + body, 0);
    put16(b, 0, static_cast<uint16_t>(body));
    put16(b, 2, 1);
    b[4] = 1;
    put16(b, 5, static_cast<uint16_t>(nodes.size()));
    put16(b, 7, static_cast<uint16_t>(errs.size()));
    fix_sum(b);
    size_t p = 1024;
    for (uint16_t e : errs) {
        put16(b, p, e);
        p += 2;
    }
    for (const CtlNode& n : nodes) {
        put_text(b, p, n.svc);
        put_text(b, p + 128, n.inst);
        put16(b, p + 256, n.seq);
        p += 258;
    }
    for (int e = 0; e < 10000; e++)
        put16(b, p + 2 * e, map_at(e));
    p += 20000;
    for (int e = 0; e < 10000; e++)
        put16(b, p + 2 * e, old_at(e));
    return b;
}

uint16_t map_345(int e)
{
    return static_cast<uint16_t>(3 + e % 3);
}

uint16_t old_all_3(int)
{
    return 3;
}

std::vector<uint8_t> record_bytes(const mpp_cfg_sys* r)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
    return std::vector<uint8_t>(p, p + sizeof *r);
}

// A record that is loaded already: a file read over it is refused at some node or in its
// maps, and the record must stay byte for byte what it was (nodes, lists, maps, flags and
// the self node), however many nodes were taken before the refusal.
TEST_F(MppCtlTest, RefusedFileLeavesALoadedRecordAsItWas)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1, 2}, 1);
    mark_error(2);
    sys()->state = 2;
    sys()->failover_flag = 1;
    sys()->ctl_checksum = 0x5A;
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
        sys()->old_hash_map[e] = static_cast<uint16_t>(e % 2);
    ini_set_str_value(INI_P_INSTANCE_NAME, "epb");
    const std::vector<uint8_t> before = record_bytes(sys());

    const std::vector<CtlNode> good = {{"svcA", "EPA", 3}, {"svcB", "epb", 4}, {"svcC", "EPC", 5}};
    struct Case {
        const char* why;
        std::vector<CtlNode> nodes;
        size_t cut; // bytes taken off the end
        int32_t rc;
    };
    const Case cases[] = {
        {"first node: number not below MAX_EP_SITES",
         {{"svcA", "EPA", 64}, good[1], good[2]},
         0,
         MPP_ERR_SEQNO_MAX},
        {"first node: service name of another slot",
         {{"s2", "EPA", 3}, good[1], good[2]},
         0,
         INI_OTHER_ERR_REPEATED},
        {"middle node: instance name of the first",
         {good[0], {"svcB", "epa", 4}, good[2]},
         0,
         MPP_ERR_SAME_INST},
        {"middle node: number not below MAX_EP_SITES",
         {good[0], {"svcB", "EPB", 1000}, good[2]},
         0,
         MPP_ERR_SEQNO_MAX},
        {"last node: service name of the middle",
         {good[0], good[1], {"SVCB", "EPC", 5}},
         0,
         INI_OTHER_ERR_REPEATED},
        {"last node: instance name of the first",
         {good[0], good[1], {"svcC", "EPA", 5}},
         0,
         MPP_ERR_SAME_INST},
        {"old map cut short after every node", good, 1, MPP_ERR_CTL_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        memcpy(static_cast<void*>(sys()), before.data(), before.size()); // each row from the same record
        std::vector<uint8_t> b = ctl_file(c.nodes, {4}, map_345, old_all_3);
        b.resize(b.size() - c.cut);
        write("zvmpp.ctl", bytes_text(b));
        ConsoleCapture console;
        EXPECT_EQ(mpp_cfg_read_from_ctl(path_.c_str(), 1), c.rc);
        EXPECT_TRUE(record_bytes(sys()) == before) << "the record was changed";
        EXPECT_EQ(sys()->n_node, 3);
        EXPECT_STREQ(sys()->nodes[0].service_name, "S0");
        EXPECT_STREQ(sys()->nodes[0].inst_name, "EP0");
        EXPECT_EQ(sys()->order[0], 0);
        EXPECT_EQ(sys()->n_err, 1);
        EXPECT_EQ(sys()->err_sites[0], 2);
        EXPECT_EQ(mpp_cfg_get_self_seqno(), 1);
        EXPECT_EQ(sys()->state, 2);
        ASSERT_EQ(os_mutex2_try_enter(&mpp_cfg_sys_spin), 1);
        os_mutex2_exit(&mpp_cfg_sys_spin);
    }

    // The same file whole is taken: nodes in file order, the self node in the record
    // itself, error flags from the list, both maps, failover cleared.
    write("zvmpp.ctl", bytes_text(ctl_file(good, {4}, map_345, old_all_3)));
    ASSERT_EQ(mpp_cfg_read_from_ctl(path_.c_str(), 1), 0);
    EXPECT_EQ(sys()->n_node, 3);
    EXPECT_EQ(sys()->state, 1);
    EXPECT_EQ(sys()->twopc_flag, 1);
    EXPECT_EQ(sys()->failover_flag, 0);
    EXPECT_EQ(sys()->n_err, 1);
    EXPECT_EQ(sys()->err_sites[0], 4);
    const char* want_svc[] = {"svcA", "svcB", "svcC"};
    const char* want_inst[] = {"EPA", "EPB", "EPC"};
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        EXPECT_STREQ(sys()->nodes[j].service_name, want_svc[j]);
        EXPECT_STREQ(sys()->nodes[j].inst_name, want_inst[j]);
        EXPECT_EQ(sys()->nodes[j].ep_seqno, 3 + j);
        EXPECT_EQ(sys()->nodes[j].err_flag, j == 1 ? 1 : 0);
        EXPECT_EQ(sys()->order[j], 3 + j);
    }
    EXPECT_EQ(sys()->self, &sys()->nodes[1]) << "the self node lies in the record, not in a copy";
    EXPECT_EQ(sys()->hash_map[0], 3);
    EXPECT_EQ(sys()->hash_map[9998], 5);
    EXPECT_EQ(sys()->old_hash_map[9999], 3);
    EXPECT_EQ(sys()->loaded, 1u) << "the reader leaves the loaded flag alone";

    // The start-up load clears the record first: refused there, the record is the empty one.
    std::vector<uint8_t> bad = ctl_file(cases[4].nodes, {}, map_345, old_all_3);
    write("zvmpp.ctl", bytes_text(bad));
    ConsoleCapture console;
    EXPECT_EQ(mpp_cfg_sys_init(path_.c_str(), 1, 0), INI_OTHER_ERR_REPEATED);
    EXPECT_EQ(sys()->n_node, 0);
    EXPECT_EQ(sys()->nodes[0].ep_seqno, -1);
    EXPECT_EQ(sys()->nodes[0].service_name[0], '\0');
    EXPECT_EQ(mpp_cfg_get_self_seqno(), -1);
}

TEST_F(MppCtlTest, WriterLimits)
{
    // 98 nodes fill the 16-bit length: 258 x 98 + 40,000 = 65,284.
    rvi::compconf::mpp_cfg_sys_reset(sys());
    for (int s = 0; s < 98; s++) {
        mpp_cfg* n = &sys()->nodes[s];
        mpp_cfg_init(n, ("S" + std::to_string(s)).c_str());
        n->ep_seqno = static_cast<int16_t>(s);
        sys()->order[s] = static_cast<int16_t>(s);
    }
    sys()->n_node = 98;
    ASSERT_EQ(mpp_ctl_write_to_file(path_.c_str(), sys()), 0);
    std::vector<uint8_t> b = file();
    ASSERT_EQ(b.size(), 1024u + 65284u);
    EXPECT_EQ(b[0] | (b[1] << 8), 65284);
    EXPECT_EQ(b[5] | (b[6] << 8), 98);

    mpp_cfg_init(&sys()->nodes[98], "S98");
    sys()->nodes[98].ep_seqno = 98;
    sys()->order[98] = 98;
    sys()->n_node = 99;
    EXPECT_EQ(mpp_ctl_write_to_file(path_.c_str(), sys()), MPP_ERR_SEQNO);
    EXPECT_EQ(file(), b) << "the old file stays";

    // 98 nodes leave room for 125 error sites, not for 126.
    sys()->nodes[98].ep_seqno = -1;
    sys()->n_node = 98;
    for (int16_t e = 0; e < 126; e++)
        ASSERT_EQ(mpp_cfg_add_err_site(nullptr, e), 0);
    EXPECT_EQ(mpp_ctl_write_to_file(path_.c_str(), sys()), MPP_ERR_SEQNO);
    mpp_cfg_remove_err_site(125);
    EXPECT_EQ(mpp_ctl_write_to_file((dir_ + "/other.ctl").c_str(), sys()), 0);
    // Node records that do not match the node count.
    sys()->n_err = 0;
    sys()->n_node = 97;
    EXPECT_EQ(mpp_ctl_write_to_file(path_.c_str(), sys()), MPP_ERR_SEQNO);
    EXPECT_EQ(file(), b);
    sys()->n_node = 98;
    EXPECT_EQ(mpp_ctl_write_to_file((dir_ + "/no/zvmpp.ctl").c_str(), sys()), MPP_ERR_CTL_PATH);
}

TEST_F(MppCtlTest, AddingAnEpGivesItEveryThirdBucket)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1}, 0);
    std::vector<uint16_t> before(sys()->hash_map, sys()->hash_map + MPP_HASH_MAP_SIZE);
    add_mail("M9", "EPNEW", "h9", 7009);
    int16_t ep = 99;
    EXPECT_EQ(mpp_cfg_sys_add("SNEW", "epnew", dir_.c_str(), &ep), 0);
    EXPECT_EQ(ep, 2);
    int moved = 0;
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++) {
        if (e >= 2 && (e - 2) % 3 == 0) {
            EXPECT_EQ(sys()->hash_map[e], 2) << e;
            moved++;
        } else {
            EXPECT_EQ(sys()->hash_map[e], before[e]) << e;
        }
    }
    EXPECT_EQ(moved, 3333);
    EXPECT_EQ(sys()->hash_map[9998], 2);
    EXPECT_EQ(sys()->n_node, 3);
    EXPECT_EQ(sys()->order[2], 2);
    EXPECT_STREQ(sys()->nodes[2].inst_name, "EPNEW");
    // The file in the given directory holds the new state.
    std::vector<uint8_t> b = file();
    std::vector<mpp_cfg_sys> copies(1);
    mpp_cfg_sys& copy = copies[0];
    rvi::compconf::mpp_cfg_sys_reset(&copy);
    ASSERT_EQ(rvi::compconf::mpp_ctl_decode(b.data(), b.size(), &copy, 0, "x"), 0);
    EXPECT_EQ(copy.n_node, 3);
    EXPECT_EQ(memcmp(copy.hash_map, sys()->hash_map, sizeof copy.hash_map), 0);

    struct Case {
        const char* why;
        const char* svc;
        const char* inst;
        int32_t rc;
    };
    const std::string long_inst(129, 'i');
    for (const Case& c : {Case{"repeated service", "s0", "EPNEW2", MPP_ERR_SAME_SERVICE},
                          Case{"repeated instance", "SX", "ep1", MPP_ERR_SAME_INST},
                          Case{"no mail site", "SX", "NOBODY", MPP_ERR_NOT_MAL},
                          Case{"empty service", "", "EP1", INI_OTHER_ERR_VALUE},
                          Case{"instance of 129 bytes", "SX", long_inst.c_str(), INI_OTHER_ERR_VALUE}}) {
        SCOPED_TRACE(c.why);
        add_mail("MX", "EPNEW2", "hx", 7100);
        EXPECT_EQ(mpp_cfg_sys_add(c.svc, c.inst, dir_.c_str(), &ep), c.rc);
        EXPECT_EQ(sys()->n_node, 3);
    }
}

TEST_F(MppCtlTest, RemovingAnEpDealsItsBucketsInOrderListTurn)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({4, 1, 2}, 4);
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
        sys()->hash_map[e] = e % 2 == 0 ? 1 : (e % 4 == 1 ? 4 : 2);
    EXPECT_EQ(mpp_cfg_remove_site("ep4"), MPP_ERR_INST_NAME) << "the self node";
    EXPECT_EQ(mpp_cfg_remove_site("EP7"), MPP_ERR_INST_NAME);
    ASSERT_EQ(mpp_cfg_remove_site("ep1"), 0);
    // The last order entry moved into the vacated place: the usable list is 4, 2.
    EXPECT_EQ(sys()->n_node, 2);
    EXPECT_EQ(sys()->order[0], 4);
    EXPECT_EQ(sys()->order[1], 2);
    EXPECT_EQ(sys()->order[2], -1);
    EXPECT_EQ(sys()->nodes[1].ep_seqno, -1);
    for (int e = 0; e < 16; e += 2)
        EXPECT_EQ(sys()->hash_map[e], e % 4 == 0 ? 4 : 2) << e;
    for (int e = 1; e < 16; e += 2)
        EXPECT_EQ(sys()->hash_map[e], e % 4 == 1 ? 4 : 2) << e;
    // Written to the default path.
    std::vector<uint8_t> b = file();
    std::vector<mpp_cfg_sys> copies(1);
    mpp_cfg_sys& copy = copies[0];
    rvi::compconf::mpp_cfg_sys_reset(&copy);
    ASSERT_EQ(rvi::compconf::mpp_ctl_decode(b.data(), b.size(), &copy, 0, "x"), 0);
    EXPECT_EQ(copy.n_node, 2);
    EXPECT_EQ(memcmp(copy.hash_map, sys()->hash_map, sizeof copy.hash_map), 0);
}

TEST_F(MppCtlTest, OutOfServiceTwiceIsOnceAndErrorSitesRebuild)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1, 2}, 0);
    ConsoleCapture console;
    ASSERT_EQ(mpp_cfg_del_err_site(1), 0);
    std::vector<uint16_t> once(sys()->hash_map, sys()->hash_map + MPP_HASH_MAP_SIZE);
    std::vector<uint8_t> file_once = file();
    EXPECT_EQ(mpp_cfg_del_err_site(1), 0);
    EXPECT_EQ(std::vector<uint16_t>(sys()->hash_map, sys()->hash_map + MPP_HASH_MAP_SIZE), once);
    EXPECT_EQ(file(), file_once);
    EXPECT_EQ(sys()->n_err, 1);
    EXPECT_EQ(sys()->nodes[1].err_flag, 1);
    EXPECT_EQ(console.text(), "delete inst :1\n");
    // Buckets of EP 1 (entries 1, 4, 7, ...) went to 0 and 2 in turn.
    EXPECT_EQ(once[1], 0);
    EXPECT_EQ(once[4], 2);
    EXPECT_EQ(once[7], 0);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 0);
    EXPECT_EQ(mpp_cfg_get_n_site(), 2);

    // From the old map the rebuilds give the same result.
    mpp_cfg_recv_fast_hashmap_ex();
    EXPECT_EQ(std::vector<uint16_t>(sys()->hash_map, sys()->hash_map + MPP_HASH_MAP_SIZE), once);
    EXPECT_EQ(sys()->nodes[1].err_flag, 1);
    mpp_cfg_hashmap_delete_err_sites(nullptr);
    EXPECT_EQ(std::vector<uint16_t>(sys()->hash_map, sys()->hash_map + MPP_HASH_MAP_SIZE), once);
    mpp_cfg_recv_hashmap_old_hashmap(nullptr);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);
    mpp_cfg_del_err_site(2);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 0);
    mpp_cfg_sync_hashmap_old_hashmap();
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);

    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 2), -1);
    EXPECT_EQ(mpp_cfg_remove_err_site(1), 0);
    EXPECT_EQ(sys()->n_err, 1);
    EXPECT_EQ(sys()->err_sites[0], 2);
    EXPECT_EQ(sys()->err_sites[1], -1);
    EXPECT_EQ(sys()->nodes[1].err_flag, 0);
    EXPECT_EQ(mpp_cfg_remove_err_site(7), 0) << "not listed";
}

TEST(MppMaps, BuildingAndMovingBuckets)
{
    std::vector<uint16_t> map(MPP_HASH_MAP_SIZE, 0), scratch(MPP_HASH_MAP_SIZE, 0);
    const uint16_t sites[] = {7, 3, 5};
    mpp_cfg_hash_map_init(3, sites, MPP_HASH_MAP_SIZE, scratch.data(), map.data());
    EXPECT_EQ(map[0], 7);
    EXPECT_EQ(map[4], 3);
    EXPECT_EQ(map[9999], 7);

    // Two new EPs after three: in every group of five the last two entries.
    const uint16_t fresh[] = {8, 9};
    mpp_cfg_hashmap_add_multi_sites(2, fresh, 3, map.data());
    EXPECT_EQ(map[0], 7);
    EXPECT_EQ(map[2], 5);
    EXPECT_EQ(map[3], 8);
    EXPECT_EQ(map[4], 9);
    EXPECT_EQ(map[8], 8);
    EXPECT_EQ(map[9999], 9);

    // One counter over the whole map for several error sites.
    std::vector<uint16_t> m2 = {7, 3, 5, 3, 7, 1};
    m2.resize(MPP_HASH_MAP_SIZE, 1);
    const int16_t errs[] = {3, 7};
    const uint16_t usable[] = {1, 5};
    mpp_cfg_hashmap_delete_multi_sites_low(2, errs, 2, usable, m2.data());
    EXPECT_EQ(m2[0], 1);
    EXPECT_EQ(m2[1], 5);
    EXPECT_EQ(m2[2], 5);
    EXPECT_EQ(m2[3], 1);
    EXPECT_EQ(m2[4], 5);
    // No usable EP: nothing moves.
    std::vector<uint16_t> m3(MPP_HASH_MAP_SIZE, 3);
    mpp_cfg_hashmap_delete_one_site_low(3, 0, usable, m3.data());
    EXPECT_EQ(m3[0], 3);
}

TEST_F(MppCtlTest, MailNumbersByHashFold)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1, 2}, 0); // mail numbers 0, 1, 2
    const uint32_t folds[] = {0, 10001, 20002, 5};
    uint16_t out[4];
    mpp_cfg_get_mal_site_arr_by_hash_map(0, 4, folds, out, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[3], 2);
    mpp_cfg_get_mal_site_arr_by_hash_map(2, 4, folds, out, 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[1], 1);
    mpp_cfg_get_mal_site_arr_by_hash_map(1, 4, folds, out, 1);
    EXPECT_EQ(out[1], 0);
}

void die_before_write(size_t, size_t)
{
    _exit(9);
}

TEST_F(MppCtlTest, InterruptedFlushLeavesTheOldFile)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1, 2}, 0);
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    const std::vector<uint8_t> before = file();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        mpp_cfg_del_err_site(1);
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(file(), before);
}

} // namespace

} // namespace rvi_t_mpp_ctl_test
