/* The client SQL scanner's record, input buffers, buffer stack and accessors.
 *
 * Every allocation failure is reported to the caller (a NULL buffer, a
 * non-zero init result, -1); the scanner never writes to a stream or ends the
 * process.  A call given a NULL scanner or buffer does nothing. */
#include "clex/zcl_internal.h"
#include "clex/zcl_tab.h"

#include "os/os_mem.h"

#include <cerrno>
#include <cstring>

namespace {

// A plain cast without a check: callers test for NULL before they use the result.
zcl_scanner* rec(zcl_scan_t s)
{
    return static_cast<zcl_scanner*>(s);
}

/* A buffer on memory of our own with room for len bytes and the two zeros. */
zcl_buffer* new_buffer(zcl_scanner* s, size_t len)
{
    // Without this, len + 2 would wrap: a len of SIZE_MAX - 1 would ask for 0 bytes.
    if (len > SIZE_MAX - 2)
        return nullptr;
    auto* b = static_cast<zcl_buffer*>(zclalloc(sizeof(zcl_buffer), s));
    if (b == nullptr)
        return nullptr;
    memset(b, 0, sizeof *b);
    b->base = static_cast<char*>(zclalloc(len + 2, s));
    // The record is released too, so a caller sees either a complete buffer or NULL.
    if (b->base == nullptr) {
        zclfree(b, s);
        return nullptr;
    }
    b->cap = len + 2;
    b->own = 1;
    b->base[0] = b->base[1] = 0;
    return b;
}

}  // namespace

// Reads the rest of b's stream into its memory and closes the text with two zeros; 0, or -1 when
// the memory cannot grow. A buffer without a stream skips the loop and only has its zeros written
// again.
int zcl_buffer_fill(zcl_scanner* s, zcl_buffer* b)
{
    while (b->file != nullptr && !b->eof) {
        // Keeps room for a 4096-byte read plus the two zeros. A buffer created for 8192 bytes has
        // cap 8194; once 8192 bytes are in, 2 are left and cap doubles to 16388. The room after
        // this step is at least one byte, so a zero from fread never comes from a zero-length
        // request.
        if (b->cap - b->len < 4096 + 2) {
            size_t cap = b->cap < 8192 ? 8192 : b->cap * 2;
            // Memory that belongs to the caller cannot be reallocated, so such a buffer fails
            // here.
            char* nb = b->own ? static_cast<char*>(zclrealloc(b->base, cap, s)) : nullptr;
            if (nb == nullptr)
                return -1;
            b->base = nb;
            b->cap = cap;
        }
        // Two bytes are held back for the closing zeros. A short read does not end the loop, only
        // one that gives nothing.
        size_t got = fread(b->base + b->len, 1, b->cap - b->len - 2, b->file);
        b->len += got;
        if (got == 0)
            b->eof = 1;
    }
    b->base[b->len] = 0;
    b->base[b->len + 1] = 0;
    return 0;
}

extern "C" {

void* zclalloc(size_t size, zcl_scan_t)
{
    return os_malloc(size);
}

void* zclrealloc(void* p, size_t size, zcl_scan_t)
{
    return os_realloc(p, size);
}

void zclfree(void* p, zcl_scan_t)
{
    if (p != nullptr)
        os_free(p);
}

int zcllex_init_extra(void* extra, zcl_scan_t* scanner)
{
    if (scanner == nullptr) {
        errno = EINVAL;
        return 1;
    }
    auto* s = static_cast<zcl_scanner*>(zclalloc(sizeof(zcl_scanner), nullptr));
    *scanner = s;
    // The caller's handle is already NULL at this point.
    if (s == nullptr) {
        errno = ENOMEM;
        return 1;
    }
    /* The inline token text is left unset: it is written before it is read. */
    memset(s, 0, offsetof(zcl_scanner, text_inline));
    // text points into the record itself, so the record must not be moved. Comparing text with
    // text_inline later tells whether the text is a separate block to free.
    s->text = s->text_inline;
    s->text_cap = ZCL_TEXT_INLINE;
    s->text_inline[0] = 0;
    s->lineno = 1;
    s->sc = ZCL_SC_INITIAL;
    s->extra = extra;
    return 0;
}

int zcllex_init(zcl_scan_t* scanner)
{
    return zcllex_init_extra(nullptr, scanner);
}

int zcllex_destroy(zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr)
        return 0;
    // Each pop deletes the current buffer and steps down. This has to come before the stack is
    // freed, because popping reads and writes its slots; the record goes last for the same reason.
    while (zcl_current(s) != nullptr)
        zclpop_buffer_state(s);
    zclfree(s->stack, s);
    if (s->text != s->text_inline)
        zclfree(s->text, s);
    zclfree(s, nullptr);
    return 0;
}

// Guarantees that slot top exists and, once the stack has been made, slot top + 1 as well. The
// first call makes one empty slot; the next finds 0 + 1 >= 1 and grows to 9, which lasts until top
// is 8.
int zclensure_buffer_stack(zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr)
        return -1;
    if (s->stack == nullptr) {
        s->stack = static_cast<zcl_buffer**>(zclalloc(sizeof(zcl_buffer*), s));
        if (s->stack == nullptr)
            return -1;
        s->stack[0] = nullptr;
        s->n_stack = 1;
        s->top = 0;
        return 0;
    }
    if (s->top + 1 >= s->n_stack) {
        size_t n = s->n_stack + 8;
        auto* ns = static_cast<zcl_buffer**>(zclrealloc(s->stack, n * sizeof(zcl_buffer*), s));
        if (ns == nullptr)
            return -1;
        // Reallocation leaves the added slots undefined, while a null slot has to mean "no buffer
        // here".
        for (size_t i = s->n_stack; i < n; ++i)
            ns[i] = nullptr;
        s->stack = ns;
        s->n_stack = n;
    }
    return 0;
}

ZCL_BUFFER_STATE zcl_create_buffer(FILE* file, int size, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    // A negative size would become a huge one in the cast to size_t.
    if (s == nullptr || size < 0)
        return nullptr;
    zcl_buffer* b = new_buffer(s, static_cast<size_t>(size));
    if (b != nullptr)
        zcl_init_buffer(b, file, s);
    return b;
}

void zcl_delete_buffer(ZCL_BUFFER_STATE b, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (b == nullptr)
        return;
    // Empties the current slot so that the scanner does not go on with a released buffer.
    if (s != nullptr && zcl_current(s) == b)
        s->stack[s->top] = nullptr;
    // Bytes given to zcl_scan_buffer stay with the caller; only the record is released for them.
    if (b->own)
        zclfree(b->base, s);
    zclfree(b, s);
}

void zcl_flush_buffer(ZCL_BUFFER_STATE b, zcl_scan_t)
{
    if (b == nullptr)
        return;
    b->len = 0;
    b->pos = 0;
    // A stream buffer is marked as not yet read, so zcl_buffer_fill will read it; one without a
    // stream has nothing more to come and is at its end at once.
    b->eof = b->file == nullptr;
    b->base[0] = b->base[1] = 0;
}

void zcl_init_buffer(ZCL_BUFFER_STATE b, FILE* file, zcl_scan_t scanner)
{
    if (b == nullptr)
        return;
    b->file = file;
    /* Only a buffer on memory of its own can take in a stream. */
    if (!b->own)
        b->file = nullptr;
    // Must follow the setting of file, from which the flush derives eof.
    zcl_flush_buffer(b, scanner);
}

// Replaces the buffer in the current slot without deleting it, so a caller who still needs the old
// one must hold its pointer. To keep it on the stack, use zclpush_buffer_state. A failure shows
// only in that the current buffer is not b.
void zcl_switch_to_buffer(ZCL_BUFFER_STATE b, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr || zclensure_buffer_stack(s) != 0)
        return;
    s->stack[s->top] = b;
}

void zclpush_buffer_state(ZCL_BUFFER_STATE b, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr || b == nullptr || zclensure_buffer_stack(s) != 0)
        return;
    // An empty current slot is reused, so the first push lands in slot 0. Otherwise top moves up
    // into the slot that zclensure_buffer_stack has just provided.
    if (zcl_current(s) != nullptr)
        s->top++;
    s->stack[s->top] = b;
}

void zclpop_buffer_state(zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr || zcl_current(s) == nullptr)
        return;
    zcl_delete_buffer(zcl_current(s), s);
    s->stack[s->top] = nullptr;
    // The buffer beneath becomes current again. At slot 0 top stays, and the null slot says that
    // no buffer is left.
    if (s->top > 0)
        s->top--;
}

ZCL_BUFFER_STATE zcl_scan_buffer(char* base, size_t size, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr || base == nullptr || size < 2 || base[size - 2] != 0 || base[size - 1] != 0)
        return nullptr;
    auto* b = static_cast<zcl_buffer*>(zclalloc(sizeof(zcl_buffer), s));
    if (b == nullptr)
        return nullptr;
    memset(b, 0, sizeof *b);
    b->base = base;
    // The two closing zeros are not part of the text: "abc" with its zeros has size 5 and len 3.
    // own stays 0, which keeps the caller's bytes from being freed or grown.
    b->len = size - 2;
    b->eof = 1;
    zcl_switch_to_buffer(b, s);
    // The switch returns nothing, so its failure is found by looking at the current buffer.
    if (zcl_current(s) != b) {
        zclfree(b, s);
        return nullptr;
    }
    return b;
}

ZCL_BUFFER_STATE zcl_scan_bytes(const char* bytes, int len, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    // NULL bytes are accepted with len 0 and give an empty buffer.
    if (s == nullptr || len < 0 || (bytes == nullptr && len > 0))
        return nullptr;
    zcl_buffer* b = new_buffer(s, static_cast<size_t>(len));
    if (b == nullptr)
        return nullptr;
    if (len > 0)
        memcpy(b->base, bytes, static_cast<size_t>(len));
    b->len = static_cast<size_t>(len);
    b->base[b->len] = b->base[b->len + 1] = 0;
    b->eof = 1;
    zcl_switch_to_buffer(b, s);
    if (zcl_current(s) != b) {
        zcl_delete_buffer(b, s);
        return nullptr;
    }
    return b;
}

ZCL_BUFFER_STATE zcl_scan_string(const char* str, zcl_scan_t scanner)
{
    if (str == nullptr)
        return nullptr;
    size_t n = strlen(str);
    // The length is passed on as an int, which a longer text would overflow.
    if (n > INT32_MAX)
        return nullptr;
    return zcl_scan_bytes(str, static_cast<int>(n), scanner);
}

void zclrestart(FILE* file, zcl_scan_t scanner)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr)
        return;
    zcl_buffer* b = zcl_current(s);
    // A buffer on its own memory is reset and reused; otherwise a new one is made, since a stream
    // needs memory that can grow. The line number and start condition are left as they are in both
    // cases.
    if (b == nullptr || !b->own) {
        b = zcl_create_buffer(file, 8192, s);
        if (b == nullptr)
            return;
        zcl_switch_to_buffer(b, s);
        // A buffer that did not become current has no other owner and is released here.
        if (zcl_current(s) != b)
            zcl_delete_buffer(b, s);
        return;
    }
    zcl_init_buffer(b, file, s);
}

void* zclget_extra(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->extra : nullptr;
}

void zclset_extra(void* extra, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->extra = extra;
}

// Lines count from 1 after zcllex_init, so the 0 for a NULL scanner is not a starting line.
int zclget_lineno(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->lineno : 0;
}

void zclset_lineno(int line, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->lineno = line;
}

int zclget_column(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->column : 0;
}

void zclset_column(int column, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->column = column;
}

FILE* zclget_in(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->in : nullptr;
}

void zclset_in(FILE* in, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->in = in;
}

FILE* zclget_out(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->out : nullptr;
}

void zclset_out(FILE* out, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->out = out;
}

int zclget_leng(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->leng : 0;
}

// Points into the scanner's own memory: the pointer ends with the scanner, or earlier when
// zcl_text_reserve moves the text to a larger block.
char* zclget_text(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->text : nullptr;
}

int zclget_debug(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->debug : 0;
}

void zclset_debug(int flag, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->debug = flag;
}

void* zclget_lval(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->lval : nullptr;
}

void zclset_lval(void* lval, zcl_scan_t scanner)
{
    if (scanner != nullptr)
        rec(scanner)->lval = lval;
}

int zcl_get_start(zcl_scan_t scanner)
{
    return scanner != nullptr ? rec(scanner)->sc : ZCL_SC_INITIAL;
}

// A value outside the known start conditions is ignored and the present one stays.
void zcl_set_start(int sc, zcl_scan_t scanner)
{
    if (scanner != nullptr && sc >= 0 && sc < ZCL_N_START_CONDITIONS)
        rec(scanner)->sc = sc;
}

// Growing does not carry the old text over, so reserve before writing the token. On failure the
// old text and its capacity are unchanged.
int zcl_text_reserve(zcl_scan_t scanner, size_t len)
{
    zcl_scanner* s = rec(scanner);
    if (s == nullptr || len > INT32_MAX - 16)
        return -1;
    // The capacity counts the closing zero: 2047 bytes fit in the inline 2048, 2048 bytes do not.
    if (len < s->text_cap)
        return 0;
    /* Zero-filled, so the whole buffer is defined whatever a caller reads. */
    size_t cap = len + 10;
    // At least doubles while that stays within INT32_MAX, so slowly growing tokens do not allocate
    // each time: len 2048 gives 4096 rather than 2058, while len 5000 keeps 5010.
    if (cap < 2 * s->text_cap && 2 * s->text_cap <= INT32_MAX)
        cap = 2 * s->text_cap;
    auto* t = static_cast<char*>(zclalloc(cap, s));
    if (t == nullptr)
        return -1;
    memset(t, 0, cap);
    if (s->text != s->text_inline)
        zclfree(s->text, s);
    s->text = t;
    s->text_cap = cap;
    return 0;
}

}  // extern "C"
