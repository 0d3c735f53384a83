// Test host of the data layer (types, batch, tuple): one fixture for every
// test of subsystems 7 to 9.  Each test starts and ends with the state of a
// process that loaded no server parameters and has no host: the built-in
// settings words, every hook slot empty, every parameter 0, no MPP node for
// this instance, the built-in character set of the value calculus.  A test
// sets what it needs through the fixture: parameters by number (INI_P_<NAME>,
// as a host's loaded zv.ini would), settings words directly in
// global_dta_var, and a test host's hook slots through
// dta_dll_hook_init_for_exe (install).  Whatever a test changes is put back
// in TearDown, so tests pass in any order.
//
// The fixture also gives each test an environment with an error stack (env,
// top_code, top_name) and CountingMemobj, a memory object that counts its
// blocks and can be told to fail.
#ifndef RVI_TESTS_TYPES_DTA_FIXTURE_H
#define RVI_TESTS_TYPES_DTA_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "compconf/mpp_cfg.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"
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

// A memory object over malloc that records every live block and its size;
// with fail set (or fail_from bytes and more asked) allocations fail.  Blocks
// left at the end are released so that a test's failure shows, not a leak.
class CountingMemobj {
  public:
    CountingMemobj()
    {
        mo_.alloc = alloc;
        mo_.free = release;
        mo_.target = this;
    }
    ~CountingMemobj()
    {
        for (auto& b : live)
            std::free(b.first);
    }
    CountingMemobj(const CountingMemobj&) = delete;
    CountingMemobj& operator=(const CountingMemobj&) = delete;

    rt_memobj* get() { return &mo_; }
    size_t live_count() const { return live.size(); }
    // Size of a live block, 0 when p is none.
    uint32_t size_of(const void* p) const
    {
        auto it = live.find(const_cast<void*>(p));
        return it == live.end() ? 0 : it->second;
    }

    std::map<void*, uint32_t> live;
    size_t allocs = 0;
    size_t frees = 0;
    bool fail = false;
    uint32_t fail_from = UINT32_MAX;

  private:
    static void* alloc(void*, void* target, uint32_t len, const char*, int32_t)
    {
        auto* self = static_cast<CountingMemobj*>(target);
        if (self->fail || len >= self->fail_from)
            return nullptr;
        void* p = std::malloc(len == 0 ? 1 : len);
        self->live[p] = len;
        self->allocs++;
        return p;
    }
    static void release(void*, void* target, void* p)
    {
        auto* self = static_cast<CountingMemobj*>(target);
        EXPECT_EQ(self->live.erase(p), 1u) << "freed a block this object did not give out";
        self->frees++;
        std::free(p);
    }

    rt_memobj mo_{};
};

class DtaTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset();
        saved_calc_ = global_calc_var;
        zverr_stk_init(&env, &stk_);
    }
    void TearDown() override
    {
        zverr_stk_deinit(&env);
        global_calc_var = saved_calc_;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
        reset();
    }

    static void reset()
    {
        rvi::params::reset_for_test();
        rvi::types::dta_reset_for_test();
        mpp_cfg_sys_set_self(nullptr);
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

    // The database character set of the value calculus: 0 GB18030, 1 UTF-8.
    static void select_charset(int32_t set)
    {
        global_calc_var.char_code = set;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }

    // The entry on top of the environment's error stack.
    int32_t top_code() const { return stk_.count == 0 ? 0 : stk_.entries[stk_.count - 1].code; }
    std::string top_name() const { return stk_.count == 0 ? "" : stk_.entries[stk_.count - 1].name; }
    uint32_t pushes() const { return stk_.count; }

    exec_env env{};

  private:
    zverr_stk stk_{};
    calc_var saved_calc_{};
};

} // namespace dtatest

#endif
