// The MPP encodings: the compact form laid out by hand, its periodic map, the full form
// with and without mail sites, the size bound and hostile input.
#include "compconf/mpp_cfg_enc.h"
#include "compconf/mpp_ctl.h"
#include "mpp_test_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_mpp_enc_test { // own names: the test programs are unity builds

namespace {

using mpptest::MppTest;

// Checks the compact and the full byte encoding of the MPP record against bytes laid out by hand,
// round trips and spoiled input. A test fills the process record that sys() returns, encodes it,
// and decodes the bytes into a heap record or back into the process record. Both forms share
// header and node entries; then the compact one carries one period of the map and the full one the
// old map followed by the current one. A full decode can also move the process's self pointer and
// mail sites, so tests reset or restore these between steps.
mpp_cfg_sys* sys()
{
    return mpp_cfg_sys_get();
}

// A heap record of the fresh layout.
struct Rec {
    // Two maps of 10,000 two-byte entries besides the node slots make the record too large to keep
    // several on the stack, hence the one-element vector.
    std::vector<mpp_cfg_sys> v = std::vector<mpp_cfg_sys>(1);
    // Two fresh records must come out byte for byte equal, because the tests compare whole records
    // with memcmp.
    Rec() { rvi::compconf::mpp_cfg_sys_reset(&v[0]); }
    mpp_cfg_sys* operator->() { return &v[0]; }
    mpp_cfg_sys* get() { return &v[0]; }
};

// Returns the process record in the full form, cut to its true length. The buffer is first sized
// by the upper bound from mpp_cfg_calc_encode_space, and pos then tells how much of it was used.
// With with_mail at 1 the node entries carry their mail sites too.
std::vector<uint8_t> encode_full(int32_t with_mail)
{
    std::vector<uint8_t> buf(mpp_cfg_calc_encode_space(with_mail));
    uint32_t pos = 0;
    // EXPECT rather than ASSERT: gtest's ASSERT macros leave with a plain return, which does not
    // compile in a function that returns a vector.
    EXPECT_EQ(mpp_cfg_ep_info_encode(buf.data(), &pos, with_mail), 0);
    buf.resize(pos);
    return buf;
}

TEST_F(MppTest, OneNodeCompactByHand)
{
    lay_out({3});
    // The 0xEE fill makes a byte that the encoder counts but does not write stand out from the
    // many zeros expected below.
    std::vector<uint8_t> buf(64, 0xEE);
    uint32_t len = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(sys(), buf.data(), &len), 0);
    // Numbers are little-endian and names carry a two-byte length without a terminator. The header
    // takes 8 bytes, the node entry 2 + 4 + 5 + 4 = 15 and the map 2, so 25 in all.
    const std::vector<uint8_t> want = {
        0, 0,                // state
        1, 0,                // node count
        0,                   // 2PC
        0, 0,                // error sites
        0,                   // failover
        3, 0,                // sequence number
        2, 0, 'S', '3',      // service name
        3, 0, 'E', 'P', '3', // instance name
        0, 0, 0,   0,        // error flag
        3, 0,                // the one map entry
    };
    ASSERT_EQ(len, want.size());
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), want);
    EXPECT_EQ(mpp_cfg_sys_calc_simple_len(sys()), len);

    Rec r;
    ASSERT_EQ(mpp_cfg_sys_decode_simple_n(want.data(), static_cast<uint32_t>(want.size()), nullptr, r.get()),
              0);
    Rec whole;
    // This form is given no length and has to find the end from the counts and name lengths in the
    // bytes. The vector holds just those 25 bytes, so reading further would leave its contents.
    ASSERT_EQ(mpp_cfg_sys_decode_simple(want.data(), nullptr, whole.get()), 0) << "from exactly its bytes";
    EXPECT_EQ(memcmp(whole.get(), r.get(), sizeof(mpp_cfg_sys)), 0);
    EXPECT_EQ(r->n_node, 1);
    EXPECT_EQ(r->order[0], 3);
    EXPECT_STREQ(r->nodes[3].service_name, "S3");
    EXPECT_STREQ(r->nodes[3].inst_name, "EP3");
    // The process does have a mail site for EP3, made by lay_out, but the compact decode does not
    // link it. The full decode does look sites up by instance name.
    EXPECT_EQ(r->nodes[3].mal, nullptr);
    // One entry on the wire is a period of one, so it fills all 10,000 places, and the decoder
    // sets the old map to the same values.
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++) {
        ASSERT_EQ(r->hash_map[e], 3) << e;
        ASSERT_EQ(r->old_hash_map[e], 3) << e;
    }
}

TEST_F(MppTest, ThreeNodesCompactRepeatWithPeriodSix)
{
    lay_out({0, 1, 2});
    // A decoder that repeated after three entries would put 2 at index 3, where this pattern has
    // 1. As 10,000 = 6 x 1,666 + 4, the last period is also cut short: index 9,999 takes start[3].
    const uint16_t start[] = {2, 0, 1, 1, 0, 2};
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
        sys()->hash_map[e] = start[e % 6];
    sys()->state = 2;
    // Adds node 1 to the error list and sets its error flag. It has to come before the length is
    // calculated, since an error site adds two bytes to the encoding.
    mpp_cfg_add_err_site(nullptr, 1);
    std::vector<uint8_t> buf(mpp_cfg_sys_calc_simple_len(sys()));
    uint32_t len = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(sys(), buf.data(), &len), 0);
    ASSERT_EQ(len, buf.size());
    // 8 + 2 x 1 error site + 3 x (10 + 2 + 3) + 2 x 6 map entries.
    EXPECT_EQ(len, 8u + 2u + 45u + 12u);
    Rec r;
    ASSERT_EQ(mpp_cfg_sys_decode_simple_n(buf.data(), len, nullptr, r.get()), 0);
    EXPECT_EQ(r->state, 2);
    EXPECT_EQ(r->n_err, 1);
    EXPECT_EQ(r->err_sites[0], 1);
    EXPECT_EQ(r->nodes[1].err_flag, 1);
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
        ASSERT_EQ(r->hash_map[e], start[e % 6]) << e;
    // The sender's two maps differ here: its old map still starts 0, 1, 2 from lay_out. The
    // compact form carries the current map alone, and the decoder copies that into both.
    EXPECT_EQ(memcmp(r->hash_map, r->old_hash_map, sizeof r->hash_map), 0);
}

TEST_F(MppTest, CompactFormStopsAtOneHundredNodes)
{
    rvi::compconf::mpp_cfg_sys_reset(sys());
    for (int s = 0; s < 101; s++) {
        // Slots 0 to 100 are filled once; the two encodings below differ just in n_node, so the
        // node count alone decides between refusal and success.
        mpp_cfg_init(&sys()->nodes[s], ("S" + std::to_string(s)).c_str());
        sys()->nodes[s].ep_seqno = static_cast<int16_t>(s);
    }
    sys()->n_node = 101;
    std::vector<uint8_t> buf(200000, 0xEE);
    // The odd start value 77 shows that a refused encode leaves the length alone, and that a
    // successful one overwrites it instead of adding to it.
    uint32_t len = 77;
    EXPECT_EQ(mpp_cfg_sys_encode_simple(sys(), buf.data(), &len), MPP_ERR_SEQNO);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(buf[0], 0xEE) << "nothing written";
    sys()->n_node = 100;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(sys(), buf.data(), &len), 0);
    EXPECT_EQ(len, mpp_cfg_sys_calc_simple_len(sys()));
    Rec r;
    EXPECT_EQ(mpp_cfg_sys_decode_simple_n(buf.data(), len, nullptr, r.get()), 0);
    // A header that claims 101 nodes is refused, whatever follows.
    buf[2] = 101;
    // Offset 2 is the low byte of the node count, whose high byte is 0 for 100 as for 101. The
    // whole 200,000-byte buffer is offered, so the refusal cannot come from too few bytes.
    EXPECT_EQ(mpp_cfg_sys_decode_simple_n(buf.data(), static_cast<uint32_t>(buf.size()), nullptr, r.get()),
              MPP_ENC_BAD);
}

TEST_F(MppTest, FullDecodePlacesNodesBySequenceNumber)
{
    // Sent from a record that keeps file order: slot 0 holds EP 7, slot 1 EP 3.
    rvi::compconf::mpp_cfg_sys_reset(sys());
    const int seqs[] = {7, 3};
    for (int i = 0; i < 2; i++) {
        mpp_cfg* n = &sys()->nodes[i];
        mpp_cfg_init(n, ("S" + std::to_string(seqs[i])).c_str());
        snprintf(n->inst_name, sizeof n->inst_name, "EP%d", seqs[i]);
        n->ep_seqno = static_cast<int16_t>(seqs[i]);
        // The slots deliberately disagree with the sequence numbers: EP 7 sits in slot 0. The wire
        // carries the numbers, so the receiver can put the nodes elsewhere.
        sys()->order[i] = static_cast<int16_t>(seqs[i]);
    }
    sys()->n_node = 2;
    sys()->failover_flag = 1;
    sys()->twopc_flag = 1;
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++) {
        // Even entries lead to 7 in both maps, so an odd entry is needed to tell the current map
        // (3) from the old one (7).
        sys()->hash_map[e] = e % 2 == 0 ? 7 : 3;
        sys()->old_hash_map[e] = 7;
    }
    const std::vector<uint8_t> bytes = encode_full(0);
    EXPECT_EQ(bytes.size(), 8u + 2u * (10u + 2u + 3u) + 40000u);
    // The old map travels first.
    EXPECT_EQ(bytes[8 + 30], 7);
    // Offset 20,040 skips the header, two entries of 15 bytes, the 20,000-byte old map and one
    // entry. That makes it the low byte of hash_map[1].
    EXPECT_EQ(bytes[8 + 30 + 20000 + 2], 3);

    // The bytes were encoded without mail sites, so the decoder links nodes to the process's own
    // sites by instance name. EP3 finds this one; EP7 has none and gets a null link.
    mal_cfg* m3 = add_mail("M3", "EP3", "h3", 7003);
    // The name is given in lower case and still has to lead to EP3 when the decoder looks for the
    // process's own node.
    ini_set_str_value(INI_P_INSTANCE_NAME, "ep3");
    rvi::compconf::mpp_cfg_sys_reset(sys());
    sys()->order[0] = 42; // the order list stays as it was
    ASSERT_EQ(mpp_cfg_ep_info_decode_n(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_STREQ(sys()->nodes[7].service_name, "S7");
    EXPECT_STREQ(sys()->nodes[3].inst_name, "EP3");
    // Slot 0 held a node at the sender but stays unused here, as no sequence number 0 was sent.
    EXPECT_EQ(sys()->nodes[0].ep_seqno, -1);
    EXPECT_EQ(sys()->nodes[3].mal, m3);
    EXPECT_EQ(sys()->nodes[7].mal, nullptr);
    EXPECT_EQ(sys()->self, &sys()->nodes[3]);
    EXPECT_EQ(sys()->order[0], 42);
    EXPECT_EQ(sys()->failover_flag, 1);
    EXPECT_EQ(sys()->twopc_flag, 1);
    EXPECT_EQ(sys()->hash_map[1], 3);
    EXPECT_EQ(sys()->old_hash_map[1], 7);

    Rec r;
    // Unlike the decode into the process record, this one does fill the order list, in the order
    // of the entries on the wire: 7, then 3.
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex_n(bytes.data(), static_cast<uint32_t>(bytes.size()), r.get(), 0), 0);
    EXPECT_EQ(r->order[0], 7);
    EXPECT_EQ(r->order[1], 3);
    EXPECT_EQ(r->nodes[3].mal, m3);
    // From here the process record refers to memory owned by r, so r has to outlive the uses of
    // self until it is set again.
    EXPECT_EQ(sys()->self, &r->nodes[3]) << "the process's self node points into the record";

    // The documented forms, from exactly the encoding's bytes.
    Rec whole;
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex(bytes.data(), whole.get(), 0), 0) << "from exactly its bytes";
    EXPECT_EQ(whole->order[1], 3);
    EXPECT_STREQ(whole->nodes[7].service_name, "S7");
    rvi::compconf::mpp_cfg_sys_reset(sys());
    ASSERT_EQ(mpp_cfg_ep_info_decode(bytes.data()), 0);
    EXPECT_EQ(sys()->hash_map[1], 3);
}

TEST_F(MppTest, FullFormWithMailSitesRewritesTheProcessSites)
{
    // The order list is 5, 2, so M5 is mail site 0 and M2 is site 1, while the encoder walks the
    // slots and sends EP 2 first.
    lay_out({5, 2}, 2);
    const std::vector<uint8_t> bytes = encode_full(1);
    // Pins the spare room in the bound exactly. A change to the entry layout made in the size
    // calculation or in the encoder alone shifts this difference.
    EXPECT_EQ(mpp_cfg_calc_encode_space(1) - bytes.size(), 1024u);
    // Slot order: EP 2 (mail site 1, "M2") first.
    mal_cfg_sys* mal = mal_cfg_sys_get();
    mal_cfg saved0 = mal->sites[0];
    // Both sites are wiped so that the values checked below must come from the bytes and not from
    // what lay_out left behind.
    memset(&mal->sites[0], 0, sizeof mal->sites[0]);
    memset(&mal->sites[1], 0, sizeof mal->sites[1]);
    Rec r;
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex_n(bytes.data(), static_cast<uint32_t>(bytes.size()), r.get(), 1), 0);
    // With mail sites, the decoder fills the process's sites in wire order, even though the nodes
    // go to r. EP 2's site thus moves from position 1 to 0 but keeps its seqno of 1, so position
    // and seqno no longer agree.
    EXPECT_EQ(r->nodes[2].mal, &mal->sites[0]);
    EXPECT_EQ(r->nodes[5].mal, &mal->sites[1]);
    EXPECT_STREQ(mal->sites[0].name, "M2");
    EXPECT_STREQ(mal->sites[0].mal_host, "host2");
    EXPECT_EQ(mal->sites[0].mal_port, 7002);
    EXPECT_STREQ(mal->sites[0].inst_name, "EP2");
    EXPECT_EQ(mal->sites[0].inst_port, 8002);
    EXPECT_EQ(mal->sites[0].seqno, 1);
    EXPECT_EQ(mal->sites[1].seqno, 0);
    EXPECT_STREQ(mal->sites[1].name, saved0.name);
    EXPECT_EQ(mpp_cfg_sys_is_same(r.get(), sys(), 1), 0) << "order list differs: 2, 5 against 5, 2";
    EXPECT_EQ(r->n_node, 2);
}

TEST_F(MppTest, EncodeSpaceBoundsTheEncoding)
{
    for (int n : {1, 3, 98}) {
        SCOPED_TRACE(n);
        rvi::compconf::mpp_cfg_sys_reset(sys());
        // add_mail appends at n_site, so each round has to start the mail sites afresh along with
        // the record.
        mal_cfg_sys_get()->n_site = 0;
        std::vector<int> seqs;
        for (int s = 0; s < n; s++)
            seqs.push_back(s * 10);
        mpp_cfg_sys* p = sys();
        for (size_t i = 0; i < seqs.size(); i++) {
            int s = seqs[i];
            // Service names reach 103 bytes here, close to the limit but below the 129 that the
            // decoder refuses.
            mpp_cfg_init(&p->nodes[s], (std::string(100, 'S') + std::to_string(s)).c_str());
            snprintf(p->nodes[s].inst_name, sizeof p->nodes[s].inst_name, "INSTANCE_%d", s);
            p->nodes[s].ep_seqno = static_cast<int16_t>(s);
            p->nodes[s].mal = add_mail(("SITE" + std::to_string(s)).c_str(), p->nodes[s].inst_name, "h", 1);
            p->order[i] = static_cast<int16_t>(s);
        }
        p->n_node = static_cast<uint16_t>(n);
        // Node 0 exists in each of the three rounds, so it can serve as the error site that the
        // bound must count as well.
        mpp_cfg_add_err_site(nullptr, 0);
        for (int with_mail : {0, 1}) {
            std::vector<uint8_t> bytes = encode_full(with_mail);
            // bytes has the length the encoder reported, because encode_full resizes to pos even
            // if pos exceeds the bound; an encoding that is too long therefore shows up here.
            EXPECT_GE(mpp_cfg_calc_encode_space(with_mail), bytes.size());
            Rec r;
            ASSERT_EQ(mpp_cfg_ep_info_decode_ex_n(bytes.data(), static_cast<uint32_t>(bytes.size()), r.get(),
                                                  with_mail),
                      0);
            EXPECT_EQ(r->n_node, n);
            // Here the order list ascends, so it equals the slot order that the decode yields and
            // the records compare as the same.
            EXPECT_EQ(mpp_cfg_sys_is_same(r.get(), sys(), 1), 1);
        }
    }
}

TEST_F(MppTest, HostileEncodingsStoreNothing)
{
    lay_out({4}, 4);
    const std::vector<uint8_t> full = encode_full(1);
    const std::vector<uint8_t> full_plain = encode_full(0);
    std::vector<uint8_t> simple(mpp_cfg_sys_calc_simple_len(sys()));
    uint32_t slen = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(sys(), simple.data(), &slen), 0);
    // Offsets in the one-node encodings: entry at 8, service length at 10, instance
    // length at 14, error flag at 19 and (full, with mail) site name length at 23.
    struct Case {
        const char* why;
        bool full;
        // Spoils one thing in a good encoding. Offsets up to 22 mean the same with and without
        // mail sites, so a case can be applied to both full forms.
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The full encoding with the mail site has 8 + 158 + 40,000 = 40,166 bytes. A count of 1,000
    // error sites takes 2,000 of them and leaves 38,158, fewer than the maps need. A node count of
    // 2 makes the decoder take map bytes for a second entry, which again leaves the maps short. A
    // length of 0xFFFF exceeds the whole encoding.
    const Case cases[] = {
        {"empty", true, [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut in the header", true, [](std::vector<uint8_t>& b) { b.resize(5); }},
        {"cut in a name", true, [](std::vector<uint8_t>& b) { b.resize(13); }},
        {"cut in the mail site", true, [](std::vector<uint8_t>& b) { b.resize(60); }},
        {"last byte of the hash map missing", true, [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"sequence number 1,024", true, [&](std::vector<uint8_t>& b) { put16(b, 8, 1024); }},
        {"node count 1,025", true, [&](std::vector<uint8_t>& b) { put16(b, 2, 1025); }},
        {"node count beyond the entries", true, [&](std::vector<uint8_t>& b) { put16(b, 2, 2); }},
        {"error-site count past the end", true, [&](std::vector<uint8_t>& b) { put16(b, 5, 1000); }},
        {"error-site count 1,025", true, [&](std::vector<uint8_t>& b) { put16(b, 5, 1025); }},
        {"service name of 129 bytes", true, [&](std::vector<uint8_t>& b) { put16(b, 10, 129); }},
        {"service name past the end", true, [&](std::vector<uint8_t>& b) { put16(b, 10, 0xFFFF); }},
        {"site name past the end", true, [&](std::vector<uint8_t>& b) { put16(b, 23, 0xFFFF); }},
        {"compact: map entry missing", false, [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"compact: sequence number 1,024", false, [&](std::vector<uint8_t>& b) { put16(b, 8, 1024); }},
        {"compact: node count 2 with one entry", false, [&](std::vector<uint8_t>& b) { put16(b, 2, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> b = c.full ? full : std::vector<uint8_t>(simple.begin(), simple.begin() + slen);
        c.spoil(b);
        Rec r;
        Rec before;
        // The empty case becomes a null pointer with size 0, which the decoders must refuse
        // without reading.
        const uint8_t* data = b.empty() ? nullptr : b.data();
        if (c.full) {
            EXPECT_EQ(mpp_cfg_ep_info_decode_ex_n(data, static_cast<uint32_t>(b.size()), r.get(), 1),
                      MPP_ENC_BAD);
            // The same fault in the form without mail sites, into the process record.
            std::vector<uint8_t> plain = full_plain;
            c.spoil(plain);
            // Without mail sites, offset 23 is the start of the old map, so this case would change
            // a map value there and not a length.
            if (std::string(c.why) != "site name past the end") {
                std::vector<mpp_cfg_sys> proc(1, *sys());
                EXPECT_EQ(mpp_cfg_ep_info_decode_n(plain.empty() ? nullptr : plain.data(),
                                                   static_cast<uint32_t>(plain.size())),
                          MPP_ENC_BAD);
                EXPECT_EQ(memcmp(&proc[0], sys(), sizeof proc[0]), 0) << "process record unchanged";
            }
        } else {
            EXPECT_EQ(mpp_cfg_sys_decode_simple_n(data, static_cast<uint32_t>(b.size()), nullptr, r.get()),
                      MPP_ENC_BAD);
        }
        EXPECT_EQ(memcmp(r.get(), before.get(), sizeof(mpp_cfg_sys)), 0) << "record unchanged";
    }
}

// Three-node encodings refused at the first, middle or last node entry or in the trailing
// map, decoded over a loaded record: every form leaves the target record, the process
// record and the mail sites byte for byte as they were.
TEST_F(MppTest, RefusedEncodingAtAnyNodeLeavesLoadedRecordsAsTheyWere)
{
    lay_out({3, 4, 5}); // names S<n> / EP<n>, mail sites M<n>
    const std::vector<uint8_t> plain = encode_full(0);
    const std::vector<uint8_t> mail = encode_full(1);
    std::vector<uint8_t> simple(mpp_cfg_sys_calc_simple_len(sys()));
    uint32_t slen = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(sys(), simple.data(), &slen), 0);

    // The loaded configuration the decoders meet: other nodes, an error site, flags.
    rvi::compconf::mpp_cfg_sys_reset(sys());
    // The new sites then overwrite positions 0 to 2, where the sites of the encoded nodes were.
    mal_cfg_sys_get()->n_site = 0;
    lay_out({0, 1, 2}, 1);
    // The error site, state and failover flag make the loaded record differ from the encodings in
    // the header too, so a header stored before a refusal would be noticed.
    mpp_cfg_add_err_site(nullptr, 2);
    sys()->state = 2;
    sys()->failover_flag = 1;
    auto bytes_of = [](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    const std::vector<uint8_t> proc_before = bytes_of(sys(), sizeof(mpp_cfg_sys));
    const mal_cfg_sys* mal = mal_cfg_sys_get();
    // Covers the array of sites, not n_site, which is 3 for the encoded and for the loaded
    // configuration.
    const std::vector<uint8_t> mail_before = bytes_of(mal->sites, sizeof mal->sites);

    enum Form { kProcess, kRecord, kRecordMail, kCompact };
    struct FormCase {
        const char* name;
        Form form;
        const std::vector<uint8_t>* bytes;
        size_t entry; // bytes of one node entry: 10 + 2 + 3, with a mail site 138 + 2 + 3 more
    };
    const std::vector<uint8_t> compact(simple.begin(), simple.begin() + slen);
    const FormCase forms[] = {
        {"full, into the process record", kProcess, &plain, 15},
        {"full, into a record", kRecord, &plain, 15},
        {"full with mail sites, into a record", kRecordMail, &mail, 158},
        {"compact, into a record", kCompact, &compact, 15},
    };
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    struct Row {
        const char* why;
        // With 15-byte entries the middle service length lies at 8 + 15 + 2 = 25 and the last
        // instance length at 8 + 30 + 6 = 44; with 158-byte entries they lie at 168 and 330. The
        // +6 holds because the service names are two bytes long.
        std::function<void(std::vector<uint8_t>&, size_t)> spoil; // given the entry size
    };
    // Entries start at 8 (no error sites): sequence number, service length at +2,
    // instance length at +6.
    const Row rows[] = {
        {"first node: sequence number 1,024", [&](std::vector<uint8_t>& b, size_t) { put16(b, 8, 1024); }},
        {"middle node: service name of 129 bytes",
         [&](std::vector<uint8_t>& b, size_t e) { put16(b, 8 + e + 2, 129); }},
        {"last node: instance name past the end",
         [&](std::vector<uint8_t>& b, size_t e) { put16(b, 8 + 2 * e + 6, 0xFFFF); }},
        {"trailing map: last byte missing", [](std::vector<uint8_t>& b, size_t) { b.pop_back(); }},
    };
    // The process form has no record argument and ignores r; the caller still checks that the
    // target did not change.
    auto decode = [](Form f, const std::vector<uint8_t>& b, mpp_cfg_sys* r) {
        uint32_t n = static_cast<uint32_t>(b.size());
        switch (f) {
        case kProcess:
            return mpp_cfg_ep_info_decode_n(b.data(), n);
        case kRecord:
            return mpp_cfg_ep_info_decode_ex_n(b.data(), n, r, 0);
        case kRecordMail:
            return mpp_cfg_ep_info_decode_ex_n(b.data(), n, r, 1);
        default:
            return mpp_cfg_sys_decode_simple_n(b.data(), n, nullptr, r);
        }
    };
    for (const FormCase& f : forms) {
        SCOPED_TRACE(f.name);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.why);
            std::vector<uint8_t> b = *f.bytes;
            row.spoil(b, f.entry);
            std::vector<mpp_cfg_sys> target(1);
            // The target starts as a byte copy of the loaded record, so a partial store shows up
            // whichever node was refused.
            memcpy(static_cast<void*>(&target[0]), proc_before.data(), proc_before.size());
            EXPECT_EQ(decode(f.form, b, &target[0]), MPP_ENC_BAD);
            EXPECT_TRUE(bytes_of(&target[0], sizeof(mpp_cfg_sys)) == proc_before) << "record changed";
            // This also covers the self pointer, which a successful decode into a record moves and
            // a refused one must leave.
            EXPECT_TRUE(bytes_of(sys(), sizeof(mpp_cfg_sys)) == proc_before) << "process record changed";
            EXPECT_TRUE(bytes_of(mal->sites, sizeof mal->sites) == mail_before) << "mail sites changed";
        }
        // Whole, the same bytes are taken.
        std::vector<mpp_cfg_sys> target(1);
        memcpy(static_cast<void*>(&target[0]), proc_before.data(), proc_before.size());
        ASSERT_EQ(decode(f.form, *f.bytes, &target[0]), 0);
        const mpp_cfg_sys& got = f.form == kProcess ? *sys() : target[0];
        EXPECT_EQ(got.n_node, 3);
        // The loaded record had one error site and state 2; a successful decode has to replace
        // them and not merge them.
        EXPECT_EQ(got.n_err, 0);
        EXPECT_EQ(got.state, 0);
        for (int s : {3, 4, 5}) {
            EXPECT_EQ(got.nodes[s].ep_seqno, s);
            EXPECT_EQ(std::string(got.nodes[s].service_name), "S" + std::to_string(s));
            EXPECT_EQ(std::string(got.nodes[s].inst_name), "EP" + std::to_string(s));
        }
        EXPECT_EQ(got.hash_map[0], 3);
        // 9,998 leaves 2 when divided by 3 and also by 6, so the third node of the deal, 5, is due
        // in the full and the compact form alike.
        EXPECT_EQ(got.hash_map[9998], 5);
        // Puts back the process state while target still exists, so self does not keep pointing
        // into it and the next form meets the same loaded configuration.
        memcpy(static_cast<void*>(sys()), proc_before.data(), proc_before.size());
        memcpy(static_cast<void*>(mal_cfg_sys_get()->sites), mail_before.data(), mail_before.size());
    }
}

} // namespace

} // namespace rvi_t_mpp_enc_test
