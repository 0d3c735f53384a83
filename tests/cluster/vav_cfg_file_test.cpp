// The registry configuration file: EP-number lists, section and key handling through the
// generic reader, validation, copies.
#include "vav_cfg_test_host.h"

#include "cluster/vav_cfg.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_vav_cfg_file_test { // own names: the test programs are unity builds

namespace {

using vavcfgtest::dump;
using vavcfgtest::standard_text;
using vavcfgtest::StdoutCapture;
using vavcfgtest::VavCfgTest;

// One row of the list test. Rows with a non-zero rc leave want empty, because a refused list is
// checked against the fill pattern instead.
struct EncodeCase {
    uint32_t n;
    const char* text;
    int32_t rc;
    std::vector<uint8_t> want; // the first bytes; the rest must be zero
    const char* why;
};

TEST(VavCfgEncode, ListsAreCheckedAndStored)
{
    // The code tells what was wrong: -902 for a bad element (not a number, too long, past 15,
    // repeated), -803 for a bad shape or count. A count of 0 wins over the text, so "{junk" still
    // succeeds. In "{0,2,}" the empty piece after the last comma is skipped, which leaves two
    // numbers for a count of 2.
    const EncodeCase cases[] = {
        {2, "{0, 2}", 0, {0, 2}, "a blank after the comma is dropped"},
        {3, "{\t15,3 ,7}", 0, {15, 3, 7}, "tabs and blanks anywhere"},
        {2, "{0,2,}", 0, {0, 2}, "an empty last element is not counted"},
        {3, nullptr, 0, {0, 1, 2}, "no text: 0 .. n-1"},
        {0, "{junk", 0, {}, "count 0: zeros whatever the text"},
        {2, "{0,16}", -902, {}, "16 is past the last EP number"},
        {2, "{1,1}", -902, {}, "a repeated number"},
        {2, "{100,1}", -902, {}, "an element of three characters"},
        {2, "{a,1}", -902, {}, "not a number"},
        {3, "{0,2}", -803, {}, "two numbers for a count of 3"},
        {1, "{0,2}", -803, {}, "more numbers than the count"},
        {2, "0,2", -803, {}, "no braces"},
        {2, "{0,2", -803, {}, "no closing brace"},
        {17, nullptr, -803, {}, "a count past the 16 places"},
        {16,
         "{0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}",
         0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "all 16"},
    };
    for (const auto& c : cases) {
        uint8_t out[16];
        // 0xEE is neither zero nor a legal EP number, so a byte the call never wrote shows up in
        // both outcomes: success must overwrite all 16 bytes, refusal none of them.
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(vav_cfg_encode_to_byte_array(c.n, out, c.text), c.rc) << c.why;
        if (c.rc != 0) {
            // A refused list leaves the caller's array alone.
            for (uint8_t b : out)
                EXPECT_EQ(b, 0xEE) << c.why;
            // The loop below would expect zeros for an empty want, which is wrong for an array
            // that must still hold 0xEE.
            continue;
        }
        // All 16 places are compared, not just n of them. For {0,2}, places 2 to 15 must read 0.
        for (size_t i = 0; i < 16; i++)
            EXPECT_EQ(out[i], i < c.want.size() ? c.want[i] : 0) << c.why << " at " << i;
    }
}

TEST(VavCfgEncode, DecodeWritesCommaSeparatedNumbers)
{
    // The fourth number lies beyond the count of 3 passed below, so a 9 in the text would mean the
    // count was ignored.
    const uint8_t bytes[] = {0, 2, 15, 9};
    char out[80];
    vav_cfg_decode_from_byte_array(out, 0, 3, bytes);
    EXPECT_STREQ(out, "0,2,15");
    vav_cfg_decode_from_byte_array(out, 0, 0, bytes);
    // The buffer still holds "0,2,15" from the call before, so a count of 0 has to write a
    // terminator and not simply return.
    EXPECT_STREQ(out, "");
}

TEST(VavCfgNames, TypesAndPorts)
{
    // Labels match in any letter case, and each lookup gives the numeric type that the groups
    // carry.
    EXPECT_EQ(vav_cfg_type_by_label("css"), 2);
    EXPECT_EQ(vav_cfg_type_by_label("Asm"), 3);
    EXPECT_EQ(vav_cfg_type_by_label("DB"), 4);
    {
        // The inner block limits the capture to the one lookup that is expected to print.
        paramstest::ConsoleCapture err;
        EXPECT_EQ(vav_cfg_type_by_label("DBX"), 0xFFFF);
        EXPECT_EQ(err.text(), "[GRP] assigned group type DBX invalid.\n");
    }
    EXPECT_STREQ(vav_get_type_str_by_id(2), "CSS");
    EXPECT_STREQ(vav_get_type_str_by_id(4), "DB");
    EXPECT_STREQ(vav_get_type_str_by_id(5), "UNKNOWN");
    // Both ends are probed from either side: 1024 and 65534 are the first and last ports accepted.
    EXPECT_EQ(vav_port_is_valid(1023), 0);
    EXPECT_EQ(vav_port_is_valid(1024), 1);
    EXPECT_EQ(vav_port_is_valid(65534), 1);
    EXPECT_EQ(vav_port_is_valid(65535), 0);
}

TEST_F(VavCfgTest, StandardFileIsReadWithEveryField)
{
    // Giving a version makes the read validate as well; without one, only parsing is done. The DB
    // array depends on this: ZV01 in slot 0 has EP number 1 and ZV02 in slot 1 has EP number 0, so
    // validation stores arr[1]=0 and arr[0]=1, dumped as "1,0".
    ASSERT_EQ(read_text(standard_text(), 4099), 0);
    vav_cfg_rec* c = vav_cfg_sys_get();
    // n_grp_obj counts the group sections really read, while n_grp is the number the file
    // announces. Validation needs the two to agree.
    EXPECT_EQ(c->n_grp_obj, 3u);
    // Validation rebuilt the DB array by EP sequence number: entry [1] is EP ZV01's slot 0.
    EXPECT_EQ(
        dump(*c),
        "n_grp=3 vtd=/dev/raw/vtd1 oguid=4503599627370497\n"
        "grp type=2 name=GRP_CSS n_ep=2 arr=0,1, n_err=0 err= dskchk=30\n"
        "  ep CSS0 vav=0 seq=0 host=10.0.0.1 port=9341 vip= chk=0 shm=0/0 bak= asm=\n"
        "  ep CSS1 vav=1 seq=1 host=10.0.0.2 port=9341 vip= chk=0 shm=0/0 bak= asm=\n"
        "grp type=3 name=GRP_ASM n_ep=2 arr=0,1, n_err=0 err= dskchk=60\n"
        "  ep ASM0 vav=0 seq=0 host=10.0.0.1 port=9349 vip= chk=0 shm=93360/200 bak=/bak/a0 asm=/dev/raw\n"
        "  ep ASM1 vav=1 seq=1 host=10.0.0.2 port=9349 vip= chk=0 shm=93360/200 bak= asm=/dev/raw\n"
        "grp type=4 name=GRP_DB n_ep=2 arr=1,0, n_err=1 err=1, dskchk=60\n"
        "  ep ZV01 vav=0 seq=1 host=10.0.0.1 port=5236 vip=10.0.1.1 chk=9500 shm=0/0 bak= asm=\n"
        "  ep ZV02 vav=1 seq=0 host=10.0.0.2 port=5236 vip=10.0.1.2 chk=9500 shm=0/0 bak= asm=\n");
    // Comparing pointers proves that both lookups reach the same object, and the lower-case name
    // that case is ignored.
    EXPECT_EQ(vav_grp_find_by_name("grp_asm"), vav_grp_find_by_type(3));
    // Group numbers start at 1 in file order, so 3 is the DB group.
    EXPECT_EQ(vav_grp_find_by_seqno(3), vav_grp_find_by_type(4));
    EXPECT_EQ(vav_grp_find_by_type(7), nullptr);
    vav_cfg_grp* db = vav_grp_find_by_type(4);
    EXPECT_STREQ(vav_cfg_find_by_inst_name(db, "zv02")->ep_name, "ZV02");
    // This looks up by position in the file, not by VAV_EP_SEQNO. ZV01 is position 0 although its
    // EP number is 1.
    EXPECT_STREQ(vav_cfg_find_by_vav_seqno(db, 0)->ep_name, "ZV01");
    EXPECT_EQ(vav_cfg_find_by_vav_seqno(db, 2), nullptr);
    EXPECT_EQ(vav_cfg_get_n_ep(2), 2);
}

// One group section's lines in place of the CSS group's, or extra lines after everything.
struct KeyCase {
    std::string text;
    int32_t rc;
    // Null means only that the output is not checked, not that nothing is printed.
    const char* message; // on standard error, or null
    const char* why;
};

TEST_F(VavCfgTest, KeysAndSectionsAreRefusedWithTheirCodes)
{
    const std::string s = vavcfgtest::settings();
    // The CSS group is left without an EP count, so that each row can set its own count or omit
    // it.
    const std::string css = "[GRP]\nVAV_GRP_NAME = GRP_CSS\nVAV_GRP_TYPE = CSS\n";
    // The first 10 characters are the section line "[GRP_CSS]" with its newline. The row for a
    // fifth EP uses them to add four nameless sections after this named one: 1 + 4 = 5 against a
    // count of 4, with no repeated name to be refused first.
    const std::string ep = "[GRP_CSS]\nVAV_EP_NAME = E0\n";
    // Numbers must be range-checked before they are narrowed. 65584 cut to 16 bits would be 48, a
    // group count the limit allows, and 4294967296 cut to 32 bits would be 0. Known keys in the
    // wrong place have their own codes: -13215 for a group key, -13214 for an EP key.
    const KeyCase cases[] = {
        {css + "VAV_GRP_N_EP = 17\n", -803, nullptr, "an EP count past the 16-place arrays"},
        {css + "VAV_GRP_N_EP = 0\n", -803, nullptr, "an EP count of 0"},
        {css + "VAV_GRP_N_ERR_EP = 17\n", -803, nullptr, "an error count past the arrays"},
        {css + "VAV_GRP_N_EP = 2\nVAV_GRP_EP_ARR = {0,16}\n", -902, nullptr, "an EP number of 16"},
        {css + "VAV_GRP_N_EP = 3\nVAV_GRP_EP_ARR = {0,1}\n", -803, nullptr, "two numbers for three EPs"},
        {css + "VAV_GRP_N_EP = 4\n" + ep + ep.substr(0, 10) + "\n" + ep.substr(0, 10) + "\n" +
             ep.substr(0, 10) + "\n" + ep.substr(0, 10) + "\n",
         -1, nullptr, "a fifth EP section for four EPs"},
        {css + "VAV_GRP_N_EP = 1\n" + ep + "VAV_EP_SEQNO = 0\n", -902, nullptr,
         "EP_SEQNO outside a DB group"},
        {"[GRP]\nVAV_GRP_NAME = grp\n", -2174, nullptr, "the name GRP"},
        {css + "[GRP]\nVAV_GRP_NAME = grp_css\n", -2176, nullptr, "a second group of the same name"},
        {css + "VAV_GRP_N_EP = 2\n" + ep + "[GRP_CSS]\nVAV_EP_NAME = e0\n", -904, nullptr,
         "a repeated EP name"},
        {css + "VAV_GRP_N_EP = 2\n" + ep + "VAV_EP_PORT = 1023\n", -2129, nullptr, "a port below 1024"},
        {css + "VAV_GRP_N_EP = 2\n" + ep + "VAV_CHECK_PORT = 65535\n", -2129, nullptr,
         "a check port above 65534"},
        {"VAV_GRP_N_EP = 2\n", -13215, nullptr, "a group key before any group"},
        {css + "VAV_GRP_N_EP = 2\n" + ep + "VAV_GRP_DSKCHK_CNT = 9\n", -13215, nullptr,
         "a group key in an EP"},
        {css + "VAV_EP_HOST = h\n", -13214, nullptr, "an EP key in a group"},
        {"[GRP]\nVAV_GRP_TYPE = CSX\n", -13213, "[GRP] assigned group type CSX invalid.\n", "a bad type"},
        {"VAV_NOPE = 1\n", -802, "Invalid para:[VAV_NOPE]\n", "an unknown key"},
        {"ZVDCR_PATH = /x\n", -802, nullptr, "a key of another file"},
        {"VAV_N_GRP = x3\n", -803, nullptr, "not an integer"},
        {"VAV_N_GRP = 4294967296\n", -803, nullptr, "past 32 bits"},
        {"VAV_N_GRP = 65584\n", -803, nullptr, "past the 16-bit count, never wrapped to 48"},
        {"VAV_VER = 65536\n", -803, nullptr, "past the 16-bit version"},
        {"VAV_VTD_PATH = " + std::string(129, 'p') + "\n", -803, nullptr, "a value of 129 bytes"},
        {"[NOGRP]\n", -1, "Invalid grp label:[NOGRP] or grp:[NOGRP] is not existed\n",
         "an unknown group label"},
        {"[" + std::string(129, 'g') + "]\n", -803, nullptr, "an over-long label is refused by the reader"},
    };
    for (const auto& c : cases) {
        // The configuration is one global record, so each row has to start from an empty one.
        vav_cfg_sys_destroy();
        paramstest::ConsoleCapture err;
        EXPECT_EQ(read_text(s + c.text), c.rc) << c.why;
        // A substring search is enough here, since other text may surround the message.
        if (c.message != nullptr)
            EXPECT_NE(err.text().find(c.message), std::string::npos) << c.why << ": " << err.text();
        // A failed read leaves nothing behind.
        EXPECT_EQ(vav_cfg_sys_get()->grp_head, nullptr) << c.why;
    }
}

TEST_F(VavCfgTest, EpCountResetsTheArrayAndBoundsTheEpSections)
{
    // The second count discards the list {1,0} and puts back 0,1,2, so a file has to give the
    // count before the list. The count in force when the sections arrive is the one that bounds
    // them, which lets the third [G] in.
    std::string text = vavcfgtest::settings(1) +
                       "[GRP]\nVAV_GRP_NAME = G\nVAV_GRP_N_EP = 2\nVAV_GRP_EP_ARR = {1,0}\nVAV_GRP_N_EP = 3\n"
                       "[G]\n[G]\n[G]\n";
    ASSERT_EQ(read_text(text), 0);
    vav_cfg_grp* g = vav_grp_find_by_name("G");
    ASSERT_NE(g, nullptr);
    // The fourth place is compared too, to show that places past the count stay 0.
    EXPECT_EQ(std::vector<uint8_t>(g->ep_arr, g->ep_arr + 4), (std::vector<uint8_t>{0, 1, 2, 0}));
    EXPECT_EQ(g->n_ep_obj, 3u);
    // EP positions start at 0, unlike group numbers, so the third EP has 2.
    EXPECT_EQ(g->ep_tail->vav_seqno, 2);
    EXPECT_EQ(g->ep_tail->kind, VAV_CFG_OBJ_EP);
}

TEST_F(VavCfgTest, SectionLabelsAndTheGroupLimit)
{
    // A non-null start value makes the null check below prove that a failed call clears the
    // pointer.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(vav_obj_create("", &obj), -840);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(vav_obj_create(std::string(129, 'x').c_str(), &obj), -840);
    // 48 is the most groups a configuration can hold. Each new one gets the next number from 1 and
    // a default disk check of 60.
    for (int i = 0; i < 48; i++) {
        ASSERT_EQ(vav_obj_create("grp", &obj), 0);
        EXPECT_EQ(static_cast<vav_cfg_grp*>(obj)->grp_seqno, i + 1);
        EXPECT_EQ(static_cast<vav_cfg_grp*>(obj)->dskchk_cnt, 60u);
    }
    // The 49th group is refused and the count must stay at 48.
    EXPECT_EQ(vav_obj_create("GRP", &obj), -1);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(vav_cfg_sys_get()->n_grp_obj, 48u);
}

TEST_F(VavCfgTest, ValidationMessages)
{
    // A row with both err and out null is a valid file. Otherwise the named stream must hold
    // exactly that text, because some rules report on standard error and others on standard
    // output.
    struct Case {
        std::string text;
        uint32_t version;
        const char* err;
        const char* out;
        const char* why;
    };
    using namespace vavcfgtest;
    // Moving the second ASM EP to the first one's address leaves the shared-memory key as the only
    // conflict.
    const std::string asm_same_host =
        std::string(kAsmEps).replace(std::string(kAsmEps).find("10.0.0.2"), 8, "10.0.0.1");
    // These EPs have no load path. They share key 7, which is allowed because their hosts differ.
    const std::string asm_dcrv = "[GRP_ASM]\nVAV_EP_NAME = A0\nVAV_EP_HOST = h1\nVAV_EP_PORT = 9349\n"
                                 "VAV_EP_SHM_KEY = 7\nVAV_EP_SHM_SIZE = 10\n"
                                 "[GRP_ASM]\nVAV_EP_NAME = A1\nVAV_EP_HOST = h2\nVAV_EP_PORT = 9349\n"
                                 "VAV_EP_SHM_KEY = 7\nVAV_EP_SHM_SIZE = 4000\n";
    // The announced count goes up together with the added EP, so the group agrees with itself and
    // only the comparison with the ASM group fails.
    const std::string db3 =
        std::string(kDbGroup).replace(std::string(kDbGroup).find("N_EP = 2"), 8, "N_EP = 3") + kDbEps +
        "[GRP_DB]\nVAV_EP_NAME = ZV03\nVAV_EP_SEQNO = 2\nVAV_EP_PORT = 5237\n";
    const Case cases[] = {
        {standard_text(), 4099, nullptr, nullptr, "the standard file"},
        {settings(2) + kAsmGroup + kDbGroup + kAsmEps + kDbEps, 4099, nullptr, nullptr,
         "no CSS group: the DB group is held against the ASM group"},
        {settings(2) + kCssGroup + kAsmGroup + kCssEps + asm_dcrv, 12289, nullptr, nullptr,
         "no load path needed for a DCRV disk"},
        {settings(2) + kCssGroup + kAsmGroup + kCssEps + asm_dcrv, 4099,
         "EP:[A0] VAV_EP_ASM_LOAD_PATH configure error!\n", nullptr,
         "a load path needed for a version-1 disk"},
        {settings(2) + kCssGroup + kAsmGroup + kCssEps + asm_same_host, 4099,
         "SHM_KEY should not be same when multi asm instances on same machine!\n", nullptr,
         "one shared-memory key twice on one host"},
        {settings(2) + kAsmGroup + db3 + kAsmEps, 4099,
         "EP count in grp:[GRP_DB] exceed count in ASM: [GRP_ASM]\n", nullptr,
         "three DB EPs against two ASM EPs"},
        {settings(1) + kDbGroup + kDbEps, 4099, "grp ASM is not configured.\n", nullptr,
         "neither CSS nor ASM"},
        {settings(4) + kCssGroup + kAsmGroup + kDbGroup + kCssEps + kAsmEps + kDbEps, 4099,
         "VAV_N_GRP is invalid!\n", nullptr, "four groups announced, three given"},
        {"VAV_VTD_PATH = /\nVAV_OGUID = 1\nVAV_N_GRP = 1\n" + std::string(kCssGroup) + kCssEps, 4099,
         "VAV_VTD_PATH [/] is invalid\n", nullptr, "a path of one character"},
        {"VAV_VTD_PATH = /v\nVAV_N_GRP = 1\n" + std::string(kCssGroup) + kCssEps, 4099,
         "VAV_OGUID [0] is invalid\n", nullptr, "no oguid"},
        {settings(2) + kCssGroup + "[GRP]\nVAV_GRP_NAME = C2\nVAV_GRP_TYPE = CSS\nVAV_GRP_N_EP = 2\n" +
             kCssEps + "[C2]\nVAV_EP_NAME = X0\n[C2]\nVAV_EP_NAME = X1\n",
         4099, "Only one CSS grp can be configured\n", nullptr, "two CSS groups"},
        {settings(2) + kCssGroup + kAsmGroup + kCssEps + "[GRP_ASM]\nVAV_EP_NAME = A\n", 4099,
         "EP count in grp:[GRP_ASM] is error\n", nullptr, "one ASM EP for two"},
        {settings(1) +
             "[GRP]\nVAV_GRP_NAME = G\nVAV_GRP_TYPE = CSS\nVAV_GRP_N_EP = 1\nVAV_GRP_DSKCHK_CNT = 4\n[G]\n",
         4099, nullptr, "VAV_GRP_DSKCHK_CNT invalid(type: CSS), must between [5, 600]\n",
         "a disk check of 4"},
        {settings(1) + "[GRP]\nVAV_GRP_NAME = G\nVAV_GRP_TYPE = CSS\nVAV_GRP_N_EP = 5\n", 4099, nullptr,
         "Check grp:[G] failed, VAV_GRP_N_EP=5\n", "five EPs"},
        {settings(1) + "[GRP]\nVAV_GRP_NAME = " + std::string(33, 'n') + "\nVAV_GRP_N_EP = 1\n", 4099,
         nullptr, "VAV_GRP_NAME length invalid(type: UNKNOWN), must between (0, 32]\n", "a name of 33"},
        {settings(1) + "[GRP]\nVAV_GRP_NAME = G\nVAV_GRP_TYPE = CSS\nVAV_GRP_N_EP = 1\n[G]\n", 4099, nullptr,
         "VAV_EP_NAME length invalid(group: G, type: CSS), must between (0, 32]\n", "an EP without a name"},
    };
    for (const auto& c : cases) {
        vav_cfg_sys_destroy();
        paramstest::ConsoleCapture err;
        StdoutCapture out;
        // Every text must parse, even those that break a rule; otherwise validation would not be
        // what is measured.
        ASSERT_EQ(read_text(c.text), 0) << c.why;
        bool valid = c.err == nullptr && c.out == nullptr;
        EXPECT_EQ(vav_cfg_sys_validate(1, c.version), valid ? 1 : 0) << c.why;
        if (c.err != nullptr)
            EXPECT_EQ(err.text(), c.err) << c.why;
        if (c.out != nullptr)
            EXPECT_EQ(out.text(), c.out) << c.why;
    }
}

TEST_F(VavCfgTest, DbRulesAgainstOtherEps)
{
    using namespace vavcfgtest;
    struct Case {
        std::string db_eps;
        const char* err;
        const char* why;
    };
    // ZV01's section is left open, so a row can add keys to it before starting ZV02.
    const std::string e1 = "[GRP_DB]\nVAV_EP_NAME = ZV01\nVAV_EP_PORT = 5236\n";
    // EPs without a host count as being on one machine, so port 5236 twice is refused there but
    // accepted on h1 and h2. Host and virtual IP are compared without regard to case, which makes
    // h1 and H1 the same.
    const Case cases[] = {
        {e1 + "VAV_EP_SEQNO = 20\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5237\n",
         "EP_SEQNO:[20] should be smaller than n_ep:[2] in grp:[GRP_DB]\n",
         "an EP number past the array is refused, never stored there"},
        {e1 + "VAV_EP_SEQNO = 1\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_SEQNO = 1\nVAV_EP_PORT = 5237\n",
         "EP:[ZV02] has duplicate EP_SEQNO[1] in grp[GRP_DB]\n", "one EP number twice"},
        {e1 + "VAV_EP_HOST = h1\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5237\n",
         "EP:[ZV01] VAV_EP_HOST:[h1] configured but VAV_VIP not configured.\n",
         "a host without a virtual IP"},
        {e1 + "VAV_EP_HOST = h1\nVAV_VIP = H1\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5237\n",
         "EP:[ZV01] VAV_EP_HOST:[h1] and VAV_VIP are same.\n", "host and virtual IP alike"},
        {e1 + "VAV_VIP = v1\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5237\n",
         "EP:[ZV01] VAV_VIP:[v1] configured but VAV_EP_HOST not configured.\n",
         "a virtual IP without a host"},
        {e1 + "[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5236\n",
         "VAV_EP_PORT of EP:[ZV01] and EP:[ZV02] are same.\n", "one port on one machine (no hosts)"},
        {e1 + "VAV_CHECK_PORT = 9000\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_PORT = 5237\nVAV_CHECK_PORT = "
              "9000\n",
         "VAV_CHECK_PORT of EP:[ZV01] and EP:[ZV02] are same.\n", "one check port on one machine"},
        {e1 + "VAV_EP_HOST = h1\nVAV_VIP = v1\n[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_HOST = h2\nVAV_VIP = v2\n"
              "VAV_EP_PORT = 5236\n",
         nullptr, "one port on two machines"},
        {e1 + "[GRP_DB]\nVAV_EP_NAME = ZV02\n", "EP:[ZV02] VAV_EP_PORT:[0] is invalid.\n", "no port"},
    };
    for (const auto& c : cases) {
        vav_cfg_sys_destroy();
        paramstest::ConsoleCapture err;
        // Complete CSS and ASM groups come first, so only the DB EPs can cause a failure.
        ASSERT_EQ(read_text(settings(3) + kCssGroup + kAsmGroup + kDbGroup + kCssEps + kAsmEps + c.db_eps), 0)
            << c.why;
        EXPECT_EQ(vav_cfg_sys_validate(1, 4099), c.err == nullptr ? 1 : 0) << c.why;
        EXPECT_EQ(err.text(), c.err == nullptr ? "" : c.err) << c.why;
    }
}

TEST_F(VavCfgTest, InvalidFileIsDestroyedByTheCheckingReader)
{
    // The text parses, but four groups are announced and one is given, so the validating read
    // returns -802 and clears the record, announced count included.
    EXPECT_EQ(read_text(vavcfgtest::settings(4) + vavcfgtest::kCssGroup, 4099), -802);
    EXPECT_EQ(vav_cfg_sys_get()->grp_head, nullptr);
    EXPECT_EQ(vav_cfg_sys_get()->n_grp, 0);
    std::string missing = dir_ + "/none.ini";
    EXPECT_EQ(vav_cfg_sys_init_from_ctl(nullptr, missing.c_str(), 4099), -140);
}

TEST_F(VavCfgTest, CopyIsDeepAndLeavesCountersBehind)
{
    vav_cfg_rec copy{};
    std::string p = write("zvdcr_cfg.ini", standard_text());
    ASSERT_EQ(vav_cfg_init_from_ctl(nullptr, p.c_str(), &copy), 0);
    // Non-zero counters in the source let the zeros found below prove that they are not copied.
    // The dump does not print them, so the two dumps still match.
    vav_cfg_sys_get()->grp_head->timestamp = 9;
    vav_cfg_sys_get()->grp_head->ep_head->timestamp = 9;
    ASSERT_EQ(vav_cfg_copy(&copy, vav_cfg_sys_get()), 0);
    EXPECT_EQ(dump(copy), dump(*vav_cfg_sys_get()));
    EXPECT_EQ(copy.grp_head->timestamp, 0u);
    EXPECT_EQ(copy.grp_head->ep_head->timestamp, 0u);
    // Back pointers must lead to the copy's own nodes; ones carried over from the source would
    // dangle after the destroy below.
    EXPECT_EQ(copy.grp_tail->ep_tail->grp, copy.grp_tail);
    EXPECT_EQ(copy.grp_tail->ep_tail->prev, copy.grp_tail->ep_head);
    vav_cfg_sys_destroy();
    // The copy lives on after the source is gone.
    EXPECT_STREQ(copy.grp_tail->ep_tail->ep_name, "ZV02");
    // The copy owns its groups and EPs, so it needs its own release; the record itself is a local
    // variable.
    vav_cfg_sys_destroy_low(&copy);
    EXPECT_EQ(copy.grp_head, nullptr);
}

} // namespace

}  // namespace rvi_t_vav_cfg_file_test
