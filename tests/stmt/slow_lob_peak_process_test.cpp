// A 64 MiB text value written into a TEXT column adds at most 16 MiB to the writer's resident
// peak above the value, whatever its text (ASCII letters, characters of one to four bytes, both
// as UTF-16) and whatever its road: a bound parameter of a direct and of a prepared INSERT, at
// execution as 1,000 bytes and then one put of the rest or puts of 6 MiB and one byte (which
// overflow the 10 MiB the first bytes collect in and part characters and surrogate pairs), and
// one locator write.  At both protocol levels of the LOB parameter (put-data pieces up to 2 MiB
// at level 9, pieces of a LOB descriptor's value at level 10).  Each row is then held to the
// value on the peer's side.  A put that overflowed the collection once copied the collected
// bytes and the whole piece into a block of their own (a 1,000-byte put and then the rest: 66
// MiB above the value), and a UTF-16 value whose put ended between the halves of a surrogate
// pair was refused.

#include "lob_peak_util.h"

namespace rvi_t_slow_lob_peak_process_test { // own names: the test programs are unity builds

namespace {

constexpr size_t kValueBytes = size_t{64} << 20;

std::vector<lobpeak::Case> every_case()
{
    std::vector<lobpeak::Case> cases;
    for (const char* kind : {"ascii", "mixed", "wide-ascii", "wide-mixed"})
        for (const char* road : {"direct", "prepared", "dae", "dae-pieces", "locator"})
            cases.push_back({kind, road});
    return cases;
}

class LobPeakLevel9 : public lobpeak::LobPeak {};

class LobPeakLevel10 : public lobpeak::LobPeak {
  protected:
    std::vector<std::string> peer_args() const override { return {"--level", "10"}; }
};

TEST_F(LobPeakLevel9, A64MiBTextOfEveryKindOnEveryRoadAddsAtMost16MiB)
{
    every_case_within_bound(every_case(), kValueBytes);
}

TEST_F(LobPeakLevel10, A64MiBTextOfEveryKindOnEveryRoadAddsAtMost16MiB)
{
    every_case_within_bound(every_case(), kValueBytes);
}

} // namespace

} // namespace rvi_t_slow_lob_peak_process_test
