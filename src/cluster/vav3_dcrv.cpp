/* Discovery of the newest DCRV copy set in a directory, the consistency
 * check of a list of open members with the election of a source member, and
 * the quick probe of one path. */
#include "cluster/vav3_dcrv.h"

#include "cluster/vav3_sys.h"
#include "cluster/vav_fmt.h"
#include "errlog/elog.h"
#include "os/dir.h"
#include "os/file.h"
#include "os/os_mem.h"
#include "util/str.h"

#include <stdio.h>
#include <string.h>

using namespace rvi::cluster;

using rvi::util::copy_bounded;

namespace {

constexpr uint32_t kSector = VAV_SECTOR_SIZE;
// Copy numbers index arrays of VAV3_MAX_COPIES entries (handles, paths, the table on disk), so
// this limit has to stay below that constant.
constexpr uint16_t kMaxCopyNo = 4;
constexpr uint32_t kOpenData = 4; /* open mode of a data file */
constexpr uint32_t kRawFixed = 24;
/* Descriptor sector (the disk header is read by dcrv_hdr_read). */
constexpr uint32_t kDescSeq = 6, kDescNCopy = 52, kDescSmall = 56, kDescDirAu = 58;

bool read_at(os_file_handle h, uint64_t pos, uint8_t* buf, uint32_t len)
{
    return os_file_read_by_offset(h, pos, buf, len) == 1;
}

// Resets each slot as it goes, so a second call on the same array closes nothing twice and the
// slots can be filled again.
void close_all(os_file_handle* handles5)
{
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++) {
        if (handles5[k] != OS_FILE_INVALID_HANDLE)
            os_file_close(handles5[k]);
        handles5[k] = OS_FILE_INVALID_HANDLE;
    }
}

/* Discovery state passed through the directory scan. */
struct Discovery {
    uint32_t best_gen = 0;
    uint32_t best_seq = 0;
    os_file_handle* handles5;
    char (*paths5)[VAV3_PATH_SLOT];
    uint16_t* n_copy;
};

// Turns the answer of vav3_dll_load_disk into the scan's convention: 1 (adopted, joined or
// skipped) becomes 0 and the scan goes on, 0 (a conflict in the newest set) becomes an error that
// stops it.
int32_t take_entry(const char* path, void* ctx)
{
    Discovery* d = static_cast<Discovery*>(ctx);
    return vav3_dll_load_disk(path, &d->best_gen, &d->best_seq, d->handles5, d->paths5, d->n_copy) == 0
               ? VAV3_ERR_TOO_MANY
               : 0;
}

/* Reads the registry area of a member into an aligned buffer. */
bool read_area(os_file_handle h, int64_t start, uint8_t* buf)
{
    return start >= 0 && read_at(h, static_cast<uint64_t>(start), buf, VAV_AREA_LEN);
}

/* Picks the first member whose registry area more than n / 2 members hold
 * byte for byte (itself included).  0 with *src, -13217 when none does, -503. */
int32_t elect(uint16_t n, const os_file_handle* handles, const int64_t* starts, const uint16_t* copy_of,
              uint16_t* src)
{
    void* raw = os_malloc(2ull * VAV_AREA_LEN + VAV3_IMAGE_ALIGN);
    if (raw == nullptr)
        return VAV_ERR_OUT_OF_MEMORY;
    uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next aligned address; the outer modulo keeps an aligned address where it
    // is. With an alignment of 512, an address 16 past a boundary moves by 496, and one on a
    // boundary by 0 instead of 512. The extra VAV3_IMAGE_ALIGN bytes in the allocation pay for
    // this shift.
    uint8_t* a = static_cast<uint8_t*>(raw) + (VAV3_IMAGE_ALIGN - addr % VAV3_IMAGE_ALIGN) % VAV3_IMAGE_ALIGN;
    uint8_t* b = a + VAV_AREA_LEN;
    int32_t rc = VAV_ERR_CHECKSUM;
    // Comparing a candidate with later members is enough, because the first member of any majority
    // has all its partners after it. With n = 5 and members 1, 3 and 4 alike, s = 1 counts itself,
    // then 3, then 4, and 3 > 5 / 2 elects it. With n = 2 both must agree. The last member is
    // never a candidate, having nothing after it.
    for (uint16_t s = 0; s + 1 < n && rc != 0; s++) {
        if (!read_area(handles[s], starts[s], a))
            continue;
        uint16_t agree = 1;
        for (uint16_t d = static_cast<uint16_t>(s + 1); d < n; d++) {
            if (!read_area(handles[d], starts[d], b))
                continue; /* an unreadable member casts no vote */
            if (memcmp(a, b, VAV_AREA_LEN) != 0) {
                elog_report_ex(ELOG_WARNING, "vav metadata check fail src_disk_id:%d dst_disk_id:%d",
                               copy_of[s], copy_of[d]);
                continue;
            }
            if (++agree > n / 2) {
                *src = s;
                rc = 0;
                break;
            }
        }
    }
    os_free(raw);
    return rc;
}

/* The checks of one version-1 registry disk standing alone: 100 with its area start. */
int32_t check_old_disk(os_file_handle h, const uint8_t* hdr, uint32_t version, int64_t* start,
                       uint32_t* ver_out)
{
    uint32_t ver = 0;
    int32_t rc = vav3_old_vav_check_and_get(hdr, start, &ver);
    // A disk taken as version 4100 has to pass twice: the second header is checked after the
    // first, and its area start and version replace those found before. The caller's version is
    // written only when the last check succeeded.
    if (rc == VAV_RC_OLD_DISK && version == VAV_DISK_VER_4100) {
        alignas(kSector) uint8_t second[kSector];
        if (!read_at(h, VAV_DISK_SECOND_HDR_POS, second, kSector))
            return VAV_ERR_READ;
        rc = vav3_old_vav_check_and_get(second, start, &ver);
    }
    if (rc == VAV_RC_OLD_DISK && ver_out != nullptr)
        *ver_out = ver;
    return rc;
}

} // namespace

namespace rvi::cluster {

// Builds one path per entry and hands it to take; the first non-zero answer ends the scan and is
// returned. A directory with no matching file gives 0, the same as a full scan. The path lives in
// a buffer that the next entry overwrites, so take must copy it to keep it.
int32_t dcrv_scan_dir(const char* dir, int32_t (*take)(const char* path, void* ctx), void* ctx)
{
    char p[2 * OS_DIR_FIRST_PATH_MAX + 2];
    auto one = [&](const char* name) {
        int n = snprintf(p, sizeof p, "%s%c%s", dir, '/', name);
        /* A name too long for a path slot cannot be a registered member. */
        return n < 0 || static_cast<size_t>(n) > VAV3_PATH_MAX ? 0 : take(p, ctx);
    };
    int32_t rc = 0;
    if (strncmp(dir, "/dev", 4) != 0) {
        char name[OS_DIR_FIRST_PATH_MAX + 1];
        os_dir_handle dh = os_dir_get_first_file(dir, ".asm", name);
        if (dh == nullptr)
            return 0;
        // The first name came with the handle, so it is taken before the next one is asked for.
        do {
            rc = one(name);
        } while (rc == 0 && os_dir_get_next_file(dh, dir, ".asm", name) == 1);
        os_dir_close(dh);
        return rc;
    }
    /* Raw devices: a fixed list of 24 names, an allocated one when more exist. */
    char fixed[kRawFixed][OS_DIR_RAW_SLOT];
    char(*slots)[OS_DIR_RAW_SLOT] = fixed;
    uint32_t count = 0;
    void* heap = nullptr;
    // The count can exceed the slots offered, which is how the need for a larger list shows; the
    // second pass then fills a block of exactly that many slots.
    if (os_dir_get_raw_dev(dir, fixed, kRawFixed, &count) == 0 && count > kRawFixed) {
        uint32_t want = count;
        heap = os_malloc(static_cast<uint64_t>(want) * OS_DIR_RAW_SLOT);
        if (heap == nullptr)
            return VAV_ERR_OUT_OF_MEMORY;
        slots = static_cast<char(*)[OS_DIR_RAW_SLOT]>(heap);
        os_dir_get_raw_dev(dir, slots, want, &count);
        if (count > want)
            count = want; /* devices that appeared since the first pass wait for the next scan */
    }
    // Reached when the first pass reported more than 24 devices but did not return 0: the loop
    // below must not run past the fixed array.
    if (heap == nullptr && count > kRawFixed)
        count = kRawFixed;
    for (uint32_t i = 0; i < count && rc == 0; i++)
        rc = one(slots[i]);
    if (heap != nullptr)
        os_free(heap);
    return rc;
}

// On true the open handle belongs to the caller; on false it is already closed and set to invalid,
// while other fields of out may be partly filled. Each stage runs only if the one before it held,
// so the copy number is known to be in range before it indexes the path table.
bool dcrv_probe_disk(const char* path, uint32_t open_flags, uint32_t min_gen, dcrv_probe* out)
{
    out->handle = os_file_open_real(path, open_flags, 0, __FILE__, __LINE__);
    if (out->handle == OS_FILE_INVALID_HANDLE)
        return false;
    alignas(kSector) uint8_t hdr[kSector];
    alignas(kSector) uint8_t desc[kSector];
    alignas(kSector) uint8_t table[VAV3_MAX_COPIES * VAV_DCRV_COPY_SLOT_LEN];
    dcrv_hdr_fields f{};
    bool ok = read_at(out->handle, 0, hdr, kSector);
    if (ok) {
        dcrv_hdr_read(hdr, &f);
        // Discovery takes members of 1 MiB AUs only.
        ok = f.sealed && dcrv_hdr_is_dcrv(f) && f.au_mib == 1 && f.group == VAV_DISK_GROUP_ID;
    }
    if (ok) {
        out->gen = f.gen;
        out->copy_no = f.copy_no;
        // Testing min_gen here spares the descriptor and table reads for disks of an older
        // generation. The descriptor is read at 1 MiB, which is one AU because the header test
        // above admitted no other AU size.
        ok = out->gen >= min_gen && out->copy_no <= kMaxCopyNo &&
             read_at(out->handle, VAV_DCRV_MIB, desc, kSector) && dcrv_desc_matches(desc, f) == 1 &&
             read_at(out->handle, VAV_DCRV_COPY_PATH_POS, table, sizeof table);
    }
    if (ok) {
        out->seq = get_u32(desc, kDescSeq);
        out->n_copy = get_u16(desc, kDescNCopy);
        for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
            copy_bounded(out->table[k], reinterpret_cast<const char*>(table + k * VAV_DCRV_COPY_SLOT_LEN), VAV3_PATH_MAX);
        /* A slot naming another path means this disk was reached under another name. */
        const char* own = reinterpret_cast<const char*>(table + out->copy_no * VAV_DCRV_COPY_SLOT_LEN);
        // The length is measured on the raw slot since the copy is bounded to VAV3_PATH_MAX and
        // cannot show that the slot held more. strnlen stops at the slot's end in case it has no
        // terminator.
        ok = strnlen(own, VAV_DCRV_COPY_SLOT_LEN) <= VAV3_PATH_MAX &&
             strcmp(out->table[out->copy_no], path) == 0;
    }
    if (!ok) {
        os_file_close(out->handle);
        out->handle = OS_FILE_INVALID_HANDLE;
    }
    return ok;
}

} // namespace rvi::cluster

extern "C" {

// Returns 1 for equal and 0 for different, the reverse of strcmp; a null argument counts as
// different.
int32_t vav3_path_cmp(const char* slot257, const char* path)
{
    if (slot257 == nullptr || path == nullptr)
        return 0;
    return strncmp(slot257, path, VAV3_PATH_SLOT) == 0 ? 1 : 0;
}

// Returns 1 when the scan may go on, also for a path that is no usable member, and 0 when the
// newest set contradicts itself. Sets are ordered by generation, then sequence: with 5/8 held, 5/9
// replaces it, 5/7 is closed again and 4/20 is already refused by the probe. A handle stored in
// handles5 stays open for the caller.
int32_t vav3_dll_load_disk(const char* path, uint32_t* best_gen, uint32_t* best_seq, os_file_handle* handles5,
                           char (*paths5)[VAV3_PATH_SLOT], uint16_t* n_copy)
{
    if (path == nullptr || best_gen == nullptr || best_seq == nullptr || handles5 == nullptr ||
        paths5 == nullptr || n_copy == nullptr)
        return 1;
    dcrv_probe d;
    if (!dcrv_probe_disk(path, kOpenData, *best_gen, &d))
        return 1;
    if (d.gen > *best_gen || (d.gen == *best_gen && d.seq > *best_seq)) {
        *best_gen = d.gen;
        *best_seq = d.seq;
        // The handles of the older set must be closed before the new one is stored, or the slots
        // would mix members of two sets.
        close_all(handles5);
        for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
            memcpy(paths5[k], d.table[k], VAV3_PATH_SLOT);
        *n_copy = d.n_copy;
        handles5[d.copy_no] = d.handle;
        return 1;
    }
    // A member of the set already held joins it if the copy count agrees, its slot is still free
    // and the held table names this path there. Otherwise, for instance when one copy number turns
    // up twice, the whole set is closed.
    if (d.gen == *best_gen && d.seq == *best_seq) {
        if (*n_copy == d.n_copy && handles5[d.copy_no] == OS_FILE_INVALID_HANDLE &&
            vav3_path_cmp(paths5[d.copy_no], path) == 1) {
            handles5[d.copy_no] = d.handle;
            return 1;
        }
        close_all(handles5);
        os_file_close(d.handle);
        return 0;
    }
    os_file_close(d.handle); /* an older sequence of the same generation */
    return 1;
}

// With handles5 the caller gets open handles, which it owns only when 0 is returned; without it
// the members are just located and closed again. In both cases the paths are packed to the front
// of paths5, so a position there is no longer a copy number.
int32_t vav3_dll_load_disks(const char* dir, os_file_handle* handles5, char (*paths5)[VAV3_PATH_SLOT],
                            uint16_t* n_opened, uint16_t* n_copy, uint32_t* seq)
{
    if (dir == nullptr || dir[0] == '\0' || strlen(dir) > VAV3_PATH_MAX || dir[0] == '+' ||
        os_path_is_dir(dir) != 1 || paths5 == nullptr || n_opened == nullptr || n_copy == nullptr)
        return VAV3_ERR_BAD_DIR;
    char d[VAV3_PATH_SLOT];
    copy_bounded(d, dir, VAV3_PATH_MAX);
    size_t len = strlen(d);
    // The scan adds its own slash and the result is compared as a string with the path stored on
    // disk: "/data/" would give "/data//x.asm", which does not equal "/data/x.asm".
    if (len > 1 && d[len - 1] == '/')
        d[len - 1] = '\0';
    // All slots must start invalid, because close_all and the free-slot test in vav3_dll_load_disk
    // read them.
    os_file_handle hs[VAV3_MAX_COPIES];
    for (os_file_handle& h : hs)
        h = OS_FILE_INVALID_HANDLE;
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
        paths5[k][0] = '\0';
    *n_opened = 0;
    Discovery disc{0, 0, hs, paths5, n_copy};
    int32_t rc = dcrv_scan_dir(d, take_entry, &disc);
    uint32_t best_gen = disc.best_gen, best_seq = disc.best_seq;
    if (rc == 0 && best_gen == 0)
        rc = VAV_ERR_READ; /* nothing adopted (a generation of 0 is no copy set either) */
    if (rc != 0) {
        close_all(hs);
        return rc;
    }
    if (seq != nullptr)
        *seq = best_seq;
    uint16_t named = 0, opened = 0;
    os_file_handle packed[VAV3_MAX_COPIES];
    uint16_t copy_nos[VAV3_MAX_COPIES];
    for (uint16_t k = 0; k < VAV3_MAX_COPIES; k++) {
        // Without handles5 a member counts if it was opened; with it, every path named by the set
        // is kept, even one whose disk was not found. Copies 0, 2 and 3 move to positions 0, 1 and
        // 2, and copy_nos remembers 0, 2, 3.
        bool keep = handles5 == nullptr ? hs[k] != OS_FILE_INVALID_HANDLE : paths5[k][0] != '\0';
        // The closed handle value still lands in packed below, but this mode returns before packed
        // is used.
        if (handles5 == nullptr && hs[k] != OS_FILE_INVALID_HANDLE)
            os_file_close(hs[k]);
        if (!keep)
            continue;
        if (named != k)
            memcpy(paths5[named], paths5[k], VAV3_PATH_SLOT);
        packed[named] = hs[k];
        copy_nos[named] = k;
        if (hs[k] != OS_FILE_INVALID_HANDLE)
            opened++;
        named++;
    }
    for (uint16_t k = named; k < VAV3_MAX_COPIES; k++) {
        paths5[k][0] = '\0';
        packed[k] = OS_FILE_INVALID_HANDLE;
    }
    if (handles5 == nullptr) {
        *n_opened = named;
        return 2 * named > *n_copy ? 0 : VAV3_ERR_QUORUM;
    }
    // The global table is written before the quorum test, so it changes on a quorum failure too.
    // Positions past the named ones are marked as holding no copy.
    for (uint16_t j = 0; j < VAV3_MAX_COPIES; j++)
        global_vav3_sys.copies[j].copy_no = j < named ? copy_nos[j] : static_cast<uint16_t>(VAV3_NO_COPY);
    *n_opened = opened;
    // Every copy must be named and more than half opened: with 5 copies 3 open ones suffice, with
    // 4 it also takes 3. The handles passed on can therefore include invalid ones, at the
    // positions of members that were not opened.
    if (named == *n_copy && 2 * opened > *n_copy) {
        memcpy(handles5, packed, sizeof packed);
        return 0;
    }
    close_all(packed);
    elog_report_ex(ELOG_WARNING, "vav3 load disks load %d fail %d copy %d.", opened, VAV3_MAX_COPIES - named,
                   *n_copy);
    return VAV3_ERR_QUORUM;
}

// Checks each member alone and against the first, then locates the registry area and, if asked,
// elects a source. Returns 0 for a consistent set, but VAV_RC_OLD_DISK for a good single version-1
// disk, where copy_no, seq and au_size are left unwritten.
int32_t vav3_dcrv_check_and_get(uint16_t n, const os_file_handle* handles, int64_t* area_starts,
                                uint16_t* copy_no, uint32_t* seq, uint32_t* version, uint32_t* au_size,
                                int32_t compare, uint16_t* src_index)
{
    if (n == 0 || n > VAV3_MAX_COPIES || handles == nullptr || area_starts == nullptr)
        return VAV3_ERR_BAD_DISK;
    if (src_index != nullptr)
        *src_index = 0;
    for (uint16_t i = 0; i < n; i++)
        area_starts[i] = -1;
    alignas(kSector) uint8_t hdr[kSector];
    alignas(kSector) uint8_t desc[kSector];
    bool seen[kMaxCopyNo + 1] = {};
    uint16_t copy_of[VAV3_MAX_COPIES] = {};
    uint16_t au_mib = 0;
    uint32_t au = 0, set_seq = 0;
    for (uint16_t i = 0; i < n; i++) {
        if (!read_at(handles[i], 0, hdr, kSector))
            return VAV_ERR_READ;
        dcrv_hdr_fields f;
        dcrv_hdr_read(hdr, &f);
        // version works both ways: a non-zero value from the caller replaces the header's version
        // when check_old_disk decides whether to read the second header.
        uint32_t ver = version != nullptr && *version != 0 ? *version : f.version;
        bool old_magic = f.magic == VAV_DISK_MAGIC;
        // An unsealed header or an old version is judged as a version-1 disk, which is accepted
        // only alone; in a list of several it fails the whole check.
        if (!f.sealed || (old_magic && (f.version == VAV_DISK_VER_4099 || f.version == VAV_DISK_VER_4100))) {
            if (n != 1)
                return VAV_ERR_CHECKSUM;
            return check_old_disk(handles[i], hdr, ver, &area_starts[0], version);
        }
        if (old_magic || !dcrv_hdr_is_dcrv(f))
            return VAV_ERR_CHECKSUM;
        uint16_t c = f.copy_no;
        if (c == VAV3_NO_COPY && f.group == VAV_DISK_GROUP_ID)
            return VAV3_ERR_TOO_MANY;
        // This range test has to come before c indexes seen.
        if (c > kMaxCopyNo || f.group != VAV_DISK_GROUP_ID)
            return VAV3_ERR_BAD_DISK;
        if (seen[c])
            return VAV3_ERR_TOO_MANY;
        seen[c] = true;
        // The first member sets the AU size, and further down the sequence, that the others must
        // match. The AU size also gives the position of the descriptor, which lies one AU into the
        // disk.
        if (i == 0) {
            au_mib = f.au_mib;
            au = dcrv_au_bytes(au_mib);
            if (au == 0)
                return VAV3_ERR_BAD_DISK;
        } else if (f.au_mib != au_mib) {
            return VAV3_ERR_BAD_DISK;
        }
        if (f.state != 1)
            return VAV3_ERR_BAD_DISK;
        if (!read_at(handles[i], au, desc, kSector))
            return VAV_ERR_READ;
        int32_t belongs = dcrv_desc_matches(desc, f);
        if (belongs < 0)
            return VAV_ERR_CHECKSUM;
        if (belongs == 0)
            return VAV3_ERR_BAD_DISK;
        if (i == 0)
            set_seq = get_u32(desc, kDescSeq);
        else if (get_u32(desc, kDescSeq) != set_seq)
            return VAV3_ERR_BAD_DISK;
        copy_of[i] = c;
    }
    // After the loop desc holds the last member's descriptor. The directory AU taken from it is
    // looked up on the first member, and the start found there is used for all.
    if (get_u16(desc, kDescSmall) > 4)
        return VAV3_ERR_BAD_DISK;
    int64_t start = -1;
    int32_t rc = dcrv_search_registry_file(handles[0], get_u32(desc, kDescDirAu), au, &start);
    if (rc != 0) {
        if (rc != VAV_ERR_CHECKSUM)
            elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    for (uint16_t i = 0; i < n; i++)
        area_starts[i] = start;
    // The result is an index into handles, not a copy number; without an election it stays 0, the
    // first member.
    if (n >= 2 && compare == 1) {
        uint16_t src = 0;
        rc = elect(n, handles, area_starts, copy_of, &src);
        if (rc != 0)
            return rc;
        if (src_index != nullptr)
            *src_index = src;
    }
    // The copy number reported is that of the last member in the list, which for a single disk is
    // its own.
    if (copy_no != nullptr)
        *copy_no = copy_of[n - 1];
    if (version != nullptr)
        *version = VAV_DCRV_DISK_VER;
    if (au_size != nullptr)
        *au_size = au;
    if (seq != nullptr)
        *seq = set_seq;
    return 0;
}

// A lighter test than dcrv_probe_disk: it looks at magic and group and needs a readable descriptor
// sector, but does not compare seal, copy number or paths. gen is filled as soon as the header was
// read, even if the answer is 0; n_copy only with the answer 1.
int32_t vav3_dll_is_dcrv_asmdisk(const char* path, uint32_t* gen, uint16_t* n_copy)
{
    if (path == nullptr || path[0] == '+')
        return 0;
    os_file_handle h = os_file_open_real(path, kOpenData, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        return 0;
    int32_t answer = 0;
    alignas(kSector) uint8_t hdr[kSector];
    alignas(kSector) uint8_t desc[kSector];
    // The minimum size applies to plain files; a raw device is accepted without asking for its
    // size.
    bool looked_at =
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW || os_file_size_in_bytes(h) >= VAV3_DCRV_MIN_FILE;
    if (looked_at && read_at(h, 0, hdr, kSector)) {
        dcrv_hdr_fields f;
        dcrv_hdr_read(hdr, &f);
        if (gen != nullptr)
            *gen = f.gen;
        // With an AU size of 0 the descriptor position would fall on the header itself, so such a
        // disk is answered with 0.
        if (f.au_mib != 0) {
            if (!read_at(h, static_cast<uint64_t>(f.au_mib) * VAV_DCRV_MIB, desc, kSector)) {
                fprintf(stderr, "read file [%s] error\n", path);
            } else if (f.group == VAV_DISK_GROUP_ID && f.magic == VAV_DCRV_MAGIC) {
                if (n_copy != nullptr)
                    *n_copy = get_u16(desc, kDescNCopy);
                answer = 1;
            }
        }
    }
    os_file_close(h);
    return answer;
}

} // extern "C"
