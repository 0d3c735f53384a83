// A minimal client of the wire protocol for the peer's tests: requests built by hand from the
// message layout, frames through the library's frame layer, answers read by offset.  It shares no
// code with the peer's reader and writer, so that a misreading on one side shows as a failure.
#ifndef RVI_TESTS_PEER_PEER_CLIENT_H
#define RVI_TESTS_PEER_PEER_CLIENT_H

#include <gtest/gtest.h>

#include "comm/comm_dh.h"
#include "comm/comm_msg.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_defaults.h"
#include "crypto/cyt_enc.h"
#include "mem/mem2_pool.h"
#include "peer/peer_server.h"
#include "support/le_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace peertest {

using lebytes::Bytes;

using lebytes::a16;
using lebytes::a32;
using lebytes::a64;
using lebytes::a8;
using lebytes::abytes;
using lebytes::atext;
using lebytes::g16;
using lebytes::g32;
using lebytes::g64;
using lebytes::p16;
using lebytes::p32;
using lebytes::p64;

// Hex text to bytes; blanks are skipped.
inline Bytes hex(const std::string& s)
{
    Bytes out;
    std::string digits;
    for (char c : s)
        if (c != ' ' && c != '\n')
            digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

// The body of an answer: what follows its 64-byte header.
inline Bytes body_of(const Bytes& a)
{
    return Bytes(a.begin() + 64, a.end());
}

inline Bytes text_bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A 32-bit or 64-bit integer as the 4 or 8 little-endian bytes of its stored form, as text.
inline std::string le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}
inline std::string le64(int64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = (char)((uint64_t)v >> (8 * i));
    return s;
}

// Bytes as hex text, 16 to a line with the offset, so that a failed comparison shows where.
inline std::string hexs(const Bytes& b)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i % 16 == 0)
            s += "\n" + std::to_string(i) + ":";
        s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// ---- requests ----

inline Bytes head(uint16_t cmd, int32_t stmt = -1)
{
    Bytes f(64, 0);
    p32(f, 0, (uint32_t)stmt);
    p16(f, 4, cmd);
    return f;
}
inline Bytes& finish(Bytes& f)
{
    p32(f, 6, (uint32_t)(f.size() - 64));
    return f;
}

// CMD_STARTUP with the built-in key exchange when a public key is given.
inline Bytes startup_req(const uint8_t* pub, int32_t cpr_wish = 0, uint8_t algo = 255)
{
    Bytes f = head(200);
    p32(f, 24, (uint32_t)cpr_wish);
    f[28] = pub != nullptr ? 1 : 0;
    f[29] = pub != nullptr ? 2 : 0;
    f[30] = 2;
    f[31] = algo;
    f[34] = 1;
    p16(f, 35, 11);
    atext(f, "8.1.3.100");
    a8(f, 0); // no UKEY
    if (pub != nullptr) {
        a32(f, 64);
        abytes(f, pub, 64);
    }
    return finish(f);
}

struct LoginFields {
    int32_t isolation = 1;
    uint8_t read_only = 0;
    uint8_t auth_kind = 0;
    uint8_t rw_mode = 0; /* read/write separation asked for */
    uint8_t standby = 0; /* the login of a standby session */
};

inline Bytes login_req(const Bytes& user, const Bytes& pass, const LoginFields& lf = LoginFields())
{
    Bytes f = head(1);
    p32(f, 20, 1);
    p32(f, 24, (uint32_t)lf.isolation);
    p32(f, 28, 1);
    f[32] = lf.read_only;
    p32(f, 35, 0);
    f[40] = lf.rw_mode;
    f[41] = 1;
    f[42] = lf.auth_kind;
    f[43] = 1;
    a32(f, (uint32_t)user.size());
    abytes(f, user.data(), user.size());
    a32(f, (uint32_t)pass.size());
    abytes(f, pass.data(), pass.size());
    atext(f, "peer_test");
    atext(f, "Linux");
    atext(f, "localhost");
    a8(f, lf.standby);
    a16(f, 0); // no login option text
    return finish(f);
}

inline Bytes prepare_req(int32_t stmt, const std::string& sql, bool exec, bool autocommit = true,
                         int64_t max_rows = 0, uint8_t form = 0)
{
    Bytes f = head(5, stmt);
    f[20] = exec && autocommit ? 1 : 0;
    f[21] = exec ? 1 : 0;
    f[23] = 1;
    p64(f, 27, (uint64_t)max_rows);
    f[35] = form; // result form: 0 row records, 1 and 2 packed blocks
    abytes(f, sql.data(), sql.size());
    a8(f, 0);
    return finish(f);
}

inline Bytes fetch_req(int32_t stmt, int64_t first, int64_t count, int32_t kib = 64)
{
    Bytes f = head(7, stmt);
    p64(f, 20, (uint64_t)first);
    p64(f, 28, (uint64_t)count);
    p32(f, 38, (uint32_t)kib);
    return finish(f);
}

// One parameter description of an execute request.
struct Param {
    uint8_t dir = 0; // 0 input, 1 output, 2 both
    int32_t type = 2;
    int32_t prec = 8188;
    int32_t scale = 0;
};

// One cell: a length and the bytes that follow (none for NULL, -2).
struct Cell {
    int16_t len = -2;
    Bytes v;
};
inline Cell cnull()
{
    return Cell{};
}
inline Cell ctext(const std::string& s)
{
    return Cell{(int16_t)s.size(), Bytes(s.begin(), s.end())};
}
inline Cell cint(int32_t v)
{
    Cell c{4, Bytes(4)};
    p32(c.v, 0, (uint32_t)v);
    return c;
}
inline Cell cbig(int64_t v)
{
    Cell c{8, Bytes(8)};
    p64(c.v, 0, (uint64_t)v);
    return c;
}
inline Cell cdouble(double d)
{
    uint64_t u = 0;
    memcpy(&u, &d, 8);
    return cbig((int64_t)u);
}

inline Bytes pre_exec_req(int32_t stmt, const std::vector<Param>& params)
{
    Bytes f = head(90, stmt);
    p16(f, 20, (uint16_t)params.size());
    for (const Param& p : params) {
        a8(f, p.dir);
        a32(f, (uint32_t)p.type);
        a32(f, (uint32_t)p.prec);
        a32(f, (uint32_t)p.scale);
    }
    return finish(f);
}

// A cell of a LOB the client streamed ahead: -7 and the descriptor PUT_DATA2 answered.
inline Cell cstream(const Bytes& desc)
{
    return Cell{-7, desc};
}
// A locator's cell: -5, the descriptor and, in row, its data.
inline Cell clocator(const Bytes& desc_and_data)
{
    return Cell{-5, desc_and_data};
}
inline Cell cblob(const Bytes& b)
{
    return Cell{(int16_t)b.size(), b};
}

struct ExecFields {
    uint16_t cmd = 13;
    bool autocommit = true;
    uint8_t cont = 0; // continue after row errors
    int64_t max_rows = 0;
};

// CMD_EXECUTE2 (or 6): the descriptions, then the rows' cells back to back.
inline Bytes execute_req(int32_t stmt, const std::vector<Param>& params,
                         const std::vector<std::vector<Cell>>& rows, const ExecFields& ef = ExecFields())
{
    Bytes f = head(ef.cmd, stmt);
    f[20] = ef.autocommit ? 1 : 0;
    p16(f, 21, (uint16_t)params.size());
    f[23] = 1;
    p64(f, 24, (uint64_t)rows.size());
    p64(f, 40, (uint64_t)ef.max_rows);
    f[49] = ef.cont;
    for (const Param& p : params) {
        a8(f, p.dir);
        a32(f, (uint32_t)p.type);
        a32(f, (uint32_t)p.prec);
        a32(f, (uint32_t)p.scale);
    }
    for (const auto& row : rows)
        for (const Cell& c : row) {
            a16(f, (uint16_t)c.len);
            abytes(f, c.v.data(), c.v.size());
        }
    return finish(f);
}

// CMD_EXEC_OPT: the execute head with the literal count and a row count of 1, the text and its NUL,
// the literals' 13-byte descriptions, their one row of values.
inline Bytes exec_opt_req(int32_t stmt, const std::string& sql, uint16_t literals, const Bytes& descs,
                          const Bytes& values, bool autocommit = true)
{
    Bytes f = head(91, stmt);
    f[20] = autocommit ? 1 : 0;
    p16(f, 21, literals);
    f[23] = 1;
    p64(f, 24, 1);
    abytes(f, sql.data(), sql.size());
    a8(f, 0);
    abytes(f, descs.data(), descs.size());
    abytes(f, values.data(), values.size());
    return finish(f);
}

// CMD_TABLE_TS: the count at 20, the table ids.
inline Bytes table_ts_req(const std::vector<uint32_t>& ids)
{
    Bytes f = head(71);
    p16(f, 20, (uint16_t)ids.size());
    for (uint32_t id : ids)
        a32(f, id);
    return finish(f);
}

inline Bytes simple_req(uint16_t cmd, int32_t stmt = -1)
{
    Bytes f = head(cmd, stmt);
    return finish(f);
}

// ---- LOB, BFILE and data-at-execution requests ----

// What the login announced: 8-byte LOB lengths (byte 51), the descriptor form with row information
// (byte 43), and the protocol level (the ROWID's size).
struct LobCtx {
    bool len64 = true;
    bool fmt = true;
    int level = 9;
};

// A LOB as a request names it, from the descriptor the peer sent.
struct LobRef {
    uint8_t text = 0;
    int32_t owner = 0;
    int16_t sub = 0;
    int64_t id = -1;
    int16_t group = 0;
    int16_t file = 0;
    int32_t page = 0;
};

inline void alen(Bytes& f, const LobCtx& c, int64_t v)
{
    if (c.len64)
        a64(f, (uint64_t)v);
    else
        a32(f, (uint32_t)v);
}
inline void atriple(Bytes& f)
{
    a16(f, 0xFFFF);
    a16(f, 0xFFFF);
    a32(f, 0xFFFFFFFF);
}
inline void arowid(Bytes& f, const LobCtx& c, uint64_t row)
{
    if (c.level >= 9) {
        for (int i = 0; i < 6; ++i)
            a8(f, 0);
        for (int i = 5; i >= 0; --i)
            a8(f, (uint8_t)(row >> (8 * i)));
    } else {
        a64(f, row);
    }
}
inline void apos(Bytes& f, const LobRef& l)
{
    a16(f, (uint16_t)l.group);
    a16(f, (uint16_t)l.file);
    a32(f, (uint32_t)l.page);
}

inline Bytes lob_len_req(const LobRef& l, const LobCtx& c, uint64_t row = 0)
{
    Bytes f = head(29);
    a8(f, l.text);
    a64(f, (uint64_t)l.id);
    apos(f, l);
    if (c.fmt) {
        a32(f, (uint32_t)l.owner);
        a16(f, (uint16_t)l.sub);
        arowid(f, c, row);
        if (!c.len64)
            atriple(f);
    }
    return finish(f);
}

inline Bytes lob_read_req(const LobRef& l, const LobCtx& c, int64_t offset, int32_t piece,
                          int16_t cur_file = 0, int32_t cur_page = 0, int64_t cont = 0, uint64_t row = 0)
{
    Bytes f = head(32);
    a8(f, l.text);
    a32(f, (uint32_t)l.owner);
    a16(f, (uint16_t)l.sub);
    a64(f, (uint64_t)l.id);
    apos(f, l);
    a16(f, (uint16_t)cur_file);
    a32(f, (uint32_t)cur_page);
    alen(f, c, cont);
    alen(f, c, offset);
    a32(f, (uint32_t)piece);
    if (c.fmt) {
        arowid(f, c, row);
        if (!c.len64)
            atriple(f);
    }
    return finish(f);
}

inline Bytes lob_write_req(const LobRef& l, const LobCtx& c, uint8_t flags, int64_t offset,
                           const Bytes& piece, uint64_t row = 0)
{
    Bytes f = head(30);
    a8(f, l.text);
    a8(f, flags);
    a64(f, (uint64_t)l.id);
    apos(f, l);
    a16(f, 0);
    a32(f, 0);
    alen(f, c, 0);
    a32(f, (uint32_t)l.owner);
    a16(f, (uint16_t)l.sub);
    arowid(f, c, row);
    alen(f, c, offset);
    a32(f, (uint32_t)piece.size());
    abytes(f, piece.data(), piece.size());
    if (!c.len64)
        atriple(f);
    return finish(f);
}

inline Bytes lob_trunc_req(const LobRef& l, const LobCtx& c, int64_t length, uint64_t row = 0)
{
    Bytes f = head(31);
    a8(f, l.text);
    a64(f, (uint64_t)l.id);
    apos(f, l);
    a32(f, (uint32_t)l.owner);
    a16(f, (uint16_t)l.sub);
    arowid(f, c, row);
    alen(f, c, length);
    if (!c.len64)
        atriple(f);
    return finish(f);
}

inline Bytes get_data_req(int32_t stmt, const LobRef& l, int16_t file, int32_t page, uint16_t off, int32_t n)
{
    Bytes f = head(15, stmt);
    a8(f, l.text);
    a32(f, (uint32_t)l.owner);
    a16(f, (uint16_t)l.sub);
    a64(f, (uint64_t)l.id);
    apos(f, l);
    a16(f, (uint16_t)file);
    a32(f, (uint32_t)page);
    a16(f, off);
    a32(f, (uint32_t)n);
    return finish(f);
}

// 23 bytes an entry: character flag, owner id, owner sub-id, LOB id, group, file, page.
inline Bytes get_data_arr_req(int32_t stmt, const std::vector<LobRef>& ls, int32_t kib)
{
    Bytes f = head(24, stmt);
    p32(f, 20, (uint32_t)kib);
    p16(f, 24, (uint16_t)ls.size());
    for (const LobRef& l : ls) {
        a8(f, l.text);
        a32(f, (uint32_t)l.owner);
        a16(f, (uint16_t)l.sub);
        a64(f, (uint64_t)l.id);
        apos(f, l);
    }
    return finish(f);
}

inline Bytes bfile_read_req(const std::string& dir, const std::string& file, int32_t id, int64_t offset,
                            int32_t n)
{
    Bytes f = head(32);
    f[20] = 1;
    a8(f, 0);
    a64(f, (uint64_t)offset);
    a32(f, (uint32_t)n);
    a16(f, (uint16_t)dir.size());
    abytes(f, dir.data(), dir.size());
    a16(f, (uint16_t)file.size());
    abytes(f, file.data(), file.size());
    a32(f, (uint32_t)id);
    return finish(f);
}

inline Bytes put_data_req(int32_t stmt, int16_t param, const Bytes& piece, uint32_t units)
{
    Bytes f = head(14, stmt);
    p16(f, 20, (uint16_t)param);
    a32(f, (uint32_t)piece.size());
    a32(f, units);
    abytes(f, piece.data(), piece.size());
    return finish(f);
}

// The LOB descriptor of a value that has no server LOB yet: kind 2, LOB id -1, length 0, -1 positions.
inline Bytes blob_head()
{
    return hex("02 FFFFFFFFFFFFFFFF 00000000 FFFF FFFF FFFFFFFF");
}

inline Bytes put_data2_req(int32_t stmt, int16_t param, const Bytes& desc, const Bytes& piece, uint32_t units)
{
    Bytes f = head(26, stmt);
    p16(f, 20, (uint16_t)param);
    abytes(f, desc.data(), desc.size());
    a32(f, (uint32_t)piece.size());
    a32(f, units);
    abytes(f, piece.data(), piece.size());
    return finish(f);
}

// ---- answers ----

// An answer as the peer wrote it: the bytes the frame layer sets on the way (compressed flag and
// check byte, header bytes 18 and 19) cleared.
inline Bytes unframed(Bytes a)
{
    if (a.size() >= 20) {
        a[18] = 0;
        a[19] = 0;
    }
    return a;
}

inline int32_t rc_of(const Bytes& a)
{
    return (int32_t)g32(a, 10);
}
inline uint16_t cmd_of(const Bytes& a)
{
    return g16(a, 4);
}

// The message of an error block at 64 (three names skipped).
inline std::string error_text(const Bytes& a, size_t off = 64)
{
    for (int i = 0; i < 3; ++i)
        off += 4 + g32(a, off);
    uint32_t n = g32(a, off);
    return std::string(a.begin() + (long)off + 4, a.begin() + (long)(off + 4 + n));
}

// Offset just past the column descriptions of an execute answer (after its message text), with
// the column names when asked.
inline size_t after_descs(const Bytes& a, size_t ncols, std::vector<std::string>* names = nullptr);

// Length of the description at off: the fixed part, the four names, with flag bit 1 the LOB
// location (i32 table id, i16 column id) and with flag bit 9 the encryption information (i32 key
// id, u16 length and the master key name).
inline size_t desc_len(const Bytes& a, size_t off)
{
    size_t n = 32 + g16(a, off + 24) + g16(a, off + 26) + g16(a, off + 28) + g16(a, off + 30);
    if ((g16(a, off + 16) & 2) != 0)
        n += 6;
    if ((g16(a, off + 16) & 0x200) != 0)
        n += 6 + g16(a, off + n + 4);
    return n;
}
inline std::string desc_name(const Bytes& a, size_t off)
{
    return std::string(a.begin() + (long)off + 32, a.begin() + (long)(off + 32 + g16(a, off + 24)));
}

inline size_t after_descs(const Bytes& a, size_t ncols, std::vector<std::string>* names)
{
    size_t off = 64 + g32(a, 39);
    for (size_t i = 0; i < ncols; ++i) {
        if (names != nullptr)
            names->push_back(desc_name(a, off));
        off += desc_len(a, off);
    }
    return off;
}

// One row record: its ROWID's row number and its values (nullopt-like: `null` set).
struct Value {
    bool null = false;
    std::string text;
};
struct Row {
    uint64_t rowno = 0;
    std::vector<Value> vals;
};

// Reads the records in [off, end) by their own lengths, walking long records.
inline std::vector<Row> read_rows(const Bytes& a, size_t off, size_t end, size_t ncols, int level = 9)
{
    std::vector<Row> rows;
    size_t hdr = level >= 9 ? 12 : 8;
    while (off < end) {
        Row r;
        size_t rec = off;
        if (level >= 9) { // binary ROWID: the row number in its last 6 bytes, big-endian
            for (size_t i = 6; i < 12; ++i)
                r.rowno = r.rowno << 8 | a[rec + 2 + i];
        } else { // old form: one little-endian word
            r.rowno = (uint64_t)g64(a, rec + 2);
        }
        size_t v = rec + 2 + hdr + 2 * ncols;
        for (size_t c = 0; c < ncols; ++c) {
            uint16_t n = g16(a, v);
            Value val;
            if (n == 0xFFFE) {
                val.null = true;
                v += 2;
            } else if (n == 0xFFFF) {
                uint32_t m = g32(a, v + 2);
                val.text.assign(a.begin() + (long)v + 6, a.begin() + (long)(v + 6 + m));
                v += 6 + m;
            } else {
                val.text.assign(a.begin() + (long)v + 2, a.begin() + (long)(v + 2 + n));
                v += 2 + n;
            }
            r.vals.push_back(val);
        }
        uint16_t len = g16(a, rec);
        if (len != 0 && len != v - rec) {
            ADD_FAILURE() << "record length " << len << " but values end at " << v - rec;
            return rows;
        }
        rows.push_back(r);
        off = v;
    }
    return rows;
}

// A LOB descriptor as the peer writes it into a row value or an output value.
struct LobDesc {
    uint8_t kind = 0;
    int64_t id = 0;
    uint32_t len32 = 0;
    size_t size = 0; // bytes of the descriptor (the data of an in-row LOB follows)
    uint32_t table = 0;
    uint16_t column = 0;
    int64_t len64 = 0;
};
inline LobDesc lob_desc(const std::string& v, const LobCtx& c)
{
    Bytes b(v.begin(), v.end());
    LobDesc d;
    d.kind = b[0];
    d.id = g64(b, 1);
    d.len32 = g32(b, 9);
    size_t full = c.level >= 9 ? 47 : 43;
    d.size = d.kind == 4 || c.fmt ? full : d.kind == 1 ? 13 : 21;
    if (d.size == full) {
        d.table = g32(b, 21);
        d.column = g16(b, 25);
        d.len64 = g64(b, full - 8);
    }
    return d;
}
inline LobRef lob_ref(const LobDesc& d, bool text = false)
{
    LobRef l;
    l.text = text ? 1 : 0;
    l.id = d.id;
    l.owner = (int32_t)d.table;
    l.sub = (int16_t)d.column;
    return l;
}

// ---- an in-process peer ----

inline rvi::peer::peer_options base_options()
{
    rvi::peer::peer_options o;
    o.users.push_back({"SYSDBA", "pass word 9"});
    o.users.push_back({"reader", "r-secret"});
    return o;
}

class Peer {
  public:
    explicit Peer(const rvi::peer::peer_options& o)
    {
        std::string err;
        if (rvi::peer::peer_start(o, &srv_, &err) != 0)
            ADD_FAILURE() << "peer_start: " << err;
    }
    ~Peer() { rvi::peer::peer_stop(srv_); }
    bool ok() const { return srv_ != nullptr; }
    uint16_t port() const { return rvi::peer::peer_port(srv_); }
    rvi::peer::peer_server* srv() { return srv_; }

  private:
    rvi::peer::peer_server* srv_ = nullptr;
};

// ---- the client ----

class Client {
  public:
    Client()
    {
        signal(SIGPIPE, SIG_IGN); // a peer that closes must show as a failed send
        memset(&port_, 0, sizeof port_);
    }
    ~Client() { disconnect(); }

    bool connect_tcp(uint16_t port)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = htons(port);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        wrap(fd, VIO_TYPE_TCP);
        return true;
    }

    bool connect_unix(const std::string& path)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        strncpy(sun.sun_path, path.c_str(), sizeof sun.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        wrap(fd, VIO_TYPE_UNIX_SOCKET);
        return true;
    }

    void disconnect()
    {
        if (fd_ >= 0) {
            comm_port_deinit(nullptr, &port_);
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd() const { return fd_; }
    comm_port& port() { return port_; }

    // Hands the connected port (socket, frame settings and work buffers) over to the caller, who
    // releases it from then on; the client is left without a connection.
    comm_port take_port()
    {
        comm_port p = port_;
        fd_ = -1;
        memset(&port_, 0, sizeof port_);
        return p;
    }

    int32_t send(Bytes f)
    {
        uint32_t len = (uint32_t)f.size();
        f.resize(f.size() + 4);
        return comm_msg_send(nullptr, &port_, f.data(), len);
    }

    // Raw bytes, bypassing the frame layer.
    bool send_raw(const Bytes& b)
    {
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == (ssize_t)b.size();
    }

    int32_t recv(Bytes* out)
    {
        uint8_t area[32768];
        uint8_t* buf = area;
        uint32_t len = 0;
        int32_t r = comm_msg_recv(nullptr, &port_, &len, &buf, sizeof area);
        if (r == 0)
            out->assign(buf, buf + len);
        if (buf != area)
            mem_free(nullptr, buf);
        return r;
    }

    // One request and its answer; fails the test on a transport error.
    Bytes call(const Bytes& req)
    {
        Bytes ans;
        EXPECT_EQ(send(req), 0);
        EXPECT_EQ(recv(&ans), 0) << "no answer to command " << g16(req, 4);
        return ans;
    }

    // True when the peer closed the connection within ms (anything it sent first is dropped).
    bool closed_by_peer(int ms = 5000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    return true;
            }
        }
        return false;
    }

    // True when nothing at all arrives within ms.
    bool silent_for(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

    // STARTUP with the key exchange; applies the answer's frame settings to the port as the library
    // does once it has read them.
    Bytes startup(int32_t cpr_wish = 0, uint8_t algo = 255, bool with_dh = true)
    {
        int32_t len = 0;
        EXPECT_EQ(zv_dh_gen_respective_key(priv_, pub_, &len), 1);
        Bytes ans = call(startup_req(with_dh ? pub_ : nullptr, cpr_wish, algo));
        if (ans.size() < 64 || cmd_of(ans) != 228)
            return ans;
        size_t off = 64 + 16;
        off += 4 + g32(ans, off); // version
        int32_t cipher = -1, digest = -1;
        if (ans[41] != 0) {
            cipher = (int32_t)g32(ans, off);
            off += 4;
        }
        if (ans[40] == 1) {
            EXPECT_EQ(g32(ans, off), 64u);
            EXPECT_EQ(zv_dh_gen_common_key(pub_, priv_, ans.data() + off + 4, key_), 1);
            off += 68;
        }
        if (ans[41] == 2) {
            digest = (int32_t)g32(ans, off);
            off += 4;
        }
        int32_t mode = (int32_t)g32(ans, 32);
        comm_port_set_msg_cpr(&port_, (uint16_t)mode, mode != 0 ? ans[43] : 255);
        if (mode == 2)
            comm_port_set_local_flag(&port_);
        port_.crc_mode = ans[45];
        if (cipher != -1) {
            port_.cipher_id = cipher;
            port_.digest_id = digest;
            const cyt_cipher* d = digest != -1 ? cyt_find_cipher_by_id((uint32_t)digest) : nullptr;
            port_.digest_len = d != nullptr ? (int32_t)d->key_size : 0;
            memcpy(port_.session_key, key_, 64);
        }
        encrypt_ = ans[40] == 1 && cipher == -1;
        return ans;
    }

    // A credential as the login sends it: DES-CFB under the first 8 bytes of the shared key with
    // the default IV, no terminator; plain without the key exchange.
    Bytes cred(const std::string& s)
    {
        if (!encrypt_ || s.empty())
            return text_bytes(s);
        static const uint8_t iv[] = CYT_DEFAULT_IV_BYTES;
        Bytes out(s.size() + 16);
        int32_t n = cyt_do_encrypt_with_iv(nullptr, 132, key_, 8, reinterpret_cast<const uint8_t*>(s.data()),
                                           (uint32_t)s.size(), out.data(), (uint32_t)out.size(), iv);
        EXPECT_GE(n, 0);
        out.resize(n < 0 ? 0 : (size_t)n);
        return out;
    }

    Bytes login(const std::string& user, const std::string& pass, const LoginFields& lf = LoginFields())
    {
        return call(login_req(cred(user), lf.auth_kind != 0 ? Bytes() : cred(pass), lf));
    }

    // Connects, starts up and logs in; false (with a test failure) when any step fails.
    bool open(uint16_t port, const std::string& user = "SYSDBA", const std::string& pass = "pass word 9")
    {
        if (!connect_tcp(port)) {
            ADD_FAILURE() << "connect";
            return false;
        }
        Bytes s = startup();
        if (s.size() < 64 || cmd_of(s) != 228) {
            ADD_FAILURE() << "startup refused";
            return false;
        }
        Bytes l = login(user, pass);
        if (l.size() < 64 || rc_of(l) != 0) {
            ADD_FAILURE() << "login refused: " << (l.size() > 64 ? error_text(l) : "");
            return false;
        }
        return true;
    }

    int32_t alloc_stmt()
    {
        Bytes a = call(simple_req(3));
        // The header alone, or followed by nothing but a SWITCH notice a fault appended.
        EXPECT_TRUE(a.size() == 64u || (a.size() > 64u && g16(a, 16) == 64u)) << a.size();
        return a.size() >= 64 && rc_of(a) == 0 ? (int32_t)g32(a, 0) : -1;
    }

    // Executes a statement at once; the answer.
    Bytes exec(int32_t stmt, const std::string& sql, bool autocommit = true)
    {
        return call(prepare_req(stmt, sql, true, autocommit));
    }

    const uint8_t* key() const { return key_; }

  private:
    void wrap(int fd, vio_type t)
    {
        fd_ = fd;
        comm_port_init2(&port_, t, 0);
        zv_vio_setsocket(&port_.vio, fd);
        // A peer that does not answer fails the test after 10 s instead of hanging it.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        port_.vio.recv_limit = 10000;
        port_.vio.send_limit = 10000;
    }

    comm_port port_;
    int fd_ = -1;
    uint8_t priv_[64] = {};
    uint8_t pub_[64] = {};
    uint8_t key_[64] = {};
    bool encrypt_ = false;
};

// A peer of its own options, a logged-in client and one statement: for tests that compare peers of
// different settings.
struct Session {
    std::unique_ptr<Peer> peer;
    Client c;
    int32_t s = -1;
    bool open(const rvi::peer::peer_options& o)
    {
        peer = std::make_unique<Peer>(o);
        if (!peer->ok() || !c.open(peer->port()))
            return false;
        s = c.alloc_stmt();
        return s > 0;
    }
    // Executes at once on the session's statement; a failure fails the test.
    Bytes exec(const std::string& sql)
    {
        Bytes a = c.exec(s, sql);
        EXPECT_EQ(rc_of(a), 0) << sql << ": " << (rc_of(a) != 0 ? error_text(a) : "");
        return a;
    }
    // The rows a query answers with (up to the end offset at 55 when a cache section follows).
    std::vector<Row> rows(const std::string& sql, int level = 9)
    {
        Bytes a = exec(sql);
        size_t n = g16(a, 22);
        size_t end = g32(a, 55) != 0 ? g32(a, 55) : a.size();
        return read_rows(a, after_descs(a, n), end, n, level);
    }
    // A new statement prepared (not executed) with the text.
    int32_t prepare(const std::string& sql)
    {
        int32_t st = c.alloc_stmt();
        Bytes a = c.call(prepare_req(st, sql, false));
        EXPECT_EQ(rc_of(a), 0) << sql << ": " << (rc_of(a) != 0 ? error_text(a) : "");
        return st;
    }
    // The whole value of a LOB, read back in pieces of 32,768 bytes (or 100 pieces at most).
    Bytes read_all(const LobRef& ref, uint64_t row, const LobCtx& ctx = LobCtx())
    {
        Bytes back;
        for (int i = 0; i < 100; ++i) {
            Bytes a = c.call(lob_read_req(ref, ctx, (int64_t)back.size(), 32768, 0, 0, 0, row));
            if (rc_of(a) == 100)
                break;
            EXPECT_EQ(rc_of(a), 0);
            if (rc_of(a) != 0)
                break;
            size_t at = ctx.len64 ? 83 : 79;
            back.insert(back.end(), a.begin() + (long)at, a.begin() + (long)(at + g32(a, 65)));
        }
        return back;
    }
};

// A peer with the options of options(), a logged-in client and one statement.
class SessionTest : public testing::Test {
  protected:
    void SetUp() override
    {
        peer_ = std::make_unique<Peer>(options());
        ASSERT_TRUE(peer_->ok());
        ASSERT_TRUE(c_.open(peer_->port()));
        s_ = c_.alloc_stmt();
        ASSERT_GT(s_, 0);
    }
    virtual rvi::peer::peer_options options() { return base_options(); }
    std::unique_ptr<Peer> peer_;
    Client c_;
    int32_t s_ = -1;
};

} // namespace peertest

#endif
