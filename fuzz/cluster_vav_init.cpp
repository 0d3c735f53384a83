// Loads the version-1 registry from a sparse disk whose disk header, header block, group blocks
// and one EP record come from the input, then runs the lookups and a failed-EP edit over it.
//
// Input: one mode byte, then the 512-byte disk header, the 4,096-byte header block, up to four
// group blocks and the first 4,096 bytes of DB EP record 0 (each shorter when the input ends).
// Mode bits make the fuzzed bytes pass the early checks so that the deeper code is reached:
// 1 a valid disk header (group 126, magic, version, checksum), 2 a signature, a version of
// at most 0x103 and a group count below 9 in a sealed header block, 4 sealed group blocks,
// 8 disk version 4100 (else 4099), 16 a sealed EP record.
//
// Speed: the registry reads its whole 12 MiB image at every start, and copying that (nearly
// all holes) into fresh memory cost far more than the checks themselves; the image's memory
// is one block reused by every load (below).  The file layer's read is served here by a
// reader that gives the same bytes but skips the file's holes: it reads only the extents that
// hold data and zeroes the rest where it may not be zero already.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include <string>
#include <vector>

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "cluster_fuzz_disk.h"
#include "os/file.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kDiskLen = kMiB + VAV_IMAGE_LEN;
// Reads shorter than this go to pread unchanged.
constexpr unsigned long kSparseMin = 65536;

// The registry image of every load: one block instead of a fresh 12 MiB sanitizer mapping per
// input, whose shadow and pages cost far more than the checks.  The block is poisoned while no
// registry holds it, so a use after destroy (or after a failed load) is still caught.
//
// Nothing of an earlier input carries over: a load reads the whole image from the disk before
// it uses any of it, and the reader below zeroes the holes.  Zeroing all 12 MiB at every load
// would again cost most of an input, so the block's pages that may hold anything but zeros
// are tracked: those the reader filled from the disk and those the registry wrote to the disk
// from the image (every change it makes to the image in memory is written through).  Every
// 64th hand-out checks that all other pages are still zero, and stops the run if not.
constexpr size_t kPage = 4096;
constexpr size_t kImagePages = (VAV_IMAGE_RAW_LEN + kPage - 1) / kPage;
uint8_t* g_image;
bool g_image_held;
bool g_dirty[kImagePages];
unsigned g_handouts;

// Whether the n bytes at p (a multiple of 8, 8-aligned) are all zero.  Left out of the
// sanitizer's and the fuzzer's instrumentation: it only reads the harness's own block, and
// instrumented it would cost a comparison record per word.
__attribute__((no_sanitize("address", "undefined", "coverage"))) bool all_zero(const uint8_t* p, size_t n)
{
    const uint64_t* w = reinterpret_cast<const uint64_t*>(p);
    uint64_t acc = 0;
    for (size_t i = 0; i < n / 8; i++)
        acc |= w[i];
    return acc == 0;
}

// The range of pages of the block that [p, p + len) touches, false when it is not in the block.
bool block_pages(const void* p, size_t len, size_t* first, size_t* last)
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (g_image == nullptr || len == 0 || q < g_image || q + len > g_image + kImagePages * kPage)
        return false;
    *first = static_cast<size_t>(q - g_image) / kPage;
    *last = static_cast<size_t>(q + len - 1 - g_image) / kPage;
    return true;
}

void mark_dirty(const void* p, size_t len)
{
    size_t first, last;
    if (block_pages(p, len, &first, &last))
        for (size_t i = first; i <= last; i++)
            g_dirty[i] = true;
}

// Zeroes len bytes at p: in the block only on the pages that may hold something else.
void zero_bytes(uint8_t* p, size_t len)
{
    size_t first, last;
    if (!block_pages(p, len, &first, &last)) {
        memset(p, 0, len);
        return;
    }
    for (size_t i = first; i <= last; i++) {
        if (!g_dirty[i])
            continue;
        uint8_t* lo = g_image + i * kPage > p ? g_image + i * kPage : p;
        uint8_t* hi = g_image + (i + 1) * kPage < p + len ? g_image + (i + 1) * kPage : p + len;
        memset(lo, 0, static_cast<size_t>(hi - lo));
        if (hi - lo == static_cast<ptrdiff_t>(kPage))
            g_dirty[i] = false;
    }
}

void* image_alloc(size_t len)
{
    if (len != VAV_IMAGE_RAW_LEN || g_image_held)
        abort(); // one registry at a time, of the one size
    if (g_image == nullptr) {
        void* p =
            mmap(nullptr, kImagePages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        g_image = static_cast<uint8_t*>(p);
    }
    ASAN_UNPOISON_MEMORY_REGION(g_image, len);
    if (g_handouts++ % 64 == 0)
        for (size_t i = 0; i < kImagePages; i++)
            if (!g_dirty[i] && !all_zero(g_image + i * kPage, kPage))
                abort(); // the registry changed the image behind the tracking's back
    g_image_held = true;
    return g_image;
}

void image_free(void* p)
{
    if (p != g_image || !g_image_held)
        abort(); // released twice, or a block never handed out
    ASAN_POISON_MEMORY_REGION(g_image, VAV_IMAGE_RAW_LEN);
    g_image_held = false;
}

long tracking_pread(int fd, void* buf, unsigned long len, long long off)
{
    long n = pread(fd, buf, len, off);
    if (n > 0)
        mark_dirty(buf, static_cast<size_t>(n));
    return n;
}

long tracking_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    mark_dirty(buf, len);
    return pwrite(fd, buf, len, off);
}

bool read_all(int fd, uint8_t* p, size_t len, off_t at)
{
    while (len > 0) {
        ssize_t n = tracking_pread(fd, p, len, at);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// pread's result for the bytes of [off, off + len): the file's data extents are read, its
// holes zeroed.
long sparse_pread(int fd, void* buf, unsigned long len, long long off)
{
    struct stat st;
    if (len < kSparseMin || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || off < 0)
        return tracking_pread(fd, buf, len, off);
    if (off >= st.st_size)
        return 0;
    const uint64_t n =
        static_cast<uint64_t>(st.st_size - off) < len ? static_cast<uint64_t>(st.st_size - off) : len;
    uint8_t* out = static_cast<uint8_t*>(buf);
    const off_t end = static_cast<off_t>(off + n);
    zero_bytes(out, n);
    off_t pos = static_cast<off_t>(off);
    while (pos < end) {
        off_t data = lseek(fd, pos, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // only a hole up to the end
        if (data < 0)
            return tracking_pread(fd, buf, len, off);
        if (data >= end)
            break;
        off_t hole = lseek(fd, data, SEEK_HOLE);
        off_t stop = hole < 0 || hole > end ? end : hole;
        if (!read_all(fd, out + (data - off), static_cast<size_t>(stop - data), data))
            return -1;
        pos = stop;
    }
    return static_cast<long>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = cluster_fuzz::scratch_disk("vav");
    static const bool sparse =
        (rvi::os::set_pread_for_test(sparse_pread), rvi::os::set_pwrite_for_test(tracking_pwrite),
         rvi::cluster::vav_sys_set_image_alloc_for_test(image_alloc, image_free), true);
    (void)sparse;
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    uint32_t version = (mode & 8) ? 4100 : 4099;
    uint64_t base = (mode & 8) ? kMiB : 0;
    uint64_t area = base + VAV_AREA_DISK_OFF;

    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kDiskLen)) != 0)
        abort();

    std::vector<uint8_t> hdr = cluster_fuzz::take(data, size, 512);
    if (mode & 1) {
        uint16_t gid = 126;
        uint32_t magic = VAV_DISK_MAGIC;
        memcpy(hdr.data(), &gid, 2);
        memcpy(hdr.data() + 8, &version, 4);
        memcpy(hdr.data() + 12, &magic, 4);
        cluster_fuzz::seal(hdr.data(), 508);
    }
    bool ok = pwrite(fd, hdr.data(), 512, 0) == 512;
    if (mode & 8)
        ok = ok && pwrite(fd, hdr.data(), 512, static_cast<off_t>(kMiB)) == 512;

    std::vector<uint8_t> hb = cluster_fuzz::take(data, size, 4096);
    if (mode & 2) {
        uint32_t sig = VAV_HDR_SIG;
        uint16_t ver = static_cast<uint16_t>(hb[4] % 0x104);
        uint16_t n_group = static_cast<uint16_t>(hb[6] % 9);
        memcpy(hb.data(), &sig, 4);
        memcpy(hb.data() + 4, &ver, 2);
        memcpy(hb.data() + 6, &n_group, 2);
        cluster_fuzz::seal(hb.data(), 4092);
    }
    ok = ok && pwrite(fd, hb.data(), 4096, static_cast<off_t>(area)) == 4096;
    for (uint32_t i = 0; i < 4 && size > 0; i++) {
        std::vector<uint8_t> gb = cluster_fuzz::take(data, size, 4096);
        if (mode & 4)
            cluster_fuzz::seal(gb.data(), 4092);
        ok = ok && pwrite(fd, gb.data(), 4096, static_cast<off_t>(area + (i + 1) * 4096)) == 4096;
    }
    if (size > 0) {
        std::vector<uint8_t> ep = cluster_fuzz::take(data, size, 4096);
        ep.resize(VAV_EP_REC_SIZE, 0);
        if (mode & 16)
            cluster_fuzz::seal(ep.data(), VAV_EP_CHKSUM_OFF);
        ok = ok && pwrite(fd, ep.data(), ep.size(), static_cast<off_t>(area + VAV_EP_AREA_DB)) ==
                       static_cast<ssize_t>(ep.size());
    }
    close(fd);
    if (!ok)
        abort();

    char msg[VAV_MSG_LEN];
    uint32_t msg_len = 0;
    uint32_t ver_out = 0;
    if (vav_sys_init(nullptr, path.c_str(), &ver_out, msg, &msg_len) != 0) {
        if (msg_len != strlen(msg) || msg_len >= VAV_MSG_LEN)
            abort();
        return 0;
    }
    vav_hdr_info hi;
    vav_dll_get_hdr_info(&hi);
    vav_grp_info gi;
    vav_ep_info ei;
    for (uint16_t i = 0; i < 5; i++) {
        if (vav_dll_get_grp_info(i, &gi) == 0) {
            for (int k = 0; k < gi.n_ep; k++)
                vav_dll_get_ep_info_by_type(gi.group_type, gi.ep_arr[k], &ei);
        }
    }
    uint16_t vs = 0, es = 0, gx = 0;
    uint8_t n = 0, n_ep = 0, arr[16], eps[16], map[16];
    vav_dll_get_group_seq_by_type(VAV_GRP_TYPE_DB, "EP01", &vs, &es, &gx);
    vav_dll_get_ep_info_by_name(VAV_GRP_TYPE_DB, "EP01", &ei);
    vav_dll_get_group_seq_by_name("GRP_DB", &n);
    vav_dll_get_n_group(VAV_GRP_TYPE_CSS);
    vav_dll_group_get_err_ep_arr(0, &n, arr, map);
    vav_dll_group_get_ok_ep_arr_ex(0, &n_ep, &n, arr, eps, map);
    vav_dll_group_append_err_ep(0, static_cast<uint8_t>(mode >> 4));
    vav_dll_group_remove_err_ep(0, 0);
    vav_sys_destroy(nullptr);
    return 0;
}
