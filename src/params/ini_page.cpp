/* Page limits, database-wide getters and the pseudo-column names. */
#include "params/ini_page.h"

#include "errlog/elog.h"
#include "os/sysinfo.h"
#include "params/ini_comp.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "util/ascii.h"
#include "util/env.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

using namespace rvi::params;

// Reads parameter no and reinterprets it as unsigned, so that the size arithmetic below is done in
// unsigned words. Values that are rows of the parameter table come through here; the derived words
// of global_ini_info (versions, magic words, page limits) go through word_load and word_store
// instead.
uint32_t u32_of(int32_t no)
{
    return static_cast<uint32_t>(ini_get_value_ex(no, 0));
}

// The slot functions work on signed words; the cast back keeps the bits, so a version or magic
// word with its top bit set comes out as it was stored.
uint32_t word_load(const uint32_t* w)
{
    return static_cast<uint32_t>(slot_load_i32(w));
}

void word_store(uint32_t* w, uint32_t v)
{
    slot_store_i32(w, static_cast<int32_t>(v));
}

// Shared by both setters: the names the server already gives a meaning, and the other
// pseudo-column's name in force, would make two columns answer to one name.
void set_pseudo_name(ini_info* rec, int32_t no, int32_t other, const char* name)
{
    // Each refusal in this function is silent and leaves the name already in rec as it was, so a
    // caller learns of it only by reading the name back.
    if (rec == nullptr || name == nullptr || name[0] == '\0')
        return;
    // The scan stops one character past the limit: 128 characters give 128 and are accepted, while
    // a longer text gives 129 and is refused without being read to its end.
    size_t len = strnlen(name, INI_PSEUDO_NAME_MAX + 1);
    if (len > INI_PSEUDO_NAME_MAX)
        return;
    static const char* const reserved[] = {"ROWID", "ROWNUM", "SYS_HIDE_COL_TABID"};
    for (const char* r : reserved)
        if (utl_ascii_casecmp(name, r) == 0)
            return;
    // The other column's name is read without reference to rec, from the record in force, while
    // the new name is stored into rec, which may be another record.
    char cur[INI_PSEUDO_NAME_MAX + 1];
    copy_str_value(other, cur, sizeof cur);
    if (utl_ascii_casecmp(name, cur) == 0)
        return;
    // Only the physical row id name is also compared with its own present value: a name that
    // differs from it in case alone is not stored. For the transaction id name such a change of
    // case is stored.
    if (no == INI_P_PESUDO_PHYROWID_NAME) {
        copy_str_value(no, cur, sizeof cur);
        if (utl_ascii_casecmp(name, cur) == 0)
            return;
    }
    text_store(rec->slots + zvini_alter_array_1[no].value_offset, text_capacity(no), name, len);
}

} // namespace

namespace rvi::params {

uint32_t page_free_size_of(uint32_t page_size, uint32_t tail)
{
    // The sum is taken in 64 bits so that a tail near the 32-bit limit cannot wrap to a small
    // number and pass the comparison. A page of 8192 with a tail of 8 leaves 8192 - 110 = 8082.
    uint64_t used = static_cast<uint64_t>(tail) + INI_PAGE_RESERVED;
    return page_size > used ? static_cast<uint32_t>(page_size - used) : 0;
}

void apply_page_geometry()
{
    // Page size and tail size must already be in force here: the three stored values are computed
    // once from them and do not follow a later change of either.
    uint32_t page = u32_of(INI_P_GLOBAL_PAGE_SIZE);
    uint32_t tail = u32_of(INI_P_PAGE_TAIL_SIZE);
    word_store(&global_ini_info.page_free_size, page_free_size_of(page, tail));
    ini_set_value(INI_P_GLOBAL_PAGE_TAIL_POS, static_cast<int32_t>(page - tail));
    // For a page size that is a power of two this is the mask that clears the offset within a
    // page: 8192 gives 0xFFFFE000.
    ini_set_value(INI_P_GLOBAL_PAGE_SIZE_MASK, static_cast<int32_t>(0u - page));
}

void apply_page_counts()
{
    word_store(&global_ini_info.sysinfo_applied, 1);
    // The calculation reads the page size and the tail size in force, so both have to be set
    // before this function runs.
    word_store(&global_ini_info.max_data_len, ini_max_data_len_calc());
    // A page of 8192 gives 128 here, and with an extent size of 16 the page count stored below
    // becomes 128 * 16 = 2048.
    uint32_t extent_n = u32_of(INI_P_GLOBAL_PAGE_SIZE) / 64;
    ini_set_value(INI_P_GLOBAL_EXTENT_N, static_cast<int32_t>(extent_n));
    ini_set_value(INI_P_GLOBAL_PAGE_N, static_cast<int32_t>(extent_n * u32_of(INI_P_GLOBAL_EXTENT_SIZE)));
    ini_set_value(INI_P_GLOBAL_INODE_N, INI_PAGE_INODE_N);
    ini_set_value(INI_P_GLOBAL_CPU_N, cpu_get_cpu_num());
}

} // namespace rvi::params

extern "C" {

// Takes the tail and twice the reserved bytes off the page, halves the rest and rounds down to a
// multiple of 100. With a page of 8192 and a tail of 8: 8192 - 212 = 7980, half is 3990, the
// result 3900.
uint32_t ini_max_data_len_calc(void)
{
    uint32_t page = u32_of(INI_P_GLOBAL_PAGE_SIZE);
    uint64_t used = static_cast<uint64_t>(u32_of(INI_P_PAGE_TAIL_SIZE)) + 2 * INI_PAGE_RESERVED;
    if (page <= used)
        return 0;
    uint32_t half = static_cast<uint32_t>((page - used) / 2);
    return half / 100 * 100;
}

// Adds the hash size to base, then one extension for each whole encryption slice of the page. A
// page of 8192 with slices of 4096 and an extension of 16 adds 32. The division comes first, so a
// partial slice adds nothing, and the test for zero also guards that division.
uint32_t ini_calc_page_tail_size(uint32_t base)
{
    uint32_t size = base + u32_of(INI_P_PAGE_CHECK_HASH_SIZE);
    uint32_t slice = u32_of(INI_P_PAGE_ENC_SLICE_SIZE);
    uint32_t extend = u32_of(INI_P_DB_ENC_EXTEND_SIZE);
    if (slice != 0 && extend != 0)
        size += u32_of(INI_P_GLOBAL_PAGE_SIZE) / slice * extend;
    return size;
}

uint32_t ini_get_global_version(void)
{
    return word_load(&global_ini_info.global_version);
}

void ini_get_global_version_str(char* buf, uint32_t len)
{
    if (buf == nullptr)
        return;
    uint32_t v = ini_get_global_version();
    char text[48];
    int n = snprintf(text, sizeof text, "V%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    // len counts characters without the terminator: when the text is cut, the terminator goes to
    // buf[len], so buf must have len + 1 bytes.
    uint32_t take = static_cast<uint32_t>(n) < len ? static_cast<uint32_t>(n) : len;
    memcpy(buf, text, take);
    buf[take] = '\0';
}

void ini_ctl_update_db_version(uint32_t new_version)
{
    // The control file is written first: it stops the process when it cannot be, so the word
    // below never claims a version the control file does not carry.
    const ini_comp_hooks* h = ini_get_comp_hooks();
    if (h != nullptr && h->ctl_set_db_version != nullptr)
        h->ctl_set_db_version(new_version);
    const uint32_t old = word_load(&global_ini_info.db_version);
    elog_report_ex(2, "Database version updated, from 0x%X to 0x%X \n", old, new_version);
    word_store(&global_ini_info.db_version, new_version);
}

uint32_t ini_get_db_version(void)
{
    return word_load(&global_ini_info.db_version);
}

uint32_t ini_get_pseg_version(void)
{
    return word_load(&global_ini_info.pseg_version);
}

uint32_t ini_get_db_magic(void)
{
    return word_load(&global_ini_info.db_magic);
}

uint32_t ini_get_pmnt_magic(void)
{
    return word_load(&global_ini_info.pmnt_magic);
}

const char* ini_get_instance_name(void)
{
    return ini_get_str_value(INI_P_INSTANCE_NAME);
}

const char* ini_get_instance_addr(void)
{
    const char* addr = ini_get_str_value(INI_P_INSTANCE_ADDR);
    // An empty address is filled on first use and stored, so later calls return the same text. The
    // buffer starts zeroed, so the address stays empty if the lookup writes nothing.
    if (addr[0] == '\0') {
        char ip[ZV_LOCAL_IP_BUF] = {0};
        ip_get_first_local_ip(ip);
        ini_set_str_value(INI_P_INSTANCE_ADDR, ip);
    }
    return ini_get_str_value(INI_P_INSTANCE_ADDR);
}

int32_t ini_get_instance_port(void)
{
    return ini_get_value_ex(INI_P_PORT_NUM, 0);
}

uint32_t ini_get_max_data_len(void)
{
    return word_load(&global_ini_info.max_data_len);
}

uint32_t ini_get_max_innr_data_len(void)
{
    // The product is taken in 64 bits so that it cannot wrap before the division; 3900 gives 1560.
    return static_cast<uint32_t>(2ull * ini_get_max_data_len() / 5);
}

uint32_t ini_get_global_page_size(void)
{
    return u32_of(INI_P_GLOBAL_PAGE_SIZE);
}

void ini_set_global_page_size(uint32_t size)
{
    ini_set_value(INI_P_GLOBAL_PAGE_SIZE, static_cast<int32_t>(size));
}

uint32_t ini_get_global_page_tail_size(void)
{
    return u32_of(INI_P_PAGE_TAIL_SIZE);
}

uint32_t ini_get_page_free_size(void)
{
    // Computed anew from the page size and tail rather than read from the stored word, so it also
    // follows a page size set without apply_page_geometry.
    return page_free_size_of(ini_get_global_page_size(), ini_get_global_page_tail_size());
}

uint32_t ini_get_max_rec_len(void)
{
    return ini_get_page_free_size() / 2;
}

uint16_t ini_get_global_extent_size(void)
{
    return static_cast<uint16_t>(u32_of(INI_P_GLOBAL_EXTENT_SIZE));
}

uint16_t ini_get_global_log_page_size(void)
{
    return static_cast<uint16_t>(u32_of(INI_P_GLOBAL_LOG_PAGE_SIZE));
}

int64_t ini_get_cur_time(void)
{
    // The atomic load yields an untorn 64-bit time; relaxed order promises nothing about other
    // fields read around it.
    return __atomic_load_n(&global_ini_info.cur_time, __ATOMIC_RELAXED);
}

int32_t ini_get_timer_flag(void)
{
    return ini_get_value_ex(INI_P_TIMER_INI, 0);
}

int32_t ini_get_svr_log_switch_count(void)
{
    return ini_get_value_ex(INI_P_SVR_LOG_SWITCH_COUNT, 0);
}

int32_t ini_get_ckpt_rlog_size(void)
{
    int32_t v = ini_get_value_ex(INI_P_CKPT_RLOG_SIZE, 0);
    // A configured 0 reaches the caller as -2. The dirty-page getter below has the same rule,
    // while the interval getter passes 0 through.
    return v == 0 ? -2 : v;
}

int32_t ini_get_ckpt_dirty_pages(void)
{
    int32_t v = ini_get_value_ex(INI_P_CKPT_DIRTY_PAGES, 0);
    return v == 0 ? -2 : v;
}

int32_t ini_get_ckpt_interval(void)
{
    return ini_get_value_ex(INI_P_CKPT_INTERVAL, 0);
}

int32_t ini_is_mysql_fault_tolerant(void)
{
    // This test and the next one split compatible mode 4 by the strict setting: 0 answers here, 1
    // answers there, and another value makes both return 0.
    return ini_get_value_ex(INI_P_COMPATIBLE_MODE, 0) == 4 &&
           ini_get_value_ex(INI_P_MY_STRICT_TABLES, 0) == 0;
}

int32_t ini_is_mysql_illegal_varchar_cast_digit(void)
{
    return ini_get_value_ex(INI_P_COMPATIBLE_MODE, 0) == 4 &&
           ini_get_value_ex(INI_P_MY_STRICT_TABLES, 0) == 1;
}

uint64_t ini_get_redo_until_lsn(void)
{
    char text[64];
    // The parameter is kept as text because it may need 64 bits. An empty text, or one with a
    // character that is no decimal digit, yields 0.
    size_t len = copy_str_value(INI_P_REDO_UNTIL_LSN, text, sizeof text);
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // A number past 64 bits names no log position: treat it as unset, not as a
        // wrapped-around one.
        if (v > (UINT64_MAX - digit) / 10)
            return 0;
        v = v * 10 + digit;
    }
    return v;
}

int32_t ini_get_external_cipher_id_for_backup(void)
{
    int32_t v = ini_get_value_ex(INI_P_EXTERNAL_CIPHER_ID, 0);
    return v == 0 ? 2052 : v;
}

int32_t ini_get_external_hash_id_for_backup(void)
{
    int32_t v = ini_get_value_ex(INI_P_EXTERNAL_HASH_ID, 0);
    return v == 0 ? 4608 : v;
}

uint32_t ini_get_log_in_show_debug(uint32_t mask)
{
    // Returns the matching bits themselves, not 0 or 1: mask 6 against a setting of 4 gives 4.
    return mask & u32_of(INI_P_LOG_IN_SHOW_DEBUG);
}

void ini_set_pseudo_trxid_name(ini_info* rec, const char* name)
{
    set_pseudo_name(rec, INI_P_PESUDO_TRXID_NAME, INI_P_PESUDO_PHYROWID_NAME, name);
}

void ini_set_pseudo_phyrowid_name(ini_info* rec, const char* name)
{
    set_pseudo_name(rec, INI_P_PESUDO_PHYROWID_NAME, INI_P_PESUDO_TRXID_NAME, name);
}

} // extern "C"
