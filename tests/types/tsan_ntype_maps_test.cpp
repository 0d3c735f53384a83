// The cost map's LOB preference switched while readers look costs up: every
// cost a lookup gives is one of the two settings', never a torn value, and
// the table ends with the last setting.
#include "types/ntype_maps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "params/ini_table.h"
#include "support/deadline_thread.h"
#include "types/dta_fixture.h"

namespace rvi_t_tsan_ntype_maps_test { // own names: the test programs are unity builds

using dtatest::DtaTest;

class TsanNtypeMaps : public DtaTest {
  protected:
    void TearDown() override
    {
        set_para(INI_P_BINARY_TO_LOB_FLAG, 1);
        ntype_priority_binary_to_lob();
        DtaTest::TearDown();
    }
};

TEST_F(TsanNtypeMaps, LookupsSeeOneSettingPerCell)
{
    constexpr int kFlips = 20000, kReads = 50000, kReaders = 3;
    std::atomic<int> odd{0}, cheap{0};
    std::vector<rvi_test::DeadlineThread> readers;
    for (int t = 0; t < kReaders; t++)
        readers.emplace_back([&] {
            for (int i = 0; i < kReads; i++) {
                for (uint16_t row : {NTYPE_BLOB, NTYPE_TEXT}) {
                    const int32_t v = ntype_get_cpt_value_low(row, i % 2 ? NTYPE_BINARY : NTYPE_VARBINARY);
                    if (v == 10000)
                        cheap.fetch_add(1);
                    else if (v != 100000)
                        odd.fetch_add(1);
                }
            }
        });
    rvi_test::DeadlineThread writer([&] {
        for (int i = 0; i < kFlips; i++) {
            ini_set_value(INI_P_BINARY_TO_LOB_FLAG, i % 2);
            ntype_priority_binary_to_lob();
        }
    });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GT(cheap.load(), 0);
    // The last switch took the flag 1: BLOB the cheaper source again.
    for (uint16_t bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
        EXPECT_EQ(ntype_get_cpt_value_low(NTYPE_BLOB, bin), 10000);
        EXPECT_EQ(ntype_get_cpt_value_low(NTYPE_TEXT, bin), 100000);
    }
}

} // namespace rvi_t_tsan_ntype_maps_test
