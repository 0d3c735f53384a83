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
uint64_t os_total_jiffies(const char* line, int32_t n_values, uint64_t* busy);
void os_cpu_rate_info_get(float* user, float* system, float* idle);
float os_time_dif(struct timeval a, struct timeval b);
int32_t os_char_blank(char c);
void os_net_info_get(uint64_t* tx_bytes, uint64_t* rx_bytes, uint64_t* tx_bytes_ps, uint64_t* rx_bytes_ps,
                     uint64_t* tx_packets_ps, uint64_t* rx_packets_ps);

#ifdef __cplusplus
}
#endif

#endif
