// Shared fixture of the multibyte text tests: selects a character set and
// case settings, and puts the process-wide settings back afterwards.
#ifndef RVI_TESTS_TEXT_MBS_FIXTURE_H
#define RVI_TESTS_TEXT_MBS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "calc/calc_var.h"
#include "calc/mbs_len.h"

class MbsTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = global_calc_var; }
    void TearDown() override
    {
        global_calc_var = saved_;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }
    // set: 0 GB18030, 1 UTF-8, 2 Korean.
    static void select(int32_t set, int32_t case_sensitive = 0, int32_t mb_fold = 1, int32_t compat = 0)
    {
        global_calc_var.char_code = set;
        global_calc_var.case_sensitive = case_sensitive;
        global_calc_var.mb_case_fold = mb_fold;
        global_calc_var.compat_mode = compat;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }
    // An exactly sized heap copy, so that a read past the end is caught by
    // the address sanitizer.
    static std::unique_ptr<char[]> exact(const std::string& s)
    {
        std::unique_ptr<char[]> p(new char[s.size() ? s.size() : 1]);
        if (!s.empty())
            memcpy(p.get(), s.data(), s.size());
        return p;
    }
    static uint32_t u(const std::string& s) { return static_cast<uint32_t>(s.size()); }

  private:
    calc_var saved_{};
};

#endif
