/* Login strings of the command-line tools and the extra-option list.
 *
 * The scanner works on a (text, length) view so that the complete login can
 * leave the caller's text untouched while it ignores a trailing
 * " AS <kind>" clause; the public in-place clause cutter is kept for the
 * callers that want it. */
#include "util/login_str.h"

#include "util/ascii.h"

#include <pthread.h>
#include <string.h>
#include <strings.h>

extern "C" {

// Each row holds a name, its length, an id and the pass-on mark. The length must equal strlen of
// the name, since lookups compare it before the text. Ids do not follow row order: GWDSN has 5 but
// stands after SHAKE_CRYPTO with 9.
const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_N_ITEMS] = {
    {"MPP_TYPE", 8, 0, 0},      {"INET_TYPE", 9, 1, 0}, {"SSL_PATH", 8, 2, 0}, {"SSL_PWD", 7, 3, 0},
    {"PROXY_CLIENT", 12, 4, 1}, {"UKEY_NAME", 9, 6, 0}, {"UKEY_PIN", 8, 7, 0}, {"USER_NEW_PWD", 12, 8, 0},
    {"SHAKE_CRYPTO", 12, 9, 0}, {"GWDSN", 5, 5, 1},     {"U", 1, 10, 1},       {"FE_MODE", 7, 11, 0},
    {"PARSE_TYPE", 10, 12, 1},
};

} // extern "C"

namespace {

// These values must match the id column of utl_uid_ext_item_arr. The pass-on rows 4, 5, 10 and 12
// have no name here and reach the default branch of utl_resolve_single_ext.
enum : uint32_t {
    kMppType = 0,
    kInetType = 1,
    kSslPath = 2,
    kSslPwd = 3,
    kUkeyName = 6,
    kUkeyPin = 7,
    kUserNewPwd = 8,
    kShakeCrypto = 9,
    kFeMode = 11,
};

// The order carries meaning: is_separator and next_state compare states with <=, and kUser must
// stay 0 because a last state of 0 tells utl_resolve_userid that no separator was met.
enum : uint8_t { kUser = 0, kPwd = 1, kServer = 2, kPort = 3, kOptions = 4, kEnd = 5 };

/* A plain mutex of its own: the setting sits below the OS layer's lock records. */
pthread_mutex_t g_default_pwd_mutex = PTHREAD_MUTEX_INITIALIZER;
// Read and written under g_default_pwd_mutex. It starts zeroed, so the default is an empty
// password until utl_set_tool_default_pwd stores one.
char g_default_pwd[UTL_LOGIN_PART_MAX + 1];

bool word_is(const char* p, size_t len, const char* word)
{
    // Equal length is tested first, so a prefix never matches and p needs no NUL.
    return strlen(word) == len && utl_ascii_ncasecmp(p, word, len) == 0;
}

/* Index of word among words (compared ignoring case), or -1. */
int word_index(const char* p, size_t len, const char* const* words, int n)
{
    for (int i = 0; i < n; ++i) {
        if (word_is(p, len, words[i]))
            return i;
    }
    return -1;
}

// dst needs len + 1 bytes and must not overlap src; callers check the limit first.
void copy_text(char* dst, const char* src, size_t len)
{
    memcpy(dst, src, len);
    dst[len] = '\0';
}

/* Removes doubled double quotes from len bytes into dst without a bound:
 * the output is never longer than the input. */
size_t remove_doubled(const char* src, size_t len, char* dst)
{
    // w never passes i, so one buffer can serve as both src and dst. Quotes pair from the left:
    // three in a row give two, and four also give two.
    size_t w = 0;
    for (size_t i = 0; i < len; ++i) {
        dst[w++] = src[i];
        if (src[i] == '"' && i + 1 < len && src[i + 1] == '"')
            ++i;
    }
    return w;
}

bool is_separator(char c, uint8_t state)
{
    if (c == '\0' || c == '@' || c == '#')
        return true;
    // Only the user and password parts end at '/' or ':'. In u/p@host:5236 the colon comes in the
    // server state, so host:5236 stays one part.
    return (c == '/' || c == ':') && state <= kPwd;
}

/* The state a separator moves to, or -1 when it is not allowed there. */
int next_state(char sep, uint8_t state)
{
    switch (sep) {
    case '\0':
        return kEnd;
    case '/':
        // A second '/' is refused, so a/b/c fails; a password holding '/' has to be quoted.
        return state == kUser ? kPwd : -1;
    case '@':
        return state <= kPwd ? kServer : -1;
    case ':':
        return state <= kPwd ? kPort : -1;
    case '#':
        // Options may follow any earlier part, but from kOptions only the end of the text is
        // accepted.
        return state <= kPort ? kOptions : -1;
    default:
        return -1;
    }
}

/* User or password: quotes removed and doubled quotes made single. */
int store_name(const char* w, size_t len, bool quoted, char* dst)
{
    if (quoted) {
        // The scanner passes both quotes along, so len is at least 2. The raw inside is checked
        // against the size of tmp, and the text left after halving doubled quotes against the part
        // limit.
        const size_t inside = len - 2;
        if (inside > UTL_LOGIN_QUOTED_MAX)
            return UTL_LOGIN_TOO_LONG;
        char tmp[UTL_LOGIN_QUOTED_MAX];
        size_t n = remove_doubled(w + 1, inside, tmp);
        if (n > UTL_LOGIN_PART_MAX)
            return UTL_LOGIN_TOO_LONG;
        copy_text(dst, tmp, n);
        return 0;
    }
    if (len > UTL_LOGIN_PART_MAX)
        return UTL_LOGIN_TOO_LONG;
    copy_text(dst, w, len);
    return 0;
}

/* The scanner over exactly len bytes; the end of the view acts as the NUL
 * separator. */
int resolve_low(const char* text, size_t len, char* user, char* pwd, char* server, utl_uid_ext* ext,
                uint8_t* last)
{
    // Each round cuts one part at pos, finds the state its separator leads to, stores the part
    // under the current state and steps past the separator. For u/p@h the states are kUser, kPwd
    // and kServer, and *last ends as kServer. Parts stored before a failure remain in the outputs.
    size_t pos = 0;
    uint8_t state = kUser;
    for (;;) {
        const char* w = text + pos;
        size_t wlen;
        // After a final separator, as in u/, pos equals len; the part is then empty and nothing
        // beyond the view is read.
        bool quoted = pos < len && text[pos] == '"';
        if (quoted) {
            size_t i = pos + 1;
            for (;;) {
                if (i >= len)
                    return UTL_LOGIN_SYNTAX; /* no closing quote */
                if (text[i] == '"') {
                    // A doubled quote belongs to the text, so both characters are skipped; only a
                    // lone one closes the part.
                    if (i + 1 < len && text[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            wlen = i + 1 - pos;
            // A closing quote must be followed by a separator or the end, so "a"b is refused.
            char after = i + 1 < len ? text[i + 1] : '\0';
            if (!is_separator(after, state))
                return UTL_LOGIN_SYNTAX;
        } else {
            size_t i = pos;
            while (i < len && !is_separator(text[i], state))
                ++i;
            wlen = i - pos;
        }
        const size_t sep_pos = pos + wlen;
        const char sep = sep_pos < len ? text[sep_pos] : '\0';
        // The move is checked before the part is stored, so a part with a misplaced separator
        // leaves its output empty.
        const int ns = next_state(sep, state);
        if (ns < 0)
            return UTL_LOGIN_SYNTAX;

        int rc = 0;
        switch (state) {
        case kUser:
            rc = store_name(w, wlen, quoted, user);
            // An empty user passes only before '/', which permits "/" and "/@host" as logins
            // without a name.
            if (rc == 0 && user[0] == '\0' && sep != '/')
                rc = UTL_LOGIN_SYNTAX;
            break;
        case kPwd:
            rc = store_name(w, wlen, quoted, pwd);
            break;
        case kServer: {
            const char* s = quoted ? w + 1 : w;
            size_t n = quoted ? wlen - 2 : wlen;
            if (n == 0)
                rc = UTL_LOGIN_SYNTAX;
            else if (n > UTL_LOGIN_PART_MAX)
                rc = UTL_LOGIN_TOO_LONG;
            else
                copy_text(server, s, n);
            break;
        }
        case kPort:
            if (wlen == 0)
                rc = UTL_LOGIN_SYNTAX;
            else if (wlen > UTL_LOGIN_PORT_MAX)
                rc = UTL_LOGIN_TOO_LONG;
            else {
                // A port alone means the local machine: u/p:5237 gives LOCALHOST:5237. The ten
                // bytes copied leave out the NUL, which copy_text adds at the end.
                memcpy(server, "LOCALHOST:", 10);
                copy_text(server + 10, w, wlen);
            }
            break;
        default: /* kOptions */
            // utl_resolve_uid_ext takes a 32-bit length, so a longer part is refused before the
            // cast could shorten it.
            if (wlen > UINT32_MAX)
                return UTL_LOGIN_TOO_LONG;
            rc = utl_resolve_uid_ext(w, static_cast<uint32_t>(wlen), ext);
            break;
        }
        if (rc != 0)
            return rc;
        // The end returns before *last is written, so *last never holds kEnd.
        if (ns == kEnd)
            return 0;
        *last = static_cast<uint8_t>(ns);
        pos = sep_pos + 1;
        state = static_cast<uint8_t>(ns);
    }
}

// Both arrays share one index: a new kind needs an entry at the same place in each, and the count
// of 5 passed to word_index must grow with them.
const char* const kOsauthWords[] = {"SYSDBA", "SYSSSO", "SYSAUDITOR", "AUTO", "USERS"};
const int16_t kOsauthTypes[] = {UTL_OSAUTH_SYSDBA, UTL_OSAUTH_SYSSSO, UTL_OSAUTH_SYSAUDITOR, UTL_OSAUTH_AUTO,
                                UTL_OSAUTH_USERS};

/* Finds the clause without touching text: -1 no unquoted blank, 0 a clause
 * (the blank at *blank, the kind in *type), 1 anything else. */
int find_osauth(const char* text, size_t* blank, int16_t* type)
{
    bool in_quotes = false;
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == '"')
            in_quotes = !in_quotes; /* a doubled quote toggles twice */
        else if (text[i] == ' ' && !in_quotes)
            break;
    }
    if (text[i] == '\0')
        return -1;
    *blank = i;
    const char* p = text + i;
    while (*p == ' ')
        ++p;
    if (utl_ascii_ncasecmp(p, "AS ", 3) != 0)
        return 1;
    p += 3;
    while (*p == ' ')
        ++p;
    // The kind is compared with all the remaining text, so even a blank after it makes the result
    // 1.
    int k = word_index(p, strlen(p), kOsauthWords, 5);
    if (k < 0)
        return 1;
    *type = kOsauthTypes[k];
    return 0;
}

/* Copies a value of at most max bytes into dst; 2 when longer. */
int store_plain(const char* v, size_t len, size_t max, char* dst)
{
    if (len > max)
        return UTL_LOGIN_TOO_LONG;
    copy_text(dst, v, len);
    return 0;
}

/* A value that may be written in double quotes. */
int store_maybe_quoted(const char* v, size_t len, size_t inside_max, size_t max, char* dst)
{
    // The first byte is read without a length test, so len must be at least 1. Without a leading
    // quote the value is stored as written, inner quotes included.
    if (v[0] != '"')
        return store_plain(v, len, max, dst);
    if (len < 2 || v[len - 1] != '"')
        return UTL_LOGIN_SYNTAX;
    const size_t inside = len - 2;
    if (inside > inside_max)
        return UTL_LOGIN_TOO_LONG;
    // inside_max must not exceed the size of tmp. The value "a""b" has 4 bytes inside its quotes
    // and is stored as the 3 bytes a"b.
    char tmp[1024];
    size_t n = remove_doubled(v + 1, inside, tmp);
    return store_plain(tmp, n, max, dst);
}

/* Comma-separated items, commas inside nested braces excepted; an empty
 * item ends the list.  apply returns non-zero to stop. */
template <typename F> int for_each_item(const char* text, uint32_t len, F apply)
{
    uint32_t pos = 0;
    while (pos < len) {
        uint32_t n = utl_get_one_ext_item(text + pos, len - pos);
        if (n == 0)
            break;
        int rc = apply(text + pos, n);
        if (rc != 0)
            return rc;
        // Steps over the item and its comma. In A={x,y},B=1 the first item has 7 bytes and the
        // next starts at 8. After the last item pos may be len + 1, which also ends the loop.
        pos += n + 1;
    }
    return 0;
}

} // namespace

extern "C" {

void utl_init_uid_ext(utl_uid_ext* ext)
{
    if (ext == nullptr)
        return;
    // -1 marks a choice not given, because 0 is the stored value of GLOBAL and TCP. This has to
    // run before options are resolved into ext, since appending to other_items reads
    // other_items_len.
    ext->mpp_type = -1;
    ext->inet_type = -1;
    ext->osauth_type = -1;
    ext->ssl_path[0] = '\0';
    ext->ssl_pwd[0] = '\0';
    ext->ukey_name[0] = '\0';
    ext->ukey_pin[0] = '\0';
    ext->shake_crypto[0] = '\0';
    ext->user_new_pwd[0] = '\0';
    ext->fe_mode = 0;
    ext->other_items[0] = '\0';
    ext->other_items_len = 0;
}

int utl_resolve_userid_low(const char* text, char* user, char* pwd, char* server, utl_uid_ext* ext,
                           uint8_t* last)
{
    if (user == nullptr || pwd == nullptr || server == nullptr)
        return UTL_LOGIN_SYNTAX;
    // Emptied first, so a part absent from the login reads as an empty string, also after the
    // return for a null text.
    user[0] = pwd[0] = server[0] = '\0';
    uint8_t dummy = 0;
    if (last == nullptr)
        last = &dummy;
    *last = 0;
    if (text == nullptr)
        return UTL_LOGIN_SYNTAX;
    return resolve_low(text, strlen(text), user, pwd, server, ext, last);
}

// Drops an optional USERID= key and the AS clause, scans the rest and fills in defaults for the
// server and the password. *pwd_flag becomes 0 only when the default password was used. ext is not
// initialised here, and an osauth_type taken from the clause stays set even if the scan then
// fails.
int utl_resolve_userid(const char* text, int skip_key, int osauth, char* user, char* pwd, char* server,
                       utl_uid_ext* ext, int32_t* pwd_flag)
{
    if (pwd_flag != nullptr)
        *pwd_flag = 1;
    if (user == nullptr || pwd == nullptr || server == nullptr)
        return UTL_LOGIN_SYNTAX;
    user[0] = pwd[0] = server[0] = '\0';
    if (text == nullptr)
        return UTL_LOGIN_SYNTAX;
    if (skip_key) {
        // Only an '=' at index 6, right after USERID, counts as the key, so an '=' inside a
        // password leaves the text whole.
        const char* eq = strchr(text, '=');
        if (eq != nullptr && eq - text == 6 && utl_ascii_ncasecmp(text, "USERID", 6) == 0)
            text = eq + 1;
    }
    if (text[0] == '\0')
        return UTL_LOGIN_SYNTAX;
    size_t len = strlen(text);
    if (osauth) {
        size_t blank = 0;
        int16_t type = -1;
        int rc = find_osauth(text, &blank, &type);
        if (rc == 1)
            return UTL_LOGIN_SYNTAX;
        if (rc == 0) {
            // Shortening the view hides the clause from the scanner: "/ AS SYSDBA" is scanned as
            // "/" alone.
            len = blank;
            if (ext != nullptr)
                ext->osauth_type = type;
        }
    }
    uint8_t last = 0;
    int rc = resolve_low(text, len, user, pwd, server, ext, &last);
    if (rc != 0)
        return rc;
    if (server[0] == '\0')
        memcpy(server, "LOCALHOST:5236", 15);
    // Without a user, an empty password is accepted and a filled one is an error: "/" succeeds and
    // "/x" fails.
    if (user[0] == '\0')
        return pwd[0] != '\0' ? UTL_LOGIN_SYNTAX : 0;
    if (pwd[0] != '\0')
        return 0;
    // No separator was met, so a plain "u" reports the absent password, while "u/" and "u@h" go on
    // to the default one.
    if (last == 0)
        return UTL_LOGIN_NO_PWD;
    pthread_mutex_lock(&g_default_pwd_mutex);
    memcpy(pwd, g_default_pwd, strlen(g_default_pwd) + 1);
    pthread_mutex_unlock(&g_default_pwd_mutex);
    if (pwd_flag != nullptr)
        *pwd_flag = 0;
    return 0;
}

int utl_set_tool_default_pwd(const char* pwd)
{
    // A null pwd clears the default. One that is too long is refused before the lock is taken, and
    // the old value stays.
    size_t n = pwd == nullptr ? 0 : strlen(pwd);
    if (n > UTL_LOGIN_PART_MAX)
        return UTL_LOGIN_TOO_LONG;
    pthread_mutex_lock(&g_default_pwd_mutex);
    /* The old secret does not linger in the buffer's tail. */
    memset(g_default_pwd, 0, sizeof g_default_pwd);
    // The NUL is not copied; the zeroed buffer supplies it.
    if (n != 0)
        memcpy(g_default_pwd, pwd, n);
    pthread_mutex_unlock(&g_default_pwd_mutex);
    return 0;
}

// Cuts the clause off inside the caller's text by writing a NUL over its first blank. *cut points
// at that byte, so putting a blank back there restores the text. A return of 0 with *cut null
// means no clause was found, and *type is then left as it was. A return of 1 leaves the text
// unchanged.
int utl_resolve_userid_osauth_type(char* text, char** cut, int16_t* type)
{
    if (cut != nullptr)
        *cut = nullptr;
    if (text == nullptr)
        return 0;
    size_t blank = 0;
    int16_t t = -1;
    int rc = find_osauth(text, &blank, &t);
    if (rc < 0)
        return 0;
    if (rc == 1)
        return 1;
    if (type != nullptr)
        *type = t;
    text[blank] = '\0';
    if (cut != nullptr)
        *cut = text + blank;
    return 0;
}

// Takes the clause as two separate words. A first word other than AS is no error and returns 0
// with *type at -1; after AS, an absent or unknown kind fails.
int utl_resolve_osauth_type(const char* as_word, const char* type_word, int16_t* type)
{
    if (type != nullptr)
        *type = -1;
    if (as_word == nullptr || utl_ascii_casecmp(as_word, "AS") != 0)
        return 0;
    if (type_word == nullptr)
        return UTL_LOGIN_TOO_LONG;
    int k = word_index(type_word, strlen(type_word), kOsauthWords, 5);
    if (k < 0)
        return UTL_LOGIN_TOO_LONG;
    if (type != nullptr)
        *type = kOsauthTypes[k];
    return 0;
}

// Returns the length up to the first comma outside braces, or len if there is none. A '}' with no
// open brace is ignored, and quotes do not protect a comma.
uint32_t utl_get_one_ext_item(const char* text, uint32_t len)
{
    uint32_t depth = 0;
    uint32_t i = 0;
    for (; i < len; ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && depth > 0)
            --depth;
        else if (text[i] == ',' && depth == 0)
            break;
    }
    return i;
}

int utl_resolve_uid_ext(const char* text, uint32_t len, utl_uid_ext* ext)
{
    // At least one byte must stand between the braces, so {} is refused. The outer pair is removed
    // before the split; otherwise the commas would lie at depth 1 and separate nothing.
    if (text == nullptr || len < 3 || text[0] != '{' || text[len - 1] != '}')
        return UTL_LOGIN_SYNTAX;
    return for_each_item(text + 1, len - 2, [ext](const char* item, uint32_t n) {
        return utl_resolve_single_ext(item, n, ext);
    });
}

const utl_uid_ext_item* utl_find_uid_ext_item(const char* key, uint32_t len)
{
    if (key == nullptr)
        return nullptr;
    for (const utl_uid_ext_item& row : utl_uid_ext_item_arr) {
        // The length test keeps the key U from matching USER_NEW_PWD, and the key needs no NUL.
        if (row.name_len == len && utl_ascii_ncasecmp(row.name, key, len) == 0)
            return &row;
    }
    return nullptr;
}

// Splits KEY=value at the first '=', so the value may hold more of them. Pass-on items are joined
// to other_items with their key; the others are checked and stored in a field of their own.
// Unknown keys and unknown choice words both return UTL_LOGIN_TOO_LONG.
int utl_resolve_single_ext(const char* item, uint32_t len, utl_uid_ext* ext)
{
    if (item == nullptr)
        return UTL_LOGIN_SYNTAX;
    const char* eq = static_cast<const char*>(memchr(item, '=', len));
    if (eq == nullptr)
        return UTL_LOGIN_SYNTAX;
    const utl_uid_ext_item* row = utl_find_uid_ext_item(item, static_cast<uint32_t>(eq - item));
    if (row == nullptr)
        return UTL_LOGIN_TOO_LONG;
    /* Options are still checked when the caller keeps them nowhere. */
    utl_uid_ext scratch;
    if (ext == nullptr) {
        utl_init_uid_ext(&scratch);
        ext = &scratch;
    }
    if (row->pass_on) {
        // The comma goes only between items: after U=bob with 5 bytes, GWDSN=x with 7 brings the
        // length to 5 + 1 + 7 = 13.
        const uint32_t comma = ext->other_items_len != 0 ? 1 : 0;
        /* other_items keeps its NUL: the joined text stays below 32,768. */
        if (uint64_t{ext->other_items_len} + comma + len >= UTL_UID_OTHER_ITEMS)
            return UTL_LOGIN_SYNTAX;
        char* w = ext->other_items + ext->other_items_len;
        if (comma)
            *w++ = ',';
        copy_text(w, item, len);
        ext->other_items_len += comma + len;
    }
    const char* v = eq + 1;
    const size_t vlen = len - static_cast<size_t>(v - item);
    if (vlen == 0)
        return UTL_LOGIN_SYNTAX;

    // A word's index is the value stored, so the order must not change: UDP gives 1 and TRUE gives
    // 1.
    static const char* const kMpp[] = {"GLOBAL", "LOCAL"};
    static const char* const kInet[] = {"TCP", "UDP", "IPC", "RDMA", "UNIXSOCKET"};
    static const char* const kFe[] = {"FALSE", "TRUE"};
    int k;
    switch (row->id) {
    case kMppType:
        if ((k = word_index(v, vlen, kMpp, 2)) < 0)
            return UTL_LOGIN_TOO_LONG;
        ext->mpp_type = static_cast<int16_t>(k);
        return 0;
    case kInetType:
        if ((k = word_index(v, vlen, kInet, 5)) < 0)
            return UTL_LOGIN_TOO_LONG;
        ext->inet_type = static_cast<int16_t>(k);
        return 0;
    case kFeMode:
        if ((k = word_index(v, vlen, kFe, 2)) < 0)
            return UTL_LOGIN_TOO_LONG;
        ext->fe_mode = static_cast<uint8_t>(k);
        return 0;
    case kSslPath:
        // The first limit is for the raw text between quotes, the second for what is stored. The
        // first is twice as large because doubled quotes may halve the text.
        return store_maybe_quoted(v, vlen, 512, 256, ext->ssl_path);
    case kSslPwd:
        return store_maybe_quoted(v, vlen, 1024, 512, ext->ssl_pwd);
    case kUkeyPin:
        return store_maybe_quoted(v, vlen, 1024, 512, ext->ukey_pin);
    case kUkeyName:
        return store_plain(v, vlen, UTL_LOGIN_PART_MAX, ext->ukey_name);
    case kUserNewPwd:
        return store_plain(v, vlen, UTL_LOGIN_PART_MAX, ext->user_new_pwd);
    case kShakeCrypto:
        return store_plain(v, vlen, UTL_LOGIN_PART_MAX, ext->shake_crypto);
    default: /* pass-on items */
        return 0;
    }
}

void utl_userid_remove_filter(const char* src, uint32_t len, char* dst, uint32_t* out_len)
{
    // No NUL is written, so the caller relies on *out_len; dst needs room for up to len bytes.
    size_t n = (src == nullptr || dst == nullptr) ? 0 : remove_doubled(src, len, dst);
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(n);
}

void utl_init_esvr(utl_esvr_info* e)
{
    if (e == nullptr)
        return;
    e->proxy_client[0] = '\0';
    e->u[0] = '\0';
    e->parse_type[0] = '\0';
}

int utl_resolve_single_esvr(const char* item, uint32_t len, utl_esvr_info* e)
{
    if (item == nullptr || e == nullptr)
        return UTL_EC_INVALID_PARA_VALUE;
    const char* eq = static_cast<const char*>(memchr(item, '=', len));
    // Both a key and a value are required, so "=x" and "U=" are refused.
    if (eq == nullptr || eq == item || eq == item + len - 1)
        return UTL_EC_INVALID_PARA_VALUE;
    const uint32_t klen = static_cast<uint32_t>(eq - item);
    const utl_uid_ext_item* row = utl_find_uid_ext_item(item, klen);
    char* dst;
    // Unknown keys are skipped with 0, and so are known ones without a slot here, such as GWDSN.
    if (row == nullptr)
        return 0;
    if (word_is(item, klen, "PROXY_CLIENT"))
        dst = e->proxy_client;
    else if (word_is(item, klen, "U"))
        dst = e->u;
    else if (word_is(item, klen, "PARSE_TYPE"))
        dst = e->parse_type;
    else
        return 0;
    const size_t vlen = len - klen - 1;
    if (vlen > UTL_LOGIN_PART_MAX)
        return UTL_EC_INVALID_PARA_VALUE;
    copy_text(dst, eq + 1, vlen);
    return 0;
}

int utl_resolve_esvr_option(const char* text, uint32_t len, utl_esvr_info* e)
{
    // Runs before the null checks, so a null text still leaves the slots empty. The list has no
    // outer braces, the same form in which other_items is joined. If a key is repeated, its last
    // value wins.
    utl_init_esvr(e);
    if (text == nullptr || e == nullptr)
        return UTL_EC_INVALID_PARA_VALUE;
    return for_each_item(text, len,
                         [e](const char* item, uint32_t n) { return utl_resolve_single_esvr(item, n, e); });
}

} // extern "C"
