/* The multi-instance initialisation file: record, reader call-backs, standby resolution
 * and cross-instance validation. */
#include "compconf/minit_cfg.h"

#include "compconf/cfg_text.h"
#include "os/file_util.h"
#include "os/os_mem.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/path.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

extern "C" {
// Loads a multi-instance description into one process-wide record and checks that its instances
// fit together. The component-file reader calls back for each section and key: a section appends
// an instance to the record's list, and a key fills either the record or the current instance.
// Once the file is read, standbys are linked to their primaries by name, and then ports, paths and
// sequence numbers are compared across instances. Linking and comparing need the complete list, so
// they run after the read, and a failure at any stage empties the list.
minit_cfg_rec minit_cfg_sys;
}

namespace {

// Longer values are refused before any copy is made, so the local buffer for numbers needs just
// this many characters and a terminator.
constexpr size_t kValueMax = 255;

// These are positions in other_ini_alter_array, so they must move with that table. Unnumbered
// entries count on from 171: page_size is 172 and primary_inst is 186. The order matters as well,
// because minit_cfg_add_value tests the spans extent_size to page_check and inst_host_addr to
// primary_inst.
enum Key {
    arch_file_size = 28,
    arch_space_limit = 29,
    arch_hang_flag = 30,
    extent_size = 171,
    page_size,
    log_size,
    case_sensitive,
    unicode_flag,
    db_name,
    time_zone,
    page_check,
    inst_host_addr,
    inst_lsnr_port,
    mal_lsnr_port,
    db_path,
    mpp_seqno,
    arch_path,
    sys_mode,
    primary_inst,
};

using rvi::compconf::copy_upper;

// Clears the list pointers without freeing anything, so the instances must be destroyed first.
// Fields left at -1 show that the file did not set them, while the archive file size and hang flag
// have working defaults. The time zone number is zeroed too, so one set before a load does not
// outlast it.
void set_defaults(minit_cfg_rec* r)
{
    memset(r, 0, sizeof *r);
    r->extent_size = r->page_size = r->log_size = -1;
    r->case_sensitive = r->unicode_flag = r->page_check = -1;
    r->arch_file_size = 128;
    r->arch_hang_flag = 1;
}

/* A text into a field of max characters: a longer one is refused, naming the key, rather
 * than cut or run past the field. */
int32_t store_text(char* field, size_t max, const char* key, const char* value)
{
    // The limit leaves out the terminator: a value of exactly max characters is accepted and fills
    // max + 1 bytes of the field.
    size_t n = strlen(value);
    if (n > max) {
        aq_fprintf_inner(stderr, "%s value is too long, at most %zu characters\n", key, max);
        return INI_OTHER_ERR_VALUE;
    }
    memcpy(field, value, n + 1);
    return 0;
}

// Works on a local copy, so the caller's value stays unchanged and the field is written only after
// the path has passed. A database path that is absolute gets a second, stricter check; a relative
// one needs only the general check.
int32_t store_path(char* field, const char* value, bool db)
{
    char path[MINIT_TEXT_MAX + 1];
    memcpy(path, value, strlen(value) + 1);
    cut_path_end_dir(path);
    bool ok = is_valid_pathname(path, 0) != 0;
    if (ok && db && is_absolute_dir(path) != 0)
        ok = is_valid_absolute_path(path) != 0;
    if (!ok) {
        aq_fprintf_inner(stderr, db ? "db path value error\n" : "arch path value error\n");
        return INI_OTHER_ERR_VALUE;
    }
    cut_path_end_dir(path);
    memcpy(field, path, strlen(path) + 1);
    return 0;
}

// The new instance becomes the target of the keys that follow. If creation fails, the previous
// target stays and the code goes back to the reader.
int32_t on_section(ini_other_ctx* ctx, const char* name)
{
    minit_inst* inst = nullptr;
    int32_t rc = minit_cfg_create(name, &inst);
    if (rc == 0)
        ctx->current = inst;
    return rc;
}

int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    return minit_cfg_add_value(static_cast<minit_inst*>(ctx->current), key, value);
}

// The format must contain exactly one %s, which takes name. A message without a name is passed as
// the argument of a plain "%s".
int32_t refuse_104(const char* fmt, const char* name)
{
    aq_fprintf_inner(stderr, fmt, name);
    return INI_OTHER_ERR_FILE;
}

int32_t refuse_803(const char* msg)
{
    aq_fprintf_inner(stderr, "%s", msg);
    return INI_OTHER_ERR_VALUE;
}

bool is_monitor(const minit_inst* i)
{
    return utl_ascii_casecmp(i->name, "MONITOR") == 0;
}

} // namespace

extern "C" {

minit_cfg_rec* minit_cfg_sys_get(void)
{
    return &minit_cfg_sys;
}

void minit_cfg_set_tz(int16_t tz)
{
    minit_cfg_sys.tz = tz;
}

// Frees the instances only; the record-wide settings keep their values. Standby links live inside
// the instances and vanish with them. The next pointer is read before each free, and an empty list
// is fine.
void minit_cfg_sys_destroy(void)
{
    minit_inst* i = minit_cfg_sys.first;
    while (i != nullptr) {
        minit_inst* next = i->next;
        os_free(i);
        i = next;
    }
    minit_cfg_sys.first = minit_cfg_sys.last = nullptr;
    minit_cfg_sys.count = 0;
}

int32_t minit_cfg_sys_init(exec_env* env, const char* path)
{
    static const ini_other_ops ops{on_section, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_MINIT, ops, nullptr);
    // Must come before the defaults, which zero the list head and would lose the instances of an
    // earlier load.
    minit_cfg_sys_destroy();
    set_defaults(&minit_cfg_sys);
    int32_t rc = ini_read_other_info_for_posix_low(env, path, INI_OTHER_MINIT, &minit_cfg_sys);
    if (rc >= 0)
        rc = minit_resolve_lst_stdbys();
    if (rc >= 0)
        rc = minit_cfg_sys_validate();
    if (rc < 0) {
        minit_cfg_sys_destroy();
        return rc;
    }
    return 0;
}

// Names match without regard to case. Creation uses this to refuse duplicates, and standby
// resolution to find a primary.
minit_inst* minit_cfg_find_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (minit_inst* i = minit_cfg_sys.first; i != nullptr; i = i->next) {
        if (utl_ascii_casecmp(i->name, name) == 0)
            return i;
    }
    return nullptr;
}

// Every refusal comes before the instance is linked, so a failed call leaves the list as it was.
// Since names match without case, "ep01" after "EP01" is a repeat.
int32_t minit_cfg_create(const char* name, minit_inst** out)
{
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > MINIT_NAME_MAX)
        return INI_OTHER_ERR_SECTION;
    if (minit_cfg_find_by_name(name) != nullptr)
        return INI_OTHER_ERR_REPEATED;
    if (minit_cfg_sys.count >= MINIT_INST_MAX)
        return MINIT_ERR_COUNT;
    auto* inst = static_cast<minit_inst*>(os_malloc(sizeof(minit_inst)));
    if (inst == nullptr)
        return INI_OTHER_ERR_MEMORY;
    memset(inst, 0, sizeof *inst);
    // The zeroed block already gives empty texts, no standby links and a mal port of 0. A sequence
    // number of -1 means none: resolution refuses it for a primary, and validation leaves it out
    // of the duplicate test.
    inst->lsnr_port = -1;
    inst->mpp_seqno = -1;
    inst->sys_mode = MINIT_MODE_NORMAL;
    copy_upper(inst->name, name);
    // Appending at the tail keeps file order, which also fixes the order of each primary's
    // standbys.
    inst->prev = minit_cfg_sys.last;
    if (minit_cfg_sys.last != nullptr)
        minit_cfg_sys.last->next = inst;
    else
        minit_cfg_sys.first = inst;
    minit_cfg_sys.last = inst;
    minit_cfg_sys.count++;
    if (out != nullptr)
        *out = inst;
    return 0;
}

// Numeric keys go through one shared check before anything is stored, so a refused number changes
// nothing. Record-wide keys are accepted with or without an instance; the others need one.
int32_t minit_cfg_add_value(minit_inst* inst, const char* key, const char* value)
{
    if (value == nullptr || strlen(value) > kValueMax)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < 0)
        return INI_OTHER_ERR_KEY;
    const other_ini_item& item = other_ini_alter_array[no];
    int32_t num = 0;
    // The first span also contains two text keys, the database name and the time zone, which are
    // therefore taken out.
    bool is_int = no == arch_file_size || no == arch_space_limit || no == arch_hang_flag ||
                  (no >= extent_size && no <= page_check && no != db_name && no != time_zone) ||
                  no == inst_lsnr_port || no == mal_lsnr_port || no == mpp_seqno;
    if (is_int) {
        char text[kValueMax + 1];
        memcpy(text, value, strlen(value) + 1);
        uint64_t v = 0;
        if (ini_is_integer(text) == 0 || ini_str_to_uint(text, INI_NUM_AUTO, &v) != INI_NUM_OK)
            return INI_OTHER_ERR_VALUE;
        // Taken as 32 bits only when it is one: a wider number is out of every range.
        if (v > UINT32_MAX)
            return INI_OTHER_ERR_VALUE;
        uint32_t u = static_cast<uint32_t>(v);
        // An archive space limit of 0 is accepted even if the table's minimum is higher.
        if ((u < item.min || u > item.max) && !(no == arch_space_limit && u == 0))
            return INI_OTHER_ERR_VALUE;
        // A minimum and a maximum cannot express a set of sizes: an extent size of 24 lies between
        // 16 and 32 but is refused, as is a page size of 12.
        if (no == extent_size && u != 16 && u != 32)
            return INI_OTHER_ERR_VALUE;
        if (no == page_size && u != 4 && u != 8 && u != 16 && u != 32)
            return INI_OTHER_ERR_VALUE;
        num = static_cast<int32_t>(u);
    }
    minit_cfg_rec& s = minit_cfg_sys;
    switch (no) {
    case extent_size:
        s.extent_size = num;
        return 0;
    case page_size:
        s.page_size = num;
        return 0;
    case log_size:
        s.log_size = num;
        return 0;
    case case_sensitive:
        s.case_sensitive = num;
        return 0;
    case unicode_flag:
        s.unicode_flag = num;
        return 0;
    case page_check:
        s.page_check = num;
        return 0;
    case arch_file_size:
        s.arch_file_size = num;
        return 0;
    case arch_space_limit:
        s.arch_space_limit = num;
        return 0;
    case arch_hang_flag:
        s.arch_hang_flag = num;
        return 0;
    case db_name:
        return store_text(s.db_name, MINIT_DB_NAME_MAX, item.name, value);
    case time_zone:
        return store_text(s.time_zone, MINIT_TEXT_MAX, item.name, value);
    default:
        break;
    }
    // The key table is shared with other component files, so a key can be known there and still
    // not belong here.
    bool inst_key = no >= inst_host_addr && no <= primary_inst;
    if (!inst_key)
        return INI_OTHER_ERR_KEY;
    if (inst == nullptr)
        return INI_OTHER_ERR_FILE;
    switch (no) {
    case inst_host_addr:
        if (value[0] == '\0')
            return INI_OTHER_ERR_VALUE;
        return store_text(inst->host, MINIT_HOST_MAX, item.name, value);
    case inst_lsnr_port:
        inst->lsnr_port = num;
        return 0;
    case mal_lsnr_port:
        inst->mal_port = num;
        return 0;
    case mpp_seqno:
        inst->mpp_seqno = static_cast<int16_t>(num);
        return 0;
    case db_path:
        return value[0] == '\0' ? INI_OTHER_ERR_VALUE : store_path(inst->db_path, value, true);
    case arch_path:
        return value[0] == '\0' ? INI_OTHER_ERR_VALUE : store_path(inst->arch_path, value, false);
    case sys_mode:
        if (value[0] == '\0')
            return INI_OTHER_ERR_VALUE;
        if (utl_ascii_casecmp(value, "NORMAL") == 0)
            inst->sys_mode = MINIT_MODE_NORMAL;
        else if (utl_ascii_casecmp(value, "PRIMARY") == 0)
            inst->sys_mode = MINIT_MODE_PRIMARY;
        else if (utl_ascii_casecmp(value, "STANDBY") == 0)
            inst->sys_mode = MINIT_MODE_STANDBY;
        else
            return refuse_104("%s sys mode invalid\n", inst->name);
        return 0;
    // The span check above leaves only this key for the default branch. Whether the primary exists
    // is not tested yet, because its section may come later in the file. An empty value is stored
    // and refused during resolution if the instance is a standby.
    default: // primary_inst
        if (strlen(value) > MINIT_DB_NAME_MAX)
            return INI_OTHER_ERR_FILE;
        copy_upper(inst->primary, value);
        return 0;
    }
}

// Runs once per load, on instances whose standby links are still zero; a second run would append
// every standby again. It may stop with some links already made, which is why minit_cfg_sys_init
// drops the whole list on failure.
int32_t minit_resolve_lst_stdbys(void)
{
    bool monitor = false;
    bool ps_seen = false;
    for (minit_inst* i = minit_cfg_sys.first; i != nullptr; i = i->next) {
        if (i->sys_mode == MINIT_MODE_NORMAL) {
            if (is_monitor(i))
                monitor = true;
            else if (ps_seen)
                return refuse_104("%s is normal mode, mpp system is primary&standby mode.\n", i->name);
            continue;
        }
        ps_seen = true;
        if (is_monitor(i))
            return refuse_104("monitor inst %s mode is not normal\n", i->name);
        if (i->sys_mode == MINIT_MODE_PRIMARY) {
            if (i->mpp_seqno < 0)
                return refuse_104("%s primary inst dose not configured mpp seqno\n", i->name);
            continue;
        }
        if (i->primary[0] == '\0')
            return refuse_104("standby %s does not configured primary inst\n", i->name);
        if (utl_ascii_casecmp(i->primary, "MONITOR") == 0 || utl_ascii_casecmp(i->primary, i->name) == 0)
            return refuse_104("%s's primary inst is monitor or self.\n", i->name);
        // All sections have been read by now, so a standby may be listed before its primary.
        minit_inst* p = minit_cfg_find_by_name(i->primary);
        if (p == nullptr)
            return refuse_104("can't find primary inst of %s\n", i->name);
        if (p->sys_mode != MINIT_MODE_PRIMARY)
            return refuse_104("%s inst not in primary mode\n", p->name);
        // Appends to the primary's own list. With standbys A and then B, A becomes first and last
        // with a count of 1; then B follows A, becomes last, and the count is 2.
        i->prev_standby = p->last_standby;
        i->next_standby = nullptr;
        if (p->last_standby != nullptr)
            p->last_standby->next_standby = i;
        else
            p->first_standby = i;
        p->last_standby = i;
        p->standby_count++;
        if (p->standby_count > MINIT_STANDBY_MAX)
            return refuse_104("%s inst has too many standby\n", p->name);
    }
    // With normal instances only, no monitor is needed and ps_system keeps its default of 0.
    if (!ps_seen)
        return 0;
    if (!monitor)
        return refuse_104("%s", "mpp system dose not configured monitor\n");
    minit_cfg_sys.ps_system = 1;
    // Needs a second pass, since a primary's count is final only after every standby has been
    // linked.
    for (minit_inst* i = minit_cfg_sys.first; i != nullptr; i = i->next) {
        if (i->sys_mode == MINIT_MODE_PRIMARY && i->standby_count == 0)
            return refuse_104("primary %s dose not configured standby\n", i->name);
    }
    return 0;
}

int32_t minit_cfg_sys_validate(void)
{
    if (minit_cfg_sys.count == 0 || minit_cfg_sys.first == nullptr)
        return refuse_803("ERROR: minit_cfg_sys contains 0 inst\n");
    for (minit_inst* a = minit_cfg_sys.first; a != nullptr; a = a->next) {
        // An instance that sets neither port passes, because the defaults differ: -1 for the
        // listener and 0 for mal.
        if (a->lsnr_port == a->mal_port)
            return refuse_803("ERROR: lsnr port is same with mal port\n");
        for (minit_inst* b = minit_cfg_sys.first; b != nullptr; b = b->next) {
            // Skips the instance itself. Names are unique in the list, so no other instance is
            // passed over.
            if (utl_ascii_casecmp(a->name, b->name) == 0)
                continue;
            if (strcmp(a->host, b->host) == 0) {
                // Both kinds of port share one number space per host: with A on 5236 and 5237, B
                // on 5238 and 5236 is refused because B's mal port is A's listener.
                if (a->lsnr_port == b->lsnr_port || a->lsnr_port == b->mal_port ||
                    a->mal_port == b->lsnr_port || a->mal_port == b->mal_port)
                    return refuse_803("ERROR: port is same on same host\n");
                if (utl_ascii_casecmp(a->db_path, b->db_path) == 0)
                    return refuse_803("ERROR: db path is same on same host\n");
                // Archiving is optional, so two empty archive paths do not clash.
                if (a->arch_path[0] != '\0' && utl_ascii_casecmp(a->arch_path, b->arch_path) == 0)
                    return refuse_803("ERROR: arch path is same on same host\n");
            }
            // Outside the host test, because sequence numbers must differ across all hosts.
            if (a->mpp_seqno >= 0 && a->mpp_seqno == b->mpp_seqno) {
                aq_fprintf_inner(stderr, "ERROR: mpp_seqno is same between instance %s and %s\n", b->name,
                                 a->name);
                return INI_OTHER_ERR_VALUE;
            }
        }
    }
    return 0;
}

} // extern "C"
