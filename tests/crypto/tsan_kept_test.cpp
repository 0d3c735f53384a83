// Threads that each own their kept ciphers (as each port belongs to one
// thread at a time) make, re-key and release them at once: the
// process-wide list of kept ciphers stays consistent and every body
// decrypts to what was encrypted.
#include "crypto/cyt_enc.h"

#include "comm/comm_port.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_kept_test { // own names: the test programs are unity builds

namespace {

using KeptThreads = cryptotest::Started;

TEST_F(KeptThreads, OwnCiphersMadeRekeyedAndReleasedConcurrently)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &wrong] {
            uint8_t key[COMM_SESSION_KEY_LEN];
            uint8_t in[256], ct[320], back[320];
            for (int i = 0; i < 256; i++)
                in[i] = static_cast<uint8_t>(i + t);
            for (int round = 0; round < 200; round++) {
                comm_cipher_state* enc = nullptr;
                comm_cipher_state* dec = nullptr;
                for (int k = 0; k < 3; k++) { // a new session key every third body
                    memset(key, t * 16 + (round + k) / 3, sizeof key);
                    int32_t n = rvi::crypto::kept_encrypt(nullptr, &enc, 514, key, sizeof key, in, sizeof in,
                                                          ct, sizeof ct);
                    int32_t m = n < 0
                                    ? -1
                                    : rvi::crypto::kept_decrypt(nullptr, &dec, 514, key, sizeof key, ct,
                                                                static_cast<uint32_t>(n), back, sizeof back);
                    if (m != static_cast<int32_t>(sizeof in) || memcmp(back, in, sizeof in) != 0)
                        wrong++;
                }
                enc->release(enc);
                dec->release(dec);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

}  // namespace rvi_t_tsan_kept_test
