/* zlib and snappy through dlopen: loading, buffer calls and gzip streams. */
#include "cpr/cpr.h"

#include "errlog/elog.h"
#include "util/env.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

// Binds zlib and snappy at run time through one table of function pointers, g_cpr_func, so a
// missing library turns into an error code for the caller. cpr_dll_init fills the table and the
// last cpr_dll_deinit closes the libraries and clears it. On the table rest the one-shot buffer
// calls, the cpr_zkeep streams that are reset and reused from one message to the next, and the
// gzip streams that a caller drives step by step with a state word. The record size is asserted
// because it is handed to zlib's init calls, which refuse a size other than their own.
static_assert(sizeof(cpr_zstream) == 112, "zlib stream record is 112 bytes");

cpr_func g_cpr_func = {};
// Calls of cpr_dll_init less calls of cpr_dll_deinit; the libraries are closed when a deinit finds
// it at 1.
int32_t cpr_dll_init_cnt = 0;

namespace {

constexpr const char* kZlibName = "libz.so";
constexpr const char* kZlibVersioned = "libz.so.1";
constexpr const char* kSnappyName = "libsnappy.so";
constexpr const char* kSnappyVersioned = "libsnappy.so.1";

// Library names set by set_lib_names; null selects the default names. Only the pointer is stored,
// so the text must outlive its use here. g_hidden is kept the same way.
std::atomic<const char*> g_zlib_name{nullptr};
std::atomic<const char*> g_snappy_name{nullptr};
std::atomic<const char*> g_hidden{nullptr};

// A name set by the seam is tried alone, without falling back to the default or versioned name.
void* open_lib(const char* seam, const char* name, const char* versioned)
{
    if (seam != nullptr)
        return zv_dlopen(seam);
    return zv_dlopen_versioned(name, versioned);
}

// A hidden name resolves to null before the library is asked, so the callers take the same path as
// for a library that lacks the function.
template <typename F>
F sym(void* h, const char* name)
{
    const char* hidden = g_hidden.load();
    if (hidden != nullptr && strcmp(hidden, name) == 0)
        return nullptr;
    return reinterpret_cast<F>(zv_dlsym(h, name));
}

// Resolves into locals first and writes the table at the end, so a failed load leaves the table as
// it was. The three buffer calls are required; the stream functions may be missing, which costs a
// warning and leaves their pointers null.
void load_zlib()
{
    if (g_cpr_func.zlib_handle != nullptr)
        return;
    void* h = open_lib(g_zlib_name.load(), kZlibName, kZlibVersioned);
    if (h == nullptr) {
        elog_report_dlerror("libz");
        return;
    }
    /* the buffer calls are required: any missing one closes the library */
    void* calls[3];
    const char* const names[3] = {"compress", "compress2", "uncompress"};
    for (int i = 0; i < 3; ++i) {
        calls[i] = sym<void*>(h, names[i]);
        if (calls[i] == nullptr) {
            elog_report_ex(ELOG_WARNING, "fail to load libz function %s.\n", names[i]);
            zv_dlclose(h);
            return;
        }
    }
    cpr_pkg_func pkg;
    cpr_dll_pkg_func_load(h, &pkg);
    // If the table was filled since the test at the top, that load stays and this handle is given
    // back, so the table owns just one open handle.
    if (g_cpr_func.zlib_handle != nullptr) {
        zv_dlclose(h);
        return;
    }
    g_cpr_func.compress = reinterpret_cast<cpr_compress_fn>(calls[0]);
    g_cpr_func.compress2 = reinterpret_cast<cpr_compress2_fn>(calls[1]);
    g_cpr_func.uncompress = reinterpret_cast<cpr_uncompress_fn>(calls[2]);
    cpr_dll_pkg_func_set(&pkg);
    // Missing resets are not reported: keep_possible then answers false and the cpr_zkeep calls
    // use the one-shot functions.
    g_cpr_func.deflate_reset = sym<cpr_stream_reset_fn>(h, "deflateReset");
    g_cpr_func.inflate_reset = sym<cpr_stream_reset_fn>(h, "inflateReset");
    // The handle comes last because a non-null handle is what cpr_compress and its siblings take
    // as proof that the required pointers are set.
    g_cpr_func.zlib_handle = h;
}

// All four functions are required here. One missing closes the library and leaves the table
// without snappy, since compressing needs the bound call as well.
void load_snappy()
{
    if (g_cpr_func.snappy_handle != nullptr)
        return;
    void* h = open_lib(g_snappy_name.load(), kSnappyName, kSnappyVersioned);
    if (h == nullptr) {
        elog_report_dlerror("libsnappy");
        return;
    }
    auto c = sym<cpr_snappy_fn>(h, "snappy_compress");
    auto u = sym<cpr_snappy_fn>(h, "snappy_uncompress");
    auto m = sym<cpr_snappy_max_fn>(h, "snappy_max_compressed_length");
    auto l = sym<cpr_snappy_ulen_fn>(h, "snappy_uncompressed_length");
    if (c == nullptr || u == nullptr || m == nullptr || l == nullptr) {
        zv_dlclose(h);
        return;
    }
    g_cpr_func.snappy_compress = c;
    g_cpr_func.snappy_uncompress = u;
    g_cpr_func.snappy_max_compressed_length = m;
    g_cpr_func.snappy_uncompressed_length = l;
    g_cpr_func.snappy_handle = h;
}

// The six functions count as one set. The resets are left out because the gzip streams work
// without them.
bool stream_funcs_present()
{
    return g_cpr_func.deflate_init2 != nullptr && g_cpr_func.inflate_init2 != nullptr &&
           g_cpr_func.deflate != nullptr && g_cpr_func.inflate != nullptr && g_cpr_func.deflate_end != nullptr &&
           g_cpr_func.inflate_end != nullptr;
}

// The parameters of zlib's buffer form compress(): default level, deflate, 15 window bits,
// memory level 8, default strategy.
constexpr int kZDefaultLevel = -1;
constexpr int kZDeflated = 8;
constexpr int kZWindowBits = 15;
constexpr int kZMemLevel = 8;
constexpr int kZDefaultStrategy = 0;

bool keep_possible()
{
    return g_cpr_func.zlib_handle != nullptr && stream_funcs_present() && g_cpr_func.deflate_reset != nullptr &&
           g_cpr_func.inflate_reset != nullptr;
}

// The memory of a kept deflate stream: zlib's own allocation, but wiped when zlib frees it.  The
// stream's window and symbol buffer hold the bytes it compressed as they were (a plain login's
// password among them) until later messages overwrite them; the blocks carry their size ahead
// of what zlib sees, at zlib's own alignment.
constexpr size_t kWipedHead = 16;

// Stores the byte count in the head and returns the address behind it. For 100 items of 4 bytes, n
// is 400, malloc gets 416 and zlib sees p + 16. A null return makes zlib's init fail with its
// memory error.
void* wiped_alloc(void*, unsigned items, unsigned size)
{
    const size_t n = static_cast<size_t>(items) * size;
    auto* p = static_cast<unsigned char*>(malloc(n + kWipedHead));
    if (p == nullptr)
        return nullptr;
    memcpy(p, &n, sizeof n);
    return p + kWipedHead;
}

void wiped_free(void*, void* block)
{
    if (block == nullptr)
        return;
    auto* p = static_cast<unsigned char*>(block) - kWipedHead;
    size_t n = 0;
    memcpy(&n, p, sizeof n);
    // The size has to be read before the block goes, and explicit_bzero is used because a compiler
    // may drop a plain memset ahead of free.
    explicit_bzero(block, n);
    free(p);
}

} // namespace

namespace rvi::cpr {
// Takes effect at the next load; a library already in the table stays.
void set_lib_names(const char* zlib_name, const char* snappy_name)
{
    g_zlib_name.store(zlib_name);
    g_snappy_name.store(snappy_name);
}
void set_hidden_symbol(const char* name) { g_hidden.store(name); }
} // namespace rvi::cpr

extern "C" {

// Clears the record first, so a null handle or a missing function leaves null slots, which
// stream_funcs_present detects once they are in the table. The slots are viewed as void* so that
// one loop can fill functions of different types.
void cpr_dll_pkg_func_load(void* handle, cpr_pkg_func* out)
{
    memset(out, 0, sizeof *out);
    if (handle == nullptr)
        return;
    struct Entry {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"deflateInit2_", reinterpret_cast<void**>(&out->deflate_init2)},
        {"inflateInit2_", reinterpret_cast<void**>(&out->inflate_init2)},
        {"deflate", reinterpret_cast<void**>(&out->deflate)},
        {"inflate", reinterpret_cast<void**>(&out->inflate)},
        {"deflateEnd", reinterpret_cast<void**>(&out->deflate_end)},
        {"inflateEnd", reinterpret_cast<void**>(&out->inflate_end)},
    };
    for (const Entry& e : entries) {
        *e.slot = sym<void*>(handle, e.name);
        if (*e.slot == nullptr)
            elog_report_ex(ELOG_WARNING, "fail to load zlib function %s.\n", e.name);
    }
}

// Replaces the six stream functions only; the handle, buffer calls and resets keep their values.
void cpr_dll_pkg_func_set(const cpr_pkg_func* f)
{
    g_cpr_func.deflate_init2 = f->deflate_init2;
    g_cpr_func.inflate_init2 = f->inflate_init2;
    g_cpr_func.deflate = f->deflate;
    g_cpr_func.inflate = f->inflate;
    g_cpr_func.deflate_end = f->deflate_end;
    g_cpr_func.inflate_end = f->inflate_end;
}

// The count rises once per call, whatever the flags and even when a load failed, so each call
// needs its own cpr_dll_deinit. A later call can add the library that an earlier one did not ask
// for.
void cpr_dll_init(int32_t flags)
{
    if (flags & CPR_LOAD_ZLIB)
        load_zlib();
    if (flags & CPR_LOAD_SNAPPY)
        load_snappy();
    ++cpr_dll_init_cnt;
}

// The old count is compared: after two inits the first call finds 2 and only lowers it, the second
// finds 1 and closes both libraries.
void cpr_dll_deinit(void)
{
    if (cpr_dll_init_cnt-- != 1)
        return;
    if (g_cpr_func.zlib_handle != nullptr)
        zv_dlclose(g_cpr_func.zlib_handle);
    if (g_cpr_func.snappy_handle != nullptr)
        zv_dlclose(g_cpr_func.snappy_handle);
    // Clearing the handles makes later calls answer CPR_NOT_LOADED instead of jumping into an
    // unloaded library.
    g_cpr_func = cpr_func{};
}

int32_t cpr_zlib_loaded(void) { return g_cpr_func.zlib_handle != nullptr ? 1 : 0; }
int32_t cpr_snap_loaded(void) { return g_cpr_func.snappy_handle != nullptr ? 1 : 0; }

// Tells a library that is absent from one that lacks stream functions; 0 means the gzip calls can
// run.
int32_t cpr_zlib_pkg_func_loaded(void)
{
    if (g_cpr_func.zlib_handle == nullptr)
        return CPR_ZLIB_NOT_LOADED;
    return stream_funcs_present() ? 0 : CPR_GZ_NO_FUNC;
}

// dst_len holds the room on entry and the compressed size on return. Too little room has its own
// code here, so a caller can tell it from other failures and retry with a larger buffer.
int32_t cpr_compress(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len)
{
    if (g_cpr_func.zlib_handle == nullptr)
        return CPR_NOT_LOADED;
    if (dst == nullptr || dst_len == nullptr || (src == nullptr && src_len != 0))
        return CPR_FAILED;
    // zlib writes an unsigned long, which is wider than the caller's uint32_t on 64-bit platforms,
    // so a local takes the result.
    unsigned long n = *dst_len;
    int r = g_cpr_func.compress(dst, &n, src, src_len);
    if (r == CPR_Z_BUF_ERROR) {
        *dst_len = static_cast<uint32_t>(n); /* what the compressor reported back */
        return CPR_OUT_TOO_SMALL;
    }
    if (r != CPR_Z_OK)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(n);
    return 0;
}

// Unlike cpr_compress, a short buffer is reported as plain CPR_FAILED and *dst_len keeps its
// value.
int32_t cpr_compress2(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len, int32_t level)
{
    if (g_cpr_func.zlib_handle == nullptr)
        return CPR_NOT_LOADED;
    if (dst == nullptr || dst_len == nullptr || (src == nullptr && src_len != 0))
        return CPR_FAILED;
    unsigned long n = *dst_len;
    if (g_cpr_func.compress2(dst, &n, src, src_len, level) != CPR_Z_OK)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(n);
    return 0;
}

// Must run before the first use, because def_live and inf_live decide whether a stream is
// initialised or reset.
void cpr_zkeep_init(cpr_zkeep* k)
{
    memset(k, 0, sizeof *k);
}

// deflateEnd releases the stream's blocks through wiped_free, which erases the message bytes in
// them. The next cpr_zkeep_compress builds a new stream.
void cpr_zkeep_end_deflate(cpr_zkeep* k)
{
    if (k->def_live != 0 && g_cpr_func.deflate_end != nullptr)
        g_cpr_func.deflate_end(&k->def);
    memset(&k->def, 0, sizeof k->def);
    k->def_live = 0;
}

// Compresses one whole message as a zlib stream of its own. The reset keeps the memory of the
// previous message's stream, which saves its allocation each time, and carries no data over.
int32_t cpr_zkeep_compress(cpr_zkeep* k, uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len)
{
    if (!keep_possible())
        return cpr_compress(dst, dst_len, src, src_len);
    if (dst == nullptr || dst_len == nullptr || (src == nullptr && src_len != 0))
        return CPR_FAILED;
    cpr_zstream* s = &k->def;
    if (k->def_live == 0) {
        memset(s, 0, sizeof *s);
        static_assert(sizeof s->zalloc == sizeof &wiped_alloc && sizeof s->zfree == sizeof &wiped_free);
        auto* alloc_fn = &wiped_alloc;
        auto* free_fn = &wiped_free;
        // Copying the pointer's bytes needs no conversion to the field's declared type; the
        // assertion above checks that the sizes agree.
        memcpy(&s->zalloc, &alloc_fn, sizeof s->zalloc);
        memcpy(&s->zfree, &free_fn, sizeof s->zfree);
        if (g_cpr_func.deflate_init2(s, kZDefaultLevel, kZDeflated, kZWindowBits, kZMemLevel, kZDefaultStrategy,
                                     CPR_ZLIB_VERSION, static_cast<int>(sizeof *s)) != CPR_Z_OK)
            return CPR_FAILED;
        // Set only after a successful init, so a failed one is started afresh next time and never
        // reset or ended.
        k->def_live = 1;
    } else if (g_cpr_func.deflate_reset(s) != CPR_Z_OK) {
        return CPR_FAILED;
    }
    s->next_in = src;
    s->avail_in = src_len;
    s->next_out = dst;
    s->avail_out = *dst_len;
    const int r = g_cpr_func.deflate(s, CPR_Z_FINISH);
    if (r == CPR_Z_STREAM_END) {
        *dst_len = static_cast<uint32_t>(s->total_out);
        return 0;
    }
    // With Z_FINISH, Z_OK also means that output is still pending. The stream stays live, and the
    // next call's reset drops the unfinished message.
    if (r == CPR_Z_OK || r == CPR_Z_BUF_ERROR) { // the output ran out before the end
        *dst_len = static_cast<uint32_t>(s->total_out);
        return CPR_OUT_TOO_SMALL;
    }
    return CPR_FAILED;
}

int32_t cpr_zkeep_uncompress(cpr_zkeep* k, uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len)
{
    // No room at all: zlib's buffer call has its own answer for that (it inflates into a
    // byte of its own), which stays the answer.
    if (!keep_possible() || (dst_len != nullptr && *dst_len == 0))
        return cpr_uncompress(dst, dst_len, src, src_len);
    // An empty input is no valid zlib stream, so a null src is refused whatever its length.
    if (dst == nullptr || dst_len == nullptr || src == nullptr)
        return CPR_FAILED;
    cpr_zstream* s = &k->inf;
    if (k->inf_live == 0) {
        memset(s, 0, sizeof *s);
        if (g_cpr_func.inflate_init2(s, kZWindowBits, CPR_ZLIB_VERSION, static_cast<int>(sizeof *s)) != CPR_Z_OK)
            return CPR_FAILED;
        k->inf_live = 1;
    } else if (g_cpr_func.inflate_reset(s) != CPR_Z_OK) {
        return CPR_FAILED;
    }
    s->next_in = src;
    s->avail_in = src_len;
    s->next_out = dst;
    s->avail_out = *dst_len;
    // Cut or damaged input and too little room all end here as CPR_FAILED, with *dst_len
    // unchanged.
    if (g_cpr_func.inflate(s, CPR_Z_FINISH) != CPR_Z_STREAM_END)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(s->total_out);
    return 0;
}

// The end calls go through the table, so this must run before the last cpr_dll_deinit; afterwards
// their pointers are null and the streams' memory would not be released. The record can be used
// again on return.
void cpr_zkeep_free(cpr_zkeep* k)
{
    // A stream outlives no loaded zlib: the library stays open while a port holds one.
    cpr_zkeep_end_deflate(k);
    if (k->inf_live != 0 && g_cpr_func.inflate_end != nullptr)
        g_cpr_func.inflate_end(&k->inf);
    cpr_zkeep_init(k);
}

int32_t cpr_uncompress(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len)
{
    if (g_cpr_func.zlib_handle == nullptr)
        return CPR_NOT_LOADED;
    if (dst == nullptr || dst_len == nullptr || src == nullptr)
        return CPR_FAILED;
    unsigned long n = *dst_len;
    if (g_cpr_func.uncompress(dst, &n, src, src_len) != CPR_Z_OK)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(n);
    return 0;
}

// Source comes first here, unlike in the zlib calls. The room must cover snappy's worst case, not
// just the actual result: 600 input bytes have a bound of 32 + 600 + 100 = 732, so a room of 700
// is refused.
int32_t cpr_snpy_compress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len)
{
    if (g_cpr_func.snappy_handle == nullptr)
        return CPR_NOT_LOADED;
    if (dst == nullptr || dst_len == nullptr || (src == nullptr && src_len != 0))
        return CPR_FAILED;
    /* snappy writes up to its bound without looking at the room given. */
    if (g_cpr_func.snappy_max_compressed_length(src_len) > *dst_len)
        return CPR_FAILED;
    size_t n = *dst_len;
    if (g_cpr_func.snappy_compress(reinterpret_cast<const char*>(src), src_len, reinterpret_cast<char*>(dst), &n) !=
        0)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(n);
    return 0;
}

// No bound test is needed, because snappy compares the length stored in the data with the room in
// n and fails if it does not fit.
int32_t cpr_snpy_uncompress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len)
{
    if (g_cpr_func.snappy_handle == nullptr)
        return CPR_NOT_LOADED;
    if (dst == nullptr || dst_len == nullptr || src == nullptr)
        return CPR_FAILED;
    size_t n = *dst_len;
    if (g_cpr_func.snappy_uncompress(reinterpret_cast<const char*>(src), src_len, reinterpret_cast<char*>(dst),
                                     &n) != 0)
        return CPR_FAILED;
    *dst_len = static_cast<uint32_t>(n);
    return 0;
}

// 0xFFFFFFFF stands both for snappy not being loaded and for a bound beyond 32 bits, so callers
// must not take it as a size to allocate.
uint32_t cpr_snpy_max_compressed_length(uint32_t len)
{
    if (g_cpr_func.snappy_handle == nullptr)
        return 0xFFFFFFFFu;
    size_t n = g_cpr_func.snappy_max_compressed_length(len);
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// Reads the length stored at the head of the data without decompressing, so success does not prove
// that the rest is intact.
int32_t cpr_snpy_uncompressed_length(const uint8_t* src, uint32_t src_len, uint32_t* len)
{
    if (g_cpr_func.snappy_handle == nullptr)
        return CPR_NOT_LOADED;
    if (src == nullptr || len == nullptr)
        return CPR_FAILED;
    size_t n = 0;
    if (g_cpr_func.snappy_uncompressed_length(reinterpret_cast<const char*>(src), src_len, &n) != 0 ||
        n > 0xFFFFFFFFu)
        return CPR_FAILED;
    *len = static_cast<uint32_t>(n);
    return 0;
}

// Only data and memory errors become negative codes. Z_BUF_ERROR gives 0 because it just means
// that a step could not go on, which the callers turn into a state.
int32_t gzip_t_check(int32_t zret, int32_t flag)
{
    (void)flag;
    if (zret == CPR_Z_DATA_ERROR)
        return CPR_GZ_DATA_ERROR;
    if (zret == CPR_Z_MEM_ERROR)
        return CPR_OUT_OF_MEMORY;
    return 0;
}

// A level other than 0 opens a compressing stream, level 0 a decompressing one.
// gzip_compress_deinit must be told the same direction.
int32_t gzip_compress_init(cpr_zstream* s, int32_t level)
{
    if (s == nullptr)
        return CPR_GZ_INIT_ERROR;
    if (cpr_zlib_pkg_func_loaded() != 0)
        return CPR_GZ_NO_FUNC;
    s->zalloc = nullptr;
    s->zfree = nullptr;
    s->opaque = nullptr;
    int r;
    if (level != 0)
        r = g_cpr_func.deflate_init2(s, level, 8, CPR_GZIP_WINDOW_BITS, 8, 0, CPR_ZLIB_VERSION,
                                     static_cast<int>(sizeof(cpr_zstream)));
    else
        r = g_cpr_func.inflate_init2(s, CPR_GZIP_WINDOW_BITS, CPR_ZLIB_VERSION, static_cast<int>(sizeof(cpr_zstream)));
    return r != CPR_Z_OK ? CPR_GZ_INIT_ERROR : 0;
}

// Runs one deflate step. in_len enters as the bytes offered and returns as the bytes not yet
// taken; out_len returns this step's output only, as total_out runs over the whole stream.
int32_t gzip_compress(cpr_zstream* s, const uint8_t* in, uint32_t* in_len, uint8_t* out, uint32_t out_room,
                      uint32_t* out_len, int32_t* state, int32_t finish)
{
    if (s == nullptr || in_len == nullptr || out_len == nullptr || state == nullptr)
        return CPR_GZ_DATA_ERROR;
    if (cpr_zlib_pkg_func_loaded() != 0)
        return CPR_GZ_NO_FUNC;
    unsigned long before = s->total_out;
    *out_len = static_cast<uint32_t>(before);
    // In state 2 the stream still points into the earlier input, so that buffer must stay in place
    // and the arguments for new input are ignored.
    if (*state != 2) {
        s->next_in = in;
        s->avail_in = *in_len;
    }
    s->next_out = out;
    s->avail_out = out_room;
    int r = g_cpr_func.deflate(s, finish != 0 ? CPR_Z_FINISH : CPR_Z_NO_FLUSH);
    *in_len = s->avail_in;
    *out_len = static_cast<uint32_t>(s->total_out - before);
    int32_t code = gzip_t_check(r, 1);
    if (code < 0) {
        elog_try_report_zverr(code, __FILE__, __LINE__);
        return code;
    }
    // State 2 asks for more output room, 1 for new input. If 1000 bytes are offered and the output
    // fills after 300, avail_in is 700 and the state becomes 2.
    if (*state == 1 || *state == 2)
        *state = (r == CPR_Z_BUF_ERROR || (s->avail_in != 0 && r == CPR_Z_OK)) ? 2 : 1;
    // State 5 remains only if the stream ended in this step; otherwise 6 tells that it has not.
    // Neither step function changes a state of 6.
    if (r != CPR_Z_STREAM_END && *state == 5)
        *state = 6;
    return 0;
}

// Runs one inflate step with the same length rules as gzip_compress. States 1 and 2 work through a
// given input, states 3 and 4 fill a given output.
int32_t gzip_uncompress(cpr_zstream* s, const uint8_t* in, uint32_t* in_len, uint8_t* out, uint32_t out_room,
                        uint32_t* out_len, int32_t* state, int32_t finish)
{
    if (s == nullptr || in_len == nullptr || out_len == nullptr || state == nullptr)
        return CPR_GZ_DATA_ERROR;
    if (cpr_zlib_pkg_func_loaded() != 0)
        return CPR_GZ_NO_FUNC;
    unsigned long before = s->total_out;
    *out_len = static_cast<uint32_t>(before);
    // State 2 renews only the output because input is left over; state 4 renews only the input
    // because the output still has room. The buffer that is not renewed must stay valid between
    // the calls.
    if (*state == 2) {
        s->next_out = out;
        s->avail_out = out_room;
    } else if (*state == 4) {
        s->next_in = in;
        s->avail_in = *in_len;
    } else {
        s->next_in = in;
        s->avail_in = *in_len;
        s->next_out = out;
        s->avail_out = out_room;
    }
    int r = g_cpr_func.inflate(s, (*state == 5 && finish == 1) ? CPR_Z_FINISH : CPR_Z_NO_FLUSH);
    *in_len = s->avail_in;
    uint32_t produced = static_cast<uint32_t>(s->total_out - before);
    *out_len = produced;
    int32_t code = gzip_t_check(r, 0);
    if (code < 0) {
        elog_try_report_zverr(code, __FILE__, __LINE__);
        return code;
    }
    // With a room of 4096 and 1500 bytes produced, state 3 becomes 4 unless finish is set. The
    // stream then keeps 2596 bytes of room, and the next call must pass 2596 as out_room, since
    // producing exactly that much is what leads back to 3.
    if (*state == 1 || *state == 2)
        *state = (s->avail_in == 0 || r != CPR_Z_OK) ? 1 : 2;
    else if (*state == 3 || *state == 4)
        *state = ((r == CPR_Z_OK && produced == out_room) || finish != 0) ? 3 : 4;
    if (r != CPR_Z_STREAM_END && *state == 5)
        *state = 6;
    return 0;
}

// *error is written only while it is 0, so an earlier error survives the clean-up. The return
// value is zlib's own code once the end call has run; deflateEnd reports a data error when a
// stream is ended before it was finished.
int32_t gzip_compress_deinit(cpr_zstream* s, int32_t compressing, int32_t* error)
{
    if (s == nullptr || cpr_zlib_pkg_func_loaded() != 0) {
        if (error != nullptr && *error == 0)
            *error = CPR_GZ_END_ERROR;
        return CPR_GZ_NO_FUNC;
    }
    int r = compressing ? g_cpr_func.deflate_end(s) : g_cpr_func.inflate_end(s);
    if (r != CPR_Z_OK && error != nullptr && *error == 0)
        *error = CPR_GZ_END_ERROR;
    return r;
}

} // extern "C"
