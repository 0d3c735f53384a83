// Byte helpers and a started-module fixture shared by the cipher, digest, key and exchange
// tests.
#ifndef RVI_TESTS_CRYPTO_CRYPTO_BYTES_H
#define RVI_TESTS_CRYPTO_CRYPTO_BYTES_H

#include "crypto/cyt_lib.h"

#include "crypto_host.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

// Hex text to bytes; spaces are skipped.
inline Bytes hex(const char* s)
{
    Bytes out;
    for (size_t i = 0; s[i] != 0;) {
        if (s[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s + i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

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
