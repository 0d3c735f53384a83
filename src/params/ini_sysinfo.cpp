/* Applying the system information to the server parameters. */
#include "params/ini_sysinfo.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "mem/share_pool.h"
#include "os/storage.h"
#include "params/ini_page.h"
#include "params/ini_qpc.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/validate.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
// Carries the settings recorded with the database into the global parameters and then corrects the
// ones that do not fit together. The main function works in numbered steps, and later steps read
// back what earlier ones stored: the tail size feeds the free size and the tail position, and the
// security settings decide the audit correction. Values pass through small setters, keys through
// set_key, and security settings through ini_set_secini, which checks the range first. The loaded
// flags are raised once the security settings are in place.
int32_t sysinfo_load_assert = 0;
}

namespace {

using namespace rvi::params;

constexpr uint32_t kDefaultBlockEncId = 2049;
constexpr int32_t kQscMinTaskThreads = 16;

int32_t val(int32_t no)
{
    return ini_get_value_ex(no, 0);
}

void set(int32_t no, int32_t v)
{
    ini_set_value(no, v);
}

// For words of the global record that are written directly and not by parameter number. The cast
// to signed keeps all 32 bits.
void set_word(uint32_t* w, uint32_t v)
{
    slot_store_i32(w, static_cast<int32_t>(v));
}

// A key is stored with its length; a length the slot cannot hold keeps only what fits, so
// a damaged length never reads past the record's key bytes.
void set_key(int32_t key_no, int32_t len_no, const unsigned char* key, int32_t len)
{
    // A negative length counts as 0, which stores an empty key.
    uint32_t n = len < 0 ? 0u : static_cast<uint32_t>(len);
    if (n > INI_SYSINFO_KEY_MAX)
        n = INI_SYSINFO_KEY_MAX;
    // A second limit, because the parameter's own capacity may be smaller than the record's key
    // array. The length parameter receives the shortened length, so key and length stay in step.
    if (n > text_capacity(key_no))
        n = text_capacity(key_no);
    // The length is passed along because a binary key may contain zero bytes, where a string copy
    // would stop.
    ini_set_str_value_with_len(key_no, reinterpret_cast<const char*>(key), n);
    set(len_no, static_cast<int32_t>(n));
}

// A node count of 0 is stored as 1. Above 1, settings that do not go with several nodes are
// changed as well.
void apply_cluster_node(int32_t hpc_node)
{
    if (hpc_node == 0) {
        set(INI_P_QSC_NODE, 1);
        set(INI_P_QSC_N_OK_EP, 1);
    } else {
        set(INI_P_QSC_NODE, hpc_node);
        set(INI_P_QSC_N_OK_EP, hpc_node);
        if (hpc_node > 1)
            set(INI_P_MPP_INI, 0);
    }
    // Reads back the count just stored; with a single node the remaining corrections do not apply.
    if (val(INI_P_QSC_NODE) <= 1)
        return;
    set(INI_P_REDO_PWR_OPT, 1);
    set(INI_P_UTHR_FLAG, 0);
    set(INI_P_GDB_THREAD_INFO, 0);
    // A floor, not a fixed value: 8 is raised to 16, while 32 stays.
    if (val(INI_P_TASK_THREADS) < kQscMinTaskThreads)
        set(INI_P_TASK_THREADS, kQscMinTaskThreads);
    // The notice goes to the log and to stderr, and just when a non-zero setting is really being
    // changed.
    if (val(INI_P_ENABLE_FREQROOTS) != 0) {
        static const char msg[] = "QSC not support DYNAMIC or MAXCACHE, adjust enable_freqroots to CLASSIC\n";
        elog_report_ex(2, "%s", msg);
        aq_fprintf_inner(stderr, "%s", msg);
        set(INI_P_ENABLE_FREQROOTS, 0);
    }
}

void no_atime_on_ctl_path()
{
    char path[300];
    // A result of 0 means there is no path to work with, and the step is skipped.
    if (copy_str_value(INI_P_CTL_PATH, path, sizeof path) == 0)
        return;
    // Limits the flag to an ordinary file; any other file type leaves the path alone.
    if (os_file_type_via_path(path) != OS_FILE_TYPE_NORMAL)
        return;
    (void)set_no_atime(path); // an optimisation only: the server runs the same without it
}

void apply_secini(const ini_sysinfo* info)
{
    uint32_t policy = info->secini[0];
    // A policy that fails the check keeps its bits and gains the low four: 16 becomes 31. The
    // result still has to pass the range check in ini_set_secini.
    if (!zv_check_passwd_policy(policy))
        policy |= 15u;
    ini_set_secini(INI_P_PWD_POLICY, policy);
    static const int32_t rest[] = {INI_P_PWD_MIN_LEN,          INI_P_ENABLE_OBJ_REUSE,
                                   INI_P_ENABLE_REMOTE_OSAUTH, INI_P_ENABLE_LOCAL_OSAUTH,
                                   INI_P_ENABLE_STRICT_CHECK,  INI_P_MAC_LABEL_OPTION,
                                   INI_P_AUTO_ENCRYPT,         INI_P_ENABLE_EXTERNAL_CALL,
                                   INI_P_ENABLE_DDL_ANY_PRIV,  INI_P_SEC_PRIV_MODE};
    // Entry 0 of secini is the password policy handled above, so rest[i] takes entry i + 1. The
    // ten numbers here use up entries 1 to 10, and their order must match the record's.
    for (size_t i = 0; i < sizeof rest / sizeof rest[0]; i++)
        ini_set_secini(rest[i], info->secini[i + 1]);
    ini_set_secini(INI_P_ENABLE_SVI, info->enable_svi);
    ini_set_secini(INI_P_PASSWORD_VERIFICATION, static_cast<uint32_t>(info->password_verification));
}

} // namespace

namespace rvi::params {

int32_t set_no_atime(const char* path)
{
    if (path == nullptr)
        return -1;
    // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW makes it fail when the last
    // path component is a symbolic link.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    // Stays -1 unless both calls succeed, and either way control reaches the close.
    int32_t rc = -1;
    int flags = 0;
    // The present flags are read first, because the set call replaces the whole set and would
    // otherwise drop the other attributes.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_NOATIME_FL;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
            rc = 0;
    }
    close(fd);
    return rc;
}

} // namespace rvi::params

extern "C" {

// Stores a security setting after checking it. A number outside the table or a value outside the
// descriptor's range is ignored without a message, and the parameter keeps its old value.
void ini_set_secini(int32_t no, uint32_t value)
{
    if (no < 0 || no >= INI_PARA_COUNT)
        return;
    const ini_para_desc* d = &zvini_alter_array_1[no];
    if (value < static_cast<uint32_t>(d->min) || value > d->max)
        return;
    int32_t old = val(no);
    int32_t v = static_cast<int32_t>(value);
    // Logs real changes; the two stores below run even when the value is the same.
    if (old != v)
        elog_report_ex(2, "ini_set_secini, ini parameter %s changed, the original value %d, new value %d\n",
                       d->name, old, v);
    ini_set_value_low(no, v, 0);
    ini_set_file_value(no, v);
}

void ini_set_sysinfo_load(void)
{
    // Relaxed order makes the flag itself atomic but orders no other writes, so a reader cannot
    // conclude from it that the parameters are visible.
    __atomic_store_n(&sysinfo_load_assert, 1, __ATOMIC_RELAXED);
}

int32_t ini_other_init_after_sysinfo_read(void* /*ignored*/)
{
    apply_page_geometry();
    no_atime_on_ctl_path();
    apply_page_counts();
    return val(INI_P_GLOBAL_CPU_N);
}

// Dereferences hdr and info without a null test, so both must point to filled records. The return
// value is 0 in every case.
int32_t ini_sysinfo_ajust_global_ini(const ini_sysinfo_hdr* hdr, const ini_sysinfo* info,
                                     uint32_t global_version, uint32_t db_version, uint32_t pseg_version,
                                     int32_t hpc_node, uint32_t sys_word_a, uint32_t sys_word_b,
                                     int32_t modify_flag)
{
    // 1. Old databases cannot carry both page checks and block encryption in this layout.
    if (info->layout_check != 1 && info->block_enc_id != 0 && info->page_check != 0)
        zv_sys_halt("zv8 not support db with page check and encrpt which db is too old!!! ", -1);

    // 2.
    if (val(INI_P_DFS_INI) == 1)
        os_dfs_set_dfi_page_size(static_cast<int32_t>(hdr->page_size));

    // 3. Keys.
    set_key(INI_P_DB_BLOCK_ENC_KEY, INI_P_DB_BLOCK_ENC_KEY_LEN, info->block_key, info->block_key_len);
    set(INI_P_DB_BLOCK_ENC_ID,
        info->block_enc_id == 0 ? static_cast<int32_t>(kDefaultBlockEncId) : info->block_enc_id);

    // 4. Page settings.
    set(INI_P_PAGE_ENC_SLICE_SIZE, info->enc_slice_size);
    set(INI_P_ENABLE_PAGE_CHECK, info->page_check);
    set(INI_P_PAGE_CHECK_ID, info->page_check_id);
    set(INI_P_DB_ENC_EXTEND_SIZE, info->enc_extend_size);
    set(INI_P_PAGE_CHECK_HASH_SIZE, info->page_check_hash_size);
    set(INI_P_PAGE_TAIL_SIZE, info->page_tail_size == 0 ? 8 : info->page_tail_size);
    set(INI_P_GLOBAL_PAGE_SIZE, static_cast<int32_t>(hdr->page_size));
    mem2_set_g_buf_page(hdr->page_size);

    // 5.
    set_word(&global_ini_info.page_free_size,
             page_free_size_of(hdr->page_size, static_cast<uint32_t>(val(INI_P_PAGE_TAIL_SIZE))));
    set(INI_P_GLOBAL_LOG_PAGE_SIZE, hdr->log_page_size);
    set(INI_P_GLOBAL_EXTENT_SIZE, hdr->extent_size);
    set_word(&global_ini_info.global_version, global_version);
    set_word(&global_ini_info.db_version, db_version);
    set_word(&global_ini_info.pseg_version, pseg_version);
    set_word(&global_ini_info.sys_word_a, sys_word_a);
    set_word(&global_ini_info.sys_word_b, sys_word_b);
    set(INI_P_GLOBAL_STR_CASE_SENSITIVE, info->case_sensitive);
    set(INI_P_GLOBAL_CHARSET, info->charset);
    set_key(INI_P_RLOG_ENC_KEY, INI_P_RLOG_ENC_KEY_LEN, info->rlog_key, info->rlog_key_len);
    set(INI_P_USBKEY_FLAG, info->usbkey_flag);
    set(INI_P_LENGTH_IN_CHAR, info->length_in_char);
    set(INI_P_USE_NEW_HASH, info->use_new_hash);
    set(INI_P_GLOBAL_PRIV_FLAG, info->priv_flag);
    set(INI_P_RLOG_ENC_ID, info->rlog_enc_id);
    set(INI_P_GLOBAL_ENV_LABEL, info->env_label);

    // 6.
    if (modify_flag == 0 && val(INI_P_QPC_MODE) == 0 && info->qpc_mode != 0)
        set(INI_P_QPC_MODE, info->qpc_mode);

    // 7.
    set(INI_P_PSEG_MGR_FLAG, info->pseg_level >= 2 ? 1 : 0);
    set(INI_P_TIME_ZONE, info->time_zone);
    set(INI_P_RESTRICT_DBA, info->restrict_dba);
    set(INI_P_BLANK_PAD_MODE, info->blank_pad_mode);
    set_word(&global_ini_info.pmnt_magic, static_cast<uint32_t>(info->pmnt_magic));
    set_word(&global_ini_info.db_magic, static_cast<uint32_t>(info->db_magic));
    set(INI_P_HUGE_WITH_DELTA, info->huge_with_delta);
    set(INI_P_RLOG_GEN_FOR_HUGE, info->rlog_gen_for_huge);
    set(INI_P_CHAR_FIX_STORAGE, info->char_fix_storage);
    set(INI_P_SQL_LOG_FORBID, info->sql_log_forbid);
    set(INI_P_SECUR_FLAG, info->secur_flag);
    set_key(INI_P_GLOBAL_SVR_KEY, INI_P_GLOBAL_SVR_KEY_LEN, info->svr_key, info->svr_key_len);
    set_key(INI_P_GLOBAL_DB_KEY, INI_P_GLOBAL_DB_KEY_LEN, info->db_key, info->db_key_len);
    // With a page of 8192 and a tail of 8 the tail starts at 8184, and the mask is 0xFFFFE000,
    // which rounds an offset down to its page start when the page size is a power of two.
    uint32_t page = hdr->page_size;
    set(INI_P_GLOBAL_PAGE_TAIL_POS,
        static_cast<int32_t>(page - static_cast<uint32_t>(val(INI_P_PAGE_TAIL_SIZE))));
    set(INI_P_GLOBAL_PAGE_SIZE_MASK, static_cast<int32_t>(0u - page));

    // 8. - 10.
    apply_cluster_node(hpc_node);
    no_atime_on_ctl_path();
    apply_page_counts();

    // 11. - 13.
    set(INI_P_ENABLE_AUDIT, info->audit);
    // Comes after the audit value is stored and before step 14, which reads SEC_PRIV_MODE back
    // from the parameters.
    apply_secini(info);
    // Raised after the security settings are stored: from then on the defaults pass in
    // ini_table.cpp skips those listed in k_security, so a later pass does not reset them.
    __atomic_store_n(&global_sysinfo_load, 1, __ATOMIC_RELAXED);
    ini_set_sysinfo_load();

    // 14. Privilege separation cannot run without an audit trail.
    int32_t priv_mode = val(INI_P_SEC_PRIV_MODE);
    if (priv_mode == 1) {
        set(INI_P_RESTRICT_DBA, 1);
        // An audit level that is already non-zero is kept; just 0 is raised to 1.
        if (val(INI_P_ENABLE_AUDIT) == 0)
            set(INI_P_ENABLE_AUDIT, 1);
    } else if (priv_mode == 2) {
        if (val(INI_P_ENABLE_AUDIT) == 0)
            set(INI_P_ENABLE_AUDIT, 1);
        set(INI_P_ENABLE_ENCRYPT, 1);
    }

    // 15. - 18.
    set(INI_P_QSC_FILE_INIT_ASYNC, 0);
    if (os_asm_sys_ver_get() > 0x3000 && val(INI_P_DIRECT_IO) == 2)
        set(INI_P_DIRECT_IO, 1);
    if (val(INI_P_SQL_LOG_FORBID) != 0)
        set(INI_P_SVR_LOG, 0);
    // The key is binary and may begin with a zero byte: its stored length says whether one is set.
    if (val(INI_P_DB_BLOCK_ENC_KEY_LEN) != 0 && val(INI_P_ENABLE_FREQROOTS) == 3)
        set(INI_P_ENABLE_FREQROOTS, 0);

    // 19. - 22. QPC roles.
    if ((val(INI_P_QPC_2PC) & 7) != 0)
        set(INI_P_TRX_VIEW_MODE, 1);
    // Must precede the next test: clearing QPC_RW here keeps REDOS_ENABLE_SELECT from being
    // switched on for it.
    if (val(INI_P_ENET_MODE) == 0)
        set(INI_P_QPC_RW, 0);
    if (is_qpc_bp_or_bs() && val(INI_P_QPC_RW) != 0)
        set(INI_P_REDOS_ENABLE_SELECT, 1);
    if (is_qpc_sp())
        set(INI_P_ENABLE_TMP_TAB_ROLLBACK, 0);
    // Tests the mode in the record, not the QPC_MODE parameter, which step 6 may have left
    // different.
    if (info->qpc_mode == 1 || info->qpc_mode == 2)
        ini_set_qpc_magic(static_cast<uint32_t>(info->qpc_magic));
    // There are three outcomes: 0 when is_qpc_sp holds, the present value when is_qpc_bp_or_bs
    // holds, and the record's value otherwise.
    if (is_qpc_sp())
        set(INI_P_RAFT_SHADOW, 0);
    else if (!is_qpc_bp_or_bs())
        set(INI_P_RAFT_SHADOW, info->raft_shadow);

    // 23. Time-outs under these floors trip before the other side can answer.
    int32_t io = val(INI_P_IO_TIMEOUT);
    // Raises 1 to 59 to 60. Zero and negative values are left as they are.
    if (io >= 1 && io <= 59)
        set(INI_P_IO_TIMEOUT, 60);
    int32_t slot_wait = val(INI_P_QSC_SLOT_WAIT_TIMEOUT);
    // Same pattern: 1 to 14 becomes 15, and 0 stays.
    if (slot_wait >= 1 && slot_wait <= 14)
        set(INI_P_QSC_SLOT_WAIT_TIMEOUT, 15);
    return 0;
}

} // extern "C"
