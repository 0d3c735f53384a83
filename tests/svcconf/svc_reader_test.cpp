/*
 * Checks the service configuration reader from the bottom up: cutting a text into lines,
 * classifying and decoding one line, turning a whole text into records, and finding and timing the
 * file on disk. The text tests build a Conf from a text and an option mask, then look at its
 * global values, its list of service nodes and the settings attached to each node. A value nobody
 * set must still hold its CONF_NOT_SET marker or a null pointer. The file tests share a fixture
 * that owns a temporary directory and puts ZV_SVC_PATH back afterwards; within a test the file is
 * written before its time is set, since writing changes the time.
 */
#include "svcconf/svc_reader.h"

#include "conf_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace rvi_t_svc_reader_test { // own names: the test programs are unity builds

using conftest::Conf;

namespace {

/* Every line conf_read_line gives for a text. */
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    char line[CONF_LINE_BUF + 8];
    // A non-zero fill makes a missing terminator visible: strlen would then run past n instead of
    // stopping at a zero that happened to be there.
    memset(line, 'Z', sizeof line);
    uint32_t n = 0;
    // pos is the reader's cursor. It goes back in unchanged on each call, and a result of 0 ends
    // the text.
    while (conf_read_line(text.data(), text.size(), &pos, line, &n) != 0) {
        // This holds for texts without NUL bytes only, so the binary test below calls the reader
        // itself instead of using this helper.
        EXPECT_EQ(n, strlen(line));
        EXPECT_LE(n, static_cast<uint32_t>(CONF_LINE_MAX));
        out.emplace_back(line, n);
        EXPECT_LE(pos, text.size());
    }
    // The cursor must reach the end even if the tail holds nothing but blanks and line ends: the
    // eight bytes of the second case below give no line, yet pos must be 8.
    EXPECT_EQ(pos, text.size());
    return out;
}

using Lines = std::vector<std::string>;

TEST(ConfReadLine, LineEndsBlanksAndLength)
{
    struct Case {
        std::string text;
        Lines want;
    };
    // 3 + 4996 + 1 = 5000 characters. The reader keeps 4096 and has to skip the other 904 up to
    // the line end; otherwise they would turn up as a line before "next".
    const std::string long_line = "K=(" + std::string(4996, 'v') + ")"; /* 5,000 characters */
    const Case cases[] = {
        {"", {}},
        {" \t\r\n\n  \t", {}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        /* A lone CR ends its line and takes nothing of the next one. */
        {"a\rb\rc", {"a", "b", "c"}},
        {"A=(1)\rB=(2)\r\n", {"A=(1)", "B=(2)"}},
        /* CR CR LF: the first CR ends the line, CR LF is one more end. */
        {"a\r\r\nb", {"a", "b"}},
        /* Leading blanks go, trailing blanks stay. */
        {"   x = (1)  \n\t\ty", {"x = (1)  ", "y"}},
        {long_line + "\nnext", {long_line.substr(0, 4096), "next"}},
        {std::string(4096, 'q') + "\n", {std::string(4096, 'q')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(lines_of(c.text), c.want);
    }
}

TEST(ConfReadLine, BinaryBytesStayInsideTheBuffer)
{
    /* NUL bytes are kept in the line; the text processing after the line
     * reader sees the line up to its first NUL. */
    std::string text("\0\0a\0b\n\xff\xfe=(\x01)\r", 13);
    size_t pos = 0;
    char line[CONF_LINE_BUF];
    uint32_t n = 0;
    // The line is the five bytes before the LF, NULs included, so its length has to come from n
    // and not from strlen.
    ASSERT_EQ(conf_read_line(text.data(), text.size(), &pos, line, &n), 1);
    EXPECT_EQ(std::string(line, n), std::string("\0\0a\0b", 5));
    ASSERT_EQ(conf_read_line(text.data(), text.size(), &pos, line, &n), 1);
    EXPECT_EQ(std::string(line, n), "\xff\xfe=(\x01)");
    EXPECT_EQ(conf_read_line(text.data(), text.size(), &pos, line, &n), 0);
    EXPECT_EQ(pos, text.size());
    // The first line starts with a NUL and therefore counts as empty in later processing, which
    // leaves one service from the two lines.
    Conf c(text, 0x1ff);
    ASSERT_EQ(c.g.svc_list.count, 1u); /* "\xff\xfe" names a service */
    EXPECT_STREQ(c.g.svc_list.first->addr, "\x01");
}

TEST(ConfLineKinds, EmptyCommentAndSectionLines)
{
    EXPECT_EQ(conf_is_empty_line(""), 1);
    EXPECT_EQ(conf_is_empty_line(" \t "), 1);
    EXPECT_EQ(conf_is_empty_line(" x"), 0);

    struct Case {
        const char* line;
        int32_t want;
        const char* name;
    };
    // Result 1 is a section, 2 a bracket followed by a '#' comment, 0 neither. Blanks may stand
    // before '[' and between ']' and '#', and other text after ']' does not spoil the section.
    const Case cases[] = {
        {"[S1]", 1, "S1"},
        {"  [S1]  x", 1, "S1"},
        {"[]", 1, ""},
        {"[S1]#c", 2, nullptr},
        {"[S1] \t# c", 2, nullptr},
        {"[S1", 0, nullptr},
        {"S1]", 0, nullptr},
        {"x[S1]", 0, nullptr},
    };
    for (const Case& c : cases) {
        char name[CONF_LINE_BUF] = "unchanged";
        EXPECT_EQ(conf_is_svc_name(c.line, name), c.want) << c.line;
        // Rows with another result carry a null name, which would never compare equal to the
        // buffer.
        if (c.want == 1) {
            EXPECT_STREQ(name, c.name) << c.line;
        }
    }
}

TEST(ConfDecodeLine, KeysAndValues)
{
    struct Case {
        const char* line;
        const char* key; /* null: does not decode */
        const char* value;
    };
    // Blanks vanish from the key altogether but only from the ends of the value: " A\tB =\t( x y
    // )tail" gives AB and "x y". A value ends at the first ')', so OTHER=((a)(b)) yields "(a",
    // while SSL_CONFIG, in either case, runs to the matching parenthesis. A value that is empty or
    // blank, an empty key and an unclosed parenthesis all fail.
    const Case cases[] = {
        {"A = (x)", "A", "x"},
        {"A=(x )", "A", "x"},
        {"A=( x)", "A", "x"},
        {"A B=(x)", "AB", "x"},
        {" A\tB =\t( x y )tail", "AB", "x y"},
        {"A=(x)(y)", "A", "x"},
        {"A=x", nullptr, nullptr},
        {"A=()", nullptr, nullptr},
        {"A=(  )", nullptr, nullptr},
        {"A=(x", nullptr, nullptr},
        {"A=(", nullptr, nullptr},
        {"=(x)", nullptr, nullptr},
        {" \t=(x)", nullptr, nullptr},
        {"A", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"SSL_CONFIG=((a)(b))", "SSL_CONFIG", "(a)(b)"},
        {"ssl_config=( (SSL_PATH=(/p))(SSL_PWD=(s)) ) rest", "ssl_config", "(SSL_PATH=(/p))(SSL_PWD=(s))"},
        {"SSL_CONFIG=((a)", nullptr, nullptr},
        {"SSL_CONFIG=( )", nullptr, nullptr},
        /* Only SSL_CONFIG counts parentheses. */
        {"OTHER=((a)(b))", "OTHER", "(a"},
    };
    for (const Case& c : cases) {
        char key[CONF_LINE_BUF];
        char value[CONF_LINE_BUF];
        int32_t r = conf_decode_line(c.line, key, value);
        if (c.key == nullptr) {
            EXPECT_EQ(r, 0) << c.line;
            continue;
        }
        ASSERT_EQ(r, 1) << c.line;
        EXPECT_STREQ(key, c.key) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }
}

TEST(ConfDecodeLine, LineLongerThanTheReaderKeepsDoesNotDecode)
{
    std::vector<char> key(CONF_LINE_BUF), value(CONF_LINE_BUF);
    // The four characters of "=(x)" bring this line to exactly CONF_LINE_MAX, the longest one
    // accepted.
    std::string ok = std::string(CONF_LINE_MAX - 4, 'a') + "=(x)";
    EXPECT_EQ(conf_decode_line(ok.c_str(), key.data(), value.data()), 1);
    // One more key character is the sole difference, so a failure here can come from the length
    // alone.
    std::string over = "b" + ok;
    EXPECT_EQ(conf_decode_line(over.c_str(), key.data(), value.data()), 0);
}

TEST(ConfTrimStr, Blanks)
{
    char out[32];
    const char* t = " \t\r\nab c\n ";
    // The source is a half-open range given by two pointers, not a terminated string. The blank
    // inside "ab c" stays.
    trim_str(t, t + strlen(t), out);
    EXPECT_STREQ(out, "ab c");
    trim_str(t, t + 3, out);
    EXPECT_STREQ(out, "");
    trim_str(t, t, out);
    EXPECT_STREQ(out, "");
}

/* ------------------------------------------------ whole texts into records */

TEST(ConfReadText, ServiceList)
{
    {
        // F has no parentheses, G no value and H no closing parenthesis, so these three lines
        // define nothing. Lookups below use other letter cases on purpose.
        Conf c("A = (x)\nB=(y )\nC=( z)\nD E=(w)\nF=v\nG=()\nH=(u\n", 0x1);
        EXPECT_EQ(c.names(), (Lines{"A", "B", "C", "DE"}));
        EXPECT_STREQ(c.node("a")->addr, "x");
        EXPECT_STREQ(c.node("B")->addr, "y");
        EXPECT_STREQ(c.node("C")->addr, "z");
        EXPECT_STREQ(c.node("de")->addr, "w");
    }
    {
        /* A redefinition replaces the node; names are case-insensitive. */
        Conf c("S1=(h1:1)\nT=(t)\ns1=(h2:2)\n", 0x1);
        ASSERT_EQ(c.g.svc_list.count, 2u);
        // names() gives the oldest definition first, the reverse of the list itself, whose first
        // node is the newest. The name is spelled as in the last definition.
        EXPECT_EQ(c.names(), (Lines{"T", "s1"}));
        EXPECT_STREQ(c.node("S1")->addr, "h2:2");
        EXPECT_EQ(c.g.svc_list.first, c.node("s1")); /* newest in front */
    }
    {
        /* Keys of other drivers and of this reader make no service. */
        Conf c("PORT=(5236)\nhost=(h)\nOCI_MODE=(1)\nTIME_ZONE=(abc)\n", 0x1);
        // TIME_ZONE has an unusable value here, but a key the reader knows does not become a
        // service because its value is bad.
        EXPECT_EQ(c.g.svc_list.count, 0u);
    }
    // Each of these bits is enough by itself to have services read, just as 0x1 is in the tests
    // above.
    for (uint32_t mask : {0x2u, 0x4u}) {
        Conf c("S=(h:1)\n", mask);
        EXPECT_EQ(c.g.svc_list.count, 1u) << mask;
    }
    for (uint32_t mask : {0x0u, 0x8u, 0x20u, 0x100u}) {
        Conf c("S=(h:1)\n", mask);
        EXPECT_EQ(c.g.svc_list.count, 0u) << mask;
    }
}

TEST(ConfReadText, LoneCarriageReturnLosesNoLine)
{
    // If a lone CR took the next character with it, "B=(2)" would shrink to "=(2)", which has no
    // key and would be lost.
    Conf c("A=(1)\rB=(2)\rTIME_ZONE=(480)\r", 0x1);
    EXPECT_EQ(c.names(), (Lines{"A", "B"}));
    EXPECT_EQ(c.g.svc.time_zone, 480);
}

TEST(ConfReadText, LongLineKeepsItsFirst4096Characters)
{
    /* The ')' falls beyond the kept part: the entry does not decode. */
    std::string cut = "RVI_TRACE=(" + std::string(4985, 'v') + ")";
    /* The ')' lies within it: text after it is ignored. */
    std::string kept = "KEYWORDS=(" + std::string(4000, 'k') + ")" + std::string(989, '#');
    // The ')' of cut is character 4997, past the 4096 kept; that of kept is character 4011, well
    // inside.
    ASSERT_EQ(cut.size(), 4997u);
    ASSERT_EQ(kept.size(), 5000u);
    Conf c(cut + "\n" + kept + "\nS=(h)\n", 0x1);
    EXPECT_EQ(c.g.rvi_trace, nullptr);
    ASSERT_NE(c.g.svc.keywords, nullptr);
    EXPECT_EQ(std::string(c.g.svc.keywords), std::string(4000, 'k'));
    // S still arrives as a line of its own, so the discarded tails of both long lines left nothing
    // behind.
    EXPECT_EQ(c.names(), (Lines{"S"}));
}

TEST(ConfReadText, CommentsAndBracketComments)
{
    Conf c("# A=(1)\n  ; B=(2)\n[C] # x=(1)\nD=(4)\n", 0x1);
    /* "[C] #..." is neither a section nor an entry: D is still global. */
    EXPECT_EQ(c.names(), (Lines{"D"}));
}

TEST(ConfReadText, Sections)
{
    // [s1] finds S1 whatever the letter case. [S4] names no service, yet S5=(h5) inside it still
    // defines one, in time for the [S5] section that follows.
    const char* text = "TIME_ZONE=(60)\n"
                       "S1=(h1)\n"
                       "S2=(h2)\n"
                       "[s1]\n"
                       "TCP_ACK_TIMEOUT=(30)\n"
                       "RVI_TRACE=(ignored here)\n"
                       "KEYWORDS=(k1)\n"
                       "RECONNECTERRORS=(-5)\n"
                       "[S2]\n"
                       "USE_CON_POOL=(1)\n"
                       "PORT=(1)\n"
                       "[S3]\n"
                       "TCP_ACK_TIMEOUT=(40)\n"
                       "S3=(h3)\n"
                       "[S4]\n"
                       "TIME_ZONE=(2000)\n"
                       "S5=(h5)\n"
                       "[S5]\n"
                       "RW_PERCENT=(7)\n"
                       "TIME_ZONE=(120)\n";
    Conf c(text, 0x1);
    EXPECT_EQ(c.names(), (Lines{"S1", "S2", "S3", "S5"}));
    // The 2000 and 120 given inside sections must not reach the global value.
    EXPECT_EQ(c.g.svc.time_zone, 60);
    EXPECT_EQ(c.g.rvi_trace, nullptr);
    EXPECT_EQ(c.g.use_con_pool, CONF_NOT_SET_BOOL);

    const svc_conf* s1 = c.node("S1")->conf;
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->tcp_ack_timeout, 30);
    EXPECT_STREQ(s1->keywords, "k1");
    ASSERT_EQ(s1->n_reconnect_codes, 1u);
    EXPECT_EQ(s1->reconnect_codes[0], -5);
    // A setting the section leaves out keeps its marker; the global 60 is not copied into the
    // service.
    EXPECT_EQ(s1->time_zone, CONF_NOT_SET_TZ);
    /* Only global-only and foreign keys: nothing attached. */
    EXPECT_EQ(c.node("S2")->conf, nullptr);
    /* The section came before S3's definition: its settings are dropped. */
    EXPECT_EQ(c.node("S3")->conf, nullptr);
    const svc_conf* s5 = c.node("S5")->conf;
    ASSERT_NE(s5, nullptr);
    EXPECT_EQ(s5->rw_percent, 7);
    EXPECT_EQ(s5->time_zone, 120);
}

TEST(ConfReadText, SectionAgainAndRedefinitionInsideSection)
{
    {
        /* A second section of the same service starts from the markers. */
        Conf c("S=(h)\n[S]\nRW_PERCENT=(5)\nUDP_MODE=(1)\n[S]\nRW_PERCENT=(6)\n", 0x1);
        const svc_conf* s = c.node("S")->conf;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->rw_percent, 6);
        // UDP_MODE=(1) stood in the first section only. Merging the two sections would leave 1
        // here.
        EXPECT_EQ(s->udp_mode, CONF_NOT_SET_INT);
    }
    {
        /* A refused value still counts as a per-service line. */
        Conf c("S=(h)\n[S]\nRW_PERCENT=(500)\n", 0x1);
        ASSERT_NE(c.node("S")->conf, nullptr);
        EXPECT_EQ(c.node("S")->conf->rw_percent, CONF_NOT_SET_INT);
    }
    {
        /* Defined again inside its own section: the settings go to the new
         * node; a service defined in another section replaces its earlier
         * node with the settings. */
        Conf c("S=(h1)\nT=(t1)\n[S]\nRW_PERCENT=(9)\nS=(h2)\nT=(t2)\nUDP_MODE=(2)\n[T]\n", 0x1);
        EXPECT_EQ(c.names(), (Lines{"S", "T"}));
        EXPECT_STREQ(c.node("S")->addr, "h2");
        ASSERT_NE(c.node("S")->conf, nullptr);
        EXPECT_EQ(c.node("S")->conf->rw_percent, 9);
        // T=(t2) does not end the section of S, so the UDP_MODE line after it still belongs to S.
        EXPECT_EQ(c.node("S")->conf->udp_mode, 2);
        EXPECT_STREQ(c.node("T")->addr, "t2");
        EXPECT_EQ(c.node("T")->conf, nullptr);
    }
}

TEST(ConfReadText, MaskWithoutServicesStopsAtFirstSection)
{
    const char* text = "LANGUAGE=(EN)\nS=(h)\n[S]\nCIPHER_PATH=(/late)\nLANGUAGE=(CN)\n";
    {
        Conf c(text, 0x20);
        EXPECT_EQ(c.g.cipher_path, nullptr);
        // EN reads as 1 and CN as 0, so a 1 shows that the LANGUAGE line after [S] was not
        // reached.
        EXPECT_EQ(c.g.svc.language, 1);
    }
    {
        // The same key ahead of the section is accepted under this mask, which proves that the
        // null above comes from stopping at [S].
        Conf c(std::string("CIPHER_PATH=(/early)\n") + text, 0x20);
        EXPECT_STREQ(c.g.cipher_path, "/early");
    }
    {
        /* With 0x1 the section is read: LANGUAGE goes to S only. */
        Conf c(text, 0x21);
        // Reading goes past [S] this time, but CIPHER_PATH has no effect inside a section.
        EXPECT_EQ(c.g.cipher_path, nullptr);
        EXPECT_EQ(c.g.svc.language, 1);
        ASSERT_NE(c.node("S")->conf, nullptr);
        EXPECT_EQ(c.node("S")->conf->language, 0);
    }
}

TEST(ConfReadText, ReconnectErrors)
{
    Conf c("RECONNECTERRORS=(-1,5,-2,-1,x,-3)\n", 0x1);
    // Negative numbers are kept once each in their order: 5 is positive, the second -1 a duplicate
    // and x no number.
    EXPECT_EQ(c.codes(), (std::vector<int32_t>{-1, -2, -3}));
}

/* ----------------------------------------------------------- file and path */

class ConfFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "svcconfXXXXXX";
        // mkdtemp writes the final name over the XXXXXX, so it needs a writable, terminated copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        // The value is copied into a string because later setenv calls may invalidate the pointer
        // getenv returned.
        const char* old = getenv("ZV_SVC_PATH");
        had_env_ = old != nullptr;
        if (had_env_)
            old_env_ = old;
    }
    void TearDown() override
    {
        // A variable that was unset is removed again rather than set to an empty string.
        if (had_env_)
            setenv("ZV_SVC_PATH", old_env_.c_str(), 1);
        else
            unsetenv("ZV_SVC_PATH");
        // rmdir takes empty directories only, so the file goes first. In tests that wrote none,
        // the failing unlink is ignored.
        unlink(file().c_str());
        rmdir(dir_.c_str());
    }
    std::string file() const { return dir_ + "/" + CONF_FILE_NAME; }
    void write(const std::string& text)
    {
        FILE* f = fopen(file().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
        ASSERT_EQ(fclose(f), 0);
    }
    // Sets access and modification time to a whole second, so tests can compare exact numbers.
    void set_mtime(time_t t)
    {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file().c_str(), ts, 0), 0);
    }
    static bool etc_has_file() { return os_file_exists_any("/etc/" CONF_FILE_NAME); }
    static bool os_file_exists_any(const char* p)
    {
        struct stat st;
        return stat(p, &st) == 0;
    }

    std::string dir_;
    std::string old_env_;
    // Tells an unset variable from an empty one; old_env_ has a meaning only when this is true.
    bool had_env_ = false;
};

TEST_F(ConfFile, NoFileAnywhereLeavesMarkers)
{
    if (etc_has_file())
        GTEST_SKIP() << "/etc holds a service configuration file";
    setenv("ZV_SVC_PATH", dir_.c_str(), 1);
    Conf want;
    Conf got;
    char path[CONF_PATH_BUF];
    // The path and the time start with junk, so the empty string and the 0 expected below must
    // have been written by the call.
    memset(path, 'Z', sizeof path);
    uint64_t mtime = 77;
    conf_get_global_conf_value2(0x1ff, &got.g, path, &mtime);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(mtime, 0u);
    EXPECT_EQ(memcmp(&want.g, &got.g, sizeof want.g), 0);
    char cand[CONF_PATH_BUF];
    // The lookup reports failure with a null result but leaves the last candidate it tried in the
    // buffer, unlike the call above, which empties the path.
    EXPECT_EQ(conf_get_zvsvc_path(cand), nullptr);
    EXPECT_STREQ(cand, "/etc/zv_svc.conf");
}

TEST_F(ConfFile, FoundThroughTheEnvironment)
{
    write("TIME_ZONE=(480)\r\nS=(h:1)\r\n[S]\r\nRW_PERCENT=(3)\r\n");
    set_mtime(1000000000);
    // A directory with or without its trailing slash must give the same path, with a single slash
    // before the file name.
    for (std::string d : {dir_, dir_ + "/"}) {
        setenv("ZV_SVC_PATH", d.c_str(), 1);
        char path[CONF_PATH_BUF];
        ASSERT_NE(conf_get_zvsvc_path(path), nullptr);
        EXPECT_EQ(std::string(path), file());

        Conf c;
        uint64_t mtime = 0;
        conf_get_global_conf_value2(0x1, &c.g, path, &mtime);
        EXPECT_EQ(std::string(path), file());
        EXPECT_EQ(mtime, 1000000000u);
        EXPECT_EQ(c.g.svc.time_zone, 480);
        ASSERT_NE(c.node("s"), nullptr);
        EXPECT_EQ(c.node("s")->conf->rw_percent, 3);

        Conf c2;
        // This shorter call takes no path, so it has to find the file through the environment by
        // itself.
        conf_get_global_conf_value(0x1, &c2.g);
        EXPECT_EQ(c2.g.svc.time_zone, 480);
    }
}

TEST_F(ConfFile, EmptyOrUnreadableFileLeavesMarkers)
{
    Conf want;
    write("");
    {
        Conf c;
        conf_get_global_conf_value_with_path(0x1, file().c_str(), &c.g);
        EXPECT_EQ(memcmp(&want.g, &c.g, sizeof want.g), 0);
    }
    {
        Conf c;
        conf_get_global_conf_value_with_path(0x1, dir_.c_str(), &c.g); /* a directory */
        EXPECT_EQ(memcmp(&want.g, &c.g, sizeof want.g), 0);
        conf_get_global_conf_value_with_path(0x1, (dir_ + "/none").c_str(), &c.g);
        EXPECT_EQ(memcmp(&want.g, &c.g, sizeof want.g), 0);
    }
}

TEST_F(ConfFile, TouchIsDetectedOnce)
{
    write("S=(h)\n");
    set_mtime(1500000000);
    uint64_t remembered = conf_get_zvsvc_mtime(file().c_str());
    EXPECT_EQ(remembered, 1500000000u);
    EXPECT_EQ(conf_svc_node_need_refresh(file().c_str(), &remembered), 0);
    set_mtime(1500000100);
    // The call that reports the change also stores the new time in remembered, which is why the
    // next one returns 0.
    EXPECT_EQ(conf_svc_node_need_refresh(file().c_str(), &remembered), 1);
    EXPECT_EQ(remembered, 1500000100u);
    EXPECT_EQ(conf_svc_node_need_refresh(file().c_str(), &remembered), 0);
    /* A file that went away counts as time 0: changed once, then not. */
    unlink(file().c_str());
    EXPECT_EQ(conf_svc_node_need_refresh(file().c_str(), &remembered), 1);
    EXPECT_EQ(remembered, 0u);
    EXPECT_EQ(conf_svc_node_need_refresh(file().c_str(), &remembered), 0);
}

TEST_F(ConfFile, EnvironmentWithoutFileFallsBackToEtc)
{
    if (etc_has_file())
        GTEST_SKIP() << "/etc holds a service configuration file";
    setenv("ZV_SVC_PATH", std::string(300, 'd').c_str(), 1); /* too long: ignored */
    char path[CONF_PATH_BUF];
    // The directory from the environment is passed over, and /etc is the candidate left in path
    // although nothing was found there.
    EXPECT_EQ(conf_get_zvsvc_path(path), nullptr);
    EXPECT_STREQ(path, "/etc/zv_svc.conf");
}

} // namespace

}  // namespace rvi_t_svc_reader_test
