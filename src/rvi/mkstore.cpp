// The wallet reader and the typed file header (see mkstore.h for the file's layout).

#include "rvi/mkstore.h"

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_rsa.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_diag_text.h"
#include "rvi/rvi_module.h"
#include "text/charset.h"
#include "msgtab/mout.h"
#include "util/ascii.h"
#include "util/aq_print.h"
#include "util/crc.h"
#include "util/path.h"
#include "util/version.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// libcrypto's number for PKCS#1 v1.5 padding, defined here because the RSA functions are reached
// through the pointers in cyt_lib.
constexpr int kRsaPkcs1Padding = 1;

// Assembles the number byte by byte, so p needs no alignment and the host's byte order does not
// matter: 78 56 34 12 gives 0x12345678.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v)
{
    // Byte i takes bits 8*i to 8*i+7, and the cast drops the bits above them; le32 reads the
    // result back.
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An i32 length at *pos that must be 0..max and fit in the bytes left after it.
bool take_len(const uint8_t* buf, uint32_t len, uint32_t* pos, uint32_t max, uint32_t* out)
{
    // The subtraction is unsigned, so *pos must not be beyond len. The readers keep this by
    // advancing *pos only over bytes they have checked.
    if (len - *pos < 4)
        return false;
    const uint32_t v = le32(buf + *pos);
    // At least 4 bytes are left here, so the last subtraction cannot wrap. With len 100 and *pos
    // 90 a length of 6 still fits and 7 is refused. A negative i32 reads as a number of at least
    // 0x80000000 and fails the same tests. On refusal *pos stays where it was.
    if (v > max || v > len - *pos - 4)
        return false;
    *pos += 4;
    *out = v;
    return true;
}

// Hands out the number with its sign and no range check, so the caller has to bound it, as
// mkstore_ctl_read_credential does with its count.
bool take_i32(const uint8_t* buf, uint32_t len, uint32_t* pos, int32_t* out)
{
    if (len - *pos < 4)
        return false;
    *out = static_cast<int32_t>(le32(buf + *pos));
    *pos += 4;
    return true;
}

bool valid_stamp(const uint8_t* org)
{
    zvtime v;
    // Cleared first, so that no field is left undefined when the validation reads the value.
    memset(&v, 0, sizeof v);
    zvtime_from_org_fmt(org, &v);
    return zvtime_datetime_validate(v) == 0;
}

// GBK texts are read as GB18030.
int32_t wallet_page(int32_t cp)
{
    return cp == PG_GBK ? PG_GB18030 : cp;
}

// The records hold passwords in clear, so each is wiped before it is freed. Resetting the list and
// the count makes a second call harmless.
void free_creds(mkstore_ctl_info* ctl)
{
    for (mkstore_cred* c = ctl->creds; c != nullptr;) {
        // The link is taken before the wipe, which zeroes it together with the rest of the record.
        mkstore_cred* next = c->next;
        explicit_bzero(c, sizeof *c);
        free(c);
        c = next;
    }
    ctl->creds = ctl->tail = nullptr;
    ctl->n_creds = 0;
}

// A refusal of the wallet: its code (what the tools print) and, the first time, the reason in
// the context (what the login's record says).
__attribute__((format(printf, 4, 5))) int32_t refuse(mkstore_ctl_info* ctl, int32_t code, const char* arg,
                                                     const char* fmt, ...)
{
    // A reason already in the context is kept, so a later refusal on the same context changes the
    // returned code but not the text.
    if (ctl != nullptr && ctl->why[0] == '\0') {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(ctl->why, sizeof ctl->why, fmt, ap);
        va_end(ap);
    }
    // Returns the code it was given, which lets callers refuse and return in one statement.
    return mkstore_report_error(ctl, code, arg);
}

// Reads the file into a heap block, checking what the file is before anything is read: a
// regular file owned by the effective user, neither readable nor writable by group or others.
int32_t load_file(mkstore_ctl_info* ctl, uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    // stat follows a symbolic link, so the directory may be one; the wallet file itself may not,
    // because of O_NOFOLLOW below.
    struct stat st;
    if (stat(ctl->dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(ctl, MKSTORE_ERR_DIR, ctl->dir, "its directory does not exist or is not a directory");
    // O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP. O_NONBLOCK
    // keeps the open from waiting for a writer if the name is a FIFO.
    const int fd = open(ctl->path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because later calls may change errno before it is printed.
        const int e = errno;
        if (e == ENOENT)
            return refuse(ctl, MKSTORE_ERR_NO_FILE, ctl->path, "there is no such file");
        if (e == ELOOP)
            return refuse(ctl, MKSTORE_ERR_OPEN, ctl->path, "it is a symbolic link");
        return refuse(ctl, MKSTORE_ERR_OPEN, ctl->path, "it cannot be opened (errno %d)", e);
    }
    // From here on a failure is only noted in code and why, so that all paths run through the one
    // close below and the descriptor does not leak.
    int32_t code = 0;
    char why[128] = "";
    // Examines the open descriptor and not the path, so the file that is checked is the very one
    // that is read, even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        code = MKSTORE_ERR_OPEN;
        snprintf(why, sizeof why, "it cannot be examined");
    } else if (rvi::util::private_file_fault(st, why + 3, sizeof why - 3)) {
        // The fault text was written from offset 3 on; these three bytes, copied without a
        // terminator, complete the sentence in front of it.
        memcpy(why, "it ", 3);
        code = MKSTORE_ERR_OPEN;
    } else if (st.st_size < MKSTORE_HEAD_LEN + 1 || st.st_size > MKSTORE_HEAD_LEN + MKSTORE_BODY_MAX) {
        code = MKSTORE_ERR_CHECK;
        snprintf(why, sizeof why, "its size (%lld bytes) is not a wallet's (121 bytes to 64 MiB and 120)",
                 static_cast<long long>(st.st_size));
    }
    uint8_t* buf = nullptr;
    // The size was bounded above, so the cast to 32 bits loses nothing.
    const uint32_t n = code == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    if (code == 0) {
        buf = static_cast<uint8_t*>(malloc(n));
        if (buf == nullptr) {
            code = MKSTORE_ERR_MEMORY;
            snprintf(why, sizeof why, "out of memory");
        }
    }
    uint32_t got = 0;
    // read may deliver fewer bytes than asked, so the loop goes on until n bytes are in, and an
    // interrupted call is repeated.
    while (code == 0 && got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file before the size fstat gave; a read error other than
        // EINTR is reported in the same way.
        if (r <= 0) {
            code = MKSTORE_ERR_CHECK;
            snprintf(why, sizeof why, "it shrank while it was read");
        } else
            got += static_cast<uint32_t>(r);
    }
    // The close is tried after a failure too, but its own error counts only if nothing failed
    // before it.
    if (close(fd) != 0 && code == 0) {
        code = MKSTORE_ERR_CLOSE;
        snprintf(why, sizeof why, "it cannot be closed");
    }
    if (code != 0) {
        free(buf);
        return refuse(ctl, code, ctl->path, "%s", why);
    }
    *data = buf;
    *size = n;
    return 0;
}

} // namespace

extern "C" {

// ---- the typed file header ----

void zvf_build_head(uint8_t* head, uint32_t type)
{
    // Zeroes the bytes that get no value below, such as 21 to 59, because the checksum covers them
    // too.
    memset(head, 0, ZVF_HEAD_LEN);
    memcpy(head, "ZVFILE", 6);
    put_le32(head + 6, type);
    put_le32(head + 10, utl_version_to_number(utl_get_product_version()));
    const time_t now = time(nullptr);
    struct tm t;
    memset(&t, 0, sizeof t);
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0. The year is stored low byte first: 2024 is
    // 0x07E8 and becomes E8 07. The time is local time, and no zone is stored with it.
    const uint32_t year = static_cast<uint32_t>(t.tm_year + 1900);
    head[14] = static_cast<uint8_t>(year);
    head[15] = static_cast<uint8_t>(year >> 8);
    head[16] = static_cast<uint8_t>(t.tm_mon + 1);
    head[17] = static_cast<uint8_t>(t.tm_mday);
    head[18] = static_cast<uint8_t>(t.tm_hour);
    head[19] = static_cast<uint8_t>(t.tm_min);
    head[20] = static_cast<uint8_t>(t.tm_sec);
    // Must come last: it covers bytes 0 to 59, and a change to them afterwards would make
    // zvf_file_is_valid refuse the head.
    put_le32(head + 60, utl_calc_crc32(head, 60));
}

int32_t zvf_file_type_is_valid(uint32_t type)
{
    return type >= ZVF_TYPE_MIN && type <= ZVF_TYPE_MAX ? 1 : 0;
}

int32_t zvf_file_is_valid(const uint8_t* head, uint32_t expected_type)
{
    // The caller must supply at least 64 readable bytes, since the checksum stands in bytes 60 to
    // 63.
    if (head == nullptr || le32(head + 60) != utl_calc_crc32(head, 60) || memcmp(head, "ZVFILE", 6) != 0)
        return 0;
    const uint32_t type = le32(head + 6);
    // The type must be in the known range as well as the expected one, so an expected_type outside
    // the range matches no file.
    return zvf_file_type_is_valid(type) == 1 && type == expected_type ? 1 : 0;
}

// Only takes the fields apart and checks neither signature nor checksum; zvf_file_is_valid does
// that. Each output may be null if it is not wanted.
void zvf_resolve_head_info(const uint8_t* head, uint32_t* type, uint32_t* version, char* text)
{
    if (type != nullptr)
        *type = le32(head + 6);
    if (version != nullptr)
        *version = le32(head + 10);
    // The text needs 20 bytes: 19 characters and the terminator. The remainders hold each field to
    // its width whatever the bytes are; a month byte of 250 prints as 50.
    if (text != nullptr)
        snprintf(text, 20, "%04d-%02d-%02d %02d:%02d:%02d", (head[14] | head[15] << 8) % 10000, head[16] % 100,
                 head[17] % 100, head[18] % 100, head[19] % 100, head[20] % 100);
}

// ---- messages ----

// The wallet messages, one row per code from -86500 to -86539: Simplified and Traditional
// Chinese (GB18030) and English formats.  Rows without a text are empty; a row without the
// language's text falls back to its English one.
const rvi_msg_text mkstore_err_info[MKSTORE_MSG_ROWS] = {
    /* -86500 */ {"", "", ""},
    /* -86501 */ {"", "", ""},
    /* -86502 */ {"", "", ""},
    /* -86503 */ {"", "", ""},
    /* -86504 */ {"", "", "%s (No such directory)"},
    /* -86505 */ {"", "", "Invalid wallet location.%s"},
    /* -86506 */ {"", "", "%s (No such file)"},
    /* -86507 */ {"", "", ""},
    /* -86508 */ {"", "", ""},
    /* -86509 */ {"", "", ""},
    /* -86510 */ {"", "", ""},
    /* -86511 */ {"", "", ""},
    /* -86512 */ {"", "", ""},
    /* -86513 */ {"", "", "Out of memory"},
    /* -86514 */ {"", "", ""},
    /* -86515 */ {"", "", ""},
    /* -86516 */ {"", "", "Unable to open file.%s"},
    /* -86517 */ {"", "", ""},
    /* -86518 */ {"", "", ""},
    /* -86519 */ {"", "", ""},
    /* -86520 */ {"", "", ""},
    /* -86521 */ {"", "", "Failed to generate digest."},
    /* -86522 */ {"", "", "Failed to check digest."},
    /* -86523 */ {"", "", ""},
    /* -86524 */ {"", "", "Failed to decrypt."},
    /* -86525 */ {"", "", ""},
    /* -86526 */ {"", "", ""},
    /* -86527 */ {"", "", "Wallet location given twice.%s"},
    /* -86528 */ {"", "", "Unable to close file.%s"},
    /* -86529 */ {"", "", "Failed to check file."},
    /* -86530 */ {"", "", "Please check encryption module."},
    /* -86531 */ {"", "", "Invalid MAC for Wallet. Wallet verification failed."},
    /* -86532 */ {"", "", ""},
    /* -86533 */ {"", "", ""},
    /* -86534 */ {"", "", ""},
    /* -86535 */ {"", "", ""},
    /* -86536 */ {"", "", ""},
    /* -86537 */ {"", "", ""},
    /* -86538 */ {"", "", "Failed to convert coding"},
    /* -86539 */ {"", "", ""},
};

// Builds the message in two steps: the format is chosen and converted to the code page, then the
// argument is put in. Returns the length actually stored in out, without the terminator.
uint32_t mkstore_msg_text(int32_t code, int32_t lang, int32_t code_page, const char* arg, char* out, uint32_t cap)
{
    if (out == nullptr || cap == 0)
        return 0;
    // Codes run downwards while rows run upwards: -86504 is row 4. A code outside the table gives
    // a row that is negative or too large and so no entry.
    const int32_t row = MKSTORE_MSG_FIRST - code;
    const rvi_msg_text* t = row >= 0 && row < MKSTORE_MSG_ROWS ? &mkstore_err_info[row] : nullptr;
    char fmt[512];
    // Rows without an English text count as unknown, so -86501 yields "Error -86501".
    if (t == nullptr || t->en[0] == '\0') {
        snprintf(fmt, sizeof fmt, "Error %d", code);
    } else {
        // An empty text in the wanted language switches the language to English for the call
        // below.
        const char* lt = lang == MOUT_LANG_CN ? t->cn : lang == MOUT_LANG_TW ? t->cnt : t->en;
        rvi_msg_text_for(t, lt[0] != '\0' ? lang : MOUT_LANG_EN, code_page, fmt, sizeof fmt);
    }
    // the argument (a path in the caller's code page) goes in after the conversion
    int n = strstr(fmt, "%s") != nullptr ? snprintf(out, cap, fmt, arg != nullptr ? arg : "")
                                         : snprintf(out, cap, "%s", fmt);
    if (n < 0)
        n = 0;
    // snprintf returns the length the whole text would have needed. If it was cut, the stored
    // length is cap - 1: a text of 700 bytes in 560 returns 559.
    return static_cast<uint32_t>(n) < cap ? static_cast<uint32_t>(n) : cap - 1;
}

// Prints to stderr only if the context has report set, and returns the code unchanged either way.
// A null context is allowed and stays silent.
int32_t mkstore_set_errinfo(mkstore_ctl_info* ctl, int32_t code, const char* arg)
{
    if (ctl == nullptr || ctl->report == 0)
        return code;
    char body[560];
    mkstore_msg_text(code, ctl->lang, ctl->client_cp, arg, body, sizeof body);
    // Room for a full body and the prefix: at most 559 bytes plus the 15 of "mkstore-86504: " and
    // the terminator.
    char text[600];
    snprintf(text, sizeof text, "mkstore%d: %s", code, body);
    fprintf(stderr, "%s\n", text);
    return code;
}

int32_t mkstore_report_error(mkstore_ctl_info* ctl, int32_t code, const char* arg)
{
    return mkstore_set_errinfo(ctl, code, arg);
}

int32_t mkstore_report_info(mkstore_ctl_info* ctl, int32_t code, const char* arg)
{
    return mkstore_set_errinfo(ctl, code, arg);
}

// Works like mkstore_set_errinfo but prints the message alone, without the "mkstore" and code
// prefix.
int32_t mkstore_print(mkstore_ctl_info* ctl, int32_t code, const char* arg)
{
    if (ctl == nullptr || ctl->report == 0)
        return code;
    char text[560];
    mkstore_msg_text(code, ctl->lang, ctl->client_cp, arg, text, sizeof text);
    fprintf(stderr, "%s\n", text);
    return code;
}

// ---- the context ----

void mkstore_ctl_info_init(mkstore_ctl_info* ctl)
{
    // The zeroes carry meaning: an empty path says no location was given yet, an empty why that
    // nothing was refused, and report 0 keeps the messages silent. The null pointers let
    // mkstore_ctl_info_destroy run at any point after this call.
    memset(ctl, 0, sizeof *ctl);
    ctl->cipher_id = MKSTORE_DEF_CIPHER;
    ctl->digest_id = MKSTORE_DEF_DIGEST;
    ctl->client_cp = PG_UTF8;
    ctl->wallet_cp = PG_UTF8;
    ctl->lang = rvi_mdl_get_langid();
}

void mkstore_ctl_info_destroy(mkstore_ctl_info* ctl)
{
    if (ctl == nullptr)
        return;
    free_creds(ctl);
    // The pointer in cyt_lib is tested because it may be null. Setting rsa to null afterwards
    // keeps a second destroy from freeing the key again.
    if (ctl->rsa != nullptr && cyt_lib.RSA_free != nullptr)
        cyt_lib.RSA_free(ctl->rsa);
    ctl->rsa = nullptr;
    // The digest is wiped as well as the key, because the key is derived from it and the creation
    // time.
    explicit_bzero(ctl->key, sizeof ctl->key);
    explicit_bzero(ctl->pwd_digest, sizeof ctl->pwd_digest);
}

int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info* ctl, const char* dir)
{
    // The path is filled in only after all checks have passed, so a location that was refused may
    // be followed by another, while an accepted one may not.
    if (ctl->path[0] != '\0')
        return refuse(ctl, MKSTORE_ERR_TWICE, dir, "the wallet location is given twice");
    // Looks one byte past the limit, which is enough to tell a location that is too long. A null
    // directory counts as empty.
    const size_t n = dir == nullptr ? 0 : strnlen(dir, MKSTORE_DIR_MAX + 1);
    // The slash and the file name without its terminator.
    const size_t tail = 1 + sizeof MKSTORE_FILE_NAME - 1;
    // This bound is what lets the copies into ctl->path below go unchecked.
    if (n == 0 || n > MKSTORE_DIR_MAX || n + tail + 20 > MKSTORE_PATH_MAX)
        return refuse(ctl, MKSTORE_ERR_DIR_LEN, dir, "the wallet location is empty or longer than %d bytes",
                      static_cast<int>(MKSTORE_PATH_MAX - tail - 20));
    char d[MKSTORE_DIR_MAX + 1];
    memcpy(d, dir, n);
    d[n] = '\0';
    // A relative path has to pass the first test only; one that begins with a slash has to pass
    // both.
    if (is_valid_pathname_raw(d, 0) != 1 || (d[0] == '/' && is_valid_absolute_path(d) != 1))
        return refuse(ctl, MKSTORE_ERR_DIR, dir, "the wallet location is not a valid path");
    size_t m = n;
    // Drops one trailing slash but keeps the root itself: "/w/" becomes "/w" and "/" stays.
    if (m > 1 && d[m - 1] == '/')
        d[--m] = '\0';
    memcpy(ctl->dir, d, m + 1);
    // directory, "/" and the file name; the length was checked above
    memcpy(ctl->path, d, m);
    // The root already ends in a slash, so none is added there; m then marks where the file name
    // goes.
    if (strcmp(d, "/") != 0)
        ctl->path[m++] = '/';
    memcpy(ctl->path + m, MKSTORE_FILE_NAME, sizeof MKSTORE_FILE_NAME);
    return 0;
}

// Takes the head into the context, checking it on the way; head must hold MKSTORE_HEAD_LEN bytes,
// which the caller has checked. The fields are stored as they are read, so after a refusal the
// context may be partly filled and is fit only to be destroyed.
int32_t mkstore_ctl_read_header(mkstore_ctl_info* ctl, const uint8_t* head)
{
    if (memcmp(head, "ZVFILE", 6) != 0)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "it does not begin with the ZVFILE header");
    if (le32(head + 60) != utl_calc_crc32(head, 60))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the check of its header (CRC-32 of bytes 0 to 59) fails");
    // Signature and checksum have already passed with reasons of their own, so what can still fail
    // here is the type.
    if (zvf_file_is_valid(head, ZVF_TYPE_WALLET) != 1)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its file type 0x%08X is not a wallet's", le32(head + 6));
    ctl->file_type = le32(head + 6);
    ctl->version = static_cast<int32_t>(le32(head + 64));
    ctl->plain_len = le32(head + 68);
    memcpy(ctl->ctime, head + 72, 12);
    memcpy(ctl->mtime, head + 84, 12);
    if (ctl->version != MKSTORE_VERSION)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its format version is %d, not %d", ctl->version,
                      MKSTORE_VERSION);
    if (!valid_stamp(ctl->ctime) || !valid_stamp(ctl->mtime))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "a time stamp of its head is not a valid date and time");
    ctl->cipher_id = static_cast<int32_t>(le32(head + 96));
    ctl->digest_id = static_cast<int32_t>(le32(head + 100));
    ctl->plain_crc = le32(head + 104);
    ctl->stored_len = le32(head + 108);
    ctl->stored_crc = le32(head + 112);
    ctl->wallet_cp = wallet_page(static_cast<int32_t>(le32(head + 116)));
    // Ciphers and digests come from one lookup by id, so each entry found must also be of the
    // right kind.
    const cyt_cipher* c = cyt_find_cipher_by_id(static_cast<uint32_t>(ctl->cipher_id));
    const cyt_cipher* h = cyt_find_cipher_by_id(static_cast<uint32_t>(ctl->digest_id));
    if (c == nullptr || h == nullptr || cyt_cipher_is_encrypt(c) != 1 || cyt_cipher_is_hash(h) != 1 ||
        h->key_size == 0 || h->key_size > sizeof ctl->pwd_digest)
        return refuse(ctl, MKSTORE_ERR_MODULE, nullptr, "its body cipher %d or digest %d is not one the library has",
                      ctl->cipher_id, ctl->digest_id);
    // For a digest entry key_size is the length of its output. It was checked against the size of
    // pwd_digest, so later copies of this length fit.
    ctl->digest_len = h->key_size;
    if (ctl->wallet_cp < PG_UTF8 || ctl->wallet_cp > PG_ISO_8859_11)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its code page %d is unknown", ctl->wallet_cp);
    ctl->cvt = ctl->wallet_cp != ctl->client_cp ? 1 : 0;
    // These limits keep the later 32-bit sums, such as head plus stored length and plain length
    // plus spare room, from wrapping.
    if (ctl->stored_len < 1 || ctl->stored_len > MKSTORE_BODY_MAX || ctl->plain_len > MKSTORE_BODY_MAX)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its body lengths (%u stored, %u plain) are beyond 64 MiB",
                      ctl->stored_len, ctl->plain_len);
    return 0;
}

// Reads the password digest from the start of the stored body. This part is not encrypted, because
// the body key is derived from the digest and so it is needed before decryption.
int32_t mkstore_ctl_read_wallet_pwd(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos)
{
    uint32_t d = 0;
    // The length must be exactly that of the digest the head names. For a 32-byte digest the field
    // takes 36 bytes and *pos moves from 0 to 36.
    if (!take_len(buf, len, pos, sizeof ctl->pwd_digest, &d) || d != ctl->digest_len)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its wallet password digest is not %u bytes long",
                      ctl->digest_len);
    memcpy(ctl->pwd_digest, buf + *pos, d);
    ctl->pwd_digest_len = d;
    *pos += d;
    // The typed password is compared only in a context that reports its messages. The silent
    // lookup in mkstore_file_find_service_why sets no typed password and goes on without one.
    return ctl->report != 0 ? mkstore_check_wallet_pwd(ctl) : 0;
}

int32_t mkstore_check_wallet_pwd(mkstore_ctl_info* ctl)
{
    if (ctl->typed_pwd == nullptr)
        return refuse(ctl, MKSTORE_ERR_MAC, nullptr, "no wallet password was given");
    char pwd[MKSTORE_TEXT_MAX * 4 + 1];
    // The digest is taken over the password in the wallet's code page, so the typed one is
    // converted before it is compared. At most MKSTORE_TEXT_MAX bytes of it take part.
    int32_t r = mkstore_ctl_data_cvt(ctl->client_cp, ctl->wallet_cp,
                                     ctl->typed_pwd, static_cast<uint32_t>(strnlen(ctl->typed_pwd, MKSTORE_TEXT_MAX)),
                                     pwd, sizeof pwd);
    if (r != 0)
        return refuse(ctl, r, nullptr, "the wallet password cannot be converted to the wallet's code page");
    const int32_t ok = cyt_hash_check_digest(static_cast<uint32_t>(ctl->digest_id), reinterpret_cast<uint8_t*>(pwd),
                                             static_cast<uint32_t>(strlen(pwd)), ctl->pwd_digest, ctl->pwd_digest_len);
    // Wiped before the result is looked at, so a match and a mismatch both leave no copy here.
    explicit_bzero(pwd, sizeof pwd);
    return ok == 1 ? 0 : refuse(ctl, MKSTORE_ERR_MAC, nullptr, "the wallet password is not the wallet's");
}

// The key is the digest of the 12 bytes of creation time followed by the stored password digest.
// The header and the password digest must therefore have been read first.
int32_t mkstore_create_encrypt_key(mkstore_ctl_info* ctl)
{
    uint8_t in[12 + sizeof ctl->pwd_digest];
    memcpy(in, ctl->ctime, 12);
    memcpy(in + 12, ctl->pwd_digest, ctl->pwd_digest_len);
    const int32_t r = cyt_hash_gen_digest(MKSTORE_KEY_DIGEST, in, 12 + ctl->pwd_digest_len, ctl->key, sizeof ctl->key);
    explicit_bzero(in, sizeof in);
    // The result is the digest's length, and anything but the full key length counts as failure.
    return r == MKSTORE_KEY_LEN ? 0 : refuse(ctl, MKSTORE_ERR_GEN_DIGEST, nullptr, "its body key cannot be derived");
}

int32_t mkstore_ctl_decrypt_buf(mkstore_ctl_info* ctl, const uint8_t* in, uint32_t in_len, uint8_t* out,
                                uint32_t out_cap, uint32_t* out_len)
{
    // Uses ctl->key, so mkstore_create_encrypt_key must have succeeded before. A negative result
    // is an error and any other is the number of bytes written; *out_len is set only on success.
    const int32_t r = cyt_do_decrypt(nullptr, static_cast<uint32_t>(ctl->cipher_id), ctl->key, sizeof ctl->key, in,
                                     in_len, out, out_cap);
    if (r < 0)
        return refuse(ctl, MKSTORE_ERR_DECRYPT, nullptr, "its body does not decrypt with the key derived from its head");
    *out_len = static_cast<uint32_t>(r);
    return 0;
}

int32_t mkstore_ctl_read_rsa(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos)
{
    uint32_t k = 0;
    // The limit is the body length itself, so only the bytes that are left bound the key.
    if (!take_len(buf, len, pos, len, &k))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the length of its RSA key runs past the body");
    if (cyt_lib.RSA_new == nullptr)
        return refuse(ctl, MKSTORE_ERR_MODULE, nullptr, "libcrypto offers no RSA");
    // Stored in the context before the key is read, so that mkstore_ctl_info_destroy frees it even
    // if the reading fails.
    ctl->rsa = cyt_lib.RSA_new();
    if (ctl->rsa == nullptr)
        return refuse(ctl, MKSTORE_ERR_MEMORY, nullptr, "out of memory");
    if (cyt_rsa_read_private_key(ctl->rsa, buf + *pos, k) != 1)
        return refuse(ctl, MKSTORE_ERR_MODULE, nullptr, "its RSA key cannot be read");
    *pos += k;
    return 0;
}

// The block is the RSA-encrypted password followed by the digest of the plain password. The
// password reaches the record only when the decrypted bytes match that digest.
int32_t mkstore_ctl_rsa_decrypt_service_pwd(mkstore_ctl_info* ctl, mkstore_cred* cred, const uint8_t* block,
                                            uint32_t block_len)
{
    if (block_len != MKSTORE_RSA_BLOCK + ctl->digest_len)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the password of the credential for %s is %u bytes, not %u",
                      cred->name, block_len, MKSTORE_RSA_BLOCK + ctl->digest_len);
    // The key's size must equal the block before decryption, since libcrypto works in units of the
    // key size and plain has room for just one block.
    if (ctl->rsa == nullptr || cyt_lib.RSA_private_decrypt == nullptr || cyt_lib.RSA_size == nullptr ||
        cyt_lib.RSA_size(ctl->rsa) != MKSTORE_RSA_BLOCK)
        return refuse(ctl, MKSTORE_ERR_DECRYPT, nullptr, "its RSA key is not of %d bits", MKSTORE_RSA_BLOCK * 8);
    uint8_t plain[MKSTORE_RSA_BLOCK];
    const int n = cyt_lib.RSA_private_decrypt(MKSTORE_RSA_BLOCK, block, plain, ctl->rsa, kRsaPkcs1Padding);
    int32_t code = 0;
    // A failed decryption gives -1. An empty password is refused along with it, and the upper
    // bound is checked before the copy into the record.
    if (n <= 0 || n > MKSTORE_PWD_MAX)
        code = MKSTORE_ERR_DECRYPT;
    else if (cyt_hash_check_digest(static_cast<uint32_t>(ctl->digest_id), plain, static_cast<uint32_t>(n),
                                   block + MKSTORE_RSA_BLOCK, ctl->digest_len) != 1)
        code = MKSTORE_ERR_DIGEST;
    else {
        memcpy(cred->pwd, plain, static_cast<size_t>(n));
        cred->pwd[n] = '\0';
    }
    // Done on success and failure alike; the copy in the record is wiped by free_creds or by
    // mkstore_ctl_read_credential.
    explicit_bzero(plain, sizeof plain);
    return code == 0 ? 0
                     : refuse(ctl, code, nullptr, "the password of the credential for %s %s", cred->name,
                              code == MKSTORE_ERR_DECRYPT ? "does not decrypt" : "fails its digest check");
}

// A record is an i32 word, then the service name, the user and the password block, each behind an
// i32 length. The word is kept without being interpreted. The texts stay in the wallet's code
// page; the lookup converts them.
int32_t mkstore_ctl_read_service(mkstore_ctl_info* ctl, mkstore_cred* cred, const uint8_t* buf, uint32_t len,
                                 uint32_t* pos)
{
    uint32_t n = 0, u = 0, e = 0;
    if (!take_i32(buf, len, pos, &cred->word) || !take_len(buf, len, pos, MKSTORE_TEXT_MAX, &n))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr,
                      "a credential's service name is longer than %d bytes or runs past the body", MKSTORE_TEXT_MAX);
    // Texts in the file have no terminator, so one is added after each copy.
    memcpy(cred->name, buf + *pos, n);
    cred->name[n] = '\0';
    *pos += n;
    if (!take_len(buf, len, pos, MKSTORE_TEXT_MAX, &u))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr,
                      "the user of the credential for %s is longer than %d bytes or runs past the body", cred->name,
                      MKSTORE_TEXT_MAX);
    memcpy(cred->user, buf + *pos, u);
    cred->user[u] = '\0';
    *pos += u;
    if (!take_len(buf, len, pos, len, &e))
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the password of the credential for %s runs past the body",
                      cred->name);
    // The block's length is judged in the call, which knows the digest length; take_len has only
    // made sure that the block lies within the body.
    const int32_t r = mkstore_ctl_rsa_decrypt_service_pwd(ctl, cred, buf + *pos, e);
    *pos += e;
    return r;
}

int32_t mkstore_ctl_read_credential(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos)
{
    // Starts at 0, so the message has a defined number when not even the count can be read. The 16
    // bytes below are the four i32 fields of a record with empty contents: 40 bytes left allow a
    // count of 2 at most.
    int32_t n = 0;
    // every record takes at least 16 bytes: a count beyond what is left is a bad file
    if (!take_i32(buf, len, pos, &n) || n < 0 || static_cast<uint32_t>(n) > (len - *pos) / 16)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its count of credentials (%d) does not fit the body", n);
    for (int32_t i = 0; i < n; i++) {
        // Zeroed memory gives the record a null next, which ends the list once it is linked.
        mkstore_cred* c = static_cast<mkstore_cred*>(calloc(1, sizeof(mkstore_cred)));
        if (c == nullptr)
            return refuse(ctl, MKSTORE_ERR_MEMORY, nullptr, "out of memory");
        const int32_t r = mkstore_ctl_read_service(ctl, c, buf, len, pos);
        if (r != 0) {
            // This record is not in the list yet, so it is wiped and freed here. Those linked
            // earlier remain in the context until it is destroyed.
            explicit_bzero(c, sizeof *c);
            free(c);
            return r;
        }
        // Records are appended, which keeps the file's order; the search by name returns the first
        // match, so that order decides between equal names.
        if (ctl->tail == nullptr)
            ctl->creds = c;
        else
            ctl->tail->next = c;
        ctl->tail = c;
        ctl->n_creds++;
    }
    return 0;
}

// Checks from the outside in: head, file size, checksum of the stored body, password digest,
// decryption, checksum of the plain body, and only then the RSA key and the credentials. Each step
// relies on values the earlier ones have checked. On failure the context may hold part of the
// wallet and still has to be destroyed.
int32_t mkstore_ctl_read_from_bytes(mkstore_ctl_info* ctl, const uint8_t* file, uint32_t file_len)
{
    if (file == nullptr || file_len < MKSTORE_HEAD_LEN + 1)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "it is shorter than a wallet's head and a body (121 bytes)");
    int32_t r = mkstore_ctl_read_header(ctl, file);
    if (r != 0)
        return r;
    if (file_len != MKSTORE_HEAD_LEN + ctl->stored_len)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr,
                      "its size (%u bytes) is not the %d-byte head and the %u-byte body it announces: cut or grown",
                      file_len, MKSTORE_HEAD_LEN, ctl->stored_len);
    const uint8_t* stored = file + MKSTORE_HEAD_LEN;
    if (utl_calc_crc32(stored, ctl->stored_len) != ctl->stored_crc)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the check of its stored body (CRC-32) fails: changed or damaged");
    uint32_t pos = 0;
    r = mkstore_ctl_read_wallet_pwd(ctl, stored, ctl->stored_len, &pos);
    if (r != 0)
        return r;
    // The length field and the digest at the start are not encrypted, but plain_len counts them.
    // With a 32-byte digest clear is 36, and a plain_len of 1000 needs 964 decrypted bytes.
    const uint32_t clear = pos;
    if (ctl->plain_len < clear)
        return refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "its plain body length %u is below its clear part", ctl->plain_len);
    r = mkstore_create_encrypt_key(ctl);
    if (r != 0)
        return r;
    const uint32_t cap = ctl->plain_len + 256;
    uint8_t* dec = static_cast<uint8_t*>(malloc(cap));
    if (dec == nullptr)
        return refuse(ctl, MKSTORE_ERR_MEMORY, nullptr, "out of memory");
    // Copied in front, so that positions in the plain body are the same as in the stored one and
    // its checksum covers both parts.
    memcpy(dec, stored, clear);
    uint32_t got = 0;
    r = mkstore_ctl_decrypt_buf(ctl, stored + clear, ctl->stored_len - clear, dec + clear, cap - clear, &got);
    if (r == 0 && got != ctl->plain_len - clear)
        r = refuse(ctl, MKSTORE_ERR_DECRYPT, nullptr, "its body decrypts to %u bytes, not the %u its head announces",
                   got + clear, ctl->plain_len);
    // The readers run over a block of exactly the plain length, not over the decryption's room:
    // a length field that overshoots the body is then a read past the block, which a checker
    // sees, rather than a quiet read of the spare bytes.
    uint8_t* plain = nullptr;
    if (r == 0) {
        // plain_len is at least clear, which is more than 4, so this never asks for zero bytes.
        plain = static_cast<uint8_t*>(malloc(ctl->plain_len));
        if (plain == nullptr)
            r = refuse(ctl, MKSTORE_ERR_MEMORY, nullptr, "out of memory");
        else
            memcpy(plain, dec, ctl->plain_len);
    }
    // The whole room is wiped, not just plain_len bytes, since a failed or overlong decryption may
    // have written further.
    explicit_bzero(dec, cap);
    free(dec);
    if (r != 0)
        return r;
    if (utl_calc_crc32(plain, ctl->plain_len) != ctl->plain_crc)
        r = refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "the check of its plain body (CRC-32) fails");
    // The password digest has been read already, so parsing goes on behind it, at the RSA key.
    pos = clear;
    if (r == 0)
        r = mkstore_ctl_read_rsa(ctl, plain, ctl->plain_len, &pos);
    if (r == 0)
        r = mkstore_ctl_read_credential(ctl, plain, ctl->plain_len, &pos);
    // The readers must have used up the body exactly; leftover bytes mean that the counts and
    // lengths do not describe it.
    if (r == 0 && pos != ctl->plain_len)
        r = refuse(ctl, MKSTORE_ERR_CHECK, nullptr, "%u bytes follow its last credential", ctl->plain_len - pos);
    // The credentials are copies in their own records, so nothing in the context points into this
    // block.
    explicit_bzero(plain, ctl->plain_len);
    free(plain);
    return r;
}

int32_t mkstore_ctl_read_from_file(mkstore_ctl_info* ctl)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t r = load_file(ctl, &data, &size);
    if (r != 0)
        return r;
    r = mkstore_ctl_read_from_bytes(ctl, data, size);
    explicit_bzero(data, size);
    free(data);
    return r;
}

// Converts src_len bytes and terminates the result. It returns 0 or MKSTORE_ERR_CONVERT without
// recording a reason, which is left to the caller; on failure with a nonzero cap dst is an empty
// string.
int32_t mkstore_ctl_data_cvt(int32_t from_cp, int32_t to_cp, const char* src, uint32_t src_len, char* dst,
                             uint32_t cap)
{
    from_cp = wallet_page(from_cp);
    to_cp = wallet_page(to_cp);
    if (cap == 0)
        return MKSTORE_ERR_CONVERT;
    dst[0] = '\0';
    uint32_t chars = 0, used = 0, wrote = 0;
    if (from_cp == to_cp) {
        // The terminator needs a byte too: 10 bytes of text require a cap of 11.
        if (src_len >= cap)
            return MKSTORE_ERR_CONVERT;
        memcpy(dst, src, src_len);
        dst[src_len] = '\0';
        return 0;
    }
    int32_t r = 0;
    // Passing cap - 1 holds back the byte for the terminator set at the end.
    if (from_cp == PG_UTF8)
        r = UtfToLocal_ex(src, src_len, to_cp, dst, cap - 1, &chars, &used, &wrote);
    else if (to_cp == PG_UTF8)
        r = LocalToUtf_ex(src, src_len, from_cp, dst, cap - 1, &chars, &used, &wrote);
    else {
        // With UTF-8 on neither side the text goes through it in two steps. Each inner call has
        // UTF-8 on one side, so the recursion stops after one level; the UTF-8 form has to fit
        // into mid.
        char mid[MKSTORE_TEXT_MAX * 4 + 1];
        r = mkstore_ctl_data_cvt(from_cp, PG_UTF8, src, src_len, mid, sizeof mid);
        return r != 0 ? r : mkstore_ctl_data_cvt(PG_UTF8, to_cp, mid, static_cast<uint32_t>(strlen(mid)), dst, cap);
    }
    // A text converted only in part counts as failure, since a shortened name or password would be
    // a different one.
    if (r != CHARSET_CVT_OK || used != src_len || wrote >= cap) {
        dst[0] = '\0';
        return MKSTORE_ERR_CONVERT;
    }
    dst[wrote] = '\0';
    return 0;
}

// Both names must be in the same code page, so the caller converts the wanted one to the wallet's
// first. The result belongs to the context and ends with it; null means no match.
const mkstore_cred* mkstore_find_service_by_name(const mkstore_ctl_info* ctl, const char* name)
{
    for (const mkstore_cred* c = ctl->creds; c != nullptr; c = c->next)
        if (utl_ascii_casecmp(c->name, name) == 0)
            return c;
    return nullptr;
}

int32_t mkstore_file_find_service(void* env, int32_t client_cp, const char* dir, const char* service, char* user,
                                  char* pwd)
{
    return mkstore_file_find_service_why(env, client_cp, dir, service, user, pwd, nullptr, 0);
}

// Returns 1 if the wallet could be read, even when it has no such service; user and pwd are then
// empty, so the caller must look at them too. It returns 0 if the wallet was not used, with the
// reason in why if that is given. user and pwd need MKSTORE_TEXT_MAX + 1 bytes each.
int32_t mkstore_file_find_service_why(void* env, int32_t client_cp, const char* dir, const char* service, char* user,
                                      char* pwd, char* why, uint32_t cap)
{
    (void)env;
    if (why != nullptr && cap > 0)
        why[0] = '\0';
    if (user == nullptr || pwd == nullptr || service == nullptr)
        return 0;
    // Emptied before anything can fail, so the caller never finds old contents in them.
    user[0] = '\0';
    pwd[0] = '\0';
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(&ctl);
    // report stays 0 from the initialisation, so refusals print nothing and reach the caller
    // through why alone.
    ctl.client_cp = wallet_page(client_cp);
    int32_t r = mkstore_parse_cmd_wrl(&ctl, dir);
    if (r == 0)
        r = mkstore_ctl_read_from_file(&ctl);
    if (r != 0) {
        // The path is still empty when the location itself was refused, and the text then names
        // the directory as given. This has to come before the destroy while the context is still
        // in use.
        if (why != nullptr && cap > 0)
            snprintf(why, cap, "Wallet %s not used: %s (%d)", ctl.path[0] != '\0' ? ctl.path : dir != nullptr ? dir : "",
                     ctl.why[0] != '\0' ? ctl.why : "it cannot be read", r);
        mkstore_ctl_info_destroy(&ctl);
        return 0;
    }
    char name[MKSTORE_TEXT_MAX * 4 + 1];
    const uint32_t slen = static_cast<uint32_t>(strnlen(service, MKSTORE_TEXT_MAX * 2));
    const mkstore_cred* c = nullptr;
    // A service name that cannot be written in the wallet's code page cannot match an entry, so it
    // is treated as not found.
    if (mkstore_ctl_data_cvt(ctl.client_cp, ctl.wallet_cp, service, slen, name, sizeof name) == 0)
        c = mkstore_find_service_by_name(&ctl, name);
    if (c != nullptr) {
        if (mkstore_ctl_data_cvt(ctl.wallet_cp, ctl.client_cp, c->user, static_cast<uint32_t>(strlen(c->user)), user,
                                 MKSTORE_TEXT_MAX + 1) != 0 ||
            mkstore_ctl_data_cvt(ctl.wallet_cp, ctl.client_cp, c->pwd, static_cast<uint32_t>(strlen(c->pwd)), pwd,
                                 MKSTORE_TEXT_MAX + 1) != 0) {
            // The caller gets both texts or neither: if the user converts but the password does
            // not, the user is cleared again.
            explicit_bzero(user, MKSTORE_TEXT_MAX + 1);
            explicit_bzero(pwd, MKSTORE_TEXT_MAX + 1);
        }
    }
    // Comes after the copies, because c points into the list that is wiped and freed here.
    mkstore_ctl_info_destroy(&ctl);
    return 1;
}

} // extern "C"
