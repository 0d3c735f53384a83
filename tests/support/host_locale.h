// The process locale set as a host program sets it, setlocale(LC_ALL, name), for the length of a
// scope, and the locale before put back when the scope ends.  A locale the machine lacks leaves
// ok() false and changes nothing: its test skips with a message (scripts/bootstrap generates
// de_DE.UTF-8 and tr_TR.UTF-8).
//
// Under de_DE.UTF-8 the C library writes and reads numbers with a decimal comma; under
// tr_TR.UTF-8 its strcasecmp and toupper no longer fold 'i' and 'I' (their other cases are
// U+0130 and U+0131).  The sanitizer run-times intercept strcasecmp with an ASCII fold of their
// own, so a case test sees the fault only in the optimised build: both builds run it.
#ifndef RVI_TESTS_SUPPORT_HOST_LOCALE_H
#define RVI_TESTS_SUPPORT_HOST_LOCALE_H

#include <gtest/gtest.h>

#include <locale.h>

#include <string>

namespace rvi_test {

constexpr const char* kCommaLocale = "de_DE.UTF-8";
constexpr const char* kTurkishLocale = "tr_TR.UTF-8";

class HostLocale {
  public:
    explicit HostLocale(const char* name)
    {
        const char* now = setlocale(LC_ALL, nullptr);
        before_ = now != nullptr ? now : "C";
        ok_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~HostLocale() { setlocale(LC_ALL, before_.c_str()); }
    HostLocale(const HostLocale&) = delete;
    HostLocale& operator=(const HostLocale&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string before_;
    bool ok_ = false;
};

} // namespace rvi_test

// Declares var, a HostLocale of name, or skips the test when the machine lacks the locale.
#define RVI_HOST_LOCALE_OR_SKIP(var, name)                                                                   \
    ::rvi_test::HostLocale var(name);                                                                        \
    if (!var.ok())                                                                                           \
    GTEST_SKIP() << "the locale " << (name) << " is not installed here (scripts/bootstrap generates it)"

#endif
