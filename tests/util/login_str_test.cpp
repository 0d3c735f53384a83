// Login strings: the scanner's parts and states, the " AS <kind>" clause,
// the brace options with every length limit at its edge, and the
// extra-option list.
#include "util/login_str.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rvi_t_login_str_test { // own names: the test programs are unity builds

namespace {

// Holds the outputs of one utl_resolve_userid call. The start values -99 and -7 match no expected
// result, so an output the call left unwritten fails its comparison. The three text buffers start
// with indeterminate bytes and may be read after a return code of 0. Each has 129 bytes: 128
// characters and the NUL.
struct login_out {
    int rc = -99;
    char user[129];
    char pwd[129];
    char server[129];
    int32_t pwd_flag = -7;
    // Kept on the heap because the structure is large: its other_items text alone can take 32,768
    // bytes with the NUL. The unique_ptr also makes login_out movable but not copyable.
    std::unique_ptr<utl_uid_ext> ext{new utl_uid_ext};
    login_out() { utl_init_uid_ext(ext.get()); }
};

// Runs one login string through the resolver with fresh outputs. The text goes in as a C string,
// so a NUL inside it would end it early.
login_out resolve(const std::string& text, int skip_key = 0, int osauth = 0)
{
    login_out o;
    o.rc =
        utl_resolve_userid(text.c_str(), skip_key, osauth, o.user, o.pwd, o.server, o.ext.get(), &o.pwd_flag);
    return o;
}

// One login string with its two switches and the results it must give. For a row with a nonzero
// rc, just rc and osauth_type are compared; the other columns are fillers there.
struct login_row {
    const char* text;
    int skip_key;
    int osauth;
    int rc;
    const char* user; // checked when rc is 0
    const char* pwd;
    const char* server;
    // 1 when the text gave a password and for the bare "/" login, 0 when the default password was
    // filled in.
    int32_t pwd_flag;
    int16_t osauth_type;
    const char* why;
};

// Return codes: 0 accepted, 1 malformed text, 2 a part over its length limit, 3 a user with
// neither password nor server. Which separators still count depends on the part being read. In
// "user/pwd:5237" the ':' starts a port, which is joined to the default host as "LOCALHOST:5237";
// in "u@h:1:2" the server part has begun, so both colons stay in the server text "h:1:2".
const login_row kLoginRows[] = {
    {"user/pwd@host:5236", 0, 0, 0, "user", "pwd", "host:5236", 1, -1, "all parts"},
    {"\"a\"\"b\"/p", 0, 0, 0, "a\"b", "p", "LOCALHOST:5236", 1, -1, "quoted user, doubled quote"},
    {"u/\"p@x/y\"@h", 0, 0, 0, "u", "p@x/y", "h", 1, -1, "separators inside a quoted password"},
    {"u@\"h\"\"x\"", 0, 0, 0, "u", "", "h\"\"x", 0, -1, "quoted server keeps doubled quotes"},
    {"user/pwd:5237", 0, 0, 0, "user", "pwd", "LOCALHOST:5237", 1, -1, "port alone"},
    {"user/pwd:123456", 0, 0, 2, "", "", "", 1, -1, "port of six characters"},
    {"user/pwd:", 0, 0, 1, "", "", "", 1, -1, "empty port"},
    {"u@h:1:2", 0, 0, 0, "u", "", "h:1:2", 0, -1, "':' belongs to the server text"},
    {"u/p@[::1]:5236", 0, 0, 0, "u", "p", "[::1]:5236", 1, -1, "IPv6 server"},
    {"user@", 0, 0, 1, "", "", "", 1, -1, "empty server"},
    {"user", 0, 0, 3, "", "", "", 1, -1, "user alone: no password"},
    {"user/", 0, 0, 0, "user", "", "LOCALHOST:5236", 0, -1, "separator, no password: the default"},
    {"user@host", 0, 0, 0, "user", "", "host", 0, -1, "server, no password: the default"},
    {"/", 0, 0, 0, "", "", "LOCALHOST:5236", 1, -1, "operating-system login"},
    {"/pwd@h", 0, 0, 1, "", "", "", 1, -1, "empty user with a password"},
    {"@host", 0, 0, 1, "", "", "", 1, -1, "empty user not followed by '/'"},
    {"", 0, 0, 1, "", "", "", 1, -1, "empty text"},
    {"u/p@h@x", 0, 0, 1, "", "", "", 1, -1, "'@' after the server"},
    {"u/p/x", 0, 0, 1, "", "", "", 1, -1, "'/' after the password"},
    {"u:1@h", 0, 0, 1, "", "", "", 1, -1, "'@' after the port"},
    {"\"open/p", 0, 0, 1, "", "", "", 1, -1, "unterminated quote"},
    {"\"a\"x/p", 0, 0, 1, "", "", "", 1, -1, "quote not followed by a separator"},
    {"USERID=user/pwd", 1, 0, 0, "user", "pwd", "LOCALHOST:5236", 1, -1, "key skipped"},
    {"userid=user/pwd", 1, 0, 0, "user", "pwd", "LOCALHOST:5236", 1, -1, "key in any case"},
    {"USERID=", 1, 0, 1, "", "", "", 1, -1, "nothing after the key"},
    {"USERIDX=u/p", 1, 0, 0, "USERIDX=u", "p", "LOCALHOST:5236", 1, -1, "seven letters: no key"},
    {"USERID=u/p", 0, 0, 0, "USERID=u", "p", "LOCALHOST:5236", 1, -1, "key kept without skip_key"},
    {"/ AS SYSDBA", 0, 1, 0, "", "", "LOCALHOST:5236", 1, 1, "clause, operating-system login"},
    {"/ AS ROOT", 0, 1, 1, "", "", "", 1, -1, "unknown kind"},
    {"u/p  as   users", 0, 1, 0, "u", "p", "LOCALHOST:5236", 1, 5, "blanks and case"},
    {"u/p AS SYSAUDITOR", 0, 1, 0, "u", "p", "LOCALHOST:5236", 1, 3, "auditor"},
    {"u/p AS SYSDBA ", 0, 1, 1, "", "", "", 1, -1, "text after the kind"},
    {"\"a b\"/p", 0, 1, 0, "a b", "p", "LOCALHOST:5236", 1, -1, "blank inside quotes is no clause"},
    {"/ AS SYSDBA", 0, 0, 1, "", "", "", 1, -1, "without osauth the blank is text of the password"},
};

TEST(LoginString, ResolvesTheTable)
{
    for (const login_row& row : kLoginRows) {
        SCOPED_TRACE(row.why);
        login_out o = resolve(row.text, row.skip_key, row.osauth);
        // An assertion and not an expectation: with a wrong code the buffers below might not be
        // filled. It ends the whole test, so the rows after a failing one are not run.
        ASSERT_EQ(row.rc, o.rc) << row.text;
        // Compared before failing rows are skipped, because a refused login must still leave the
        // kind at the expected -1.
        EXPECT_EQ(row.osauth_type, o.ext->osauth_type);
        if (row.rc != 0)
            continue;
        EXPECT_STREQ(row.user, o.user);
        EXPECT_STREQ(row.pwd, o.pwd);
        EXPECT_STREQ(row.server, o.server);
        EXPECT_EQ(row.pwd_flag, o.pwd_flag);
    }
}

// The default password outlives a single call: once set, it applies to later resolve calls in the
// same process. The steps below therefore depend on their order, and the last one must put the
// empty default back, which the "user/" and "user@host" rows of the login table rely on.
TEST(LoginString, DefaultPasswordIsASettingAndEmptyByDefault)
{
    login_out o = resolve("user@h");
    ASSERT_EQ(0, o.rc);
    EXPECT_STREQ("", o.pwd);
    ASSERT_EQ(0, utl_set_tool_default_pwd("tool-secret"));
    o = resolve("user@h");
    EXPECT_STREQ("tool-secret", o.pwd);
    // The flag tells where the password came from, not whether it is empty: a default with text in
    // it still gives 0.
    EXPECT_EQ(0, o.pwd_flag);
    o = resolve("user/given@h");
    EXPECT_STREQ("given", o.pwd) << "a given password wins";
    EXPECT_EQ(1, o.pwd_flag);
    // 129 characters is one more than a password may have, so the setting is refused with 2.
    EXPECT_EQ(2, utl_set_tool_default_pwd(std::string(129, 'k').c_str()));
    EXPECT_STREQ("tool-secret", resolve("user@h").pwd) << "a refused setting leaves the old one";
    // A null pointer clears the setting. Without this step the tool password would leak into tests
    // that run afterwards.
    ASSERT_EQ(0, utl_set_tool_default_pwd(nullptr));
    EXPECT_STREQ("", resolve("user@h").pwd);
}

// The low-level call reports how far the scan got: 0 for a user alone, 1 after '/', 2 after '@', 3
// after a port ':' and 4 after '#' options. "u/p@h" passes '/' and then '@', so it gives 2. A user
// alone is accepted here with 0, while utl_resolve_userid turns the same text down with 3.
TEST(LoginString, LowReportsTheLastSeparatorState)
{
    struct {
        const char* text;
        uint8_t last;
    } rows[] = {{"user", 0}, {"u/p", 1}, {"u/p@h", 2}, {"u:5", 3}, {"u#{U=1}", 4}};
    for (auto& row : rows) {
        char user[129], pwd[129], server[129];
        // Outside the range 0 to 4, so a state that was not written shows up.
        uint8_t last = 99;
        utl_uid_ext ext;
        utl_init_uid_ext(&ext);
        EXPECT_EQ(0, utl_resolve_userid_low(row.text, user, pwd, server, &ext, &last)) << row.text;
        EXPECT_EQ(row.last, last) << row.text;
    }
}

// A '#' after the login starts a brace list, which is read by the rules of utl_resolve_uid_ext;
// its nonzero codes come back through utl_resolve_userid unchanged.
TEST(LoginString, OptionsAfterTheLogin)
{
    login_out o = resolve("user/pwd@h#{INET_TYPE=UDP,SSL_PATH=/x}");
    ASSERT_EQ(0, o.rc);
    EXPECT_STREQ("h", o.server);
    EXPECT_EQ(1, o.ext->inet_type);
    EXPECT_STREQ("/x", o.ext->ssl_path);

    o = resolve("user/pwd@h#{PROXY_CLIENT=1,GWDSN=a}");
    ASSERT_EQ(0, o.rc);
    // Pass-on items are not split into fields of their own. They are collected as text, in the
    // order given, with commas between them.
    EXPECT_STREQ("PROXY_CLIENT=1,GWDSN=a", o.ext->other_items);
    // 14 bytes for "PROXY_CLIENT=1", one for the comma and 7 for "GWDSN=a"; the NUL is not
    // counted.
    EXPECT_EQ(22u, o.ext->other_items_len);

    EXPECT_EQ(1, resolve("u/p#{INET_TYPE=UDP}@h").rc) << "'@' after the options";
    EXPECT_EQ(2, resolve("u/p#{MPP_TYPE=LOCALX}").rc) << "option results are passed up";
}

// One brace list, its return code and a look at the structure afterwards. The check is a plain
// function pointer, so the lambdas in the table must not capture anything.
struct ext_row {
    const char* text;
    int rc;
    bool (*check)(const utl_uid_ext&);
    const char* why;
};

// Tests three fields as a sample of the state after utl_init_uid_ext. The two types use -1 for
// unset because 0 is a real value for both: GLOBAL and TCP.
bool unset(const utl_uid_ext& e)
{
    return e.mpp_type == -1 && e.inet_type == -1 && e.other_items_len == 0;
}

// Code 1 stands for broken syntax or an empty value, 2 for an unknown key or word. Items are
// applied from left to right and are not undone on failure: with
// "{INET_TYPE=TCP,FOO=1,MPP_TYPE=LOCAL}" inet_type is already 0 when FOO fails, and mpp_type stays
// -1. In "{,MPP_TYPE=BAD}" the reading ends at the empty item; had it gone on, BAD would have
// given 2.
const ext_row kExtRows[] = {
    {"{MPP_TYPE=LOCALX}", 2, unset, "unknown word"},
    {"{INET_TYPE=}", 1, unset, "empty value"},
    {"{FOO=1}", 2, unset, "unknown key"},
    {"{NOEQUALS}", 1, unset, "no '='"},
    {"{}", 1, unset, "nothing between the braces"},
    {"MPP_TYPE=LOCAL", 1, unset, "no braces"},
    {"{MPP_TYPE=LOCAL", 1, unset, "no closing brace"},
    {"{MPP_TYPE=local}", 0, [](const utl_uid_ext& e) { return e.mpp_type == 1; }, "word in any case"},
    {"{mpp_type=GLOBAL}", 0, [](const utl_uid_ext& e) { return e.mpp_type == 0; }, "key in any case"},
    {"{INET_TYPE=unixsocket}", 0, [](const utl_uid_ext& e) { return e.inet_type == 4; }, "last transport"},
    {"{INET_TYPE=RDMA}", 0, [](const utl_uid_ext& e) { return e.inet_type == 3; }, "rdma"},
    {"{FE_MODE=true}", 0, [](const utl_uid_ext& e) { return e.fe_mode == 1; }, "fe mode"},
    {"{FE_MODE=YES}", 2, unset, "fe mode word"},
    {"{SSL_PWD=\"a\"\"b\"}", 0, [](const utl_uid_ext& e) { return std::string(e.ssl_pwd) == "a\"b"; },
     "quoted value made single"},
    {"{SSL_PWD=\"ab}", 1, unset, "quoted value without its closing quote"},
    {"{SSL_PATH=\"}", 1, unset, "a lone quote"},
    {"{UKEY_PIN=12\"34}", 0, [](const utl_uid_ext& e) { return std::string(e.ukey_pin) == "12\"34"; },
     "unquoted value kept as given"},
    {"{UKEY_NAME=k,USER_NEW_PWD=n,SHAKE_CRYPTO=s}", 0,
     [](const utl_uid_ext& e) {
         return std::string(e.ukey_name) == "k" && std::string(e.user_new_pwd) == "n" &&
                std::string(e.shake_crypto) == "s";
     },
     "plain values"},
    {"{U={x,y},PARSE_TYPE=1}", 0,
     [](const utl_uid_ext& e) { return std::string(e.other_items) == "U={x,y},PARSE_TYPE=1"; },
     "a comma inside nested braces does not split"},
    {"{,MPP_TYPE=BAD}", 0, unset, "an empty item ends the list"},
    {"{INET_TYPE=TCP,FOO=1,MPP_TYPE=LOCAL}", 2,
     [](const utl_uid_ext& e) { return e.inet_type == 0 && e.mpp_type == -1; },
     "stops at the first failing item"},
    {"{GWDSN=}", 1, [](const utl_uid_ext& e) { return std::string(e.other_items) == "GWDSN="; },
     "a pass-on item is passed on, then its empty value refused"},
};

TEST(LoginString, OptionTable)
{
    for (const ext_row& row : kExtRows) {
        SCOPED_TRACE(row.why);
        auto ext = std::make_unique<utl_uid_ext>();
        utl_init_uid_ext(ext.get());
        // The length covers both braces but not the NUL.
        EXPECT_EQ(row.rc, utl_resolve_uid_ext(row.text, static_cast<uint32_t>(strlen(row.text)), ext.get()))
            << row.text;
        // Run for refused lists too, since several rows pin down what a failure leaves behind.
        EXPECT_TRUE(row.check(*ext)) << row.text;
    }
}

// Adds the outer quotes and nothing else. Quotes inside must already be doubled by the caller,
// which is what pairs() supplies.
std::string quoted(const std::string& inside)
{
    return "\"" + inside + "\"";
}

std::string pairs(size_t n) // n doubled quotes: 2n bytes that become n
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += "\"\"";
    return s;
}

// Shared by both limit tests. The text is a std::string because the long rows are put together at
// run time.
struct limit_row {
    std::string text;
    int rc;
    const char* why;
};

// A quoted user or password meets two limits: 256 bytes between the quotes and 128 after doubled
// quotes are made single. pairs(127) + "ab" has 254 + 2 = 256 bytes inside, which passes the
// first, but becomes 127 + 2 = 129 and fails the second. A quoted server keeps its doubled quotes,
// so its 128 apply to the text as written.
TEST(LoginString, EveryLengthLimitAtItsEdge)
{
    const std::string x128(128, 'x'), x129(129, 'x');
    const limit_row rows[] = {
        {x128 + "/p", 0, "user of 128"},
        {x129 + "/p", 2, "user of 129"},
        {"u/" + x128, 0, "password of 128"},
        {"u/" + x129, 2, "password of 129"},
        {"u/p@" + x128, 0, "server of 128"},
        {"u/p@" + x129, 2, "server of 129"},
        {"u/p@" + quoted(x128), 0, "quoted server of 128"},
        {"u/p@" + quoted(x129), 2, "quoted server of 129"},
        {"u/p:12345", 0, "port of 5"},
        {quoted(pairs(128)) + "/p", 0, "quoted user: inside 256, result 128"},
        {quoted(pairs(127) + "ab") + "/p", 2, "quoted user: inside 256, result 129"},
        {quoted(pairs(128) + "a") + "/p", 2, "quoted user: inside 257"},
        {"u/" + quoted(pairs(128)), 0, "quoted password: inside 256"},
        {"u/" + quoted(pairs(128) + "a"), 2, "quoted password: inside 257"},
    };
    for (const limit_row& row : rows) {
        SCOPED_TRACE(row.why);
        login_out o = resolve(row.text);
        EXPECT_EQ(row.rc, o.rc);
        // With 128 characters the NUL takes the last byte of the 129-byte buffer.
        if (row.rc == 0) {
            EXPECT_LE(strlen(o.user), 128u);
            EXPECT_LE(strlen(o.pwd), 128u);
            EXPECT_LE(strlen(o.server), 128u);
        }
    }
    // The loop looks at lengths alone; this checks the content, 256 quote characters that become
    // 128.
    login_out o = resolve(quoted(pairs(128)) + "/p");
    EXPECT_EQ(std::string(128, '"'), o.user);
}

// The stored limits are 256 for the SSL path, 512 for the SSL password and the ukey pin, and 128
// for the other three keys. For the first three, a quoted value may have twice that between its
// quotes, since each doubled quote shrinks to one: 512 bytes inside can become a path of 256.
TEST(LoginString, OptionLengthLimitsAtTheirEdges)
{
    const limit_row rows[] = {
        {"{SSL_PATH=" + std::string(256, 'p') + "}", 0, "ssl path 256"},
        {"{SSL_PATH=" + std::string(257, 'p') + "}", 2, "ssl path 257"},
        {"{SSL_PATH=" + quoted(pairs(256)) + "}", 0, "quoted ssl path: inside 512, stored 256"},
        {"{SSL_PATH=" + quoted(pairs(256) + "a") + "}", 2, "quoted ssl path: inside 513"},
        {"{SSL_PATH=" + quoted(std::string(257, 'p')) + "}", 2, "quoted ssl path: stored 257"},
        {"{SSL_PWD=" + std::string(512, 'p') + "}", 0, "ssl password 512"},
        {"{SSL_PWD=" + std::string(513, 'p') + "}", 2, "ssl password 513"},
        {"{SSL_PWD=" + quoted(pairs(512)) + "}", 0, "quoted ssl password: inside 1024"},
        {"{SSL_PWD=" + quoted(pairs(512) + "a") + "}", 2, "quoted ssl password: inside 1025"},
        {"{SSL_PWD=" + quoted(std::string(513, 'p')) + "}", 2, "quoted ssl password: stored 513"},
        {"{UKEY_PIN=" + std::string(512, 'p') + "}", 0, "ukey pin 512"},
        {"{UKEY_PIN=" + std::string(513, 'p') + "}", 2, "ukey pin 513"},
        {"{UKEY_PIN=" + quoted(pairs(512)) + "}", 0, "quoted ukey pin: inside 1024"},
        {"{UKEY_PIN=" + quoted(pairs(512) + "a") + "}", 2, "quoted ukey pin: inside 1025"},
        {"{UKEY_NAME=" + std::string(128, 'n') + "}", 0, "ukey name 128"},
        {"{UKEY_NAME=" + std::string(129, 'n') + "}", 2, "ukey name 129"},
        {"{USER_NEW_PWD=" + std::string(128, 'n') + "}", 0, "new password 128"},
        {"{USER_NEW_PWD=" + std::string(129, 'n') + "}", 2, "new password 129"},
        {"{SHAKE_CRYPTO=" + std::string(128, 'n') + "}", 0, "shake crypto 128"},
        {"{SHAKE_CRYPTO=" + std::string(129, 'n') + "}", 2, "shake crypto 129"},
    };
    for (const limit_row& row : rows) {
        SCOPED_TRACE(row.why);
        auto ext = std::make_unique<utl_uid_ext>();
        utl_init_uid_ext(ext.get());
        EXPECT_EQ(row.rc,
                  utl_resolve_uid_ext(row.text.data(), static_cast<uint32_t>(row.text.size()), ext.get()));
    }
    auto ext = std::make_unique<utl_uid_ext>();
    utl_init_uid_ext(ext.get());
    std::string t = "{SSL_PATH=" + quoted(pairs(256)) + "}";
    ASSERT_EQ(0, utl_resolve_uid_ext(t.data(), static_cast<uint32_t>(t.size()), ext.get()));
    EXPECT_EQ(std::string(256, '"'), ext->ssl_path);
}

TEST(LoginString, PassedOnItemsStayBelow32768Bytes)
{
    // One item: the joined text may be 32,767 bytes, its NUL makes 32,768.
    for (size_t total : {size_t{32767}, size_t{32768}}) {
        auto ext = std::make_unique<utl_uid_ext>();
        utl_init_uid_ext(ext.get());
        // "GWDSN=" takes 6 bytes, so the item between the braces is exactly total bytes long.
        std::string t = "{GWDSN=" + std::string(total - 6, 'g') + "}";
        int rc = utl_resolve_uid_ext(t.data(), static_cast<uint32_t>(t.size()), ext.get());
        if (total == 32767) {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(32767u, ext->other_items_len);
            EXPECT_EQ(32767u, strlen(ext->other_items));
        } else {
            // Running out of room in the joined text gives 1, unlike the limits on single values,
            // which give 2.
            EXPECT_EQ(1, rc);
            EXPECT_EQ(0u, ext->other_items_len);
        }
    }
    // Two items: the comma counts.
    for (size_t second : {size_t{32763}, size_t{32764}}) {
        auto ext = std::make_unique<utl_uid_ext>();
        utl_init_uid_ext(ext.get());
        // "U=a" and the comma take 4 bytes: 4 + 32,763 = 32,767 still fits, 4 + 32,764 = 32,768
        // does not.
        std::string t = "{U=a,GWDSN=" + std::string(second - 6, 'g') + "}";
        int rc = utl_resolve_uid_ext(t.data(), static_cast<uint32_t>(t.size()), ext.get());
        EXPECT_EQ(second == 32763 ? 0 : 1, rc) << second;
        // When the second item is refused, the first stays in place with its 3 bytes.
        EXPECT_EQ(second == 32763 ? 32767u : 3u, ext->other_items_len);
    }
}

// The clause is removed by writing a NUL into the caller's text, so the text must be a writable
// array and not a literal. The returned pointer marks the overwritten byte, and putting the blank
// back there restores the text.
TEST(LoginString, ClauseCutInPlace)
{
    char text[] = "u/p  AS sysdba";
    // Neither null nor a place in the text, so both later checks prove that the pointer was
    // written.
    char* cut = reinterpret_cast<char*>(1);
    int16_t type = -1;
    ASSERT_EQ(0, utl_resolve_userid_osauth_type(text, &cut, &type));
    EXPECT_EQ(1, type);
    // The first of the two blanks is cut, so no trailing blank is left after "u/p".
    ASSERT_EQ(text + 3, cut);
    EXPECT_STREQ("u/p", text);
    *cut = ' ';
    EXPECT_STREQ("u/p  AS sysdba", text);

    char none[] = "u/p";
    EXPECT_EQ(0, utl_resolve_userid_osauth_type(none, &cut, &type));
    // cut still points into the first text at this point; a text without a clause must reset it to
    // null, which tells the caller that there is nothing to restore.
    EXPECT_EQ(nullptr, cut);
    char bad[] = "u/p ASX SYSDBA";
    EXPECT_EQ(1, utl_resolve_userid_osauth_type(bad, &cut, &type));
    EXPECT_STREQ("u/p ASX SYSDBA", bad) << "the blank stays";
}

// Here the clause comes as separate words. A first word that is missing or is not AS means no
// clause and gives 0; AS with a missing or unknown kind gives 2, where the form inside a login
// string gives 1 for "/ AS ROOT". In all of these cases the type is set to -1.
TEST(LoginString, ClauseAsTwoWords)
{
    struct {
        const char* as;
        const char* kind;
        int rc;
        int16_t type;
    } rows[] = {
        {"AS", "SYSDBA", 0, 1}, {"as", "sysSSO", 0, 2},     {"As", "AUTO", 0, 4},
        {"AS", "USERS", 0, 5},  {"AS", "SYSAUDITOR", 0, 3}, {"AS", "ROOT", 2, -1},
        {"AS", nullptr, 2, -1}, {"ASX", "AUTO", 0, -1},     {nullptr, "AUTO", 0, -1},
    };
    for (auto& row : rows) {
        // 77 is no kind, so a row that expects -1 fails if the type is left alone.
        int16_t type = 77;
        EXPECT_EQ(row.rc, utl_resolve_osauth_type(row.as, row.kind, &type));
        EXPECT_EQ(row.type, type);
    }
}

TEST(LoginString, FindItemAndRemoveFilter)
{
    // The length 5 ends the name before "=x", so a caller can point straight into an option text.
    // Case is ignored.
    const utl_uid_ext_item* row = utl_find_uid_ext_item("gwdsn=x", 5);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(5u, row->id);
    EXPECT_EQ(1u, row->pass_on);
    EXPECT_EQ(nullptr, utl_find_uid_ext_item("GWDSN", 4)) << "the length must match the name";
    // "UX" must not be taken for the one-letter key U that it starts with.
    EXPECT_EQ(nullptr, utl_find_uid_ext_item("UX", 2));

    char dst[16];
    uint32_t n = 0;
    // Each doubled quote becomes one. The 9 bytes are a, two quotes, b, four quotes and c; the
    // result is a, one quote, b, two quotes and c, so n is 6.
    utl_userid_remove_filter("a\"\"b\"\"\"\"c", 9, dst, &n);
    EXPECT_EQ("a\"b\"\"c", std::string(dst, n));
}

// This list has no braces, and unlike the brace options it skips an unknown key such as FOO. An
// empty key, an empty value, a missing '=' or a value above 128 bytes gives -2206. Fields filled
// before the failing item keep their text: "PROXY_CLIENT=p,U=" still leaves "p".
TEST(LoginString, ExtraOptionList)
{
    struct {
        std::string text;
        int rc;
        const char* proxy;
        // Null stands for the row whose value is 128 times 'u'.
        const char* u;
        const char* parse;
    } rows[] = {
        {"PROXY_CLIENT=p,U=u1,PARSE_TYPE=2", 0, "p", "u1", "2"},
        {"GWDSN=x,FOO=y,U=z", 0, "", "z", ""},
        {"U=", -2206, "", "", ""},
        {"=x", -2206, "", "", ""},
        {"U", -2206, "", "", ""},
        {"U=" + std::string(128, 'u'), 0, "", nullptr, ""},
        {"U=" + std::string(129, 'u'), -2206, "", "", ""},
        {"PROXY_CLIENT=p,U=", -2206, "p", "", ""},
    };
    for (auto& row : rows) {
        utl_esvr_info e;
        // Filled with a nonzero byte so that the empty strings expected below must come from the
        // call itself, on failure as well.
        memset(&e, 'Z', sizeof e);
        EXPECT_EQ(row.rc,
                  utl_resolve_esvr_option(row.text.data(), static_cast<uint32_t>(row.text.size()), &e))
            << row.text;
        EXPECT_STREQ(row.proxy, e.proxy_client);
        if (row.u != nullptr)
            EXPECT_STREQ(row.u, e.u);
        else
            EXPECT_EQ(std::string(128, 'u'), e.u);
        EXPECT_STREQ(row.parse, e.parse_type);
    }
}

TEST(LoginString, InitSetsEveryField)
{
    auto ext = std::make_unique<utl_uid_ext>();
    // Nonzero garbage in each byte, so a field that utl_init_uid_ext forgets cannot pass by chance
    // as it could in fresh zeroed memory.
    memset(ext.get(), 0x5A, sizeof *ext);
    utl_init_uid_ext(ext.get());
    EXPECT_EQ(-1, ext->mpp_type);
    EXPECT_EQ(-1, ext->inet_type);
    EXPECT_EQ(-1, ext->osauth_type);
    for (const char* s : {ext->ssl_path, ext->ssl_pwd, ext->ukey_name, ext->ukey_pin, ext->shake_crypto,
                          ext->user_new_pwd, ext->other_items})
        EXPECT_STREQ("", s);
    // Starts at 0 and not at -1 as the types do; "FE_MODE=true" sets it to 1.
    EXPECT_EQ(0, ext->fe_mode);
    EXPECT_EQ(0u, ext->other_items_len);
}

} // namespace

}  // namespace rvi_t_login_str_test
