/* Database creation: presets, the control file, and validation with its defaults and
 * directories. */
#include "compconf/dbcrt_cfg.h"

#include "compconf/cfg_text.h"
#include "errlog/elog.h"
#include "os/dir.h"
#include "os/storage.h"
#include "params/cfg_hook.h"
#include "params/ini_other.h"
#include "params/ini_qpc.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/path.h"
#include "util/str.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

using rvi::util::copy_bounded;

namespace {

/* The record of the control file being read, for a host without the record hook. */
init_ctl_cfg* g_parsing = nullptr;

// Longest path in characters, without the terminator, so path buffers add at least one byte. The
// messages and one "%.256s" below spell the same limit out as 256 and must change with it.
constexpr size_t kPath = INIT_CTL_PATH_MAX;

// Formats into msg, cut to INIT_CTL_MSG_MAX bytes with the terminator; a null msg is allowed and
// drops the text. The separate declaration exists to carry the format attribute, which lets the
// compiler check the arguments.
void say(char* msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void say(char* msg, const char* fmt, ...)
{
    if (msg == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, INIT_CTL_MSG_MAX, fmt, ap);
    va_end(ap);
}

// Reports the code under the caller's function name and hands it back, so an error exit is a
// single return statement.
int32_t fail(int32_t code, const char* fn)
{
    elog_try_report_zverr(code, fn, 0);
    return code;
}

bool is_remote(const char* path)
{
    return os_file_path_is_asm(path) != 0 || os_file_path_is_dfs(path) != 0;
}

/* a + b + c into a path field; false (field untouched) when it would pass 256 characters. */
bool join(char* out, const char* a, const char* b, const char* c)
{
    char tmp[3 * (kPath + 1)];
    int n = snprintf(tmp, sizeof tmp, "%s%s%s", a, b, c);
    // snprintf returns the length the whole text would have had, so this test also catches a
    // result that was cut to fit tmp. Only after it passes is out written.
    if (n < 0 || static_cast<size_t>(n) > kPath)
        return false;
    memcpy(out, tmp, static_cast<size_t>(n) + 1);
    return true;
}

// Takes the same pieces that join refused and prints them unjoined, since no field holds the
// overlong result. The report names init_ctl_cfg_validate whichever step called.
int32_t path_too_long(char* msg, const char* a, const char* b, const char* c)
{
    say(msg, "%s%s%s is too long, more than 256.\n", a, b, c);
    return fail(-1, "init_ctl_cfg_validate");
}

using rvi::compconf::copy_upper;

/* Creates dir and its missing parents; false when one cannot be made. */
bool make_dirs(const char* dir)
{
    char part[kPath + 1];
    size_t n = copy_bounded(part, dir, kPath);
    // Starts at 1 so that the leading slash of an absolute path is not taken for an empty part,
    // and runs to n so that the last part is made too: "/a/b" tries "/a", then "/a/b".
    for (size_t i = 1; i <= n; i++) {
        if (i < n && part[i] != '/')
            continue;
        char keep = part[i];
        part[i] = '\0';
        // The second existence check after a failed create accepts a directory that another
        // process made in between.
        if (os_dir_is_exist(part) == 0 && os_dir_create(part) == 0 && os_dir_is_exist(part) == 0)
            return false;
        part[i] = keep;
    }
    return true;
}

// Makes dir itself by adding a dummy file name for init_cfg_create_parent_dir to cut off:
// "/data/bak" becomes "/data/bak/a", whose parent is "/data/bak". Remote paths are skipped there.
int32_t create_dir_of(const char* dir, char* msg)
{
    char file[kPath + 3];
    snprintf(file, sizeof file, "%s/a", dir);
    return init_cfg_create_parent_dir(file, msg);
}

// True when the directory of file is the huge path or lies below it. A file whose directory cannot
// be cut out counts as outside.
bool in_huge(const char* file, const char* huge)
{
    char dir[kPath + 1];
    if (utl_cut_path_filename(file, dir) == 0)
        return false;
    return init_path_is_parent(dir, huge) != 0;
}

// Passes on only the name, so init_ctl_node_create has to find the record through the host's hook
// or g_parsing.
int32_t on_section(ini_other_ctx*, const char* name)
{
    return init_ctl_node_create(name);
}

int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    return init_ctl_cfg_add_value(ctx->env, key, value);
}

} // namespace

extern "C" {

// Several presets double as "not given" marks that validation looks for: -1 for the three sizes,
// 255 for vav_seqno. append_name at 1 makes validation add db_name to db_path. last_node stays 0
// from the memset, so one node slot counts as present until a parse sets it to -1.
int32_t init_ctl_cfg_init(init_ctl_cfg* rec)
{
    if (rec == nullptr)
        return INIT_CTL_ERR_VALUE;
    memset(rec, 0, sizeof *rec);
    rec->main_size = rec->roll_size = rec->system_size = -1;
    rec->vav_seqno = 255;
    rec->append_name = 1;
    rec->host_i32_a = 256;
    rec->host_i32_b = 1000;
    rec->host_i16_a = 32;
    rec->host_i16_b = 64;
    rec->host_flag_a = rec->host_flag_b = 1;
    rec->host_i32_c = -1;
    rec->host_flag_c = 1;
    return 0;
}

// Reads the control file through the two callbacks: a section adds a node, a key goes to the
// host's option hook. It only fills the record; defaults and checks come with
// init_ctl_cfg_validate.
int32_t init_ctl_cfg_parse(exec_env* env, init_ctl_cfg* rec, const char* path, char* msg)
{
    static const ini_other_ops ops{on_section, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_INIT_CTL, ops, nullptr);
    if (msg != nullptr)
        msg[0] = '\0';
    if (rec == nullptr)
        return INIT_CTL_ERR_VALUE;
    rec->last_node = -1;
    rec->from_ctl_file = 1;
    char file[kPath + 1];
    snprintf(file, sizeof file, "%s", path != nullptr ? path : "");
    // Set just for the length of the read and cleared before the result is examined, so the error
    // exit leaves no pointer to the caller's record behind.
    g_parsing = rec;
    int32_t rc = ini_read_other_info_for_posix_low(env, file, INI_OTHER_INIT_CTL, rec);
    g_parsing = nullptr;
    if (rc < 0) {
        say(msg, "invalid control file.\n");
        return rc;
    }
    return 0;
}

init_ctl_node* init_ctl_node_find_by_name(init_ctl_cfg* rec, const char* name)
{
    if (rec == nullptr || name == nullptr)
        return nullptr;
    // last_node is an index, not a count: -1 means no nodes. The second bound keeps the search
    // inside the array if last_node is too large.
    for (int32_t i = 0; i <= rec->last_node && i < INIT_CTL_NODE_SLOTS; i++) {
        if (utl_ascii_casecmp(rec->nodes[i].inst_name, name) == 0)
            return &rec->nodes[i];
    }
    return nullptr;
}

int32_t init_ctl_node_create(const char* name)
{
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > INIT_CTL_NAME_MAX)
        return INI_OTHER_ERR_SECTION;
    // A host hook takes precedence, and if it returns null the call fails without falling back to
    // g_parsing.
    auto* rec = global_cfg_hook.dbc_config != nullptr
                    ? static_cast<init_ctl_cfg*>(global_cfg_hook.dbc_config())
                    : g_parsing;
    if (rec == nullptr)
        return INIT_CTL_ERR_VALUE;
    if (init_ctl_node_find_by_name(rec, name) != nullptr)
        return INI_OTHER_ERR_REPEATED;
    if (rec->last_node + 1 >= INIT_CTL_NODE_MAX) {
        aq_printf_inner("EP count of QSC can not exceed %d with current release.\n", INIT_CTL_NODE_MAX);
        return INIT_CTL_ERR_VALUE;
    }
    rec->last_node++;
    init_ctl_node* node = &rec->nodes[rec->last_node];
    // A parse resets last_node but not the slots, so a reused slot may still hold an earlier
    // node's values.
    memset(node, 0, sizeof *node);
    copy_upper(node->inst_name, name);
    // 255 marks the number as not given; validation replaces it with 0 for the first node only.
    node->seqno = 255;
    return 0;
}

int32_t init_ctl_cfg_add_value(exec_env* env, const char* key, const char* value)
{
    // 1000 characters of key and value, the '=' and the terminator fill the 1002 bytes of text
    // exactly.
    if (key == nullptr || value == nullptr || strlen(key) + strlen(value) > 1000)
        return INIT_CTL_ERR_VALUE;
    char text[1002];
    size_t kn = strlen(key);
    size_t vn = strlen(value);
    memcpy(text, key, kn);
    text[kn] = '=';
    memcpy(text + kn + 1, value, vn + 1);
    if (global_cfg_hook.dbc_option == nullptr)
        return INIT_CTL_ERR_VALUE;
    return global_cfg_hook.dbc_option(env, text);
}

// Plain text comparison that matches whole path parts: under parent "/d/HMAIN", both "/d/HMAIN"
// and "/d/HMAIN/x" match, while "/d/HMAIN2" does not because the character after the prefix is
// '2'. Parent is expected without a trailing slash.
int32_t init_path_is_parent(const char* path, const char* parent)
{
    if (path == nullptr || parent == nullptr)
        return 0;
    size_t n = strlen(parent);
    return strncmp(path, parent, n) == 0 && (path[n] == '\0' || path[n] == '/') ? 1 : 0;
}

int32_t init_cfg_create_parent_dir(const char* file_path, char* msg)
{
    // Nothing is created for a null or remote path, and that counts as success.
    if (file_path == nullptr || is_remote(file_path))
        return 0;
    char dir[kPath + 3];
    if (utl_cut_path_filename(file_path, dir) == 0 || !make_dirs(dir)) {
        say(msg, "create dir '%s' failed\n", file_path);
        return fail(-1, "init_cfg_create_parent_dir");
    }
    return 0;
}

int32_t init_cfg_ctl_path_validate(init_ctl_cfg* rec, char* msg)
{
    if (is_qpc_sp() != 0)
        return 0;
    if (rec->ctl_count <= 0) {
        if (!join(rec->ctl_paths[0], rec->db_path, rec->path_sep, "zv.ctl"))
            return path_too_long(msg, rec->db_path, rec->path_sep, "zv.ctl");
        rec->ctl_count = 1;
    }
    // Bounds the loop by the array, as ctl_count may come from outside this function.
    int32_t count = rec->ctl_count < INIT_CTL_CTL_MAX ? rec->ctl_count : INIT_CTL_CTL_MAX;
    for (int32_t i = 0; i < count; i++) {
        int32_t rc = init_cfg_create_parent_dir(rec->ctl_paths[i], msg);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t init_cfg_inst_log_path_validate(init_ctl_cfg* rec, int32_t i, char* msg)
{
    static const char fn[] = "init_cfg_inst_log_path_validate";
    if (is_qpc_sp() != 0)
        return 0;
    init_ctl_node& node = rec->nodes[i];
    // Zero files asks for the defaults below, a single one is refused, and two or more are taken
    // as given.
    if (node.log_count == 1) {
        say(msg, "the log file number must be equal to or more than 2.\n");
        return fail(-1, fn);
    }
    if (node.log_count == 0) {
        const char* postfix = ini_get_str_value(INI_P_LOG_FILE_POSTFIX_NAME);
        if (postfix == nullptr)
            postfix = "";
        // The 4 stands for the slash, two digits and the dot. For "/data/ZORVAN", "ZORVAN" and
        // "log" that is 12 + 4 + 6 + 3 = 25, the length of "/data/ZORVAN/ZORVAN01.log".
        if (strlen(rec->db_path) + 4 + strlen(rec->db_name) + strlen(postfix) > kPath) {
            say(msg, "%s%s%s01.%s is too long, more than 256.\n", rec->db_path, "/", rec->db_name, postfix);
            return fail(-1, fn);
        }
        for (int k = 0; k < 2; k++) {
            // Composed apart and copied: the length was checked above.
            char tmp[3 * (kPath + 1) + 16];
            // The first digit is the node index and the second the file number from 1, which keeps
            // the nodes' names apart in the shared db_path: node 0 gets 01 and 02, node 1 gets 11
            // and 12.
            snprintf(tmp, sizeof tmp, "%s%s%s%01d%01d.%s", rec->db_path, "/", rec->db_name, i, k + 1,
                     postfix);
            snprintf(node.log_paths[k], sizeof node.log_paths[k], "%.256s", tmp);
        }
        node.log_count = 2;
    }
    int32_t count = node.log_count < INIT_CTL_LOG_MAX ? node.log_count : INIT_CTL_LOG_MAX;
    for (int32_t k = 0; k < count; k++) {
        int32_t rc = init_cfg_create_parent_dir(node.log_paths[k], msg);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t init_cfg_inst_path_validate_low(init_ctl_cfg* rec, int32_t i, char* msg)
{
    static const char fn[] = "init_cfg_inst_path_validate_low";
    init_ctl_node& node = rec->nodes[i];
    if (node.inst_name[0] == '\0')
        memcpy(node.inst_name, "ZVSERVER", sizeof "ZVSERVER");
    if (i == 0 && node.seqno == 255)
        node.seqno = 0;
    if (node.port == 0)
        node.port = 5236;
    // Must be settled before ini_path and sqllog_path, whose defaults are built from it.
    if (node.sys_path[0] == '\0')
        memcpy(node.sys_path, rec->db_path, strlen(rec->db_path) + 1);
    if (node.ini_path[0] == '\0' && !join(node.ini_path, node.sys_path, "/", "zv.ini"))
        return path_too_long(msg, node.sys_path, "/", "zv.ini");
    if (node.temp_path[0] == '\0')
        memcpy(node.temp_path, rec->db_path, strlen(rec->db_path) + 1);
    // temp_path is itself a directory, so it is compared whole, without the file name cut that
    // in_huge does.
    if (init_path_is_parent(node.temp_path, rec->huge_path) != 0) {
        say(msg, "Invalid TEMP_DBF_PATH, cannot set dbf path in huge path\n");
        return fail(INIT_CTL_ERR_PATH, fn);
    }
    if (node.sqllog_path[0] == '\0' && !join(node.sqllog_path, node.sys_path, "/", "sqllog.ini"))
        return path_too_long(msg, node.sys_path, "/", "sqllog.ini");
    // Only the first node's temp and backup directories are created here; the other nodes just get
    // their paths filled in.
    if (i == 0) {
        int32_t rc = create_dir_of(node.temp_path, msg);
        if (rc < 0)
            return rc;
    }
    if (is_qpc_sp() == 0) {
        // Looks at db_path as well because the default backup path would lie below it. The default
        // is skipped in that case and the refusal follows.
        bool dfs = os_file_path_is_dfs(rec->db_path) != 0 || os_file_path_is_dfs(node.bak_path) != 0;
        if (node.bak_path[0] == '\0' && !dfs && !join(node.bak_path, rec->db_path, "/", "bak"))
            return path_too_long(msg, rec->db_path, "/", "bak");
        if (dfs) {
            say(msg, "cannot set bak path in ZVDFS\n");
            return fail(INIT_CTL_ERR_PATH, fn);
        }
        if (i == 0) {
            int32_t rc = create_dir_of(node.bak_path, msg);
            if (rc < 0)
                return rc;
        }
    }
    return 0;
}

// Stops at the first failure; nodes handled before it keep their defaults and the directories
// already made.
int32_t init_cfg_inst_path_validate(init_ctl_cfg* rec, char* msg)
{
    for (int32_t i = 0; i <= rec->last_node; i++) {
        int32_t rc = init_cfg_inst_log_path_validate(rec, i, msg);
        if (rc < 0)
            return rc;
        rc = init_cfg_inst_path_validate_low(rec, i, msg);
        if (rc < 0)
            return rc;
    }
    return 0;
}

// A single node passes unchecked. Called at the end of init_ctl_cfg_validate, the other fields
// already have defaults, so what can still be missing there is mal_host or mal_port.
int32_t init_cfg_validate_for_rac(init_ctl_cfg* rec, char* msg)
{
    if (rec->last_node < 1)
        return 0;
    for (int32_t i = 0; i <= rec->last_node; i++) {
        const init_ctl_node& n = rec->nodes[i];
        if (n.port == 0 || n.mal_host[0] == '\0' || n.mal_port == 0 || n.inst_name[0] == '\0' ||
            n.ini_path[0] == '\0' || n.sys_path[0] == '\0') {
            say(msg, "inst_name, zvini_path, port, mal_host or mal_port error!\n");
            return fail(-1, "init_cfg_validate_for_rac");
        }
    }
    return 0;
}

// Order matters: db_path is settled first because the other defaults derive from it, then the data
// files and huge path, control files, nodes and the multi-node check. Run it once per record:
// append_name is not cleared, so a second run would turn "/data/ZORVAN" into
// "/data/ZORVAN/ZORVAN".
int32_t init_ctl_cfg_validate(init_ctl_cfg* rec, char* msg)
{
    static const char fn[] = "init_ctl_cfg_validate";
    if (msg != nullptr)
        msg[0] = '\0';
    if (rec == nullptr)
        return INIT_CTL_ERR_VALUE;
    // A host-set index past the node slots would walk off the record.
    if (rec->last_node >= INIT_CTL_NODE_SLOTS || rec->last_node < -1)
        return fail(INIT_CTL_ERR_VALUE, fn);
    if (rec->db_path[0] == '\0') {
        if (get_current_dir(rec->db_path, sizeof rec->db_path) == 0) {
            rec->db_path[0] = '\0';
            say(msg, "invalid system_path.\n");
            return fail(-1, fn);
        }
        cut_path_end_dir(rec->db_path);
        memcpy(rec->path_sep, "/", 2);
    } else if (os_file_path_is_dfs(rec->db_path) != 0) {
        say(msg, "not support set system path in ZVDFS.\n");
        return fail(-1, fn);
    }
    bool vav_path = rec->vav_path[0] != '\0';
    bool vav_seq = rec->vav_seqno != 255;
    // With several nodes both values are required; with one node they must be given together or
    // not at all.
    if (rec->last_node >= 1 ? !(vav_path && vav_seq) : vav_path != vav_seq) {
        aq_fprintf_inner(stderr, "VAV_PATH or VAV_SEQNO is invalid!\n");
        return fail(-1, fn);
    }
    if (rec->db_name[0] == '\0')
        memcpy(rec->db_name, "ZORVAN", sizeof "ZORVAN");
    if (rec->append_name == 1) {
        if (strlen(rec->db_path) + 1 + strlen(rec->db_name) > kPath) {
            say(msg, "init database path %s is too long, more than 256.\n", rec->db_path);
            return fail(-1, fn);
        }
        // db_path is both source and target, so the result is composed apart and copied back.
        char joined[2 * (kPath + 1) + 2];
        snprintf(joined, sizeof joined, "%s/%s", rec->db_path, rec->db_name);
        memcpy(rec->db_path, joined, strlen(joined) + 1);
    }
    // Leaves db_path at most 238 characters, which is why the joins below do not test their
    // result.
    if (strlen(rec->db_path) + 18 > kPath) {
        say(msg, "%s is too long.\n", rec->db_path);
        return fail(-1, fn);
    }
    int32_t rc = create_dir_of(rec->db_path, msg);
    if (rc < 0)
        return rc;
    // Names are short enough here: the path left 18 characters for them.
    if (rec->system_path[0] == '\0') {
        // Taking the default file also sets its size to 10, over any size given; roll_path does
        // the same with 128. A default main_path, in contrast, keeps a given main_size.
        join(rec->system_path, rec->db_path, rec->path_sep, "SYSTEM.DBF");
        rec->system_size = 10;
    }
    if (rec->system_size == -1)
        rec->system_size = 10;
    if (rec->roll_path[0] == '\0') {
        join(rec->roll_path, rec->db_path, rec->path_sep, "ROLL.DBF");
        rec->roll_size = 128;
    }
    if (rec->roll_size == -1)
        rec->roll_size = 128;
    bool bp_bs = is_qpc_bp_or_bs() != 0;
    if (!bp_bs) {
        if (rec->main_path[0] == '\0')
            join(rec->main_path, rec->db_path, rec->path_sep, "MAIN.DBF");
        if (rec->main_size == -1)
            rec->main_size = 128;
    }
    // Has to be filled in before the checks that follow, which compare each data file with it.
    if (rec->huge_path[0] == '\0')
        join(rec->huge_path, rec->db_path, "/", "HMAIN");
    if (!bp_bs && in_huge(rec->main_path, rec->huge_path)) {
        say(msg, "Invalid MAIN_DBF_PATH, cannot set dbf in huge path\n");
        return fail(INIT_CTL_ERR_PATH, fn);
    }
    if (in_huge(rec->system_path, rec->huge_path)) {
        say(msg, "Invalid SYSTEM_DBF_PATH, cannot set dbf path in huge path\n");
        return fail(INIT_CTL_ERR_PATH, fn);
    }
    if (in_huge(rec->roll_path, rec->huge_path)) {
        say(msg, "Invalid ROLL_DBF_PATH, cannot set dbf path in huge path\n");
        return fail(INIT_CTL_ERR_PATH, fn);
    }
    rc = init_cfg_ctl_path_validate(rec, msg);
    if (rc < 0)
        return rc;
    // A control file without sections still describes one instance; left at -1, the node loop
    // would not run and no instance defaults would be set.
    if (rec->last_node == -1)
        rec->last_node = 0;
    rc = init_cfg_inst_path_validate(rec, msg);
    if (rc < 0)
        return rc;
    return init_cfg_validate_for_rac(rec, msg);
}

// Accepts the bare word in any case: "help" gives 1, while "HELP=1" and null give 0.
int32_t init_para_str_is_help(const char* text)
{
    return text != nullptr && strchr(text, '=') == nullptr && utl_ascii_casecmp(text, "HELP") == 0 ? 1 : 0;
}

} // extern "C"
