// The sector-wise choice among copies, 200 times over while every core is kept busy: under
// load a copy's I/O thread runs late, which once let a stale majority win a timestamp read.
#include "vdisk_pio_test_disk.h"

#include "support/deadline_thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace rvi_t_slow_vdisk_pio_test { // own names: the test programs are unity builds

using namespace piotest;

namespace {

// Threads that spin on every core (as `stress --cpu N` does) until stopped.
class CpuLoad {
  public:
    CpuLoad()
    {
        unsigned n = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < (n == 0 ? 2u : n); i++) {
            spinners_.push_back(std::make_unique<rvi_test::DeadlineThread>([this] {
                volatile uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
            }));
        }
    }
    ~CpuLoad()
    {
        stop_ = true;
        for (auto& t : spinners_)
            t->join(std::chrono::seconds(60));
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<rvi_test::DeadlineThread>> spinners_;
};

TEST(VdiskPioReadUnderLoad, SectorWiseChoiceAmongCopies200Times)
{
    CpuLoad load;
    const std::vector<ChoiceRow> rows = choice_rows();
    for (int round = 0; round < 200 && !testing::Test::HasFailure(); round++) {
        SCOPED_TRACE(round);
        for (const ChoiceRow& r : rows)
            run_choice_row(r);
    }
}

} // namespace

} // namespace rvi_t_slow_vdisk_pio_test
