// The record-field decryptor on arbitrary stored bytes with a fixed test
// key: the first byte chooses the key mode (column, manual with its own key,
// manual with the session's, user key), the digest, the cipher and the
// column type (INTEGER, VARCHAR, DATE, BLOB); the next two bytes the output
// capacity; the rest is the stored field, in an exactly sized block, and the
// output block is exactly the capacity, so a read or write outside either
// shows under ASan.  Success must give a plain length within the capacity,
// failure the NULL length.  Every fifth input is a value encrypted first and
// then cut or changed at one byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/cyt_lib.h"
#include "errlog/errstk.h"
#include "types/nrec_cyt.h"
#include "types/dta_var.h"

namespace {

const uint8_t kSessionKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const nrec_rec_key kRecKey{0x77, kSessionKey, 16};

const nrec_rec_key* session_key(exec_env*, int64_t)
{
    return &kRecKey;
}

bool started()
{
    static const bool ok = [] {
        cyt_sys_init(nullptr);
        global_dta_hook.slot[DTA_HOOK_SESS_KEY] = reinterpret_cast<void*>(session_key);
        return true;
    }();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 0x10000 + 3 || !started())
        return 0;
    const uint8_t sel = data[0];
    cyt_col_desc cd{};
    static const int8_t kModes[4] = {'C', CYT_KEY_MANUAL, CYT_KEY_MANUAL, CYT_KEY_USER};
    cd.key_mode = kModes[sel & 3];
    if ((sel & 3) != 2) {
        for (int i = 0; i < 16; i++)
            cd.key[i] = static_cast<uint8_t>(0xA0 + i);
        cd.key_len = 16;
    }
    cd.key_id = 0x55;
    cd.user_key = 1;
    const bool digest = (sel & 4) != 0;
    cd.hash_id = digest ? 2304 : CYT_NO_HASH;
    cd.digest_len = digest ? 32 : 0;
    static const uint32_t kAlgos[2] = {514, 516}; // AES128 CBC, CFB
    cd.algo_id = kAlgos[(sel >> 3) & 1];
    static const uint16_t kTypes[4] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_DATE, NTYPE_BLOB};
    ntype t{};
    t.type = kTypes[(sel >> 4) & 3];
    t.len = 100;
    const ntype* tp = (sel & 0x40) != 0 ? nullptr : &t;
    const uint16_t cap = static_cast<uint16_t>(data[1] | data[2] << 8);

    std::vector<uint8_t> field(data + 3, data + size);
    if ((sel & 0x80) != 0 && field.size() > 2 && field.size() < 0x8000) {
        // An encrypted value of the rest, then cut to the length the last
        // byte picks, or one byte flipped.
        std::vector<uint8_t> out(field.size() + NREC_CYT_EXTRA);
        uint16_t n = 0;
        exec_env env{};
        nrec_encrypt_it(&env, &cd, tp, field.data(), static_cast<uint16_t>(field.size()), out.data(), &n);
        if (n != NREC_CYT_FAILED) {
            out.resize(n);
            const uint8_t pick = data[size - 1];
            if ((pick & 1) != 0 && n > 0)
                out[pick % n] ^= 0x01;
            else if (n > 0)
                out.resize(pick % (n + 1u));
            field = out;
        }
    }
    uint8_t* in = static_cast<uint8_t*>(malloc(field.empty() ? 1 : field.size()));
    if (!field.empty())
        memcpy(in, field.data(), field.size());
    uint8_t* out = static_cast<uint8_t*>(malloc(cap == 0 ? 1 : cap));
    exec_env env{};
    uint16_t len = cap;
    const int32_t rc = nrec_decrypt_it_with_length(&env, &cd, tp, in, static_cast<uint16_t>(field.size()), &len, out);
    if ((rc == 0 && len > cap) || (rc != 0 && len != NREC_CYT_NULL))
        abort();
    free(in);
    free(out);
    return 0;
}
