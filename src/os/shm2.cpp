// Second-generation host segments: layout, header and the mutex slots.
#include "os/shm2.h"

#include "errlog/elog.h"
#include "os/shm_seg.h"

using namespace rvi::shm_detail;

namespace {

// The strings are matched to the members of seg_texts by position, so a swapped pair would still
// compile and log the wrong text.
const seg_texts kTexts = {
    "zvshm2_create: shm created success, shm id %lld\n",
    "zvshm2_attach, success, shm id %lld\n",
    "zvshm2_detach, ret = %d shm id %lld\n",
    "zvshm2_remove, ret = %d, shm id %lld\n",
    "shm/shm2",
    "zvshm2_mutex_enter failure, errno=%d",
    "zvshm2_mutex_exit failure, errno=%d",
    "zvshm2_mutex_enter_ex failure, errno=%d",
};

// The extent array starts 8 bytes after the last cell.
constexpr uint32_t kExtGap = 8;

// Gives ctl_get the place to register a segment, or null while global_shm2_sys is unset.
zvshm2** slot()
{
    return global_shm2_sys != nullptr ? &global_shm2_sys->shm : nullptr;
}

// Turns offsets into addresses valid in this process only. Nothing is checked here, so the offsets
// must have passed header_fits or come from the creator's own layout.
void place(zvshm2* c)
{
    c->hash_tab = c->addr + c->hash_off;
    c->ext_arr = c->addr + c->ext_off;
}

// A header another process wrote is outside input: every part must lie in
// the segment, in order, before an address is formed from it.  A creator
// that died half-way leaves a header that fails here.  The id must be the
// real one too: detach and remove go by it.
bool header_fits(zvshm2* c, int64_t real_id)
{
    if (c->id != real_id)
        return false;
    uint64_t real = seg_real_size(real_id);
    uint64_t size = c->size;
    // A stated size below the real one is accepted, since the later checks measure against the
    // stated size.
    if (size == 0 || size > real)
        return false;
    // The first 48 bytes hold the header. ext_off <= size must be settled here, or the unsigned
    // size - ext_off below would wrap to a huge value.
    if (c->hash_off < 48 || c->hash_off % 8 != 0 || c->ext_off % 8 != 0 || c->ext_off > size)
        return false;
    // The product needs 64 bits: with 64-byte records, a count of 67108865 gives 4294967360, which
    // would shrink to 64 in 32 bits and pass.
    if ((uint64_t)c->ext_count * kRecSize > size - c->ext_off)
        return false;
    // ext_off is passed as the table's upper bound, and the same call fills hash_hdr, the copy
    // this process works through.
    return seg_hash_view(c->addr, c->hash_off, c->ext_off, &c->hash_hdr);
}

} // namespace

extern "C" {

zvshm2_sys* global_shm2_sys = nullptr;

// The slots start on the _old variants, so a process that never calls zvshm2_ipc_control_fun_set
// uses the System V semaphore.
zvshm2_mutex_get_fn zvshm2_mutex_create_inner = zvshm2_mutex_create_old;
zvshm2_mutex_get_fn zvshm2_mutex_open_inner = zvshm2_mutex_open_old;
zvshm2_mutex_free_fn zvshm2_mutex_free_inner = zvshm2_mutex_free_old;
zvshm2_mutex_lock_fn zvshm2_mutex_enter_inner = zvshm2_mutex_enter_old;
zvshm2_mutex_lock_fn zvshm2_mutex_exit_inner = zvshm2_mutex_exit_old;

int32_t zvshm2_sys_init(void)
{
    return sys_init(global_shm2_sys);
}

void zvshm2_sys_deinit(int32_t remove)
{
    sys_deinit(kTexts, global_shm2_sys, remove);
}

// The layout is not written until zvshm2_attach is called with a non-zero create on the same
// zvshm2, whose size, key and hash_count it then uses.
int32_t zvshm2_create(zvshm2* shm, uint32_t key, uint32_t size, uint32_t hash_count, int32_t, int32_t* err_no)
{
    return ctl_get(kTexts, shm, key, size, hash_count, true, err_no, slot());
}

int32_t zvshm2_open(zvshm2* shm, uint32_t key, uint32_t size, int32_t* err_no)
{
    return ctl_get(kTexts, shm, key, size, 0, false, err_no, slot());
}

// The second argument is ignored, so no caller can ask for an address. If zvshm2_set fails, the
// segment stays attached and addr stays set, which leaves the detach to the caller.
int32_t zvshm2_attach(zvshm2* shm, void*, int32_t create)
{
    shm->addr = static_cast<uint8_t*>(seg_attach(kTexts, shm->id));
    if (shm->addr == nullptr)
        return kErrOpen;
    int32_t rc = zvshm2_set(shm, create);
    if (rc < 0)
        elog_try_report_zverr(rc, kTexts.src_pos, __LINE__);
    return rc;
}

int32_t zvshm2_set(zvshm2* shm, int32_t create)
{
    if (create == 0) {
        // Saved first because zvshm2_get_hdr_info overwrites shm->id with whatever the header
        // says.
        int64_t real_id = shm->id;
        zvshm2_get_hdr_info(shm);
        if (!header_fits(shm, real_id)) {
            // Only the id is put back. The other header fields keep the refused values, and
            // hash_tab and ext_arr are not updated.
            shm->id = real_id;
            return kErrOpen;
        }
        place(shm);
        return 0;
    }
    uint32_t n = seg_cells_for(shm->hash_count, shm->size);
    // 261 cells stand for everything before the first cell plus the 8-byte gap, as the assertion
    // below proves. With n = 1000 the extent array starts 1261 cells into the segment.
    uint64_t ext_off = ((uint64_t)n + 261) * HASH_CELL_SIZE;
    // Passing this test also means ext_off is below a 32-bit size, so the narrowing casts below
    // lose nothing.
    if (n == 0 || (uint64_t)shm->size < ext_off + kMinRecRoom)
        return kErrNoMem;
    static_assert(kHashOffset + kHashHdrSize + kExtGap == 261 * HASH_CELL_SIZE, "extent array placement");
    // The extent count is rounded down: 1000 bytes left give 15 records of 64 bytes, and the last
    // 40 bytes stay unused.
    zvshm2_init_hdr_info(shm->addr, shm->id, shm->size, shm->key, kHashOffset, shm->hash_count,
                         (uint32_t)ext_off, (uint32_t)((shm->size - ext_off) / kRecSize));
    // Reading the header back fills the creator's offsets, base and group version just as an
    // opener gets them. It must precede place, which needs the offsets.
    zvshm2_get_hdr_info(shm);
    place(shm);
    hash_create_with_space(shm->hash_tab, n);
    // This must follow hash_create_with_space, which writes the shared table header that hash_hdr
    // is taken from.
    seg_hash_view(shm->addr, shm->hash_off, shm->ext_off, &shm->hash_hdr);
    return 0;
}

int32_t zvshm2_detach(zvshm2* shm)
{
    return ctl_detach(kTexts, shm);
}

// Goes by shm->id alone, so the segment need not be attached.
int32_t zvshm2_remove(zvshm2* shm)
{
    return seg_remove(kTexts, shm->id);
}

void zvshm2_set_hdr_size(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffSize, v);
}
uint32_t zvshm2_get_hdr_size(const void* hdr)
{
    return get_u32(hdr, kOffSize);
}
void zvshm2_set_hdr_id(void* hdr, int64_t v)
{
    put_u64(hdr, kOffId, (uint64_t)v);
}
int64_t zvshm2_get_hdr_id(const void* hdr)
{
    return (int64_t)get_u64(hdr, kOffId);
}
void zvshm2_set_hdr_key(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffKey, v);
}
uint32_t zvshm2_get_hdr_key(const void* hdr)
{
    return get_u32(hdr, kOffKey);
}
void zvshm2_set_hdr_hash_tab_offset(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffHashOff, v);
}
uint32_t zvshm2_get_hdr_hash_tab_offset(const void* hdr)
{
    return get_u32(hdr, kOffHashOff);
}
// Holds the number of entries requested, not bytes and not the number of cells laid out.
void zvshm2_set_hdr_hash_tab_size(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffHashCount, v);
}
uint32_t zvshm2_get_hdr_hash_tab_size(const void* hdr)
{
    return get_u32(hdr, kOffHashCount);
}
void zvshm2_set_hdr_extent_arr_offset(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffArrOff, v);
}
uint32_t zvshm2_get_hdr_extent_arr_offset(const void* hdr)
{
    return get_u32(hdr, kOffArrOff);
}
void zvshm2_set_hdr_extent_arr_size(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffArrCount, v);
}
uint32_t zvshm2_get_hdr_extent_arr_size(const void* hdr)
{
    return get_u32(hdr, kOffArrCount);
}
void zvshm2_set_hdr_base(void* hdr, uint64_t v)
{
    put_u64(hdr, kOffBase, v);
}
uint64_t zvshm2_get_hdr_base(const void* hdr)
{
    return get_u64(hdr, kOffBase);
}
void zvshm2_set_hdr_group_version(void* hdr, uint64_t v)
{
    put_u64(hdr, kOffGroupVersion, v);
}
uint64_t zvshm2_get_hdr_group_version(const void* hdr)
{
    return get_u64(hdr, kOffGroupVersion);
}

void zvshm2_init_hdr_info(void* hdr, int64_t id, uint32_t size, uint32_t key, uint32_t hash_off,
                          uint32_t hash_count, uint32_t ext_off, uint32_t ext_count)
{
    zvshm2_set_hdr_size(hdr, size);
    zvshm2_set_hdr_id(hdr, id);
    zvshm2_set_hdr_hash_tab_offset(hdr, hash_off);
    zvshm2_set_hdr_hash_tab_size(hdr, hash_count);
    zvshm2_set_hdr_extent_arr_offset(hdr, ext_off);
    zvshm2_set_hdr_extent_arr_size(hdr, ext_count);
    zvshm2_set_hdr_key(hdr, key);
    // hdr must be the creator's attach address. A stored pointer p is then found elsewhere at p -
    // base + addr: with base 0x7000 and addr 0x9000, 0x7040 becomes 0x9040.
    zvshm2_set_hdr_base(hdr, (uint64_t)(uintptr_t)hdr);
    // Starting at 1 keeps a fresh segment distinct from the 0 returned when none is registered.
    zvshm2_set_hdr_group_version(hdr, 1);
}

// Needs addr set, and copies the header unchecked, id included. An opener must therefore run
// header_fits before using any offset.
void zvshm2_get_hdr_info(zvshm2* shm)
{
    const uint8_t* h = shm->addr;
    shm->size = zvshm2_get_hdr_size(h);
    shm->id = zvshm2_get_hdr_id(h);
    shm->hash_off = zvshm2_get_hdr_hash_tab_offset(h);
    shm->hash_count = zvshm2_get_hdr_hash_tab_size(h);
    shm->ext_off = zvshm2_get_hdr_extent_arr_offset(h);
    shm->ext_count = zvshm2_get_hdr_extent_arr_size(h);
    shm->key = zvshm2_get_hdr_key(h);
    shm->base = zvshm2_get_hdr_base(h);
    shm->group_version = zvshm2_get_hdr_group_version(h);
}

uint64_t zvshm2_get_group_version(void)
{
    return group_version(global_shm2_sys);
}

void zvshm2_inc_group_version(void)
{
    group_version_inc(global_shm2_sys);
}

uint32_t zvshm2_sema_key_get(const char* path, uint32_t key)
{
    return mutex_key(path, key);
}

// Both settings of zvshm2_ipc_control_fun_set fill every slot, so these forwarding calls make no
// null test.
int32_t zvshm2_mutex_create(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return zvshm2_mutex_create_inner(m, path, key, err_no);
}

int32_t zvshm2_mutex_open(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return zvshm2_mutex_open_inner(m, path, key, err_no);
}

int32_t zvshm2_mutex_free(os_sema2* m)
{
    return zvshm2_mutex_free_inner(m);
}
void zvshm2_mutex_enter(os_sema2* m)
{
    zvshm2_mutex_enter_inner(m);
}
void zvshm2_mutex_exit(os_sema2* m)
{
    zvshm2_mutex_exit_inner(m);
}

int32_t zvshm2_mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_create_old(m, path, key, err_no);
}

int32_t zvshm2_mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_open_old(m, path, key, err_no);
}

int32_t zvshm2_mutex_free_old(os_sema2* m)
{
    return mutex_free_old(m);
}
void zvshm2_mutex_enter_old(os_sema2* m)
{
    mutex_enter_old(kTexts, m);
}
void zvshm2_mutex_exit_old(os_sema2* m)
{
    mutex_exit_old(kTexts, m);
}

int32_t zvshm2_mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_create_ex(m, path, key, err_no);
}

int32_t zvshm2_mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_open_ex(m, path, key, err_no);
}

int32_t zvshm2_mutex_free_ex(os_sema2* m)
{
    return mutex_free_ex(m);
}
void zvshm2_mutex_enter_ex(os_sema2* m)
{
    mutex_enter_ex(kTexts, m);
}
void zvshm2_mutex_exit_ex(os_sema2* m)
{
    mutex_exit_ex(kTexts, m);
}

// The five slots change together because an os_sema2 made by one family cannot be used by the
// other: _old works on the semaphore, _ex on the mutex in shared memory. Choose before the first
// create or open.
void zvshm2_ipc_control_fun_set(int32_t flag)
{
    bool ex = flag != 0;
    zvshm2_mutex_create_inner = ex ? zvshm2_mutex_create_ex : zvshm2_mutex_create_old;
    zvshm2_mutex_open_inner = ex ? zvshm2_mutex_open_ex : zvshm2_mutex_open_old;
    zvshm2_mutex_free_inner = ex ? zvshm2_mutex_free_ex : zvshm2_mutex_free_old;
    zvshm2_mutex_enter_inner = ex ? zvshm2_mutex_enter_ex : zvshm2_mutex_enter_old;
    zvshm2_mutex_exit_inner = ex ? zvshm2_mutex_exit_ex : zvshm2_mutex_exit_old;
}

} // extern "C"
