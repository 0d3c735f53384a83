// The address grammar, the server list and the resolution of server texts through the
// service file.

#include "rvi/rvi_resolve.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_svc_resolve_test { // own names: the test programs are unity builds

namespace {

using svctest::SvcModule;

// Tests server text parsing at three levels: one address piece, the growing server list, and a
// whole text resolved against a service file. The grammar and list tests call the functions
// directly; the SvcResolve tests first call start() to restart the module from a service file of
// their own. A resolve that succeeds with a lock argument returns holding the service-list lock
// shared, so the test unlocks it before going on. In all of them 70000 means success and -70064 a
// refused text.
struct GrammarRow {
    std::string text;
    int32_t result;
    const char* host;
    int32_t port;
    const char* why;
};

TEST(SvcGrammar, OnePiece)
{
    // The two lengths lie on either side of the longest host accepted. They are named locals
    // because some rows keep only c_str() pointers to them, which must stay valid while the rows
    // are read.
    const std::string h128(128, 'h');
    const std::string h129(129, 'h');
    // A port of -1 means none was given, which keeps it apart from a real port 0. In refused rows
    // the host and port are fillers that are not compared.
    const GrammarRow rows[] = {
        {"db1", 70000, "db1", -1, "a bare name has no port"},
        {"db1:5237", 70000, "db1", 5237, "name and port"},
        {"10.0.0.1:5237", 70000, "10.0.0.1", 5237, "IPv4 and port"},
        {"[fe80::1%eth0]:5236", 70000, "fe80::1%eth0", 5236, "bracketed IPv6 with a zone id"},
        {"[fe80::1]", 70000, "fe80::1", -1, "bracketed IPv6 without a port"},
        {"fe80::1", -70064, "", -1, "unbracketed IPv6: the host ends at the first ':'"},
        {"host:", -70064, "", -1, "a ':' without a port"},
        {"host:123456", -70064, "", -1, "six digits"},
        {"host:12a", -70064, "", -1, "a letter in the port"},
        {"host: 5236", -70064, "", -1, "a blank before the port"},
        {"host:5236   ", 70000, "host", 5236, "blanks after the port are trimmed"},
        {"   host  ", 70000, "host", -1, "blanks around a bare host are trimmed"},
        {"host :1", 70000, "host ", 1, "with a ':' the host is taken as written"},
        {"host:65535", 70000, "host", 65535, "the largest port is a port, not 'none'"},
        {"host:65536", -70064, "", -1, "a port above 65535 would wrap in 16 bits"},
        {"host:99999", -70064, "", -1, "five digits that do not fit 16 bits"},
        {"host:00080", 70000, "host", 80, "leading zeros within five digits"},
        {"host:0", 70000, "host", 0, "port 0 is digits"},
        {"", -70064, "", -1, "empty"},
        {"    ", -70064, "", -1, "only blanks"},
        {":5236", -70064, "", -1, "no host before the ':'"},
        {"[]:5236", -70064, "", -1, "empty brackets"},
        {"[fe80::1", -70064, "", -1, "no closing bracket"},
        {"[fe80::1]x", -70064, "", -1, "text after the bracket"},
        {"[fe80::1] ", -70064, "", -1, "a blank after the bracket"},
        {"[fe80::1]:", -70064, "", -1, "bracket and ':' without a port"},
        {h128, 70000, h128.c_str(), -1, "a host of 128 bytes"},
        {h129, -70064, "", -1, "a host of 129 bytes"},
        {"[" + h128 + "]:1", 70000, h128.c_str(), 1, "a bracketed host of 128 bytes"},
        {"[" + h129 + "]:1", -70064, "", -1, "a bracketed host of 129 bytes"},
        {std::string("ho\0st:1", 7), -70064, "", -1, "a NUL inside the host"},
    };
    for (const GrammarRow& r : rows) {
        char host[RVI_SVR_HOST_MAX + 1];
        // No row expects 12345, so a success that leaves the port unwritten fails the comparison.
        int32_t port = 12345;
        // The length is passed separately so that the row with a NUL reaches the parser with all 7
        // bytes; measured with strlen it would be just "ho", a valid host.
        int32_t got = rvi_resolve_host_port(r.text.data(), static_cast<uint32_t>(r.text.size()), host, &port);
        EXPECT_EQ(got, r.result) << r.why;
        if (got == 70000) {
            EXPECT_STREQ(host, r.host) << r.why;
            EXPECT_EQ(port, r.port) << r.why;
        }
    }
}

TEST(SvcGrammar, SixteenBitPortCellTakesThePortsBitsAndNothingMore)
{
    // The form with a 16-bit port cell: the port's 16 bits (52360 reads back as a u16), -1 for
    // none, and 65535, which the cell could not tell from none, refused.  The cell is written
    // as two bytes: the bytes around it stay.
    struct Row {
        const char* text;
        int32_t result;
        int32_t port; /* as a u16, or -1 */
        const char* why;
    };
    const Row rows[] = {
        {"host:5236", 70000, 5236, "an ordinary port"},
        {"host:52360", 70000, 52360, "a port above 32,767 keeps its 16 bits"},
        {"host", 70000, -1, "no port"},
        {"host:65535", -70064, -1, "the one port the cell cannot carry"},
        {"host:65536", -70064, -1, "out of range as in the wide form"},
    };
    for (const Row& r : rows) {
        char host[RVI_SVR_HOST_MAX + 1];
        // Only the middle cell is handed over. A 32-bit write through it would spill into cells[2]
        // and change 0x5A5A, and 0x1111 left in place would show that nothing was written.
        int16_t cells[3] = {0x5A5A, 0x1111, 0x5A5A};
        int32_t got = rvi_resolve_ip_port(r.text, static_cast<uint32_t>(strlen(r.text)), host, &cells[1]);
        EXPECT_EQ(got, r.result) << r.why;
        EXPECT_EQ(cells[0], 0x5A5A) << r.why;
        EXPECT_EQ(cells[2], 0x5A5A) << r.why;
        // Refused rows also carry -1, so the cell must read -1 after a failure too. For the others
        // the cast undoes the sign: 52360 is held as -13176 and reads back as 52360.
        if (r.port == -1)
            EXPECT_EQ(cells[1], -1) << r.why;
        else
            EXPECT_EQ(static_cast<uint16_t>(cells[1]), r.port) << r.why;
        if (got == 70000)
            EXPECT_STREQ(host, "host") << r.why;
    }
}

// Adds five servers to a list with two inline slots, so it moves to the heap at the third and
// grows again at the fifth, then checks that entries and marks came along and that a reset returns
// to inline storage.
TEST(SvcServerList, GrowsInStepsOfTwoWithMarksAfterEntries)
{
    // The heap block holds n entries of 130 + 2 bytes, then n marks.
    static_assert(sizeof(rvi_svr_ent) == 132);
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    EXPECT_EQ(lst.capacity, 2u);
    // While inline, ents points into the list object itself, so a bytewise copy of the list would
    // still point at the original's entries.
    EXPECT_EQ(lst.ents, lst.inl);
    const uint32_t caps[] = {2, 2, 4, 4, 6};
    for (uint32_t i = 0; i < 5; i++) {
        std::string host = "h" + std::to_string(i);
        // Entry 1 passes -1 and takes the default 5236; entry 0 passes port 0, which is kept as a
        // real port and not replaced by the default.
        ASSERT_EQ(rvi_set_ip_info(&lst, host.c_str(), i == 1 ? -1 : static_cast<int32_t>(i), 5236), 70000);
        EXPECT_EQ(lst.capacity, caps[i]) << i;
        if (i == 2)
            lst.marks[2] = 1; // a mark set while building survives the next growth
    }
    ASSERT_EQ(lst.count, 5u);
    EXPECT_NE(lst.ents, lst.inl);
    // With a capacity of 6 the marks start 6 * 132 = 792 bytes into the block. At capacity 4 they
    // started at 528, so growing has to move them as well as the entries.
    EXPECT_EQ(lst.marks, reinterpret_cast<uint8_t*>(lst.ents) + 6 * sizeof(rvi_svr_ent));
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(std::string(lst.ents[i].host), "h" + std::to_string(i));
        EXPECT_EQ(lst.ents[i].port, i == 1 ? 5236 : i);
        EXPECT_EQ(lst.marks[i], i == 2 ? 1 : 0);
    }
    // A port out of range or a host too long is refused before anything is added: the count stays
    // at 5.
    EXPECT_EQ(rvi_set_ip_info(&lst, "h", 65536, 5236), -70064);
    EXPECT_EQ(rvi_set_ip_info(&lst, std::string(129, 'h').c_str(), 1, 5236), -70064);
    EXPECT_EQ(lst.count, 5u);
    rvi_reset_con_svc(&lst);
    EXPECT_EQ(lst.count, 0u);
    EXPECT_EQ(lst.capacity, 2u);
    EXPECT_EQ(lst.ents, lst.inl);
    EXPECT_EQ(lst.marks, lst.inl_marks);
}

// A list that is only zeroed, without rvi_svr_lst_init, has null pointers and capacity 0. Both a
// reset and a first add must cope with that, the add by setting up the inline storage itself.
TEST(SvcServerList, ZeroedListIsEmpty)
{
    rvi_svr_lst lst;
    memset(&lst, 0, sizeof lst);
    rvi_reset_con_svc(&lst); // nothing to free
    // Zeroed again so the add starts from all zeros and not from whatever state the reset left.
    memset(&lst, 0, sizeof lst);
    ASSERT_EQ(rvi_set_ip_info(&lst, "a", 1, 5236), 70000);
    EXPECT_EQ(lst.count, 1u);
    EXPECT_EQ(lst.ents, lst.inl);
    rvi_reset_con_svc(&lst);
}

// Tells whether anyone holds the service-list lock, in shared mode too, despite the name: it tries
// for the write lock without waiting, which fails even when the holder is a reader on this same
// thread.
bool write_locked()
{
    if (pthread_rwlock_trywrlock(&rvi_module.svc_rw_lock.lock) != 0)
        return true;
    // The probe gives the lock straight back, or the next resolve would find it held.
    pthread_rwlock_unlock(&rvi_module.svc_rw_lock.lock);
    return false;
}

struct ResolveRow {
    std::string text;
    int32_t result;
    const char* service; // the node handed back, null for none
    // Expected entries in list order, with default ports already filled in; empty for refused
    // texts.
    std::vector<std::pair<std::string, uint16_t>> servers;
    const char* why;
};

class SvcResolve : public SvcModule {};

TEST_F(SvcResolve, ServerTexts)
{
    // The "big" service has five servers so that resolving it also takes the list past its two
    // inline slots.
    start("db1=(a:1,b:2)\n"
          "db2=(a:1,b:2,)\n"
          "db3=(a:1,,b:2)\n"
          "db4=(a:1, ,b:2)\n"
          "db5=([fe80::1%eth0]:5236, 10.0.0.1)\n"
          "db6=(a:1,b:x)\n"
          "big=(h1:1,h2:2,h3:3,h4:4,h5)\n");
    const ResolveRow rows[] = {
        {"db1", 70000, "db1", {{"a", 1}, {"b", 2}}, "a service resolves to its list"},
        {"DB1", 70000, "db1", {{"a", 1}, {"b", 2}}, "service names ignore case"},
        {"db1:5237", 70000, "db1", {{"a", 1}, {"b", 2}}, "a port after a service name is ignored"},
        {"db2", 70000, "db2", {{"a", 1}, {"b", 2}}, "an empty text after the last ','"},
        {"db3", -70064, nullptr, {}, "an empty piece inside the list"},
        {"db4", -70064, nullptr, {}, "a piece of blanks inside the list"},
        {"db5", 70000, "db5", {{"fe80::1%eth0", 5236}, {"10.0.0.1", 4000}}, "bracketed and default port"},
        {"db6", -70064, nullptr, {}, "a piece that does not parse"},
        {"big", 70000, "big", {{"h1", 1}, {"h2", 2}, {"h3", 3}, {"h4", 4}, {"h5", 4000}}, "five servers"},
        {"10.0.0.1:5237", 70000, nullptr, {{"10.0.0.1", 5237}}, "a plain address"},
        {"[fe80::1%eth0]:5236", 70000, nullptr, {{"fe80::1%eth0", 5236}}, "a bracketed address"},
        {"fe80::1", -70064, nullptr, {}, "an unbracketed IPv6 address"},
        {"host", 70000, nullptr, {{"host", 4000}}, "a host without a port takes the default"},
        {"host:65535", 70000, nullptr, {{"host", 65535}}, "65535 is kept"},
        {"host:65536", -70064, nullptr, {}, "65536 is refused"},
        {"db1.x:5", 70000, nullptr, {{"db1.x", 5}}, "a '.' in the host: not a service"},
        {std::string(129, 'h'), -70064, nullptr, {}, "a server text over 128 bytes"},
    };
    for (const ResolveRow& r : rows) {
        rvi_svr_lst lst;
        rvi_svr_lst_init(&lst);
        // Non-null junk in both outputs shows that the resolve writes them itself: both null on
        // failure, and a null node for a plain address.
        os_rwlock* lock = reinterpret_cast<os_rwlock*>(1);
        svc_node* node = reinterpret_cast<svc_node*>(1);
        int32_t got = rvi_resolve_svc_name(&lst, r.text.c_str(), 4000, &lock, &node);
        EXPECT_EQ(got, r.result) << r.why;
        if (got != 70000) {
            EXPECT_EQ(lock, nullptr) << r.why;
            EXPECT_EQ(node, nullptr) << r.why;
            EXPECT_FALSE(write_locked()) << r.why << ": the lock is released on failure";
            EXPECT_EQ(lst.count, 0u) << r.why;
            continue;
        }
        // A plain address also returns with the lock held, so a caller unlocks after every success
        // and need not look at the node first.
        EXPECT_EQ(lock, &rvi_module.svc_rw_lock) << r.why;
        EXPECT_TRUE(write_locked()) << r.why << ": the list stays read-locked";
        // The node is read before the unlock because it belongs to the service list that the lock
        // protects.
        if (r.service == nullptr)
            EXPECT_EQ(node, nullptr) << r.why;
        else if (node == nullptr)
            ADD_FAILURE() << r.why << ": no node";
        else
            EXPECT_STREQ(node->name, r.service) << r.why;
        // The entries hold their host bytes themselves, so the list can still be checked once the
        // lock is gone.
        os_rwlock_s_unlock(lock);
        EXPECT_STREQ(lst.name, r.text.c_str()) << r.why;
        // Stops here on a wrong count, since the loop below would otherwise index past the
        // entries.
        ASSERT_EQ(lst.count, r.servers.size()) << r.why;
        for (size_t i = 0; i < r.servers.size(); i++) {
            EXPECT_EQ(lst.ents[i].host, r.servers[i].first) << r.why;
            EXPECT_EQ(lst.ents[i].port, r.servers[i].second) << r.why;
            EXPECT_EQ(lst.marks[i], 0) << r.why;
        }
        rvi_reset_con_svc(&lst);
    }
}

TEST_F(SvcResolve, EmptyAddressListIsRefused)
{
    start("db1=()\n");
    // The reader may or may not keep a service with an empty value; either way the text
    // cannot resolve to a server list.
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    os_rwlock* lock = nullptr;
    svc_node* node = nullptr;
    int32_t r = rvi_resolve_svc_name(&lst, "db1", 5236, &lock, &node);
    // Looks up whether the service was kept, to choose the outcome to expect. If it was not, "db1"
    // resolves as a plain host and the lock comes back held, so that branch has to release it.
    if (rvi_find_conf_server_val("db1") != nullptr) {
        EXPECT_EQ(r, -70064);
    } else {
        ASSERT_EQ(r, 70000); // a plain host named db1
        os_rwlock_s_unlock(lock);
        EXPECT_EQ(node, nullptr);
    }
    rvi_reset_con_svc(&lst);
}

// With a null lock argument the resolve releases the lock before it returns. A node would then be
// unprotected, so null is handed out even though db1 is a service; the server list is still
// filled.
TEST_F(SvcResolve, NoLockWantedNoNodeHandedOut)
{
    start("db1=(a:1)\n");
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    svc_node* node = reinterpret_cast<svc_node*>(1);
    ASSERT_EQ(rvi_resolve_svc_name(&lst, "db1", 5236, nullptr, &node), 70000);
    EXPECT_EQ(node, nullptr);
    EXPECT_FALSE(write_locked());
    EXPECT_EQ(lst.count, 1u);
    rvi_reset_con_svc(&lst);
}

} // namespace

}  // namespace rvi_t_svc_resolve_test
