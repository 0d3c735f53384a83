/* The command line of the protocol peer. */
#include "peer/peer_options.h"

#include "peer/peer_wire.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

namespace rvi::peer {

namespace {

// Parses a whole decimal number within lo to hi, both included, and writes *out only on success,
// so a caller's variable keeps its value on failure. Callers pass bounds that fit the field they
// store into, which is what makes their narrowing casts lossless. Base 10 is fixed: "0x10" stops
// at the x and is refused.
bool to_int(const std::string& s, int64_t lo, int64_t hi, int64_t* out)
{
    // strtoll reads an empty text as 0 and leaves end on the terminator, which the test below
    // would accept: an empty value would then pass as 0 wherever 0 is in range, as for --port.
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 10);
    // The errno test matters for the widest ranges: an overflowing number comes back clamped to
    // the largest 64-bit value, which a hi of INT64_MAX would let through. The test of *end
    // refuses trailing text such as "12k".
    if (errno != 0 || end == nullptr || *end != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Stores the message and gives back -1, so that a failing check can report and leave in one return
// statement. err must not be null.
int32_t bad(std::string* err, const std::string& what)
{
    *err = what;
    return -1;
}

/* The TLCP key passwords from a file of two non-empty lines (the signing key's, then the
 * encryption key's): kept off the command line, which every user of the host can read. */
bool read_tlcp_keys(const std::string& path, peer_options* o)
{
    // A file that cannot be opened needs no test of its own: the first getline on it fails and the
    // function returns false, as for a file of one line.
    std::ifstream in(path);
    std::string sign, enc;
    // Both lines are read and checked before either is stored, so a failure leaves the options as
    // they were. Only the newline is removed: spaces belong to the password. Lines after the
    // second are not read.
    if (!std::getline(in, sign) || !std::getline(in, enc) || sign.empty() || enc.empty())
        return false;
    o->tlcp_sign_pwd = sign;
    o->tlcp_enc_pwd = enc;
    return true;
}

} // namespace

// Returns a string literal, which the caller must not free. The text is kept by hand: a new option
// needs its branch in peer_options_parse and its line here, and the defaults and ranges quoted
// here do not follow the code by themselves.
const char* peer_options_usage()
{
    return "usage: rvi_peer --user NAME:PASSWORD [options]\n"
           "  --port N              TCP port on 127.0.0.1 (0: a free one, printed)\n"
           "  --no-tcp              no TCP listener (with --unix)\n"
           "  --unix PATH           also listen on this Unix-domain socket\n"
           "  --udp                 also take reliable-UDP connections on 127.0.0.1 (a free port, printed)\n"
           "  --udp-port N          the same on this port\n"
           "  --tls 1|2|3:DIR       TCP sessions switch to TLS after the startup answer: 1 the whole\n"
           "                        connection, 2 the handshake only (DIR holds ca-cert.pem,\n"
           "                        server-cert.pem and server-key.pem); 3 TLCP, the whole connection\n"
           "                        (DIR holds double_certs.pem, signkey.pem, enckey.pem, optionally\n"
           "                        cacert.pem; with --tlcp-keys)\n"
           "  --tlcp-keys FILE      the passwords of signkey.pem and enckey.pem, one a line\n"
           "  --db FILE             SQLite database file (default: in memory)\n"
           "  --kerberos            accept \"///\" logins by their Kerberos token\n"
           "  --krb-token-file FILE append each accepted Kerberos token to FILE, in hexadecimal\n"
           "  --ukey-xor N          accept UKEY logins of kind 2 made by the tests' UKEY (XOR N)\n"
           "  --user NAME:PASSWORD  a login (repeatable)\n"
           "  --mode 0|1|2          server mode (normal, primary, standby)\n"
           "  --status 3|4|5        server status (mount, open, suspend)\n"
           "  --level N             protocol level 1..10 (8: old ROWID forms, 10: LOB parameters streamed)\n"
           "  --standby HOST:PORT   standby announced to read/write-separating logins\n"
           "  --demoted             login answer rates this server lower (rating flag)\n"
           "  --not-control-node    login answer says this is not a control node\n"
           "  --code-page N         code-page selector of the startup answer (1 UTF-8)\n"
           "  --compress M[:A]      compression mode 0|1|2, algorithm zlib|snappy (default: as asked)\n"
           "  --crc 0|1|2           check byte, CRC trailer, trailer from the second frame\n"
           "  --cipher ID           body cipher id   --digest ID   body digest id\n"
           "  --msg-kib N           default message size in KiB (0: no LOB prefetch by the client)\n"
           "  --allow-plain-login   accept TCP logins without key exchange\n"
           "  --stmt-timeout MS     --max-result BYTES   --max-value BYTES   --max-request BYTES\n"
           "  --io-timeout MS       --idle-timeout MS   --busy-timeout MS\n"
           "  --fault SPEC          close@N | silent@N | refuse@N[:CODE] | switch@N[:HOST:PORT]\n"
           "                        | late@N:MS | drop@N | drip@N:MS | stall@N\n"
           "                        | bad-offset@N | neg-length@N | more-rows@N | long-name@N\n"
           "                        | long-piece@N | lob-len@N | arr-count@N | blk-len@N | opt-fail@N[:CODE]\n"
           "                        | xa-moved@N[:NAME:PORT] | xa-count@N | big-body@N | long-ins-name@N\n"
           "  --long-values         every value with a 32-bit length (records walked)\n"
           "  --timestamp-format F  the session's TIMESTAMP format sent at login (default: the client's)\n"
           "  --replay-setup SQL    script run once at start (tables for the replay query)\n"
           "  --replay SQL          query run once at start and replayed to every execution of it\n"
           "  --die-with-parent     end when the parent process ends\n"
           "  --session-ids         end the startup answer with the session id a cancel names\n"
           "  --log-entries N       requests the command log keeps, the last ones (default 4096)\n"
           "  --lob-columns         BLOB, CLOB and TEXT columns as LOBs (descriptors, locators)\n"
           "  --lob-inrow BYTES     LOB values of at most this size travel in the row (default 4096)\n"
           "  --lob-kind4           out-of-row LOB descriptors of kind 4 (64-bit length)\n"
           "  --lob-len-unknown     out-of-row LOB descriptors announce no length (all ones)\n"
           "  --lob-fmt 0|1         LOB descriptors with row information (login byte 43, default 1)\n"
           "  --lob-len64 0|1       8-byte LOB lengths (login byte 51, default 1)\n"
           "  --max-lob BYTES       LOB values and pieces a session holds\n"
           "  --bfile-dir ALIAS=DIR a BFILE directory alias (repeatable)\n"
           "  --result-form 0|1|2   the session's default result form (startup byte 42)\n"
           "  --batch-zlib          packed blocks of batch-form answers with zlib bodies\n"
           "  --batch-rowid         batch-form blocks end with a ROWID column named at answer byte 44\n"
           "  --column-params       a marker that fills or is compared with a column is described as it\n"
           "  --updatable           queries of one table name their rows by rowid: updatable results\n"
           "  --exec-opt            login byte 39: the client may use optimised execution (EXEC_OPT)\n"
           "  --cache-section       query answers end with the result-set cache section (tables, stamps)\n"
           "  --attach NAME[=FILE]  a schema every session attaches (in memory without FILE); SET SCHEMA\n"
           "  --fe-column TABLE.COLUMN=KEYID:MASTER  a column the client encrypts (repeatable)\n"
           "  --fe-key KEYID=CIPHER:0xHEX  a column key: its cipher id and the key wrapped under its\n"
           "                        master key, as FE_GET_FECK answers it (repeatable)\n";
}

// Splits KIND@N[:ARG] and fills *f, which is reset first so that nothing of an earlier fault stays
// in it. "late@3:500" gives kind late, at 3 and delay_ms 500. Returns 0, or -1 with *err set; *f
// may then be partly filled and must not be used.
int32_t peer_fault_parse(const std::string& spec, peer_fault* f, std::string* err)
{
    *f = peer_fault{};
    size_t at = spec.find('@');
    if (at == std::string::npos)
        return bad(err, "fault without @N: " + spec);
    std::string kind = spec.substr(0, at);
    std::string rest = spec.substr(at + 1);
    // The first colon after the @ ends the number, so the argument may hold colons itself:
    // "switch@2:hostb:4000" gives number 2 and argument "hostb:4000".
    size_t colon = rest.find(':');
    // Without a colon the length is npos, and substr takes all of rest as the number.
    std::string num = rest.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    int64_t n = 0;
    // Requests count from 1, so 0 is refused; the upper bound lets the cast below keep the value
    // whole.
    if (!to_int(num, 1, UINT32_MAX, &n))
        return bad(err, "fault request number: " + spec);
    f->at = (uint32_t)n;
    // The kinds that take a request number and nothing else. A new kind of this sort needs only a
    // row here besides its enum value and its place in the usage text; one with an argument needs
    // a branch below.
    static const struct {
        const char* name;
        peer_fault::kind_t kind;
    } plain[] = {{"close", peer_fault::close_conn},      {"silent", peer_fault::silent},
                 {"bad-offset", peer_fault::bad_offset}, {"neg-length", peer_fault::neg_length},
                 {"more-rows", peer_fault::more_rows},   {"long-name", peer_fault::long_name},
                 {"long-piece", peer_fault::long_piece}, {"lob-len", peer_fault::lob_len},
                 {"arr-count", peer_fault::arr_count},   {"blk-len", peer_fault::blk_len},
                 {"xa-count", peer_fault::xa_count},     {"big-body", peer_fault::big_body},
                 {"long-ins-name", peer_fault::long_ins_name}, {"drop", peer_fault::drop},
                 {"stall", peer_fault::stall}};
    for (const auto& p : plain) {
        if (kind == p.name) {
            // Tests for the colon, not for an empty argument, so "close@2:" is refused as well as
            // "close@2:5".
            if (colon != std::string::npos)
                return bad(err, "fault takes no argument: " + spec);
            f->kind = p.kind;
            return 0;
        }
    }
    if (kind == "refuse" || kind == "opt-fail") {
        f->kind = kind == "refuse" ? peer_fault::refuse : peer_fault::opt_fail;
        // The code used when the spec names none; an argument replaces it below.
        f->code = kind == "refuse" ? err_refused : err_opt_refused;
        if (colon != std::string::npos) {
            int64_t c = 0;
            // A colon with nothing after it is an error, not a request for the default code,
            // because to_int refuses an empty text. The upper bound of -1 keeps out 0 and positive
            // codes.
            if (!to_int(arg, INT32_MIN, -1, &c))
                return bad(err, kind + " code must be negative: " + spec);
            f->code = (int32_t)c;
        }
    } else if (kind == "late" || kind == "drip") {
        f->kind = kind == "late" ? peer_fault::late : peer_fault::drip;
        int64_t ms = 0;
        // The delay is not optional: without a colon arg is empty and to_int fails. The largest
        // delay is one hour.
        if (!to_int(arg, 1, 3600000, &ms))
            return bad(err, kind + " needs a delay of 1 to 3600000 ms: " + spec);
        f->delay_ms = (uint32_t)ms;
    } else if (kind == "xa-moved") {
        f->kind = peer_fault::xa_moved;
        // The last colon separates the port, so the name before it may contain colons.
        size_t c2 = arg.rfind(':');
        int64_t port = 0;
        // "xa-moved@4" alone is accepted and leaves the target empty. With an argument, c2 is also
        // the length of the name, hence the bounds 0 and 64. The port is parsed only to check it:
        // the target keeps NAME:PORT as one text.
        if (colon != std::string::npos &&
            (c2 == std::string::npos || c2 == 0 || c2 > 64 || !to_int(arg.substr(c2 + 1), 1, 65535, &port)))
            return bad(err, "xa-moved takes NAME:PORT (a name of 1 to 64 bytes): " + spec);
        f->target = arg;
    } else if (kind == "switch") {
        // The option's word is switch, but the enum value is notice. The argument is optional, and
        // an empty target stands for none given.
        f->kind = peer_fault::notice;
        if (arg.size() > 64)
            return bad(err, "switch target longer than 64: " + spec);
        f->target = arg;
    } else {
        return bad(err, "unknown fault: " + spec);
    }
    return 0;
}

// Reads the arguments from argv[1] on into *o, over what the caller put there. A repeated option
// with a single value keeps the last one, while users, faults, attached schemas, BFILE directories
// and column keys are appended. Returns 0, or -1 with *err set at the first error, when *o already
// holds the options before it.
int32_t peer_options_parse(int argc, const char* const* argv, peer_options* o, std::string* err)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. The value is taken whatever it looks like, even if it starts with
        // "--". False at the end of the arguments, with *v untouched.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        int64_t n = 0;
        // Options without a value must be compared before the branch that calls value(): after it,
        // they would swallow the argument that follows them.
        if (a == "--no-tcp") {
            o->tcp = false;
        } else if (a == "--udp") {
            o->udp = true;
        } else if (a == "--kerberos") {
            o->kerberos = true;
        } else if (a == "--session-ids") {
            o->session_ids = true;
        } else if (a == "--allow-plain-login") {
            o->allow_plain_login = true;
        } else if (a == "--die-with-parent") {
            o->die_with_parent = true;
        } else if (a == "--long-values") {
            o->long_values = true;
        } else if (a == "--demoted") {
            o->demoted = 1;
        } else if (a == "--not-control-node") {
            o->ctrl_node = 0;
        } else if (a == "--lob-columns") {
            o->lob_columns = true;
        } else if (a == "--lob-kind4") {
            o->lob_kind4 = true;
        } else if (a == "--lob-len-unknown") {
            o->lob_len_unknown = true;
        } else if (a == "--batch-zlib") {
            o->batch_zlib = true;
        } else if (a == "--batch-rowid") {
            o->batch_rowid = true;
        } else if (a == "--column-params") {
            o->column_params = true;
        } else if (a == "--updatable") {
            o->updatable = true;
        } else if (a == "--exec-opt") {
            o->exec_opt = true;
        } else if (a == "--cache-section") {
            o->cache_section = true;
        } else if (!value(&v)) {
            // Reached only when no argument follows. A last argument of --help gives an empty
            // message, which tells a request for the usage from a real error.
            return bad(err, a == "--help" ? std::string() : "unknown option or missing value: " + a);
        } else if (a == "--port") {
            if (!to_int(v, 0, 65535, &n))
                return bad(err, "--port: " + v);
            o->port = (uint16_t)n;
        } else if (a == "--udp-port") {
            if (!to_int(v, 0, 65535, &n))
                return bad(err, "--udp-port: " + v);
            // Naming a port turns the transport on by itself, so --udp is not needed beside it.
            o->udp = true;
            o->udp_port = (uint16_t)n;
        } else if (a == "--unix") {
            o->unix_path = v;
        } else if (a == "--tls") {
            size_t c = v.find(':');
            // The first colon ends the mode, so the directory may contain colons; "2:" with no
            // directory is refused. "2:certs" gives mode 2 and directory "certs".
            if (c == std::string::npos || c + 1 == v.size() || !to_int(v.substr(0, c), 1, 3, &n))
                return bad(err, "--tls wants 1:DIR, 2:DIR or 3:DIR");
            o->tls_mode = (uint8_t)n;
            o->tls_dir = v.substr(c + 1);
        } else if (a == "--tlcp-keys") {
            if (!read_tlcp_keys(v, o))
                return bad(err, "--tlcp-keys: " + v + " must hold two lines, the passwords of signkey.pem and "
                                "enckey.pem");
        } else if (a == "--db") {
            o->db = v;
        } else if (a == "--krb-token-file") {
            o->krb_token_file = v;
        } else if (a == "--ukey-xor") {
            if (!to_int(v, 1, 255, &n))
                return bad(err, "--ukey-xor: 1 to 255");
            o->ukey_xor = (uint8_t)n;
        } else if (a == "--timestamp-format") {
            if (v.empty() || v.size() > 75)
                return bad(err, "--timestamp-format: 1 to 75 characters");
            o->timestamp_format = v;
        } else if (a == "--user") {
            // The first colon ends the name, so a password may contain colons and a name may not.
            // An empty name is refused, an empty password accepted.
            size_t c = v.find(':');
            if (c == std::string::npos || c == 0)
                return bad(err, "--user wants NAME:PASSWORD");
            o->users.push_back(peer_user{v.substr(0, c), v.substr(c + 1)});
        } else if (a == "--standby") {
            size_t c = v.rfind(':');
            // The last colon is used so that an IPv6 host keeps its own: "::1:4000" gives host
            // "::1" and port 4000. The position c equals the host's length, which limits it to 128
            // bytes.
            if (c == std::string::npos || c == 0 || c > 128 || !to_int(v.substr(c + 1), 1, 65535, &n))
                return bad(err, "--standby wants HOST:PORT");
            o->standby_host = v.substr(0, c);
            o->standby_port = (uint16_t)n;
        } else if (a == "--mode") {
            if (!to_int(v, 0, 2, &n))
                return bad(err, "--mode: " + v);
            o->server_mode = (uint16_t)n;
        } else if (a == "--status") {
            if (!to_int(v, 3, 5, &n))
                return bad(err, "--status: " + v);
            o->server_status = (uint16_t)n;
        } else if (a == "--level") {
            if (!to_int(v, 1, 10, &n))
                return bad(err, "--level: " + v);
            o->level = (uint16_t)n;
        } else if (a == "--code-page") {
            if (!to_int(v, 0, INT32_MAX, &n))
                return bad(err, "--code-page: " + v);
            o->cp_selector = (int32_t)n;
        } else if (a == "--compress") {
            size_t c = v.find(':');
            // A mode without an algorithm means zlib: "1" gives cpr_mode 1 and cpr_algo 0,
            // "1:snappy" gives 1 and 1.
            std::string algo = c == std::string::npos ? "zlib" : v.substr(c + 1);
            if (!to_int(v.substr(0, c), 0, 2, &n) || (algo != "zlib" && algo != "snappy"))
                return bad(err, "--compress: " + v);
            o->cpr_mode = (int32_t)n;
            o->cpr_algo = algo == "zlib" ? 0 : 1;
        } else if (a == "--crc") {
            if (!to_int(v, 0, 2, &n))
                return bad(err, "--crc: " + v);
            o->crc_mode = (uint8_t)n;
        } else if (a == "--cipher" || a == "--digest") {
            // -1 is let through because it is the value for no cipher or digest, as the check
            // after the loop reads it.
            if (!to_int(v, -1, INT32_MAX, &n))
                return bad(err, a + ": " + v);
            (a == "--cipher" ? o->cipher_id : o->digest_id) = (int32_t)n;
        } else if (a == "--msg-kib") {
            if (!to_int(v, 0, 65536, &n))
                return bad(err, "--msg-kib: " + v);
            o->msg_kib = (int32_t)n;
        } else if (a == "--stmt-timeout" || a == "--io-timeout" || a == "--idle-timeout" ||
                   a == "--busy-timeout") {
            if (!to_int(v, 1, INT32_MAX, &n))
                return bad(err, a + ": " + v);
            // The last arm takes whatever the others did not match, so an option added to the
            // condition above needs its own arm here, or it would set busy_ms.
            uint32_t* t = a == "--stmt-timeout"   ? &o->stmt_timeout_ms
                          : a == "--io-timeout"   ? &o->io_timeout_ms
                          : a == "--idle-timeout" ? &o->idle_timeout_ms
                                                  : &o->busy_ms;
            *t = (uint32_t)n;
        } else if (a == "--max-result") {
            // With this upper bound the range test cannot catch a number that is too large; the
            // errno test in to_int does.
            if (!to_int(v, 1, INT64_MAX, &n))
                return bad(err, "--max-result: " + v);
            o->max_result_bytes = (uint64_t)n;
        } else if (a == "--max-value" || a == "--max-request") {
            if (!to_int(v, 1, 0x7FFFFFFF, &n))
                return bad(err, a + ": " + v);
            (a == "--max-value" ? o->max_value_bytes : o->max_request_bytes) = (uint32_t)n;
        } else if (a == "--log-entries") {
            if (!to_int(v, 0, 1 << 24, &n))
                return bad(err, "--log-entries: " + v);
            o->log_entries = (uint32_t)n;
        } else if (a == "--lob-inrow") {
            if (!to_int(v, 0, 32000, &n))
                return bad(err, "--lob-inrow: 0 to 32,000");
            o->lob_inrow = (uint32_t)n;
        } else if (a == "--lob-fmt" || a == "--lob-len64") {
            if (!to_int(v, 0, 1, &n))
                return bad(err, a + ": 0 or 1");
            (a == "--lob-fmt" ? o->lob_fmt : o->lob_len64) = (uint8_t)n;
        } else if (a == "--result-form") {
            if (!to_int(v, 0, 2, &n))
                return bad(err, "--result-form: 0, 1 or 2");
            o->result_form = (uint8_t)n;
        } else if (a == "--max-lob") {
            if (!to_int(v, 1, INT64_MAX, &n))
                return bad(err, "--max-lob: " + v);
            o->max_lob_bytes = (uint64_t)n;
        } else if (a == "--attach") {
            size_t eq = v.find('=');
            std::string name = v.substr(0, eq);
            bool ok = !name.empty() && name.size() <= 128;
            // The ranges are spelled out so that the result does not depend on the locale, as
            // isalnum would. One bad character clears ok for good.
            for (char ch : name)
                ok = ok && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                            (ch >= '0' && ch <= '9') || ch == '_');
            // NAME alone asks for a schema in memory and is stored with an empty file name, so
            // "NAME=" is refused rather than taken for the same thing.
            if (!ok || (eq != std::string::npos && eq + 1 == v.size()))
                return bad(err, "--attach wants NAME or NAME=FILE (a name of letters, digits and '_')");
            o->attach.emplace_back(name, eq == std::string::npos ? std::string() : v.substr(eq + 1));
        } else if (a == "--bfile-dir") {
            size_t eq = v.find('=');
            // A colon is forbidden only in the alias. Without any colon find gives npos, which is
            // never below eq, and a colon in the directory lies after eq, so both pass.
            if (eq == std::string::npos || eq == 0 || eq > 128 || eq + 1 == v.size() || v.find(':') < eq)
                return bad(err, "--bfile-dir wants ALIAS=DIR (an alias of 1 to 128 bytes, no ':')");
            o->bfile_dirs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--fe-column") {
            // For "T.C=5:MK" dot is 1, eq 3 and colon 5. The distances of 2 below demand at least
            // one character for the column and for the key id, and also refuse separators in the
            // wrong order, such as a first dot after the equals sign.
            size_t dot = v.find('.'), eq = v.find('='), colon = v.rfind(':');
            int64_t id = 0;
            if (dot == std::string::npos || dot == 0 || eq == std::string::npos || eq < dot + 2 ||
                colon == std::string::npos || colon < eq + 2 || colon + 1 == v.size() ||
                !to_int(v.substr(eq + 1, colon - eq - 1), INT32_MIN, INT32_MAX, &id))
                return bad(err, "--fe-column wants TABLE.COLUMN=KEYID:MASTER");
            o->fe_columns.push_back({v.substr(0, dot), v.substr(dot + 1, eq - dot - 1), (int32_t)id, v.substr(colon + 1)});
        } else if (a == "--fe-key") {
            // Here the first colon counts, unlike in --fe-column, so the text after it may hold
            // more of them. "7=3:0xAB" gives key id 7, cipher 3 and text "0xAB"; the text is
            // stored as written, without decoding its digits.
            size_t eq = v.find('='), colon = v.find(':');
            int64_t id = 0, cipher = 0;
            if (eq == std::string::npos || colon == std::string::npos || colon < eq + 2 ||
                !to_int(v.substr(0, eq), INT32_MIN, INT32_MAX, &id) ||
                !to_int(v.substr(eq + 1, colon - eq - 1), INT32_MIN, INT32_MAX, &cipher) ||
                v.size() - colon - 1 > 65535)
                return bad(err, "--fe-key wants KEYID=CIPHER:TEXT (a text of at most 65,535 bytes)");
            o->fe_keys.push_back({(int32_t)id, (int32_t)cipher, v.substr(colon + 1)});
        } else if (a == "--replay-setup") {
            o->replay_setup = v;
        } else if (a == "--replay") {
            o->replay_sql = v;
        } else if (a == "--fault") {
            peer_fault f;
            // peer_fault_parse has already set *err, so its message is passed on as it is.
            if (peer_fault_parse(v, &f, err) != 0)
                return -1;
            o->faults.push_back(f);
        } else {
            // Reached by an unknown option that has an argument after it; value() has consumed
            // that argument by now.
            return bad(err, "unknown option: " + a);
        }
    }
    // The checks between options wait until the loop is done, so that the options may come in any
    // order. This one makes sure that at least one listener is left.
    if (!o->tcp && o->unix_path.empty() && !o->udp)
        return bad(err, "--no-tcp needs --unix or --udp");
    if (o->tls_mode != 0 && !o->tcp)
        return bad(err, "--tls is for TCP sessions: not with --no-tcp");
    // Catches a missing --tlcp-keys only, since read_tlcp_keys never stores an empty password.
    if (o->tls_mode == 3 && (o->tlcp_sign_pwd.empty() || o->tlcp_enc_pwd.empty()))
        return bad(err, "--tls 3 needs --tlcp-keys");
    if (o->users.empty())
        return bad(err, "at least one --user NAME:PASSWORD is needed");
    if (o->digest_id != -1 && o->cipher_id == -1)
        return bad(err, "--digest needs --cipher");
    // With a database file every attached schema must have a file too: "--db a.db --attach S" is
    // refused, "--db a.db --attach S=s.db" accepted. Without --db both forms of --attach pass.
    for (const auto& at : o->attach)
        if (at.second.empty() && !o->db.empty())
            return bad(err, "--attach " + at.first + " needs a file with --db");
    if (!o->replay_setup.empty() && o->replay_sql.empty())
        return bad(err, "--replay-setup needs --replay");
    return 0;
}

} // namespace rvi::peer
