/* Tool arguments: KEY=value decoding, the descriptor-driven check of an
 * argument vector, and the split of a separated path list. */
#include "util/tool_args.h"

#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/numtext.h"
#include "util/path.h"
#include "util/str.h"
#include "util/version.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

/* Bare words that stand for KEY=1, in the order they are tried. */
const char* const kSwitchWords[] = {"HELP", "-NOCONSOLE", "MOUNT", "IGNORE_RECOVER_CHECK"};
/* Arguments that name a configuration file by one of these fragments. */
const char* const kPathFragments[] = {"zv.ini", "zvwatcher", "zvmonitor", "zvwmon"};

// v need not end after vlen bytes, as the terminator is added here; value needs vlen + 1 bytes.
void set_pair(char* key, const char* k, char* value, const char* v, size_t vlen)
{
    memcpy(key, k, strlen(k) + 1);
    memcpy(value, v, vlen);
    value[vlen] = '\0';
}

uint64_t read_default(const char* text)
{
    // Base 0 reads the prefix: "0x10" gives 16 and "010" gives 8.
    return static_cast<uint64_t>(strtoul(text, nullptr, 0));
}

// Defaults are written without the min and max test and without touching is_set, so an argument
// can still replace them.
void apply_default(utl_para_desc* d)
{
    if (d->default_text == nullptr || d->default_text[0] == '\0' || d->dest == nullptr)
        return;
    const char* t = d->default_text;
    switch (d->type) {
    case UTL_PARA_INT32:
        *static_cast<uint32_t*>(d->dest) = static_cast<uint32_t>(read_default(t));
        break;
    case UTL_PARA_INT64:
        *static_cast<uint64_t*>(d->dest) = read_default(t);
        break;
    case UTL_PARA_USINT:
        *static_cast<uint16_t*>(d->dest) = static_cast<uint16_t>(read_default(t));
        break;
    // Any other first character means off here, whereas store_value refuses what is neither yes
    // nor no.
    case UTL_PARA_SWITCH:
        *static_cast<int32_t*>(d->dest) = (t[0] == 'Y' || t[0] == 'y' || t[0] == '1') ? 1 : 0;
        break;
    case UTL_PARA_TEXT:
    case UTL_PARA_TEXT2: {
        /* dest holds max + 1 bytes: a longer default would overrun it. */
        size_t n = strlen(t);
        if (n <= d->max)
            memcpy(d->dest, t, n + 1);
        break;
    }
    default:
        break;
    }
}

utl_para_desc* find_para(utl_para_desc* paras, int count, const char* key)
{
    for (int i = 0; i < count; ++i) {
        // Names match without regard to case, and the first of two equal names wins.
        if (paras[i].name != nullptr && utl_ascii_casecmp(paras[i].name, key) == 0)
            return &paras[i];
    }
    return nullptr;
}

/* Reads value as an unsigned number within [min, max]. */
bool read_bounded(char* value, const utl_para_desc* d, uint64_t* out)
{
    int ok = 0;
    uint64_t v = utl_str_to_ulint64(value, &ok);
    // Both bounds are inclusive, and *out stays untouched on failure.
    if (!ok || v < d->min || v > d->max)
        return false;
    *out = v;
    return true;
}

/* Stores one decoded value; 0, or 1 when the value fails its type, 2 when
 * a text is too long, 3 for an unknown type. */
int store_value(utl_para_desc* d, char* value)
{
    // The zero also serves as the stored value of a switch that is turned off.
    uint64_t v = 0;
    switch (d->type) {
    case UTL_PARA_INT32:
    case UTL_PARA_INT64:
        // The form of the text is checked before it is converted, and the range after that.
        if (!utl_is_integer(value) || !read_bounded(value, d, &v))
            return 1;
        // A descriptor without a destination still has its value checked, and the argument counts
        // as given.
        if (d->dest == nullptr)
            return 0;
        if (d->type == UTL_PARA_INT32)
            *static_cast<uint32_t*>(d->dest) = static_cast<uint32_t>(v);
        else
            *static_cast<uint64_t*>(d->dest) = v;
        return 0;
    case UTL_PARA_SWITCH:
        if (value[0] == 'Y' || value[0] == 'y' || value[0] == '1')
            v = 1;
        else if (value[0] != 'N' && value[0] != 'n' && value[0] != '0')
            return 1;
        if (d->dest != nullptr)
            *static_cast<int32_t*>(d->dest) = static_cast<int32_t>(v);
        return 0;
    case UTL_PARA_USINT:
        if (!utl_is_valid_usint(value) || !read_bounded(value, d, &v))
            return 1;
        if (d->dest != nullptr)
            *static_cast<uint16_t*>(d->dest) = static_cast<uint16_t>(v);
        return 0;
    case UTL_PARA_UINT64:
        if (!utl_is_valid_ulint64(value) || !read_bounded(value, d, &v))
            return 1;
        if (d->dest != nullptr)
            *static_cast<uint64_t*>(d->dest) = v;
        return 0;
    case UTL_PARA_TEXT:
    case UTL_PARA_TEXT2: {
        // This may shorten value in place, so the length is measured afterwards and only what
        // remains has to fit in max.
        cut_path_end_dir(value);
        size_t n = strlen(value);
        if (n > d->max)
            return 2;
        if (d->dest != nullptr)
            memcpy(d->dest, value, n + 1);
        return 0;
    }
    default:
        return 3;
    }
}

void print_version_line()
{
    char ssn[64];
    utl_get_compile_ssn(ssn);
    char major[16];
    // The top byte of the version number is the major version: 0x08010000 would print as V8.
    snprintf(major, sizeof major, "V%u", utl_version_to_number(utl_get_product_version()) >> 24);
    aq_fprintf_inner(stderr, "RA Zurorazi 64 %s %s\n", major, ssn);
}

} // namespace

extern "C" {

// Returns 1 with key and value filled, or 0 with both empty. key needs UTL_ARG_KEY_SIZE bytes;
// value needs room for the whole argument and its NUL, and at least 2 bytes for the "1" of a
// switch word. The forms are tried in a fixed order: KEY=value, a bare switch word, then a name
// fragment that makes the whole argument a path.
int utl_decode_argv(const char* arg, char* key, char* value)
{
    if (key == nullptr || value == nullptr)
        return 0;
    key[0] = '\0';
    value[0] = '\0';
    if (arg == nullptr)
        return 0;
    // Looking one byte past the limit tells an argument of exactly UTL_ARG_MAX bytes from one that
    // is too long.
    const size_t len = strnlen(arg, UTL_ARG_MAX + 1);
    if (len > UTL_ARG_MAX)
        return 0;
    // The first '=' splits, so later ones belong to the value: "A=B=C" has len 5, klen 1 and vlen
    // 3, giving A and "B=C". An argument with '=' never falls through to the bare words, so
    // "HELP=" is refused.
    const char* eq = strchr(arg, '=');
    if (eq != nullptr) {
        const size_t klen = static_cast<size_t>(eq - arg);
        const size_t vlen = len - klen - 1;
        if (klen == 0 || vlen == 0 || klen >= UTL_ARG_KEY_SIZE)
            return 0;
        memcpy(key, arg, klen);
        key[klen] = '\0';
        memcpy(value, eq + 1, vlen + 1);
        return 1;
    }
    for (const char* w : kSwitchWords) {
        if (utl_ascii_casecmp(arg, w) == 0) {
            // key takes the spelling of the table, so "help" becomes HELP with value 1.
            set_pair(key, w, value, "1", 1);
            return 1;
        }
    }
    for (const char* f : kPathFragments) {
        // The fragment may stand anywhere and in any case: "/opt/zv.ini" becomes PATH with the
        // whole text as its value.
        if (utl_ascii_casestr(arg, f) != nullptr) {
            set_pair(key, "PATH", value, arg, len);
            return 1;
        }
    }
    // Tried last, so an argument that also holds one of the earlier fragments is taken as PATH.
    if (utl_ascii_casestr(arg, "zvcssm") != nullptr) {
        set_pair(key, "INI_PATH", value, arg, len);
        return 1;
    }
    return 0;
}

// Applies the defaults, then decodes, looks up, checks and stores one argument after another,
// stopping at the first error. Values stored before that error stay in their destinations. The
// caller must hand in is_set cleared, since it is only ever set here, and argv[0] is not decoded.
int utl_analyse_para(utl_para_desc* paras, int count, int argc, char** argv, char* errbuf, uint32_t errsize)
{
    if (argv == nullptr)
        argc = 0;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr && strcmp(argv[i], "-id") == 0) {
            print_version_line();
            // The last argument fills the gap, which changes the caller's argv and its order:
            // {tool, -id, A=1, B=2} becomes {tool, B=2, A=1} with argc 3. Only the first -id is
            // taken out; a second one is refused as invalid input.
            argv[i] = argv[argc - 1];
            --argc;
            break;
        }
    }
    // Gives the messages somewhere to go when the caller wants none, so that no later snprintf
    // needs a test.
    char dummy[1];
    if (errbuf == nullptr || errsize == 0) {
        errbuf = dummy;
        errsize = sizeof dummy;
    }
    errbuf[0] = '\0';
    if (paras == nullptr) {
        snprintf(errbuf, errsize, "Invalid parameters array.\n");
        return UTL_EC_INVALID_PROC_PARA;
    }
    // Done before the arguments so that they overwrite the defaults, and before the argc test so
    // that a bare command line gets them too.
    for (int i = 0; i < count; ++i)
        apply_default(&paras[i]);
    if (argc < 2)
        return 0;

    char key[UTL_ARG_KEY_SIZE];
    /* A decoded value is never longer than its argument (a switch word gives "1"), and an
     * argument over UTL_ARG_MAX is refused before anything is copied: the longest argument
     * bounds the buffer, so a short command line does not take 128 KiB. */
    size_t longest = 1;
    // Starting from 1 leaves 2 bytes even for empty arguments, enough for "1" and its NUL.
    for (int i = 1; i < argc; ++i) {
        size_t len = argv[i] != nullptr ? strnlen(argv[i], UTL_ARG_MAX) : 0;
        longest = len > longest ? len : longest;
    }
    char* value = static_cast<char*>(malloc(longest + 1));
    if (value == nullptr) {
        snprintf(errbuf, errsize, "Invalid parameters array.\n");
        return UTL_EC_INVALID_PROC_PARA;
    }
    int rc = 0;
    for (int i = 1; i < argc && rc == 0; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        // Failure is assumed until store_value succeeds, so each break out of the loop already
        // carries the error code. The breaks inside the switch leave only the switch; the loop
        // condition then ends the loop.
        rc = UTL_EC_INVALID_PROC_PARA;
        if (!utl_decode_argv(arg, key, value)) {
            snprintf(errbuf, errsize, "Invalid input %s\n", arg);
            break;
        }
        utl_para_desc* d = find_para(paras, count, key);
        if (d == nullptr) {
            snprintf(errbuf, errsize, "Invalid parameter[%s] \n", key);
            break;
        }
        // Names ignore case, so "A=1" followed by "a=2" is refused as a repeat.
        if (d->is_set == 1) {
            snprintf(errbuf, errsize, "Parameter[%s] has setup, repeat setting is not allowed\n", key);
            break;
        }
        switch (store_value(d, value)) {
        case 0:
            d->is_set = 1;
            rc = 0;
            break;
        case 1:
            snprintf(errbuf, errsize, "Parameter [%s]'s value[%s] Invalid\n", key, value);
            break;
        case 2:
            snprintf(errbuf, errsize, "Invalid parameter length\n");
            break;
        default:
            snprintf(errbuf, errsize, "Invalid parameter[%s] \n", key);
            break;
        }
    }
    // Every path out of the loop comes through here, so value is freed once.
    free(value);
    if (rc != 0)
        return rc;
    errbuf[errsize - 1] = '\0';
    return 0;
}

// Succeeds only if the list has exactly count parts. The caller's text loses its trailing white
// space, while the caller's own pointer stays where it was. Parts copied before a failure remain
// in the array.
int utl_path_arg_decode(char* text, char sep, uint32_t count, int32_t* n_out,
                        char parts[][UTL_PATH_PART_SIZE])
{
    if (text == nullptr || parts == nullptr)
        return UTL_EC_PARA_MISMATCH;
    utl_trim_lr_space(&text);
    uint32_t n = 0;
    const char* p = text;
    // Empty or blank text has no parts and is accepted only when count is 0.
    if (*p != '\0') {
        for (;;) {
            // Without a separator the whole text is one part; strchr with a NUL would find the
            // terminator instead of null.
            const char* end = sep != '\0' ? strchr(p, sep) : nullptr;
            size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
            if (len > UTL_PATH_PART_SIZE - 1)
                return UTL_EC_INVALID_PROC_PARA;
            // Tested before the copy, as parts has only count rows.
            if (n >= count)
                return UTL_EC_PARA_MISMATCH;
            memcpy(parts[n], p, len);
            parts[n][len] = '\0';
            ++n;
            if (end == nullptr)
                break;
            /* A list may not end with a separator: the trim left no blanks after it. */
            if (end[1] == '\0')
                return UTL_EC_PARA_MISMATCH;
            p = end + 1;
            // Blanks after a separator are dropped, but those before it stay in the part: "a ; b"
            // split at ';' gives "a " and "b". Two separators in a row give an empty part.
            while (*p == ' ')
                ++p;
        }
    }
    if (n != count)
        return UTL_EC_PARA_MISMATCH;
    // Written on success alone, so the caller's number keeps its old value after an error.
    if (n_out != nullptr)
        *n_out = static_cast<int32_t>(count);
    return 0;
}

} // extern "C"
