/*
 * Reads facts about the host and process, and opens shared libraries from a few fixed places. The
 * loaders build a path in a stack buffer, from the ZV_HOME value or the executable's directory,
 * and give up with null when a part is missing or the path does not fit. Text results go into
 * buffers the caller provides, whose sizes are fixed by the header's constants and not checked
 * here.
 */
#include "util/env.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "util/path.h"

namespace {

/* H + "bin/" + name when H ends with '/', else H + "/bin/" + name; false when the result
 * would be longer than ZV_DL_PATH_MAX characters. */
bool home_bin_path(const char* home, const char* name, char* out, size_t cap)
{
    size_t hl = strlen(home);
    int n;
    if (hl > 0 && home[hl - 1] == '/')
        n = snprintf(out, cap, "%sbin%s%s", home, "/", name);
    else
        n = snprintf(out, cap, "%s%sbin%s%s", home, "/", "/", name);
    // snprintf returns the full length even when it cut the text, so comparing n with cap detects
    // truncation.
    return n >= 0 && static_cast<size_t>(n) <= ZV_DL_PATH_MAX && static_cast<size_t>(n) < cap;
}

// Drops a single leading "./", so "./a.so" joins a directory as "a.so".
const char* skip_dot_slash(const char* name)
{
    return strncmp(name, "./", 2) == 0 ? name + 2 : name;
}

// RTLD_NOW resolves all undefined symbols here, so a library with a missing function fails to open
// instead of failing at a later call.
void* open_now(const char* path)
{
    return dlopen(path, RTLD_NOW);
}

} // namespace

namespace rvi::util {
void local_tm_now(struct tm* out)
{
    time_t now = time(nullptr);
    // time() reports failure as -1, so a failed read also lands here.
    if (now < 0)
        now = 2147483647;
    memset(out, 0, sizeof *out);
    localtime_r(&now, out);
}
} // namespace rvi::util

extern "C" {

/* ------------------------------------------------------------------ environment */

int32_t get_env_path(const char* name, char* dst)
{
    if (name == nullptr || dst == nullptr)
        return 0;
    const char* v = getenv(name);
    if (v == nullptr)
        return 0;
    // The limit of 257 tells a value that is too long from one of exactly 256 without scanning the
    // rest.
    size_t n = strnlen(v, ZV_ENV_VALUE_MAX + 1);
    if (n == 0 || n > ZV_ENV_VALUE_MAX)
        return 0;
    // n + 1 takes the terminator along, which is why dst needs 257 bytes.
    memcpy(dst, v, n + 1);
    return 1;
}

int32_t get_env_zvhome(char* dst)
{
    return get_env_path("ZV_HOME", dst);
}

int32_t get_env_zvsvc_path(char* dst)
{
    return get_env_path("ZV_SVC_PATH", dst);
}

/* ------------------------------------------------------------------ libraries */

void* zv_dlopen(const char* name)
{
    // Tries the name as given, so the system's library search comes first, then the bin directory
    // under ZV_HOME. After a double failure zv_dlerror describes the last attempt made.
    if (name == nullptr)
        return nullptr;
    void* h = open_now(name);
    if (h != nullptr)
        return h;
    char home[ZV_ENV_VALUE_MAX + 1];
    if (get_env_zvhome(home) == 0)
        return nullptr;
    char path[ZV_DL_PATH_MAX + 1];
    if (!home_bin_path(home, name, path, sizeof path))
        return nullptr;
    return open_now(path);
}

void* zv_dlopen_versioned(const char* name, const char* versioned_name)
{
    // Each name goes through both places before the next is tried, so name under ZV_HOME wins over
    // versioned_name on the system path.
    void* h = zv_dlopen(name);
    if (h == nullptr && versioned_name != nullptr)
        h = zv_dlopen(versioned_name);
    return h;
}

void* zv_dlsym(void* handle, const char* symbol)
{
    // glibc takes a null handle as the default search scope; refusing it keeps a failed open from
    // finding a symbol in some other library.
    if (handle == nullptr || symbol == nullptr)
        return nullptr;
    return dlsym(handle, symbol);
}

int32_t zv_dlclose(void* handle)
{
    if (handle == nullptr)
        return -1;
    return dlclose(handle);
}

const char* zv_dlerror(void)
{
    // dlerror clears its state, so a second call without a new error returns null.
    return dlerror();
}

const char* zv_dlmsg_free(const char* text)
{
    // The text belongs to the C library, so there is nothing to release.
    return text;
}

void* zv_dlopen_curr_path_ex(const char* name)
{
    if (name == nullptr)
        return nullptr;
    char dir[ZV_DL_PATH_MAX + 1];
    if (get_current_exec_dir(dir, sizeof dir) == 0)
        return nullptr;
    char path[ZV_DL_PATH_MAX + 1];
    // No separator is added, so dir has to end with '/'.
    int n = snprintf(path, sizeof path, "%s%s", dir, skip_dot_slash(name));
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    return open_now(path);
}

void* zv_dlopen_from_zvhome_ex(const char* name)
{
    if (name == nullptr)
        return nullptr;
    char home[ZV_ENV_VALUE_MAX + 1];
    if (get_env_zvhome(home) == 0)
        return nullptr;
    char path[ZV_DL_PATH_MAX + 1];
    if (!home_bin_path(home, skip_dot_slash(name), path, sizeof path))
        return nullptr;
    return open_now(path);
}

// Does not try the plain name: the executable's directory comes first, then ZV_HOME.
void* zv_dlopen2_ex(const char* name)
{
    void* h = zv_dlopen_curr_path_ex(name);
    if (h == nullptr)
        h = zv_dlopen_from_zvhome_ex(name);
    return h;
}

/* ------------------------------------------------------------------ host facts */

void zv_get_os(char* dst)
{
    if (dst != nullptr)
        memcpy(dst, "Linux", 6);
}

void utl_get_os_login_name(char* dst)
{
    if (dst == nullptr)
        return;
    // Emptied first, so every early return leaves an empty string.
    dst[0] = '\0';
    uid_t uid = getuid();
    size_t size = 16384;
    // ERANGE means the buffer was too small; the six attempts grow it from 16384 to 524288 bytes.
    for (int attempt = 0; attempt < 6; attempt++, size *= 2) {
        char* buf = static_cast<char*>(malloc(size));
        if (buf == nullptr)
            return;
        struct passwd pw;
        struct passwd* found = nullptr;
        int rc = getpwuid_r(uid, &pw, buf, size, &found);
        if (rc == ERANGE) {
            free(buf);
            continue;
        }
        if (rc == 0 && found != nullptr && pw.pw_name != nullptr) {
            // pw_name points into buf, so it must be copied before the free. Longer names are cut
            // to 128 bytes.
            size_t n = strnlen(pw.pw_name, ZV_LOGIN_NAME_MAX);
            memcpy(dst, pw.pw_name, n);
            dst[n] = '\0';
        }
        free(buf);
        return;
    }
}

char* ip_get_first_local_ip(char* out)
{
    if (out == nullptr)
        return nullptr;
    // The loopback address is the answer whenever a later step fails.
    memcpy(out, "127.0.0.1", 10);
    char host[128];
    if (gethostname(host, sizeof host) != 0)
        return out;
    // A truncated host name may come back without a terminator.
    host[sizeof host - 1] = '\0';
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, "", &hints, &res) != 0 || res == nullptr)
        return out;
    // Just the first address of the list is used.
    if (res->ai_family == AF_INET && res->ai_addr != nullptr) {
        char text[ZV_LOCAL_IP_BUF];
        const auto* sin = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr &&
            strlen(text) < ZV_LOCAL_IP_BUF)
            memcpy(out, text, strlen(text) + 1);
    }
    freeaddrinfo(res);
    return out;
}

void utl_get_ip(const void* ignored, char* out)
{
    // Writes an empty string whatever the first argument is.
    if (out != nullptr)
        out[0] = '\0';
}

int32_t utl_get_local_tz(void)
{
    tzset();
    // timezone counts seconds west of UTC, hence the sign change: UTC+1 has -3600 and returns 60.
    // tzset must run first to fill it.
    return static_cast<int32_t>(-(timezone / 60));
}

void utl_get_local_endian_win64(char* a, char* b)
{
    if (a != nullptr)
        *a = 1;
    if (b != nullptr)
        *b = 1;
}

int64_t utl_cpu_time_get(char who)
{
    struct rusage ru;
    if (getrusage(who == 't' ? RUSAGE_THREAD : RUSAGE_SELF, &ru) != 0)
        return 0;
    // User and system time are added; the cast widens the seconds before the multiplication. 2.5 s
    // user and 0.25 s system give 2750000.
    int64_t us = static_cast<int64_t>(ru.ru_utime.tv_sec) * 1000000 + ru.ru_utime.tv_usec;
    us += static_cast<int64_t>(ru.ru_stime.tv_sec) * 1000000 + ru.ru_stime.tv_usec;
    return us;
}

const char* utl_strerror(int err)
{
    // A later strerror call may overwrite this text.
    return strerror(err);
}

const char* utl_strerror_free(const char* text)
{
    return text;
}

char* zv_local_time_str(char* buf)
{
    if (buf == nullptr)
        return nullptr;
    struct tm tm;
    rvi::util::local_tm_now(&tm);
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    // A four-digit year gives exactly 19 characters; longer text is cut to fit the 20-byte buffer.
    size_t n = strnlen(text, ZV_LOCAL_TIME_BUF - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

} // extern "C"
