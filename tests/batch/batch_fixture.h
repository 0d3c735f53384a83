// Test pieces of the batch module on the data layer's fixture: a counting
// memory object per test, batches made column by column, string cells read
// back as text, and a log directory for the checks whose evidence is a
// line of the event log before the process stops.
#ifndef RVI_TESTS_BATCH_BATCH_FIXTURE_H
#define RVI_TESTS_BATCH_BATCH_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_cell.h"
#include "cpr/cpr.h"
#include "errlog/elog_host.h"
#include "types/dta_fixture.h"

namespace batchtest {

// A memory object over malloc that counts live bytes, keeps the peak, logs
// every size asked and fails its fail_at-th allocation (1-based).
class PeakMemobj {
  public:
    PeakMemobj()
    {
        mo_.alloc = alloc;
        mo_.free = release;
        mo_.target = this;
    }
    ~PeakMemobj()
    {
        for (auto& b : live)
            std::free(b.first);
    }
    PeakMemobj(const PeakMemobj&) = delete;
    PeakMemobj& operator=(const PeakMemobj&) = delete;
    rt_memobj* get() { return &mo_; }

    std::map<void*, uint32_t> live;
    std::vector<uint32_t> sizes;
    uint64_t bytes = 0, peak = 0;
    uint32_t fail_at = 0;

  private:
    static void* alloc(void*, void* target, uint32_t len, const char*, int32_t)
    {
        auto* self = static_cast<PeakMemobj*>(target);
        self->sizes.push_back(len);
        if (self->fail_at != 0 && self->sizes.size() == self->fail_at)
            return nullptr;
        void* p = std::malloc(len == 0 ? 1 : len);
        self->live[p] = len;
        self->bytes += len;
        self->peak = std::max(self->peak, self->bytes);
        return p;
    }
    static void release(void*, void* target, void* p)
    {
        auto* self = static_cast<PeakMemobj*>(target);
        auto it = self->live.find(p);
        ASSERT_NE(it, self->live.end()) << "freed a block this object did not give out";
        self->bytes -= it->second;
        self->live.erase(it);
        std::free(p);
    }
    rt_memobj mo_{};
};

// A value cell of the status whose other bytes are all fill.
inline dop_data status_cell(int32_t status, uint8_t fill = 0)
{
    dop_data c;
    memset(&c, fill, sizeof c);
    c.status = status;
    return c;
}

class BatchTest : public dtatest::DtaTest {
  protected:
    // A batch of the types with column data of the capacity for each.
    bdta3* make(std::vector<uint16_t> types, uint32_t capacity)
    {
        bdta3* b = bdta3_create_with_col_data(&env, mo(), static_cast<uint16_t>(types.size()), types.data(),
                                              capacity);
        EXPECT_NE(b, nullptr);
        return b;
    }

    rt_memobj* mo() { return mem.get(); }

    static bdta3_colstr* cell(const bdta3* b, uint16_t col, uint32_t row)
    {
        return reinterpret_cast<bdta3_colstr*>(b->cols[col].data->values) + row;
    }

    // The stored bytes of a string cell and its blanks written out.
    static std::string text(const bdta3_colstr* c)
    {
        std::string s(c->data == nullptr ? "" : std::string(c->data, c->len));
        return s + std::string(c->n_blanks, ' ');
    }

    dtatest::CountingMemobj mem;
};

// Batches a test made, given back at its end with a check that the memory
// object then holds nothing; zlib loaded on demand and unloaded after.
class OwnedBatchTest : public BatchTest {
  protected:
    void TearDown() override
    {
        for (bdta3* b : made_)
            bdta3_free2(&env, mo(), b);
        EXPECT_EQ(mem.live_count(), 0u) << "a block of the memory object was not given back";
        while (zlib_loads_-- > 0)
            cpr_dll_deinit();
        BatchTest::TearDown();
    }
    bdta3* keep(bdta3* b)
    {
        if (b != nullptr)
            made_.push_back(b);
        return b;
    }
    // True when zlib could be loaded.
    bool load_zlib()
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        zlib_loads_++;
        return cpr_zlib_loaded() != 0;
    }

    std::vector<bdta3*> made_;
    int zlib_loads_ = 0;
};

// An event log under a temporary directory for one test, and its lines.
class LogDir {
  public:
    LogDir()
    {
        elogtest::reset_log_state();
        elogtest::g_root = rvi_test::make_temp_dir("elog");
        mkdir((elogtest::g_root + "/log").c_str(), 0755);
        elogtest::install_host(0);
    }
    ~LogDir()
    {
        elogtest::reset_log_state();
        std::error_code ec;
        std::filesystem::remove_all(elogtest::g_root, ec);
    }
    LogDir(const LogDir&) = delete;
    LogDir& operator=(const LogDir&) = delete;

    // Every line written so far.
    static std::vector<std::string> lines()
    {
        return elogtest::split_lines(elogtest::read_file(elogtest::g_root + "/log/zv_inst_202603.log"));
    }
};

} // namespace batchtest

#endif
