/* Feeds arbitrary bytes to the path normalisers and validators, and checks
 * the properties callers rely on: no overrun of a 257-byte path buffer, the
 * normal forms are stable when applied twice, and a simplified path never
 * keeps empty, "." or ".." components. */
#include "util/path.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    /* First byte picks the validator's file flag, the rest is the text. */
    if (size == 0)
        return 0;
    int is_file = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str(); /* stop at an embedded NUL, as C callers would */
    if (text.size() > 256)
        text.resize(256);

    char buf[257];
    memcpy(buf, text.c_str(), text.size() + 1);
    int rc = utl_get_simplified_path(buf);
    if (rc >= 0) {
        check(static_cast<size_t>(rc) == strlen(buf) && rc <= 256);
        check(rc == 0 || buf[0] == '/');
        check(strstr(buf, "//") == nullptr && strstr(buf, "/./") == nullptr &&
              strstr(buf, "/../") == nullptr);
        size_t n = strlen(buf);
        check(!(n >= 2 && strcmp(buf + n - 2, "/.") == 0));
        check(!(n >= 3 && strcmp(buf + n - 3, "/..") == 0));
        char again[257];
        memcpy(again, buf, n + 1);
        check(utl_get_simplified_path(again) == rc && strcmp(again, buf) == 0);
        /* Inside its own simplified form plus a name: always a sub-path. */
        if (n > 0 && n < 250) {
            std::string child = std::string(buf) + "/x";
            check(utl_is_sub_dir(buf, static_cast<uint32_t>(n), child.c_str(),
                                 static_cast<uint32_t>(child.size())) == 1);
            check(utl_is_sub_dir(buf, static_cast<uint32_t>(n), buf, static_cast<uint32_t>(n)) == 0);
        }
    }

    memcpy(buf, text.c_str(), text.size() + 1);
    if (utl_file_path_dirchar_covert(buf) == 1) {
        char again[257];
        memcpy(again, buf, strlen(buf) + 1);
        check(utl_file_path_dirchar_covert(again) == (again[0] != '\0' ? 1 : 0));
        check(strcmp(again, buf) == 0);
    }

    /* Validators and splitters must only read within the text. */
    const char* p = text.c_str();
    (void)is_valid_pathname_raw(p, is_file);
    (void)utl_is_valid_unix_pathname(p, is_file);
    (void)utl_is_valid_win_pathname(p, is_file);
    (void)is_valid_absolute_path(p);
    char dir[257];
    char file[257];
    (void)split_file_path_with_valid_check(p, dir, file, is_file);
    (void)utl_cut_path(p, file);
    (void)utl_cut_path_root(p, file);
    char base[257] = "/u/data/";
    (void)utl_fil_path_append(base, p, file);
    (void)utl_is_sub_dir("/u/data", 7, p, static_cast<uint32_t>(text.size()));
    return 0;
}
