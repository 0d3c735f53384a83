// The smaller run of tests/stmt/slow_lob_peak_process_test.cpp in the default set: a 24 MiB
// value (a second copy of it alone passes the 16 MiB bound) on the roads that once held one or
// refused the value: at execution after a first small put (the collected bytes and the whole
// rest were copied into one block), in puts of 6 MiB and one byte (a block of the collection and
// the overflowing put; a UTF-16 surrogate pair parted by a put refused), and as a bound
// parameter and by locator of the other kinds.  Each row held to the value on the peer's side.

#include "lob_peak_util.h"

namespace rvi_t_lob_peak_process_test { // own names: the test programs are unity builds

namespace {

using LobPeakSmall = lobpeak::LobPeak;

TEST_F(LobPeakSmall, A24MiBTextAddsAtMost16MiBOnTheRoadsThatCopiedIt)
{
    every_case_within_bound({{"ascii", "dae"},
                             {"wide-mixed", "dae-pieces"},
                             {"mixed", "direct"},
                             {"wide-ascii", "locator"}},
                            size_t{24} << 20);
}

} // namespace

} // namespace rvi_t_lob_peak_process_test
