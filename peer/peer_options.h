/* Settings of a protocol peer instance, and their command-line form (shared by the program rvi_peer
 * and by tests that start it as a child).
 *
 * Fault script: each fault fires on the n-th request of every connection (the startup is request 1):
 *   close@N          close the connection instead of answering
 *   silent@N         stop answering; read and drop what arrives until the client closes
 *   refuse@N[:CODE]  answer with an error (default code -6808), the request's command echoed
 *   switch@N[:HOST:PORT]  answer normally and add a SWITCH notice naming the target (or none)
 *   late@N:MS        answer normally, but only MS milliseconds after the request arrived
 *   drop@N           carry the request out (a commit commits), then close the connection
 *                    instead of answering: an answer lost after the work was done
 *   drip@N:MS        answer normally, but one byte every MS milliseconds (through the
 *                    connection's TLS or TLCP when it runs them); over reliable UDP, whose blocks
 *                    go whole, a probe every MS milliseconds keeps the client waiting instead and
 *                    the answer never comes: a server that keeps a client's read alive for ever
 *   stall@N          answer normally, then nothing more: no TLS or TLCP handshake the answer
 *                    asked for, no answer to a later request (what arrives is read and dropped)
 * and, for fault tests of the client's readers, answers broken on purpose (only an answer that has
 * what is to be broken changes):
 *   bad-offset@N   the first row record's first value offset points past the record
 *   neg-length@N   the first row record's first value becomes a long value of length -16
 *   more-rows@N    the answer announces 1,000 rows more than it carries
 *   long-name@N    the first description's name is 129 bytes long
 *   long-piece@N   the piece of a LOB read, a BFILE read or a get-data answer is one byte longer than
 *                  the request allowed (a LOB read: 32,769 bytes), its length saying so
 *   lob-len@N      the first in-row LOB descriptor of the answer's rows announces 1,000 bytes more
 *                  than follow it
 *   arr-count@N    a get-data-array answer counts one value more than the request asked for
 *   blk-len@N      the first packed block of a batch-form answer says it is 1,000 bytes longer than
 *                  the rows' area holds
 * and, for the extended commands (peer_xa.h, peer_extcmd.h):
 *   xa-moved@N[:NAME:PORT]  a CMD_XA request is answered with result -9314 naming that server
 *   xa-count@N     an XA recover answer counts 1,000 ids more than it carries
 *   big-body@N     an extended answer whose body the client copies gets 1 MiB of zeros more
 *   long-ins-name@N  a fast-insert check answers a schema and a table name of 300 bytes each
 * and, for a client's fall-back from optimised execution:
 *   opt-fail@N[:CODE]  every EXEC_OPT from the N-th request on is answered with an error (default
 *                  code -6821)
 *
 * Replay: with replay_sql set, the instance runs replay_setup (any SQL script) and then the query
 * replay_sql once when it starts, keeps the result as row records and answers every execution of
 * that very text from them without asking SQLite, so that a client's fetch path can be timed against
 * a peer that does little besides copying bytes.  The peer counts the rows it sends from the replay
 * result and the CPU time its threads spend serving those requests (peer_get_stats). */
#ifndef RVI_PEER_PEER_OPTIONS_H
#define RVI_PEER_PEER_OPTIONS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace rvi::peer {

struct peer_fault {
    enum kind_t {
        close_conn,
        silent,
        refuse,
        notice,
        bad_offset,
        neg_length,
        more_rows,
        long_name,
        long_piece,
        lob_len,
        arr_count,
        blk_len,
        opt_fail,
        late,
        xa_moved,     /* peer_xa.h */
        xa_count,
        big_body,     /* peer_extcmd.h */
        long_ins_name,
        drop,
        drip,
        stall
    } kind = close_conn;
    uint32_t at = 0;
    int32_t code = 0;
    uint32_t delay_ms = 0; /* late; drip: the pause before each byte */
    std::string target;
};

/* Client-side column encryption.  A column the client encrypts is described with its key id and
 * master key name, and so is every parameter that fills it or is compared with it (peer_param_cols.h:
 * the values of an INSERT with or without a column list, UPDATE assignments, equalities);
 * SQLite keeps the client's cipher text as a blob, which rows carry as it is.  FE_GET_FECK answers a
 * key id with its cipher id and the column key wrapped under the master key's public key, in
 * hexadecimal starting with "0x". */
struct peer_fe_column {
    std::string table; /* names compared without regard to case */
    std::string column;
    int32_t key_id = 0;
    std::string master;
};
struct peer_fe_key {
    int32_t key_id = 0;
    int32_t cipher_id = 0;
    std::string wrapped_hex;
};
struct peer_user {
    std::string name;
    std::string password;
};

struct peer_options {
    bool tcp = true;       /* listen on 127.0.0.1 */
    uint16_t port = 0;     /* 0: a free port, reported by peer_port */
    std::string unix_path; /* also listen on this Unix-domain socket */
    bool udp = false;      /* also take reliable-UDP connections on 127.0.0.1 */
    uint16_t udp_port = 0; /* 0: a free port, reported by peer_udp_port */
    /* TLS or TLCP (peer_tls.h): the startup answer of a TCP connection asks for mode 1 (the
     * whole connection over TLS), 2 (a TLS handshake, then plain frames) or 3 (the whole
     * connection over TLCP); 0 none.  For TLS tls_dir holds the server's "ca-cert.pem",
     * "server-cert.pem" and "server-key.pem"; for TLCP "double_certs.pem", "signkey.pem",
     * "enckey.pem" and optionally "cacert.pem", the two keys decrypted with the passwords
     * below (both needed in mode 3). */
    uint8_t tls_mode = 0;
    std::string tls_dir;
    std::string tlcp_sign_pwd;
    std::string tlcp_enc_pwd;
    std::string db;        /* SQLite file; empty: an in-memory database shared by the sessions */
    std::vector<peer_user> users;
    bool kerberos = false; /* accept "///" logins by their Kerberos token (peer_gss.h) */
    std::string krb_token_file; /* each accepted token is appended here in hexadecimal, a line each */
    /* UKEY logins of kind 2 (a key the client's UKEY holds): 0 refused; else accepted when made
     * by the tests' UKEY, whose every output is its input with each byte XOR this value: the
     * login's signature is the password followed by the startup answer's challenge, the login
     * answer's body and the password change's answer go back so wrapped, and a password change
     * (CMD_PWD_CHG) carries the new password so encoded.  A change holds for the instance's
     * later logins. */
    uint8_t ukey_xor = 0;
    uint16_t server_mode = 0;       /* 0 normal, 1 primary, 2 standby */
    uint16_t server_status = 4;     /* 3 mount, 4 open, 5 suspend */
    uint16_t level = 9;             /* protocol level; 8 the old ROWID forms, 10 streams LOB parameters */
    uint8_t demoted = 0;            /* rating flag of the login answer (a standby rated lower) */
    uint8_t ctrl_node = 1;          /* control-node flag of the login answer */
    std::string standby_host;       /* with standby_port: the standby a read/write-separating */
    uint16_t standby_port = 0;      /*   login is told about (0: none, separation refused) */
    int32_t cp_selector = 1;        /* code-page selector of the startup answer: 1 UTF-8 */
    int32_t cpr_mode = -1;          /* message compression: -1 as the client asks, else 0, 1 or 2 */
    uint8_t cpr_algo = 0;           /* 0 zlib, 1 snappy, with cpr_mode 1 or 2 */
    uint8_t crc_mode = 0;           /* 0 check byte, 1 CRC trailer, 2 trailer from the second frame */
    int32_t cipher_id = -1;         /* body cipher, -1 none */
    int32_t digest_id = -1;         /* body digest, -1 none */
    int32_t msg_kib = 64;           /* default message size in KiB (login byte 44; 0 turns the client's LOB
                                       prefetch off, and the peer's own answers then take 64) */
    bool allow_plain_login = false; /* accept a TCP login without key exchange */
    uint32_t stmt_timeout_ms = 30000;
    uint64_t max_result_bytes = 256ull << 20;
    uint32_t max_value_bytes = 0;           /* 0: SQLite's own limit */
    uint32_t max_request_bytes = 64u << 20; /* announced body length of a request */
    uint32_t io_timeout_ms = 30000;         /* for the rest of a frame once its header arrived */
    uint32_t idle_timeout_ms = 3600000;     /* between requests; the connection closes after it */
    uint32_t busy_ms = 5000;                /* lock wait in SQLite */
    std::string version = "V8.1.3.100-peer";
    std::string timestamp_format; /* the session's TIMESTAMP format in the login answer; empty: the default */
    std::string server_name = "rvi_peer";
    std::vector<peer_fault> faults;
    bool long_values = false;     /* every value with a 32-bit length, records of length 0 */
    std::string replay_setup;     /* SQL script run once at start, before the replay query */
    std::string replay_sql;       /* the replay query's text; empty: no replay */
    bool die_with_parent = false; /* program only */
    bool session_ids = false;     /* end the startup answer with the session's id, which a cancel names */
    uint32_t log_entries = 4096;  /* requests the command log keeps, the last ones (0: none) */
    /* LOBs: with lob_columns, BLOB, CLOB and TEXT columns travel as LOB descriptors (peer_lob). */
    bool lob_columns = false;
    uint32_t lob_inrow = 4096; /* values of at most this many bytes travel in the row */
    bool lob_kind4 = false;    /* out-of-row descriptors of kind 4 (64-bit length) instead of 2 */
    bool lob_len_unknown = false; /* out-of-row descriptors announce no length (all ones) */
    uint8_t lob_fmt = 1;       /* login byte 43: descriptors and LOB requests with the row information */
    uint8_t lob_len64 = 1;     /* login byte 51: LOB lengths and offsets of 8 bytes */
    uint64_t max_lob_bytes = 256ull << 20; /* values a session holds for LOBs and PUT_DATA pieces */
    uint8_t result_form = 0; /* startup byte 42: the session's default result form */
    bool updatable = false;  /* a simple query of one table names its rows by rowid, and a result whose
                                rows are named says it is updatable (byte 34) */
    bool exec_opt = false;   /* login byte 39: the client may send EXEC_OPT */
    bool cache_section = false; /* query answers end with the result-set cache section */
    /* Schemas every session attaches: a name and a file (empty: an in-memory database of the
     * instance, with an in-memory main database only).  SET SCHEMA makes one the current schema. */
    std::vector<std::pair<std::string, std::string>> attach;
    bool batch_zlib = false; /* packed blocks of batch-form answers with zlib bodies */
    bool batch_rowid = false; /* batch-form blocks end with a ROWID column (type 28) of each row's ROWID,
                                 which the answer names at byte 44 (protocol level 9 and above) */
    bool column_params = false; /* a marker that fills or is compared with a table column is described
                                   as that column, not as VARCHAR (peer_param_cols.h) */
    /* BFILE directory aliases and the directories they stand for. */
    std::vector<std::pair<std::string, std::string>> bfile_dirs;
    std::vector<peer_fe_column> fe_columns;
    std::vector<peer_fe_key> fe_keys;
};

/* Reads the command line (argv[0] is skipped).  0, or -1 with the reason in *err. */
int32_t peer_options_parse(int argc, const char* const* argv, peer_options* o, std::string* err);
/* Reads one fault ("close@3", "refuse@2:-2106", ...).  0 or -1. */
int32_t peer_fault_parse(const std::string& spec, peer_fault* f, std::string* err);
const char* peer_options_usage();

} // namespace rvi::peer

#endif
