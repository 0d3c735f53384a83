// The login's three-language texts by the connection's language and code page, and the
// reader-writer lock wrappers.  Expected bytes come from an independent codec (GB18030
// in, UTF-8 and BIG5 out).

#include "rvi/rvi_lang_text.h"
#include "rvi/rvi_rwlock.h"
#include "text/charset.h"

#include "con_fixture.h"

#include <string>

namespace rvi_t_lang_text_test { // own names: the test programs are unity builds

namespace {

using LangText = rvitest::ConFixture;

const char kCn[] = "\xc1\xac\xbd\xd3";  // 连接 in GB18030
const char kCnt[] = "\xdf\x42\xbe\x80"; // 連線 in GB18030
const char kEn[] = "Connect";

TEST_F(LangText, TheTextOfTheConnectionsLanguageInItsCodePage)
{
    // language, client code page, text, why
    struct Row {
        int32_t lang;
        int32_t code;
        std::string text;
        const char* why;
    } rows[] = {
        {0, PG_UTF8, "\xe8\xbf\x9e\xe6\x8e\xa5", "Simplified Chinese into UTF-8"},
        {0, PG_GB18030, kCn, "Simplified Chinese copied for a local client"},
        {0, PG_GBK, kCn, "copied for GBK too"},
        {2, PG_UTF8, "\xe9\x80\xa3\xe7\xb7\x9a", "Traditional Chinese into UTF-8"},
        {2, PG_BIG5, "\xb3\x73\xbd\x75", "Traditional Chinese into BIG5"},
        {1, PG_UTF8, kEn, "English"},
        {7, PG_GB18030, kEn, "any other language: English"},
    };
    for (const Row& r : rows) {
        con_->cnvt.lang = r.lang;
        con_->cnvt.client_code = r.code;
        char out[64];
        EXPECT_EQ(rvi_error_msg_build(con_, kCn, kCnt, kEn, out, sizeof out), r.text.size()) << r.why;
        EXPECT_EQ(std::string(out), r.text) << r.why;
    }
}

TEST_F(LangText, TextsAreCutAtACharacterWithinTheCapacity)
{
    char out[8] = "xxxxxxx";
    con_->cnvt.lang = 2;
    con_->cnvt.client_code = PG_UTF8;
    // Room for 3 bytes and the terminator: one 3-byte character.
    EXPECT_EQ(rvi_error_msg_build(con_, kCn, kCnt, kEn, out, 4), 3u);
    EXPECT_EQ(std::string(out), "\xe9\x80\xa3");
    con_->cnvt.lang = 0;
    con_->cnvt.client_code = PG_GB18030;
    EXPECT_EQ(rvi_error_msg_build(con_, kCn, kCnt, kEn, out, 4), 2u);
    EXPECT_EQ(std::string(out), "\xc1\xac");
    con_->cnvt.lang = 1;
    EXPECT_EQ(rvi_error_msg_build(con_, kCn, kCnt, kEn, out, 3), 2u);
    EXPECT_STREQ(out, "Co");
    out[0] = 'z';
    EXPECT_EQ(rvi_error_msg_build(con_, kCn, kCnt, kEn, out, 0), 0u);
    EXPECT_EQ(out[0], 'z') << "no room: nothing written";
}

TEST(RwLock, ReadersShareWritersDoNot)
{
    os_rwlock l;
    EXPECT_EQ(rvi_init_rw_lock(&l), 0);
    EXPECT_EQ(rvi_rw_lock_r(&l), 0);
    EXPECT_EQ(rvi_rw_lock_r(&l), 0) << "a second reader";
    EXPECT_NE(pthread_rwlock_trywrlock(&l.lock), 0) << "no writer while readers hold it";
    EXPECT_EQ(rvi_rw_unlock_r(&l), 0);
    EXPECT_EQ(rvi_rw_unlock_r(&l), 0);
    EXPECT_EQ(rvi_rw_lock_w(&l), 0);
    EXPECT_NE(pthread_rwlock_tryrdlock(&l.lock), 0) << "no reader while the writer holds it";
    EXPECT_EQ(rvi_rw_unlock_w(&l), 0);
    EXPECT_EQ(rvi_deinit_rw_lock(&l), 0);
}

} // namespace

}  // namespace rvi_t_lang_text_test
