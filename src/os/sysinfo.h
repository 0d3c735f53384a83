/* System information from the Linux pseudo files: processors (with the
 * cgroup v1 cpuset and CFS quota), memory (with the cgroup v1 memory limit),
 * disks, load, processor usage and network traffic.  Nothing fails loudly:
 * a file that cannot be read gives 0 or the documented fallback.  The usage
 * and traffic readers keep process-wide previous readings without a lock. */
#ifndef RVI_OS_SYSINFO_H
#define RVI_OS_SYSINFO_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Directory prefixed to every absolute pseudo-file path ("/proc/...",
 * "/sys/fs/cgroup/...", "/etc/mtab"); NULL or "" restores the real root.
 * For tests that feed their own files; set it before other threads read. */
void os_sysinfo_set_root(const char* root);

int32_t cpu_get_cpu_num(void);
int32_t cpu_get_core_num(void);
int32_t cpu_get_socket_num(void);
int32_t cpu_get_cpu_num_low(const char* path, const char* prefix, int32_t len);
int32_t cpu_get_core_num_low(const char* path, const char* prefix, int32_t len);
int32_t cpu_get_socket_num_low(const char* path, const char* prefix, int32_t len);
int32_t cpu_get_in_containered(void);
/* First line of a file (at most size - 1 characters, line end removed) into
 * buf; 1 when read, 0 otherwise. */
int32_t cpu_get_file_val(const char* path, char* buf, int32_t size);
/* Processors of one cpuset list entry: b - a + 1 for "a-b", else 1; 0 for
 * no entry (NULL). */
int32_t cpu_get_value_of_str(const char* entry);

uint32_t os_mem_installed(void);
uint32_t os_mem_get_free_space(void);
uint64_t os_mem_get_mem_info(const char* key);
void os_mem_info_get(uint64_t* total, uint64_t* used, uint64_t* free_bytes, uint64_t* swap_total,
                     uint64_t* swap_free);
void os_mem_info_get_in_containered(uint64_t* total, uint64_t* used, uint64_t* free_bytes,
                                    uint64_t* swap_total, uint64_t* swap_free);
int32_t os_mem_info_get_file_val(const char* path, char* buf, int32_t size);
/* Sets the budget of the system memory blocks to percent of memory and swap
 * (100: no budget) and switches the accounting on. */
void os_mem_init(int32_t percent);

int32_t os_disk_info_get(uint64_t* total, uint64_t* free_bytes);

/* -1 for a NULL path or buffer pointer, like a file that cannot be opened. */
int64_t os_open_and_read_file(const char* path, char** buf, int64_t size);
/* NULL text gives NULL; a NULL line counts no jiffies. */
const char* os_mem_skip_space(const char* text);
const char* os_mem_skip_token(const char* text);
void os_load_info_get(float* min1, float* min5, float* min15);
/* user + nice + system + idle of a cpu line with n_values values, with
 * iowait, irq and softirq added when it has more than 4. */
uint64_t os_total_jiffies(const char* line, int32_t n_values);
void os_cpu_rate_info_get(float* user, float* system, float* idle);
float os_time_dif(struct timeval a, struct timeval b);
int32_t os_char_blank(char c);
void os_net_info_get(uint64_t* tx_bytes, uint64_t* rx_bytes, uint64_t* tx_bytes_ps, uint64_t* rx_bytes_ps,
                     uint64_t* tx_packets_ps, uint64_t* rx_packets_ps);

/* Processor usage: the previous and the current readings in jiffies, 0 at
 * start (os_cpu_rate_info_get). */
extern uint64_t last_user_jf, last_system_jf, last_idle_jf, last_total_jf;
extern uint64_t user_jf, system_jf, idle_jf, total_jf, dif;

/* Network traffic: per interface the last counters read, in buckets by
 * the name's fold (h = h * 31 + byte, from 0) modulo OS_NET_BUCKETS, and
 * the time of the previous reading (os_net_info_get). */
#define OS_NET_BUCKETS 101
typedef struct os_net_rec {
    char name[64];
    uint64_t rx_packets, tx_packets, rx_bytes, tx_bytes;
    struct os_net_rec* next;
} os_net_rec;
extern os_net_rec* os_net_stats[OS_NET_BUCKETS];
extern struct timeval last_read_time;

#ifdef __cplusplus
}

namespace rvi::os {
/* os_total_jiffies, also giving user + nice + system in *busy (may be
 * null). */
uint64_t total_jiffies(const char* line, int32_t n_values, uint64_t* busy);
} // namespace rvi::os
#endif

#endif
