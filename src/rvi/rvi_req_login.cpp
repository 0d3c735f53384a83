// The startup, login and password-change requests.

#include "rvi/rvi_req_login.h"

#include "comm/comm_dh.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_plugin.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_module.h"
#include "text/charset.h"
#include "util/str.h"
#include "util/version.h"

#include <atomic>
#include <string.h>

namespace {

constexpr uint32_t kDesCfb = 132; // the credentials' cipher
constexpr uint32_t kDesKeyLen = 8;
constexpr int kRsaPkcs1Padding = 1;
// This is the fewest bytes that PKCS #1 v1.5 encryption padding takes from a block: two leading
// bytes, eight random bytes and one zero separator. A 256-byte modulus therefore carries at most
// 245 bytes of text.
constexpr int kRsaPkcs1Overhead = 11;

// Null means that the product's own version text is in force. The pointer is stored without
// copying the text, and relaxed order gives the bytes behind it no ordering between threads.
std::atomic<const char*> g_build_text{nullptr};

// Plug-in entry points as this library calls them (the registry keeps them untyped).
using crypto_login_fn = int (*)(void** handle, const char* pin, uint32_t pin_len);
using get_auth_type_fn = int (*)(void);
using read_cert_fn = int (*)(void* handle, uint8_t* out, uint32_t* out_len);
using auth_gen_key_fn = int (*)(int32_t zero, void** key, uint8_t* out, uint32_t* out_len, const char* user,
                                uint32_t user_len);
using gen_respective_key_fn = int (*)(void** session, uint8_t* out, uint32_t* out_len, void* zero1,
                                      void* zero2);
using asym_sign_fn = int (*)(int32_t zero, void* none, int32_t zero2, const uint8_t* chal, uint32_t chal_len,
                             uint8_t* out, uint32_t* out_len);
using auth_sign_fn = int (*)(int32_t zero, void* key, const char* text, uint32_t text_len,
                             const uint8_t* chal, uint32_t chal_len, uint8_t* out, uint32_t* out_len);

// F has to match the plug-in's real signature: the cast checks nothing, and a call through a wrong
// type is undefined behaviour.
template <class F> F entry(cyt_plugin_fn f)
{
    // void (*)(void) is the neutral step between two function types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(f));
}

// The connection keeps UKEY handles as 64-bit integers. This function and from_handle convert them
// both ways through intptr_t, so a pointer comes back unchanged.
void* as_handle(int64_t v)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

int64_t from_handle(void* h)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
}

// Records one diagnostic and returns the error value, so a caller can write "return fail(...)".
// The write_* helpers mostly return a bare code for the request builder to pass here. A failure
// that is already recorded travels as RVSQL_ERROR and must not come here again.
int32_t fail(rvi_con* con, int32_t code)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con->cnvt.lang,
                     con->cnvt.client_code);
    return RVSQL_ERROR;
}

// The result can be null when that session does not exist, so the request builders test it before
// they touch the port.
rvi_con_svr_info* session_of(rvi_con* con, uint8_t standby)
{
    return standby != 0 ? con->svr_standby : con->svr;
}

// The version digits of the build text: after its leading letter, up to the first hyphen.
void version_digits(const char** p, uint32_t* n)
{
    // With "V8.1.2-34" the letter V is skipped and the hyphen ends the run, giving "8.1.2" and a
    // length of 5. Without a hyphen the whole rest counts. The pointer leads into the build text
    // itself, so the length, not a terminator, marks the end.
    const char* text = rvi_build_text();
    if ((*text >= 'A' && *text <= 'Z') || (*text >= 'a' && *text <= 'z'))
        ++text;
    const char* end = strchr(text, '-');
    *p = text;
    *n = static_cast<uint32_t>(end != nullptr ? end - text : static_cast<ptrdiff_t>(strlen(text)));
}

// Text toward the server by the connection's send conversion mode, into a terminated work area
// of cap bytes.  False when the text does not convert whole.
bool to_server(const rvi_con* con, const char* src, uint32_t len, char* dst, uint32_t cap, uint32_t* out_len)
{
    uint32_t chars = 0, used = 0, written = 0;
    int32_t r = 0;
    // One byte is held back for the terminator: a 513-byte area takes at most 512 converted bytes.
    const uint32_t room = cap - 1;
    // An empty text takes the plain copy whatever the mode, so no converter sees a zero length.
    // The result is an empty terminated string, which counts as success.
    switch (len == 0 ? RVI_CNVT_NONE : con->cnvt.to_svr) {
    case RVI_CNVT_UTF8_TO_LOCAL:
        r = UtfToLocal_ex(src, len, con->cnvt.svr_code, dst, room, &chars, &used, &written);
        break;
    case RVI_CNVT_LOCAL_TO_UTF8:
        r = LocalToUtf_ex(src, len, con->cnvt.client_code, dst, room, &chars, &used, &written);
        break;
    case RVI_CNVT_GBK_TO_GB18030:
        r = GbkToGb18030_ex(src, len, dst, room, &chars, &used, &written);
        break;
    default:
        if (len > room)
            return false;
        memcpy(dst, src, len);
        used = written = len;
        break;
    }
    // A converter that reports success but consumed less than the whole input also counts as a
    // failure. Otherwise a shortened user name or password would go to the server. The check on
    // written keeps the terminator below inside the area.
    if (r != 0 || used != len || written > room)
        return false;
    dst[written] = '\0';
    *out_len = written;
    return true;
}

uint32_t text_len(const char* s, size_t cap)
{
    // The scan stops at cap, so a field filled to its last byte without a terminator is not read
    // past its end.
    return static_cast<uint32_t>(strnlen(s, cap));
}

// Writes a 4-byte length and then the bytes, without a terminator. An empty text is just the
// length 0. Write results are not looked at here; the builders take their verdict from
// msgbuf_set_nlen at the end.
void write_text_i32(msgbuf* buf, const void* p, uint32_t n)
{
    msgbuf_write_4bytes(buf, n);
    msgbuf_write(buf, p, n);
}

// ---- UKEY ----

// The UKEY block of the startup request; the kind goes to the connection.  0 or a code.
int32_t write_ukey_block(rvi_con* con, rvi_con_svr_info* s, msgbuf* buf)
{
    const rvi_key_info& k = s->key;
    if (k.ukey_name[0] == '\0') {
        // The kind is cleared here because rvi_req_login reads it later: a nonzero value left from
        // an earlier startup would make it append a signature.
        con->cred_kind = 0;
        msgbuf_write_1byte(buf, 0);
        return 0;
    }
    crypto_engine* e = cyt_find_crypto(k.ukey_name, CYT_ENGINE_LOGIN_TOKEN);
    if (e == nullptr || e->crypto_login == nullptr)
        return RVI_ERR_UKEY_NAME;
    // The handle goes in and out of the plug-in call. It is stored back before the result is
    // tested, so a handle set by a failing login still reaches the connection, where the login
    // walk can end it.
    void* login = as_handle(con->ukey_session);
    int ok =
        entry<crypto_login_fn>(e->crypto_login)(&login, k.ukey_pin, text_len(k.ukey_pin, sizeof k.ukey_pin));
    con->ukey_session = from_handle(login);
    if (ok == 0)
        return RVI_ERR_UKEY_PIN;
    // A plug-in without a type function is treated as kind 1, the certificate kind. An answer
    // other than 1 or 2 is stored as 0 and the startup is refused.
    int kind = e->cipher_get_auth_type != nullptr ? entry<get_auth_type_fn>(e->cipher_get_auth_type)() : 1;
    con->cred_kind = static_cast<uint8_t>(kind == 1 || kind == 2 ? kind : 0);
    if (kind != 1 && kind != 2)
        return RVI_ERR_UKEY_NAME;

    uint8_t data[RVI_REQ_UKEY_DATA_MAX];
    // Carries the capacity into the plug-in call and the produced length out. A reported length
    // above the capacity is refused, since writing that many bytes would read past the array.
    uint32_t data_len = sizeof data;
    if (kind == 1) {
        if (e->crypto_read_cert == nullptr ||
            entry<read_cert_fn>(e->crypto_read_cert)(as_handle(con->ukey_session), data, &data_len) == 0 ||
            data_len > sizeof data)
            return RVI_ERR_UKEY_CERT;
    } else {
        // Kind 2 derives its data from the user name, which is first converted to the server's
        // character set, just as the login request converts the name it sends.
        char user[RVI_REQ_CRED_WORK];
        uint32_t user_len = 0;
        if (!to_server(con, k.user, text_len(k.user, sizeof k.user), user, sizeof user, &user_len))
            return RVI_ERR_USER_OR_PASSWORD;
        void* key = as_handle(con->ukey_key);
        ok = e->cipher_user_auth_gen_key != nullptr ? entry<auth_gen_key_fn>(e->cipher_user_auth_gen_key)(
                                                          0, &key, data, &data_len, user, user_len)
                                                    : 0;
        // The key handle must outlive this request: write_ukey_sign passes it back to the plug-in
        // when the login request is built.
        con->ukey_key = from_handle(key);
        if (ok == 0 || data_len > sizeof data)
            return RVI_ERR_UKEY_NAME;
    }
    // Nothing of the block is written until the plug-in calls have succeeded. Its layout is the
    // kind byte, the counted engine name and the counted data.
    uint32_t name_len = text_len(k.ukey_name, sizeof k.ukey_name);
    msgbuf_write_1byte(buf, static_cast<uint8_t>(kind));
    write_text_i32(buf, k.ukey_name, name_len);
    write_text_i32(buf, data, data_len);
    return 0;
}

// The UKEY signature of the login request over the challenge of the startup answer.
int32_t write_ukey_sign(rvi_con* con, rvi_con_svr_info* s, msgbuf* buf, const char* pwd, uint32_t pwd_len)
{
    const rvi_key_info& k = s->key;
    crypto_engine* e = cyt_find_crypto(k.ukey_name, CYT_ENGINE_LOGIN_TOKEN);
    // A UKEY of kind 2 signs the password: the signature is wiped like the password once written.
    rvi::util::wiped_bytes<RVI_REQ_UKEY_DATA_MAX> signature;
    uint8_t* const sig = signature.bytes;
    uint32_t sig_len = sizeof signature.bytes;
    // The stored length is capped at the size of the challenge array, so the plug-in is never told
    // to read beyond it.
    uint32_t chal_len = k.ukey_chal_len <= RVI_CON_UKEY_CHAL_MAX ? k.ukey_chal_len : RVI_CON_UKEY_CHAL_MAX;
    // Starts as failure, so a missing engine, a missing entry point or an unexpected kind ends in
    // RVI_ERR_UKEY_CERT. Kind 1 signs the challenge alone; kind 2 takes the password and the key
    // handle from startup as well.
    int ok = 0;
    if (e != nullptr && con->cred_kind == 1 && e->cipher_asym_sign != nullptr)
        ok = entry<asym_sign_fn>(e->cipher_asym_sign)(0, nullptr, 0, k.ukey_chal, chal_len, sig, &sig_len);
    else if (e != nullptr && con->cred_kind == 2 && e->cipher_user_auth_sign != nullptr)
        ok = entry<auth_sign_fn>(e->cipher_user_auth_sign)(0, as_handle(con->ukey_key), pwd, pwd_len,
                                                           k.ukey_chal, chal_len, sig, &sig_len);
    if (ok == 0 || sig_len > sizeof signature.bytes)
        return RVI_ERR_UKEY_CERT;
    write_text_i32(buf, sig, sig_len);
    return 0;
}

// ---- key exchange ----

// The built-in exchange is offered when LOGIN_ENCRYPT asks for it, and always over local IPC,
// whose frames are never encrypted: a plain login would leave the password in shared memory.
bool exchange_keys(const rvi_con* con, const comm_port* port)
{
    // Both rvi_req_startup, for the header bytes, and write_key_exchange, for the body, ask this
    // question. The two have to agree, or the header would announce a key that the body lacks.
    return con->svc_set.login_encrypt == 1 || port->vio.type == VIO_TYPE_IPC;
}

int32_t write_key_exchange(rvi_con* con, rvi_con_svr_info* s, msgbuf* buf)
{
    comm_port* port = s->port;
    const char* engine_name = con->svc_set.shake_crypto;
    // A named engine takes precedence over the built-in exchange, even with login_encrypt 1. Its
    // body differs too: a 2-byte name length and the name come before the 4-byte key length and
    // the key, where the built-in form has the counted key alone.
    if (engine_name[0] != '\0') {
        crypto_engine* e = cyt_find_crypto(engine_name, CYT_ENGINE_KEY_EXCHANGE);
        if (e == nullptr || e->cipher_gen_respective_key == nullptr)
            return RVI_ERR_ENGINE_NAME;
        uint32_t len = sizeof port->pub_key;
        if (entry<gen_respective_key_fn>(e->cipher_gen_respective_key)(&port->engine_session, port->pub_key,
                                                                       &len, nullptr, nullptr) == 0 ||
            len > sizeof port->pub_key)
            return RVI_ERR_NETWORK;
        port->pub_key_len = static_cast<int32_t>(len);
        uint32_t name_len = text_len(engine_name, RVI_MDL_SHAKE_MAX);
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(name_len));
        msgbuf_write(buf, engine_name, name_len);
        write_text_i32(buf, port->pub_key, len);
        return 0;
    }
    // No exchange is offered, so the body gets no bytes, not even a zero length. The two exchange
    // bytes in the header are 0 in the same case.
    if (!exchange_keys(con, port))
        return 0;
    // The private key waits in the session-key area until the answer brings the server's key.
    if (zv_dh_gen_respective_key(port->session_key, port->pub_key, &port->pub_key_len) != 1 ||
        port->pub_key_len != ZV_DH_KEY_LEN)
        return RVI_ERR_NETWORK;
    write_text_i32(buf, port->pub_key, ZV_DH_KEY_LEN);
    return 0;
}

// ---- credentials ----

// Would the credentials travel protected without their own encryption?  A body cipher keyed by
// an agreed key, or TLS/TLCP on the port.
bool transport_protects(const rvi_con_svr_info* s)
{
    const comm_port* port = s->port;
    // Both halves are needed: a cipher id other than -1 and an exchanged public key. A cipher
    // chosen without a key exchange does not count, and the decision then falls to the TLS mode.
    if (port->cipher_id != -1 && port->pub_key_len > 0)
        return true;
    // Mode 2 only authenticates both sides with a TLS handshake: the session then goes on in
    // plain TCP on the same socket, so it protects no password sent after it.
    return s->key.ssl_mode == 1 || s->key.ssl_mode == 3;
}

bool protection_asked(const rvi_con* con)
{
    // One of these is enough. write_credentials uses the answer to tell a connection configured
    // for plain login from one whose wish for protection was not met.
    return con->svc_set.login_encrypt == 1 || rvi_con_login_cert(con)[0] != '\0' ||
           (con->svr != nullptr && con->svr->key.ssl_path[0] != '\0');
}

// One credential under the agreed key (DES-CFB, first 8 key bytes, default IV, no terminator).
int32_t write_des(const comm_port* port, msgbuf* buf, const char* text, uint32_t len)
{
    // An empty credential skips the cipher and goes as a bare zero length.
    if (len == 0) {
        msgbuf_write_4bytes(buf, 0);
        return 0;
    }
    uint32_t size = cyt_get_cipher_text_size(kDesCfb, len);
    // The work areas hold up to 512 converted bytes, but the cipher text must fit 256. A longer
    // credential is refused here, before any encryption, and is not cut.
    if (size == CYT_SIZE_NONE || size > RVI_REQ_CRED_CIPHER_MAX)
        return RVI_ERR_ENCRYPT;
    uint8_t out[RVI_REQ_CRED_CIPHER_MAX];
    int32_t n =
        cyt_do_encrypt_with_iv(nullptr, kDesCfb, port->session_key, kDesKeyLen,
                               reinterpret_cast<const uint8_t*>(text), len, out, sizeof out, zv_default_iv);
    if (n < 0 || static_cast<uint32_t>(n) > sizeof out)
        return RVI_ERR_ENCRYPT;
    write_text_i32(buf, out, static_cast<uint32_t>(n));
    return 0;
}

int32_t write_rsa(rvi_con* con, msgbuf* buf, const char* text, uint32_t len)
{
    uint8_t out[RVI_REQ_RSA_OUT_MAX];
    // Capacity on entry, block length on return. Unlike write_des there is no shortcut for an
    // empty text: it is encrypted as well and fills a whole block of the key's size.
    uint32_t n = sizeof out;
    if (rvi_enc_with_login_cert_n(con, reinterpret_cast<const uint8_t*>(text), len, out, &n) != 0)
        return RVSQL_ERROR; // recorded
    write_text_i32(buf, out, n);
    return 0;
}

// The work areas of one login request, wiped whatever the outcome.
struct Creds {
    char user[RVI_REQ_CRED_WORK];
    char pwd[RVI_REQ_CRED_WORK];
    char app[RVI_REQ_CRED_WORK];
    uint32_t user_len = 0, pwd_len = 0, app_len = 0;
    // Runs on every return from rvi_req_login once the object exists, early failures included.
    // explicit_bzero is used because a compiler may drop a plain memset on an object about to die.
    ~Creds() { explicit_bzero(this, sizeof *this); }
};

// Fields 1 and 2 of the login body.  0, a code to record, or RVSQL_ERROR when recorded.
int32_t write_credentials(rvi_con* con, rvi_con_svr_info* s, msgbuf* buf, const Creds& c)
{
    const comm_port* port = s->port;
    const bool no_pwd = con->auth_kind != 0;
    if (port->login_enc != 0) {
        // With login_enc set, a configured certificate decides for RSA on both fields; without
        // one, both go under the agreed DES key.
        const char* cert = rvi_con_login_cert(con);
        int32_t r = cert[0] != '\0' ? write_rsa(con, buf, c.user, c.user_len)
                                    : write_des(port, buf, c.user, c.user_len);
        if (r != 0)
            return r;
        if (no_pwd) {
            // The password field is still written, as length 0, so the fields after it keep their
            // order in the body.
            msgbuf_write_4bytes(buf, 0);
            return 0;
        }
        return cert[0] != '\0' ? write_rsa(con, buf, c.pwd, c.pwd_len)
                               : write_des(port, buf, c.pwd, c.pwd_len);
    }
    // For UKEY kind 2 this branch leaves the password field empty, because the password enters the
    // signature that write_ukey_sign appends later.
    const bool pwd_plain = !no_pwd && con->cred_kind != 2;
    // The connection asked for protection and the startup answer offered none: a downgrade, which
    // would hand the password to anyone on the path.  Over local IPC a password never goes in the
    // clear (no frame there is encrypted: a body cipher protects nothing).
    const bool ipc = port->vio.type == VIO_TYPE_IPC;
    // With login_encrypt 1 on TCP, no body cipher and no TLS, a nonempty password is refused; the
    // same connection in TLS mode 3 passes. If nothing was asked for, TCP sends the password
    // plain. Over IPC a nonempty password is refused whatever was asked. The test stands before
    // the first write, so neither credential reaches the buffer on refusal.
    if (pwd_plain && c.pwd_len != 0 && (ipc || (protection_asked(con) && !transport_protects(s))))
        return RVI_ERR_CREATE_ENCRYPT_DATA;
    write_text_i32(buf, c.user, c.user_len);
    if (pwd_plain)
        write_text_i32(buf, c.pwd, c.pwd_len);
    else
        msgbuf_write_4bytes(buf, 0);
    return 0;
}

} // namespace

namespace rvi::req_login {
void set_build_text_for_test(const char* text)
{
    // The text is not copied: it has to stay valid until another pointer, or null, replaces it.
    g_build_text.store(text, std::memory_order_relaxed);
}
} // namespace rvi::req_login

extern "C" {

const char* rvi_build_text(void)
{
    const char* text = g_build_text.load(std::memory_order_relaxed);
    return text != nullptr ? text : utl_get_product_version();
}

const char* rvi_con_login_cert(const rvi_con* con)
{
    // A nonempty attribute wins over the service setting. The result is the connection's own text,
    // not a copy, so it follows later changes to the connection.
    return con->attr_12415[0] != '\0' ? con->attr_12415 : con->svc_set.login_cert;
}

int32_t rvi_req_startup(rvi_con* con, msgbuf* buf, uint8_t standby)
{
    rvi_con_svr_info* s = session_of(con, standby);
    if (s == nullptr || s->port == nullptr)
        return fail(con, RVI_ERR_CONNECTION_NOT_OPENED);
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STARTUP);

    const int32_t cpr = s->key.compress;
    msgbuf_set_head_4bytes(buf, MSG_STARTUP_ZERO_20, 0);
    msgbuf_set_head_4bytes(buf, MSG_STARTUP_CPR, static_cast<uint32_t>(cpr));
    // The pair is 2 and 3 for an external engine, 1 and 2 for the built-in exchange, and 0 and 0
    // for none. The order of the tests must match write_key_exchange, which chooses the body form
    // by the same rules.
    uint8_t kex1 = 0, kex2 = 0;
    if (con->svc_set.shake_crypto[0] != '\0') {
        kex1 = 2;
        kex2 = 3;
    } else if (exchange_keys(con, s->port)) {
        kex1 = 1;
        kex2 = 2;
    }
    msgbuf_set_head_1byte(buf, MSG_STARTUP_KEX1, kex1);
    msgbuf_set_head_1byte(buf, MSG_STARTUP_KEX2, kex2);
    msgbuf_set_head_1byte(buf, MSG_STARTUP_TWO_30, 2);
    // The compression function is named only when compression is on; otherwise the field says that
    // there is none.
    msgbuf_set_head_1byte(buf, MSG_STARTUP_CPR_ID, cpr != 0 ? rvi_mdl_get_msgcpr_fun_id() : RVI_MSGCPR_NONE);
    msgbuf_set_head_1byte(buf, MSG_STARTUP_CERT, rvi_con_login_cert(con)[0] != '\0' ? 1 : 0);
    msgbuf_set_head_1byte(buf, MSG_STARTUP_ONE_34, 1);
    msgbuf_set_head_2bytes(buf, MSG_STARTUP_ELEVEN, 11);

    const char* digits = nullptr;
    uint32_t n = 0;
    version_digits(&digits, &n);
    write_text_i32(buf, digits, n);

    // Each step runs only if the one before it succeeded. The helpers return codes without
    // recording them, so the single fail at the end leaves one diagnostic. The body length comes
    // last because it covers everything appended before it.
    int32_t r = write_ukey_block(con, s, buf);
    if (r == 0)
        r = write_key_exchange(con, s, buf);
    if (r == 0)
        r = msgbuf_set_nlen(buf);
    return r == 0 ? 0 : fail(con, r);
}

int32_t rvi_req_login(rvi_con* con, msgbuf* buf, const zv_auth_info* token, uint8_t standby)
{
    rvi_con_svr_info* s = session_of(con, standby);
    if (s == nullptr || s->port == nullptr)
        return fail(con, RVI_ERR_CONNECTION_NOT_OPENED);
    const rvi_key_info& k = s->key;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_LOGIN);
    // The vendor attribute of the environment is sent only for login form 1; any other form sends
    // 1.
    msgbuf_set_head_4bytes(buf, MSG_LOGIN_FORM,
                           k.login_form == 1 ? static_cast<uint32_t>(con->env->vendor_attr) : 1u);
    msgbuf_set_head_4bytes(buf, MSG_LOGIN_ISOLATION, static_cast<uint32_t>(k.isolation));
    msgbuf_set_head_4bytes(buf, MSG_LOGIN_LANG, static_cast<uint32_t>(con->cnvt.lang));
    msgbuf_set_head_1byte(buf, MSG_LOGIN_READ_ONLY, k.access_mode == 1 ? 1 : 0);
    // The cast keeps the low 16 bits, so a negative zone such as -300 travels as 65236, its two's
    // complement form.
    msgbuf_set_head_2bytes(buf, MSG_LOGIN_TIME_ZONE, static_cast<uint16_t>(con->svc_set.tz));
    msgbuf_set_head_4bytes(buf, MSG_LOGIN_CON_TIMEOUT, static_cast<uint32_t>(rvi_con_whole32(&con->con_timeout)));
    msgbuf_set_head_1byte(buf, MSG_LOGIN_ATTR_12403, static_cast<uint8_t>(k.attr_12403));
    msgbuf_set_head_1byte(buf, MSG_LOGIN_RW_MODE, con->svc_set.rw_sep);
    msgbuf_set_head_1byte(buf, MSG_LOGIN_ONE_41, 1);
    msgbuf_set_head_1byte(buf, MSG_LOGIN_AUTH_KIND, static_cast<uint8_t>(con->auth_kind));
    msgbuf_set_head_1byte(buf, MSG_LOGIN_ONE_43, 1);

    // Declared before the first conversion, so that the destructor also wipes a password when a
    // later step fails.
    Creds c;
    // User and password share one error code, so the diagnostic does not tell which of them failed
    // to convert.
    if (!to_server(con, k.user, text_len(k.user, sizeof k.user), c.user, sizeof c.user, &c.user_len) ||
        !to_server(con, k.password, text_len(k.password, sizeof k.password), c.pwd, sizeof c.pwd, &c.pwd_len))
        return fail(con, RVI_ERR_USER_OR_PASSWORD);
    if (!to_server(con, con->app_name, text_len(con->app_name, sizeof con->app_name), c.app, sizeof c.app,
                   &c.app_len))
        return fail(con, RVI_ERR_ATTRIBUTE_VALUE);

    int32_t r = write_credentials(con, s, buf, c);
    // RVSQL_ERROR means that the RSA path has already recorded its diagnostic; calling fail again
    // would add a second one. Other nonzero values are codes still to be recorded.
    if (r == RVSQL_ERROR)
        return r;
    if (r != 0)
        return fail(con, r);
    write_text_i32(buf, c.app, c.app_len);
    // Unlike the application name, the system and host names go as stored, without character set
    // conversion.
    write_text_i32(buf, con->os_name, text_len(con->os_name, sizeof con->os_name));
    write_text_i32(buf, con->host_name, text_len(con->host_name, sizeof con->host_name));
    // "///" alone names no principal: a token goes only with a name after the prefix.
    const uint32_t user_len = text_len(k.user, sizeof k.user);
    // The test uses the unconverted user name: "///" has length 3 and sends no token, while "///a"
    // has length 4 and does. When no token goes, nothing is written in its place.
    if (token != nullptr && token->token != nullptr && user_len > 3 && memcmp(k.user, "///", 3) == 0)
        write_text_i32(buf, token->token, token->token_len);
    // The kind was set by rvi_req_startup, so startup has to be built first on this connection.
    // The signature takes the converted password, the same bytes that write_credentials works on.
    if (con->cred_kind != 0 && (r = write_ukey_sign(con, s, buf, c.pwd, c.pwd_len)) != 0)
        return fail(con, r);
    msgbuf_write_1byte(buf, standby != 0 ? 1 : 0);
    const char* opt = con->login_opt != nullptr ? con->login_opt : "";
    // The capacity bounds the scan, so the option text needs no terminator. A null pointer or a
    // capacity of zero or less gives an empty option.
    size_t opt_len = strnlen(opt, con->login_opt_cap > 0 ? static_cast<size_t>(con->login_opt_cap) : 0);
    // The length field has two bytes: 65535 still fits, while 65536 would wrap to 0 with all its
    // bytes following, so it is refused.
    if (opt_len > UINT16_MAX)
        return fail(con, RVI_ERR_PARAMETER_VALUE);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(opt_len));
    msgbuf_write(buf, opt, static_cast<uint32_t>(opt_len));
    r = msgbuf_set_nlen(buf);
    return r == 0 ? 0 : fail(con, r);
}

int32_t rvi_enc_with_login_cert(rvi_con* con, const char* text, uint8_t* out, uint32_t* out_len)
{
    // The capacity is fixed at 256 and the caller's *out_len is not read. It is written on success
    // alone, and may be null if the length is not wanted.
    uint32_t n = RVI_REQ_RSA_OUT_LOGIN;
    const size_t len = text != nullptr ? strlen(text) : 0;
    if (text == nullptr || len > UINT32_MAX)
        return fail(con, RVI_ERR_ENCRYPT);
    const int32_t rc = rvi_enc_with_login_cert_n(con, reinterpret_cast<const uint8_t*>(text),
                                                 static_cast<uint32_t>(len), out, &n);
    if (rc == 0 && out_len != nullptr)
        *out_len = n;
    return rc;
}

int32_t rvi_enc_with_login_cert_n(rvi_con* con, const uint8_t* text, uint32_t len, uint8_t* out,
                                  uint32_t* out_len)
{
    const cyt_ssl_lib* L = cyt_get_ssl_lib();
    const char* path = rvi_con_login_cert(con);
    // The library's functions are reached through pointers, so each one used below is checked
    // first. A missing one, or an empty certificate path, ends as an encryption failure instead of
    // a call through null.
    if (L == nullptr || L->handle == nullptr || L->BIO_new_file == nullptr || L->BIO_free == nullptr ||
        L->PEM_read_bio_RSA_PUBKEY == nullptr || L->RSA_public_encrypt == nullptr || L->RSA_size == nullptr ||
        L->RSA_free == nullptr || path[0] == '\0')
        return fail(con, RVI_ERR_ENCRYPT);
    cyt_ossl_bio* bio = L->BIO_new_file(path, "r");
    if (bio == nullptr)
        return fail(con, RVI_ERR_ENCRYPT);
    cyt_ossl_rsa* rsa = L->PEM_read_bio_RSA_PUBKEY(bio, nullptr, nullptr, nullptr);
    // The BIO is freed before the key is tested, which covers both outcomes with one call. The
    // parsed key does not depend on it.
    L->BIO_free(bio);
    if (rsa == nullptr)
        return fail(con, RVI_ERR_ENCRYPT);
    // The output is as long as the key's modulus, whatever size the key has; a key whose output
    // would not fit the caller's area is refused rather than written past it.
    int size = L->RSA_size(rsa);
    int n = -1;
    // A 384-byte modulus fails against the 256 bytes of rvi_enc_with_login_cert but fits the 512
    // of write_rsa. The length is compared as a signed 64-bit value, so a key smaller than the
    // padding gives a negative limit and is refused. If a condition fails, n stays -1 and the key
    // is still freed below.
    if (size > 0 && static_cast<uint32_t>(size) <= *out_len && len <= INT32_MAX &&
        static_cast<int64_t>(len) <= size - kRsaPkcs1Overhead)
        n = L->RSA_public_encrypt(static_cast<int>(len), text, out, rsa, kRsaPkcs1Padding);
    L->RSA_free(rsa);
    // A complete block is exactly as long as the modulus. On failure *out_len keeps the value it
    // had on entry.
    if (n <= 0 || n != size)
        return fail(con, RVI_ERR_ENCRYPT);
    *out_len = static_cast<uint32_t>(n);
    return 0;
}

// There is no connection argument, so a failure is returned as a bare code and not recorded. The
// bytes go in as given: conversion or encryption has to be done by the caller beforehand.
int32_t rvi_req_pwd_chg(msgbuf* buf, const uint8_t* text, uint32_t len)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_PWD_CHG);
    write_text_i32(buf, text, len);
    return msgbuf_set_nlen(buf);
}

} // extern "C"
