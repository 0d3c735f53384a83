// The parameter file generator and the temporary-file writer: exact lines for the values
// the reader would otherwise misread, the round trip generate -> read for every written
// parameter, the write-if-changed rule and the refusal to write over an existing file.
#include "params/ini_gen.h"

#include "compconf/ctl_file.h"
#include "ini_gen_host.h"
#include "mem/heap.h"
#include "params/ini_aux.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_ini_gen_file_test { // own names: the test programs are unity builds

namespace {

using namespace paramstest;

// Follows parameter values around the loop from file to temp_ini_info to generated text and back
// to a file. A test writes a small input, reads it, and then either looks for exact lines or reads
// the generated text again and compares the two states. Generation works from temp_ini_info, so a
// read has to come first. Later tests go through the path recorded in global_ini_info, which the
// temporary-file writer and the by-name readers use as their source.
class IniGenTest : public GenTest {
  protected:
    int32_t read_file_mode(const std::string& path)
    {
        return ini_read_info_for_posix(nullptr, path.c_str(), &temp_ini_info, 1, 0);
    }
    // The file text of temp_ini_info.
    static std::string generate()
    {
        char* text = nullptr;
        uint32_t len = 0;
        void* heap = nullptr;
        int32_t rc = rvi::params::gen_file_text(nullptr, &text, &len, &heap);
        // The text is released through the heap handle, so it is copied out first. The length is
        // passed explicitly, and a failed generation yields an empty string as well as a test
        // failure.
        std::string out = rc == 0 ? std::string(text, len) : std::string();
        rvi::params::gen_file_text_free(nullptr, heap);
        EXPECT_EQ(rc, 0);
        return out;
    }
    // Every file value and write mode as text, to compare two reads.
    static std::vector<std::string> snapshot()
    {
        // One line per parameter in table order, so equal positions in two snapshots speak of the
        // same parameter and a mismatch shows its name. Doubles go through std::to_string and are
        // compared to six decimals.
        std::vector<std::string> out;
        for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
            std::string v = ini_get_para_name(no);
            v += "=";
            if (ini_para_is_string(no))
                v += ini_get_tmp_ini_str_value(no);
            else if (ini_para_is_double(no))
                v += std::to_string(ini_get_tmp_ini_double_value(no));
            else
                v += std::to_string(ini_get_tmp_ini_value(no));
            // The write mode is included because it decides whether a parameter gets a line in the
            // next generated file; a read that left it altered would show up here.
            v += " mode " + std::to_string(zvini_alter_array_1[no].write_mode);
            out.push_back(v);
        }
        // Lists contribute only their element counts. Their contents are compared through the
        // generated text.
        out.push_back("rs " + std::to_string(temp_ini_info.rs_cache_tables_list.count));
        out.push_back("clt " + std::to_string(temp_ini_info.clt_cache_tables_list.count));
        out.push_back("htab " + std::to_string(temp_ini_info.load_htable_list.count));
        return out;
    }
    static bool has_line(const std::string& text, const std::string& line)
    {
        // Needs a line break on both sides, so the whole line must match; the very first line of a
        // text cannot be found this way.
        return text.find("\n" + line + "\n") != std::string::npos;
    }
};

// Each line brings one hazard: comment marks, leading blanks or a quote inside a text, keys that
// repeat to form a list, and integers at the edge of 32 bits. 3000000000 is above 2^31-1, so as a
// signed 32-bit value it is -1294967296.
const char* const kInput = "INSTANCE_NAME = GENTEST\n"
                           "LDAP_HOST = 'a#b;c'\n"
                           "AP_GROUP_NAME = '  lead'\n"
                           "EP_GROUP_NAME = 'it''s'\n"
                           "HA_INST_CHECK_IP = plain\n"
                           "RS_CACHE_TABLES = T1\n"
                           "RS_CACHE_TABLES = T2\n"
                           "LOAD_HTABLE = H1\n"
                           "LOAD_HTABLE = H2\n"
                           "SORT_BUF_GLOBAL_SIZE = 3000000000\n"
                           "TIME_ZONE = -480\n"
                           "QUERY_INFO_BITS = 0x80000001\n"
                           "PESUDO_TRXID_NAME = TRXID\n"
                           "PESUDO_PHYROWID_NAME = ROWX\n";

TEST_F(IniGenTest, LinesTheReaderWouldMisreadAreWrittenInItsQuoteForm)
{
    write(path_, kInput);
    ASSERT_EQ(read_file_mode(path_), 0);
    // Confirms that the reader took the quoted texts correctly before the generator is judged;
    // otherwise a reading error would look like a writing error.
    ASSERT_STREQ(ini_get_tmp_ini_str_value(INI_P_LDAP_HOST), "a#b;c");
    ASSERT_STREQ(ini_get_tmp_ini_str_value(INI_P_AP_GROUP_NAME), "  lead");
    std::string text = generate();
    // rfind with position 0 can match only at the very start, so the banner has to open the file.
    EXPECT_EQ(text.rfind(INI_GEN_BANNER, 0), 0u);
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"\t\tLDAP_HOST                       = 'a#b;c'   ", "comment marks inside a text"},
        {"\t\tAP_GROUP_NAME                   = '  lead'  ", "leading blanks"},
        {"\t\tEP_GROUP_NAME                   = 'it''s'   ", "a quote is doubled"},
        {"\t\tHA_INST_CHECK_IP                = plain     ", "ordinary text unquoted"},
        {"\t\tQUERY_INFO_BITS                 = 0x80000001            #Query info bits",
         "hexadecimal with its prefix"},
        {"\t\tTIME_ZONE                       = -480      ", "negative integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The leading line break ties the match to the start of a line. The end stays open because
        // a description may follow the padded value.
        bool found = text.find(std::string("\n") + c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.line;
    }
    // Lists: one line per element, in order; LOAD_HTABLE oldest first.
    size_t t1 = text.find("RS_CACHE_TABLES                 = T1");
    // Comparing the two positions proves the order, which matters because each element becomes a
    // separate line with the same key.
    size_t t2 = text.find("RS_CACHE_TABLES                 = T2");
    EXPECT_NE(t1, std::string::npos);
    EXPECT_NE(t2, std::string::npos);
    EXPECT_LT(t1, t2);
    size_t h1 = text.find("LOAD_HTABLE                     = H1");
    size_t h2 = text.find("LOAD_HTABLE                     = H2");
    EXPECT_NE(h1, std::string::npos);
    EXPECT_LT(h1, h2);
    // Write mode 2 at its default is left out; changed, it is written.
    EXPECT_EQ(text.find("PESUDO_TRXID_NAME"), std::string::npos);
    EXPECT_NE(text.find("PESUDO_PHYROWID_NAME            = ROWX"), std::string::npos);
    // Parameters never written stay out.
    EXPECT_EQ(text.find("MAIL_BUF_SIZE"), std::string::npos) << "write mode 0 without a file line";
}

TEST_F(IniGenTest, GeneratedFileReadsBackToTheSameFileValues)
{
    write(path_, kInput);
    ASSERT_EQ(read_file_mode(path_), 0);
    std::vector<std::string> first = snapshot();
    std::string text = generate();
    std::string gen = dir_ + "/gen.ini";
    write(gen, text);

    // Clears every record, so the second snapshot can only come from the generated file and not
    // from values left by the first read.
    fresh();
    ASSERT_EQ(read_file_mode(gen), 0);
    std::vector<std::string> second = snapshot();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++)
        EXPECT_EQ(first[i], second[i]);
    // The slot is a signed 32-bit integer; the cast back to unsigned recovers the number as it was
    // written in the file.
    EXPECT_EQ(static_cast<uint32_t>(ini_get_tmp_ini_value(INI_P_SORT_BUF_GLOBAL_SIZE)), 3000000000u);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_TIME_ZONE), -480);
    EXPECT_EQ(static_cast<uint32_t>(ini_get_tmp_ini_value(INI_P_QUERY_INFO_BITS)), 0x80000001u);
    // A second generation is byte-identical: the text is a fixed point.
    EXPECT_EQ(generate(), text);
    // A row written always (write mode 1) survives generate, read, generate: the found-in-file
    // reset gives each row its own write mode back.
    EXPECT_NE(text.find("\t\tSVR_LOG_NAME "), std::string::npos);
    EXPECT_EQ(zvini_alter_array_1[INI_P_SVR_LOG_NAME].write_mode, 1);
}

TEST_F(IniGenTest, EmptyListsAreWrittenAsOneEmptyLine)
{
    // The input does not mention RS_CACHE_TABLES. The key must still appear, with nothing between
    // the equals sign and the description.
    write(path_, "HA_INST_CHECK_IP = x\n");
    ASSERT_EQ(read_file_mode(path_), 0);
    std::string text = generate();
    EXPECT_TRUE(has_line(text, "\t\tRS_CACHE_TABLES                 =                       "
                               "#Tables allowed to enable result set cache"));
}

TEST_F(IniGenTest, TemporaryFileIsNewOnlyAndHoldsTheFileText)
{
    write(path_, kInput);
    // The start-up read records the path that the re-read takes.
    snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", path_.c_str());
    std::string out = dir_ + "/tmp.ini";
    // No read is needed before this call: the writer reads the recorded path itself and leaves
    // temp_ini_info filled, which generate() relies on below.
    ASSERT_EQ(ini_gen_tmp_ini_file(out.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = slurp(out);
    EXPECT_EQ(text, generate());

    // An existing file or a link is never written over.
    std::string before = slurp(out);
    // The target has to be created new. Success here would mean that an existing file can be
    // truncated.
    EXPECT_EQ(ini_gen_tmp_ini_file(out.c_str()), -140);
    EXPECT_EQ(slurp(out), before);
    std::string victim = dir_ + "/victim";
    write(victim, "keep");
    std::string link = dir_ + "/link.ini";
    // The link points to a file with known text. Following it on creation would overwrite that
    // text, so the call must fail and "keep" must remain.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(ini_gen_tmp_ini_file(link.c_str()), -140);
    EXPECT_EQ(slurp(victim), "keep");
    // A missing parameter file is the reader's failure, and nothing is written.
    snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", (dir_ + "/none.ini").c_str());
    // A fresh name, so its absence afterwards shows that the source is read before the output is
    // created.
    std::string other = dir_ + "/other.ini";
    EXPECT_EQ(ini_gen_tmp_ini_file(other.c_str()), -140);
    EXPECT_NE(access(other.c_str(), F_OK), 0);
}

TEST_F(IniGenTest, TemporaryPathTakesTheConfigDirectory)
{
    char buf[600];
    ini_gen_tmp_ini_path(buf, "w");
    // With no configuration directory set, the result is a bare file name that carries the given
    // tag; once one is set, the directory and a slash come first.
    EXPECT_EQ(std::string(buf).rfind("##zv_w_", 0), 0u);
    ini_set_str_value(INI_P_CONFIG_PATH, "/cfg");
    ini_gen_tmp_ini_path(buf, "w");
    EXPECT_EQ(std::string(buf).rfind("/cfg/##zv_w_", 0), 0u);
    EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 4), ".ini");
}

TEST_F(IniGenTest, ByNameReadersFromMemoryAndFromTheFile)
{
    write(path_, "SORT_BUF_GLOBAL_SIZE = 5000\nHA_INST_CHECK_IP = fileip\n");
    snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", path_.c_str());
    // Memory gets the defaults while the file holds 5000, so the two sources give different
    // answers and a mix-up would show.
    ini_set_default_value(&global_ini_info);
    int32_t v = 0;
    // Selector 0 answers from memory and 1 from the file. The lower-case name shows that the
    // lookup ignores letter case.
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "sort_buf_global_size", &v), 0);
    EXPECT_EQ(v, 1000);
    EXPECT_EQ(ini_get_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", &v), 0);
    EXPECT_EQ(v, 5000);
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "NO_SUCH_PARA", &v), -837);
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "HA_INST_CHECK_IP", &v), INI_ERR_WRONG_TYPE);
    double d = 0;
    EXPECT_EQ(ini_get_para_double_value(nullptr, 0, "SORT_BUF_GLOBAL_SIZE", &d), INI_ERR_WRONG_TYPE);
    char buf[600];
    EXPECT_EQ(ini_get_para_string_value(nullptr, 1, "HA_INST_CHECK_IP", buf), 0);
    EXPECT_STREQ(buf, "fileip");
    // Selector 2 returns neither the file's "fileip" nor an error, but an empty text. Selector 0
    // is refused for this parameter, although it works for the integer above.
    EXPECT_EQ(ini_get_para_string_value(nullptr, 2, "HA_INST_CHECK_IP", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ini_get_para_string_value(nullptr, 0, "HA_INST_CHECK_IP", buf), INI_ERR_WRONG_TYPE);
    // A never-written integer is not answered from the file.
    EXPECT_EQ(ini_get_para_value(nullptr, 1, "MAIL_BUF_SIZE", &v), INI_ERR_WRONG_TYPE);
}

} // namespace

}  // namespace rvi_t_ini_gen_file_test
