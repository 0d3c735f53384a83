/* Answering requests: the startup negotiation, the login, and the statement commands over SQLite. */
#include "peer/peer_session.h"

#include "peer/peer_catalog.h"
#include "peer/peer_extcmd.h"
#include "peer/peer_gss.h"
#include "peer/peer_lobcmd.h"
#include "peer/peer_objtype.h"
#include "peer/peer_request.h"
#include "peer/peer_statement.h"
#include "peer/peer_xa.h"

#include "comm/comm_dh.h"
#include "cpr/cpr.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_defaults.h"
#include "crypto/cyt_enc.h"

#include <stdio.h>
#include <string.h>

#include <random>

namespace rvi::peer {

namespace {

constexpr int32_t cipher_des_cfb = 132; /* the credentials' cipher */
constexpr uint32_t cred_max = 256;      /* the client never sends a longer cipher text */

int16_t mode_of(const peer_session* s)
{
    return peer_session_mode(s);
}

// Short form for the handlers below. An empty text is replaced by the standard text of the code,
// and the default action keeps the connection open, so a caller that wants it closed has to pass
// act_send_close.
peer_action error(peer_session* s, wire_buf* ans, int32_t stmt_id, uint16_t cmd, int32_t code,
                  const std::string& text, peer_action act = act_send)
{
    return peer_session_error(s, ans, stmt_id, cmd, code, text, act);
}

/* ---- startup ---- */

/* The compression the answer announces: the configured one, or what the client asks for when the
 * algorithm it names is loaded. */
void choose_compression(const peer_session* s, const peer_startup_req& q, peer_startup_ans* a)
{
    // A negative configured mode leaves the choice to the client; any other value overrides what
    // the client asked for.
    int32_t mode = s->opt->cpr_mode;
    uint8_t algo = s->opt->cpr_algo;
    if (mode < 0) {
        mode = q.cpr_wish == 1 || q.cpr_wish == 2 ? q.cpr_wish : 0;
        algo = q.cpr_algo;
    }
    // An algorithm id other than 0 or 1 counts as not loaded and so ends in mode 0. With mode -1
    // configured, a client asking for mode 2 with algorithm 1 gets mode 2 if cpr_snap_loaded()
    // says yes, and mode 0 with algorithm 0 if not.
    bool loaded = (algo == 0 && cpr_zlib_loaded() != 0) || (algo == 1 && cpr_snap_loaded() != 0);
    if (mode != 0 && !loaded)
        mode = 0;
    a->cpr_mode = mode;
    a->cpr_algo = mode != 0 ? algo : 0;
}

// Checks what the client asks for, then builds two matching sets of settings: the answer the
// client reads and the port change kept in s->port. Both s->port and s->state are written at the
// very end, so a refusal leaves them as they were.
peer_action on_startup(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_startup_req& q = r.startup;
    const peer_options* o = s->opt;
    auto refuse = [&](int32_t code, const char* text) {
        ans_startup_refused(*ans, r.stmt_id, code, text);
        return act_send_close;
    };
    // The negotiation runs once per connection; a second startup frame, before or after the login,
    // ends it.
    if (s->state != st_new)
        return refuse(err_sequence, "Startup already done");
    // Kind 2 is the one UKEY kind served, and only when the instance has a non-zero XOR value,
    // since 0 stands for no UKEY support.
    if (q.ukey_kind != 0 && (q.ukey_kind != 2 || o->ukey_xor == 0))
        return refuse(err_unsupported, "UKEY login not supported");
    if (q.login_cert != 0)
        return refuse(err_unsupported, "Login certificate not supported");
    if (!q.has_dh && q.engine_name.p != nullptr)
        return refuse(err_unsupported, "External key exchange not supported");
    // The body cipher's key is the one the exchange yields, so without a client public key there
    // would be nothing to encrypt with.
    if (!q.has_dh && o->cipher_id != -1)
        return refuse(err_unsupported, "Body encryption needs the key exchange");
    /* Without the exchange the password would cross a TCP connection in the clear. */
    if (!q.has_dh && s->transport == peer_transport::tcp && !o->allow_plain_login)
        return refuse(err_plain_login, peer_err_text(err_plain_login));

    peer_startup_ans a;
    a.cp_selector = o->cp_selector;
    a.level = o->level;
    a.version = o->version;
    a.result_form = o->result_form;
    a.crc_mode = o->crc_mode;
    choose_compression(s, q, &a);
    peer_port_change pc;
    if (q.has_dh) {
        // The peer's key pair is made first because the common key is computed from its private
        // half and the client's public key. Both calls report success as 1, and a public key of
        // any length but 64 is refused.
        int32_t pub_len = 0;
        if (zv_dh_gen_respective_key(s->dh_priv, s->dh_pub, &pub_len) != 1 || pub_len != 64 ||
            zv_dh_gen_common_key(s->dh_pub, s->dh_priv, q.dh_pub.p, s->key) != 1)
            return refuse(err_unsupported, "Key exchange failed");
        a.kx_mode = 1;
        a.dh_pub = s->dh_pub;
        // The port change carries its own copy of the key, which is why peer_session_free wipes
        // s->port.key as well as s->key.
        memcpy(pc.key, s->key, sizeof pc.key);
        if (o->cipher_id != -1) {
            const cyt_cipher* c = cyt_find_cipher_by_id((uint32_t)o->cipher_id);
            const cyt_cipher* d =
                o->digest_id != -1 ? cyt_find_cipher_by_id((uint32_t)o->digest_id) : nullptr;
            // Both ids are looked up before anything is announced: a configured cipher or digest
            // that the library does not know refuses the startup instead of promising the client
            // an encryption the peer cannot do.
            if (c == nullptr || (o->digest_id != -1 && d == nullptr))
                return refuse(err_unsupported, "Body cipher or digest unknown");
            // The flag is 1 for a cipher alone and 2 for a cipher with a digest; a digest
            // configured without a cipher is not looked at, as this whole block is skipped.
            a.enc_flag = o->digest_id != -1 ? 2 : 1;
            a.cipher_id = o->cipher_id;
            a.digest_id = o->digest_id;
            pc.cipher_id = o->cipher_id;
            pc.digest_id = o->digest_id;
            pc.digest_len = d != nullptr ? (int32_t)d->key_size : 0;
        }
        /* The client encrypts the credentials only when no body cipher protects them. */
        s->cred_encrypted = o->cipher_id == -1;
    } else {
        a.kx_mode = 0;
        // Reached only without a body cipher, and on TCP only when the options allow a plain
        // login. There is no common key here, so decode_credential takes the bytes as they come.
        s->cred_encrypted = false;
    }
    // A cancel names its session by this id, so with session_ids off the client is told 0 instead
    // of the id the board gave out.
    a.session_id = o->session_ids ? s->session_id : 0;
    if (q.ukey_kind == 2) {
        /* The UKEY signs the password and this challenge: a fresh one per session. */
        std::random_device rd;
        // The flag and the challenge stay in the session because later steps need them:
        // ukey_password compares the challenge with the end of the signature, and wrap_body is
        // applied to answers of UKEY sessions.
        s->ukey = true;
        s->ukey_chal.clear();
        for (int i = 0; i < 8; ++i)
            s->ukey_chal.push_back((char)(uint8_t)rd());
        a.ukey = true;
        a.ukey_chal = s->ukey_chal;
    }
    a.ssl_mode = s->tls_mode;
    ans_startup_ok(*ans, r.stmt_id, a);
    // The settings are only parked here with pending set, not applied: the startup answer has been
    // written into the buffer but has yet to leave, and the client learns the new settings from
    // that very frame.
    pc.pending = true;
    pc.cpr_mode = (uint16_t)a.cpr_mode;
    // 255 marks no compression, because 0 is itself a valid algorithm id.
    pc.cpr_algo = a.cpr_mode != 0 ? a.cpr_algo : 255;
    // The option's three-way value is split in two. Option 1 gives crc_mode 1; option 2 gives
    // crc_mode 0 with crc_after_recv set; any other value leaves both off.
    pc.crc_mode = o->crc_mode == 1 ? 1 : 0;
    pc.crc_after_recv = o->crc_mode == 2;
    pc.tls_mode = s->tls_mode;
    s->port = pc;
    // on_login accepts this state and no other, so a login cannot come before the startup or be
    // repeated after it.
    s->state = st_started;
    return act_send;
}

/* ---- login ---- */

bool decode_credential(const peer_session* s, bytes_ref in, std::string* out)
{
    // Clearing first means that a credential that fails to decode leaves an empty string, not the
    // caller's old text.
    out->clear();
    if (!s->cred_encrypted) {
        out->assign(reinterpret_cast<const char*>(in.p), in.n);
        return true;
    }
    // An empty cipher text is an empty credential and not an error; there is nothing to decrypt.
    if (in.n == 0)
        return true;
    // The bound is checked before decrypting, because the plain text goes into a fixed buffer on
    // the stack sized from the same constant.
    if (in.n > cred_max)
        return false;
    static const uint8_t iv[] = CYT_DEFAULT_IV_BYTES;
    uint8_t plain[cred_max + 16];
    // Only the first 8 bytes of the exchanged key are used, the size of a DES key. The result is
    // the plain length, or negative on failure.
    int32_t n =
        cyt_do_decrypt_with_iv(nullptr, cipher_des_cfb, s->key, 8, in.p, in.n, plain, sizeof plain, iv);
    if (n < 0 || (uint32_t)n > cred_max)
        return false;
    out->assign(reinterpret_cast<const char*>(plain), (size_t)n);
    memset(plain, 0, sizeof plain);
    return true;
}

// Compares names without regard to case, for ASCII letters only and independent of the locale: 'a'
// (97) becomes 'A' (65), while bytes outside a to z have to match exactly.
bool same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? (char)(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? (char)(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

/* The bytes as the tests' UKEY encodes and wraps them: each XOR the instance's value. */
std::string ukey_xor(const peer_session* s, const uint8_t* p, size_t n)
{
    // XOR undoes itself, so the same function wraps and unwraps. With the value 0x5a, 'A' (0x41)
    // becomes 0x1b, and 0x1b becomes 0x41 again.
    std::string out(reinterpret_cast<const char*>(p), n);
    for (char& c : out)
        c = (char)(c ^ s->opt->ukey_xor);
    return out;
}

/* The password a UKEY login of kind 2 signed: its signature is the password and then the startup
 * answer's challenge. */
bool ukey_password(const peer_session* s, const peer_login_req& q, std::string* password)
{
    // Without this length check the subtraction below would wrap around for a token shorter than
    // the challenge.
    if (!q.has_token || q.token.n < s->ukey_chal.size())
        return false;
    std::string sig = ukey_xor(s, q.token.p, q.token.n);
    // What precedes the challenge is the password. A token of 14 bytes with the 8-byte challenge
    // gives n = 6: bytes 0 to 5 are the password, bytes 6 to 13 must equal the challenge. If they
    // do not, the caller's password is left untouched.
    const size_t n = sig.size() - s->ukey_chal.size();
    const bool ok = sig.compare(n, std::string::npos, s->ukey_chal) == 0;
    if (ok)
        password->assign(sig, 0, n);
    sig.assign(sig.size(), '\0');
    return ok;
}

/* A user's entry in the instance's book of changed passwords: the name in upper case. */
std::string pwd_book_key(std::string name)
{
    // Folds the same letters as same_name, so that the entry on_pwd_chg stores under the session's
    // user is found again by current_password under the configured name.
    for (char& c : name)
        c = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
    return name;
}

/* The user's password now: a change made through CMD_PWD_CHG, else the configured one. */
std::string current_password(const peer_session* s, const peer_user& u)
{
    // The book is shared between sessions, hence the lock. The password is returned as a copy, so
    // the caller can compare it after the lock is released.
    if (s->pwds != nullptr) {
        std::lock_guard<std::mutex> lk(s->pwds->mu);
        auto it = s->pwds->pwds.find(pwd_book_key(u.name));
        if (it != s->pwds->pwds.end())
            return it->second;
    }
    return u.password;
}

/* An accepted Kerberos token, appended in hexadecimal to the file the options name. */
void record_token(const peer_session* s, const bytes_ref& token)
{
    if (s->opt->krb_token_file.empty())
        return;
    FILE* f = fopen(s->opt->krb_token_file.c_str(), "a");
    // Recording is a side effect for whoever reads the file: if it cannot be opened, the login
    // goes on regardless.
    if (f == nullptr)
        return;
    for (uint32_t i = 0; i < token.n; ++i)
        fprintf(f, "%02x", token.p[i]);
    // One token per line, so that several logins can be told apart in the same file.
    fputc('\n', f);
    fclose(f);
}

/* Compares without an early exit, so that the time taken does not tell how much of it matched. */
bool same_secret(const std::string& a, const std::string& b)
{
    size_t n = a.size() > b.size() ? a.size() : b.size();
    // A difference in length is recorded up front, because the loop pads the shorter string with
    // zeros: "ab" and "ab" followed by a NUL byte would otherwise compare equal.
    uint8_t diff = a.size() != b.size() ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = i < a.size() ? (uint8_t)a[i] : 0;
        uint8_t y = i < b.size() ? (uint8_t)b[i] : 0;
        diff |= (uint8_t)(x ^ y);
    }
    return diff == 0;
}

/* The body of an answer to a UKEY session, wrapped as the tests' UKEY unwraps it. */
void wrap_body(const peer_session* s, wire_buf* ans)
{
    // The header stays as it is, so the frame can still be recognised. This has to run once, after
    // the body is complete: a second pass would unwrap it again.
    for (size_t i = head_len; i < ans->size(); ++i)
        (*ans)[i] = (uint8_t)((*ans)[i] ^ s->opt->ukey_xor);
}

// Decides who the user is in one of three ways (local trust, Kerberos token, password or UKEY
// signature), then opens the database through peer_session_enter. A refusal at any step sends an
// error and closes the connection, so a client gets one attempt per connection.
peer_action on_login(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_login_req& q = r.login;
    auto deny = [&](int32_t code) { return error(s, ans, r.stmt_id, cmd_login, code, "", act_send_close); };
    if (s->state != st_started)
        return deny(err_sequence);
    if (q.auth_kind > 5)
        return deny(err_bad_msg);
    std::string user, password, krb_user;
    // A credential that does not decode only clears ok. It therefore ends in the same err_login as
    // an unknown user or a wrong password, and the client cannot tell which it was.
    bool ok = decode_credential(s, q.user, &user) && decode_credential(s, q.password, &password);
    const peer_user* found = nullptr;
    // The first configured entry with a matching name wins; later duplicates are ignored. An
    // unknown name leaves found null, which the branches below must allow for.
    for (const peer_user& u : s->opt->users)
        if (found == nullptr && same_name(u.name, user))
            found = &u;
    if (q.auth_kind != 0) {
        /* Kinds 1 to 5 send no password: the client vouches for its user.  Only a local socket whose
         * peer runs as this very user may do that. */
        if (s->transport == peer_transport::tcp || !s->same_uid)
            return deny(err_auth_kind);
        // Being a trusted local process is not enough: the claimed user has to be a configured one
        // too.
        ok = ok && found != nullptr;
    } else if (user.rfind("///", 0) == 0) {
        /* Kerberos: the identity is the accepted token's principal, never the claimed name; the
         * claim must name the same primary. */
        std::string principal;
        // The order matters: the token is handed to peer_gss_accept only when Kerberos is switched
        // on and a token arrived.
        ok = ok && s->opt->kerberos && q.has_token && peer_gss_accept(q.token.p, q.token.n, &principal);
        const std::string primary = principal.substr(0, principal.find_first_of("/@"));
        ok = ok && !primary.empty() && user == "///" + primary;
        // No configured user is needed on this path; the accepted identity itself becomes the
        // session's user, and only accepted tokens are recorded.
        if (ok) {
            krb_user = "///" + primary;
            record_token(s, q.token);
        }
    } else {
        /* A UKEY of kind 2 signs the password: the signed one counts, and a password field the
         * client sent too (under the exchanged key) must say the same. */
        if (s->ukey) {
            // The password field is put aside because ukey_password overwrites password with the
            // signed one. An empty field is fine, as the signature alone is enough.
            std::string sent = password;
            ok = ok && ukey_password(s, q, &password) && (sent.empty() || same_secret(sent, password));
            sent.assign(sent.size(), '\0');
        }
        // The test for found comes before it is dereferenced, which an unknown user name relies
        // on.
        ok = ok && found != nullptr && same_secret(current_password(s, *found), password);
    }
    // The plain password is no longer needed once ok is known, so it is overwritten before the
    // outcome is acted on.
    password.assign(password.size(), '\0');
    if (!ok)
        return deny(err_login);
    // found cannot be null here: krb_user is empty only on the other two paths, and both require a
    // match for ok. The session takes the configured spelling of the name, not the one the client
    // typed.
    const std::string& name = krb_user.empty() ? found->name : krb_user;
    std::string why;
    // A failure here, such as a database that does not open, is reported with SQLite's reason in
    // why and ends the connection; peer_session_free closes whatever was opened by then.
    int32_t code = peer_session_enter(s, name, q.read_only != 0, &why);
    if (code != 0)
        return error(s, ans, r.stmt_id, cmd_login, code, why, act_send_close);
    peer_login_ans a;
    // The isolation the client asked for is echoed back; the other values come from the instance's
    // options.
    a.isolation = q.isolation;
    a.mode = s->opt->server_mode;
    a.status = s->opt->server_status;
    a.msg_kib = s->opt->msg_kib;
    a.level = s->opt->level;
    a.lob_fmt = s->opt->lob_fmt;
    a.exec_opt = s->opt->exec_opt ? 1 : 0;
    a.lob_len64 = s->opt->lob_len64;
    a.demoted = s->opt->demoted;
    a.ctrl_node = s->opt->ctrl_node;
    /* Only the primary session of a client that asks for read/write separation hears of the
     * standby. */
    a.rw = s->opt->standby_port != 0 && q.rw_mode != 0 && q.standby == 0;
    a.standby_host = s->opt->standby_host;
    a.standby_port = s->opt->standby_port;
    a.server_name = s->opt->server_name;
    a.catalog = "main";
    a.effective_user = name;
    a.timestamp_format = s->opt->timestamp_format;
    ans_login_ok(*ans, r.stmt_id, mode_of(s), a);
    if (s->ukey)
        wrap_body(s, ans);
    return act_send;
}

/* ---- a UKEY's password change ---- */

peer_action on_pwd_chg(peer_session* s, const peer_request& r, wire_buf* ans)
{
    // The new password arrives wrapped with the UKEY's XOR value, so a session without a UKEY
    // login has no agreed way to send it.
    if (!s->ukey)
        return error(s, ans, r.stmt_id, r.cmd, err_unsupported, "A password change needs a UKEY login");
    std::string pwd = ukey_xor(s, r.pwd_chg.p, r.pwd_chg.n);
    // Checked after unwrapping, since only the plain text shows its NUL bytes. A password with one
    // inside is refused like an empty or overlong one.
    if (pwd.empty() || pwd.size() > login_text_max || pwd.find('\0') != std::string::npos)
        return error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "The new password is empty or too long");
    if (s->pwds != nullptr) {
        std::lock_guard<std::mutex> lk(s->pwds->mu);
        // Replaces an earlier change for the same user. Logins from now on are checked against
        // this entry; sessions already logged in are not affected.
        s->pwds->pwds[pwd_book_key(s->user)] = pwd;
    }
    pwd.assign(pwd.size(), '\0');
    ans_head(*ans, r.stmt_id, r.cmd, 0, mode_of(s));
    // 11 is the length of the text without its terminating NUL.
    put_bytes(*ans, "PWD CHANGED", 11);
    ans_end(*ans);
    wrap_body(s, ans);
    return act_send;
}

/* ---- session commands ---- */

peer_action on_simple(peer_session* s, const peer_request& r, wire_buf* ans)
{
    std::string why;
    // While the session works on an XA branch, the branch decides the transaction's fate, so a
    // plain commit or rollback is refused before it touches SQLite.
    if ((r.cmd == cmd_commit || r.cmd == cmd_rollback) && !s->xa_key.empty())
        return error(s, ans, r.stmt_id, r.cmd, err_xa_local, "");
    switch (r.cmd) {
    case cmd_commit:
        // Autocommit being on means that no transaction is open. SQLite would reject a COMMIT
        // then, so the command simply succeeds without doing anything.
        if (sqlite3_get_autocommit(s->db) == 0) {
            int32_t c = peer_db_exec(s->db, "COMMIT", &why);
            if (c != 0)
                return error(s, ans, r.stmt_id, r.cmd, c, why);
        }
        break;
    case cmd_rollback:
        /* The rows held for open results came from the transaction being undone. */
        for (auto& kv : s->stmts) {
            // The results go but the prepared statements stay, so the client can execute them
            // again after the rollback. This happens even when no transaction is open.
            kv.second.open = false;
            kv.second.result.reset();
        }
        if (sqlite3_get_autocommit(s->db) == 0) {
            int32_t c = peer_db_exec(s->db, "ROLLBACK", &why);
            if (c != 0)
                return error(s, ans, r.stmt_id, r.cmd, c, why);
        }
        break;
    case cmd_sess_iso:
        /* SQLite runs every transaction serializable, which is all that levels 0, 1 and 3 promise. */
        if (r.isolation != 0 && r.isolation != 1 && r.isolation != 3)
            return error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "Isolation level must be 0, 1 or 3");
        // The level is only remembered; no statement is sent to SQLite for it.
        s->isolation = r.isolation;
        break;
    // Nothing to do: that the session can answer at all is the information asked for.
    case cmd_con_is_active:
        break;
    case cmd_table_ts:
        ans_table_ts(*ans, r.stmt_id, mode_of(s), peer_catalog_stamps(s->cat.get(), r.table_ids));
        return act_send;
    case cmd_fe_get_feck:
        for (const peer_fe_key& k : s->opt->fe_keys) {
            if (k.key_id == r.fe_key_id) {
                ans_fe_feck(*ans, r.stmt_id, mode_of(s), k.key_id, k.cipher_id, k.wrapped_hex);
                return act_send;
            }
        }
        return error(s, ans, r.stmt_id, r.cmd, err_no_fe_key, "");
    // The answer goes out before the connection closes, so that the client sees its logout
    // confirmed.
    case cmd_logout:
        ans_simple(*ans, r.stmt_id, r.cmd, mode_of(s));
        return act_send_close;
    // handle_frame passes on whatever no other handler claimed, so unknown command words end up
    // here. The session stays usable after the error.
    default:
        return error(s, ans, r.stmt_id, r.cmd, err_unknown_cmd, "");
    }
    ans_simple(*ans, r.stmt_id, r.cmd, mode_of(s));
    return act_send;
}

} // namespace

int16_t peer_session_mode(const peer_session* s)
{
    return (int16_t)s->opt->server_mode;
}

// Returns the action it was given, so that a handler can write the error and leave in a single
// return statement.
peer_action peer_session_error(peer_session* s, wire_buf* ans, int32_t stmt_id, uint16_t cmd, int32_t code,
                               const std::string& text, peer_action act)
{
    ans_error(*ans, stmt_id, cmd, peer_session_mode(s), code, text.empty() ? peer_err_text(code) : text);
    return act;
}

// 1 while an explicit transaction is open, else 0, also before the login when there is no database
// yet.
int32_t peer_session_trx_state(const peer_session* s)
{
    return s->db != nullptr && sqlite3_get_autocommit(s->db) == 0 ? 1 : 0;
}

// The number of parameters the client has to supply. A procedure call carries its own count; for
// SQL, SQLite counts the markers. A positioned statement with 3 markers in SQLite therefore
// reports 2.
int peer_stmt_param_count(const peer_stmt* st)
{
    if (st->proc != nullptr)
        return st->proc->nparams;
    if (st->prepared == nullptr)
        return 0;
    /* A positioned statement's last marker is the peer's own rowid of the cursor's row. */
    return sqlite3_bind_parameter_count(st->prepared) - (st->cur_of != 0 ? 1 : 0);
}

// Drops the parameter data collected piece by piece for an execution, and resets the byte count
// along with the pieces so that the two keep agreeing.
void peer_stmt_drop_dae(peer_session* s, peer_stmt* st)
{
    st->pieces.clear();
    st->pieces_bytes = 0;
    peer_lob_drop(&s->lobs, st->id, true);
}

// Goes further than peer_stmt_drop_dae: it calls peer_lob_drop with both flag values and also
// discards pre_exec. The prepared statement itself is left to peer_stmt_clear.
void peer_stmt_forget(peer_session* s, peer_stmt* st)
{
    peer_lob_drop(&s->lobs, st->id, false);
    peer_stmt_drop_dae(s, st);
    st->pre_exec.clear();
}

peer_parse_ctx peer_session_ctx(const peer_session* s)
{
    peer_parse_ctx c;
    c.level = s->opt->level;
    c.lob_len64 = s->opt->lob_len64;
    c.lob_fmt = s->opt->lob_fmt;
    return c;
}

// The result points into the session (its LOB store, database and catalog) and owns none of it, so
// it must not outlive the session or a change of s->db or s->cat.
peer_lob_enc peer_session_lob_enc(peer_session* s, int32_t stmt_id)
{
    peer_lob_enc e;
    e.store = &s->lobs;
    e.db = s->db;
    e.cat = s->cat.get();
    e.level = s->opt->level;
    e.lob_fmt = s->opt->lob_fmt;
    e.kind4 = s->opt->lob_kind4;
    e.len_unknown = s->opt->lob_len_unknown;
    e.inrow_max = s->opt->lob_inrow;
    e.owner_stmt = stmt_id;
    return e;
}

peer_col_opts peer_session_col_opts(peer_session* s, bool hidden_rowid)
{
    peer_col_opts o;
    o.lob_columns = s->opt->lob_columns;
    o.column_params = s->opt->column_params;
    o.hidden_rowid = hidden_rowid;
    o.cat = s->cat.get();
    o.fe = &s->opt->fe_columns;
    return o;
}

// Returns a statement to its unprepared state so that it can be prepared anew. The id, the
// collected pieces and pre_exec are not touched; those belong to peer_stmt_forget.
void peer_stmt_clear(peer_stmt* st)
{
    if (st->prepared != nullptr)
        sqlite3_finalize(st->prepared);
    st->prepared = nullptr;
    st->replay = false;
    st->hidden_rowid = false;
    st->proc.reset();
    st->cur_of = 0;
    st->more.clear();
    st->reads.clear();
    st->writes.clear();
    st->set_schema.clear();
    st->alter = peer_alter();
    st->setting_text.clear();
    st->open = false;
    st->result.reset();
}

// Only records the settings; the database is opened at login by peer_session_enter. The options
// are kept by pointer, so they have to outlive the session.
void peer_session_init(peer_session* s, const peer_options* opt, const std::string& db_name, bool db_uri,
                       peer_transport transport, bool same_uid)
{
    s->opt = opt;
    s->db_name = db_name;
    s->db_uri = db_uri;
    s->transport = transport;
    s->same_uid = same_uid;
    s->cat = std::make_shared<peer_catalog>();
    s->lobs.max_held = opt->max_lob_bytes;
}

void peer_session_free(peer_session* s)
{
    // The steps below depend on their order: an unfinished LOB write needs the open database,
    // prepared statements must be finalized before SQLite can close the connection, and the XA
    // state is settled before an open transaction is looked for.
    if (s->db != nullptr)
        (void)peer_lob_finish_write(s); // a write cut short is written as far as it came
    for (auto& kv : s->stmts)
        peer_stmt_clear(&kv.second);
    s->stmts.clear();
    peer_xa_session_end(s);
    if (s->db != nullptr) {
        /* A session that ends leaves nothing half done behind. */
        if (sqlite3_get_autocommit(s->db) == 0) {
            std::string why;
            peer_db_exec(s->db, "ROLLBACK", &why);
        }
        peer_db_close(s->db);
        s->db = nullptr;
    }
    memset(s->key, 0, sizeof s->key);
    memset(s->dh_priv, 0, sizeof s->dh_priv);
    memset(s->port.key, 0, sizeof s->port.key);
}

std::string peer_attach_target(const std::string& db_name, bool db_uri,
                               const std::pair<std::string, std::string>& at)
{
    if (!at.second.empty() || !db_uri)
        return at.second;
    /* "file:/name?vfs=memdb" of the instance becomes "file:/name_SCHEMA?vfs=memdb": shared by every
     * connection of the process that names it, gone with the last. */
    size_t q = db_name.find('?');
    // Without a '?' the whole name is used and the schema name goes at its end: "file:/name" with
    // schema S gives "file:/name_S".
    return db_name.substr(0, q) + "_" + at.first + (q == std::string::npos ? "" : db_name.substr(q));
}

// Opens the session's own SQLite connection and prepares it. The user and the logged-in state are
// set last, so a failure on the way leaves the session not logged in, with s->db possibly open
// until peer_session_free.
int32_t peer_session_enter(peer_session* s, const std::string& user, bool read_only, std::string* err)
{
    int32_t code = peer_db_open(s->db_name, s->db_uri, s->opt->busy_ms, s->opt->max_value_bytes, &s->db, err);
    if (code != 0)
        return code;
    peer_db_watch_install(s->db, &s->watch);
    peer_objtype_install(s->db);
    peer_catalog_install(s->db);
    peer_setting_install(s->db, s);
    for (const auto& at : s->opt->attach) {
        // The watch goes in before this loop because attaching takes it as an argument.
        code = peer_db_attach(s->db, &s->watch, peer_attach_target(s->db_name, s->db_uri, at), at.first, err);
        if (code != 0)
            return code;
    }
    if (read_only) {
        // Read-only is enforced by SQLite itself for this connection, so the statement handlers
        // need no check of their own for ordinary writes.
        code = peer_db_exec(s->db, "PRAGMA query_only=1", err);
        if (code != 0)
            return code;
    }
    s->user = user;
    s->state = st_logged_in;
    return 0;
}

// Answers a frame with an error without handling it. The command is read from the header because a
// refused startup has an answer form of its own.
void peer_session_refuse(peer_session* s, const uint8_t* frame, uint32_t len, int32_t code, wire_buf* ans)
{
    uint16_t cmd = 0;
    int32_t stmt_id = -1;
    peer_request_head(frame, len, &cmd, &stmt_id);
    if (cmd == cmd_startup)
        ans_startup_refused(*ans, stmt_id, code, peer_err_text(code));
    else
        ans_error(*ans, stmt_id, cmd, mode_of(s), code, peer_err_text(code));
}

// Makes the session reachable for cancels. The id is drawn under the lock, so no two sessions get
// the same one. The board keeps a bare pointer, so peer_board_leave must run before the session is
// destroyed.
void peer_board_join(peer_cancel_board* board, peer_session* s)
{
    std::lock_guard<std::mutex> g(board->mu);
    s->board = board;
    s->session_id = board->next_id++;
    board->live[s->session_id] = s;
}

void peer_board_leave(peer_session* s)
{
    // Leaving twice, or without having joined, does nothing.
    if (s->board == nullptr)
        return;
    std::lock_guard<std::mutex> g(s->board->mu);
    s->board->live.erase(s->session_id);
    s->board = nullptr;
}

int32_t peer_board_cancel(peer_cancel_board* board, int64_t id)
{
    std::lock_guard<std::mutex> g(board->mu);
    auto it = board->live.find(id);
    if (it == board->live.end())
        return err_no_session;
    // A session between requests has nothing to stop, so the cancel succeeds without effect.
    // Checking busy under the board's lock keeps it from turning idle between the test and the
    // store.
    if (it->second->busy)
        it->second->cancelled.store(true);
    return 0;
}

namespace {

peer_action handle_frame(peer_session* s, const uint8_t* frame, uint32_t len, wire_buf* ans);

/* Marks the session busy for the request it answers, so that a cancel reaches this request only. */
void set_busy(peer_session* s, bool busy)
{
    if (s->board == nullptr)
        return;
    std::lock_guard<std::mutex> g(s->board->mu);
    // The board's count moves only on a real change, so setting the same state twice does not
    // distort it.
    if (busy != s->busy)
        s->board->busy = busy ? s->board->busy + 1 : s->board->busy - 1;
    s->busy = busy;
    // Cleared at both the start and the end of a request: a cancel that came too late for one
    // request must not stop the next.
    s->cancelled.store(false);
}

} // namespace

peer_action peer_session_handle(peer_session* s, const uint8_t* frame, uint32_t len, wire_buf* ans)
{
    // Busy covers the handling and the building of the answer in ans; the caller sends it
    // afterwards, when a cancel no longer has any effect.
    set_busy(s, true);
    peer_action act = handle_frame(s, frame, len, ans);
    set_busy(s, false);
    return act;
}

namespace {

peer_action handle_frame(peer_session* s, const uint8_t* frame, uint32_t len, wire_buf* ans)
{
    // The answer map describes a single answer, so each frame starts with an empty one.
    s->map = peer_answer_map();
    peer_request r;
    const char* why = "";
    int32_t code = peer_request_parse(frame, len, &r, &why, peer_session_ctx(s));
    if (code != 0) {
        // A frame shorter than the header has no usable command or statement id to address an
        // answer to, so the connection just closes.
        if (len < head_len)
            return act_close;
        std::string text = std::string(peer_err_text(code)) + ": " + why;
        // After the login a malformed request costs only that request; before it, the connection
        // ends.
        peer_action act = s->state == st_logged_in ? act_send : act_send_close;
        if (r.cmd == cmd_startup) {
            ans_startup_refused(*ans, r.stmt_id, code, text);
            return act_send_close;
        }
        return error(s, ans, r.stmt_id, r.cmd, code, text, act);
    }
    // Startup and login are dispatched ahead of the state check below, because they check the
    // state themselves and run before st_logged_in is reached.
    if (r.cmd == cmd_startup)
        return on_startup(s, r, ans);
    if (r.cmd == cmd_login)
        return on_login(s, r, ans);
    if (s->state != st_logged_in)
        return error(s, ans, r.stmt_id, r.cmd, err_sequence, "", act_send_close);
    // A LOB write may span several cmd_set_lob_data frames. Any other command ends it, and
    // finishing it first lets that command see the data written so far.
    if (r.cmd != cmd_set_lob_data)
        (void)peer_lob_finish_write(s); // a write cut short is written as far as it came
    if (peer_statement_command(r.cmd))
        return peer_statement_handle(s, r, ans);
    if (peer_lob_command(r.cmd))
        return peer_lob_handle(s, r, ans);
    if (peer_ext_command(r.cmd))
        return peer_ext_handle(s, r, ans);
    if (r.cmd == cmd_pwd_chg)
        return on_pwd_chg(s, r, ans);
    return on_simple(s, r, ans);
}

} // namespace

} // namespace rvi::peer
