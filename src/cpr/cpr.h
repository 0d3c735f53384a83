/* Compression binding: zlib and snappy, opened by name at run time and used
 * through one process-wide table of entry points.  Neither library is needed
 * to load this library; a missing one disables only what depends on it.
 *
 * Results: 0 success; -1 library not loaded; -2 operation failed; -3 output
 * too small (cpr_compress only); -4751 stream data error; -4752 stream
 * initialisation failed; -4753 stream end failed; -4754 a stream entry point
 * is missing; -8021 zlib not loaded (stream check); -503 out of memory inside
 * zlib.
 *
 * cpr_dll_init/cpr_dll_deinit run in the library's start-up and tear-down
 * only; afterwards the table is read-only and every call may run on any
 * thread.  A stream record belongs to one thread. */
#ifndef RVI_CPR_CPR_H
#define RVI_CPR_CPR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CPR_LOAD_ZLIB 1
#define CPR_LOAD_SNAPPY 2

#define CPR_OK 0
#define CPR_NOT_LOADED (-1)
#define CPR_FAILED (-2)
#define CPR_OUT_TOO_SMALL (-3)
#define CPR_GZ_DATA_ERROR (-4751)
#define CPR_GZ_INIT_ERROR (-4752)
#define CPR_GZ_END_ERROR (-4753)
#define CPR_GZ_NO_FUNC (-4754)
#define CPR_ZLIB_NOT_LOADED (-8021)
#define CPR_OUT_OF_MEMORY (-503)

/* zlib's result and flush codes that this binding relies on. */
#define CPR_Z_OK 0
#define CPR_Z_STREAM_END 1
#define CPR_Z_DATA_ERROR (-3)
#define CPR_Z_MEM_ERROR (-4)
#define CPR_Z_BUF_ERROR (-5)
#define CPR_Z_NO_FLUSH 0
#define CPR_Z_FINISH 4

#define CPR_ZLIB_VERSION "1.2.11"
#define CPR_GZIP_WINDOW_BITS 31

/* zlib's stream record (112 bytes on 64-bit platforms), owned by the caller. */
typedef struct cpr_zstream {
    const uint8_t* next_in;
    uint32_t avail_in;
    unsigned long total_in;
    uint8_t* next_out;
    uint32_t avail_out;
    unsigned long total_out;
    const char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    int data_type;
    unsigned long adler;
    unsigned long reserved;
} cpr_zstream;

typedef int (*cpr_compress_fn)(uint8_t* dst, unsigned long* dst_len, const uint8_t* src, unsigned long src_len);
typedef int (*cpr_compress2_fn)(uint8_t* dst, unsigned long* dst_len, const uint8_t* src, unsigned long src_len,
                                int level);
typedef int (*cpr_uncompress_fn)(uint8_t* dst, unsigned long* dst_len, const uint8_t* src, unsigned long src_len);
typedef int (*cpr_deflate_init2_fn)(cpr_zstream* s, int level, int method, int window_bits, int mem_level,
                                    int strategy, const char* version, int stream_size);
typedef int (*cpr_inflate_init2_fn)(cpr_zstream* s, int window_bits, const char* version, int stream_size);
typedef int (*cpr_stream_fn)(cpr_zstream* s, int flush);
typedef int (*cpr_stream_end_fn)(cpr_zstream* s);
typedef int (*cpr_stream_reset_fn)(cpr_zstream* s);
typedef int (*cpr_snappy_fn)(const char* in, size_t in_len, char* out, size_t* out_len);
typedef size_t (*cpr_snappy_max_fn)(size_t len);
typedef int (*cpr_snappy_ulen_fn)(const char* in, size_t in_len, size_t* out);

/* The process-wide table: a library counts as loaded when its handle is set. */
typedef struct cpr_func {
    void* zlib_handle;
    void* snappy_handle;
    cpr_compress_fn compress;
    cpr_compress2_fn compress2;
    cpr_uncompress_fn uncompress;
    cpr_deflate_init2_fn deflate_init2;
    cpr_inflate_init2_fn inflate_init2;
    cpr_stream_fn deflate;
    cpr_stream_fn inflate;
    cpr_stream_end_fn deflate_end;
    cpr_stream_end_fn inflate_end;
    cpr_stream_reset_fn deflate_reset; /* optional: without them a kept stream is not kept */
    cpr_stream_reset_fn inflate_reset;
    cpr_snappy_fn snappy_compress;
    cpr_snappy_fn snappy_uncompress;
    cpr_snappy_max_fn snappy_max_compressed_length;
    cpr_snappy_ulen_fn snappy_uncompressed_length;
} cpr_func;

/* The six stream entry points of zlib. */
typedef struct cpr_pkg_func {
    cpr_deflate_init2_fn deflate_init2;
    cpr_inflate_init2_fn inflate_init2;
    cpr_stream_fn deflate;
    cpr_stream_fn inflate;
    cpr_stream_end_fn deflate_end;
    cpr_stream_end_fn inflate_end;
} cpr_pkg_func;

extern cpr_func g_cpr_func;
extern int32_t cpr_dll_init_cnt;

/* flags: CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY.  Counts every call. */
void cpr_dll_init(int32_t flags);
void cpr_dll_deinit(void);
int32_t cpr_zlib_loaded(void);
int32_t cpr_snap_loaded(void);
int32_t cpr_zlib_pkg_func_loaded(void);
/* Resolves the stream entry points of an open zlib (missing ones logged) /
 * stores them in the table. */
void cpr_dll_pkg_func_load(void* handle, cpr_pkg_func* out);
void cpr_dll_pkg_func_set(const cpr_pkg_func* funcs);

/* *dst_len: the room on entry, the produced size on return. */
int32_t cpr_compress(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len);
int32_t cpr_compress2(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len, int32_t level);
int32_t cpr_uncompress(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len);
/* *dst_len: the room on entry; on success only, the produced size. */
int32_t cpr_snpy_compress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len);
int32_t cpr_snpy_uncompress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len);
/* 0xFFFFFFFF without snappy (or when the bound does not fit 32 bits). */
uint32_t cpr_snpy_max_compressed_length(uint32_t len);

/* Kept zlib streams, one record per connection (its port): the deflate and the inflate stream
 * are made on first use and reset, not rebuilt, for every buffer.  The buffer calls above make
 * and free zlib's whole state each time (a deflate state is about 270 KiB, which the
 * allocator maps, zeroes and unmaps again): for a session of small messages that was most of
 * its CPU.  The bytes and results are those of cpr_compress / cpr_uncompress (the same
 * parameters: default level, 15 window bits, memory level 8); without zlib's stream entry
 * points the calls fall back to the buffer calls.  The deflate side is used by one sender at
 * a time and the inflate side by one receiver; the two may run at once. */
typedef struct cpr_zkeep {
    cpr_zstream def;
    cpr_zstream inf;
    uint8_t def_live;
    uint8_t inf_live;
} cpr_zkeep;
void cpr_zkeep_init(cpr_zkeep* k);
int32_t cpr_zkeep_compress(cpr_zkeep* k, uint8_t* dst, uint32_t* dst_len, const uint8_t* src, uint32_t src_len);
int32_t cpr_zkeep_uncompress(cpr_zkeep* k, uint8_t* dst, uint32_t* dst_len, const uint8_t* src,
                             uint32_t src_len);
/* Ends both streams (nothing when none was made); the record is as after cpr_zkeep_init. */
void cpr_zkeep_free(cpr_zkeep* k);
/* Ends the deflate stream alone; the next cpr_zkeep_compress makes a new one.  The deflate
 * stream's memory, which holds bytes it compressed in the clear, is wiped whenever it ends. */
void cpr_zkeep_end_deflate(cpr_zkeep* k);
int32_t cpr_snpy_uncompressed_length(const uint8_t* src, uint32_t src_len, uint32_t* len);

/* gzip streams: level != 0 compressing, level 0 decompressing. */
int32_t gzip_compress_init(cpr_zstream* stream, int32_t level);
int32_t gzip_compress(cpr_zstream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out, uint32_t out_room,
                      uint32_t* out_len, int32_t* state, int32_t finish);
int32_t gzip_uncompress(cpr_zstream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out, uint32_t out_room,
                        uint32_t* out_len, int32_t* state, int32_t finish);
int32_t gzip_compress_deinit(cpr_zstream* stream, int32_t compressing, int32_t* error);
int32_t gzip_t_check(int32_t zret, int32_t flag);

#ifdef __cplusplus
}

namespace rvi::cpr {
/* Test seams: the names the loader opens (null restores "libz.so" /
 * "libsnappy.so" and their versioned names), and one entry-point name that
 * resolution treats as missing (null: none). */
void set_lib_names(const char* zlib_name, const char* snappy_name);
void set_hidden_symbol(const char* name);
} // namespace rvi::cpr
#endif

#endif
