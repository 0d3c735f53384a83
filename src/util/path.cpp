/*
 * Splits, joins, checks and normalizes path texts. Apart from looking up the current directory it
 * works on the text alone and does not ask the file system whether a path exists. Buffers for
 * whole paths are taken to hold kPathMax characters plus a NUL, and longer input is refused. A
 * leading '$' or '+' marks a storage path, which counts as absolute and passes
 * is_valid_pathname_raw without further tests. The name validators share is_valid_raw_pathname and
 * differ in the separator they pass, while utl_is_sub_dir and utl_get_simplified_path share
 * resolve_components.
 */
#include "util/path.h"

#include "util/ascii.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace {

constexpr size_t kPathMax = 256; /* characters, without the NUL */
constexpr int kInvalidFileName = -2402;
constexpr int kStringTruncated = -6108;

/* Length of a path, or kPathMax + 1 for anything longer than a path buffer
 * can hold (the scan stops there). */
inline size_t path_len(const char* p)
{
    return strnlen(p, kPathMax + 1);
}

inline bool is_sep(char c)
{
    return c == '/' || c == '\\';
}

inline bool is_storage_path(const char* p)
{
    return p[0] == '$' || p[0] == '+';
}

inline bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* Index of the separator that ends the directory part, as the directory and
 * file-name routines see it: the last '/', except that for a storage path a
 * later '\' wins.  -1 when there is none. */
long last_dir_sep(const char* p, size_t n, bool backslash_without_slash)
{
    long slash = -1;
    long back = -1;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '/')
            slash = static_cast<long>(i);
        else if (p[i] == '\\')
            back = static_cast<long>(i);
    }
    // In "$/a\b" the '\' at 3 lies behind the '/' at 1, so 3 is returned; in "/a\b" the '/' at 0
    // is kept.
    if (is_storage_path(p) && back > slash)
        return back;
    if (slash < 0 && backslash_without_slash)
        return back;
    return slash;
}

// Refers to a part of the text by offset, without copying, so the text must stay unchanged while
// its components are in use.
struct Comp {
    size_t off;
    size_t len;
};

/* Splits text[0, n) at '/' and resolves empty components, "." and "..".
 * A ".." with nothing left to remove is dropped, unless strict is set: then
 * the text climbs above its start and false is returned. */
bool resolve_components(const char* text, size_t n, std::vector<Comp>& out, bool strict)
{
    out.clear();
    size_t i = 0;
    // The bound is i <= n so that a final component ending at n, with no '/' behind it, is handled
    // too. "a/./b/../c" leaves a and c.
    while (i <= n) {
        size_t j = i;
        while (j < n && text[j] != '/')
            j++;
        size_t len = j - i;
        if (len == 0 || (len == 1 && text[i] == '.')) {
            /* nothing */
        } else if (len == 2 && text[i] == '.' && text[i + 1] == '.') {
            if (!out.empty())
                out.pop_back();
            else if (strict)
                return false;
        } else {
            out.push_back({i, len});
        }
        i = j + 1;
    }
    return true;
}

/* Tests one component that a separator has just ended. */
bool component_ok(const char* s, size_t len)
{
    if (len == 0 || s[0] == ' ' || s[len - 1] == ' ')
        return false;
    // A component may begin with a dot only when it is "." or "..", so "a/.x/b" is refused because
    // of ".x".
    if (s[0] == '.' && !(len == 1 || (len == 2 && s[1] == '.')))
        return false;
    return true;
}

bool is_reserved_name(const char* name, size_t len)
{
    // Only the part before the first dot counts: "con.txt" is reserved because its stem is "con",
    // while "console" is not.
    const char* dot = static_cast<const char*>(memchr(name, '.', len));
    size_t stem = dot == nullptr ? len : static_cast<size_t>(dot - name);
    for (const char* r : l_fname_resvd_array) {
        if (strlen(r) == stem && utl_ascii_ncasecmp(r, name, stem) == 0)
            return true;
    }
    return false;
}

void set_empty(char* p)
{
    if (p != nullptr)
        p[0] = '\0';
}

/* Length of a path of 1 to 256 characters; 0 for null, "" or longer. */
size_t nonempty_path_len(const char* p)
{
    size_t n = p == nullptr ? 0 : path_len(p);
    return n > kPathMax ? 0 : n;
}

/* Entry of the routines that write one part of a path into a caller's path
 * buffer: empties the buffer and returns the path's length, or -1 when an
 * argument is null or the path is longer than a path buffer holds. */
long begin_part(const char* path, char* out)
{
    // Emptying the output first means a failed call leaves "" and not old content. It also means
    // that path and out must be different buffers, or the path would be lost here.
    set_empty(out);
    if (path == nullptr || out == nullptr)
        return -1;
    size_t n = path_len(path);
    return n > kPathMax ? -1 : static_cast<long>(n);
}

} // namespace

extern "C" {

const char* const l_fname_resvd_array[22] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

void cut_path_end_dir(char* path)
{
    if (path == nullptr)
        return;
    size_t n = strlen(path);
    // The length test keeps a lone "/" whole. Only one separator is cut, so "a//" becomes "a/".
    if (n >= 2 && is_sep(path[n - 1]))
        path[n - 1] = '\0';
}

int add_path_end_dir(char* path)
{
    if (path == nullptr)
        return 0;
    if (strcmp(path, "/") == 0)
        return 1;
    size_t n = strnlen(path, kPathMax);
    // One more character and the NUL must fit in 257 bytes. A path of 256 characters is refused
    // even if it already ends in '/'.
    if (n > kPathMax - 1)
        return 0;
    // An empty path becomes "/".
    if (n == 0 || path[n - 1] != '/') {
        path[n] = '/';
        path[n + 1] = '\0';
    }
    return 1;
}

int path_is_root_dir(const char* path)
{
    return path != nullptr && strcmp(path, "/") == 0 ? 1 : 0;
}

int get_current_dir(char* buf, uint32_t size)
{
    if (buf == nullptr || size == 0)
        return 0;
    if (getcwd(buf, size) == nullptr)
        return 0;
    size_t n = strlen(buf);
    // The root directory already ends in '/' and must not get a second one.
    if (n > 0 && buf[n - 1] == '/')
        return 1;
    // The separator and the NUL need two bytes beyond the n characters. On this failure buf still
    // holds the directory without its final '/'.
    if (n + 2 > size)
        return 0;
    buf[n] = '/';
    buf[n + 1] = '\0';
    return 1;
}

int get_current_exec_dir(char* buf, int size)
{
    // A negative size would turn into a huge unsigned value in the cast below.
    if (size <= 0)
        return 0;
    // The result is the current working directory; where the program's executable lies plays no
    // part.
    return get_current_dir(buf, static_cast<uint32_t>(size)) == 1 ? 1 : 0;
}

int utl_cut_path_filename(const char* path, char* dir)
{
    long n = begin_part(path, dir);
    if (n < 0)
        return 0;
    long k = last_dir_sep(path, static_cast<size_t>(n), false);
    // A bare file name is taken to lie in the current directory, whose final '/' is cut to match
    // the other branch, where "/data/x.log" gives "/data".
    if (k < 0) {
        char cwd[kPathMax];
        if (!get_current_dir(cwd, sizeof cwd))
            return 0;
        cut_path_end_dir(cwd);
        memcpy(dir, cwd, strlen(cwd) + 1);
        return 1;
    }
    memcpy(dir, path, static_cast<size_t>(k));
    dir[k] = '\0';
    return 1;
}

int utl_cut_path(const char* path, char* name)
{
    long n = begin_part(path, name);
    if (n < 0)
        return 0;
    long k = last_dir_sep(path, static_cast<size_t>(n), true);
    // With no separator the whole path is the name; with one at the very end the name is empty.
    size_t from = k < 0 ? 0 : static_cast<size_t>(k) + 1;
    memcpy(name, path + from, static_cast<size_t>(n) - from + 1);
    return 1;
}

int utl_path_get_dir(const char* path, char* dir, uint32_t cap)
{
    if (dir == nullptr || cap == 0)
        return kStringTruncated;
    if (path == nullptr) {
        dir[0] = '\0';
        return 0;
    }
    const char* slash = strrchr(path, '/');
    // Only '/' separates here, and a path without one is copied whole as the directory.
    size_t k = slash == nullptr ? strlen(path) : static_cast<size_t>(slash - path);
    // cap includes the NUL, so "a/b" with k = 1 needs a cap of 2. A refusal leaves dir as it was.
    if (k + 1 > cap)
        return kStringTruncated;
    memcpy(dir, path, k);
    dir[k] = '\0';
    return 0;
}

// Works on a copy made with strdup, which the caller hands back through utl_free_parent_dir. Each
// level cuts at the last separator of either kind, so "/a/b" with levels 1 gives "/a". The climb
// ends early at a root or when no separator is left.
char* utl_get_parent_dir(const char* path, int levels)
{
    if (path == nullptr)
        return nullptr;
    char* p = strdup(path);
    if (p == nullptr)
        return nullptr;
    for (int i = 0; i < levels; i++) {
        if (is_root_dir(p))
            break;
        char* a = strrchr(p, '/');
        char* b = strrchr(p, '\\');
        char* cut = a == nullptr ? b : (b == nullptr || a > b ? a : b);
        if (cut == nullptr)
            break;
        *cut = '\0';
    }
    return p;
}

void utl_free_parent_dir(char* p)
{
    free(p);
}

int utl_cut_path_root(const char* src, char* dst)
{
    // A null source counts as an empty path and succeeds, so it must be handled before begin_part,
    // which reports it as a failure.
    if (dst != nullptr && src == nullptr) {
        dst[0] = '\0';
        return 1;
    }
    long n = begin_part(src, dst);
    if (n < 0)
        return 0;
    // Exactly one character is dropped: "/a/b" gives "a/b" and "$/a" gives "/a".
    size_t from = is_absolute_dir(src) ? 1 : 0;
    memcpy(dst, src + from, static_cast<size_t>(n) - from + 1);
    return 1;
}

int split_file_path_with_valid_check(const char* path, char* dir, char* file, int check)
{
    set_empty(dir);
    set_empty(file);
    if (path == nullptr || path[0] == '\0' || dir == nullptr || file == nullptr)
        return 0;
    if (check == 1 && !is_valid_pathname_raw(path, 1))
        return 0;
    size_t n = path_len(path);
    if (n > kPathMax)
        return 0;
    long k = static_cast<long>(n) - 1;
    while (k >= 0 && !(path[k] == '/' || path[k] == '\\' || path[k] == ':'))
        k--;
    if (k < 0) {
        // With no separator the text is a file name, except that one starting with '+' is a
        // directory.
        memcpy(path[0] == '+' ? dir : file, path, n + 1);
        return 1;
    }
    if (k == 0) {
        if (path[0] == '/') {
            strcpy(dir, "/");
            // The n bytes are the n - 1 characters behind the '/' and the NUL.
            memcpy(file, path + 1, n);
        } else {
            memcpy(file, path, n + 1);
        }
        return 1;
    }
    size_t dl = static_cast<size_t>(k);
    // A drive keeps its colon and the separator behind it: "C:x" splits into "C:" and "x", and
    // "C:\x" into "C:\" and "x". Elsewhere the separator belongs to neither part.
    if (path[k] == ':' || path[k - 1] == ':')
        dl++;
    memcpy(dir, path, dl);
    dir[dl] = '\0';
    memcpy(file, path + k + 1, n - static_cast<size_t>(k));
    return 1;
}

int split_file_path(const char* path, char* dir, char* file)
{
    // With the check on, a path that holds ':' or '\' or ends in '/' is refused, unless it is a
    // storage path.
    return split_file_path_with_valid_check(path, dir, file, 1);
}

// Resolves only the "./" and "../" steps at the start of rel; later ones are copied as they stand.
// With base "/a/b/" and rel "../c" the copy shrinks to "/a" and out becomes "/a/c".
int utl_fil_path_append(char* base, const char* rel, char* out)
{
    if (base == nullptr || rel == nullptr || out == nullptr)
        return kInvalidFileName;
    // Cuts the caller's own base, so it must be writable; the climbing below happens on the local
    // copy only.
    cut_path_end_dir(base);
    size_t bl = path_len(base);
    if (bl > kPathMax)
        return kInvalidFileName;
    char copy[kPathMax + 1];
    memcpy(copy, base, bl + 1);

    for (;;) {
        if (rel[0] == '.' && rel[1] == '/') {
            rel += 2;
        } else if (rel[0] == '.' && rel[1] == '.' && rel[2] == '/') {
            char* slash = strrchr(copy, '/');
            // A step above the root, or above a base with no '/' left, is an error and is not
            // ignored.
            if (slash == nullptr || strcmp(copy, "/") == 0)
                return kInvalidFileName;
            // Reaching the first '/' keeps it, so climbing from "/a" gives "/" and not an empty
            // text.
            if (slash == copy)
                copy[1] = '\0';
            else
                *slash = '\0';
            rel += 3;
        } else {
            break;
        }
    }

    size_t rl = path_len(rel);
    // An absolute rest replaces the base altogether.
    if (rel[0] == '/') {
        if (rl > kPathMax)
            return kInvalidFileName;
        memcpy(out, rel, rl + 1);
        return 0;
    }
    size_t cl = strlen(copy);
    // One character is reserved for the joining '/' even when copy already ends in it. An overlong
    // rel, measured as 257, always fails here.
    if (cl + rl + 1 > kPathMax)
        return kInvalidFileName;
    memcpy(out, copy, cl);
    if (cl == 0 || copy[cl - 1] != '/')
        out[cl++] = '/';
    memcpy(out + cl, rel, rl + 1);
    return 0;
}

int is_root_dir(const char* path)
{
    if (path == nullptr)
        return 0;
    // Unlike path_is_root_dir, this also accepts the two storage roots.
    return strcmp(path, "/") == 0 || strcmp(path, "+") == 0 || strcmp(path, "$/") == 0 ? 1 : 0;
}

int utl_is_absolute_unix_dir(const char* path)
{
    return path != nullptr && path[0] == '/' ? 1 : 0;
}

int is_absolute_dir(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (is_storage_path(path))
        return 1;
    return utl_is_absolute_unix_dir(path);
}

int is_valid_absolute_path(const char* path)
{
    // A null or empty path passes. Otherwise something other than '/' and '.' must follow the
    // first character, so "/.." fails and "/a" passes. The first character itself is not examined.
    if (path == nullptr || path[0] == '\0')
        return 1;
    if (path[1] == '\0')
        return 0;
    for (const char* p = path + 1; *p != '\0'; p++) {
        if (*p != '/' && *p != '.')
            return 1;
    }
    return 0;
}

int utl_is_sub_dir(const char* parent, uint32_t parent_len, const char* child, uint32_t child_len)
{
    if (parent == nullptr || child == nullptr)
        return 0;
    // The limits apply to the lengths as passed, so a buffer's capacity above them is refused even
    // if the text inside is short.
    if (parent_len >= kPathMax || child_len > kPathMax)
        return 0;
    size_t pl = strnlen(parent, parent_len);
    size_t cl = strnlen(child, child_len);
    if (pl == 0 || cl == 0)
        return 0;
    /* An absolute and a relative text cannot be compared without knowing
     * the directory the relative one starts from. */
    bool abs = parent[0] == '/';
    if (abs != (child[0] == '/'))
        return 0;
    try {
        std::vector<Comp> pc;
        std::vector<Comp> cc;
        // Relative texts are resolved strictly, because a leading ".." leads to a place the text
        // does not name. In an absolute path a ".." at the root is simply dropped.
        if (!resolve_components(parent, pl, pc, !abs) || !resolve_components(child, cl, cc, !abs))
            return 0;
        // The child must have more components than the parent, so a directory is not below itself.
        if (cc.size() <= pc.size())
            return 0;
        for (size_t i = 0; i < pc.size(); i++) {
            // Comparing whole components keeps "/ab" from counting as below "/a", which a plain
            // prefix test would allow.
            if (pc[i].len != cc[i].len || memcmp(parent + pc[i].off, child + cc[i].off, pc[i].len) != 0)
                return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // The exception is caught because it must not leave a function with C linkage; running out
        // of memory thus answers 0.
        return 0;
    }
}

int is_id_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are accepted, so names in UTF-8 and other multi-byte encodings pass.
    if (u >= 0x80)
        return 1;
    // The blank is allowed here; the callers test where in a component it stands.
    if (u < 0x20 || u > 0x7E)
        return 0;
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
    case '\'':
        return 0;
    default:
        return 1;
    }
}

int is_valid_raw_pathname(const char* path, int is_file, char sep)
{
    if (path == nullptr)
        return 0;
    size_t n = strlen(path);
    // An empty path is acceptable as a directory but not as a file.
    if (n == 0)
        return is_file == 0 ? 1 : 0;
    size_t cs = 0; /* start of the current component */
    if (path[0] == sep)
        cs = 1;
    else if (!is_id_char(path[0]) || path[0] == ' ')
        return 0;
    for (size_t i = 1; i < n; i++) {
        char c = path[i];
        if (!is_id_char(c)) {
            // Both separators fail is_id_char, so this branch sees the end of every component but
            // the last. In "a//b" the second '/' ends a component of length 0, which component_ok
            // refuses.
            if (c != sep || !component_ok(path + cs, i - cs))
                return 0;
            cs = i + 1;
        } else if (c == ' ' && i == cs) {
            return 0;
        }
    }
    if (is_file != 0) {
        // This test also guarantees that the last component is not empty, which the accesses to
        // name[0] and name[nl - 1] rely on.
        if (path[n - 1] == sep)
            return 0;
        const char* name = path + cs;
        size_t nl = n - cs;
        if (name[0] == ' ' || name[nl - 1] == ' ' || name[nl - 1] == '.')
            return 0;
        if (is_reserved_name(name, nl))
            return 0;
    }
    return 1;
}

int is_valid_pathname_raw(const char* path, int is_file)
{
    size_t n = nonempty_path_len(path);
    if (n == 0)
        return 0;
    if (is_storage_path(path))
        return 1;
    // is_id_char accepts ';', so it has to be refused separately here; utl_is_valid_unix_pathname
    // lets it pass.
    if (memchr(path, ';', n) != nullptr)
        return 0;
    return is_valid_raw_pathname(path, is_file, '/');
}

int utl_is_valid_unix_pathname(const char* path, int is_file)
{
    size_t n = nonempty_path_len(path);
    if (n == 0)
        return 0;
    return is_valid_raw_pathname(path, is_file, '/');
}

int utl_is_valid_win_pathname(const char* path, int is_file)
{
    size_t n = nonempty_path_len(path);
    if (n == 0)
        return 0;
    const char* p = path;
    // A colon is allowed only as the second character, behind a drive letter. A further one, as in
    // "C:\a:b", fails in is_valid_raw_pathname.
    if (memchr(path, ':', n) != nullptr) {
        if (!is_ascii_letter(path[0]) || path[1] != ':')
            return 0;
        p = path + 2;
    }
    return is_valid_raw_pathname(p, is_file, '\\');
}

int utl_file_path_dirchar_covert(char* path)
{
    size_t n = nonempty_path_len(path);
    if (n == 0)
        return 0;
    // A drive letter, a colon and a separator select '\'; every other path gets '/'. So "C:/a//b/"
    // becomes "C:\a\b" and "a\b//c" becomes "a/b/c".
    char sep = n > 2 && is_ascii_letter(path[0]) && path[1] == ':' && is_sep(path[2]) ? '\\' : '/';
    size_t r = 0;
    size_t w = 0;
    if (is_storage_path(path)) {
        r = 1;
        w = 1;
    }
    // w never passes r, so rewriting in place does not overwrite characters still to be read.
    for (; r < n; r++) {
        char c = path[r];
        if (is_sep(c)) {
            if (w > 0 && path[w - 1] == sep)
                continue; /* a run of separators collapses into one */
            path[w++] = sep;
        } else {
            path[w++] = c;
        }
    }
    path[w] = '\0';
    cut_path_end_dir(path);
    return 1;
}

// Rewrites path in place and returns its new length, or -1 with path unchanged. The result begins
// with '/' even for relative input: "a/../b" gives "/b", and a path that resolves to nothing gives
// "" and 0. A relative path can grow by one character, as "a" does to "/a", so the buffer needs a
// spare byte.
int utl_get_simplified_path(char* path)
{
    if (path == nullptr)
        return -1;
    try {
        size_t n = strlen(path);
        std::vector<Comp> comps;
        resolve_components(path, n, comps, false);
        size_t total = 0;
        for (const Comp& c : comps)
            total += 1 + c.len;
        // The limit applies to the simplified text, so a longer input is accepted if it shrinks
        // enough.
        if (total > kPathMax)
            return -1;
        // The result is built apart from path because the components still point into it.
        char out[kPathMax + 1];
        size_t w = 0;
        for (const Comp& c : comps) {
            out[w++] = '/';
            memcpy(out + w, path + c.off, c.len);
            w += c.len;
        }
        out[w] = '\0';
        memcpy(path, out, w + 1);
        return static_cast<int>(w);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // extern "C"
