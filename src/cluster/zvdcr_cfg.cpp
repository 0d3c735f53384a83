/* The registry daemon file: record, key handler, reader, startup-command classes and the
 * configuration text. */
#include "cluster/zvdcr_cfg.h"

#include "params/ini_line.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/str.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

extern "C" {
// Loads the registry daemon's settings into this one global record, checks them and turns them
// back into text. zvdcr_cfg_sys_init puts in the defaults, reads the file with on_key as the key
// handler, and classifies the two startup commands once all keys are in. Text values are copied by
// zvdcr_cfg_add_value; numbers are parsed, held against the key table's bounds and then stored.
// The getters and the text writer work on the same record without a lock, so loading has to be
// finished before they are used.
zvdcr_cfg_rec zvdcr_cfg_sys;
}

using rvi::util::copy_bounded;

namespace {

// The values are indexes into other_ini_alter_array, from 79 for the path to 100 for the last key,
// and must stay in step with that table. A new numeric key also needs a case in store_int and a
// line in the text writer.
enum Key {
    k_path = 79,
    k_mal_path,
    k_seqno,
    k_auto_open_check,
    k_asm_restart_itvl,
    k_db_restart_itvl,
    k_asm_startup_cmd,
    k_db_startup_cmd,
    k_asm_max_file_open,
    k_message_check,
    k_ipc_control,
    k_asm_trace_level,
    k_db_nread_check,
    k_zvstub_key,
    k_need_pre_load,
    k_au_pre_load_num,
    k_auto_rbl_time,
    k_link_check_ip,
    k_css_port,
    k_asm_port,
    k_check_css_active,
    k_crash_check_opt_count,
};

constexpr size_t kValueMax = ZVDCR_PATH_MAX;

// Gives a key missing from the file a recognisable value: an unset mark, a working default such as
// 60 seconds, or the zero of the memset. It wipes ini_path as well, so the path is stored after
// this call.
void set_initial(zvdcr_cfg_rec* r)
{
    memset(r, 0, sizeof *r);
    r->seqno = ZVDCR_UNSET_U8;
    r->auto_open_check = ZVDCR_UNSET_U32;
    r->asm_restart_itvl = 60;
    r->asm_max_file_open = ZVDCR_UNSET_U32;
    r->db_restart_itvl = 60;
    r->message_check = ZVDCR_UNSET_U8;
    r->ipc_control = 2;
    r->db_nread_check = ZVDCR_UNSET_U8;
    r->au_pre_load_num = ZVDCR_UNSET_U16;
    r->zvstub_key = ZVDCR_UNSET_U32;
    r->auto_rbl_time = ZVDCR_UNSET_U32;
}

// The message goes through "%s", so a percent sign in it is not taken as a conversion. Returning
// the code lets callers report and return in one statement.
int32_t refuse(const char* msg)
{
    aq_fprintf_inner(stderr, "%s", msg);
    return INI_OTHER_ERR_VALUE;
}

/* The range message of a key, formatted with the table's bounds where it names them. */
int32_t out_of_range(int32_t no, uint64_t v)
{
    const other_ini_item& it = other_ini_alter_array[no];
    char msg[128];
    switch (no) {
    case k_seqno:
        return refuse("ZVDCR_SEQNO must between 0 and 15!\n");
    case k_auto_open_check:
        return refuse("ZVDCR_AUTO_OPEN_CHECK must not less than 30 seconds!\n");
    case k_asm_restart_itvl:
    case k_db_restart_itvl:
    case k_auto_rbl_time:
        snprintf(msg, sizeof msg, "%s must between 0 and 86400!\n", it.name);
        return refuse(msg);
    case k_css_port:
    case k_asm_port:
        snprintf(msg, sizeof msg, "%s %llu is invalid!\n", it.name, static_cast<unsigned long long>(v));
        return refuse(msg);
    case k_zvstub_key:
        // Straight to standard error whatever the console switch says; the value itself
        // is never shown.
        fprintf(stderr, "%s must between %llu and %llu!\n", it.name, static_cast<unsigned long long>(it.min),
                static_cast<unsigned long long>(it.max));
        return INI_OTHER_ERR_VALUE;
    default:
        snprintf(msg, sizeof msg, "%s must between %llu and %llu!\n", it.name,
                 static_cast<unsigned long long>(it.min), static_cast<unsigned long long>(it.max));
        return refuse(msg);
    }
}

// The 32-bit limit comes first and holds for every key: 4294967296 is refused instead of becoming
// 0 in the cast of store_int. Within it, k_db_nread_check has no further bounds and the trace
// level accepts one special value besides the table's range.
bool in_range(int32_t no, uint64_t v)
{
    if (v > UINT32_MAX)
        return false;
    if (no == k_db_nread_check)
        return true;
    if (no == k_asm_trace_level && v == ZVDCR_ASM_TRACE_LEVEL_FULL)
        return true;
    const other_ini_item& it = other_ini_alter_array[no];
    return v >= it.min && v <= it.max;
}

// Narrows without checking, so v must have passed in_range for the same key.
void store_int(zvdcr_cfg_rec* r, int32_t no, uint64_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    switch (no) {
    case k_seqno:
        r->seqno = static_cast<uint8_t>(u);
        break;
    case k_auto_open_check:
        r->auto_open_check = u;
        break;
    case k_asm_restart_itvl:
        r->asm_restart_itvl = u;
        break;
    case k_db_restart_itvl:
        r->db_restart_itvl = u;
        break;
    case k_asm_max_file_open:
        r->asm_max_file_open = u;
        break;
    case k_message_check:
        r->message_check = u;
        break;
    case k_ipc_control:
        r->ipc_control = u;
        break;
    case k_asm_trace_level:
        r->asm_trace_level = u;
        break;
    case k_db_nread_check:
        r->db_nread_check = u;
        break;
    case k_zvstub_key:
        r->zvstub_key = u;
        break;
    case k_need_pre_load:
        r->need_pre_load = u;
        break;
    case k_au_pre_load_num:
        r->au_pre_load_num = static_cast<uint16_t>(u);
        break;
    case k_auto_rbl_time:
        r->auto_rbl_time = u;
        break;
    case k_css_port:
        r->css_port = static_cast<uint16_t>(u);
        break;
    case k_asm_port:
        r->asm_port = static_cast<uint16_t>(u);
        break;
    case k_check_css_active:
        r->check_css_active = u;
        break;
    case k_crash_check_opt_count:
        r->crash_check_opt_count = u;
        break;
    default:
        break;
    }
}

int32_t on_key(ini_other_ctx*, const char* key, const char* value)
{
    return zvdcr_cfg_add_value(key, value);
}

/* One line of the text: the key's write format with the value in place of its
 * conversion. */
void put_line(std::string& out, int32_t no, const std::string& value)
{
    const char* fmt = other_ini_alter_array[no].write_format;
    const char* pct = strchr(fmt, '%');
    // A format without a conversion is written as it stands and the value is dropped.
    if (pct == nullptr) {
        out += fmt;
        return;
    }
    // For a format such as "NAME = %llu\n", end moves over both l and the u, so the text before
    // the percent sign and the line end are kept around the value. The value is inserted as text
    // and needs no match with the conversion type.
    const char* end = pct + 1;
    while (*end == 'l' || *end == 'h')
        end++; // length modifiers, then the conversion itself
    if (*end != '\0')
        end++;
    out.append(fmt, pct);
    out += value;
    out += end;
}

void put_num(std::string& out, int32_t no, uint64_t v)
{
    put_line(out, no, std::to_string(v));
}

/* A text value in the form the reader gives back: quoted when it holds a comment mark,
 * starts with a quote or has a blank at an end (a command often does). */
void put_text(std::string& out, int32_t no, const char* value)
{
    std::string v;
    (void)rvi::params::append_line_value(v, value); // a value read from a line has no line end
    put_line(out, no, v);
}

// Gives the first match. Without one, *at is npos, so it may be used just after a true return.
bool has(const std::string& hay, const char* needle, size_t* at)
{
    size_t p = hay.find(needle);
    if (at != nullptr)
        *at = p;
    return p != std::string::npos;
}

// A name at the very end of the command has nothing after it and counts as not followed by a
// blank.
bool blank_after(const std::string& s, size_t at, size_t len)
{
    return at + len < s.size() && (s[at + len] == ' ' || s[at + len] == '\t');
}

// An empty command is valid: its restart interval becomes 0 and its type stays as it was. For
// other commands the type is stored even when it turns out invalid.
int32_t check_one(const char* cmd, uint32_t* itvl, uint32_t* type, const char* key)
{
    if (cmd[0] == '\0') {
        *itvl = 0;
        return 0;
    }
    *type = zvdcr_get_restart_type(cmd);
    if (*type == ZVDCR_RESTART_INVALID) {
        aq_fprintf_inner(stderr, "%s(%s) value is invalid!\n", key, cmd);
        return INI_OTHER_ERR_VALUE;
    }
    return 0;
}

} // namespace

extern "C" {

int32_t zvdcr_cfg_add_value(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr || strlen(value) > kValueMax)
        return INI_OTHER_ERR_VALUE;
    // The keys share one table with those of other files, so an index outside this file's stretch
    // is a key error, which callers can tell from a value error.
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < k_path || no > k_crash_check_opt_count)
        return INI_OTHER_ERR_KEY;
    zvdcr_cfg_rec* r = &zvdcr_cfg_sys;
    switch (no) {
    case k_path:
        copy_bounded(r->vav_path, value, sizeof r->vav_path - 1);
        return 0;
    case k_mal_path:
        copy_bounded(r->mal_path, value, sizeof r->mal_path - 1);
        return 0;
    case k_asm_startup_cmd:
        copy_bounded(r->asm_startup_cmd, value, sizeof r->asm_startup_cmd - 1);
        return 0;
    case k_db_startup_cmd:
        copy_bounded(r->db_startup_cmd, value, sizeof r->db_startup_cmd - 1);
        return 0;
    case k_link_check_ip:
        copy_bounded(r->link_check_ip, value, sizeof r->link_check_ip - 1);
        return 0;
    default:
        break;
    }
    // The length test at the top matches this buffer, so no digits are cut off here.
    char text[kValueMax + 1];
    copy_bounded(text, value, sizeof text - 1);
    uint64_t v = 0;
    if (ini_is_integer(text) == 0)
        return INI_OTHER_ERR_VALUE;
    // Base 0 as the strtoul family reads it: the digits up to the first that does not
    // belong to the base.
    if (ini_str_to_uint(text, INI_NUM_AUTO, &v) == INI_NUM_BAD)
        return INI_OTHER_ERR_VALUE;
    // The range is tested before the store, so a refused value leaves the earlier setting in
    // place; a repeated key with a good value overwrites it.
    if (!in_range(no, v))
        return out_of_range(no, v);
    store_int(r, no, v);
    return 0;
}

int32_t zvdcr_cfg_sys_init(exec_env* env, const char* path)
{
    static const ini_other_ops ops{nullptr, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_DCR, ops, nullptr);
    // The defaults must be in place before the read, because keys absent from the file are not
    // touched by it.
    set_initial(&zvdcr_cfg_sys);
    copy_bounded(zvdcr_cfg_sys.ini_path, path != nullptr ? path : "", sizeof zvdcr_cfg_sys.ini_path - 1);
    int32_t rc = ini_read_other_info_for_posix_low(env, path, INI_OTHER_DCR, &zvdcr_cfg_sys);
    if (rc < 0) {
        zvdcr_cfg_sys_destroy();
        return rc;
    }
    if (zvdcr_cfg_sys.vav_path[0] == '\0' || zvdcr_cfg_sys.seqno > 16)
        return INI_OTHER_ERR_FILE;
    // Runs after the whole file is read, since a command and its interval may come in either
    // order. A file without an ASM startup command ends with asm_restart_itvl at 0, even though
    // the default is 60.
    if (zvdcr_check_startup_arg() != 0) {
        zvdcr_cfg_sys_destroy();
        return INI_OTHER_ERR_VALUE;
    }
    return 0;
}

void zvdcr_cfg_sys_destroy(void)
{
    memset(&zvdcr_cfg_sys, 0, sizeof zvdcr_cfg_sys);
}

// Hands out the live record, so a later init or destroy changes what the caller sees.
zvdcr_cfg_rec* zvdcr_cfg_sys_get(void)
{
    return &zvdcr_cfg_sys;
}

// Returns the whole record, not the path; the caller takes vav_path from it.
zvdcr_cfg_rec* zvdcr_cfg_get_vav_path(void)
{
    return &zvdcr_cfg_sys;
}

int32_t zvdcr_cfg_get_vav_seqno(void)
{
    // An empty path means nothing is loaded. The test is needed because a cleared record has seqno
    // 0, which is also a valid number.
    return zvdcr_cfg_sys.vav_path[0] == '\0' ? -1 : zvdcr_cfg_sys.seqno;
}

uint32_t zvdcr_cfg_get_message_check(void)
{
    return zvdcr_cfg_sys.message_check == ZVDCR_UNSET_U8 ? 0 : zvdcr_cfg_sys.message_check;
}

uint32_t zvdcr_get_restart_type(const char* command)
{
    if (command == nullptr || command[0] == '\0')
        return ZVDCR_RESTART_INVALID;
    std::string up(command);
    for (char& c : up) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    // The order of the tests decides. "service" anywhere wins, even beside a program name; naming
    // both programs is invalid; one program name followed by a blank is direct, as in
    // "/bin/zvserver a.ini". The bare "/bin/zvserver", and a command with neither name, count as a
    // service.
    if (has(up, "SERVICE", nullptr))
        return ZVDCR_RESTART_SERVICE;
    size_t at = 0;
    if (has(up, "ZVSERVER", &at)) {
        if (has(up, "ZVASMSVR", nullptr))
            return ZVDCR_RESTART_INVALID;
        return blank_after(up, at, 8) ? ZVDCR_RESTART_DIRECT : ZVDCR_RESTART_SERVICE;
    }
    if (has(up, "ZVASMSVR", &at))
        return blank_after(up, at, 8) ? ZVDCR_RESTART_DIRECT : ZVDCR_RESTART_SERVICE;
    return ZVDCR_RESTART_SERVICE;
}

int32_t zvdcr_check_startup_arg(void)
{
    zvdcr_cfg_rec* r = &zvdcr_cfg_sys;
    if (check_one(r->asm_startup_cmd, &r->asm_restart_itvl, &r->asm_restart_type, "ZVDCR_ASM_STARTUP_CMD") !=
        0)
        return INI_OTHER_ERR_VALUE;
    return check_one(r->db_startup_cmd, &r->db_restart_itvl, &r->db_restart_type, "ZVDCR_DB_STARTUP_CMD");
}

// With 60 stored, a request for 90 stores and returns 95, while a request for 30 returns 30 and
// leaves 60 stored. The return value can therefore differ from the stored interval.
uint32_t zvdcr_db_restart_itvl_set(uint32_t seconds)
{
    if (zvdcr_cfg_sys.db_restart_itvl < seconds) {
        zvdcr_cfg_sys.db_restart_itvl = seconds + 5;
        return zvdcr_cfg_sys.db_restart_itvl;
    }
    return seconds;
}

int32_t zvdcr_cfg_sys_write_to_rec_cap(char* out, uint32_t cap)
{
    if (out == nullptr || cap == 0)
        return INI_OTHER_ERR_MEMORY;
    const zvdcr_cfg_rec& r = zvdcr_cfg_sys;
    // No exception leaves this C function: a text that cannot be built is no room.
    try {
        std::string t = rvi::params::kBannerDcr;
        put_text(t, k_path, r.vav_path);
        put_text(t, k_mal_path, r.mal_path);
        put_text(t, k_link_check_ip, r.link_check_ip);
        put_num(t, k_seqno, r.seqno);
        // Writing the unset mark as a number would turn "not set" into a setting on the next read,
        // so the line is left out.
        if (r.auto_open_check != ZVDCR_UNSET_U32)
            put_num(t, k_auto_open_check, r.auto_open_check);
        if (r.auto_rbl_time != ZVDCR_UNSET_U32)
            put_num(t, k_auto_rbl_time, r.auto_rbl_time);
        put_num(t, k_asm_restart_itvl, r.asm_restart_itvl);
        put_text(t, k_asm_startup_cmd, r.asm_startup_cmd);
        put_num(t, k_db_restart_itvl, r.db_restart_itvl);
        put_text(t, k_db_startup_cmd, r.db_startup_cmd);
        if (r.zvstub_key != ZVDCR_UNSET_U32)
            put_num(t, k_zvstub_key, r.zvstub_key);
        if (r.asm_trace_level != 0)
            put_num(t, k_asm_trace_level, r.asm_trace_level);
        if (r.message_check != ZVDCR_UNSET_U8)
            put_num(t, k_message_check, r.message_check);
        if (r.need_pre_load != ZVDCR_UNSET_U8)
            put_num(t, k_need_pre_load, r.need_pre_load);
        if (r.au_pre_load_num != ZVDCR_UNSET_U16)
            put_num(t, k_au_pre_load_num, r.au_pre_load_num);
        if (r.ipc_control != 0)
            put_num(t, k_ipc_control, r.ipc_control);
        // The settings that the daemon only passes on are written too when they were set, so
        // that a rewritten file keeps them.
        if (r.asm_max_file_open != ZVDCR_UNSET_U32)
            put_num(t, k_asm_max_file_open, r.asm_max_file_open);
        if (r.db_nread_check != ZVDCR_UNSET_U8)
            put_num(t, k_db_nread_check, r.db_nread_check);
        // Zero is what set_initial leaves for the ports and the settings below, so leaving the
        // line out reads back the same.
        if (r.css_port != 0)
            put_num(t, k_css_port, r.css_port);
        if (r.asm_port != 0)
            put_num(t, k_asm_port, r.asm_port);
        if (r.check_css_active != 0)
            put_num(t, k_check_css_active, r.check_css_active);
        if (r.crash_check_opt_count != 0)
            put_num(t, k_crash_check_opt_count, r.crash_check_opt_count);
        // The text is built completely before this test, so the caller gets all of it or an empty
        // string. One byte goes to the terminator: 100 characters need a cap of 101.
        if (t.size() + 1 > cap) {
            out[0] = '\0';
            return INI_OTHER_ERR_MEMORY;
        }
        memcpy(out, t.c_str(), t.size() + 1);
        return 0;
    } catch (const std::bad_alloc&) {
        out[0] = '\0';
        return INI_OTHER_ERR_MEMORY;
    }
}

// Takes no size, so out must have room for ZVDCR_TEXT_MAX bytes.
int32_t zvdcr_cfg_sys_write_to_rec(char* out)
{
    return zvdcr_cfg_sys_write_to_rec_cap(out, ZVDCR_TEXT_MAX);
}

} // extern "C"
