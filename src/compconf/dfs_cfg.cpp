/* The distributed-file-system client file: its record, handlers, initialiser and packed
 * form. */
#include "compconf/dfs_cfg.h"

#include "compconf/cfg_bytes.h"
#include "errlog/elog.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

extern "C" {
// Reads a client settings file into one process-wide record and converts that record to and from a
// packed byte form. The initialiser sets the defaults, then runs the generic reader, which hands
// section and key lines to the callbacks here. A section only raises the RS count, and the host
// and port lines after it fill the newest slot, while the other settings apply to the whole
// record. Packing and unpacking must agree field by field on order and width. All entry points
// share the record without a lock, so callers must keep loading, unpacking and clearing apart from
// readers.
dfs_cfg_rec dfs_cfg_sys;
}

namespace {

// The enum below counts up from 248 to 255, so both bounds must move with it whenever a key is
// added or renumbered.
constexpr int32_t kFirstKey = 248; // DFS_HOST; the eight keys follow in table order
constexpr int32_t kLastKey = 255;
// Longest value text for any key, without the terminator; it also sizes the number buffer in
// dfs_cfg_add_value, while hosts have the tighter limit DFS_HOST_MAX.
constexpr size_t kValueMax = 128;

enum Key { host = 248, port, copy_num, trace, hb_interval, switch_times, switch_interval, read_copy_num };

bool is_dfs_key(int32_t no)
{
    return no >= kFirstKey && no <= kLastKey;
}

int32_t refuse(const char* msg)
{
    aq_fprintf_inner(stderr, "%s", msg);
    return INI_OTHER_ERR_VALUE;
}

/* The RS that host and port lines fill; a line before any section opens RS 0. */
int32_t current_rs(dfs_cfg_rec* rec)
{
    // A port line ahead of the first section raises the count from 0 to 1 and lands in slot 0; a
    // section that follows raises it to 2 and fills slot 1.
    if (rec->rs_count == 0)
        rec->rs_count = 1;
    // A count raised past the limit has already failed the read; never index past it.
    return rec->rs_count <= DFS_RS_MAX ? rec->rs_count - 1 : -1;
}

// Indexes the key table directly, so the caller must have checked the number with is_dfs_key.
int32_t apply_int(dfs_cfg_rec* rec, int32_t no, uint64_t v)
{
    const other_ini_item& item = other_ini_alter_array[no];
    // This key alone does not stop the read when it is out of range: the value becomes 10 and
    // loading goes on.
    if (no == read_copy_num) {
        rec->read_copy_num = v >= item.min && v <= item.max ? static_cast<int32_t>(v) : 10;
        return 0;
    }
    // The narrowing casts below rely on this test, so a table maximum must never exceed what the
    // matching record field can hold.
    if (v < item.min || v > item.max) {
        char msg[64];
        snprintf(msg, sizeof msg, "Invalid %s value!\n", item.name);
        return refuse(msg);
    }
    switch (no) {
    case port: {
        int32_t rs = current_rs(rec);
        if (rs < 0)
            return INI_OTHER_ERR_VALUE;
        rec->ports[rs] = static_cast<uint16_t>(v);
        return 0;
    }
    case copy_num:
        rec->copy_num = static_cast<uint16_t>(v);
        return 0;
    case trace:
        rec->trace = static_cast<int32_t>(v);
        return 0;
    case hb_interval:
        rec->hb_interval = static_cast<uint32_t>(v);
        return 0;
    case switch_times:
        rec->switch_times = static_cast<int32_t>(v);
        return 0;
    case switch_interval:
        rec->switch_interval = static_cast<int32_t>(v);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

// Sets just the fields whose default is not zero. The RS count, hosts, ports and trace keep what
// they held, so a repeated load expects dfs_cfg_sys_deinit first.
void set_defaults(dfs_cfg_rec* rec)
{
    rec->copy_num = 3;
    rec->hb_interval = 60;
    rec->switch_times = 5;
    rec->switch_interval = 2000;
    rec->read_copy_num = 1;
}

/* The generic reader's calls: its target is the record the handlers fill. */
dfs_cfg_rec* target_of(ini_other_ctx* ctx)
{
    return ctx != nullptr ? static_cast<dfs_cfg_rec*>(ctx->target) : nullptr;
}

int32_t dfs_section(ini_other_ctx* ctx, const char* name)
{
    return dfs_node_create(target_of(ctx), name);
}

int32_t dfs_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    return dfs_cfg_add_value(target_of(ctx), key, value);
}

} // namespace

extern "C" {

dfs_cfg_rec* dfs_cfg_sys_get(void)
{
    return &dfs_cfg_sys;
}

// The section name is checked but not stored; an RS is known only by its position in the file.
int32_t dfs_node_create(dfs_cfg_rec* rec, const char* name)
{
    if (rec == nullptr)
        rec = &dfs_cfg_sys;
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > INI_OTHER_SECTION_MAX) {
        const char msg[] = "Invalid [drs_name], empty or length more than 128!\n";
        aq_fprintf_inner(stderr, "%s", msg);
        elog_report_ex(ELOG_ERROR, "%s", msg);
        return INI_OTHER_ERR_VALUE;
    }
    // The count stops at its maximum instead of wrapping to 0, which would make slots valid again.
    // After a fourth section it is 4, and current_rs then returns -1 for host and port lines.
    if (rec->rs_count < UINT16_MAX)
        rec->rs_count++;
    if (rec->rs_count > DFS_RS_MAX) {
        const char fmt[] = "Too many RS configured, should not be more than %d\n";
        aq_fprintf_inner(stderr, fmt, DFS_RS_MAX);
        elog_report_ex(ELOG_ERROR, fmt, DFS_RS_MAX);
        return INI_OTHER_ERR_VALUE;
    }
    return 0;
}

int32_t dfs_cfg_add_value(dfs_cfg_rec* rec, const char* key, const char* value)
{
    int32_t no = ini_get_other_ini_array_index(key);
    // Without a record the key is judged before the value, so a foreign or unknown key is reported
    // as a bad file. With a record, an empty or overlong value is refused first, whatever the key.
    if (rec == nullptr) {
        if (!is_dfs_key(no)) {
            aq_fprintf_inner(stderr, "Invalid [cfg_name] or the file contains unrecognized characters!\n");
            return INI_OTHER_ERR_FILE;
        }
        rec = &dfs_cfg_sys;
    }
    size_t n = value != nullptr ? strlen(value) : 0;
    if (n == 0 || n > kValueMax)
        return INI_OTHER_ERR_VALUE;
    if (no < 0) {
        aq_fprintf_inner(stderr, "Invalid para:[%s]\n", key != nullptr ? key : "");
        return INI_OTHER_ERR_KEY;
    }
    // The key exists in the shared table but belongs to another component; it is refused without a
    // console line.
    if (!is_dfs_key(no))
        return INI_OTHER_ERR_KEY;
    if (no == host) {
        if (n > DFS_HOST_MAX)
            return refuse("Invalid DFS_HOST value!\n");
        int32_t rs = current_rs(rec);
        if (rs < 0)
            return INI_OTHER_ERR_VALUE;
        // The whole field is replaced, so that a shorter second host leaves no tail behind.
        memset(rec->hosts[rs], 0, sizeof rec->hosts[rs]);
        // At most 64 characters go into the 65-byte field, so the last zero from the clearing
        // above ends the text.
        memcpy(rec->hosts[rs], value, n);
        return 0;
    }
    char text[kValueMax + 1];
    memcpy(text, value, n + 1);
    uint64_t v = 0;
    if (ini_is_integer(text) == 0 || ini_str_to_uint(text, INI_NUM_AUTO, &v) != INI_NUM_OK)
        return INI_OTHER_ERR_VALUE;
    return apply_int(rec, no, v);
}

int32_t dfs_cfg_sys_init(const char* path)
{
    static const ini_other_ops ops{dfs_section, dfs_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_DFS, ops, nullptr);
    char built[512];
    if (path == nullptr) {
        const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
        snprintf(built, sizeof built, "%s/%s", dir != nullptr ? dir : "", "zvdfs.ini");
        path = built;
    }
    // Defaults go in before the read, so that lines in the file override them.
    set_defaults(&dfs_cfg_sys);
    int32_t rc = ini_read_other_info_for_posix_low(nullptr, path, INI_OTHER_DFS, &dfs_cfg_sys);
    if (rc < 0) {
        // This wipes the defaults as well; with an RS count of 0, dfs_cfg_sys_pack then writes
        // nothing.
        memset(&dfs_cfg_sys, 0, sizeof dfs_cfg_sys);
        return rc;
    }
    // Reached with 0 only if the file had no section, host or port line; a file that sets just the
    // copy number still gets the default server.
    if (dfs_cfg_sys.rs_count == 0) {
        dfs_cfg_sys.rs_count = 1;
        memcpy(dfs_cfg_sys.hosts[0], DFS_DEFAULT_HOST, sizeof DFS_DEFAULT_HOST);
        dfs_cfg_sys.ports[0] = DFS_DEFAULT_PORT;
    }
    return 0;
}

void dfs_cfg_sys_deinit(void)
{
    memset(&dfs_cfg_sys, 0, sizeof dfs_cfg_sys);
}

// The caller guarantees the buffer size, as no length is passed. The fixed part takes
// 2+4+4+4+4+2+2 = 22 bytes, and each RS adds its host, a zero byte and a 2-byte port. A record
// with only the default server thus takes 22+9+1+2 = 34 bytes.
uint32_t dfs_cfg_sys_pack(uint8_t* buf)
{
    const dfs_cfg_rec& rec = dfs_cfg_sys;
    if (buf == nullptr || rec.rs_count == 0 || rec.rs_count > DFS_RS_MAX)
        return 0;
    rvi::compconf::ByteWriter w{buf};
    w.u16(rec.copy_num);
    w.u32(static_cast<uint32_t>(rec.trace));
    w.u32(rec.hb_interval);
    w.u32(static_cast<uint32_t>(rec.switch_times));
    w.u32(static_cast<uint32_t>(rec.switch_interval));
    w.u16(rec.rs_count);
    w.u16(static_cast<uint16_t>(rec.read_copy_num));
    for (uint16_t i = 0; i < rec.rs_count; i++) {
        w.bytes(rec.hosts[i], strnlen(rec.hosts[i], DFS_HOST_MAX));
        w.u8(0);
        w.u16(rec.ports[i]);
    }
    return static_cast<uint32_t>(w.p - buf);
}

int32_t dfs_cfg_sys_unpack_n(const uint8_t* buf, uint32_t len)
{
    if (buf == nullptr)
        return INI_OTHER_ERR_VALUE;
    // Decoded into a copy: a refused form leaves the record as it was.
    dfs_cfg_rec rec{};
    rvi::compconf::ByteReader r{buf, buf + len};
    rec.copy_num = r.u16();
    rec.trace = static_cast<int32_t>(r.u32());
    rec.hb_interval = r.u32();
    rec.switch_times = static_cast<int32_t>(r.u32());
    rec.switch_interval = static_cast<int32_t>(r.u32());
    rec.rs_count = r.u16();
    rec.read_copy_num = r.u16();
    // The count must be checked before the loop, because it indexes the fixed host and port
    // arrays.
    if (!r.ok || rec.rs_count > DFS_RS_MAX)
        return INI_OTHER_ERR_VALUE;
    for (uint16_t i = 0; i < rec.rs_count; i++) {
        r.cstr(rec.hosts[i], DFS_HOST_MAX);
        rec.ports[i] = r.u16();
    }
    if (!r.ok)
        return INI_OTHER_ERR_VALUE;
    dfs_cfg_sys = rec;
    return 0;
}

int32_t dfs_cfg_sys_unpack(const uint8_t* buf)
{
    // The bound is 22 + 3 * 67 = 223 bytes. A shorter form decodes too, since reading ends after
    // the number of servers its count gives.
    return dfs_cfg_sys_unpack_n(buf, DFS_PACK_MAX);
}

} // extern "C"
