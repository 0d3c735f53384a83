// Chunked string over a memory object, and three small string routines.
#include "containers/zvstr.h"

#include <string.h>

#include <algorithm>

#include "containers/mo_block.h"
#include "errlog/elog.h"
#include "mem/memobj.h"
#include "util/str.h"

namespace {

// Builds a text as a doubly linked list of buffers, so an append never moves bytes already
// written; they are joined only when a contiguous string is wanted. The chunks before cur are full
// to cap, cur holds cur_fill bytes, and those after cur are spare and get reused. Appends of text
// go through append_low, while reads use copy_text or each_piece, which stop at cur. Blocks come
// from the memory object passed to each call, so one string needs the same object throughout. The
// zv_ routines at the end work on plain C strings.
const char kFile[] = __FILE__;

void* mo_alloc(void* env, rt_memobj* mo, uint64_t len, int32_t line)
{
    return rvi::containers::mo_block_alloc(env, mo, len, kFile, line);
}

using rvi::containers::mo_block_free;

// cap is 64 bits wide so that sums such as rest plus headroom are tested before being narrowed.
// The buffer is left unfilled; whoever takes the chunk writes the NUL.
zvstr_node* new_chunk(void* env, rt_memobj* mo, uint64_t cap)
{
    if (cap == 0 || cap > UINT32_MAX)
        return nullptr;
    auto* c = static_cast<zvstr_node*>(mo_alloc(env, mo, sizeof(zvstr_node), __LINE__));
    if (c == nullptr)
        return nullptr;
    c->buf = static_cast<char*>(mo_alloc(env, mo, cap, __LINE__));
    if (c->buf == nullptr) {
        mo_block_free(env, mo, c);
        return nullptr;
    }
    c->cap = static_cast<uint32_t>(cap);
    c->prev = nullptr;
    c->next = nullptr;
    return c;
}

void free_chunk(void* env, rt_memobj* mo, zvstr_node* c)
{
    mo_block_free(env, mo, c->buf);
    mo_block_free(env, mo, c);
}

void free_chain(void* env, rt_memobj* mo, zvstr_node* c)
{
    while (c != nullptr) {
        zvstr_node* next = c->next;
        free_chunk(env, mo, c);
        c = next;
    }
}

// What an append writes: bytes of a source, or copies of one character.
struct Piece {
    const char* src;
    uint8_t ch;
    // off counts within the whole piece, so a source split over several chunks carries on where
    // the previous chunk stopped. For a repeated character it has no effect.
    void put(char* dst, uint64_t off, uint64_t n) const
    {
        if (n == 0)
            return;
        if (src != nullptr)
            memcpy(dst, src + off, n);
        else
            memset(dst, ch, n);
    }
};

// Links the chain first..last (linked among themselves) at the end.
void link_last(zvstr* s, zvstr_node* first, zvstr_node* last, uint32_t count)
{
    first->prev = s->last;
    if (s->last != nullptr)
        s->last->next = first;
    else
        s->first = first;
    s->last = last;
    s->n_chunks += count;
}

// Chunks of cap bytes enough for rest bytes and a NUL, linked among
// themselves; null (nothing kept) when one cannot be had.
zvstr_node* new_chunks(void* env, rt_memobj* mo, uint64_t rest, uint64_t cap, zvstr_node** last,
                       uint32_t* count)
{
    // The extra chunk guarantees room for the NUL. With cap 4, rest 10 gives 3 chunks; rest 8 also
    // gives 3, the last holding only the NUL.
    const uint64_t k = rest / cap + 1;
    if (k > UINT32_MAX)
        return nullptr;
    zvstr_node* head = nullptr;
    zvstr_node* tail = nullptr;
    for (uint64_t i = 0; i < k; ++i) {
        zvstr_node* c = new_chunk(env, mo, cap);
        if (c == nullptr) {
            free_chain(env, mo, head);
            return nullptr;
        }
        c->prev = tail;
        if (tail != nullptr)
            tail->next = c;
        else
            head = c;
        tail = c;
    }
    *last = tail;
    *count = static_cast<uint32_t>(k);
    return head;
}

// Gives a record without cur a chunk to write into: the chunks it kept, or
// a new one of n + headroom bytes.
bool ensure_cur(void* env, rt_memobj* mo, zvstr* s, uint32_t n)
{
    if (s->cur != nullptr)
        return true;
    if (s->first == nullptr) {
        zvstr_node* c = new_chunk(env, mo, uint64_t{n} + ZVSTR_HEADROOM);
        if (c == nullptr)
            return false;
        link_last(s, c, c, 1);
    }
    s->cur = s->first;
    s->cur_fill = 0;
    // cap can be 0 after zvstr_node_append has cut an empty chunk down to the text it held.
    if (s->cur->cap != 0)
        s->cur->buf[0] = '\0';
    return true;
}

// The append rules: into cur while the piece and a NUL fit; else fill cur
// and the chunks after it, and put the rest in one new chunk of
// rest + headroom bytes (ex: in new chunks of the last chunk's size).  Every
// new chunk is had before a byte is written, so a failure changes nothing.
int32_t append_low(void* env, rt_memobj* mo, zvstr* s, const Piece& p, uint32_t n, bool ex)
{
    zvstr_node* cur = s->cur;
    if (uint64_t{s->len} + n > ZVSTR_MAX_LEN)
        return ZVSTR_ERR_NO_MEMORY;
    // The strict comparison reserves a byte for the NUL. With cap 8 and cur_fill 5, 2 more bytes
    // fit; 3 would fill the chunk, so they take the longer path and the NUL goes into the next
    // chunk.
    if (uint64_t{s->cur_fill} + n < cur->cap) {
        p.put(cur->buf + s->cur_fill, 0, n);
        s->cur_fill += n;
        cur->buf[s->cur_fill] = '\0';
        s->len += n;
        return 0;
    }
    const uint64_t room = cur->cap - s->cur_fill;
    // The test above failed, so n is at least room and the subtraction cannot wrap.
    uint64_t rest = n - room;
    zvstr_node* end = nullptr; // the kept chunk that takes the rest
    // Only plans which spare chunks will be filled. With rest 10 and spares of 4 and 8 bytes, the
    // first leaves 6 and the second takes those and the NUL.
    for (zvstr_node* c = cur->next; c != nullptr; c = c->next) {
        if (rest < c->cap) {
            end = c;
            break;
        }
        rest -= c->cap;
    }
    zvstr_node* fresh = nullptr;
    zvstr_node* fresh_last = nullptr;
    uint32_t fresh_count = 0;
    if (end == nullptr) {
        if (!ex) {
            fresh = new_chunk(env, mo, rest + ZVSTR_HEADROOM);
            fresh_last = fresh;
            fresh_count = 1;
        } else {
            // The last chunk may have a cap of 0, which new_chunks could not divide by.
            const uint64_t cap = s->last->cap != 0 ? s->last->cap : ZVSTR_HEADROOM;
            fresh = new_chunks(env, mo, rest, cap, &fresh_last, &fresh_count);
        }
        if (fresh == nullptr)
            return ZVSTR_ERR_NO_MEMORY;
    }
    p.put(cur->buf + s->cur_fill, 0, room);
    uint64_t off = room;
    // With end null this fills every spare chunk. The new chunks are linked only afterwards, so
    // the loop does not run into them.
    for (zvstr_node* c = cur->next; c != end; c = c->next) {
        p.put(c->buf, off, c->cap);
        off += c->cap;
    }
    if (end == nullptr) {
        link_last(s, fresh, fresh_last, fresh_count);
        // Fills all new chunks but the last, which takes the tail. A plain append has a single new
        // chunk, so the body does not run.
        for (end = fresh; end != fresh_last; end = end->next) {
            p.put(end->buf, off, end->cap);
            off += end->cap;
        }
    }
    const uint64_t tail = n - off;
    p.put(end->buf, off, tail);
    end->buf[tail] = '\0';
    s->cur = end;
    s->cur_fill = static_cast<uint32_t>(tail);
    s->len += n;
    return 0;
}

// Copies the text (at most len bytes, whatever the chunks claim) into dst;
// the bytes copied.
uint32_t copy_text(const zvstr* s, char* dst)
{
    uint32_t left = s->len, off = 0;
    for (const zvstr_node* c = s->first; c != nullptr && left != 0; c = c->next) {
        const uint32_t take = std::min(c == s->cur ? s->cur_fill : c->cap, left);
        if (take != 0)
            memcpy(dst + off, c->buf, take);
        off += take;
        left -= take;
        if (c == s->cur)
            break;
    }
    // No NUL has been written; callers put it at this offset.
    return off;
}

// Calls f(bytes, n) for each piece of the text in order.
template <class F> void each_piece(const zvstr* s, F f)
{
    uint32_t left = s->len;
    for (const zvstr_node* c = s->first; c != nullptr && left != 0; c = c->next) {
        const uint32_t take = std::min(c == s->cur ? s->cur_fill : c->cap, left);
        // take may be 0 for a chunk whose cap was cut to 0, so f must accept an empty piece.
        f(c->buf, take);
        left -= take;
        if (c == s->cur)
            break;
    }
}

} // namespace

extern "C" {

zvstr* zvstr_create(void* env, rt_memobj* mo, uint32_t cap)
{
    auto* s = static_cast<zvstr*>(mo_alloc(env, mo, sizeof(zvstr), __LINE__));
    if (s == nullptr)
        return nullptr;
    // A chunk always has room for its NUL.
    zvstr_node* c = new_chunk(env, mo, std::max<uint32_t>(cap, 1));
    if (c == nullptr) {
        mo_block_free(env, mo, s);
        return nullptr;
    }
    c->buf[0] = '\0';
    *s = zvstr{0, 1, c, c, c, 0};
    return s;
}

// cur stays null until the first plain append makes a chunk sized to its own text. The ex appends
// do not make that first chunk.
zvstr* zvstr_create_empty(void* env, rt_memobj* mo)
{
    auto* s = static_cast<zvstr*>(mo_alloc(env, mo, sizeof(zvstr), __LINE__));
    if (s != nullptr)
        *s = zvstr{0, 0, nullptr, nullptr, nullptr, 0};
    return s;
}

// Empties the text but keeps the chunks, which later appends write over from the first one on.
void zvstr_init(zvstr* s)
{
    if (s == nullptr)
        return;
    s->cur = s->first;
    if (s->first != nullptr && s->first->cap != 0)
        s->first->buf[0] = '\0';
    s->len = 0;
    s->cur_fill = 0;
}

int32_t zvstr_append_with_length(void* env, rt_memobj* mo, zvstr* s, const char* src, uint32_t n)
{
    if (src == nullptr || n == 0)
        return 0;
    if (s == nullptr || !ensure_cur(env, mo, s, n))
        return ZVSTR_ERR_NO_MEMORY;
    return append_low(env, mo, s, Piece{src, 0}, n, false);
}

int32_t zvstr_append(void* env, rt_memobj* mo, zvstr* s, const char* str)
{
    if (str == nullptr)
        return 0;
    const size_t n = strlen(str);
    // Tested at full width, before the cast to 32 bits could drop the high part of a huge length.
    if (n > ZVSTR_MAX_LEN)
        return ZVSTR_ERR_NO_MEMORY;
    return zvstr_append_with_length(env, mo, s, str, static_cast<uint32_t>(n));
}

int32_t zvstr_append_n_const_char(void* env, rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t n)
{
    if (n == 0)
        return 0;
    if (s == nullptr || !ensure_cur(env, mo, s, n))
        return ZVSTR_ERR_NO_MEMORY;
    return append_low(env, mo, s, Piece{nullptr, ch}, n, false);
}

int32_t zvstr_append_with_length_ex(void* env, rt_memobj* mo, zvstr* s, const char* src, uint32_t n)
{
    // Without cur there is no chunk to continue from, so the call returns 0 and adds nothing.
    if (src == nullptr || n == 0 || s == nullptr || s->cur == nullptr)
        return 0;
    return append_low(env, mo, s, Piece{src, 0}, n, true);
}

int32_t zvstr_append_ex(void* env, rt_memobj* mo, zvstr* s, const char* str)
{
    if (str == nullptr)
        return 0;
    const size_t n = strlen(str);
    if (n > ZVSTR_MAX_LEN)
        return ZVSTR_ERR_NO_MEMORY;
    return zvstr_append_with_length_ex(env, mo, s, str, static_cast<uint32_t>(n));
}

int32_t zvstr_append_n_const_char_ex(void* env, rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t n)
{
    if (n == 0)
        return 0;
    if (s == nullptr || s->cur == nullptr)
        return ZVSTR_ERR_NO_MEMORY;
    return append_low(env, mo, s, Piece{nullptr, ch}, n, true);
}

int32_t zvstr_append_with_process_single_quotes(void* env, rt_memobj* mo, zvstr* s, const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    int32_t rc = 0;
    // Each piece runs up to and including a quote, and a second quote follows it: it's is appended
    // as it' then ' then s, giving it''s.
    for (const char* q = strchr(p, '\''); q != nullptr && rc == 0; q = strchr(p, '\'')) {
        rc = zvstr_append_with_length(env, mo, s, p, static_cast<uint32_t>(q - p + 1));
        if (rc == 0)
            rc = zvstr_append_with_length(env, mo, s, "'", 1);
        p = q + 1;
    }
    if (rc == 0)
        rc = zvstr_append(env, mo, s, p);
    // Pieces appended before the failure stay in s; nothing is rolled back.
    if (rc != 0)
        elog_try_report_zverr(rc, kFile, __LINE__);
    return rc;
}

// The pointer returned is the string's own buffer, not a copy: it goes when s is freed or its
// chunks are joined again.
char* zvstr_getstr(void* env, rt_memobj* mo, zvstr* s)
{
    if (s == nullptr || s->cur == nullptr)
        return nullptr;
    // One chunk holding its NUL is the text already.
    if (s->n_chunks == 1 && s->cur_fill < s->cur->cap)
        return s->cur->buf;
    zvstr_node* c = new_chunk(env, mo, uint64_t{s->len} + 1);
    if (c == nullptr)
        return nullptr;
    c->buf[copy_text(s, c->buf)] = '\0';
    // The old chunks are released only after the copy, so a failed allocation leaves s as it was.
    free_chain(env, mo, s->first);
    *s = zvstr{s->len, 1, c, c, c, s->len};
    return c->buf;
}

// The result is a separate block that the caller must release; s and its chunks do not change.
char* zvstr_getstr_with_prefix(void* env, rt_memobj* mo, zvstr* s, const char* prefix)
{
    if (s == nullptr)
        return nullptr;
    const size_t plen = prefix != nullptr ? strlen(prefix) : 0;
    auto* out = static_cast<char*>(mo_alloc(env, mo, uint64_t{plen} + s->len + 1, __LINE__));
    if (out == nullptr)
        return nullptr;
    if (plen != 0)
        memcpy(out, prefix, plen);
    out[plen + copy_text(s, out + plen)] = '\0';
    return out;
}

// dst needs room for s->len + 1 bytes. A null s gives an empty text.
void zvstr_getstr_without_memobj(void* env, char* dst, zvstr* s)
{
    if (dst == nullptr)
        return;
    dst[s != nullptr ? copy_text(s, dst) : 0] = '\0';
}

// Ownership of the result depends on the text: without ch in it, the caller gets the string's own
// buffer from zvstr_getstr; otherwise a new block that s does not track.
char* zvstr_dup_chr(void* env, rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t* len_out)
{
    if (s == nullptr)
        return nullptr;
    bool found = false;
    each_piece(s,
               [&](const char* b, uint32_t n) { found = found || (n != 0 && memchr(b, ch, n) != nullptr); });
    if (!found) {
        char* joined = zvstr_getstr(env, mo, s);
        if (joined != nullptr && len_out != nullptr)
            *len_out = s->len;
        return joined;
    }
    // Sized for a text in which every byte is written twice, plus the NUL.
    auto* out = static_cast<char*>(mo_alloc(env, mo, 2 * uint64_t{s->len} + 1, __LINE__));
    if (out == nullptr)
        return nullptr;
    uint32_t o = 0;
    each_piece(s, [&](const char* b, uint32_t n) {
        o += dup_chr_with_length(b, n, out + o, static_cast<char>(ch));
    });
    out[o] = '\0';
    if (len_out != nullptr)
        *len_out = o;
    return out;
}

// Cuts n bytes off the end; a request for more than the text holds changes nothing.
void zvstr_trunc(zvstr* s, uint32_t n)
{
    if (s == nullptr || s->cur == nullptr || n > s->len)
        return;
    zvstr_node* c = s->cur;
    uint32_t fill;
    if (n <= s->cur_fill) {
        fill = s->cur_fill - n;
    } else {
        // The chunks before cur are full: walk back until the cut falls
        // inside one.
        uint32_t rest = n - s->cur_fill;
        // With two full chunks of 4 and 2 bytes in cur, cutting 7 gives rest 5. The middle chunk
        // takes 4 of it, and rest 1 leaves the first chunk with a fill of 3.
        c = c->prev;
        while (c != nullptr && rest > c->cap) {
            rest -= c->cap;
            c = c->prev;
        }
        if (c == nullptr)
            return;
        fill = c->cap - rest;
    }
    // Cutting 0 bytes from a completely full chunk leaves no place for a NUL, so none is written.
    if (fill < c->cap)
        c->buf[fill] = '\0';
    // Chunks after the new cur stay linked as spares for later appends.
    s->cur = c;
    s->cur_fill = fill;
    s->len -= n;
}

// Cuts n bytes off the front, but only while the whole text sits in the first chunk; otherwise it
// leaves s alone.
void zvstr_ltrunc(zvstr* s, uint32_t n)
{
    if (s == nullptr || s->cur == nullptr || s->cur != s->first || n == 0 || n > s->len)
        return;
    char* b = s->cur->buf;
    const uint32_t keep = s->cur_fill - n;
    // The two ranges may overlap, hence memmove. Cutting 2 from abcdef moves cdef to the start and
    // keeps 4 bytes.
    memmove(b, b + n, keep);
    b[keep] = '\0';
    s->cur_fill = keep;
    s->len -= n;
}

int32_t zvstr_node_append(void* env, rt_memobj* mo, zvstr* s, const void* src, uint32_t n, uint32_t blanks)
{
    const uint64_t size = uint64_t{n} + blanks;
    if (size == 0)
        return 0;
    if (s == nullptr || (src == nullptr && n != 0) || uint64_t{s->len} + size > ZVSTR_MAX_LEN)
        return ZVSTR_ERR_NO_MEMORY;
    // The chunk is exactly as large as its contents, with no byte for a NUL, so zvstr_getstr has
    // to copy into a larger one and the next append moves past it.
    zvstr_node* c = new_chunk(env, mo, size);
    if (c == nullptr)
        return ZVSTR_ERR_NO_MEMORY;
    if (n != 0)
        memcpy(c->buf, src, n);
    memset(c->buf + n, ' ', blanks);
    zvstr_node* at = s->cur;
    if (at == nullptr) {
        // No cur: only stale chunks could be linked, and they hold no text.
        free_chain(env, mo, s->first);
        *s = zvstr{s->len, 0, nullptr, nullptr, nullptr, 0};
        link_last(s, c, c, 1);
    } else {
        // The chunk becomes cur, so cur must be full before it: its slack
        // is given up rather than counted as text.
        at->cap = s->cur_fill;
        // The chunk goes between the old cur and its spares, which keeps the text in order and the
        // spares reachable.
        c->prev = at;
        c->next = at->next;
        if (at->next != nullptr)
            at->next->prev = c;
        else
            s->last = c;
        at->next = c;
        s->n_chunks += 1;
    }
    s->cur = c;
    s->cur_fill = static_cast<uint32_t>(size);
    s->len += static_cast<uint32_t>(size);
    return 0;
}

// Detaches the first chunk and hands it to the caller, who releases it with zvstr_free_data_node.
// Repeated calls take the text apart in order and give null once it is used up.
zvstr_node* zvstr_get_first_node(zvstr* s)
{
    if (s == nullptr || s->len == 0 || s->first == nullptr)
        return nullptr;
    zvstr_node* c = s->first;
    s->first = c->next;
    if (s->first != nullptr)
        s->first->prev = nullptr;
    else
        s->last = nullptr;
    s->n_chunks -= 1;
    if (c == s->cur) {
        // The last chunk with text is gone. Any spares remain linked, and ensure_cur starts on
        // them again at the next plain append.
        s->cur = nullptr;
        s->cur_fill = 0;
        s->len = 0;
    } else {
        s->len -= std::min(c->cap, s->len);
    }
    c->prev = nullptr;
    c->next = nullptr;
    return c;
}

void zvstr_free_data_node(void* env, rt_memobj* mo, zvstr_node* node)
{
    if (node != nullptr)
        free_chunk(env, mo, node);
}

// Releases the chunks but keeps the record, which is then as zvstr_create_empty makes it and can
// be filled again.
void zvstr_free_node(void* env, rt_memobj* mo, zvstr* s)
{
    if (s == nullptr)
        return;
    free_chain(env, mo, s->first);
    *s = zvstr{0, 0, nullptr, nullptr, nullptr, 0};
}

void zvstr_free(void* env, rt_memobj* mo, zvstr* s)
{
    if (s == nullptr)
        return;
    zvstr_free_node(env, mo, s);
    mo_block_free(env, mo, s);
}

// ------------------------------------------------------------------ string routines
int32_t zv_substr(const char* str, int pos, int n, char* out)
{
    if (str == nullptr || out == nullptr || pos == 0 || n < 0)
        return 0;
    const size_t slen = strlen(str);
    if (slen > INT32_MAX)
        return 0;
    const int64_t len = static_cast<int64_t>(slen);
    int64_t p = pos;
    if (p < 0) {
        // Counted from the end; a position before the start would read
        // before the string.
        p += len + 1;
        if (p < 1)
            return 0;
    }
    // A range that runs past the end is refused, not shortened, and out is left untouched. For
    // hello, pos 4 with n 3 gives 7, which is over 6.
    if (p + n > len + 1)
        return 0;
    // n 0 means the rest of the string; the copy stops at its end.
    const int64_t want = n == 0 ? len : n;
    // With n 0 and p just past the last character this is 0, so out becomes an empty text and the
    // call still returns 1.
    const int64_t take = std::min(want, len - p + 1);
    if (take > 0)
        memcpy(out, str + p - 1, static_cast<size_t>(take));
    out[take > 0 ? take : 0] = '\0';
    return 1;
}

// dst must have room for src and its NUL, as no size is passed. With either pointer null nothing
// is copied.
char* zv_strcpy_1(char* dst, const char* src)
{
    if (dst == nullptr || src == nullptr)
        return dst;
    return strcpy(dst, src);
}

int32_t zv_strcat_with_len(char* dst, const char* src, uint32_t size)
{
    if (dst == nullptr || src == nullptr)
        return 0;
    // The sum must stay below size, or dst is left as it is. Joining ab and cde needs 7, so a size
    // of 8 is accepted and 7 is refused.
    const uint64_t need = uint64_t{strlen(dst)} + strlen(src) + 2;
    if (need >= size)
        return 0;
    strcat(dst, src);
    return 1;
}

} // extern "C"
