// Parameter references, the QPC check message (build, adopt, check, malformed input) and
// the for-all and necessary synchronisation messages, against bytes worked out by hand.
#include "compconf/arch_cfg.h"
#include "compconf/ini_sync.h"
#include "mem/mem2_pool.h"
#include "params/ini_aux.h"
#include "params/ini_qpc.h"
#include "params/ini_value.h"
#include "params/params_host.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvi_t_ini_sync_test { // own names: the test programs are unity builds

namespace {

using paramstest::EventLogCapture;
using paramstest::FakeHooks;
using paramstest::ParamsTest;
using Bytes = std::vector<unsigned char>;

using lebytes::le16;
using lebytes::le32;

// The caller chooses whether the closing zero is written. References and QPC text values carry it,
// while the synchronisation entries give a length in front and leave it out.
Bytes text(const char* s, bool zero)
{
    Bytes b(s, s + strlen(s));
    if (zero)
        b.push_back(0);
    return b;
}

// Parts are joined in the order given with nothing between them, so an expected message reads as
// its list of fields.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A reference: number, name and zero, and a type byte unless type is 255.
Bytes ref(uint32_t no, const char* name, int type)
{
    // For number 282 and MAX_SESSIONS with type 0 this gives 4 + 12 + 1 + 1 = 18 bytes.
    Bytes b = cat({le32(no), text(name, true)});
    if (type != 255)
        b.push_back(static_cast<unsigned char>(type));
    return b;
}

// A QPC entry around a reference and a value.
Bytes entry(const Bytes& r, const Bytes& value)
{
    // The length word counts its own 2 bytes. A reference of 18 bytes with a 4-byte integer gives
    // 2 + 18 + 4 = 24.
    return cat({le16(static_cast<uint16_t>(2 + r.size() + value.size())), r, value});
}

// The message opens with a 16-bit entry count, then the entries back to back. The first entry's
// length word is therefore at offset 2, where the malformed-input tests patch it.
Bytes qpc_msg(std::initializer_list<Bytes> entries)
{
    Bytes out = le16(static_cast<uint16_t>(entries.size()));
    for (const Bytes& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Looks for a part of a line, so the tests do not depend on what the log puts before or after the
// message.
bool contains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Sets the file value, kept apart from the value in force. An integer travels in the pointer
// argument itself, not behind it; a double is passed by address, as NecessaryEntriesByHand does.
void set_file_int(int32_t no, int32_t v)
{
    ini_set_tmp_para_value(no, reinterpret_cast<const void*>(static_cast<intptr_t>(v)));
}

// Hook slot 28: the host's list for a shared cluster.
std::vector<int32_t> g_qsc_list;
// A plain function, since the hook slot takes a function pointer that can carry no state; the list
// it hands out therefore has to be a global. The pointer holds until g_qsc_list is next assigned.
const int32_t* qsc_list(int32_t* count)
{
    *count = static_cast<int32_t>(g_qsc_list.size());
    return g_qsc_list.data();
}

// Makes the node look like part of a shared cluster whose host names the given parameters as
// necessary. The struct has no destructor of its own that puts QSC_NODE back, so a test that goes
// on to another deployment must set it to 0 itself.
struct SharedCluster {
    FakeHooks hooks;
    explicit SharedCluster(std::vector<int32_t> list)
    {
        // The list is in place before the hook is installed, so a call through the slot cannot see
        // the list of an earlier test.
        g_qsc_list = std::move(list);
        hooks.table.cluster_paras = qsc_list;
        hooks.install();
        ini_set_value_low(INI_P_QSC_NODE, 2, 0);
    }
};

// Builds the necessary message and copies it into a vector, so the caller has no buffer to
// release. An empty result means that no buffer came back; the code tells why.
Bytes build_necessary(int32_t name_flag, int32_t* code)
{
    unsigned char* buf = nullptr;
    uint32_t len = 0;
    *code = 0;
    EXPECT_EQ(ini_sync_msg_build_for_necessary(nullptr, name_flag, &len, &buf, code), 0);
    Bytes out;
    if (buf != nullptr) {
        out.assign(buf, buf + len);
        // The builder hands over ownership of the buffer, and it goes back through mem_free, not
        // free or delete.
        mem_free(nullptr, buf);
    }
    return out;
}

int g_halts = 0;
int32_t g_halt_code = 0;
// Stands in for the process halt. Because it returns, the decoder runs on to its own return value,
// which the tests can then compare: the halt gets 801 and the caller gets -801.
void count_halt(const char*, int32_t code)
{
    g_halts++;
    g_halt_code = code;
}

struct HaltStandIn {
    HaltStandIn()
    {
        g_halts = 0;
        rvi::params::set_sync_halt_for_test(count_halt);
    }
    ~HaltStandIn() { rvi::params::set_sync_halt_for_test(nullptr); }
};

// Checks a reference byte for byte: 282 is 0x011A, so the number goes out as 1A 01 00 00, followed
// by the name, its zero and the type byte.
TEST_F(ParamsTest, ReferenceBytes)
{
    unsigned char buf[64];
    Bytes want = cat({{0x1A, 0x01, 0x00, 0x00}, text("MAX_SESSIONS", true), {0x00}});
    ASSERT_EQ(ini_index_encode_len(INI_P_MAX_SESSIONS, INI_SYNC_TYPE_INT), 18u);
    ASSERT_EQ(ini_index_encode(buf, INI_P_MAX_SESSIONS, INI_SYNC_TYPE_INT), 18u);
    EXPECT_EQ(Bytes(buf, buf + 18), want);
    // Without a type the final byte is left off, 17 bytes instead of 18, and the rest is
    // unchanged.
    EXPECT_EQ(ini_index_encode_len(INI_P_MAX_SESSIONS, INI_SYNC_TYPE_NONE), 17u);
    ASSERT_EQ(ini_index_encode(buf, INI_P_MAX_SESSIONS, INI_SYNC_TYPE_NONE), 17u);
    EXPECT_EQ(Bytes(buf, buf + 17), Bytes(want.begin(), want.end() - 1));
    // INI_PARA_COUNT is the first number past the table. Both it and -1 give a length of 0, the
    // encoder's sign that nothing was written.
    EXPECT_EQ(ini_index_encode(buf, INI_PARA_COUNT, 0), 0u);
    EXPECT_EQ(ini_index_encode(buf, -1, 0), 0u);
}

// The name decides which parameter is meant, and the number is just a hint. A peer that sends 282
// with COMPATIBLE_MODE means COMPATIBLE_MODE, so nodes with different numbering still understand
// each other.
TEST_F(ParamsTest, ReferenceResolution)
{
    EventLogCapture log;
    struct Case {
        Bytes in;
        bool want_type;
        // Bytes consumed: 4 for the number, the name's length L, 1 for the zero and 1 for the type
        // when asked. UNDO_RETENTION has 14 letters, hence 20. An unresolved name gives L + 5, so
        // the type byte is not counted there even though it was asked for.
        int32_t taken;
        int32_t no;
        // The type expected back; 255 means that the wire type and the local one disagree.
        // Negative values mark the rows where the type output is not compared.
        int type;
        const char* why;
    } cases[] = {
        {ref(282, "MAX_SESSIONS", 0), true, 18, INI_P_MAX_SESSIONS, 0, "number and name agree"},
        {ref(282, "MAX_SESSIONS", 0), false, 17, INI_P_MAX_SESSIONS, -1, "type not asked"},
        {ref(950, "NO_USE_1", 0), true, 14, 950, 0, "950 goes through the name"},
        {ref(282, "COMPATIBLE_MODE", 0), true, 21, INI_P_COMPATIBLE_MODE, 0, "renumbered peer: name wins"},
        {ref(282, "max_sessions", 0), true, 18, INI_P_MAX_SESSIONS, 0, "case differs: name lookup"},
        {ref(5000, "MAX_SESSIONS", 0), true, 18, INI_P_MAX_SESSIONS, 0, "number beyond the table"},
        {ref(282, "MAX_SESSIONS", 2), true, 18, INI_P_MAX_SESSIONS, 255, "wire text, local integer"},
        {ref(282, "MAX_SESSIONS", 9), true, 18, INI_P_MAX_SESSIONS, 255, "unknown wire type"},
        {ref(445, "UNDO_RETENTION", 1), true, 20, INI_P_UNDO_RETENTION, 1, "double agrees"},
        {ref(282, "NO_SUCH_PARA", 0), true, 17, -1, -2, "unknown name: L + 5"},
        {ref(INI_P_GLOBAL_SVR_KEY, "GLOBAL_SVR_KEY", 2), true, 19, -1, -2, "key texts never adopted"},
    };
    for (const Case& c : cases) {
        // Starting from 77, a value that is not among the expected results, shows up an output the
        // decoder failed to set.
        int32_t no = 77;
        uint8_t type = 77;
        int32_t got = ini_index_decode_ex_n(c.in.data(), static_cast<uint32_t>(c.in.size()), &no,
                                            c.want_type ? &type : nullptr, "peer");
        EXPECT_EQ(got, c.taken) << c.why;
        EXPECT_EQ(no, c.no) << c.why;
        if (c.type >= 0)
            EXPECT_EQ(type, c.type) << c.why;
    }
    std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(contains(lines, "INI[NO_SUCH_PARA] from mp can not found for peer!"));
    EXPECT_TRUE(
        contains(lines, "INI[MAX_SESSIONS] is mismatch with mp for peer! mp_type:string, self_type:int."));
    // A wire type outside the known ones still gives 255, but it must not be logged as a bare
    // number.
    EXPECT_FALSE(contains(lines, "mp_type:9"));
}

// The reference is 18 bytes long, so lengths 0 to 17 fail with the type asked for and lengths 0 to
// 16 without it. Length 17 is the shortest that succeeds, and then only when no type is wanted.
TEST_F(ParamsTest, ReferenceCutShort)
{
    Bytes r = ref(282, "MAX_SESSIONS", 0);
    int32_t no = 0;
    uint8_t type = 0;
    // Every cut before the type byte is refused when the type is asked for; without it the
    // zero byte is the last one needed.
    for (uint32_t len = 0; len < r.size(); len++)
        EXPECT_EQ(ini_index_decode_ex_n(r.data(), len, &no, &type, "p"), INI_SYNC_E_BAD_MSG) << len;
    for (uint32_t len = 0; len < r.size() - 1; len++)
        EXPECT_EQ(ini_index_decode_ex_n(r.data(), len, &no, nullptr, "p"), INI_SYNC_E_BAD_MSG) << len;
    EXPECT_EQ(ini_index_decode_ex_n(r.data(), static_cast<uint32_t>(r.size() - 1), &no, nullptr, "p"), 17);
    EXPECT_EQ(ini_index_decode_ex_n(nullptr, 10, &no, &type, "p"), INI_SYNC_E_BAD_MSG);
}

// Values of the 52 parameters of the QPC check message.
struct QpcValues {
    // Each checked parameter puts one element into all three vectors, with 0, 0.0 or an empty text
    // where the type does not apply. Equal indexes therefore mean the same parameter, and a
    // comparison of whole vectors covers the entire set.
    std::vector<int32_t> ints;
    std::vector<double> dbls;
    std::vector<std::string> texts;
    static QpcValues take()
    {
        QpcValues v;
        for (const ini_mpp_check& c : mpp_zvini_check_arr) {
            v.ints.push_back(c.type == 0 ? ini_get_value(nullptr, static_cast<int32_t>(c.no)) : 0);
            v.dbls.push_back(c.type == 1 ? ini_get_double_value(static_cast<int32_t>(c.no)) : 0.0);
            v.texts.push_back(c.type == 2 ? ini_get_str_value(static_cast<int32_t>(c.no)) : "");
        }
        // ELOG_ERR_ARR is taken separately, after the loop, just as it is the last entry of the
        // message; texts is one longer than the other two.
        v.texts.push_back(ini_get_str_value(INI_P_ELOG_ERR_ARR));
        return v;
    }
};

// An MP record: the defaults with a few values moved off them.
void fill_mp_record()
{
    // The defaults must come first, since they would overwrite the special values set below. These
    // cover an integer, a double and a text, so each value form carries something of its own
    // through the message.
    ini_set_default_value(&global_ini_info);
    ini_set_value_low(INI_P_BDTA_SIZE, 333, 0);
    ini_set_value_low(INI_P_COMPATIBLE_MODE, 2, 0);
    ini_set_double_value_low(INI_P_UNDO_RETENTION, 0, 123.5);
    ini_set_str_value(INI_P_ALLOWED_CLIENT_VERSIONS, "v1,v2");
}

// Encodes into a buffer 8 bytes longer than needed, filled with 0xEE. The byte just after the
// reported length must keep that filling, which shows an overrun before the padding is cut off.
Bytes encode_qpc()
{
    uint32_t len = ini_qpc_encode_len();
    Bytes b(len + 8, 0xEE);
    EXPECT_EQ(ini_qpc_encode_cap(b.data(), len), len);
    EXPECT_EQ(b[len], 0xEE) << "wrote past its length";
    b.resize(len);
    return b;
}

// Checks the two ends of the message, where an error in the count, the order or the closing text
// would show. The entries between them are covered by the adoption test.
TEST_F(ParamsTest, QpcMessageLayout)
{
    fill_mp_record();
    Bytes m = encode_qpc();
    ASSERT_GE(m.size(), 28u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 2), le16(52));
    // First entry: LENGTH_IN_CHAR, integer.
    Bytes first = entry(ref(INI_P_LENGTH_IN_CHAR, "LENGTH_IN_CHAR", 0),
                        le32(static_cast<uint32_t>(ini_get_value(nullptr, INI_P_LENGTH_IN_CHAR))));
    // 2 for the length, 4 for the number, 15 for the name with its zero, 1 for the type and 4 for
    // the value. After the 2-byte count the entry fills offsets 2 to 27.
    ASSERT_EQ(first.size(), 26u);
    EXPECT_EQ(Bytes(m.begin() + 2, m.begin() + 28), first);
    // Last entry: ELOG_ERR_ARR as text, empty: a lone zero byte.
    Bytes last = entry(ref(INI_P_ELOG_ERR_ARR, "ELOG_ERR_ARR", 2), {0});
    // An empty text still takes one byte, so this entry is 2 + 4 + 13 + 1 + 1 = 21 bytes and the
    // message ends with it.
    EXPECT_EQ(Bytes(m.end() - last.size(), m.end()), last);
    // A buffer one byte short takes nothing.
    Bytes small(m.size() - 1);
    EXPECT_EQ(ini_qpc_encode_cap(small.data(), static_cast<uint32_t>(small.size())), 0u);
}

// A node with a zeroed record takes over the values of another. The expected values must be read
// before the reset, because both roles share the one global record.
TEST_F(ParamsTest, QpcAdoptOnZeroRecord)
{
    fill_mp_record();
    Bytes m = encode_qpc();
    QpcValues mp = QpcValues::take();
    rvi::params::reset_for_test();
    EXPECT_EQ(ini_qpc_decode_n(nullptr, m.data(), static_cast<uint32_t>(m.size())),
              static_cast<int32_t>(m.size()));
    QpcValues got = QpcValues::take();
    EXPECT_EQ(got.ints, mp.ints);
    EXPECT_EQ(got.dbls, mp.dbls);
    EXPECT_EQ(got.texts, mp.texts);
    EXPECT_EQ(ini_get_double_value(INI_P_UNDO_RETENTION), 123.5);
    // Nothing here sets this parameter directly; it follows from COMPATIBLE_MODE 2 once decoding
    // has adjusted the related values.
    EXPECT_EQ(ini_get_value(nullptr, INI_P_DDL_AUTO_COMMIT), 1) << "the adjustment ran";
    // The adopting node now agrees with the message.
    EXPECT_EQ(ini_qpc_decode_and_check_n(m.data(), static_cast<uint32_t>(m.size())),
              static_cast<int32_t>(m.size()));
}

TEST_F(ParamsTest, QpcCheckDifferenceHalts)
{
    fill_mp_record();
    Bytes m = encode_qpc();
    // The message was encoded with 333, so moving the local value to 334 leaves exactly one
    // difference to report.
    ini_set_value_low(INI_P_BDTA_SIZE, 334, 0);
    EXPECT_EXIT(ini_qpc_decode_and_check_n(m.data(), static_cast<uint32_t>(m.size())),
                testing::ExitedWithCode(255), "");
    EventLogCapture log;
    HaltStandIn halt;
    EXPECT_EQ(ini_qpc_decode_and_check_n(m.data(), static_cast<uint32_t>(m.size())), -801);
    EXPECT_EQ(g_halts, 1);
    EXPECT_EQ(g_halt_code, 801);
    EXPECT_TRUE(contains(log.lines(), "CHECK INI[BDTA_SIZE] is mismatch with mp! mp_val:333, self_val:334."));
}

TEST_F(ParamsTest, QpcCheckRules)
{
    HaltStandIn halt;
    // 9 is binary 1001 and its low three bits are 001. Incoming 1 matches those bits, incoming 9
    // matches the whole value, and 0 matches neither and halts.
    ini_set_value_low(INI_P_QPC_2PC, 9, 0); // low three bits: 1
    struct Case {
        Bytes msg;
        int halts;
        const char* why;
    } cases[] = {
        {qpc_msg({}), 0, "no entries"},
        {qpc_msg({entry(ref(713, "QPC_2PC", 0), le32(1))}), 0, "low three bits"},
        {qpc_msg({entry(ref(713, "QPC_2PC", 0), le32(9))}), 0, "whole value"},
        {qpc_msg({entry(ref(713, "QPC_2PC", 0), le32(0))}), 1, "neither"},
        {qpc_msg({entry(ref(1, "NO_SUCH_PARA", 0), le32(0))}), 0, "unknown skipped"},
        {qpc_msg({entry(ref(713, "QPC_2PC", 1), Bytes(8, 0))}), 1, "type mismatch"},
        {qpc_msg({entry(ref(744, "ELOG_ERR_ARR", 2), text("x", true))}), 1, "text differs"},
        {qpc_msg({entry(ref(744, "ELOG_ERR_ARR", 2), text("", true))}), 0, "text equal"},
    };
    for (const Case& c : cases) {
        g_halts = 0;
        int32_t got = ini_qpc_decode_and_check_n(c.msg.data(), static_cast<uint32_t>(c.msg.size()));
        EXPECT_EQ(g_halts, c.halts) << c.why;
        EXPECT_EQ(got, c.halts ? -801 : static_cast<int32_t>(c.msg.size())) << c.why;
    }
}

TEST_F(ParamsTest, QpcAdoptOutOfRangeHalts)
{
    // The largest exponent byte comes last because doubles are sent low byte first: 40 F0 followed
    // by zeros is 65536.0. It is accepted, so the upper limit is not below it.
    Bytes dbl =
        qpc_msg({entry(ref(445, "UNDO_RETENTION", 1), Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x40})}); // 65536.0
    Bytes big = qpc_msg({entry(ref(445, "UNDO_RETENTION", 1), Bytes{0, 0, 0, 0, 0x80, 0x1A, 0xF6, 0x40})});
    EXPECT_EXIT(ini_qpc_decode_n(nullptr, big.data(), static_cast<uint32_t>(big.size())),
                testing::ExitedWithCode(255), "");
    HaltStandIn halt;
    EXPECT_EQ(ini_qpc_decode_n(nullptr, dbl.data(), static_cast<uint32_t>(dbl.size())),
              static_cast<int32_t>(dbl.size()));
    EXPECT_EQ(ini_get_double_value(INI_P_UNDO_RETENTION), 65536.0);
    EXPECT_EQ(g_halts, 0);
    // Integer taken as unsigned: -1 is far above MAX_SESSIONS's maximum.
    Bytes neg = qpc_msg({entry(ref(282, "MAX_SESSIONS", 0), le32(0xFFFFFFFFu))});
    EXPECT_EQ(ini_qpc_decode_n(nullptr, neg.data(), static_cast<uint32_t>(neg.size())), -801);
    EXPECT_EQ(g_halts, 1);
    // The refused value was not stored: the record still has the zero it started with.
    EXPECT_EQ(ini_get_value(nullptr, INI_P_MAX_SESSIONS), 0);
    Bytes bad_type = qpc_msg({entry(ref(282, "MAX_SESSIONS", 7), le32(5))});
    EXPECT_EQ(ini_qpc_decode_n(nullptr, bad_type.data(), static_cast<uint32_t>(bad_type.size())), -801);
    // The count is not cleared between the two messages, so 2 stands for one halt from the range
    // and one from the unknown type 7.
    EXPECT_EQ(g_halts, 2);
}

// Malformed messages are refused before anything is adopted or compared.
TEST_F(ParamsTest, QpcMalformedRefused)
{
    // The encoded message differs from the zeroed record that is in force later, so adopting even
    // part of it would change the record.
    fill_mp_record();
    ini_set_value_low(INI_P_BDTA_SIZE, 999, 0);
    Bytes m = encode_qpc();
    rvi::params::reset_for_test();
    HaltStandIn halt;
    std::vector<Bytes> bad;
    // Takes the message cut at each length from 0 to one byte short. Many cuts leave complete
    // entries at the front, and those must not be adopted either, so the whole message has to be
    // validated before the first value is stored.
    for (size_t cut = 0; cut < m.size(); cut++)
        bad.emplace_back(m.begin(), m.begin() + static_cast<ptrdiff_t>(cut));
    Bytes trailing = m;
    // One byte after the last entry is an error here, because the bounded forms must use up
    // exactly the length they are given.
    trailing.push_back(0);
    bad.push_back(trailing);
    Bytes oversized = m;
    oversized[2] = 0xFF; // first entry's length far above the bytes left
    oversized[3] = 0xFF;
    bad.push_back(oversized);
    Bytes short_entry = qpc_msg({entry(ref(282, "MAX_SESSIONS", 0), le32(5))});
    // Changes the low byte of the length word. The entry is 24 bytes, so the high byte is already
    // 0 and the length becomes 7.
    short_entry[2] = 7; // shorter than any reference
    bad.push_back(short_entry);
    Bytes no_zero = qpc_msg({entry(ref(282, "MAX_SESSIONS", 0), le32(5))});
    // Offset 8 is past the count (2), the entry length (2) and the number (4). Filling from there
    // overwrites the name's zero, the type and the value, so a search for the end of the name
    // finds none within the entry.
    std::fill(no_zero.begin() + 8, no_zero.end(), 'A'); // the name runs to the entry's end
    bad.push_back(no_zero);
    bad.push_back(qpc_msg({entry(ref(282, "MAX_SESSIONS", 0), Bytes{5, 0, 0})}));        // integer of 3 bytes
    bad.push_back(qpc_msg({entry(ref(744, "ELOG_ERR_ARR", 2), text("ab", false))}));     // no closing zero
    bad.push_back(qpc_msg({entry(ref(744, "ELOG_ERR_ARR", 2), Bytes{'a', 0, 'b', 0})})); // zero inside
    // A copy of the whole slot area, compared after the loop, catches a change to a parameter that
    // the test does not name.
    std::vector<unsigned char> before(global_ini_info.slots, global_ini_info.slots + INI_SLOT_AREA);
    for (const Bytes& b : bad) {
        EXPECT_EQ(ini_qpc_decode_n(nullptr, b.data(), static_cast<uint32_t>(b.size())), INI_SYNC_E_BAD_MSG)
            << b.size();
        EXPECT_EQ(ini_qpc_decode_and_check_n(b.data(), static_cast<uint32_t>(b.size())), INI_SYNC_E_BAD_MSG)
            << b.size();
    }
    // Malformed input is answered with an error code and does not halt the node; a halt is kept
    // for well-formed messages whose values disagree or are out of range.
    EXPECT_EQ(g_halts, 0);
    EXPECT_TRUE(memcmp(before.data(), global_ini_info.slots, INI_SLOT_AREA) == 0) << "something was adopted";
    EXPECT_EQ(ini_qpc_decode_n(nullptr, nullptr, 0), INI_SYNC_E_BAD_MSG);
}

// The forms without a length read the length each message gives itself and answer as the
// bounded forms do on the same bytes.
TEST_F(ParamsTest, WholeMessageForms)
{
    Bytes r = ref(282, "MAX_SESSIONS", 0);
    r.push_back(0xAB); // bytes after the reference are not taken
    int32_t no = 0;
    uint8_t type = 9;
    EXPECT_EQ(ini_index_decode_ex(r.data(), &no, &type, "p"), 18);
    EXPECT_EQ(no, INI_P_MAX_SESSIONS);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(ini_index_decode_ex(r.data(), &no, nullptr, "p"), 17);
    EXPECT_EQ(ini_index_decode_ex(nullptr, &no, &type, "p"), INI_SYNC_E_BAD_MSG);

    fill_mp_record();
    Bytes m = encode_qpc();
    Bytes whole(m.size() + 4, 0xEE);
    EXPECT_EQ(ini_qpc_encode(whole.data()), m.size());
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(m.size())), m);
    EXPECT_EQ(whole[m.size()], 0xEE) << "wrote past the message";
    QpcValues mp = QpcValues::take();
    rvi::params::reset_for_test();
    Bytes padded = m;
    padded.push_back(0x55); // whatever follows the last entry is not the message's
    EXPECT_EQ(ini_qpc_decode(nullptr, padded.data()), static_cast<int32_t>(m.size()));
    EXPECT_EQ(QpcValues::take().ints, mp.ints);
    EXPECT_EQ(ini_qpc_decode_and_check(padded.data()), static_cast<int32_t>(m.size()));

    HaltStandIn halt;
    Bytes short_entry = qpc_msg({entry(ref(282, "MAX_SESSIONS", 0), le32(5))});
    short_entry[2] = 7; // shorter than any reference: the walk stops there
    EXPECT_EQ(ini_qpc_decode(nullptr, short_entry.data()), INI_SYNC_E_BAD_MSG);
    EXPECT_EQ(ini_qpc_decode_and_check(short_entry.data()), INI_SYNC_E_BAD_MSG);
    EXPECT_EQ(ini_qpc_decode(nullptr, nullptr), INI_SYNC_E_BAD_MSG);
    Bytes none = qpc_msg({});
    // The 2 bytes taken are the entry count itself.
    EXPECT_EQ(ini_qpc_decode_and_check(none.data()), 2) << "a message with no entries";
    EXPECT_EQ(g_halts, 0);
}

// Some parameters are forced by others after adoption. The first half sets values that the
// adjustment must change, the second uses another mode to show that they are not changed without
// their condition.
TEST_F(ParamsTest, AdjustAfterAdoption)
{
    ini_set_value_low(INI_P_COMPATIBLE_MODE, 1, 0);
    ini_set_value_low(INI_P_SUBQ_CVT_SPL_FLAG, 0x1F, 0);
    ini_set_value_low(INI_P_COUNT_64BIT, 1, 0);
    ini_set_value_low(INI_P_NUMBER_MODE, 1, 0);
    ini_set_value_low(INI_P_STHD_FLAG, 2, 0);
    // With STHD_FLAG at 2 the group number is expected to take over this 12. After the reset below
    // the flag is 0 and the group number stays 0.
    ini_set_value_low(INI_P_WORKER_THREADS, 12, 0);
    ini_qpc_adjust_related_param_value();
    struct Want {
        int32_t no;
        // SUBQ_CVT_SPL_FLAG goes from 0x1F to 0x0F: bit 0x10 is cleared and the lower four are
        // kept.
        int32_t v;
    } want[] = {{INI_P_DROP_CASCADE_VIEW, 1}, {INI_P_ENABLE_DIST_VIEW_UPDATE, 1},
                {INI_P_COUNT_64BIT, 0},       {INI_P_SUBQ_CVT_SPL_FLAG, 0x0F},
                {INI_P_NUMBER_MODE, 0},       {INI_P_DDL_AUTO_COMMIT, 1},
                {INI_P_STHD_GRP_NUM, 12}};
    for (const Want& w : want)
        EXPECT_EQ(ini_get_value(nullptr, w.no), w.v) << ini_get_para_name(w.no);

    rvi::params::reset_for_test();
    ini_set_value_low(INI_P_COMPATIBLE_MODE, 3, 0);
    ini_set_value_low(INI_P_COUNT_64BIT, 1, 0);
    ini_qpc_adjust_related_param_value();
    EXPECT_EQ(ini_get_value(nullptr, INI_P_MS_PARSE_PERMIT), 2);
    // Mode 3 keeps the 1 that mode 1 turned into 0.
    EXPECT_EQ(ini_get_value(nullptr, INI_P_COUNT_64BIT), 1);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_STHD_GRP_NUM), 0);
}

// The same parameters are looked at as a single instance, a shared cluster and a QPC node. The
// deployment picks the bit of the parameter's mask that counts, so the answers change with the
// settings made between the loops.
TEST_F(ParamsTest, SelectionAndLevel)
{
    struct Case {
        int32_t no;
        int32_t single, qsc, qpc; // for-all selection per deployment
        // Level 2 is for a parameter necessary in that deployment, 1 for one sent just with the
        // for-all message and 0 for one not sent. BDTA_SIZE is 1 in a shared cluster, as the
        // host's list lacks it, and 2 under QPC.
        int32_t level_qsc, level_qpc;
    } cases[] = {
        {INI_P_MAX_SESSIONS, 1, 1, 1, 2, 1},  // mask 7; in the host's list
        {INI_P_AUTO_STAT_OBJ, 0, 0, 0, 0, 0}, // never sent
        {INI_P_ARCH_INI, 0, 0, 0, 0, 0},      // never sent
        {INI_P_ENABLE_BCT, 0, 1, 0, 1, 0},    // mask 1: shared cluster only
        {INI_P_DEFAULT_HASHPARTMAP, 0, 0, 1, 0, 1},
        {INI_P_BDTA_SIZE, 1, 1, 1, 1, 2},      // in the check array
        {INI_P_IO_THR_GROUPS, 0, 0, 0, 0, 0},  // mask 0
        {INI_P_GLOBAL_SVR_KEY, 0, 0, 0, 0, 0}, // key text
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_need_sync_for_all(c.no), c.single) << ini_get_para_name(c.no);
    {
        // The key text is put in the host's list on purpose: its level must stay 0 even when the
        // host asks for it.
        SharedCluster qsc({INI_P_MAX_SESSIONS, INI_P_GLOBAL_SVR_KEY});
        for (const Case& c : cases) {
            EXPECT_EQ(ini_need_sync_for_all(c.no), c.qsc) << ini_get_para_name(c.no);
            EXPECT_EQ(ini_get_sync_level(nullptr, c.no), c.level_qsc) << ini_get_para_name(c.no);
        }
        EXPECT_EQ(ini_is_necessary_for_qsc(nullptr, INI_P_MAX_SESSIONS), 1);
        EXPECT_EQ(ini_is_necessary_for_qsc(nullptr, INI_P_BDTA_SIZE), 0);
    }
    // SharedCluster left QSC_NODE at 2, which has to be undone before the node can be examined as
    // a QPC node.
    ini_set_value_low(INI_P_QSC_NODE, 0, 0);
    ini_set_value_low(INI_P_QPC_MODE, QPC_MODE_SP, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(ini_need_sync_for_all(c.no), c.qpc) << ini_get_para_name(c.no);
        EXPECT_EQ(ini_get_sync_level(nullptr, c.no), c.level_qpc) << ini_get_para_name(c.no);
    }
    EXPECT_EQ(ini_check_para_need_sync_for_qpc(INI_P_BDTA_SIZE), 1);
    EXPECT_EQ(ini_check_para_need_sync_for_qpc(INI_P_MAX_SESSIONS), 0);
}

// An entry carries two values, the one in force and then the one from the file. Name form adds a
// payload length, so a receiver can step over a name it does not know; number form has none and
// needs the parameter's type to find the next entry.
TEST_F(ParamsTest, NecessaryEntriesByHand)
{
    ini_set_value_low(INI_P_MAX_SESSIONS, 200, 0);
    set_file_int(INI_P_MAX_SESSIONS, 70000); // above its maximum: the value in force goes instead
    ini_set_str_value(INI_P_ELOG_ERR_ARR, "abc");
    ini_set_double_value_low(INI_P_UNDO_RETENTION, 0, 2.0);
    double file_d = 0.5;
    ini_set_tmp_para_value(INI_P_UNDO_RETENTION, &file_d);
    // The message follows the order of this list. GLOBAL_SVR_KEY, QSC_NODE and the number 99999,
    // which is beyond the table, leave no entry, so three of the six appear.
    SharedCluster qsc({INI_P_MAX_SESSIONS, INI_P_GLOBAL_SVR_KEY, INI_P_QSC_NODE, INI_P_ELOG_ERR_ARR,
                       INI_P_UNDO_RETENTION, 99999});
    int32_t code = 0;
    Bytes name_form = build_necessary(1, &code);
    Bytes want_name = cat({le16(12),
                           text("MAX_SESSIONS", false),
                           le32(8),
                           le32(200),
                           le32(200), // 26 bytes
                           le16(12),
                           text("ELOG_ERR_ARR", false),
                           le32(11),
                           le32(3),
                           text("abc", false),
                           le32(0),
                           le16(14),
                           text("UNDO_RETENTION", false),
                           le32(16),
                           {0, 0, 0, 0, 0, 0, 0, 0x40},
                           {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}});
    // The entries take 26, 29 and 36 bytes. For ELOG_ERR_ARR the payload length 11 is 4 + 3 for
    // "abc" and 4 + 0 for the empty file text. The doubles 2.0 and 0.5 end in 00 40 and E0 3F.
    EXPECT_EQ(name_form, want_name);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ini_sync_calc_necessary_qsc(1), want_name.size());
    Bytes number_form = build_necessary(0, &code);
    Bytes want_number = cat({le32(282),
                             le32(200),
                             le32(200),
                             le32(744),
                             le32(3),
                             text("abc", false),
                             le32(0),
                             le32(445),
                             {0, 0, 0, 0, 0, 0, 0, 0x40},
                             {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}});
    // The name, its length and the payload length give way to a 4-byte number, which brings the
    // entries to 12, 15 and 20 bytes.
    EXPECT_EQ(number_form, want_number);
    EXPECT_EQ(ini_calc_msg_len_by_index(INI_P_ELOG_ERR_ARR), 11u);
    EXPECT_EQ(ini_calc_msg_len_by_index(INI_P_MAX_SESSIONS), 8u);
    EXPECT_EQ(ini_calc_msg_len_by_index(INI_P_UNDO_RETENTION), 16u);
}

// Walks a for-all message in number form: the numbers of its entries, checking each
// entry's size against the parameter's type.
std::vector<int32_t> walk_number_form(const Bytes& m, int32_t* sessions_in_force, int32_t* sessions_file)
{
    // The walk depends on local type information: 8 bytes of payload for an integer, 16 for a
    // double, and two length-prefixed texts for a string. A wrong size for one entry throws the
    // following numbers off.
    std::vector<int32_t> nos;
    size_t at = 0;
    while (at + 4 <= m.size()) {
        int32_t no = static_cast<int32_t>(m[at] | m[at + 1] << 8 | m[at + 2] << 16 |
                                          static_cast<uint32_t>(m[at + 3]) << 24);
        at += 4;
        nos.push_back(no);
        // The size of an entry with an unknown number cannot be worked out, so the walk ends here
        // and leaves the bad number last in the result.
        if (no < 0 || no >= INI_PARA_COUNT)
            return nos;
        if (ini_para_is_string(no)) {
            for (int half = 0; half < 2 && at + 4 <= m.size(); half++) {
                uint32_t n =
                    m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<uint32_t>(m[at + 3]) << 24;
                at += 4 + n;
            }
        } else if (ini_para_is_double(no)) {
            at += 16;
        } else {
            if (no == INI_P_MAX_SESSIONS && at + 8 <= m.size()) {
                memcpy(sessions_in_force, &m[at], 4);
                memcpy(sessions_file, &m[at + 4], 4);
            }
            at += 8;
        }
    }
    // Ending exactly at the message's length shows that no entry was longer or shorter than its
    // type says.
    EXPECT_EQ(at, m.size());
    return nos;
}

// Checks the for-all message against the selection function in both directions: a parameter is in
// the message exactly when ini_need_sync_for_all answers 1 for it.
TEST_F(ParamsTest, ForAllMessage)
{
    ini_set_default_value(&global_ini_info);
    ini_set_default_value(&temp_ini_info);
    ini_set_value_low(INI_P_MAX_SESSIONS, 300, 0);
    set_file_int(INI_P_MAX_SESSIONS, 70000);
    // A recognisable text in a key parameter makes it possible to search the raw bytes below for a
    // leak that the entry numbers would not show.
    ini_set_str_value(INI_P_GLOBAL_SVR_KEY, "secret");
    unsigned char* buf = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(ini_sync_msg_build_for_all(nullptr, 0, &len, &buf), 0);
    Bytes m(buf, buf + len);
    mem_free(nullptr, buf);
    EXPECT_EQ(len, ini_sync_msg_len_calc_for_all(0));
    int32_t in_force = 0, file = 0;
    std::vector<int32_t> nos = walk_number_form(m, &in_force, &file);
    EXPECT_EQ(in_force, 300);
    // The file value 70000 is above the maximum, so the value in force takes its place here too.
    EXPECT_EQ(file, 300);
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        bool sent = std::find(nos.begin(), nos.end(), no) != nos.end();
        EXPECT_EQ(sent, ini_need_sync_for_all(no) == 1) << ini_get_para_name(no);
    }
    for (int32_t key = INI_P_EXTERNAL_CRYPTO_NAME; key <= INI_P_RLOG_ENC_KEY; key++)
        EXPECT_EQ(std::count(nos.begin(), nos.end(), key), 0);
    // The end is moved back by one to leave out the literal's closing zero. Texts are sent without
    // a zero, so searching with it could miss a match.
    EXPECT_EQ(std::search(m.begin(), m.end(), std::begin("secret"), std::end("secret") - 1), m.end());

    // The low builder writes no byte past the length it is given.
    Bytes small(len + 16, 0xEE);
    uint32_t got = 0;
    // The buffer is larger than the length given, so a write past the limit lands in the 0xEE
    // filling, where the next check finds it instead of damaging other memory.
    EXPECT_EQ(ini_sync_msg_build_for_all_low(len - 1, 0, small.data(), &got), INI_SYNC_E_BAD_MSG);
    EXPECT_TRUE(std::all_of(small.begin() + len - 1, small.end(), [](unsigned char c) { return c == 0xEE; }));
    EXPECT_EQ(ini_sync_msg_build_for_all_low(len, 0, small.data(), &got), 0);
    EXPECT_EQ(got, len);
    EXPECT_EQ(Bytes(small.begin(), small.begin() + len), m);
    // Name form: every entry is 2 bytes longer than in number form plus its name.
    uint32_t names = 0;
    for (int32_t no : nos)
        names += static_cast<uint32_t>(strlen(ini_get_para_name(no)));
    // Name form replaces the 4-byte number with a 2-byte name length, the name and a 4-byte
    // payload length. For MAX_SESSIONS that is 26 bytes against 12, which is 2 + 12 more.
    EXPECT_EQ(ini_sync_msg_len_calc_for_all(1), len + 2 * static_cast<uint32_t>(nos.size()) + names);
}

// The build is refused unless the file values allow it. A refusal is not an error: the call
// returns 0, and the code 100 says that there is nothing to send.
TEST_F(ParamsTest, BuildGate)
{
    EventLogCapture log;
    // The outputs start with values that a refused build has to overwrite, so leaving them
    // untouched would fail the checks for a null buffer and length 0.
    unsigned char* buf = reinterpret_cast<unsigned char*>(1);
    uint32_t len = 5;
    int32_t code = 7;
    set_file_int(INI_P_MAL_INI, 1);
    EXPECT_EQ(ini_sync_msg_build(nullptr, 1, 0, &buf, &len, &code), 0);
    EXPECT_EQ(code, 100);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(contains(log.lines(),
                         "ini_sync_msg_build, file_value arch_flag = 0, mal_flag = 1, cancel sync ini!"));

    // ARCH_INI set, no mail but a raft destination: the for-all message is built.
    set_file_int(INI_P_ARCH_INI, 1);
    // Turning mail off leaves the archive setting alone in force, which is enough only together
    // with a raft destination. The same call is therefore made before and after one is added.
    set_file_int(INI_P_MAL_INI, 0);
    EXPECT_EQ(ini_sync_msg_build(nullptr, 1, 0, &buf, &len, &code), 0);
    EXPECT_EQ(code, 100) << "without a raft destination nothing is sent";
    // Restores the count in its destructor because the ASSERT_NE below can leave the test early,
    // and arch_cfg_sys is shared with other tests. It stays in force to the end of this test.
    struct RaftDestination {
        RaftDestination() { arch_cfg_sys.raft_count = 1; }
        ~RaftDestination() { arch_cfg_sys.raft_count = 0; }
    } raft;
    EXPECT_EQ(ini_sync_msg_build(nullptr, 1, 0, &buf, &len, &code), 0);
    EXPECT_EQ(code, 0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, ini_sync_msg_len_calc_for_all(0));
    mem_free(nullptr, buf);

    // Single instance: the necessary message is none.
    EXPECT_EQ(ini_sync_msg_build(nullptr, 0, 0, &buf, &len, &code), 0);
    EXPECT_EQ(code, 100);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
    // One integer entry in number form: 4 for the number and 4 for each of the two values.
    EXPECT_EQ(ini_sync_calc_necessary_dw(0), 12u);

    // QPC node: the check array, read-only entries skipped.
    ini_set_value_low(INI_P_QPC_MODE, QPC_MODE_MP, 0);
    EXPECT_EQ(ini_sync_msg_build(nullptr, 0, 0, &buf, &len, &code), 0);
    EXPECT_EQ(code, 0);
    ASSERT_NE(buf, nullptr);
    // The length must agree with the separate size calculation for QPC, and the next check rules
    // out that both are 0.
    EXPECT_EQ(len, ini_sync_calc_necessary_qpc(0));
    EXPECT_GT(len, 0u);
    mem_free(nullptr, buf);
}

} // namespace

} // namespace rvi_t_ini_sync_test
