/* The process's surroundings: the product's environment variables, loading of run-time
 * libraries by name (the plain name, then the bin directory under ZV_HOME), and small
 * readers of host facts (OS name, login name, local address, time zone, CPU time, error
 * texts, local time text). */
#ifndef RVI_UTIL_ENV_H
#define RVI_UTIL_ENV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_ENV_VALUE_MAX 256   /* longest accepted value; buffers hold one byte more */
#define ZV_DL_PATH_MAX 512     /* longest composed library path */
#define ZV_LOGIN_NAME_MAX 128  /* utl_get_os_login_name writes at most 129 bytes */
#define ZV_LOCAL_IP_BUF 64     /* ip_get_first_local_ip's buffer */
#define ZV_LOCAL_TIME_BUF 20   /* zv_local_time_str's buffer */

/* ---- environment: dst holds at least 257 bytes; 1 when a value of 1 to 256 bytes was
 * copied, 0 (dst untouched) when the variable is unset, empty or longer. ---- */
int32_t get_env_path(const char* name, char* dst);
int32_t get_env_zvhome(char* dst);
int32_t get_env_zvsvc_path(char* dst);

/* ---- run-time libraries (all opened with RTLD_NOW) ---- */
void* zv_dlopen(const char* name);
/* zv_dlopen(name), and when that fails zv_dlopen(versioned_name) (when given): the loaders
 * of optional libraries pass the versioned name that run-time packages install (for example
 * "libz.so" and "libz.so.1"), so a machine without development packages still finds them. */
void* zv_dlopen_versioned(const char* name, const char* versioned_name);
void* zv_dlsym(void* handle, const char* symbol);
int32_t zv_dlclose(void* handle);
const char* zv_dlerror(void);
const char* zv_dlmsg_free(const char* text);
void* zv_dlopen_curr_path_ex(const char* name);
void* zv_dlopen_from_zvhome_ex(const char* name);
void* zv_dlopen2_ex(const char* name);

/* ---- host facts ---- */
void zv_get_os(char* dst); /* "Linux", 6 bytes */
void utl_get_os_login_name(char* dst); /* dst holds 129 bytes; empty on failure */
char* ip_get_first_local_ip(char* out); /* out holds 64 bytes */
void utl_get_ip(const void* ignored, char* out);
int32_t utl_get_local_tz(void); /* standard time zone, minutes east of UTC */
void utl_get_local_endian_win64(char* a, char* b);
int64_t utl_cpu_time_get(char who); /* microseconds; 't' this thread, else the process */
const char* utl_strerror(int err);
const char* utl_strerror_free(const char* text);
char* zv_local_time_str(char* buf); /* buf holds 20 bytes */

#ifdef __cplusplus
}

struct tm;
namespace rvi::util {
/* The local time now; a negative clock reading counts as the largest time value. */
void local_tm_now(struct tm* out);
} // namespace rvi::util
#endif

#endif
