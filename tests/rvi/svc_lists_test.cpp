// Module lists: keyword lists, SSL_CONFIG entries, the address seed, zone-id entries and
// the refresh of the service list.

#include "rvi/rvi_con.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_ssl_cfg.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rvi_t_svc_lists_test { // own names: the test programs are unity builds

namespace {

using svctest::SvcModule;

// Every word of a table, checking that each hangs from the cell its fold names.
std::vector<std::string> words_of(const hash_table* t)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t->n_cells; i++) {
        for (auto* n = static_cast<const rvi_key_word*>(t->cells[i].head); n != nullptr; n = n->next) {
            EXPECT_EQ((zv_hash_get_fold(n->text) ^ 0x62946A4Fu) % t->n_cells, i) << n->text;
            out.emplace_back(n->text);
        }
    }
    // The order of the cells follows the hash, so the words are sorted to make the result
    // comparable. Duplicates stay, and bytes above 0x7F sort behind the ASCII letters, which is
    // the order the expected lists must be written in.
    std::sort(out.begin(), out.end());
    return out;
}

using Words = std::vector<std::string>;

// Every test starts from a module without keyword lists and reads back through words() what a
// service would get.
class KeyWords : public SvcModule {
  protected:
    void SetUp() override { start(""); }
    Words words(const char* svc)
    {
        hash_table* t = nullptr;
        if (rvi_mdl_get_enable_keyword_replace(svc, &t) == 0) {
            EXPECT_EQ(t, nullptr);
            // Tells "no list applies" apart from a list that exists but is empty, which gives {}.
            // No stored word can look like this, because stored words are in upper case.
            return {"<none>"};
        }
        return words_of(t);
    }
};

TEST_F(KeyWords, TextsToWords)
{
    const std::string w32(32, 'k');
    const std::string w33(33, 'k');
    const struct {
        std::string text;
        Words want;
        const char* why;
    } rows[] = {
        {"select, from ,, where", {"FROM", "SELECT", "WHERE"}, "trimmed, raised, empty piece dropped"},
        {"", {}, "an empty text gives an empty list"},
        {"\tSel\r\n,\n", {"SEL"}, "tab, CR and LF trimmed; empty last piece"},
        {w32 + "," + w33, {std::string(32, 'K')}, "33 bytes are too long, 32 are not"},
        {"a b", {"A B"}, "inner blanks stay"},
        {"user,USER", {"USER", "USER"}, "duplicates are not detected"},
        {"\xe4\xb8\xad,x", {"X", "\xe4\xb8\xad"}, "bytes above 0x7F are kept as they are"},
    };
    for (const auto& r : rows) {
        // Drops the list of the row before, so each text builds its list from nothing.
        rvi_mdl_free_key_words_hash_all();
        // The result is 1 for the empty text too: a list without words still counts as a list.
        ASSERT_EQ(rvi_mdl_set_key_words("s", r.text.c_str(), 1), 1) << r.why;
        EXPECT_EQ(words("s"), r.want) << r.why;
    }
}

TEST_F(KeyWords, TableHasThePrimeOf500Cells)
{
    // A null name stands for the global list.
    ASSERT_EQ(rvi_mdl_set_key_words(nullptr, "a", 0), 1);
    hash_table* t = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_keyword_replace(nullptr, &t), 1);
    // 500 is only the size asked for; the table takes the prime that zv_hash_find_prime gives for
    // it.
    EXPECT_EQ(t->n_cells, zv_hash_find_prime(500));
}

TEST_F(KeyWords, ServiceListGlobalListOrNone)
{
    EXPECT_EQ(words("svc"), Words{"<none>"}) << "no list at all";
    // The service's list is added before the global one on purpose: the global list must still end
    // up at the head, which is checked below.
    ASSERT_EQ(rvi_mdl_set_key_words("svc", "own", 1), 1);
    EXPECT_EQ(words("other"), Words{"<none>"}) << "another service without a global list";
    EXPECT_EQ(words("SVC"), Words{"OWN"}) << "names ignore case";
    ASSERT_EQ(rvi_mdl_set_key_words(nullptr, "glob", 0), 1);
    EXPECT_EQ(words("other"), Words{"GLOB"}) << "a service without a list uses the global one";
    EXPECT_EQ(words("svc"), Words{"OWN"});
    EXPECT_EQ(words(nullptr), Words{"GLOB"});
    auto* head = static_cast<rvi_key_words*>(rvi_module.key_words_lst.head);
    EXPECT_EQ(head->name, nullptr) << "the global list is the head";
    EXPECT_EQ(rvi_module.key_words_lst.count, 2);
}

TEST_F(KeyWords, ReplaceOrKeep)
{
    // The last argument is the replace flag, for setting and for freeing alike.
    ASSERT_EQ(rvi_mdl_set_key_words("svc", "old", 1), 1);
    EXPECT_EQ(rvi_mdl_set_key_words("SVC", "new", 0), 0) << "kept without replace";
    EXPECT_EQ(words("svc"), Words{"OLD"});
    // Returns 0 when a list of that name is there and stays. A result of 1 means that none is
    // left, either because there never was one, as for "nobody" below, or because it has just been
    // removed.
    EXPECT_EQ(rvi_mdl_free_key_words_hash("svc", 0), 0);
    EXPECT_EQ(rvi_mdl_set_key_words("svc", "new", 1), 1) << "rebuilt with replace";
    EXPECT_EQ(words("svc"), Words{"NEW"});
    // The rebuilt list took the place of the old one and did not join it.
    EXPECT_EQ(rvi_module.key_words_lst.count, 1);
    EXPECT_EQ(rvi_mdl_free_key_words_hash("nobody", 0), 1);
    EXPECT_EQ(rvi_mdl_free_key_words_hash("svc", 1), 1);
    EXPECT_EQ(rvi_module.key_words_lst.count, 0);
    EXPECT_EQ(rvi_module.key_words_lst.head, nullptr);
    EXPECT_EQ(rvi_module.key_words_lst.tail, nullptr);
}

TEST_F(KeyWords, StartupBuildsGlobalAndServiceLists)
{
    // KEYWORDS before any section is the global list. s2 has no section, so it must fall back to
    // that list.
    start("KEYWORDS=(select, from ,, where)\n"
          "s1=(h:1)\ns2=(h:2)\n"
          "[s1]\nKEYWORDS=(user)\n");
    EXPECT_EQ(words("s1"), Words{"USER"});
    EXPECT_EQ(words("s2"), (Words{"FROM", "SELECT", "WHERE"}));
}

/* ------------------------------------------------------------ SSL_CONFIG */

std::string group(int i, const char* pwd = nullptr)
{
    // Builds one complete group. group(1) gives (USER=(u1) SSL_PATH=(/c/1) SSL_PWD=(p1)), and a
    // password passed in takes the place of p1.
    std::string n = std::to_string(i);
    // The temporary string behind c_str() lives until the end of this statement, long enough to be
    // copied into the result.
    return "(USER=(u" + n + ") SSL_PATH=(/c/" + n + ") SSL_PWD=(" + (pwd ? pwd : ("p" + n).c_str()) + "))";
}

// entries may list fewer groups than count; only those listed are compared.
struct SslRow {
    std::string text;
    int32_t count;
    std::vector<std::vector<std::string>> entries; // user, path, password of the first ones
    const char* why;
};

TEST(SslConfig, Parser)
{
    std::string g65;
    for (int i = 0; i < 65; i++)
        g65 += (i ? "," : "") + group(i);
    // Each length is tried at its limit and one byte above it.
    const std::string u128(128, 'u'), u129(129, 'u');
    const std::string p256(256, 'p'), p257(257, 'p');
    const std::string k129(129, 'K');
    // The parser keeps the groups completed before the first fault and stops there. A fault behind
    // group(1) therefore leaves a count of 1, and a fault in the only group leaves 0. Commas may
    // stand between groups, but not before a key inside one.
    const SslRow rows[] = {
        {"", 0, {}, "empty"},
        {group(1), 1, {{"u1", "/c/1", "p1"}}, "one group"},
        {group(1) + "," + group(2), 2, {{"u1", "/c/1", "p1"}, {"u2", "/c/2", "p2"}}, "two groups"},
        {"(SSL_PWD=(x) ssl_path=(/p) User=(u))", 1, {{"u", "/p", "x"}}, "any order, keys in any case"},
        {"(USER=( u ) SSL_PATH=(\t/p ) SSL_PWD=( x ))",
         1,
         {{"u", "/p", " x "}},
         "user and path trimmed, password as written"},
        {"(USER=(u) SSL_PATH=(/p) SSL_PWD=())", 1, {{"u", "/p", ""}}, "an empty password"},
        {"(USER=(a) USER=(b) SSL_PATH=(/p) SSL_PWD=(x))",
         1,
         {{"b", "/p", "x"}},
         "a repeated item overwrites"},
        {g65, 64, {{"u0", "/c/0", "p0"}}, "65 groups keep the first 64"},
        {group(1) + "," + "(USER=(v) SSL_PATH=(/q))", 1, {{"u1", "/c/1", "p1"}}, "incomplete last group"},
        {group(1) + "(USER=(v), SSL_PATH=(/q) SSL_PWD=(y))", 1, {}, "a comma before a key ends the parse"},
        {group(1) + "(USER=(v) HOST=(h))", 1, {}, "an unknown key ends the parse"},
        {"(USER=(u) SSL_PATH=(/p) SSL_PWD=x", 0, {}, "no '(' after the last '='"},
        {"(USER=(u) SSL_PATH=(/p) SSL_PWD=(x", 0, {}, "no ')' after the last value"},
        {"(=(u))", 0, {}, "'=' right at the start of the text"},
        {"( =(u))", 0, {}, "an empty key"},
        {"(USER=() SSL_PATH=(/p) SSL_PWD=(x))", 0, {}, "an empty user"},
        {"(USER=(   ) SSL_PATH=(/p) SSL_PWD=(x))", 0, {}, "a blank user"},
        {"(USER=(" + u128 + ") SSL_PATH=(" + p256 + ") SSL_PWD=(" + u128 + "))",
         1,
         {{u128, p256, u128}},
         "limits 128, 256, 128"},
        {"(USER=(" + u129 + ") SSL_PATH=(/p) SSL_PWD=(x))", 0, {}, "a user of 129 bytes"},
        {"(USER=(u) SSL_PATH=(" + p257 + ") SSL_PWD=(x))", 0, {}, "a path of 257 bytes"},
        {"(USER=(u) SSL_PATH=(/p) SSL_PWD=(" + u129 + "))", 0, {}, "a password of 129 bytes"},
        {"(" + k129 + "=(u))", 0, {}, "a key of 129 bytes"},
        {"junk without equals", 0, {}, "no '=' at all"},
    };
    // One object serves all rows, so each parse also has to clear what the row before left. After
    // the row with 65 groups, slot 1 still held u1, and the next row, with a count of 1, must find
    // that slot empty.
    auto cfg = std::make_unique<rvi_ssl_cfg>();
    for (const SslRow& r : rows) {
        EXPECT_EQ(rvi_ssl_cfg_parse(cfg.get(), r.text.c_str()), r.count) << r.why;
        EXPECT_EQ(cfg->ssl_cnt, r.count) << r.why;
        for (size_t i = 0; i < r.entries.size(); i++) {
            EXPECT_EQ(cfg->ssl_users[i], r.entries[i][0]) << r.why;
            EXPECT_EQ(cfg->ssl_paths[i], r.entries[i][1]) << r.why;
            EXPECT_EQ(cfg->ssl_pwds[i], r.entries[i][2]) << r.why;
        }
        // With a full table the slot behind the last entry does not exist and must not be read.
        if (r.count < RVI_SSL_MAX_ENTRIES) {
            // Nothing of an unfinished group stays behind the last entry.
            EXPECT_STREQ(cfg->ssl_pwds[r.count], "") << r.why;
            EXPECT_STREQ(cfg->ssl_users[r.count], "") << r.why;
        }
    }
    EXPECT_STREQ(cfg->ssl_users[0], "") << "the last row found nothing";
}

TEST(SslConfig, SixtyFourthEntryIsTheLast)
{
    // The groups follow each other without a comma here, which the parser accepts as well.
    std::string g65;
    for (int i = 0; i < 65; i++)
        g65 += group(i);
    auto cfg = std::make_unique<rvi_ssl_cfg>();
    ASSERT_EQ(rvi_ssl_cfg_parse(cfg.get(), g65.c_str()), 64);
    // Slots count from 0, so the 64th group is u63, and u64 is the one dropped.
    EXPECT_STREQ(cfg->ssl_users[63], "u63");
    EXPECT_STREQ(cfg->ssl_pwds[63], "p63");
}

class SslModule : public SvcModule {};

TEST_F(SslModule, LookUpByUserAndWipeAtTearDown)
{
    // The third group repeats user u1 in another case and with another directory. It gives the
    // look-ups below a second match that they must pass over.
    start("SSL_CONFIG=(" + group(1, "secret1") + "," + group(2, "secret2") +
          ",(USER=(U1) SSL_PATH=(/x) SSL_PWD=(z)))\n");
    const char* pwd = nullptr;
    const char* dir = nullptr;
    ASSERT_EQ(rvi_mdl_get_ssl_user("U2", &pwd, &dir), 1);
    // A user that is found gets an empty text and not a null pointer, so the caller can tell it
    // from a miss.
    EXPECT_STREQ(pwd, "") << "the module keeps no password";
    EXPECT_STREQ(dir, "/c/2");
    ASSERT_EQ(rvi_mdl_get_ssl_user("u1", &pwd, &dir), 1);
    EXPECT_STREQ(dir, "/c/1") << "the first match wins";
    EXPECT_EQ(rvi_mdl_get_ssl_user("u3", &pwd, &dir), 0);
    // Both pointers still held the results for u1, so the nulls show that a miss resets them.
    EXPECT_EQ(pwd, nullptr);
    EXPECT_EQ(dir, nullptr);
    // The whole array is checked byte by byte, because comparing strings would miss remains behind
    // a terminator.
    const auto* pwds = reinterpret_cast<const uint8_t*>(global_rvi_ssl_cfg.ssl_pwds);
    EXPECT_TRUE(std::all_of(pwds, pwds + sizeof global_rvi_ssl_cfg.ssl_pwds, [](uint8_t b) { return b == 0; }))
        << "no password in the module once parsed";

    // The password of the entry a login took, read again from the file: the user's first entry
    // with the directory the login took, nothing for another directory or user.
    const struct {
        const char* user;
        const char* dir;
        int32_t found;
        const char* pwd;
    } reads[] = {
        {"u2", "/c/2", 1, "secret2"}, {"U1", "/c/1", 1, "secret1"}, {"u1", "/x", 0, ""},
        {"u3", "/c/3", 0, ""},        {"u2", "/c/1", 0, ""},
    };
    // The pair u1 and /x does exist as the third group, yet it is not found: the user's first
    // entry has /c/1, and only that entry is compared with the directory.
    for (const auto& r : reads) {
        char got[RVI_CON_SECRET_LEN + 1];
        // Filled with a visible byte first, so that the check for a cleared rest cannot pass by
        // chance.
        memset(got, 'x', sizeof got);
        EXPECT_EQ(rvi_mdl_read_ssl_pwd(r.user, r.dir, got, sizeof got), r.found) << r.user << " " << r.dir;
        EXPECT_STREQ(got, r.pwd) << r.user << " " << r.dir;
        EXPECT_TRUE(std::all_of(got + strlen(got), got + sizeof got, [](char c) { return c == 0; }))
            << "the rest of the buffer is cleared";
    }
    // "secret2" has 7 characters and needs 8 bytes with its terminator. The read must fail and
    // leave an empty text instead of a shortened password.
    char small[7];
    EXPECT_EQ(rvi_mdl_read_ssl_pwd("u2", "/c/2", small, sizeof small), 0) << "a password that does not fit";
    EXPECT_STREQ(small, "");

    rvitest::release_all();
    // Covers the whole structure, so users, directories and the count must be zero after the
    // tear-down too.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&global_rvi_ssl_cfg);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof global_rvi_ssl_cfg, [](uint8_t b) { return b == 0; }))
        << "tear-down leaves no password behind";
}

/* ------------------------------------------------------------ address seed */

class Seed : public SvcModule {
  protected:
    void SetUp() override { start(""); }
};

TEST_F(Seed, FreshDrawThenCountsUpWithoutTouchingRand)
{
    // The first pass notes two numbers of the sequence. The second pass starts from the same seed
    // and asks for the module's seed between the two draws, so a hidden call of rand() or srand()
    // would change the second number.
    srand(4711);
    const int expect_first = rand();
    const int expect_second = rand();
    srand(4711);
    const int first = rand();
    // This value makes the next call draw a new seed instead of counting up.
    rvi_module.svc_ip_seed = 0xFFFFFFFFu;
    const uint32_t s = rvi_mdl_get_svc_ip_seed();
    EXPECT_EQ(first, expect_first);
    EXPECT_EQ(rand(), expect_second) << "the application's rand() sequence is left alone";
    // The first draw is at most 1,000,000, which leaves ample room to count up.
    EXPECT_LE(s, 1000000u);
    EXPECT_EQ(rvi_mdl_get_svc_ip_seed(), s + 1);
    EXPECT_EQ(rvi_mdl_get_svc_ip_seed(), s + 2);
    // One more step from here would reach 0xFFFFFFFF, the value that asks for a draw, so a new
    // seed is drawn already at this value.
    rvi_module.svc_ip_seed = 0xFFFFFFFEu;
    EXPECT_EQ(rvi_mdl_get_svc_ip_seed(), s) << "a new draw from the same process id";
}

/* ------------------------------------------------------------ zone-id entries */

class ZoneIds : public SvcModule {
  protected:
    void SetUp() override { start(""); }
};

TEST_F(ZoneIds, SetTwiceUpdatesOrRebuilds)
{
    // The blank after the comma is not part of the name. Flag 0 takes the names from the text
    // alone, and the last argument is the replace flag.
    rvi_mdl_set_zid_adapt("svc", "eth9, eth8", 0, 0);
    comm_zid_adapt* a = rvi_mdl_get_zid_adapt("SVC");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count, 2u);
    EXPECT_STREQ(a->zids[0], "eth9");
    EXPECT_STREQ(a->zids[1], "eth8");

    rvi_mdl_set_zid_adapt("svc", "eth7", 0, 0);
    // The address matters because a connection's settings point at this object: an update in place
    // keeps such pointers valid.
    EXPECT_EQ(rvi_mdl_get_zid_adapt("svc"), a) << "without replace the object changes in place";
    ASSERT_EQ(a->count, 1u);
    EXPECT_STREQ(a->zids[0], "eth7");
    EXPECT_EQ(rvi_module.zid_adapt_lst.count, 1);

    rvi_mdl_set_zid_adapt("svc", "eth6", 0, 1);
    // Looked up anew, since the rebuild with replace may have released the object behind a.
    comm_zid_adapt* b = rvi_mdl_get_zid_adapt("svc");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->count, 1u);
    EXPECT_STREQ(b->zids[0], "eth6");
    EXPECT_EQ(rvi_module.zid_adapt_lst.count, 1) << "rebuilt, not added";

    rvi_zid_ent* kept = nullptr;
    // Without the remove flag an existing entry is handed out through kept and the result is 0.
    EXPECT_EQ(rvi_free_zid_adapt("svc", &kept, 0), 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->adapt, b);
    // With the flag the entry is removed, the result is 1 and kept is set back to null.
    EXPECT_EQ(rvi_free_zid_adapt("svc", &kept, 1), 1);
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(rvi_mdl_get_zid_adapt("svc"), nullptr);
    EXPECT_EQ(rvi_free_zid_adapt("svc", &kept, 0), 1) << "none left";
}

TEST_F(ZoneIds, UnsetFlagTakesTheGlobalOne)
{
    // The global flag has to be 0 before the next call, whose flag 2 means unset and falls back to
    // it. Otherwise the count could depend on the interfaces of the machine running the test.
    rvi_mdl_set_ipv6_zid_flag(0);
    rvi_mdl_set_zid_adapt("svc", "eth1", 2, 0);
    comm_zid_adapt* a = rvi_mdl_get_zid_adapt("svc");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count, 1u) << "flag 0: the text alone, not the host's interfaces";
    EXPECT_STREQ(a->zids[0], "eth1");
    rvi_mdl_set_zid_adapt("none", "", 0, 0);
    EXPECT_EQ(rvi_mdl_get_zid_adapt("none"), nullptr) << "no rules, no entry";
}

TEST_F(ZoneIds, StartupMakesEntriesOnlyForServicesWithZoneIds)
{
    // The global flag is 0, so a service's rules come from its own text alone: z gets two zone
    // ids, while plain has a section but no zone ids and gets no entry.
    start("IPV6_ZID_FLAG=(0)\nz=(h:1)\nplain=(h:2)\n"
          "[z]\nIPV6_ZID=(eth5,eth4)\n"
          "[plain]\nSWITCH_TIMES=(2)\n");
    comm_zid_adapt* z = rvi_mdl_get_zid_adapt("Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->count, 2u);
    EXPECT_EQ(rvi_mdl_get_zid_adapt("plain"), nullptr);
    EXPECT_EQ(rvi_module.zid_adapt_lst.count, 1);
}

/* ------------------------------------------------------------ refresh of the service list */

class Refresh : public SvcModule {
  protected:
    // Resolves a name as a login does, which also reads a changed file again, and returns the
    // servers as host and port pairs. A failed resolution gives an empty list.
    std::vector<std::pair<std::string, uint16_t>> resolve(const char* text)
    {
        rvi_svr_lst lst;
        rvi_svr_lst_init(&lst);
        os_rwlock* lock = nullptr;
        std::vector<std::pair<std::string, uint16_t>> out;
        if (rvi_resolve_svc_name(&lst, text, 1, &lock, nullptr) != 70000)
            return out;
        // A successful resolution returns with this lock held in shared mode. It is released at
        // once, since the entries below are read from the caller's own list.
        os_rwlock_s_unlock(lock);
        for (uint32_t i = 0; i < lst.count; i++)
            out.emplace_back(lst.ents[i].host, lst.ents[i].port);
        // Releases what the list holds, once its entries are copied out.
        rvi_reset_con_svc(&lst);
        return out;
    }
    Words words(const char* svc)
    {
        // Only reads the module and triggers no refresh, so a changed file shows here only after a
        // resolve().
        hash_table* t = nullptr;
        return rvi_mdl_get_enable_keyword_replace(svc, &t) == 1 ? words_of(t) : Words{"<none>"};
    }
    using List = std::vector<std::pair<std::string, uint16_t>>;
};

TEST_F(Refresh, ChangedFileIsReadAgainBeforeResolution)
{
    start("SWITCH_TIMES=(2)\na=(h:1)\n[a]\nKEYWORDS=(k1)\n");
    EXPECT_EQ(resolve("a"), (List{{"h", 1}}));
    EXPECT_EQ(words("a"), Words{"K1"});

    rewrite("SWITCH_TIMES=(7)\na=(h:9)\nb=(g:2)\n[a]\nKEYWORDS=(k2)\n"
            "[b]\nKEYWORDS=(kb)\nIPV6_ZID_FLAG=(0)\nIPV6_ZID=(eth3)\n");
    // This call does the refresh, so it has to come before all the checks below.
    EXPECT_EQ(resolve("a"), (List{{"h", 9}})) << "new address list";
    EXPECT_EQ(resolve("b"), (List{{"g", 2}})) << "new service";
    EXPECT_EQ(words("a"), Words{"K1"}) << "an existing service keeps its keyword list";
    EXPECT_EQ(words("b"), Words{"KB"}) << "a new service gets its list";
    ASSERT_NE(rvi_mdl_get_zid_adapt("b"), nullptr);
    EXPECT_STREQ(rvi_mdl_get_zid_adapt("b")->zids[0], "eth3");
    EXPECT_EQ(rvi_mdl_get_switch_time(), 2) << "global settings are read only at start-up";
    int64_t mtime = 0;
    rvi_mdl_get_zvsvc_infos(&mtime);
    // The module keeps the time of the file it has read, and the next resolution compares the file
    // with it.
    EXPECT_EQ(mtime, mtime_);

    // The second argument keeps the modification time as it was. The host x differs on purpose, so
    // that reading the file by mistake would show.
    rewrite("a=(x:3)\n", true);
    EXPECT_EQ(resolve("a"), (List{{"h", 9}})) << "same modification time: not read";

    ASSERT_EQ(unlink(file().c_str()), 0);
    EXPECT_EQ(resolve("a"), (List{{"h", 9}})) << "a file that disappeared: the old list stays";
}

TEST_F(Refresh, ServicesWithoutZoneIdsGetTheGlobalRulesOnRefresh)
{
    start("IPV6_ZID_FLAG=(0)\na=(h:1)\n");
    rvi_mdl_set_ipv6_zid_flag(0);
    rewrite("a=(h:1)\nb=(h:2)\n[b]\nIPV6_ZID=(eth2)\n[a]\nSWITCH_TIMES=(3)\n");
    // Called above all for the refresh it sets off, which makes the zone-id entries checked below.
    EXPECT_EQ(resolve("a"), (List{{"h", 1}}));
    // b names its zone ids; a has settings but no zone ids, and with the flag off and no
    // text its rules come out empty, so it gets no entry.
    ASSERT_NE(rvi_mdl_get_zid_adapt("b"), nullptr);
    EXPECT_EQ(rvi_mdl_get_zid_adapt("a"), nullptr);
}

} // namespace

}  // namespace rvi_t_svc_lists_test
