/* The small component files' readers and decoders over arbitrary bytes: the first byte
 * picks what is fed (file readers get the rest as a file's content, decoders get it as a
 * byte form with its length); every result must be a known code and a record that was
 * read must hold its limits. */
#include "compconf/dbcrt_cfg.h"
#include "compconf/dfs_cfg.h"
#include "compconf/minit_cfg.h"
#include "compconf/mp_cfg.h"
#include "compconf/thrd_cfg.h"
#include "params/cfg_hook.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Runs after refused input too, so it walks all DFS_RS_MAX host slots, not just the first
// rs_count: a slot left half filled by a failed read must still be terminated.
void check_dfs_record()
{
    const dfs_cfg_rec& r = dfs_cfg_sys;
    fuzzmem::check(r.rs_count <= DFS_RS_MAX);
    for (int i = 0; i < DFS_RS_MAX; i++)
        fuzzmem::check(memchr(r.hosts[i], '\0', sizeof r.hosts[i]) != nullptr);
}

// Feeds a file to the reader, then sends an accepted record through pack and unpack, which must
// give back the same bytes.
void dfs_read(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    int32_t rc = dfs_cfg_sys_init(fuzzmem::path());
    fuzzmem::check(rc == 0 || rc == -803 || rc == -802 || rc == -104);
    check_dfs_record();
    if (rc == 0) {
        fuzzmem::check(dfs_cfg_sys.rs_count >= 1);
        uint8_t buf[DFS_PACK_MAX];
        uint32_t n = dfs_cfg_sys_pack(buf);
        fuzzmem::check(n >= DFS_PACK_FIXED && n <= DFS_PACK_MAX);
        // The unpack writes into the global record itself, so the copy is the only reference left.
        // The comparison spans the whole record, unused host slots included.
        dfs_cfg_rec before = dfs_cfg_sys;
        fuzzmem::check(dfs_cfg_sys_unpack_n(buf, n) == 0);
        fuzzmem::check(memcmp(&before, &dfs_cfg_sys, sizeof before) == 0);
    }
    // Reached after a refusal as well, because the record is global and outlives this input.
    dfs_cfg_sys_deinit();
}

void dfs_decode(const uint8_t* data, size_t size)
{
    int32_t rc = dfs_cfg_sys_unpack_n(data, static_cast<uint32_t>(size));
    fuzzmem::check(rc == 0 || rc == -803);
    check_dfs_record();
    dfs_cfg_sys_deinit();
}

// Like the dfs check, this covers every slot up to MP_INST_MAX whatever count says, so callers
// must pass a record whose unused slots hold terminated text.
void check_mp_record(const mp_cfg_rec& r)
{
    fuzzmem::check(r.count <= MP_INST_MAX);
    for (int i = 0; i < MP_INST_MAX; i++) {
        fuzzmem::check(memchr(r.insts[i].name, '\0', sizeof r.insts[i].name) != nullptr);
        fuzzmem::check(memchr(r.insts[i].host, '\0', sizeof r.insts[i].host) != nullptr);
    }
}

void mp_read(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    int32_t rc = mp_cfg_sys_init(nullptr, fuzzmem::path());
    fuzzmem::check(rc == 0 || rc == -801 || rc == -802 || rc == -803 || rc == -840 || rc == -2129 ||
                   rc == -2206);
    check_mp_record(mp_cfg_sys);
    if (rc == 0) {
        uint8_t buf[MP_ENCODE_MAX];
        uint32_t n = mp_cfg_sys_encode(&mp_cfg_sys, buf);
        fuzzmem::check(n >= 6 && n <= MP_ENCODE_MAX);
        // Decoded into a separate record so that the global one stays intact for the count
        // comparison.
        mp_cfg_rec back{};
        fuzzmem::check(mp_cfg_sys_decode_n(&back, buf, n) == 0);
        fuzzmem::check(back.count == mp_cfg_sys.count);
    }
}

void mp_decode(const uint8_t* data, size_t size)
{
    // Zeroed first: check_mp_record also reads slots that a refused decode may never have reached.
    mp_cfg_rec rec{};
    int32_t rc = mp_cfg_sys_decode_n(&rec, data, static_cast<uint32_t>(size));
    fuzzmem::check(rc == 0 || rc == -803);
    check_mp_record(rec);
}

void thrd_read(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    ini_set_value(INI_P_ZVTHRD_INI, 1);
    int32_t rc = zvthd_cpu_cfg_sys_init(nullptr, fuzzmem::path());
    fuzzmem::check(rc == 0 || rc == -803);
    if (rc == 0) {
        fuzzmem::check(zvthd_cpu_cfg_sys.cpu_num >= 1);
        // After a successful read each mapped name must have a node, whatever the file contained.
        for (const auto& name : zvthd_name_map) {
            const zvthd_cpu_node* node = zvthd_cpu_cfg_find_hash_node(name);
            fuzzmem::check(node != nullptr);
            int32_t core = zvthd_cpu_cfg_find_seq_next(name);
            // An unbound node must yield -1. A bound one must yield a core in its inclusive range:
            // with cpu_num 4, a range of 1..3 may give 1, 2 or 3, while a last of 4 fails.
            if (node->first == ZVTHD_UNBOUND)
                fuzzmem::check(core == -1);
            else
                fuzzmem::check(core >= node->first && core <= node->last &&
                               node->last < zvthd_cpu_cfg_sys.cpu_num);
        }
    }
    zvthd_cpu_cfg_sys_destory(nullptr);
}

void minit_read(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    int32_t rc = minit_cfg_sys_init(nullptr, fuzzmem::path());
    fuzzmem::check(rc == 0 || rc == -104 || rc == -801 || rc == -802 || rc == -803 || rc == -840 ||
                   rc == -860);
    // A refusal must leave nothing behind, even when it comes after some instances were parsed.
    if (rc != 0) {
        fuzzmem::check(minit_cfg_sys.count == 0 && minit_cfg_sys.first == nullptr);
    } else {
        int32_t n = 0;
        // Counting by the links shows that the list and its stored count agree.
        for (const minit_inst* i = minit_cfg_sys.first; i != nullptr; i = i->next) {
            n++;
            fuzzmem::check(i->standby_count <= MINIT_STANDBY_MAX);
        }
        fuzzmem::check(n == minit_cfg_sys.count && n >= 1);
    }
    minit_cfg_sys_destroy();
}

// Reached both through the dbcrt_config hook and as the parser's argument, so both routes see one
// record.
init_ctl_cfg g_dbcrt;

// Checks the form of each option text handed to the hook and lets the input choose the outcome:
// "!A=1" returns -9999, "A=1" returns 0. That is why dbcrt_read accepts -9999 as a known code.
int32_t dbcrt_option(void*, const char* text)
{
    fuzzmem::check(text != nullptr && strchr(text, '=') != nullptr && strlen(text) <= 1001);
    return text[0] == '!' ? -9999 : 0;
}

void* dbcrt_config()
{
    return &g_dbcrt;
}

/* The control file only: validation makes directories, which a fuzz run must not. */
void dbcrt_read(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    global_cfg_hook.dbc_option = dbcrt_option;
    global_cfg_hook.dbc_config = dbcrt_config;
    // The record is static, so it is set up afresh to keep one input's nodes out of the next.
    init_ctl_cfg_init(&g_dbcrt);
    char msg[INIT_CTL_MSG_MAX];
    int32_t rc = init_ctl_cfg_parse(nullptr, &g_dbcrt, fuzzmem::path(), msg);
    fuzzmem::check(rc == 0 || rc == -9999 || rc == -2206 || rc == -801 || rc == -840 || rc == -803);
    // Holds after a failed parse too; -1 is the one value allowed that is not a node index.
    fuzzmem::check(g_dbcrt.last_node >= -1 && g_dbcrt.last_node < INIT_CTL_NODE_MAX);
    // Clears the whole hook table, since later inputs in this process may go to the other readers.
    global_cfg_hook = cfg_hook{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The selector byte must exist. An input of one byte goes on, with empty content for the
    // chosen reader.
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    // A first byte of 9 leaves 2 and runs mp_read; a remainder of 6 falls to the default.
    switch (data[0] % 7) {
    case 0:
        dfs_read(rest, n);
        break;
    case 1:
        dfs_decode(rest, n);
        break;
    case 2:
        mp_read(rest, n);
        break;
    case 3:
        mp_decode(rest, n);
        break;
    case 4:
        thrd_read(rest, n);
        break;
    case 5:
        minit_read(rest, n);
        break;
    default:
        dbcrt_read(rest, n);
        break;
    }
    return 0;
}
