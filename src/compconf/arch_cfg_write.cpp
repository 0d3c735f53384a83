/* Writing zvarch.ini from the archive record, its numbered backups, generated destination
 * names, and the run-time additions and drops of destinations (each rewrites the file). */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "compconf/arch_cfg_internal.h"
#include "compconf/llog_cfg_rows.h"
#include "compconf/timer_cfg.h"
#include "errlog/elog.h"
#include "os/file_create.h"
#include "os/file_util.h"
#include "params/cfg_text_file.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/str.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

using rvi::compconf::copy_bounded;

// Size assumed for each line buffer passed around here. The exported write functions take theirs
// from the caller, so it must have at least this many bytes.
constexpr size_t kLineBuf = 1024;

/* The file text being written, a terminated text of at most ARCH_TEXT_MAX - 1 characters
 * whose length is measured once and then kept (measuring it for every line made writing a
 * file quadratic in its size).  What does not fit is left out (the destination limits
 * keep a whole file far below that size). */
struct TextOut {
    // Borrowed from the caller, who must provide ARCH_TEXT_MAX bytes; the struct never frees it.
    char* text;
    // Stays at or below ARCH_TEXT_MAX - 1, so the subtraction in put cannot wrap around.
    size_t len;
    explicit TextOut(char* t) : text(t), len(strnlen(t, ARCH_TEXT_MAX - 1)) {}
};

// Appends s and keeps the text terminated. Once the buffer is full, n becomes 0 and further calls
// change nothing.
void put(TextOut& out, const char* s)
{
    size_t n = strlen(s);
    // The comparison includes equality because one byte is reserved for the terminator: with 10
    // bytes free, a string of 9 fits and one of 10 is cut to 9.
    if (out.len + n >= ARCH_TEXT_MAX)
        n = ARCH_TEXT_MAX - 1 - out.len;
    memcpy(out.text + out.len, s, n);
    out.len += n;
    out.text[out.len] = '\0';
}

const char* fmt_of(int32_t no)
{
    // The key numbers used throughout are indexes into this table and are not range checked.
    // Reordering the table would make the writer emit the wrong keys.
    return other_ini_alter_array[no].write_format;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
/* One key line in the key's write format from the component-key table. */
void key_text(TextOut& text, char* line, int32_t no, const char* value)
{
    // In the form the reader gives back: bare, or quoted when it holds a comment mark,
    // starts with a quote or has a blank at an end.  The texts are at most ARCH_DEST_MAX
    // characters, so the quoted form always fits; a line end never gets here (every text
    // the writer takes is refused with one).
    char buf[2 * ARCH_DEST_MAX + 3];
    rvi::params::BoundedText v{buf, sizeof buf, 0};
    buf[0] = '\0';
    (void)rvi::params::append_line_value(v, value);
    snprintf(line, kLineBuf, fmt_of(no), buf);
    put(text, line);
}

// Writes one numeric key line. The caller decides beforehand whether an unset value is to be left
// out.
void key_num(TextOut& text, char* line, int32_t no, uint32_t value)
{
    const char* fmt = fmt_of(no);
    // The format comes from the table, and the argument must match its signedness. Formats without
    // %u get the value as a signed number.
    if (strstr(fmt, "%u") != nullptr)
        snprintf(line, kLineBuf, fmt, value);
    else
        snprintf(line, kLineBuf, fmt, static_cast<int32_t>(value));
    put(text, line);
}
#pragma GCC diagnostic pop

// Starts a section: name, type and, if present, the receive path. It comes before the other keys
// of the section, since these belong to the last bracketed name.
void header(TextOut& text, char* line, const arch_cfg* a)
{
    snprintf(line, kLineBuf, "[%s]\n", a->name);
    put(text, line);
    key_text(text, line, 25, arch_cfg_get_arch_name_by_type(a->type));
    // A configured receive path is kept: without its line a rewrite would drop it.
    if (a->recv_path[0] != '\0')
        key_text(text, line, 56, a->recv_path);
}

// Joins the instance names with slashes, so A and B become A/B. An empty list gives an empty
// string, and out must have room for all names with their separators.
void inst_list(const arch_cfg* a, char* out)
{
    out[0] = '\0';
    for (uint32_t i = 0; i < a->inst_count && i < ARCH_INST_NAMES; i++) {
        if (i > 0)
            strcat(out, "/");
        strcat(out, a->inst_names[i]);
    }
}

// Writes the key only when it is set, 0 meaning unset. The blank flag adds an empty line after it,
// and only then, so no stray gap appears for an unset value.
void standby_apply(TextOut& text, char* line, const arch_cfg* a, bool blank)
{
    if (a->standby_apply == 0)
        return;
    key_num(text, line, 57, a->standby_apply);
    if (blank)
        put(text, "\n");
}

// Writes the keys after the header for the four instance-sending types. The destination is rebuilt
// from the instance list, not taken from dest_text, which add_common leaves empty for several
// instances.
void write_senders(TextOut& text, char* line, const arch_cfg* a)
{
    // Room for each name with a slash, plus the terminator.
    char list[ARCH_INST_NAMES * (ARCH_INST_NAME_MAX + 1) + 1];
    inst_list(a, list);
    key_text(text, line, 26, list);
    switch (a->type) {
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY: {
        put(text, "\n");
        if (a->wait_apply != ARCH_UNSET_255)
            key_num(text, line, 48, a->wait_apply);
        // A failover that was never set is not written: the reader refuses 255.
        uint32_t failover = __atomic_load_n(&a->failover, __ATOMIC_RELAXED);
        if (failover != ARCH_UNSET_255)
            key_num(text, line, 53, failover);
        put(text, "\n");
        standby_apply(text, line, a, true);
        break;
    }
    case ARCH_TYPE_SYNC:
        key_num(text, line, 49, a->recover_time);
        put(text, "\n");
        standby_apply(text, line, a, false);
        break;
    // Only the four sending types are routed here, so the default can be nothing but ASYNC. A new
    // sending type needs its own case, or it would be written with a timer.
    default: // ASYNC
        key_text(text, line, 27, a->timer_or_inst_name);
        key_num(text, line, 44, a->send_delay);
        put(text, "\n");
        standby_apply(text, line, a, true);
        break;
    }
}

void write_remote(TextOut& text, char* line, const arch_cfg* a)
{
    header(text, line, a);
    // For REMOTE, key 26 carries the instance name and key 33 the directory, while LOCAL puts its
    // directory under key 26.
    key_text(text, line, 26, a->timer_or_inst_name);
    key_text(text, line, 33, a->dest_text);
    key_num(text, line, 28, a->file_size);
    key_num(text, line, 29, a->space_limit);
    key_num(text, line, 34, a->flush_buf_size);
    put(text, "\n");
}

// Builds the path of a numbered backup: number 5 gives the file name zvarch_bak_5.log, placed by
// row_file_path. Creating and deleting a backup both come through here, so they agree on the name.
void bak_path(int64_t no, char* out, size_t size)
{
    char name[48];
    snprintf(name, sizeof name, "%s_%lld.log", "zvarch_bak", static_cast<long long>(no));
    snprintf(out, size, "%s", rvi::compconf::row_file_path(name).c_str());
}

/* Replaces the file with text; a file that names a subscriber (its text holds a password)
 * is kept readable by its owner only. */
int32_t replace_file(const char* text)
{
    char path[ARCH_DEST_MAX * 2 + 16];
    rvi::compconf::arch_file_path(path, sizeof path);
    // The test looks at the destinations in memory, not at the text, so the list must already be
    // in its new state when this runs.
    if (arch_cfg_find_subscribe_without_enter() != nullptr) {
        struct stat st;
        // Narrowed before the replacement, which takes the old file's mode bits.
        if (stat(path, &st) == 0 && (st.st_mode & 077) != 0)
            (void)chmod(path, st.st_mode & 0700);
    }
    return rvi::params::cfg_replace_text_file(path, text, strlen(text)) == 0 ? 0 : ARCH_ERR_OPEN;
}

// Renders the whole configuration into a heap buffer and replaces the file with it. It takes no
// lock, so callers that change the list run it inside locked, where the list cannot move.
int32_t write_now()
{
    char* text = static_cast<char*>(malloc(ARCH_TEXT_MAX));
    if (text == nullptr)
        return ARCH_ERR_MEMORY;
    arch_cfg_sys_write_to_rec(text);
    int32_t rc = replace_file(text);
    free(text);
    return rc;
}

// Compares addresses only and never reads through target, so it can be asked about a pointer whose
// record may have been removed meanwhile.
bool in_list(const arch_cfg* target)
{
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a == target)
            return true;
    }
    return false;
}

int32_t count(uint16_t type)
{
    return arch_cfg_get_cnt_by_type(type);
}

// Used before adding SYNC, which cannot exist beside a destination with several instances. The
// opposite order is refused in sender_checks.
bool any_multi_instance()
{
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->inst_count > 1)
            return true;
    }
    return false;
}

/* The types whose destination text follows their instance list (consensus destinations
 * are added elsewhere). */
bool is_instance_type(uint16_t t)
{
    return t == ARCH_TYPE_REALTIME || t == ARCH_TYPE_SYNC || t == ARCH_TYPE_ASYNC || t == ARCH_TYPE_TIMELY;
}

/* The steps every addition shares, under the lock: name, validation, the copy linked in,
 * the file rewritten. */
int32_t add_common(arch_cfg* rec, arch_cfg** out)
{
    // Cleared first, so a refusal by the validation or a failed allocation leaves the caller with
    // a null pointer.
    if (out != nullptr)
        *out = nullptr;
    // The name is generated from the type, so rec->type must be set before this function is
    // called. It precedes the validation, which is given the complete record.
    arch_cfg_get_name(rec->type, rec->name);
    int32_t rc = arch_cfg_validate(rec, 1, 1);
    if (rc < 0)
        return rc;
    // The list gets its own heap copy, so rec may live on the caller's stack, as it does for LOCAL
    // and REMOTE.
    arch_cfg* a = static_cast<arch_cfg*>(malloc(sizeof(arch_cfg)));
    if (a == nullptr)
        return ARCH_ERR_MEMORY;
    *a = *rec;
    if (is_instance_type(a->type)) {
        // With one instance the destination text is that instance's name. With several no single
        // name fits, so the text stays empty and the list is authoritative.
        if (a->inst_count == 1)
            copy_bounded(a->dest_text, a->inst_names[0], ARCH_DEST_MAX);
        else
            a->dest_text[0] = '\0';
    }
    // The record must be linked before the file is written, because the writer walks this list.
    // From here on the list holds the copy.
    rvi::compconf::arch_link_tail(&arch_cfg_sys, a);
    if (out != nullptr)
        *out = a;
    // The return value is that of the file write. The destination is already linked and handed out
    // through out at this point, whatever the write returns.
    return write_now();
}

/* The checks of the instance-sending additions that every one of them makes first. */
int32_t sender_checks(const arch_cfg* rec)
{
    // A destination with several instances cannot exist beside SYNC, and every sender needs a
    // LOCAL archive first. The SYNC addition makes these checks itself.
    if (rec->inst_count > 1 && count(ARCH_TYPE_SYNC) > 0)
        return -855;
    if (count(ARCH_TYPE_LOCAL) == 0)
        return -811;
    return 0;
}

/* Runs an addition under the lock. */
template <typename Fn> int32_t locked(Fn fn)
{
    // The checks and the change run as one unit, so the counts tested cannot be outdated when the
    // record is linked. Early returns inside fn leave only the callable, and the exit call still
    // follows.
    arch_cfg_sys_enter();
    int32_t rc = fn();
    arch_cfg_sys_exit();
    return rc;
}

// Writes the settings that stand before the first section, so it must run before any destination
// is written. Unset values produce no line.
void write_global(TextOut& text, char* line)
{
    const arch_cfg_sys_t* s = &arch_cfg_sys;
    struct Global {
        int32_t no;
        uint32_t value;
        bool set;
    };
    // Loaded once into a local, so the test and the written value agree.
    const uint32_t vote =
        static_cast<uint32_t>(__atomic_load_n(&arch_cfg_sys.raft_vote_interval, __ATOMIC_RELAXED));
    // What counts as unset differs by field: some use an ARCH_UNSET value, others 0, and the vote
    // interval is skipped for both. The tables keep each key with its own test; the text-valued IP
    // goes between them.
    const Global before_ip[] = {
        {31, s->wait_apply, s->wait_apply != ARCH_UNSET_255},
        {32, s->reserve_time, s->reserve_time != ARCH_UNSET_U32},
        {42, s->local_share, s->local_share != ARCH_UNSET_255},
        {43, s->local_share_check, s->local_share_check != ARCH_UNSET_255},
        {35, s->xmal_hb_interval, s->xmal_hb_interval != ARCH_UNSET_U32},
        {36, s->raft_hb_interval, s->raft_hb_interval != 0},
        {37, vote, vote != 0 && vote != ARCH_UNSET_U32},
    };
    for (const Global& g : before_ip) {
        if (g.set) {
            key_num(text, line, g.no, g.value);
            put(text, "\n");
        }
    }
    if (s->xmal_ip[0] != '\0') {
        key_text(text, line, 40, s->xmal_ip);
        put(text, "\n");
    }
    const Global after_ip[] = {
        {41, s->xmal_port, s->xmal_port != 0},
        {45, s->raft_self_id, s->raft_self_id != ARCH_UNSET_U16},
        {259, s->asm_mirror, s->asm_mirror != ARCH_UNSET_U8},
        {260, s->asm_striping, s->asm_striping != ARCH_UNSET_U16},
        {50, s->raft_pkg_interval, s->raft_pkg_interval != 0},
        {51, s->self_center_id, s->self_center_id != 0},
    };
    for (const Global& g : after_ip) {
        if (g.set) {
            key_num(text, line, g.no, g.value);
            put(text, "\n");
        }
    }
}

void write_local(TextOut& text, char* line, const arch_cfg* arch)
{
    header(text, line, arch);
    key_text(text, line, 26, arch->dest_text);
    key_num(text, line, 28, arch->file_size);
    key_num(text, line, 29, arch->space_limit);
    key_num(text, line, 34, arch->flush_buf_size);
    key_num(text, line, 30, arch->hang_flag);
    put(text, "\n");
}

// Writes the LOCAL sections alone, in list order, without the global settings or other types.
void write_all_local(TextOut& text, char* line)
{
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_LOCAL)
            write_local(text, line, a);
    }
}

// Serves both RAFT and LEARNER. Optional keys are left out when unset.
void write_raft(TextOut& text, char* line, const arch_cfg* arch)
{
    header(text, line, arch);
    key_text(text, line, 26, arch->dest_text);
    if (arch->dest_ip[0] != '\0')
        key_text(text, line, 38, arch->dest_ip);
    if (arch->dest_port != 0)
        key_num(text, line, 39, arch->dest_port);
    // Unlike the port, an id of 0 is a real value and gets written; only ARCH_UNSET_U16 means
    // there is none.
    if (arch->dest_id != ARCH_UNSET_U16)
        key_num(text, line, 46, arch->dest_id);
    if (arch->center_id != 0)
        key_num(text, line, 52, arch->center_id);
    // Written for RAFT only; a LEARNER with this value set gets no line.
    if (arch->type == ARCH_TYPE_RAFT && arch->standby_apply != 0)
        key_num(text, line, 57, arch->standby_apply);
    put(text, "\n");
}

void write_subscribe(TextOut& text, char* line)
{
    // Looks the record up itself without taking the lock, and writes nothing if there is none.
    const arch_cfg* a = arch_cfg_find_subscribe_without_enter();
    if (a == nullptr)
        return;
    header(text, line, a);
    key_num(text, line, 54, a->subscribe_mode);
    key_text(text, line, 26, a->dest_text);
    key_text(text, line, 27, a->timer_or_inst_name);
    key_num(text, line, 55, a->threshold_per_second);
    key_num(text, line, 44, a->send_delay);
    put(text, "\n");
}

} // namespace

extern "C" {

// Like the other exported write functions below, appends to the terminated text already in the
// buffer. The text buffer must have ARCH_TEXT_MAX bytes and line kLineBuf bytes.
void arch_cfg_write_global_ini(char* text, char* line)
{
    TextOut out(text);
    write_global(out, line);
}

void arch_cfg_write_local_ini(char* text, char* line, const arch_cfg* arch)
{
    TextOut out(text);
    write_local(out, line, arch);
}

void arch_cfg_write_all_local_ini(char* text, char* line)
{
    TextOut out(text);
    write_all_local(out, line);
}

void arch_cfg_write_raft_ini(char* text, char* line, const arch_cfg* arch)
{
    TextOut out(text);
    write_raft(out, line, arch);
}

void arch_cfg_write_subscribe_ini(char* text, char* line)
{
    TextOut out(text);
    write_subscribe(out, line);
}

// Renders the whole file into rec, which must have ARCH_TEXT_MAX bytes: banner, global settings,
// then the sections in list order. It takes no lock and returns 0 on every path.
int32_t arch_cfg_sys_write_to_rec(char* rec)
{
    char line[kLineBuf];
    // The terminator must be in place before TextOut is built, since its constructor measures the
    // existing text.
    rec[0] = '\0';
    TextOut text(rec);
    char banner[128];
    rvi::params::write_banner(banner, sizeof banner, "Archive", true);
    put(text, banner);
    write_global(text, line);
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        switch (a->type) {
        case ARCH_TYPE_LOCAL:
            write_local(text, line, a);
            break;
        case ARCH_TYPE_REALTIME:
        case ARCH_TYPE_TIMELY:
        case ARCH_TYPE_SYNC:
        case ARCH_TYPE_ASYNC:
            // The senders get their header here because write_senders does not write one; the
            // other section writers call header themselves.
            header(text, line, a);
            write_senders(text, line, a);
            break;
        case ARCH_TYPE_REMOTE:
            write_remote(text, line, a);
            break;
        case ARCH_TYPE_RAFT:
        case ARCH_TYPE_LEARNER:
            write_raft(text, line, a);
            break;
        case ARCH_TYPE_SUBSCRIBE:
            // The first SUBSCRIBE destination is the only one the configuration allows.
            if (a == arch_cfg_find_subscribe_without_enter())
                write_subscribe(text, line);
            break;
        default:
            break;
        }
    }
    return 0;
}

// Takes no lock itself, unlike the additions and drops.
int32_t arch_cfg_sys_write_to_file(void)
{
    return write_now();
}

// Replaces the file with a ready text and leaves the records in memory as they are. Pass 1 to have
// the lock taken here, another value if it is already held.
int32_t arch_cfg_sys_write_by_rec(const char* text, int32_t lock)
{
    if (text == nullptr)
        return ARCH_ERR_OPEN;
    if (lock == 1)
        arch_cfg_sys_enter();
    int32_t rc = replace_file(text);
    if (lock == 1)
        arch_cfg_sys_exit();
    return rc;
}

int32_t arch_file_gen_bak(int64_t no)
{
    char src[ARCH_DEST_MAX * 2 + 16];
    char dst[ARCH_DEST_MAX * 2 + 48];
    rvi::compconf::arch_file_path(src, sizeof src);
    bak_path(no, dst, sizeof dst);
    // The file helpers report failure as 0, the reverse of the functions here, which return 0 for
    // success.
    if (os_file_copy(src, dst, 0) == 0) {
        elog_report_ex(ELOG_ERROR, "arch_file_gen_bak, os_file_copy failed!");
        return -1;
    }
    return 0;
}

int32_t arch_file_delete_bak(int64_t no)
{
    char path[ARCH_DEST_MAX * 2 + 48];
    bak_path(no, path, sizeof path);
    if (os_file_delete(path) == 0) {
        elog_report_ex(ELOG_ERROR, "arch_file_delete_bak, os_file_delete failed!");
        return -1;
    }
    return 0;
}

// Generates a name from the type's prefix and the next free number. A type without a prefix leaves
// name untouched, so it must hold something valid beforehand.
void arch_cfg_get_name(uint16_t type, char* name)
{
    if (type == ARCH_TYPE_NONE || type > ARCH_TYPE_MAX || arch_cfg_name_pre[type] == nullptr)
        return;
    const char* pre = arch_cfg_name_pre[type];
    int64_t top = 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        const char* at = strstr(a->name, pre);
        if (at == nullptr)
            continue;
        char rest[ARCH_NAME_MAX + 1];
        copy_bounded(rest, at + strlen(pre), ARCH_NAME_MAX);
        // Names whose remainder after the prefix is not a whole number are ignored, so a name
        // chosen by hand does not disturb the numbering.
        if (ini_is_integer(rest) == 0)
            continue;
        uint64_t v = 0;
        ini_str_to_uint(rest, INI_NUM_DEC, &v);
        // A number that would overflow the name's counter is no candidate.
        if (v<INT32_MAX&& static_cast<int64_t>(v)> top)
            top = static_cast<int64_t>(v);
    }
    // One above the highest number found, so gaps are not reused: a prefix P with P2 and P5
    // present gives P6, and with none present P1. The bound above keeps top + 1 within 32 bits.
    snprintf(name, ARCH_NAME_MAX + 1, "%s%d", pre, static_cast<int32_t>(top + 1));
}

int32_t arch_cfg_add_local(const char* dir, uint32_t space_limit, uint32_t file_size, uint16_t hang_flag,
                           uint32_t flush_buf_size, arch_cfg** out)
{
    // Declared outside the locked block, so the probe is made before the lock is taken and its
    // scope lasts until after the lock is released.
    rvi::compconf::ArchProbeScope probes;
    probes.probe(dir, 1);
    return locked([&]() -> int32_t {
        if (out != nullptr)
            *out = nullptr;
        int32_t rc = arch_cfg_check_dest_validate(nullptr, dir, ARCH_TYPE_LOCAL);
        if (rc < 0)
            return rc;
        if (arch_cfg_check_local_path_validate(dir, 1) == 0)
            return ARCH_ERR_DEST;
        if (count(ARCH_TYPE_LOCAL) >= 8)
            return -812;
        arch_cfg rec;
        // Initialised before the fields are filled in, so that settings not given here hold their
        // defaults when the record is validated and written.
        arch_init(&rec, "");
        rec.type = ARCH_TYPE_LOCAL;
        copy_bounded(rec.dest_text, dir, ARCH_DEST_MAX);
        rec.space_limit = space_limit;
        rec.file_size = file_size & 0xFFFF;
        rec.hang_flag = hang_flag;
        rec.flush_buf_size = flush_buf_size;
        return add_common(&rec, out);
    });
}

int32_t arch_cfg_add_remote(const char* incoming, const char* inst_name, uint32_t space_limit,
                            uint32_t file_size, uint32_t flush_buf_size, arch_cfg** out)
{
    rvi::compconf::ArchProbeScope probes;
    probes.probe(incoming, 1);
    return locked([&]() -> int32_t {
        if (out != nullptr)
            *out = nullptr;
        if (incoming == nullptr || inst_name == nullptr)
            return ARCH_ERR_DEST;
        if (count(ARCH_TYPE_SYNC) > 0)
            return -855;
        if (count(ARCH_TYPE_LOCAL) == 0)
            return -811;
        if (count(ARCH_TYPE_REMOTE) >= 8)
            return -812;
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -856;
        // Refuses this instance's own name too.
        int32_t rc = arch_cfg_check_dest_validate(nullptr, inst_name, ARCH_TYPE_REMOTE);
        if (rc < 0)
            return rc;
        // Two archives must not write into one directory, so the incoming path is compared with
        // those of all LOCAL and REMOTE destinations. The comparison ignores case.
        for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
            if ((a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE) &&
                utl_ascii_casecmp(a->dest_text, incoming) == 0)
                return -962;
        }
        if (arch_cfg_check_local_path_validate(incoming, 1) == 0)
            return ARCH_ERR_DEST;
        arch_cfg rec;
        arch_init(&rec, "");
        rec.type = ARCH_TYPE_REMOTE;
        copy_bounded(rec.dest_text, incoming, ARCH_DEST_MAX);
        copy_bounded(rec.timer_or_inst_name, inst_name, ARCH_DEST_MAX);
        // The instance name is stored in upper case, whatever case the caller used.
        zv_strupr(rec.timer_or_inst_name);
        rec.hang_flag = 1;
        rec.space_limit = space_limit;
        rec.file_size = file_size & 0xFFFF;
        rec.flush_buf_size = flush_buf_size;
        return add_common(&rec, out);
    });
}

// Adds a REALTIME destination. The caller fills in rec, but its type and name are set here, and
// the type only once the checks have passed.
int32_t arch_cfg_add_march(arch_cfg* rec, arch_cfg** out)
{
    return locked([&]() -> int32_t {
        int32_t rc = sender_checks(rec);
        if (rc < 0)
            return rc;
        // REALTIME and TIMELY exclude each other; arch_cfg_add_timely makes the mirrored test.
        if (count(ARCH_TYPE_TIMELY) > 0)
            return -846;
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -856;
        if (count(ARCH_TYPE_REALTIME) >= 8)
            return -814;
        rec->type = ARCH_TYPE_REALTIME;
        return add_common(rec, out);
    });
}

int32_t arch_cfg_add_timely(arch_cfg* rec, arch_cfg** out)
{
    return locked([&]() -> int32_t {
        int32_t rc = sender_checks(rec);
        if (rc < 0)
            return rc;
        if (count(ARCH_TYPE_REALTIME) > 0)
            return -846;
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -856;
        if (count(ARCH_TYPE_TIMELY) >= 8)
            return -845;
        rec->type = ARCH_TYPE_TIMELY;
        return add_common(rec, out);
    });
}

int32_t arch_cfg_add_timer(arch_cfg* rec, arch_cfg** out)
{
    return locked([&]() -> int32_t {
        int32_t rc = sender_checks(rec);
        if (rc < 0)
            return rc;
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -856;
        // The timer must exist before the destination that refers to it is added.
        if (ntimer_cfg_find_by_name(rec->timer_or_inst_name) == nullptr)
            return ARCH_ERR_TIMER;
        if (count(ARCH_TYPE_ASYNC) >= 8)
            return -813;
        rec->type = ARCH_TYPE_ASYNC;
        return add_common(rec, out);
    });
}

int32_t arch_cfg_add_sync(arch_cfg* rec, int32_t mode, arch_cfg** out)
{
    return locked([&]() -> int32_t {
        // SYNC does not use sender_checks: it must look at all present destinations for several
        // instances, not only at the new record.
        if (any_multi_instance())
            return -855;
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -856;
        if (count(ARCH_TYPE_REMOTE) > 0 || count(ARCH_TYPE_RAFT) > 0)
            return -855;
        // The same rule as in arch_cfg_sys_check_low, applied before the record exists, so no SYNC
        // count is needed here.
        if (mode == 2 && count(ARCH_TYPE_REALTIME) + count(ARCH_TYPE_TIMELY) == 0) {
            aq_fprintf_inner(stderr, "Can not configure sync arch on SYNC or ASYNC standby database\n");
            elog_report_ex(ELOG_ERROR, "Can not configure sync arch on SYNC or ASYNC standby database\n");
            return ARCH_ERR_TYPE;
        }
        if (count(ARCH_TYPE_LOCAL) == 0)
            return -811;
        if (count(ARCH_TYPE_SYNC) >= 8)
            return -977;
        rec->type = ARCH_TYPE_SYNC;
        return add_common(rec, out);
    });
}

int32_t arch_cfg_add_subscribe(exec_env* env, arch_cfg* rec, const char* text, arch_cfg** out)
{
    return locked([&]() -> int32_t {
        if (count(ARCH_TYPE_LOCAL) == 0)
            return -811;
        // SUBSCRIBE tolerates only LOCAL beside it. The loop relies on the numeric order of the
        // type constants, so a type added between these two is refused as well.
        for (uint16_t t = ARCH_TYPE_REALTIME; t <= ARCH_TYPE_LEARNER; t++) {
            if (count(t) > 0)
                return -856;
        }
        if (count(ARCH_TYPE_SUBSCRIBE) > 0)
            return -858;
        char buf[ARCH_DEST_MAX + 1];
        copy_bounded(buf, text, ARCH_DEST_MAX);
        char* trimmed = buf;
        utl_trim_lr_space(&trimmed);
        // The text is tested for being writable before the destination check sees it, because a
        // line end would break the file.
        int32_t rc = rvi::params::value_can_be_written(trimmed) ? arch_cfg_check_subscb_dest(env, trimmed)
                                                                 : ARCH_ERR_VALUE;
        if (rc == 0) {
            copy_bounded(rec->dest_text, trimmed, ARCH_DEST_MAX);
            rec->type = ARCH_TYPE_SUBSCRIBE;
            rc = add_common(rec, out);
        }
        // The text can hold a password, so the stack copy is wiped on success and failure alike. A
        // plain memset could be optimised away here.
        explicit_bzero(buf, sizeof buf);
        return rc;
    });
}

int32_t arch_cfg_drop_low(arch_cfg* arch)
{
    return locked([&]() -> int32_t {
        // Covers a null pointer and a record that another thread has dropped before the lock was
        // obtained.
        if (arch == nullptr || !in_list(arch))
            return -953;
        rvi::compconf::arch_remove(arch);
        return write_now();
    });
}

int32_t arch_cfg_drop(const char* text)
{
    // The lookup happens before arch_cfg_drop_low takes its lock, which is why that function
    // searches the list for the pointer again.
    arch_cfg* a = arch_cfg_find_by_dest(text, 0);
    return a == nullptr ? -953 : arch_cfg_drop_low(a);
}

} // extern "C"
