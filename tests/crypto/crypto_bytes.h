// Byte helpers and a started-module fixture shared by the cipher, digest, key and exchange
// tests.
#ifndef RVI_TESTS_CRYPTO_CRYPTO_BYTES_H
#define RVI_TESTS_CRYPTO_CRYPTO_BYTES_H

#include "crypto/cyt_lib.h"

#include "crypto_host.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace cryptotest {

using Bytes = testhex::Bytes;
using testhex::hex;

// The module started against the machine's libcrypto.
class Started : public Module {
  protected:
    void SetUp() override
    {
        Module::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
    }
};

} // namespace cryptotest

#endif
