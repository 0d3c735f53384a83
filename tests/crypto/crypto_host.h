// Shared helpers of the crypto tests: a module reset, and a symbol lookup that hides chosen
// entry points of the real libcrypto or adds stand-ins for ones it lacks.
#ifndef RVI_TESTS_CRYPTO_CRYPTO_HOST_H
#define RVI_TESTS_CRYPTO_CRYPTO_HOST_H

#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"

#include "comm/hang_guard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

namespace cryptotest {

inline std::set<std::string> g_hidden;
inline std::map<std::string, void*> g_extra;

inline void* filtered_lookup(void* handle, const char* name)
{
    auto it = g_extra.find(name);
    if (it != g_extra.end())
        return it->second;
    if (g_hidden.count(name) != 0)
        return nullptr;
    return dlsym(handle, name);
}

template <typename F> void* fn_addr(F* f)
{
    return reinterpret_cast<void*>(f);
}

// Stops the module however often it was started and puts every seam and setting back.
inline void reset_module()
{
    for (int i = 0; i < 100 && g_cyt_inited > 0; i++)
        cyt_sys_destroy(nullptr);
    cyt_cache_deinit(nullptr);
    cyt_ssl_lib_destroy();
    rvi::crypto::set_lib_open_for_test(nullptr);
    rvi::crypto::set_sym_lookup_for_test(nullptr);
    g_hidden.clear();
    g_extra.clear();
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}

// Installs the filtering lookup with the given names hidden.
inline void hide(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        g_hidden.insert(n);
    rvi::crypto::set_sym_lookup_for_test(filtered_lookup);
}

// Tests against the machine's libcrypto; skipped where it is not installed.
class Module : public testing::Test {
  protected:
    void SetUp() override
    {
        reset_module();
        RVI_NEED_LIBCRYPTO();
    }
    void TearDown() override { reset_module(); }
};

} // namespace cryptotest

#endif
