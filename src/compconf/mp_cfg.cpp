/* The MP list: record, reader call-backs, lookups, run-time replacement and byte form. */
#include "compconf/mp_cfg.h"

#include "comm/ipaddr.h"
#include "compconf/cfg_bytes.h"
#include "compconf/cfg_text.h"
#include "errlog/elog.h"
#include "params/ini_line.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

extern "C" {
// Keeps the process-wide MP list and converts it between mp.ini, memory and a byte form. The
// generic reader calls on_section and on_key while mp_cfg_sys_init runs; a section appends an
// instance, and the host and port keys that follow go to the last one appended. At run time
// mp_cfg_sys_refresh swaps in a whole record under the parameter lock, and mp_cfg_sys_get2 copies
// it out under the same lock. The other accessors take no lock and hand out values or pointers
// from the live record. Encode and decode work only on records the caller passes in.
mp_cfg_rec mp_cfg_sys;
}

namespace {

// Positions that ini_get_other_ini_array_index returns for the three MP keys; they must stay in
// step with that shared key table, or values land in the wrong field.
constexpr int32_t kHostKey = 256;
constexpr int32_t kPortKey = 257;
constexpr int32_t kReconnKey = 258;

using rvi::compconf::refuse_line;

// The context only supplies the path for the refusal messages; the instance itself goes into
// mp_cfg_sys.
int32_t on_section(ini_other_ctx* ctx, const char* name)
{
    return mp_cfg_inst_create(name, ctx != nullptr ? ctx->path : nullptr);
}

int32_t on_key(ini_other_ctx*, const char* key, const char* value)
{
    return mp_cfg_add_value(key, value);
}

void config_file_path(char* out, size_t size)
{
    const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
    snprintf(out, size, "%s/%s", dir != nullptr ? dir : "", "mp.ini");
}

} // namespace

extern "C" {

// Registers the call-backs first, because the read dispatches through them, then empties the
// record so that a repeated call does not append to the old list. A positive reader result is
// folded to 0; after a negative one the record keeps what was read up to that point.
int32_t mp_cfg_sys_init(exec_env* env, const char* path)
{
    static const ini_other_ops ops{on_section, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_MP, ops, nullptr);
    memset(&mp_cfg_sys, 0, sizeof mp_cfg_sys);
    mp_cfg_sys.reconn_timeout = MP_RECONN_UNSET;
    char file[MP_VALUE_MAX + 1];
    if (path != nullptr)
        snprintf(file, sizeof file, "%s", path);
    else
        config_file_path(file, sizeof file);
    int32_t rc = ini_read_other_info_for_posix_low(env, file, INI_OTHER_MP, &mp_cfg_sys);
    return rc < 0 ? rc : 0;
}

// Appends a named, otherwise zeroed instance, which then is the current one for the keys that
// follow. The checks run before count changes, so a refused section leaves the list as it was.
int32_t mp_cfg_inst_create(const char* name, const char* path)
{
    const char* where = path != nullptr ? path : "";
    char line[MP_NAME_MAX + 512];
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > MP_NAME_MAX) {
        snprintf(line, sizeof line, "[subname] is error in %s.\n", where);
        refuse_line(line);
        return INI_OTHER_ERR_SECTION;
    }
    if (mp_cfg_sys.count >= MP_INST_MAX) {
        snprintf(line, sizeof line, "Too many mp config in %s.\n", where);
        refuse_line(line);
        return MP_ERR_COUNT;
    }
    // Flag 1 lets an unnamed instance match any name. If a host or port key came before the first
    // section, slot 0 is unnamed and every later section is refused here as repeated.
    if (mp_cfg_find_by_name_ex(&mp_cfg_sys, name, 1) != nullptr) {
        snprintf(line, sizeof line, "[%s] is duplicated in %s.\n", name, where);
        refuse_line(line);
        return INI_OTHER_ERR_REPEATED;
    }
    mp_cfg_inst* inst = &mp_cfg_sys.insts[mp_cfg_sys.count];
    mp_cfg_inst_init(inst);
    memcpy(inst->name, name, n + 1);
    mp_cfg_sys.count++;
    return 0;
}

// Stores one key of the file. Host and port go to the current instance, the reconnect timeout to
// the record as a whole, so the timeout may stand before the first section without creating an
// instance.
int32_t mp_cfg_add_value(const char* key, const char* value)
{
    size_t n = value != nullptr ? strlen(value) : 0;
    if (value == nullptr || n > MP_VALUE_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    if (no == kHostKey) {
        mp_cfg_inst* inst = mp_cfg_get_curr_inst();
        char host[MP_VALUE_MAX + 1];
        // The buffer takes the longest accepted value whole, so the length check below sees the
        // host uncut and without IPv6 brackets: a bracketed valid address may be 66 characters
        // long and still fit.
        mp_cfg_ipv6_format(value, static_cast<uint32_t>(n), host, sizeof host);
        // The field holds 64 characters: a longer host is refused, never cut or overrun.
        if (strlen(host) > MP_HOST_MAX) {
            aq_fprintf_inner(stderr, "Invalid MP_HOST value!\n");
            return INI_OTHER_ERR_VALUE;
        }
        memset(inst->host, 0, sizeof inst->host);
        memcpy(inst->host, host, strlen(host));
        return 0;
    }
    if (no != kPortKey && no != kReconnKey)
        return INI_OTHER_ERR_KEY;
    char text[MP_VALUE_MAX + 1];
    memcpy(text, value, n + 1);
    uint64_t v = 0;
    if (ini_is_integer(text) == 0 || ini_str_to_uint(text, INI_NUM_AUTO, &v) != INI_NUM_OK)
        return INI_OTHER_ERR_VALUE;
    if (no == kPortKey) {
        // Both ends are accepted: 1024 and 65534 pass, 1023 and 65535 do not.
        if (v < 1024 || v > 65534)
            return MP_ERR_PORT;
        mp_cfg_get_curr_inst()->port = static_cast<uint16_t>(v);
        return 0;
    }
    if (v > UINT32_MAX)
        return INI_OTHER_ERR_VALUE;
    // A timeout of 0 is raised to 1, the same rule the decoder applies.
    mp_cfg_sys.reconn_timeout = v == 0 ? 1u : static_cast<uint32_t>(v);
    return 0;
}

// Returns the instance being filled, the last one appended. On an empty list it first creates an
// unnamed one, so the result is never null, but a mere query can raise count from 0 to 1.
mp_cfg_inst* mp_cfg_get_curr_inst(void)
{
    if (mp_cfg_sys.count == 0) {
        mp_cfg_inst_init(&mp_cfg_sys.insts[0]);
        mp_cfg_sys.count = 1;
    }
    return &mp_cfg_sys.insts[mp_cfg_sys.count - 1];
}

mp_cfg_inst* mp_cfg_get(uint32_t index)
{
    return index < mp_cfg_sys.count ? &mp_cfg_sys.insts[index] : nullptr;
}

// Scans in list order without regard to ASCII case. The count is capped at the array size, so a
// record with a larger count is not read past its end.
mp_cfg_inst* mp_cfg_find_by_name_ex(mp_cfg_rec* rec, const char* name, int32_t flag)
{
    if (rec == nullptr || name == nullptr)
        return nullptr;
    uint32_t count = rec->count <= MP_INST_MAX ? rec->count : MP_INST_MAX;
    for (uint32_t i = 0; i < count; i++) {
        mp_cfg_inst* inst = &rec->insts[i];
        // An unnamed instance ends the scan: with a flag it stands for whatever name was asked,
        // without one nothing after it is looked at. Named entries before it still win.
        if (inst->name[0] == '\0')
            return flag != 0 ? inst : nullptr;
        if (utl_ascii_casecmp(inst->name, name) == 0)
            return inst;
    }
    return nullptr;
}

mp_cfg_inst* mp_cfg_find_by_name(const char* name)
{
    return mp_cfg_find_by_name_ex(&mp_cfg_sys, name, 1);
}

uint32_t mp_cfg_get_reconn_timeout(void)
{
    return mp_cfg_sys.reconn_timeout;
}

mp_cfg_rec* mp_cfg_sys_get(void)
{
    return &mp_cfg_sys;
}

// Copies under the lock that mp_cfg_sys_refresh holds while it replaces the record, so the caller
// gets the old list or the new one, not a mixture.
void mp_cfg_sys_get2(exec_env*, mp_cfg_rec* target)
{
    if (target == nullptr)
        return;
    ini_enter();
    *target = mp_cfg_sys;
    ini_leave();
}

// Replaces the running list and, with write_flag set, rewrites mp.ini in the same locked stretch,
// so file and record change together for others that take the lock. The record is already replaced
// when the file is opened: a result of MP_ERR_CREATE means the new list is in force but not saved.
int32_t mp_cfg_sys_refresh(exec_env* env, const mp_cfg_rec* rec, int32_t write_flag)
{
    static const char fn[] = "mp_cfg_sys_refresh";
    if (rec == nullptr || rec->count > MP_INST_MAX) {
        zverr_stk_push(env, INI_OTHER_ERR_VALUE, fn);
        return INI_OTHER_ERR_VALUE;
    }
    // A name no section header holds, or a host with a line end, would not read back:
    // refused before the record or the file changes.
    for (uint32_t i = 0; write_flag != 0 && i < rec->count; i++) {
        if (!rvi::params::section_name_reads_back(rec->insts[i].name, MP_NAME_MAX) ||
            !rvi::params::value_can_be_written(rec->insts[i].host)) {
            zverr_stk_push(env, INI_OTHER_ERR_VALUE, fn);
            return INI_OTHER_ERR_VALUE;
        }
    }
    elog_report_print(ELOG_INFO, "mp_cfg_sys_refresh refresh mp.ini");
    int32_t rc = 0;
    char path[MP_VALUE_MAX + 1];
    if (write_flag != 0)
        config_file_path(path, sizeof path); // before the lock: the getter may take it too
    ini_enter();
    mp_cfg_sys = *rec;
    if (write_flag != 0) {
        FILE* f = fopen(path, "w");
        if (f == nullptr) {
            rc = MP_ERR_CREATE;
        } else {
            // The unset mark is not written, so a later read finds no timeout line and leaves the
            // value unset again. The line must precede the first section because it belongs to no
            // instance.
            if (mp_cfg_sys.reconn_timeout < MP_RECONN_UNSET)
                fprintf(f, "MP_RECONN_TIMEOUT       = %u\n", mp_cfg_sys.reconn_timeout);
            for (uint32_t i = 0; i < mp_cfg_sys.count; i++) {
                const mp_cfg_inst& inst = mp_cfg_sys.insts[i];
                char host[2 * MP_HOST_MAX + 3] = "";
                rvi::params::BoundedText h{host, sizeof host, 0};
                (void)rvi::params::append_line_value(h, inst.host); // quoted when it needs it
                fprintf(f, "\n[%s]\nMP_HOST                 = %s\nMP_PORT                 = %d\n", inst.name,
                        host, inst.port);
            }
            // A short write (a full disk) is a failed write, not a silently cut file.
            if (ferror(f) != 0)
                rc = MP_ERR_CREATE;
            // Buffered text may reach the disk only on closing, so a full disk can show up here
            // after ferror found nothing.
            if (fclose(f) != 0)
                rc = MP_ERR_CREATE;
        }
    }
    ini_leave();
    if (rc < 0)
        zverr_stk_push(env, rc, fn);
    return rc;
}

// Appends to a record of the caller's, without a duplicate check. The lengths are copied without
// the terminator; the zeroing in mp_cfg_inst_init supplies it.
int32_t mp_cfg_inst_create2(mp_cfg_rec* rec, const char* name, const char* host, uint16_t port)
{
    if (rec == nullptr || name == nullptr || host == nullptr)
        return INI_OTHER_ERR_VALUE;
    if (rec->count >= MP_INST_MAX)
        return MP_ERR_COUNT;
    size_t name_len = strlen(name);
    size_t host_len = strlen(host);
    if (name_len > MP_NAME_MAX || host_len > MP_HOST_MAX)
        return INI_OTHER_ERR_VALUE;
    mp_cfg_inst* inst = &rec->insts[rec->count];
    mp_cfg_inst_init(inst);
    memcpy(inst->name, name, name_len);
    memcpy(inst->host, host, host_len);
    inst->port = port;
    rec->count++;
    return 0;
}

void mp_cfg_inst_init(mp_cfg_inst* inst)
{
    if (inst != nullptr)
        memset(inst, 0, sizeof *inst);
}

// Layout: timeout in 4 bytes, count in 2, then per instance a 2-byte length and the name, a 2-byte
// length and the host, and 2 bytes of port. An instance "A" on "h1" takes 2+1+2+2+2 = 9 bytes, so
// a list of just that one is 15 bytes long.
uint32_t mp_cfg_sys_encode(const mp_cfg_rec* rec, uint8_t* buf)
{
    if (rec == nullptr || buf == nullptr)
        return 0;
    uint16_t count = rec->count <= MP_INST_MAX ? rec->count : MP_INST_MAX;
    rvi::compconf::ByteWriter w{buf};
    w.u32(rec->reconn_timeout);
    w.u16(count);
    for (uint16_t i = 0; i < count; i++) {
        const mp_cfg_inst& inst = rec->insts[i];
        size_t name_len = strnlen(inst.name, MP_NAME_MAX);
        size_t host_len = strnlen(inst.host, MP_HOST_MAX);
        w.u16(static_cast<uint16_t>(name_len));
        w.bytes(inst.name, name_len);
        w.u16(static_cast<uint16_t>(host_len));
        w.bytes(inst.host, host_len);
        w.u16(inst.port);
    }
    return static_cast<uint32_t>(w.p - buf);
}

int32_t mp_cfg_sys_decode_n(mp_cfg_rec* rec, const uint8_t* buf, uint32_t len)
{
    if (rec == nullptr || buf == nullptr)
        return INI_OTHER_ERR_VALUE;
    // Decoded into a copy: a refused form leaves the caller's record as it was.
    mp_cfg_rec out{};
    rvi::compconf::ByteReader r{buf, buf + len};
    out.reconn_timeout = r.u32();
    out.count = r.u16();
    // The count is checked before the loop, since it indexes the fixed array of instances.
    if (!r.ok || out.count > MP_INST_MAX)
        return INI_OTHER_ERR_VALUE;
    if (out.reconn_timeout == 0)
        out.reconn_timeout = 1;
    for (uint16_t i = 0; i < out.count && r.ok; i++) {
        mp_cfg_inst& inst = out.insts[i];
        r.text(inst.name, r.u16(), MP_NAME_MAX);
        r.text(inst.host, r.u16(), MP_HOST_MAX);
        inst.port = r.u16();
    }
    if (!r.ok)
        return INI_OTHER_ERR_VALUE;
    *rec = out;
    return 0;
}

int32_t mp_cfg_sys_decode(mp_cfg_rec* rec, const uint8_t* buf)
{
    return mp_cfg_sys_decode_n(rec, buf, MP_ENCODE_MAX);
}

// For "[::1]", 5 bytes long, the 3 inner characters are copied and validated, giving "::1" and 1.
// If validation fails, the copy is overwritten below with the original text, brackets included.
int32_t mp_cfg_ipv6_format(const char* text, uint32_t len, char* target, uint32_t capacity)
{
    if (target == nullptr || capacity == 0)
        return 0;
    target[0] = '\0';
    if (text == nullptr)
        return 0;
    if (len >= 2 && text[0] == '[' && text[len - 1] == ']' && len - 2 < capacity) {
        memcpy(target, text + 1, len - 2);
        target[len - 2] = '\0';
        if (ipv6_validate(target) == 1)
            return 1;
    }
    // Text that does not fit is cut to capacity - 1 characters, leaving room for the terminator.
    size_t n = len < capacity ? len : capacity - 1;
    memcpy(target, text, n);
    target[n] = '\0';
    return 0;
}

} // extern "C"
