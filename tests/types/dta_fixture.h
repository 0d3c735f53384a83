// Test host of the data layer (types, batch, tuple): one fixture for every
// test of subsystems 7 to 9.  Each test starts and ends with the state of a
// process that loaded no server parameters and has no host: the built-in
// settings words, every hook slot empty, every parameter 0.  A test sets what
// it needs through the fixture: parameters by number (INI_P_<NAME>, as a
// host's loaded zv.ini would), settings words directly in global_dta_var, and
// a test host's hook slots through dta_dll_hook_init_for_exe (install).
// Whatever a test changes is put back in TearDown, so tests pass in any order.
#ifndef RVI_TESTS_TYPES_DTA_FIXTURE_H
#define RVI_TESTS_TYPES_DTA_FIXTURE_H

#include <gtest/gtest.h>

#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace dtatest {

// A test host: the functions it lends the layer, slot by slot.
struct DtaHost {
    void* slot[DTA_HOOK_N] = {};

    template <typename Fn> DtaHost& set(int index, Fn fn)
    {
        slot[index] = reinterpret_cast<void*>(fn);
        return *this;
    }
};

// A descriptor of a type id with its length and precision word.
inline ntype nt(uint16_t type, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = type;
    t.len = len;
    t.prec = prec;
    return t;
}

class DtaTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        rvi::params::reset_for_test();
        rvi::types::dta_reset_for_test();
    }

    // A server parameter's value in force.
    static void set_para(int32_t no, int32_t value) { ini_set_value(no, value); }

    // Installs every slot of the host the way a server process does.
    static void install(const DtaHost& h)
    {
        const auto& s = h.slot;
        dta_dll_hook_init_for_exe(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12],
                                  s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23],
                                  s[24], s[25], s[26], s[27]);
    }
};

} // namespace dtatest

#endif
