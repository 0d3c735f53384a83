// The cost map's LOB preference switched while readers look costs up: every
// row a reader takes is one of the two whole maps.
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

TEST_F(TsanNtypeMaps, ReadersSeeWholeMaps)
{
    constexpr int kFlips = 20000, kReads = 50000, kReaders = 3;
    std::atomic<int> mixed{0}, blob_first{0}, text_first{0};
    std::vector<rvi_test::DeadlineThread> readers;
    for (int t = 0; t < kReaders; t++)
        readers.emplace_back([&] {
            for (int i = 0; i < kReads; i++) {
                // One row pointer, both of its cells; then the other row.
                const int32_t* blob = rvi::types::ntype_cpt_row(NTYPE_BLOB);
                const int32_t* text = rvi::types::ntype_cpt_row(NTYPE_TEXT);
                const int32_t b17 = blob[NTYPE_BINARY], b18 = blob[NTYPE_VARBINARY];
                const int32_t t17 = text[NTYPE_BINARY], t18 = text[NTYPE_VARBINARY];
                if (b17 != b18 || t17 != t18)
                    mixed.fetch_add(1);
                else if (b17 == 10000)
                    blob_first.fetch_add(1);
                else
                    text_first.fetch_add(1);
                const int32_t v = ntype_get_cpt_value_low(NTYPE_TEXT, NTYPE_BINARY);
                if (v != 10000 && v != 100000)
                    mixed.fetch_add(1);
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
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(blob_first.load() + text_first.load(), kReaders * kReads);
}

} // namespace rvi_t_tsan_ntype_maps_test
