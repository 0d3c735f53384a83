/* Directories: scans, creation, deletion, emptiness, existence and free-space tests. */
#include "os/dir.h"

#include "errlog/elog.h"
#include "os/file_create.h"
#include "os/os_var.h"
#include "os/storage.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/env.h"
#include "util/path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

/* Back-end entries as this layer calls them. */
using AsmDirFirstFn = int32_t (*)(void* conn, const char* path, const char* suffix, uint64_t* scan, void* rec,
                                  int32_t* flag, char* text, int32_t* code);
using AsmDirNextFn = int32_t (*)(void* conn, uint64_t scan, const char* path, const char* suffix, void* rec,
                                 int32_t* flag, char* text, int32_t* code);
using AsmDirCloseFn = int32_t (*)(void* conn, uint64_t scan, char* text, int32_t* code);
using AsmRhandleCheckFn = int32_t (*)(uint64_t scan);
using AsmDirCreateFn = int32_t (*)(void* conn, int32_t one, const char* path, char* text, int32_t* code);
using AsmDirDeleteFn = int32_t (*)(void* conn, const char* path, char* text, int32_t* code);
using AsmCheckOverflowFn = int32_t (*)(void* conn, const char* path, uint8_t kind, uint64_t size,
                                       int32_t* answer, char* text, int32_t* code);
using DfsDirFirstFn = int32_t (*)(void* conn, const char* path, const char* suffix, int32_t kind, char* name,
                                  int64_t* scan);
using DfsDirNextFn = int32_t (*)(void* conn, int64_t scan, const char* path, const char* suffix, int32_t kind,
                                 char* name);
using DfsDirIsEmptyFn = int32_t (*)(void* conn, const char* path, int32_t* answer);
using DfsDirCloseFn = int32_t (*)(void* conn, int64_t scan);
using DfsRhandleCheckFn = int32_t (*)(int64_t scan);
using DfsDirCreateFn = int32_t (*)(void* conn, const char* path);
using DfsDeleteFn = int32_t (*)(void* conn, const char* option, const char* path);

/* Entry record of the ASM directory scans: type at byte 4 (1 file, 2 directory), name from byte 5. */
constexpr size_t kAsmRecLen = 1024;
constexpr size_t kAsmRecTypeOff = 4;
constexpr size_t kAsmRecNameOff = 5;
constexpr int kAsmTypeFile = 1;
constexpr int kAsmTypeDir = 2;
// Size of a name including its terminator. The scans write up to this many bytes to the caller's
// name buffer, whose size they cannot check.
constexpr size_t kNameMax = 256;

// The ASM functions give their failure result without this connection. The DFS ones ask
// os_dfs_conn_is_null instead.
bool asm_conn()
{
    return global_os_var.asm_conn != nullptr;
}

void copy_name(char* out, const char* name)
{
    // Names longer than 255 bytes are cut, which leaves room for the terminator.
    size_t n = strnlen(name, kNameMax - 1);
    memcpy(out, name, n);
    out[n] = '\0';
}

/* "dir/name" into buf when it has at most limit characters. */
bool join(char* buf, size_t cap, const char* dir, const char* name, size_t limit)
{
    // snprintf returns the length the whole path would have, even when it cut the text, so an
    // overlong path is detected here. A dir that already ends in a slash gets a second one, which
    // counts towards the limit.
    int n = snprintf(buf, cap, "%s%s%s", dir, "/", name);
    return n >= 0 && static_cast<size_t>(n) <= limit && static_cast<size_t>(n) < cap;
}

// Matches exactly these two names; other names with a leading dot, such as "..." or ".x", do not
// match.
bool is_dot_or_dotdot(const char* n)
{
    return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

/* Name longer than the suffix, ending in it without regard to letter case; an empty suffix takes all. */
bool suffix_match_nocase(const char* name, const char* suffix)
{
    if (suffix == nullptr || suffix[0] == '\0')
        return true;
    size_t n = strlen(name);
    size_t s = strlen(suffix);
    // For "A.LOG" and ".log" n is 5 and s is 4, so the comparison starts at index 1 and succeeds.
    // A file called just ".log" is refused because n must exceed s.
    return n > s && utl_ascii_casecmp(name + n - s, suffix) == 0;
}

/* Reads on from a local stream to the next sub-directory (want_dir) or regular file with the suffix. */
bool next_local(DIR* d, const char* path, const char* suffix, bool want_dir, size_t limit, char* name)
{
    char full[OS_DIR_FIRST_PATH_MAX + 2];
    while (struct dirent* e = readdir(d)) {
        // Sub-directory scans pass over every name with a leading dot, hidden directories as well
        // as the two standard entries. File scans do report hidden files.
        if (want_dir && e->d_name[0] == '.')
            continue;
        if (!join(full, sizeof full, path, e->d_name, limit))
            continue;
        struct stat st;
        // stat follows links, so a link to a directory or regular file is reported as its target's
        // kind. A dangling link, or an entry deleted since it was read, is skipped without ending
        // the scan.
        if (stat(full, &st) != 0)
            continue;
        if (want_dir ? !S_ISDIR(st.st_mode)
                     : (!S_ISREG(st.st_mode) || !suffix_match_nocase(e->d_name, suffix)))
            continue;
        copy_name(name, e->d_name);
        return true;
    }
    return false;
}

// Opens the stream and searches for the first match. A non-null result is the open stream, which
// the caller must give to os_dir_close; when nothing matches the stream is closed here, so a null
// result leaves nothing to close. The name is emptied first, so it is an empty string after a
// failure.
os_dir_handle first_local(const char* path, const char* suffix, bool want_dir, char* name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (path == nullptr || name == nullptr)
        return nullptr;
    DIR* d = opendir(path);
    if (d == nullptr)
        return nullptr;
    // The first call uses OS_DIR_FIRST_PATH_MAX as the path limit, the later calls
    // OS_DIR_PATH_MAX.
    if (next_local(d, path, suffix, want_dir, OS_DIR_FIRST_PATH_MAX, name))
        return d;
    closedir(d);
    return nullptr;
}

// Continues from where the stream stands. The handle does not carry its directory, so path must be
// the one given to the first call. The stream stays open when 0 is returned, and the caller still
// has to close it.
int32_t next_local_call(os_dir_handle dh, const char* path, const char* suffix, bool want_dir, char* name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (dh == nullptr || path == nullptr || name == nullptr)
        return 0;
    return next_local(static_cast<DIR*>(dh), path, suffix, want_dir, OS_DIR_PATH_MAX, name) ? 1 : 0;
}

// Asks the back end for the first record and reads on until one has the wanted type, since a
// record may be of either kind. A non-zero flag means that rec holds an entry. The suffix is left
// to the back end and is not passed for sub-directories. The path is not checked here; the
// dispatching functions reject null before calling.
os_dir_handle first_asm(const char* path, const char* suffix, bool want_dir, char* name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (!asm_conn() || os_asm_dir_get_first == nullptr || os_asm_dir_get_next == nullptr || name == nullptr)
        return nullptr;
    alignas(8) uint8_t rec[kAsmRecLen] = {0};
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    int32_t flag = 0;
    uint64_t scan = 0;
    int32_t rc = reinterpret_cast<AsmDirFirstFn>(os_asm_dir_get_first)(
        global_os_var.asm_conn, path, want_dir ? nullptr : suffix, &scan, rec, &flag, text, &code);
    // No scan is closed on this path. Only the sub-directory form logs the failure; the file form
    // returns null silently.
    if (rc < 0) {
        if (want_dir)
            elog_report_ex(ELOG_ERROR,
                           "os_dir_get_first_sub_dir_asm->os_asm_dir_get_first: [path: %s]: [CODE:%d] %s",
                           path, code, text);
        return nullptr;
    }
    int wanted = want_dir ? kAsmTypeDir : kAsmTypeFile;
    while (flag != 0) {
        if (rec[kAsmRecTypeOff] == wanted) {
            rec[kAsmRecLen - 1] = 0;
            copy_name(name, reinterpret_cast<const char*>(rec + kAsmRecNameOff));
            // The scan number itself is carried in the pointer-sized handle; it is not an address
            // and must not be dereferenced. os_dir_close has to ask the back ends whose handle it
            // is.
            return reinterpret_cast<os_dir_handle>(static_cast<uintptr_t>(scan));
        }
        rc = reinterpret_cast<AsmDirNextFn>(os_asm_dir_get_next)(
            global_os_var.asm_conn, scan, path, want_dir ? nullptr : suffix, rec, &flag, text, &code);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR,
                           want_dir
                               ? "os_dir_get_first_sub_dir_asm->os_asm_dir_get_next: [path: %s]: [CODE:%d] %s"
                               : "os_dir_get_first_file_asm->os_asm_dir_get_next: [path: %s]: [CODE:%d] %s",
                           path, code, text);
            break;
        }
    }
    // Reached when the records ran out or reading failed. The caller gets no handle, so the scan
    // has to be closed here or it would stay open.
    if (os_asm_dir_close != nullptr)
        reinterpret_cast<AsmDirCloseFn>(os_asm_dir_close)(global_os_var.asm_conn, scan, text, &code);
    return nullptr;
}

// Returns 1 with a name, or 0 at the end and on failure; code tells the two apart, with the back
// end's error code after a failure and its non-negative result at the end. In neither case is the
// scan closed, which remains the caller's duty.
int32_t next_asm(os_dir_handle dh, const char* path, const char* suffix, bool want_dir, char* name,
                 int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    if (name != nullptr)
        name[0] = '\0';
    if (!asm_conn() || os_asm_dir_get_next == nullptr || name == nullptr)
        return 0;
    // Reverses the cast made by first_asm and recovers the scan number.
    uint64_t scan = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dh));
    alignas(8) uint8_t rec[kAsmRecLen] = {0};
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int wanted = want_dir ? kAsmTypeDir : kAsmTypeFile;
    for (;;) {
        int32_t c = 0;
        // Cleared on each turn so that the value left by the previous record cannot be taken for
        // this one's.
        int32_t flag = 0;
        int32_t rc = reinterpret_cast<AsmDirNextFn>(os_asm_dir_get_next)(
            global_os_var.asm_conn, scan, path, want_dir ? nullptr : suffix, rec, &flag, text, &c);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR,
                           want_dir
                               ? "os_dir_get_next_sub_dir_asm->os_asm_dir_get_next: [path: %s]: [CODE:%d] %s"
                               : "os_dir_get_next_file_asm->os_asm_dir_get_next: [path: %s]: [CODE:%d] %s",
                           path, c, text);
            if (code != nullptr)
                *code = c;
            return 0;
        }
        if (flag == 0) {
            if (code != nullptr)
                *code = rc;
            return 0;
        }
        // A record of the other type falls through to another turn of the loop.
        if (rec[kAsmRecTypeOff] == wanted) {
            rec[kAsmRecLen - 1] = 0;
            copy_name(name, reinterpret_cast<const char*>(rec + kAsmRecNameOff));
            return 1;
        }
    }
}

// Unlike the ASM form this needs no loop, because the kind argument (1 for directories, 0 for
// files) tells the back end what to return. The path must not be null or empty, since its first
// character is skipped before the call.
os_dir_handle first_dfs(const char* path, const char* suffix, bool want_dir, char* name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (name == nullptr || os_dfs_conn_is_null() || os_dfs_dir_get_first == nullptr)
        return nullptr;
    // The start value means no scan. If it is still -1 after a successful call, nothing matched
    // and null is returned.
    int64_t scan = -1;
    char buf[kNameMax + 1] = {0};
    int32_t rc = reinterpret_cast<DfsDirFirstFn>(os_dfs_dir_get_first)(
        global_os_var.dfs_conn, path + 1, want_dir ? nullptr : suffix, want_dir ? 1 : 0, buf, &scan);
    if (rc < 0) {
        if (want_dir)
            elog_report_ex(ELOG_ERROR,
                           "os_dir_get_first_sub_dir_dfs->os_dfs_dir_get_first: [path: %s]: [CODE:%d]", path,
                           rc);
        return nullptr;
    }
    if (scan == -1)
        return nullptr;
    copy_name(name, buf);
    // The scan number travels in the handle, as with ASM, and next_dfs casts it back through the
    // same signed type.
    return reinterpret_cast<os_dir_handle>(static_cast<intptr_t>(scan));
}

// Fetches one more name of the kind asked for. Any negative result is logged and gives 0, without
// an error code for the caller. The scan stays open until os_dir_close.
int32_t next_dfs(os_dir_handle dh, const char* path, const char* suffix, bool want_dir, char* name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (name == nullptr || os_dfs_conn_is_null() || os_dfs_dir_get_next == nullptr)
        return 0;
    char buf[kNameMax + 1] = {0};
    int32_t rc = reinterpret_cast<DfsDirNextFn>(os_dfs_dir_get_next)(
        global_os_var.dfs_conn, static_cast<int64_t>(reinterpret_cast<intptr_t>(dh)), path + 1,
        want_dir ? nullptr : suffix, want_dir ? 1 : 0, buf);
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR,
                       want_dir ? "os_dir_get_next_sub_dir_dfs->os_dfs_dir_get_next: [path: %s]: [CODE:%d]"
                                : "os_dir_get_next_file_dfs->os_dfs_dir_get_next: [path: %s]: [CODE:%d]",
                       path, rc);
        return 0;
    }
    copy_name(name, buf);
    return 1;
}

// Follows links, so a link to a directory counts as one. Any stat failure, lack of permission
// included, reads as not existing.
int32_t dir_is_exist_os(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

/* Deletes everything inside the open directory dfd (owned here) whose path is path.  Entries are
 * classed without following links: a link is removed as a link and never descended into. */
bool delete_contents(int dfd, const char* path)
{
    // On success the stream takes over dfd, and closedir releases both. On failure dfd still
    // belongs to this function and is closed by hand, after errno has been saved because close may
    // change it.
    DIR* d = fdopendir(dfd);
    if (d == nullptr) {
        int err = errno;
        close(dfd);
        elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", path, err,
                       utl_strerror(err));
        return false;
    }
    char full[OS_DIR_PATH_MAX + 2];
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error. Clearing errno first is what lets
        // the test below tell them apart; a value left by an earlier call would look like a read
        // error.
        errno = 0;
        struct dirent* e = readdir(d);
        if (e == nullptr) {
            if (errno != 0) {
                int err = errno;
                elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", path, err,
                               utl_strerror(err));
                ok = false;
            }
            break;
        }
        if (is_dot_or_dotdot(e->d_name))
            continue;
        // An overlong path ends the deletion instead of being skipped: the entry would remain, and
        // the removal of its directory would fail later anyway.
        if (!join(full, sizeof full, path, e->d_name, OS_DIR_PATH_MAX)) {
            elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path too long: %s/%s", path, e->d_name);
            ok = false;
            break;
        }
        struct stat st;
        // The entry is looked up relative to the open directory, not through the path text, so
        // renaming a parent meanwhile does not redirect the lookup.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            aq_printf_inner("err:%d\n", errno);
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and O_DIRECTORY repeat the check at the moment of opening: if a link has
            // taken the entry's place since fstatat, the open fails and the walk does not leave
            // the tree.
            int cfd = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (cfd < 0) {
                int err = errno;
                elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", full, err,
                               utl_strerror(err));
                ok = false;
                break;
            }
            // The callee closes cfd whether or not it succeeds, so it must not be closed here.
            // Each level of nesting keeps one descriptor and one path buffer in use until it
            // returns.
            if (!delete_contents(cfd, full)) {
                ok = false;
                break;
            }
            // The directory is empty by now, which its removal requires. Without AT_REMOVEDIR
            // unlinkat refuses directories.
            if (unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) {
                int err = errno;
                elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", full, err,
                               utl_strerror(err));
                ok = false;
            }
        } else if (S_ISLNK(st.st_mode)) {
            // Removes the link itself, not its target. ENOENT is accepted because a link that has
            // already gone is the result wanted.
            if (unlinkat(dirfd(d), e->d_name, 0) != 0 && errno != ENOENT) {
                int err = errno;
                elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", full, err,
                               utl_strerror(err));
                ok = false;
            }
        } else if (os_file_delete(full) != 1) {
            // Whatever is neither a directory nor a link goes to os_file_delete by its full path.
            // The first failure ends the loop, and entries deleted before it are not restored.
            ok = false;
        }
    }
    closedir(d);
    return ok;
}

/* Deletes the files of one directory whose whole path ends in the suffix (letter case counts). */
bool suffix_match_path(const char* full, const char* suffix)
{
    // Compares the tail of the path: for "/a/x.log" and ".log" n is 8 and s is 4, so the four
    // bytes from index 4 are compared. Since the whole path is used, a suffix with a slash in it
    // can match too. An empty suffix matches everything.
    size_t s = strlen(suffix);
    size_t n = strlen(full);
    return s == 0 || (n >= s && memcmp(full + n - s, suffix, s) == 0);
}

/* Calls fn(path, lstat of path) for every entry of dir but "." and ".." whose path fits in
 * 256 characters; a failing lstat prints "err:%d" and ends the walk.  1 when every call
 * returned true, else 0 (also for an unreadable directory). */
template <typename Fn> int32_t walk_entries(const char* dir, Fn fn)
{
    if (dir == nullptr)
        return 0;
    DIR* d = opendir(dir);
    if (d == nullptr)
        return 0;
    char full[OS_DIR_PATH_MAX + 2];
    int32_t ok = 1;
    while (struct dirent* e = readdir(d)) {
        // Overlong paths are passed over here and do not make the walk fail, whereas
        // delete_contents treats them as errors.
        if (is_dot_or_dotdot(e->d_name) || !join(full, sizeof full, dir, e->d_name, OS_DIR_PATH_MAX))
            continue;
        struct stat st;
        // lstat describes a link as a link, which leaves it to each callback whether to follow it.
        // The callback gets st by reference and may overwrite it.
        if (lstat(full, &st) != 0) {
            aq_printf_inner("err:%d\n", errno);
            ok = 0;
            break;
        }
        // A false result ends the walk at once and becomes the 0 returned, so a callback must
        // return true for entries it merely ignores.
        if (!fn(full, st)) {
            ok = 0;
            break;
        }
    }
    closedir(d);
    return ok;
}

} // namespace

extern "C" {

/* ---------------------------------------------------------------- scans */

os_dir_handle os_dir_get_first_sub_dir_os(const char* path, char* name)
{
    // The three sub-directory starters pass a null suffix and true for want_dir; the file starters
    // further down use the same helpers with false.
    return first_local(path, nullptr, true, name);
}

os_dir_handle os_dir_get_first_sub_dir_asm(const char* path, char* name)
{
    return first_asm(path, nullptr, true, name);
}

os_dir_handle os_dir_get_first_sub_dir_dfs(const char* path, char* name)
{
    return first_dfs(path, nullptr, true, name);
}

int32_t os_dir_get_next_sub_dir_os(os_dir_handle dh, const char* path, char* name)
{
    return next_local_call(dh, path, nullptr, true, name);
}

// Of the three back ends only ASM delivers an error code, hence the extra parameter.
int32_t os_dir_get_next_sub_dir_asm(os_dir_handle dh, const char* path, char* name, int32_t* code)
{
    return next_asm(dh, path, nullptr, true, name, code);
}

int32_t os_dir_get_next_sub_dir_dfs(os_dir_handle dh, const char* path, char* name)
{
    return next_dfs(dh, path, nullptr, true, name);
}

os_dir_handle os_dir_get_first_file_os(const char* path, const char* suffix, char* name)
{
    return first_local(path, suffix, false, name);
}

os_dir_handle os_dir_get_first_file_asm(const char* path, const char* suffix, char* name)
{
    return first_asm(path, suffix, false, name);
}

os_dir_handle os_dir_get_first_file_dfs(const char* path, const char* suffix, char* name)
{
    return first_dfs(path, suffix, false, name);
}

int32_t os_dir_get_next_file_os(os_dir_handle dh, const char* path, const char* suffix, char* name)
{
    return next_local_call(dh, path, suffix, false, name);
}

int32_t os_dir_get_next_file_asm(os_dir_handle dh, const char* path, const char* suffix, char* name,
                                 int32_t* code)
{
    return next_asm(dh, path, suffix, false, name, code);
}

int32_t os_dir_get_next_file_dfs(os_dir_handle dh, const char* path, const char* suffix, char* name)
{
    return next_dfs(dh, path, suffix, false, name);
}

// The kind of path selects the back end: ASM is tested first, then DFS, and the rest is local. A
// handle obtained here must be continued with the same path and given to os_dir_close when done.
os_dir_handle os_dir_get_first_sub_dir(const char* path, char* name)
{
    if (path == nullptr)
        return nullptr;
    if (os_file_path_is_asm(path))
        return os_dir_get_first_sub_dir_asm(path, name);
    if (os_file_path_is_dfs(path))
        return os_dir_get_first_sub_dir_dfs(path, name);
    return os_dir_get_first_sub_dir_os(path, name);
}

// The path, not the handle, decides how dh is read. A path of another kind would make a scan
// number pass for a DIR pointer or the reverse, so it must match the first call. For local and DFS
// paths code stays 0, even when 0 is returned after an error.
int32_t os_dir_get_next_sub_dir(os_dir_handle dh, const char* path, char* name, int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    if (path == nullptr)
        return 0;
    if (os_file_path_is_asm(path))
        return os_dir_get_next_sub_dir_asm(dh, path, name, code);
    if (os_file_path_is_dfs(path))
        return os_dir_get_next_sub_dir_dfs(dh, path, name);
    return os_dir_get_next_sub_dir_os(dh, path, name);
}

// Local scans compare the suffix without regard to letter case; ASM and DFS receive it as it is
// and do their own matching.
os_dir_handle os_dir_get_first_file(const char* path, const char* suffix, char* name)
{
    if (path == nullptr)
        return nullptr;
    if (os_file_path_is_asm(path))
        return os_dir_get_first_file_asm(path, suffix, name);
    if (os_file_path_is_dfs(path))
        return os_dir_get_first_file_dfs(path, suffix, name);
    return os_dir_get_first_file_os(path, suffix, name);
}

int32_t os_dir_get_next_file_with_code(os_dir_handle dh, const char* path, const char* suffix, char* name,
                                       int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    if (path == nullptr)
        return 0;
    if (os_file_path_is_asm(path))
        return os_dir_get_next_file_asm(dh, path, suffix, name, code);
    if (os_file_path_is_dfs(path))
        return os_dir_get_next_file_dfs(dh, path, suffix, name);
    return os_dir_get_next_file_os(dh, path, suffix, name);
}

// Drops the error code, so the caller cannot tell the end of the scan from a failure;
// os_dir_get_next_file_with_code keeps them apart for ASM paths.
int32_t os_dir_get_next_file(os_dir_handle dh, const char* path, const char* suffix, char* name)
{
    int32_t code = 0;
    return os_dir_get_next_file_with_code(dh, path, suffix, name, &code);
}

// No path is given, so the owner has to be found from the handle: the ASM check is asked first,
// then the DFS one, and a handle neither claims is closed as a DIR stream. The checks must precede
// closedir, which would treat a scan number as an address. Null is accepted and does nothing.
void os_dir_close(os_dir_handle dh)
{
    if (dh == nullptr)
        return;
    if (os_asm_rhandle_check != nullptr) {
        uint64_t scan = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dh));
        if (reinterpret_cast<AsmRhandleCheckFn>(os_asm_rhandle_check)(scan) != 0) {
            if (os_asm_dir_close != nullptr)
                reinterpret_cast<AsmDirCloseFn>(os_asm_dir_close)(global_os_var.asm_conn, scan, nullptr,
                                                                  nullptr);
            // Returns even when no close entry is loaded, because the handle is known not to be a
            // DIR stream.
            return;
        }
    }
    if (os_dfs_rhandle_check != nullptr) {
        int64_t scan = static_cast<int64_t>(reinterpret_cast<intptr_t>(dh));
        if (reinterpret_cast<DfsRhandleCheckFn>(os_dfs_rhandle_check)(scan) != 0) {
            if (os_dfs_dir_close != nullptr)
                reinterpret_cast<DfsDirCloseFn>(os_dfs_dir_close)(global_os_var.dfs_conn, scan);
            return;
        }
    }
    closedir(static_cast<DIR*>(dh));
}

// Counts every raw device in dir but stores only the first n_slots names. With 5 devices and 3
// slots, three names are stored, count is 5 and the result is 0, so the caller can retry with 5
// slots. A null slots with n_slots 0 just counts. An unreadable directory gives 0 with a count of
// 0.
int32_t os_dir_get_raw_dev(const char* dir, char (*slots)[OS_DIR_RAW_SLOT], uint32_t n_slots, uint32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (dir == nullptr || count == nullptr || (slots == nullptr && n_slots > 0))
        return 0;
    DIR* d = opendir(dir);
    if (d == nullptr)
        return 0;
    char full[OS_DIR_PATH_MAX + 2];
    while (struct dirent* e = readdir(d)) {
        if (!join(full, sizeof full, dir, e->d_name, OS_DIR_PATH_MAX))
            continue;
        if (os_file_type_via_path(full) != OS_FILE_TYPE_RAW)
            continue;
        if (*count < n_slots) {
            // A name longer than a slot is cut to leave room for the terminator.
            size_t n = strnlen(e->d_name, OS_DIR_RAW_SLOT - 1);
            memcpy(slots[*count], e->d_name, n);
            slots[*count][n] = '\0';
        }
        (*count)++;
    }
    closedir(d);
    // 1 means the list is complete, which includes a directory without raw devices.
    return *count <= n_slots ? 1 : 0;
}

/* ---------------------------------------------------------------- existence and emptiness */

int32_t os_dir_is_exist_asm(const char* path)
{
    if (!asm_conn() || os_asm_file_attributes_get == nullptr)
        return 0;
    alignas(8) uint8_t rec[OS_ASM_ATTR_LEN] = {0};
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    if (os_asm_file_attributes_get(global_os_var.asm_conn, path, rec, text, &code) < 0)
        return 0;
    // The type byte uses the same value for a directory as the scan records. A file of that name
    // therefore gives 0.
    return rec[OS_ASM_ATTR_TYPE_OFF] == kAsmTypeDir ? 1 : 0;
}

// The path is passed without its first character, as in the other DFS calls here, so it must not
// be empty.
int32_t os_dir_is_exist_dfs(const char* path)
{
    if (os_dfs_conn_is_null() || os_dfs_file_attributes_get == nullptr)
        return 0;
    alignas(8) uint8_t rec[OS_DFS_ATTR_LEN] = {0};
    if (os_dfs_file_attributes_get(global_os_var.dfs_conn, path + 1, rec) < 0)
        return 0;
    return rec[OS_DFS_ATTR_TYPE_OFF] == 2 ? 1 : 0;
}

// A 0 covers a missing path, one that is not a directory, and a back end that is not connected or
// returned an error.
int32_t os_dir_is_exist(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path))
        return os_dir_is_exist_asm(path);
    if (os_file_path_is_dfs(path))
        return os_dir_is_exist_dfs(path);
    return dir_is_exist_os(path);
}

int32_t os_path_is_dir(const char* path)
{
    return os_dir_is_exist(path);
}

// Counts raw entries, "." and ".." included, so an empty directory gives 2. The loop stops at 3,
// which already proves there is content, and so does not read a large directory to its end. A
// directory that cannot be opened, a missing one for instance, counts as empty.
int32_t os_dir_is_empty_os(const char* path)
{
    DIR* d = opendir(path);
    if (d == nullptr)
        return 1;
    int n = 0;
    while (n <= 2 && readdir(d) != nullptr)
        n++;
    closedir(d);
    return n == 2 ? 1 : 0;
}

// Starts a scan without a suffix and looks only at whether a first entry came back. An error from
// the back end counts as empty, like a local directory that cannot be opened, but a missing
// connection gives 0.
int32_t os_dir_is_empty_asm(const char* path)
{
    if (!asm_conn() || os_asm_dir_get_first == nullptr)
        return 0;
    alignas(8) uint8_t rec[kAsmRecLen] = {0};
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    int32_t flag = 0;
    uint64_t scan = 0;
    int32_t rc = reinterpret_cast<AsmDirFirstFn>(os_asm_dir_get_first)(global_os_var.asm_conn, path, nullptr,
                                                                       &scan, rec, &flag, text, &code);
    if (rc < 0) {
        elog_report_ex(ELOG_INFO, "os_dir_is_empty_asm->os_asm_dir_get_first: [path: %s]: [code:%d] %s", path,
                       code, text);
        return 1;
    }
    // The scan was needed for its first record only and is closed before the answer is given.
    if (os_asm_dir_close != nullptr)
        reinterpret_cast<AsmDirCloseFn>(os_asm_dir_close)(global_os_var.asm_conn, scan, text, &code);
    return flag == 0 ? 1 : 0;
}

// Here a back-end error gives 0, not empty, unlike the local and ASM forms.
int32_t os_dir_is_empty_dfs(const char* path)
{
    if (os_dfs_conn_is_null() || os_dfs_dir_is_empty == nullptr)
        return 0;
    int32_t answer = 0;
    int32_t rc =
        reinterpret_cast<DfsDirIsEmptyFn>(os_dfs_dir_is_empty)(global_os_var.dfs_conn, path + 1, &answer);
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_is_empty_dfs->dfs_dir_is_empty: [path: %s]: [CODE:%d]", path, rc);
        return 0;
    }
    return answer;
}

int32_t os_dir_is_empty(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path))
        return os_dir_is_empty_asm(path);
    if (os_file_path_is_dfs(path))
        return os_dir_is_empty_dfs(path);
    return os_dir_is_empty_os(path);
}

/* ---------------------------------------------------------------- creating */

int32_t os_dir_create_low(const char* path, int32_t log_flag)
{
    if (mkdir(path, 0775) == 0)
        return 1;
    // Saved at once, since the calls that follow may change errno.
    int err = errno;
    // An existing directory counts as success, also when another process created it a moment ago.
    // If the name belongs to something else, os_dir_is_exist gives 0 and so does this function.
    if (err == EEXIST)
        return os_dir_is_exist(path);
    if (log_flag == 1)
        elog_report_ex(ELOG_ERROR, "os_dir_create_low failed! path: %s, code: %d, desc: %s", path, err,
                       utl_strerror(err));
    return 0;
}

// ASM and DFS get the whole path in one call. For a local path each missing parent is created
// first, then the path itself. log_flag silences the local messages only; ASM and DFS failures are
// logged whatever its value.
int32_t os_dir_create_low2(const char* path, int32_t log_flag)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path)) {
        if (!asm_conn() || os_asm_dir_create == nullptr)
            return 0;
        char text[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t code = 0;
        if (reinterpret_cast<AsmDirCreateFn>(os_asm_dir_create)(global_os_var.asm_conn, 1, path, text,
                                                                &code) < 0) {
            elog_report_ex(ELOG_ERROR, "os_dir_create_low2->os_asm_dir_create: [path: %s]: [CODE:%d] %s",
                           path, code, text);
            return 0;
        }
        return 1;
    }
    if (os_file_path_is_dfs(path)) {
        if (os_dfs_conn_is_null() || os_dfs_dir_create == nullptr)
            return 0;
        int32_t rc = reinterpret_cast<DfsDirCreateFn>(os_dfs_dir_create)(global_os_var.dfs_conn, path + 1);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_dir_create_low2->os_dfs_dir_create: [path: %s]: [CODE:%d]", path,
                           rc);
            return 0;
        }
        return 1;
    }
    size_t len = strlen(path);
    // The limit includes the terminator, so every prefix copied below fits its buffer.
    if (len >= OS_DIR_CREATE_PATH_MAX) {
        if (log_flag == 1)
            elog_report_ex(ELOG_ERROR, "os_dir_create_low2 error! path too long: %s", path);
        return 0;
    }
    char prefix[OS_DIR_CREATE_PATH_MAX];
    // Starts at 1 so that a leading slash does not give an empty prefix. For "/a/b/c" the slashes
    // at 2 and 4 give the prefixes "/a" and "/a/b"; the full path is left to the call after the
    // loop.
    for (size_t i = 1; i < len; i++) {
        if (path[i] != '/')
            continue;
        memcpy(prefix, path, i);
        prefix[i] = '\0';
        if (os_dir_is_exist(prefix))
            continue;
        cut_path_end_dir(prefix);
        // A parent that cannot be created ends the work; parents created before it are left in
        // place.
        if (os_dir_create_low(prefix, log_flag) != 1)
            return 0;
    }
    // Also reached when the path exists already, where a directory gives 1, so repeating a
    // creation succeeds.
    return os_dir_create_low(path, log_flag);
}

int32_t os_dir_create(const char* path)
{
    return os_dir_create_low2(path, 1);
}

int32_t os_dir_create_without_log(const char* path)
{
    return os_dir_create_low2(path, 0);
}

// Succeeds only if the directory is empty afterwards: an existing one must have no entries, a
// missing one is created. Use os_dir_create where existing content is acceptable.
int32_t os_dir_create_ex(const char* path)
{
    if (os_dir_is_exist(path))
        return os_dir_is_empty(path);
    return os_dir_create(path);
}

/* ---------------------------------------------------------------- deleting */

int32_t os_dir_delete_low(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    /* The tree's root itself must be a real directory: a link is not followed. */
    int dfd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", path, err,
                       utl_strerror(err));
        return 0;
    }
    // delete_contents owns dfd from here on and closes it in every case, so neither exit below has
    // to.
    if (!delete_contents(dfd, path))
        return 0;
    // The root can go only once its contents have gone, and it is removed by path because its
    // descriptor is already closed.
    if (rmdir(path) != 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_dir_delete_low error! path: %s, code: %d, desc: %s", path, err,
                       utl_strerror(err));
        return 0;
    }
    return 1;
}

// Hands the whole path to the back end in one call; no entries are walked on this side.
int32_t os_dir_delete_asm(const char* path)
{
    if (!asm_conn() || os_asm_dir_delete == nullptr)
        return 0;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    if (reinterpret_cast<AsmDirDeleteFn>(os_asm_dir_delete)(global_os_var.asm_conn, path, text, &code) < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_delete->os_asm_dir_delete error.path:%s, [CODE:%d] %s", path, code,
                       text);
        return 0;
    }
    return 1;
}

// Uses the file deletion entry with the option "-r" in place of a separate directory call.
int32_t os_dir_delete_dfs(const char* path)
{
    if (os_dfs_conn_is_null() || os_dfs_file_delete == nullptr)
        return 0;
    int32_t rc = reinterpret_cast<DfsDeleteFn>(os_dfs_file_delete)(global_os_var.dfs_conn, "-r", path + 1);
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_delete->os_dfs_dir_delete error.path:%s, [CODE:%d]", path, rc);
        return 0;
    }
    return 1;
}

// A path that is not an existing directory gives 0 without a message from here. A local link to a
// directory passes this test, which follows links, but os_dir_delete_low then refuses to open it
// and the result is 0.
int32_t os_dir_delete_ex(const char* path, const char* src_file, int32_t src_line)
{
    if (!os_dir_is_exist(path))
        return 0;
    if (os_file_path_is_asm(path))
        return os_dir_delete_asm(path);
    if (os_file_path_is_dfs(path))
        return os_dir_delete_dfs(path);
    return os_dir_delete_low(path);
}

// Handles the files directly in dir and leaves sub-directories alone. The suffix is compared with
// letter case, unlike in the file scans, and a null one is taken as empty and selects every
// regular file.
int32_t os_file_delete_with_suffix_low(const char* dir, const char* suffix)
{
    if (suffix == nullptr)
        suffix = "";
    return walk_entries(dir, [suffix](const char* full, struct stat& st) {
        /* A link counts as the file it names but only the link is removed. */
        if (S_ISLNK(st.st_mode) && stat(full, &st) != 0)
            return true;
        // For a link st now describes the target, so a link to a regular file passes and one to a
        // directory does not. The suffix is compared with the link's own path, not the target's.
        if (!S_ISREG(st.st_mode) || !suffix_match_path(full, suffix))
            return true;
        return os_file_delete(full) == 1;
    });
}

// Goes depth first: the sub-directories are handled before the files of dir itself. The
// directories stay, even if they end up empty. A null suffix is passed down and means all files.
int32_t os_file_delete_with_suffix(const char* dir, const char* suffix)
{
    /* Only real sub-directories are walked: a link to a directory leads out of the tree. */
    int32_t ok = walk_entries(dir, [suffix](const char* full, struct stat& st) {
        // Anything but a directory returns true here so that the walk goes on; the files are dealt
        // with afterwards.
        return !S_ISDIR(st.st_mode) || os_file_delete_with_suffix(full, suffix) == 1;
    });
    // After a failure in a sub-directory the files of this directory are left untouched and 0 goes
    // up to the caller.
    return ok == 1 ? os_file_delete_with_suffix_low(dir, suffix) : 0;
}

/* ---------------------------------------------------------------- free space */

static int32_t space_short(const char* dir, uint64_t size)
{
    struct statvfs sv;
    // If the file system cannot be queried the answer is 0, the same as for enough space.
    if (statvfs(dir, &sv) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened first so that the product is formed in 64 bits. With 1000 blocks of 4096 bytes,
    // 4096000 bytes are available: a size of 4096000 gives 0, and 4096001 gives 1.
    uint64_t avail = static_cast<uint64_t>(sv.f_frsize) * static_cast<uint64_t>(sv.f_bavail);
    return avail < size ? 1 : 0;
}

// Returns 1 when size bytes do not fit where path lies. A 0 means either that they fit or that the
// question could not be answered, so it is no guarantee of space. kind, text and code matter to
// ASM paths only; elsewhere text is left empty and code 0.
int32_t os_file_check_overflow_with_error(const char* path, uint8_t kind, uint64_t size, char* text,
                                          int32_t* code)
{
    if (text != nullptr)
        text[0] = '\0';
    if (code != nullptr)
        *code = 0;
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path)) {
        if (!asm_conn() || os_asm_file_check_overflow == nullptr)
            return 0;
        char t[OS_ASM_ERR_TEXT_LEN] = {0};
        int32_t c = 0;
        // Starts at 0, so a failing call that leaves it alone is reported as no shortage.
        int32_t answer = 0;
        int32_t rc = reinterpret_cast<AsmCheckOverflowFn>(os_asm_file_check_overflow)(
            global_os_var.asm_conn, path, kind, size, &answer, t, &c);
        if (rc < 0)
            elog_report_ex(ELOG_ERROR,
                           "os_file_check_overflow->os_asm_file_check_overflow error. path:%s, [CODE:%d] %s",
                           path, c, t);
        // The text may take up to OS_ASM_ERR_TEXT_LEN bytes, which the caller's buffer must hold.
        if (text != nullptr)
            memcpy(text, t, strnlen(t, sizeof t - 1) + 1);
        if (code != nullptr)
            *code = c;
        return answer;
    }
    // Free space is not checked for DFS, and the answer is 0 whatever the size.
    if (os_file_path_is_dfs(path))
        return 0;
    if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_ERROR, "os_file_check_overflow error! file: %s is raw", path);
        return 0;
    }
    char dir[OS_DIR_PATH_MAX + 1];
    // The test is made on the directory part, so the file need not exist yet. The length is
    // checked first because dir holds no more than OS_DIR_PATH_MAX characters and a terminator.
    if (strlen(path) > OS_DIR_PATH_MAX || !utl_cut_path_filename(path, dir))
        return 0;
    return space_short(dir, size);
}

int32_t os_file_check_overflow(const char* path, int32_t unused, uint64_t size)
{
    // Fixes kind at 1 and drops the error text and code; ASM failures still reach the log.
    return os_file_check_overflow_with_error(path, 1, size, nullptr, nullptr);
}

// Takes the directory itself, so no file name is cut off. ASM and DFS directories are not checked
// and give 0, whereas os_file_check_overflow does ask the ASM back end.
int32_t os_dir_check_overflow(const char* dir, uint64_t size)
{
    if (dir == nullptr || dir[0] == '\0' || os_file_path_is_asm(dir) || os_file_path_is_dfs(dir))
        return 0;
    if (os_file_type_via_path(dir) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_ERROR, "os_file_check_overflow error! file: %s is raw", dir);
        return 0;
    }
    return space_short(dir, size);
}

int32_t os_file_get_page_size(void)
{
    // A fixed value that is not queried from the system, so it is the same on every machine.
    return 4096;
}

} // extern "C"
