// Readers of a long text without the parameter lock while the text moves: a reader that
// holds the address ini_get_str_value gave it, or copies the text, never meets a freed
// block and always a terminated text, whether the text moves through a set or through a
// release of the record's texts (ASan shows a use after free, TSan a plain write under a
// reader).
#include "params/ini_aux.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "params_host.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_ini_long_text_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

// Texts long enough for a heap block of their own, each of one letter and its own length.
std::string text_of(int k)
{
    return std::string(static_cast<size_t>(INI_LONG_BUF + 37 * (k % 7)), static_cast<char>('a' + k % 7));
}

// What a reader may see: a text of the letters above no longer than the longest, empty
// for a moment after a release, and (a shorter text written into a block in place) a mix
// of two of them.
bool plausible(const char* s, size_t n)
{
    if (n > text_of(6).size())
        return false;
    for (size_t i = 0; i < n; i++)
        if (s[i] < 'a' || s[i] > 'g')
            return false;
    return true;
}

TEST_F(ParamsTest, LongTextReadersNeverMeetAFreedOrChangingBlock)
{
    const std::string first = text_of(0);
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, first.data(), static_cast<uint32_t>(first.size()));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<rvi_test::DeadlineThread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&, t] {
            std::vector<char> buf(INI_LONG_BUF * 2);
            while (!stop.load()) {
                size_t n = 0;
                if (t % 2 == 0) {
                    // A held address, read after the text may have moved on (byte by byte,
                    // as the text may be rewritten in place).
                    const char* p = ini_get_str_value(INI_P_LOAD_TABLE);
                    std::this_thread::yield();
                    n = rvi::params::text_load(p, UINT32_MAX, buf.data(), buf.size());
                } else {
                    n = rvi::params::copy_str_value(INI_P_LOAD_TABLE, buf.data(), buf.size());
                }
                if (!plausible(buf.data(), n))
                    bad++;
                reads++;
            }
        });
    }
    // Replaced by sets and by a release of the record's texts (as a re-read does), with
    // the parameter lock held as every writer holds it.
    for (int k = 1; k < 3000; k++) {
        const std::string next = text_of(k);
        ini_enter();
        if (k % 100 == 0)
            rvi::params::release_long_texts(&global_ini_info);
        ini_set_long_str_value(INI_P_LOAD_TABLE, 0, next.data(), static_cast<uint32_t>(next.size()));
        ini_leave();
    }
    ASSERT_TRUE(rvi_test::wait_for([&] { return reads.load() > 1000; }, std::chrono::seconds(60)));
    stop = true;
    for (rvi_test::DeadlineThread& r : readers)
        r.join(std::chrono::seconds(120));
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_LOAD_TABLE)), text_of(2999));
}

} // namespace

} // namespace rvi_t_tsan_ini_long_text_test
