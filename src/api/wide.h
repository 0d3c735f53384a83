/* Wide-character calls: the …W variants of every call that takes or returns text, which
 * exchange that text as UTF-16 in the machine's byte order instead of the connection's code
 * page, and the three diagnostic routines they share.
 *
 * A W call converts its UTF-16 input into the code page the narrow call expects, calls the
 * narrow (traced) call, and converts the narrow call's text output back; get-data and the LOB
 * calls instead hand the wide flag to their workers.  Lengths of UTF-16 text are byte counts
 * (an odd count is rounded down); -3 means the text ends with a zero 16-bit unit; output ends
 * with two zero bytes that are not counted, and output that does not fit is cut at a
 * character boundary with warning 70004 and result 1 (except where a call says otherwise).
 *
 * Texts are converted through text/utf16.h.  A code page those converters do not serve (BIG5,
 * EUC-JP, KOI8-R, SQL_ASCII) takes and gives pure-ASCII text unchanged and refuses any other
 * with -70023; an output refused that way leaves an empty text in the caller's buffer. */
#ifndef RVI_API_WIDE_H
#define RVI_API_WIDE_H

#include "rvi.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds 1 to 5: checks the handle's tag for that kind and clears its diagnostics, 0; -2 for a
 * null handle, a wrong tag or any other kind. */
int32_t rvi_clear_diag_info(int32_t kind, void* handle);
/* Appends a record of code (row and column -1) to a handle of kind 1 to 5, in the language
 * and code page of the environment (1) or of the handle's connection; other kinds and bad
 * handles are ignored. */
void rvi_add_diag_info(int32_t kind, void* handle, int32_t code);
/* The code page of a handle's text: the environment's (1) or the connection's of a
 * connection, statement, descriptor, LOB locator or object descriptor (2 to 5, 7); 0 for any
 * other kind or a bad handle. */
int32_t rvi_get_local_coding(int32_t kind, void* handle);

#ifdef __cplusplus
}

namespace rvi::wide {

constexpr uint32_t kLocalCap = 1024; // texts up to this many bytes stay on the stack

/* The byte length of UTF-16 input: len, rounded down to even, or measured up to the first
 * zero unit for -3.  Zero units at the end of a given length end the text; false for a zero
 * unit with other units behind it (the narrow calls would cut the text there) and for any
 * other negative length. */
bool input_len(const void* text, int64_t len, uint32_t* bytes);

/* UTF-16 input converted into a local code page and ended by a zero byte. */
class Narrow {
  public:
    Narrow() = default;
    Narrow(const Narrow&) = delete;
    Narrow& operator=(const Narrow&) = delete;
    ~Narrow();
    /* 0, RVI_ERR_PARAMETER_VALUE (a text the code page cannot take, or longer than max bytes
     * once converted, max 0: no limit) or RVI_ERR_OUT_OF_MEMORY. */
    int32_t take(const void* text, uint32_t bytes, int32_t code_page, uint32_t max = 0);
    char* data() { return p_; }
    uint32_t size() const { return n_; }

  private:
    char local_[kLocalCap + 1] = {0};
    char* heap_ = nullptr;
    char* p_ = local_;
    uint32_t n_ = 0;
};

/* A narrow call's text output: an inline buffer of kLocalCap + 1 bytes that grows on request. */
class Out {
  public:
    Out() = default;
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out();
    char* data() { return p_; }
    uint32_t cap() const { return cap_; }
    /* At least n bytes (contents dropped); false when memory is short. */
    bool reserve(uint64_t n);

  private:
    char local_[kLocalCap + 1] = {0};
    char* heap_ = nullptr;
    char* p_ = local_;
    uint32_t cap_ = kLocalCap + 1;
};

/* Runs call(buf, cap, &reported) (a narrow call writing a terminated text of at most cap - 1
 * bytes and its length into reported) until the text is whole: again with a buffer sized from
 * the reported length, or twice as large while the text fills the buffer, up to max_cap bytes.
 * Returns the call's result, or RVI_ERR_OUT_OF_MEMORY (not recorded). */
template <class Call> int32_t read_whole(Out& out, uint32_t max_cap, Call call)
{
    for (;;) {
        int64_t reported = 0;
        out.data()[0] = '\0';
        const int32_t rc = call(out.data(), out.cap(), &reported);
        if (rc != 0 && rc != 1)
            return rc;
        if (reported < 0)
            reported = 0;
        const uint64_t have = out.cap() - 1;
        const uint64_t text = strlen(out.data());
        if (out.cap() >= max_cap || (static_cast<uint64_t>(reported) <= have && text < have))
            return rc;
        uint64_t want = static_cast<uint64_t>(reported) > have ? static_cast<uint64_t>(reported) + 1
                                                               : 2 * static_cast<uint64_t>(out.cap());
        if (want > max_cap)
            want = max_cap;
        if (!out.reserve(want))
            return RVI_ERR_OUT_OF_MEMORY;
    }
}

/* The UTF-16 byte count of len bytes of local text: 0 or RVI_ERR_PARAMETER_VALUE. */
int32_t wide_count(const char* text, uint32_t len, int32_t code_page, uint64_t* bytes);
/* Converts len bytes of local text into buf (buf_len bytes, above 2) as UTF-16, cut at a
 * character boundary to buf_len - 2 bytes, with the two-byte terminator; *written the UTF-16
 * bytes stored.  0 whole, 1 cut, RVI_ERR_PARAMETER_VALUE (an empty text is left). */
int32_t to_wide(const char* text, uint32_t len, int32_t code_page, void* buf, int64_t buf_len,
                uint64_t* written);

} // namespace rvi::wide
#endif

#endif
