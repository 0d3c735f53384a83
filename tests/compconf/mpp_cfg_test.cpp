// The MPP configuration record: zvmpp.ini handlers, validation, re-ordering, the text
// writer, EP queries and the state rules.
#include "compconf/mpp_cfg.h"
#include "mpp_test_host.h"
#include "params/cfg_text_file.h"
#include "params/params_host.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_mpp_cfg_test { // own names: the test programs are unity builds

namespace {

using mpptest::MppTest;
using paramstest::ConsoleCapture;
using paramstest::EventLogCapture;

// The tests change this record in place, and its self field points into its own node array. A test
// that needs a known start has to reset it or lay it out first.
mpp_cfg_sys* sys()
{
    return mpp_cfg_sys_get();
}

TEST_F(MppTest, TextReadEdges)
{
    // The check runs after the read and may be left empty when the return code says enough.
    struct Case {
        const char* why;
        int32_t max_sites;
        const char* instance;
        std::string text;
        int32_t rc;
        std::function<void()> check;
    };
    // A refused read does not clear the record here: after the third section is turned away, the
    // two nodes before it are still counted. Names are compared without case, so I1 and i1 clash
    // even though their numbers 7 and 3 do not match slots 0 and 1. A value of 128 bytes fits and
    // one of 129 does not.
    const Case cases[] = {
        {"third section beyond MAX_EP_SITES 2", 2, "X",
         "[A]\nMPP_SEQ_NO = 0\n[B]\nMPP_SEQ_NO = 1\n[C]\nMPP_SEQ_NO = 2\n", MPP_ERR_TOO_MANY,
         [] { EXPECT_EQ(sys()->n_node, 2); }},
        {"0x10 passes the integer test and reads as decimal 0", 1024, "X", "[A]\nMPP_SEQ_NO = 0x10\n", 0,
         [] {
             EXPECT_EQ(sys()->nodes[0].ep_seqno, 0);
             EXPECT_EQ(sys()->order[0], 0);
         }},
        {"instance name upper-cased and the own one is the self node", 1024, "ep01",
         "[A]\nMPP_SEQ_NO = 5\nMPP_INST_NAME = ep01\n[B]\nmpp_inst_name = ep02\n", 0,
         [] {
             EXPECT_STREQ(sys()->nodes[0].inst_name, "EP01");
             EXPECT_STREQ(sys()->nodes[1].inst_name, "EP02");
             // The self node is found while reading, by comparing names without case. At this
             // stage nodes still lie in file order, so number 5 sits in slot 0.
             EXPECT_EQ(sys()->self, &sys()->nodes[0]);
             EXPECT_EQ(mpp_cfg_get_self_seqno(), 5);
         }},
        {"repeated instance name, also when the numbers do not match the slots", 1024, "X",
         "[A]\nMPP_SEQ_NO = 7\nMPP_INST_NAME = I1\n[B]\nMPP_SEQ_NO = 3\nMPP_INST_NAME = i1\n",
         MPP_ERR_SAME_INST, nullptr},
        {"repeated section name, case ignored", 1024, "X", "[A]\nMPP_SEQ_NO = 1\n[a]\n",
         INI_OTHER_ERR_REPEATED, [] { EXPECT_EQ(sys()->n_node, 1); }},
        {"key of another file", 1024, "X", "[A]\nMAL_HOST = h\n", INI_OTHER_ERR_KEY, nullptr},
        {"unknown key", 1024, "X", "[A]\nNOT_A_KEY = 1\n", INI_OTHER_ERR_KEY, nullptr},
        {"node key before any section", 1024, "X", "MPP_SEQ_NO = 1\n[A]\n", INI_OTHER_ERR_KEY, nullptr},
        {"sequence number that is no integer", 1024, "X", "[A]\nMPP_SEQ_NO = 12a\n", INI_OTHER_ERR_VALUE,
         nullptr},
        {"value of 129 bytes", 1024, "X", "[A]\nMPP_INST_NAME = " + std::string(129, 'a') + "\n",
         INI_OTHER_ERR_VALUE, nullptr},
        {"value of 128 bytes", 1024, "X", "[A]\nMPP_INST_NAME = " + std::string(128, 'a') + "\n", 0,
         [] { EXPECT_EQ(std::string(sys()->nodes[0].inst_name), std::string(128, 'A')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Needed before each case because nodes from a refused read remain and would count towards
        // the site limit or clash by name.
        rvi::compconf::mpp_cfg_sys_reset(sys());
        // The site limit and the own instance name are used during the read, so they have to be
        // set before it.
        ini_set_value(INI_P_MAX_EP_SITES, c.max_sites);
        ini_set_str_value(INI_P_INSTANCE_NAME, c.instance);
        EXPECT_EQ(read_ini(c.text), c.rc);
        if (c.check)
            c.check();
        // Every path out of the handlers released the lock.
        ASSERT_EQ(os_mutex2_try_enter(&mpp_cfg_sys_spin), 1);
        os_mutex2_exit(&mpp_cfg_sys_spin);
    }
}

TEST_F(MppTest, SectionNameBoundsAndMessages)
{
    EventLogCapture log;
    ConsoleCapture console;
    // The pointer starts with an address that is no node, so a null afterwards proves that the
    // failed call itself cleared it.
    mpp_cfg* cur = reinterpret_cast<mpp_cfg*>(1);
    EXPECT_EQ(mpp_cfg_create(std::string(129, 'n').c_str(), &cur, "/x/zvmpp.ini"), INI_OTHER_ERR_SECTION);
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(mpp_cfg_create("", &cur, "/x/zvmpp.ini"), INI_OTHER_ERR_SECTION);
    EXPECT_EQ(mpp_cfg_create(std::string(128, 'n').c_str(), &cur, "/x/zvmpp.ini"), 0);
    ASSERT_NE(cur, nullptr);
    // A new node has no sequence number yet, and -1 marks that; 0 would not do because it is a
    // valid number.
    EXPECT_EQ(cur->ep_seqno, -1);
    // The same 128 letters in the other case count as a repeat. The message shows the name as it
    // was passed this time, not as it is stored.
    EXPECT_EQ(mpp_cfg_create(std::string(128, 'N').c_str(), &cur, "/x/zvmpp.ini"), INI_OTHER_ERR_REPEATED);
    const std::string out = console.text();
    // For an invalid name the message has the fixed text [subname] and not the name itself, which
    // may be empty or too long.
    EXPECT_NE(out.find("[subname] is invalid in /x/zvmpp.ini\n"), std::string::npos);
    EXPECT_NE(out.find("subname[" + std::string(128, 'N') + "] is duplicated in /x/zvmpp.ini\n"),
              std::string::npos);
    bool logged = false;
    for (const std::string& l : log.lines())
        logged = logged || l.find("[subname] is invalid in /x/zvmpp.ini") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(sys()->n_node, 1);
}

TEST_F(MppTest, ReorderingPutsNodesInTheirSlotsAndTheTextReadsBack)
{
    // The own instance stands second in the file, so the self node has to move when the nodes are
    // put in order.
    ini_set_str_value(INI_P_INSTANCE_NAME, "ep0");
    ASSERT_EQ(read_ini("[SVC_A]\nMPP_SEQ_NO = 3\nMPP_INST_NAME = ep3\n[SVC_B]\nMPP_SEQ_NO = 0\n"
                       "MPP_INST_NAME = ep0\n"),
              0);
    // The mail sites are added in the order EP3, EP0, so EP3 gets mail number 0 and EP0 gets 1.
    // These numbers are independent of the sequence numbers.
    add_mail("M3", "EP3", "h3", 7003);
    add_mail("M0", "EP0", "h0", 7000);
    // Validation accepts only map entries that name an existing node, so the map is filled with
    // the two numbers in use, 3 in even places and 0 in odd ones.
    for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
        sys()->hash_map[e] = e % 2 == 0 ? 3 : 0;
    ASSERT_EQ(mpp_cfg_sys_validate(), 0);
    // Each node moves to the slot of its own number: SVC_A goes from slot 0 to 3 and SVC_B from 1
    // to 0. Slots between them are marked with -1.
    ASSERT_EQ(mpp_cfg_sys_adjust(), 0);
    EXPECT_STREQ(sys()->nodes[0].service_name, "SVC_B");
    EXPECT_STREQ(sys()->nodes[3].service_name, "SVC_A");
    EXPECT_EQ(sys()->nodes[1].ep_seqno, -1);
    // The order list still holds the file order after the move. The master is the first in that
    // list, here 3, and not the node with the lowest number.
    EXPECT_EQ(sys()->order[0], 3);
    EXPECT_EQ(sys()->order[1], 0);
    EXPECT_EQ(mpp_cfg_get_master_seqno(), 3);
    // The self pointer must follow its node from slot 1 to slot 0, or it would now point at an
    // empty slot.
    EXPECT_EQ(sys()->self, &sys()->nodes[0]);
    EXPECT_EQ(mpp_cfg_get_mal_seqno(3), 0);
    EXPECT_EQ(mpp_cfg_get_mal_seqno(0), 1);

    ASSERT_EQ(mpp_cfg_write_to_file(), 0);
    const std::string text = elogtest::read_file(dir_ + "/zvmpp.ini");
    // The writer follows the order list, so SVC_A comes first although its slot is the higher one.
    // Instance names appear in upper case because the reader stored them so.
    EXPECT_EQ(text, "#Zorvan Database MPP Configuration file\n#this is comments\n"
                    "\n[SVC_A]\n    mpp_inst_name = EP3\n    mpp_seq_no    = 3\n"
                    "\n[SVC_B]\n    mpp_inst_name = EP0\n    mpp_seq_no    = 0\n");
    // The copy is kept in a vector so that the record, with its two hash maps, lies on the heap
    // and not on the stack.
    std::vector<mpp_cfg_sys> saved(1, *sys());
    const mpp_cfg_sys& before = saved[0];
    rvi::compconf::mpp_cfg_sys_reset(sys());
    ASSERT_EQ(read_ini(text), 0);
    ASSERT_EQ(sys()->n_node, 2);
    // The text file holds names and numbers but no hash maps. They are put back by hand because
    // validation checks the map against the nodes and the comparison below covers both maps.
    memcpy(sys()->hash_map, before.hash_map, sizeof before.hash_map);
    memcpy(sys()->old_hash_map, before.old_hash_map, sizeof before.old_hash_map);
    ASSERT_EQ(mpp_cfg_sys_validate(), 0);
    mpp_cfg_sys_adjust();
    EXPECT_EQ(mpp_cfg_sys_is_same(sys(), &before, 1), 1);
}

// Every pair of names the text writer takes reads back as it was; names from the control
// file that the text file cannot carry (a section header cannot hold a bracket or blanks at
// an end) make it refuse the whole record with the reader's code, writing nothing.
TEST_F(MppTest, EveryNameTheTextWriterTakesReadsBack)
{
    // The instance names are in upper case already, since the reader would change small letters
    // and the comparison at the end would fail. The refused rows hold what a header or a line
    // cannot carry even with quotes.
    struct Row {
        std::string svc, inst;
        int32_t rc;
        const char* why;
    } rows[] = {
        {"S1", "EP1", 0, "plain"},
        {"S2", "EP#2", 0, "a comment mark in the instance: quoted"},
        {"S3", "'EP3", 0, "a quote first: quoted"},
        {"S4", "EP4 ", 0, "a blank at the end: quoted"},
        {"S;5", "EP5", 0, "marks inside a section name are its own"},
        {std::string(MPP_NAME_MAX, 'S'), std::string(MPP_NAME_MAX, 'E'), 0, "the longest names"},
        {"S]7", "EP7", INI_OTHER_ERR_VALUE, "a bracket in the service name"},
        {" S8", "EP8", INI_OTHER_ERR_VALUE, "a blank first in the service name"},
        {"S9", "EP\n9", INI_OTHER_ERR_VALUE, "a line end in the instance"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvi::compconf::mpp_cfg_sys_reset(sys());
        // Each row starts without a file, so that its presence or absence afterwards is the work
        // of this row alone.
        remove((dir_ + "/zvmpp.ini").c_str());
        // The node is built straight in the record and not read from text, as the names to be
        // refused could not come through the text reader.
        mpp_cfg* n = &sys()->nodes[0];
        mpp_cfg_init(n, r.svc.c_str());
        snprintf(n->inst_name, sizeof n->inst_name, "%s", r.inst.c_str());
        n->ep_seqno = 0;
        // The writer finds its nodes through the order list and the count, so both must be set for
        // the node in slot 0 to be written.
        sys()->order[0] = 0;
        sys()->n_node = 1;
        ASSERT_EQ(mpp_cfg_write_to_file(), r.rc);
        if (r.rc != 0) {
            EXPECT_NE(access((dir_ + "/zvmpp.ini").c_str(), F_OK), 0) << "nothing written";
            continue;
        }
        const std::string text = elogtest::read_file(dir_ + "/zvmpp.ini");
        // Cleared before reading back, so the names compared below come from the file and not from
        // the node built above.
        rvi::compconf::mpp_cfg_sys_reset(sys());
        ASSERT_EQ(read_ini(text), 0) << text;
        ASSERT_EQ(sys()->n_node, 1) << text;
        EXPECT_EQ(std::string(sys()->nodes[0].service_name), r.svc);
        EXPECT_EQ(std::string(sys()->nodes[0].inst_name), r.inst);
    }
}

TEST_F(MppTest, ValidationRefusals)
{
    struct Case {
        const char* why;
        std::function<void()> spoil;
        int32_t rc;
    };
    // Each case spoils one thing in a valid record with numbers 0 and 1; the last one spoils
    // nothing and proves that the start is accepted. Slots end at 1023, so 1024 is the first
    // number too large. Map entry 7 lies within the slots but names no node, while 0xFFFF lies
    // beyond them.
    const Case cases[] = {
        {"no node", [] { sys()->n_node = 0; }, MPP_ERR_EMPTY},
        {"sequence number 1,024", [] { sys()->nodes[1].ep_seqno = 1024; }, MPP_ERR_SEQNO},
        {"negative sequence number", [] { sys()->nodes[1].ep_seqno = -1; }, MPP_ERR_SEQNO},
        {"empty instance name", [] { sys()->nodes[1].inst_name[0] = '\0'; }, MPP_ERR_INST_NAME},
        {"instance without mail site", [] { strcpy(sys()->nodes[1].inst_name, "NOMAIL"); },
         MPP_ERR_INST_NAME},
        {"repeated sequence number", [] { sys()->nodes[1].ep_seqno = 0; }, MPP_ERR_SAME_SEQNO},
        {"repeated instance name", [] { strcpy(sys()->nodes[1].inst_name, "ep0"); }, MPP_ERR_SAME_SEQNO},
        {"map entry naming no node", [] { sys()->hash_map[9999] = 7; }, MPP_ERR_HASH_MAP},
        {"map entry beyond every slot", [] { sys()->hash_map[0] = 0xFFFF; }, MPP_ERR_HASH_MAP},
        {"valid", [] {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::compconf::mpp_cfg_sys_reset(sys());
        // The mail sites are kept in a separate record, so it has to be emptied as well before the
        // nodes and sites are laid out again.
        mal_cfg_sys_get()->n_site = 0;
        lay_out({0, 1});
        // Validation sees the nodes in file order in slots 0 and 1.
        c.spoil();
        ConsoleCapture console;
        EXPECT_EQ(mpp_cfg_sys_validate(), c.rc);
        // An empty name and a name without a mail site give the same code, so the message confirms
        // which check refused. The same holds for the repeated name below, which shares its code
        // with a repeated number.
        if (std::string(c.why) == "instance without mail site")
            EXPECT_NE(console.text().find("mpp instance name(NOMAIL) not found in mal cfg\n"),
                      std::string::npos);
        if (std::string(c.why) == "repeated instance name")
            EXPECT_NE(console.text().find("same mpp instance name EP0\n"), std::string::npos);
    }
}

TEST_F(MppTest, NextUsableEp)
{
    struct Case {
        const char* why;
        std::vector<int> nodes;
        std::vector<int> errors;
        uint16_t ep;
        uint16_t want;
    };
    // The search goes upwards from the given number and wraps at the end of the slots. It does not
    // offer the starting node itself: with 0 in error, 1023 gets no answer although it is usable.
    // The starting number must also name a real node, so 3 is refused when only 2 and 5 exist.
    const Case cases[] = {
        {"wraps from 1,023 to 0", {0, 1023}, {}, 1023, 0},
        {"only 1,023 usable", {0, 1023}, {0}, 1023, MPP_NO_EP},
        {"skips an error site", {2, 5, 9}, {5}, 2, 9},
        {"wraps past the end to the lowest", {2, 5, 9}, {}, 9, 2},
        {"slot not holding that number", {2, 5}, {}, 3, MPP_NO_EP},
        {"number beyond every slot", {2, 5}, {}, 1024, MPP_NO_EP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::compconf::mpp_cfg_sys_reset(sys());
        mal_cfg_sys_get()->n_site = 0;
        for (int n : c.nodes) {
            // Nodes are put straight into the slots of their own numbers, the layout that
            // re-ordering produces and that this search depends on.
            sys()->nodes[n].ep_seqno = static_cast<int16_t>(n);
            sys()->order[sys()->n_node++] = static_cast<int16_t>(n);
        }
        // Errors are marked only after all nodes are in place.
        for (int e : c.errors)
            mark_error(e);
        EXPECT_EQ(mpp_cfg_get_next_ok_ep(c.ep), c.want);
    }
}

TEST_F(MppTest, StateRulesAndStatusNames)
{
    struct Name {
        int32_t code;
        const char* text;
    };
    // Codes 3, 5 and -1 have no name of their own and must give the fallback text, including the
    // negative one, which would be a bad table index.
    for (const Name& n : {Name{0, "OK"}, Name{1, "ERROR"}, Name{2, "RECOVERY"}, Name{3, "UNKNOWN"},
                          Name{4, "CORRUPT"}, Name{5, "UNKNOWN"}, Name{-1, "UNKNOWN"}})
        EXPECT_STREQ(mpp_cfg_get_status_name(n.code), n.text) << n.code;

    // Nothing loaded: no login even in state 0.
    EXPECT_EQ(mpp_cfg_check_can_login(), MPP_ERR_LOGIN);
    // The load is imitated by hand, so that from here on the state alone decides about a login.
    sys()->loaded = 1;
    struct Rule {
        uint16_t state;
        int32_t login, ddl, hash;
    };
    // Login and DDL are return codes, where 0 means allowed, but the hash column is a yes or no,
    // where 1 means allowed. Of the states tried, only 0 allows login and hash use, and only 4
    // forbids DDL.
    for (const Rule& r :
         {Rule{0, 0, 0, 1}, Rule{1, MPP_ERR_LOGIN, 0, 0}, Rule{4, MPP_ERR_LOGIN, MPP_ERR_DDL, 0},
          Rule{5, MPP_ERR_LOGIN, 0, 0}, Rule{6, MPP_ERR_LOGIN, 0, 0}}) {
        SCOPED_TRACE(r.state);
        EXPECT_EQ(mpp_cfg_sys_set_state(r.state), 0);
        // The value 99 is none of the states set here, so a getter that failed to write its result
        // would be noticed.
        uint16_t got = 99;
        EXPECT_EQ(mpp_cfg_sys_get_state(&got), 0);
        EXPECT_EQ(got, r.state);
        EXPECT_EQ(mpp_cfg_check_can_login(), r.login);
        EXPECT_EQ(mpp_cfg_check_can_ddl(), r.ddl);
        EXPECT_EQ(mpp_cfg_check_can_hash_opt(), r.hash);
    }
    mpp_cfg_sys_set_failover_flag(1);
    EXPECT_EQ(mpp_cfg_sys_get_failover_flag(), 1);
    // The record was marked as loaded above, and after this call it must answer as an unloaded one
    // again.
    mpp_cfg_sys_destroy();
    EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
}

TEST_F(MppTest, AnUnloadedRecordAnswersNone)
{
    // The record of a process that loaded nothing is all zero.
    memset(static_cast<void*>(sys()), 0, sizeof *sys());
    EXPECT_EQ(mpp_cfg_get_self_seqno(), -1);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
    EXPECT_EQ(mpp_cfg_get_mal_seqno(0), -1);
    EXPECT_EQ(mpp_cfg_find_by_inst_name(""), nullptr);
    EXPECT_EQ(mpp_cfg_find_by_service_new("A"), nullptr);
    // The numbers 1024 and -1 lie just outside the slots 0 to 1023, so they must be refused before
    // they are used as an index.
    EXPECT_EQ(mpp_cfg_get_by_ep_seqno(1024), nullptr);
    EXPECT_EQ(mpp_cfg_get_by_ep_seqno(-1), nullptr);
    uint16_t count = 0, list[4];
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(4, &count, list, 0, 1), MPP_ERR_NOT_SELF);
}

TEST_F(MppTest, EpAndMailLists)
{
    // The file order is 4, 1, 7, the self node is EP 1, and EP 7 is then marked as in error.
    lay_out({4, 1, 7}, 1);
    mark_error(7);
    uint16_t count = 0;
    uint16_t list[8] = {};
    // The last argument 1 leaves out nodes in error, and 0 takes them in. The numbers come back in
    // rising order, 1 before 4, not in file order.
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &count, list, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 4);
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &count, list, 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[2], 7);
    // Three numbers do not fit into a space for two, so the call is refused, and the count still
    // reads 3.
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(2, &count, list, 0), MPP_ERR_SPACE);
    EXPECT_EQ(count, 3);

    // Mail numbers (EP 4: 0, EP 1: 1, EP 7: 2) of the other usable EPs, self's excluded.
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &count, list, 1, 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &count, list, 1, 0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(1, &count, list, 1, 0), MPP_ERR_SPACE);
    // One node without a mail site makes the whole call fail with a count of 0; no shorter list is
    // returned.
    sys()->nodes[4].mal = nullptr;
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &count, list, 1, 0), MPP_ERR_NO_MAL);
    EXPECT_EQ(count, 0);

    // The self node out of service: no list in load mode 0, a list in another mode.
    mark_error(1);
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &count, list, 1), MPP_ERR_NOT_SELF);
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &count, list, 0, 1), MPP_ERR_NOT_SELF);
    // In a load mode other than 0 the state of the self node no longer blocks the call, so the
    // next check can be reached.
    sys()->load_mode = 1;
    ConsoleCapture console;
    // Only EPs 7 and 1 were marked, yet the call reports no valid node. The decision is thus made
    // from the error count against the node count.
    sys()->n_err = 3; // every node out of service
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &count, list, 1), MPP_ERR_NO_VALID);
    EXPECT_EQ(count, 0);
    EXPECT_NE(console.text().find("No invalid instance in zvmpp.ctl file!\n"), std::string::npos);
}

TEST_F(MppTest, LookupsAndAddressChecks)
{
    // EP 2 comes first and has mail number 0, and EP 0 has mail number 1, so mixing up the two
    // kinds of number would show in the checks below.
    lay_out({2, 0}, 0);
    EXPECT_EQ(mpp_cfg_find_by_service("s2"), &sys()->nodes[2]);
    EXPECT_EQ(mpp_cfg_find_by_service_new("S0"), &sys()->nodes[0]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name("ep2"), &sys()->nodes[2]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name_ex(sys(), "EP0"), &sys()->nodes[0]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name_ex2("ep0"), &sys()->nodes[0]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name("EP9"), nullptr);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(0), 2);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(1), 0);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(555), MPP_NO_EP);
    EXPECT_EQ(mpp_cfg_get_phy_mal_site(7), 7);
    EXPECT_EQ(mpp_cfg_get_n_site(), 2);

    struct Addr {
        const char* text;
        uint16_t port;
        int32_t want;
    };
    // With port 0 the text is matched against instance and service names, and a host name alone is
    // not enough, as host0 shows. With a port, host and port must belong to the same site: 7002
    // and 8002 are both ports of host2, but 7000 belongs to EP 0.
    for (const Addr& a : {Addr{"ep2", 0, 1}, Addr{"s0", 0, 1}, Addr{"HOST2", 7002, 1}, Addr{"host2", 8002, 1},
                          Addr{"host2", 7000, 0}, Addr{"nobody", 0, 0}, Addr{"host0", 0, 0}}) {
        SCOPED_TRACE(a.text);
        EXPECT_EQ(mpp_cfg_chk_svr(a.text, a.port), a.want);
    }
    EXPECT_EQ(mpp_cfg_have_in_one_site(), 0);
    // The new host name differs from host2 only in case, and the two nodes must still count as
    // being on one machine.
    strcpy(sys()->nodes[0].mal->mal_host, "HOST2");
    EXPECT_EQ(mpp_cfg_have_in_one_site(), 1);
}

TEST_F(MppTest, RecordComparison)
{
    lay_out({0, 1});
    std::vector<mpp_cfg_sys> copy(1, *sys());
    mpp_cfg_sys& other = copy[0];
    EXPECT_EQ(mpp_cfg_sys_is_same(sys(), &other, 1), 1);
    struct Case {
        const char* why;
        std::function<void(mpp_cfg_sys&)> change;
        // The result expected when error states are ignored. When they are compared as well, each
        // change counts as a difference except the one in the case of the service name.
        int32_t same_without_errors;
    };
    const Case cases[] = {
        {"node count", [](mpp_cfg_sys& r) { r.n_node = 1; }, 0},
        {"failover flag", [](mpp_cfg_sys& r) { r.failover_flag = 1; }, 0},
        {"error flag only", [](mpp_cfg_sys& r) { r.nodes[1].err_flag = 1; }, 1},
        {"error-site list only", [](mpp_cfg_sys& r) { r.err_sites[0] = 1, r.n_err = 1; }, 1},
        {"instance name", [](mpp_cfg_sys& r) { strcpy(r.nodes[1].inst_name, "X"); }, 0},
        {"service name case only", [](mpp_cfg_sys& r) { strcpy(r.nodes[1].service_name, "s1"); }, 1},
        {"order", [](mpp_cfg_sys& r) { std::swap(r.order[0], r.order[1]); }, 0},
        {"hash map entry", [](mpp_cfg_sys& r) { r.hash_map[17] ^= 1; }, 0},
        {"old hash map entry", [](mpp_cfg_sys& r) { r.old_hash_map[9999] ^= 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts again from an equal copy, so that only its own change is compared.
        other = *sys();
        c.change(other);
        EXPECT_EQ(mpp_cfg_sys_is_same(sys(), &other, 0), c.same_without_errors);
        EXPECT_EQ(mpp_cfg_sys_is_same(sys(), &other, 1),
                  std::string(c.why) == "service name case only" ? 1 : 0);
    }
}

TEST_F(MppTest, FilePaths)
{
    char buf[MPP_PATH_BUF];
    // A separator is added only behind a directory: dir_ leads to dir_/zvmpp.ctl, while cleared
    // parameters further down give the bare file name.
    mpp_cfg_get_ctl_path(buf);
    EXPECT_EQ(std::string(buf), dir_ + "/zvmpp.ctl");
    mpp_cfg_get_ini_path(buf);
    EXPECT_EQ(std::string(buf), dir_ + "/zvmpp.ini");
    ini_set_str_value(INI_P_SYSTEM_PATH, "");
    ini_set_str_value(INI_P_CONFIG_PATH, "");
    mpp_cfg_get_ctl_path(buf);
    EXPECT_STREQ(buf, "zvmpp.ctl");
    mpp_cfg_get_ini_path(buf);
    EXPECT_STREQ(buf, "zvmpp.ini");
}

// Ends the process at once, with no destructors or exit handlers, like a crash just before the
// data is written. The code 9 tells this end from a normal one.
void die_before_write(size_t, size_t)
{
    _exit(9);
}

TEST_F(MppTest, WriterRefusesAnUnwritablePathAndKeepsTheOldFile)
{
    lay_out({0});
    ASSERT_EQ(mpp_cfg_write_to_file(), 0);
    const std::string before = elogtest::read_file(dir_ + "/zvmpp.ini");
    // The record now describes another node, so a write that was completed after all would change
    // the file and be seen.
    lay_out({1});
    // The writer has to die in the middle of its work, so it runs in a child process and the test
    // program lives on to look at the file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        mpp_cfg_write_to_file();
        // Reached only if the hook was never called; the exit code 0 then makes the check for 9
        // fail.
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    // The old text can survive only if the writer does not empty the file before the new text is
    // ready to take its place.
    EXPECT_EQ(elogtest::read_file(dir_ + "/zvmpp.ini"), before);

    // The hook was set in the child only, so this call runs the normal writer. It fails because
    // the directory does not exist.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    EXPECT_EQ(mpp_cfg_write_to_file(), MPP_ERR_CTL_OPEN);
}

} // namespace

} // namespace rvi_t_mpp_cfg_test
