// Random bytes as a LOB, BFILE, data-at-execution or add-batch request to the protocol peer, in every
// layout the login's LOB settings give those requests.  Layout of the input: a control byte (bits
// 0-3 the command, 4-5 the protocol level 8, 9 or 10, bit 6 8-byte LOB lengths, bit 7 the LOB
// descriptor form), a second byte (bit 0 answer it in a session, bits 1-2 the statement, bit 3
// continue after row errors), eight bytes for header bytes 20 to 27, then the body.
// Checks: the reader answers 0 or one of its codes; every byte field of a request it accepts lies
// inside the frame, the rows of an execute request walk again cell by cell, a get-data array holds
// the entries it counts; and a logged-in session holding LOBs of a table, a stream, PUT_DATA pieces,
// a prepared insert and update and the canned procedure answers a frame the reader takes with a
// well-formed frame.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <sqlite3.h>

#include "peer/peer_request.h"
#include "peer/peer_session.h"
#include "peer_fuzz.h"
#include "tests/support/scratch_dir.h"

using namespace rvi::peer;

namespace {

peer_options g_opt[3][2][2]; /* by level (8, 9, 10), 8-byte lengths, descriptor form */
sqlite3* g_model;             /* the database every session starts from: table t, two rows */

const uint16_t k_cmds[] = {cmd_get_lob_len,  cmd_get_lob_data, cmd_get_lob_data, cmd_set_lob_data,
                           cmd_lob_truncate, cmd_get_data,     cmd_get_data_arr, cmd_put_data,
                           cmd_put_data2,    cmd_pre_exec,     cmd_clear_blob,   cmd_execute2,
                           cmd_execute,      cmd_set_lob_data, cmd_get_lob_data, cmd_put_data2};

/* True when the reader takes the frame. */
bool check_parse(const std::vector<uint8_t>& f, const peer_parse_ctx& ctx)
{
    peer_request r;
    const char* why = nullptr;
    int32_t code = peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why, ctx);
    if (code != 0 && code != err_bad_msg && code != err_param_type)
        abort();
    if (why == nullptr)
        abort();
    if (code != 0)
        return false;
    const uint8_t* p = f.data();
    size_t n = f.size();
    for (const bytes_ref& b : {r.lob.piece, r.lob.rowid, r.bfile_read.dir, r.bfile_read.file, r.put.desc,
                               r.put.piece, r.execute.row_data})
        peer_fuzz::inside(b, p, n);
    if (r.lob.rowid.p != nullptr && r.lob.rowid.n != (ctx.level >= 9 ? 12u : 8u))
        abort();
    if (r.put.desc.p != nullptr && r.put.desc.n != peer_stream_desc_len(r.put.desc.p[0]))
        abort();
    if (r.cmd == cmd_get_data_arr && (f.size() - 64) != r.lob_arr.entries.size() * get_data_arr_entry)
        abort();
    if (r.cmd == cmd_get_lob_data && r.bfile && (r.bfile_read.length <= 0 || r.bfile_read.length > 31616))
        abort();
    if (r.cmd == cmd_execute || r.cmd == cmd_execute2)
        peer_fuzz::check_rows(r.execute, p, n);
    return true;
}

void must(peer_session* s, const std::vector<uint8_t>& f)
{
    wire_buf ans;
    if (peer_session_handle(s, f.data(), (uint32_t)f.size(), &ans) != act_send || ans.size() < 64)
        abort();
    int32_t rc = 0;
    memcpy(&rc, &ans[10], 4);
    if (rc < 0)
        abort();
}

void run_session(const peer_options* o, int32_t stmt, const std::vector<uint8_t>& f)
{
    peer_session s;
    peer_fuzz::enter(&s, o, "file:/rvi_peer_fuzz_lob?vfs=memdb");
    // The table and its rows copied from the database made once: running the script for every
    // input took a large part of the time.
    sqlite3_backup* copy = sqlite3_backup_init(s.db, "main", g_model, "main");
    if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE || sqlite3_backup_finish(copy) != SQLITE_OK)
        abort();
    for (int32_t id = 1; id <= 4; ++id)
        s.stmts[id].id = id;
    s.next_stmt = 5;
    must(&s, peer_fuzz::frame(cmd_prepare, 2, "select id, b, c, f from t", true)); /* LOBs 1 to 4 */
    must(&s, peer_fuzz::frame(cmd_prepare, 1, "insert into t(id, b, c) values(?, ?, ?)", false));
    must(&s, peer_fuzz::frame(cmd_prepare, 3, "call rvi_proc(?, ?)", false));
    must(&s, peer_fuzz::frame(cmd_prepare, 4, "update t set b = ? where id = ?", false));
    /* A piece kept for parameter 2 of the insert, and a stream (LOB 5) of it. */
    std::vector<uint8_t> pd = peer_fuzz::frame(cmd_put_data, 1, nullptr, false);
    pd[20] = 2;
    const uint8_t piece[] = {3, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    pd.insert(pd.end(), piece, piece + sizeof piece);
    pd[6] = (uint8_t)(pd.size() - 64);
    must(&s, pd);
    std::vector<uint8_t> p2 = peer_fuzz::frame(cmd_put_data2, 1, nullptr, false);
    p2[20] = 2;
    const uint8_t head[] = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,   0,
                            0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    p2.insert(p2.end(), head, head + sizeof head);
    p2.insert(p2.end(), piece, piece + sizeof piece);
    p2[6] = (uint8_t)(p2.size() - 64);
    must(&s, p2);
    std::vector<uint8_t> g = f;
    memcpy(&g[0], &stmt, 4);
    wire_buf ans;
    peer_action act = peer_session_handle(&s, g.data(), (uint32_t)g.size(), &ans);
    peer_fuzz::check_answer(act, ans);
    peer_session_free(&s);
}

sqlite3* make_model()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "create table t(id integer primary key, b blob, c text, f bfile);"
                     "insert into t values(1, x'0102', 'h\xC3\xA9llo', 'D:a.bin'), (2, zeroblob(300), 'xyz', 'D:b');",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        abort();
    return db;
}

} // namespace

// A session input makes and frees about a thousand blocks (SQLite's pages and statements, some
// 0.3 MB).  ASan's default quarantine of 256 MB kept the process at 450 MB and every input on cold
// memory; 32 MB still holds the blocks of a hundred inputs, so a use after free within an input
// is caught as before, at a third of the memory and a faster rate.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const std::string dir_path = rvi_scratch::scratch_dir("rvi_fuzz_bfile");
    const char* dir = dir_path.c_str();
    if (dir_path.empty())
        abort();
    std::string a = std::string(dir) + "/a.bin";
    FILE* fp = fopen(a.c_str(), "wb");
    if (fp == nullptr)
        abort();
    for (int i = 0; i < 200; ++i)
        fputc(i, fp);
    fclose(fp);
    g_model = make_model();
    for (int l = 0; l < 3; ++l)
        for (int w = 0; w < 2; ++w)
            for (int d = 0; d < 2; ++d) {
                peer_options& o = g_opt[l][w][d];
                peer_fuzz::init_options(&o);
                o.level = (uint16_t)(8 + l);
                o.lob_len64 = (uint8_t)w;
                o.lob_fmt = (uint8_t)d;
                o.lob_columns = true;
                o.lob_inrow = 16;
                o.max_lob_bytes = 1u << 20;
                o.bfile_dirs.emplace_back("D", dir);
            }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    uint8_t ctl = data[0];
    uint8_t run = data[1];
    int lvl = (ctl >> 4) & 3;
    if (lvl == 3)
        lvl = 1;
    const peer_options* o = &g_opt[lvl][(ctl >> 6) & 1][(ctl >> 7) & 1];
    peer_parse_ctx ctx;
    ctx.level = o->level;
    ctx.lob_len64 = o->lob_len64;
    ctx.lob_fmt = o->lob_fmt;
    std::vector<uint8_t> f(64, 0);
    uint16_t cmd = k_cmds[ctl & 15];
    memcpy(&f[4], &cmd, 2);
    int32_t stmt = ((run >> 1) & 3) + 1;
    memcpy(&f[0], &stmt, 4);
    memcpy(&f[20], data + 2, 8);
    if (cmd == cmd_get_lob_data && (ctl & 15) == 2)
        f[20] = 1; /* the BFILE form */
    if (cmd == cmd_execute || cmd == cmd_execute2)
        f[49] = (run >> 3) & 1;
    f.insert(f.end(), data + 10, data + size);
    uint32_t body = (uint32_t)(f.size() - 64);
    memcpy(&f[6], &body, 4);
    // A frame the reader refuses gets the same error answer from any session, whatever it holds
    // (the session answers it before looking at its state): only the frames it takes are worth
    // the session's set-up, which costs far more than the rest of an input.
    if (check_parse(f, ctx) && (run & 1) != 0)
        run_session(o, stmt, f);
    return 0;
}
