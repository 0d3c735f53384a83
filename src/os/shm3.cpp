// Third-generation host segments: layout with the event area and AU array,
// the mutex modes and the striped mutexes.
#include "os/shm3.h"

#include "errlog/elog.h"
#include "os/shm2.h"
#include "os/shm_seg.h"

using namespace rvi::shm_detail;

namespace {

// Only the mutex functions of modes 0 and 1 use the failure texts here; the striped ones go
// through os_mutex2 and take none.
const seg_texts kTexts = {
    "zvshm3_create: shm created success, shm id %lld\n",
    "zvshm3_attach, success, shm id %lld\n",
    "zvshm3_detach, ret = %d shm id %lld\n",
    "zvshm3_remove, ret = %d, shm id %lld\n",
    "shm3/shm3",
    "zvshm3_mutex_enter failure, errno=%d",
    "zvshm3_mutex_exit failure, errno=%d",
    "zvshm3_mutex_enter_ex failure, errno=%d",
};

// These two words follow the 48 bytes shared with the second generation. Each is written as 32
// bits in an 8-byte slot, so the header ends at 64.
constexpr uint32_t kOffEventOff = 48;
constexpr uint32_t kOffMutexOff = 56;
constexpr uint32_t kHeaderEnd = 64;

// The mutexes sit at a fixed stride in the segment: every process must use
// the same record size, and 101 of them must fit the space kept for them.
static_assert(ZVSHM3_N_MUTEXES * sizeof(os_mutex2) <= ZVSHM3_MUTEX_AREA_SIZE,
              "the striped mutexes must fit the area reserved in the segment");
// Mutex i lies at mutex_off + 48 * i, so the last one, i = 100, ends 4848 bytes into the area.
static_assert(sizeof(os_mutex2) == 48, "the striped mutexes' stride is part of the segment format");

// This registration is separate from the second generation's, so a process can have one segment of
// each registered.
zvshm3** slot()
{
    return global_shm3_sys != nullptr ? &global_shm3_sys->shm : nullptr;
}

// Several fields are aliases: event_first equals event_area, event_rest2 equals event_rest and
// mutex_arr2 equals mutex_arr. Set them together here, or users of one name would see a stale
// address after another attach.
void place(zvshm3* c)
{
    c->hash_tab = c->addr + c->hash_off;
    c->event_area = c->addr + c->event_off;
    c->event_first = c->event_area;
    c->event_rest = c->event_area + ZVSHM3_EVENT_FIRST_SIZE;
    c->event_rest2 = c->event_rest;
    // Offset 0 is the header itself, so it can serve as the mark for a segment without striped
    // mutexes.
    c->mutex_arr = c->mutex_off != 0 ? reinterpret_cast<os_mutex2*>(c->addr + c->mutex_off) : nullptr;
    c->mutex_arr2 = c->mutex_arr;
    c->au_arr = c->addr + c->au_off;
}

// Checking the offset is enough because an attached segment starts on a page boundary, so a
// multiple of 8 gives an 8-byte aligned address.
bool aligned(uint32_t off)
{
    return off % 8 == 0;
}

// As for the second generation: a header another process wrote is checked
// part by part against the real segment before any address is formed.  In
// mode 2 the striped mutexes must be there, or the first enter would use a
// null array.
bool header_fits(zvshm3* c, int64_t real_id, int32_t mode)
{
    if (c->id != real_id)
        return false;
    uint64_t real = seg_real_size(real_id);
    uint64_t size = c->size;
    if (size == 0 || size > real)
        return false;
    if (c->hash_off < kHeaderEnd || !aligned(c->hash_off) || !aligned(c->event_off) || !aligned(c->au_off))
        return false;
    // au_off is compared with size first, so the subtraction cannot wrap. The AU array comes last,
    // which makes this the outer bound for the parts before it.
    if (c->au_off > size || (uint64_t)c->au_count * kRecSize > size - c->au_off)
        return false;
    // Summed in 64 bits, since an event_off near the 32-bit limit would otherwise wrap to a small
    // end and pass the order checks.
    uint64_t event_end = (uint64_t)c->event_off + ZVSHM3_EVENT_AREA_SIZE;
    // The required order is events, mutexes, AU array, with no overlap. A segment that has the
    // mutexes is accepted in the other modes too.
    if (c->mutex_off != 0) {
        if (!aligned(c->mutex_off) || event_end > c->mutex_off ||
            (uint64_t)c->mutex_off + ZVSHM3_MUTEX_AREA_SIZE > c->au_off)
            return false;
    } else if (mode == 2 || event_end > c->au_off) {
        return false;
    }
    // event_off is passed as the table's upper bound, which closes the chain from header to AU
    // array.
    return seg_hash_view(c->addr, c->hash_off, c->event_off, &c->hash_hdr);
}

// The index picks a mutex in shared memory, so every process must compute it identically. Dividing
// by 4 makes neighbours share: for a = 3, each b from 8 to 11 gives v = 2 + 196608 = 196610 and so
// the same stripe. The casts come first, so negative arguments have a defined result, and the
// multiplication wraps, dropping the upper 16 bits of a.
uint32_t stripe(int32_t a, int32_t b)
{
    uint32_t v = ((uint32_t)b / 4) + (uint32_t)a * 65536u;
    return (v ^ HASH_FOLD_MASK) % ZVSHM3_N_MUTEXES;
}

} // namespace

extern "C" {

zvshm3_sys* global_shm3_sys = nullptr;

// The slots start in mode 0, but sema_mutex_inner starts null. zvshm3_ipc_control_fun_set must
// therefore supply the mutex before the first enter or exit, even when mode 0 is wanted.
zvshm3_mutex_get_fn zvshm3_mutex_create_inner = zvshm3_mutex_create_old;
zvshm3_mutex_get_fn zvshm3_mutex_open_inner = zvshm3_mutex_open_old;
zvshm3_mutex_free_fn zvshm3_mutex_free_inner = zvshm3_mutex_free_old;
zvshm3_mutex_lock_fn zvshm3_mutex_enter_inner = zvshm3_mutex_enter_old;
zvshm3_mutex_lock_fn zvshm3_mutex_exit_inner = zvshm3_mutex_exit_old;
os_sema2* sema_mutex_inner = nullptr;
os_mutex2* mutex_arr_inner = nullptr;

int32_t zvshm3_sys_init(void)
{
    return sys_init(global_shm3_sys);
}

void zvshm3_sys_deinit(int32_t remove)
{
    sys_deinit(kTexts, global_shm3_sys, remove);
}

// The mutex mode is not given here. It comes with zvshm3_attach, where the creator decides whether
// room for striped mutexes is kept.
int32_t zvshm3_create(zvshm3* shm, uint32_t key, uint32_t size, uint32_t hash_count, int32_t, int32_t* err_no)
{
    return ctl_get(kTexts, shm, key, size, hash_count, true, err_no, slot());
}

int32_t zvshm3_open(zvshm3* shm, uint32_t key, uint32_t size, int32_t* err_no)
{
    return ctl_get(kTexts, shm, key, size, 0, false, err_no, slot());
}

// For a creator, mutex_mode 2 reserves the striped mutexes' area; for an opener, it demands one.
// The call neither initialises those mutexes nor selects the slots. In mode 2 the caller hands
// shm->mutex_arr to zvshm3_ipc_control_fun_set once this has succeeded.
int32_t zvshm3_attach(zvshm3* shm, void*, int32_t create, int32_t mutex_mode)
{
    shm->addr = static_cast<uint8_t*>(seg_attach(kTexts, shm->id));
    if (shm->addr == nullptr)
        return kErrOpen;
    int32_t rc = zvshm3_set(shm, create, mutex_mode);
    if (rc < 0)
        elog_try_report_zverr(rc, kTexts.src_pos, __LINE__);
    return rc;
}

int32_t zvshm3_set(zvshm3* shm, int32_t create, int32_t mutex_mode)
{
    if (create == 0) {
        // The header read below replaces shm->id, and the real id is needed both for the check and
        // for a later detach or remove.
        int64_t real_id = shm->id;
        zvshm3_get_hdr_info(shm);
        if (!header_fits(shm, real_id, mutex_mode)) {
            shm->id = real_id;
            return kErrOpen;
        }
        place(shm);
        return 0;
    }
    uint32_t n = seg_cells_for(shm->hash_count, shm->size);
    // Unlike the second generation, no gap follows the last cell: the event area starts right
    // where the table ends. The sums are kept in 64 bits so that a large n cannot wrap before the
    // size test.
    uint64_t event_off = (uint64_t)kHashOffset + kHashHdrSize + (uint64_t)n * HASH_CELL_SIZE;
    uint64_t mutex_off = mutex_mode == 2 ? event_off + ZVSHM3_EVENT_AREA_SIZE : 0;
    // Without striped mutexes the AU array moves up to take their place, so its offset depends on
    // the mode. Openers must read it from the header rather than work it out.
    uint64_t au_off = event_off + ZVSHM3_EVENT_AREA_SIZE + (mutex_mode == 2 ? ZVSHM3_MUTEX_AREA_SIZE : 0);
    // au_off is the largest offset, so once it is below the 32-bit size, all three offsets can be
    // narrowed without loss.
    if (n == 0 || (uint64_t)shm->size < au_off + kMinRecRoom)
        return kErrNoMem;
    zvshm3_init_hdr_info(shm->addr, shm->id, shm->size, shm->key, kHashOffset, shm->hash_count,
                         (uint32_t)event_off, (uint32_t)mutex_off, (uint32_t)au_off,
                         (uint32_t)((shm->size - au_off) / kRecSize));
    // Fills the creator's view from the header just written. place must wait for it, because a
    // fresh zvshm3 has no offsets yet.
    zvshm3_get_hdr_info(shm);
    place(shm);
    hash_create_with_space(shm->hash_tab, n);
    // The shared table header has to exist before this process's copy is made, so this comes after
    // hash_create_with_space.
    seg_hash_view(shm->addr, shm->hash_off, shm->event_off, &shm->hash_hdr);
    return 0;
}

int32_t zvshm3_detach(zvshm3* shm)
{
    return ctl_detach(kTexts, shm);
}

int32_t zvshm3_remove(zvshm3* shm)
{
    return seg_remove(kTexts, shm->id);
}

// The words both generations share are the second generation's.
void zvshm3_set_hdr_size(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_size(hdr, v);
}
uint32_t zvshm3_get_hdr_size(const void* hdr)
{
    return zvshm2_get_hdr_size(hdr);
}
void zvshm3_set_hdr_id(void* hdr, int64_t v)
{
    zvshm2_set_hdr_id(hdr, v);
}
int64_t zvshm3_get_hdr_id(const void* hdr)
{
    return zvshm2_get_hdr_id(hdr);
}
void zvshm3_set_hdr_key(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_key(hdr, v);
}
uint32_t zvshm3_get_hdr_key(const void* hdr)
{
    return zvshm2_get_hdr_key(hdr);
}
void zvshm3_set_hdr_hash_tab_offset(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_hash_tab_offset(hdr, v);
}
uint32_t zvshm3_get_hdr_hash_tab_offset(const void* hdr)
{
    return zvshm2_get_hdr_hash_tab_offset(hdr);
}
void zvshm3_set_hdr_hash_tab_size(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_hash_tab_size(hdr, v);
}
uint32_t zvshm3_get_hdr_hash_tab_size(const void* hdr)
{
    return zvshm2_get_hdr_hash_tab_size(hdr);
}
// The AU array's offset and count occupy the words that hold the extent array's in the second
// generation.
void zvshm3_set_hdr_au_arr_offset(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_extent_arr_offset(hdr, v);
}
uint32_t zvshm3_get_hdr_au_arr_offset(const void* hdr)
{
    return zvshm2_get_hdr_extent_arr_offset(hdr);
}
// A number of records, not bytes.
void zvshm3_set_hdr_au_arr_size(void* hdr, uint32_t v)
{
    zvshm2_set_hdr_extent_arr_size(hdr, v);
}
uint32_t zvshm3_get_hdr_au_arr_size(const void* hdr)
{
    return zvshm2_get_hdr_extent_arr_size(hdr);
}
void zvshm3_set_hdr_base(void* hdr, uint64_t v)
{
    zvshm2_set_hdr_base(hdr, v);
}
uint64_t zvshm3_get_hdr_base(const void* hdr)
{
    return zvshm2_get_hdr_base(hdr);
}
void zvshm3_set_hdr_group_version(void* hdr, uint64_t v)
{
    zvshm2_set_hdr_group_version(hdr, v);
}
uint64_t zvshm3_get_hdr_group_version(const void* hdr)
{
    return zvshm2_get_hdr_group_version(hdr);
}
void zvshm3_set_event_arr_offset(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffEventOff, v);
}
// 0 records that the segment has no striped mutexes, and openers in mode 2 then refuse it.
void zvshm3_set_mutex_arr_offset(void* hdr, uint32_t v)
{
    put_u32(hdr, kOffMutexOff, v);
}
uint32_t zvshm3_get_hdr_event_arr_offset(const void* hdr)
{
    return get_u32(hdr, kOffEventOff);
}
uint32_t zvshm3_get_hdr_mutex_arr_offset(const void* hdr)
{
    return get_u32(hdr, kOffMutexOff);
}

// The AU values go in as the extent array's, and the second generation's call also records hdr as
// the base and starts the group version at 1. hdr must therefore be the creator's attach address.
void zvshm3_init_hdr_info(void* hdr, int64_t id, uint32_t size, uint32_t key, uint32_t hash_off,
                          uint32_t hash_count, uint32_t event_off, uint32_t mutex_off, uint32_t au_off,
                          uint32_t au_count)
{
    zvshm2_init_hdr_info(hdr, id, size, key, hash_off, hash_count, au_off, au_count);
    zvshm3_set_event_arr_offset(hdr, event_off);
    zvshm3_set_mutex_arr_offset(hdr, mutex_off);
}

// Takes the header's word for everything, id included. zvshm3_set saves the real id before this
// call and checks the result after it.
void zvshm3_get_hdr_info(zvshm3* shm)
{
    const uint8_t* h = shm->addr;
    shm->size = zvshm3_get_hdr_size(h);
    shm->id = zvshm3_get_hdr_id(h);
    shm->hash_off = zvshm3_get_hdr_hash_tab_offset(h);
    shm->hash_count = zvshm3_get_hdr_hash_tab_size(h);
    shm->event_off = zvshm3_get_hdr_event_arr_offset(h);
    shm->mutex_off = zvshm3_get_hdr_mutex_arr_offset(h);
    shm->au_off = zvshm3_get_hdr_au_arr_offset(h);
    shm->au_count = zvshm3_get_hdr_au_arr_size(h);
    shm->key = zvshm3_get_hdr_key(h);
    shm->base = zvshm3_get_hdr_base(h);
    shm->group_version = zvshm3_get_hdr_group_version(h);
}

uint64_t zvshm3_get_group_version(void)
{
    return group_version(global_shm3_sys);
}

void zvshm3_inc_group_version(void)
{
    group_version_inc(global_shm3_sys);
}

uint32_t zvshm3_sema_key_get(const char* path, uint32_t key)
{
    return mutex_key(path, key);
}

// Mode 2 leaves these slots empty: there is no mutex record to make, open or
// free, so the calls do nothing rather than call through a null slot.
int32_t zvshm3_mutex_create(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    // In mode 2 the 0 means nothing was done: m and *err_no are left as they were, so a caller
    // must not rely on their contents.
    return zvshm3_mutex_create_inner != nullptr ? zvshm3_mutex_create_inner(m, path, key, err_no) : 0;
}

int32_t zvshm3_mutex_open(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return zvshm3_mutex_open_inner != nullptr ? zvshm3_mutex_open_inner(m, path, key, err_no) : 0;
}

int32_t zvshm3_mutex_free(os_sema2* m)
{
    return zvshm3_mutex_free_inner != nullptr ? zvshm3_mutex_free_inner(m) : 0;
}

// The lock comes from the process-wide pointers, not from the caller. In modes 0 and 1, a and b
// are ignored and there is one lock for everything; in mode 2 they choose a stripe, and a = -1
// takes them all.
void zvshm3_mutex_enter(int32_t a, int32_t b)
{
    zvshm3_mutex_enter_inner(sema_mutex_inner, mutex_arr_inner, a, b);
}

// Pass the same a and b as on enter. In mode 2 a pair from another stripe would release a mutex
// the caller does not hold.
void zvshm3_mutex_exit(int32_t a, int32_t b)
{
    zvshm3_mutex_exit_inner(sema_mutex_inner, mutex_arr_inner, a, b);
}

int32_t zvshm3_mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_create_old(m, path, key, err_no);
}

int32_t zvshm3_mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_open_old(m, path, key, err_no);
}

int32_t zvshm3_mutex_free_old(os_sema2* m)
{
    return mutex_free_old(m);
}
// The unnamed parameters are there only to match the slot type, which the striped variants share.
void zvshm3_mutex_enter_old(os_sema2* m, os_mutex2*, int32_t, int32_t)
{
    mutex_enter_old(kTexts, m);
}
void zvshm3_mutex_exit_old(os_sema2* m, os_mutex2*, int32_t, int32_t)
{
    mutex_exit_old(kTexts, m);
}

int32_t zvshm3_mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_create_ex(m, path, key, err_no);
}

int32_t zvshm3_mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return mutex_open_ex(m, path, key, err_no);
}

int32_t zvshm3_mutex_free_ex(os_sema2* m)
{
    return mutex_free_ex(m);
}
void zvshm3_mutex_enter_ex(os_sema2* m, os_mutex2*, int32_t, int32_t)
{
    mutex_enter_ex(kTexts, m);
}
void zvshm3_mutex_exit_ex(os_sema2* m, os_mutex2*, int32_t, int32_t)
{
    mutex_exit_ex(kTexts, m);
}

// os_mutex2_enter/exit are the striped mutexes' steps exactly: a dead owner
// is taken over (logged), any other failure halts, the owner word is -1.
// Taking all of them in index order keeps two such callers from deadlocking.
void zvshm3_mutex_enter_ex2(os_sema2*, os_mutex2* arr, int32_t a, int32_t b)
{
    // -1 is reserved as the request for the whole array, so it cannot serve as an ordinary value
    // of a. The index order protects only callers that hold no stripe yet when they ask.
    if (a == -1) {
        for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
            os_mutex2_enter(&arr[i]);
        return;
    }
    os_mutex2_enter(&arr[stripe(a, b)]);
}

void zvshm3_mutex_exit_ex2(os_sema2*, os_mutex2* arr, int32_t a, int32_t b)
{
    // Must mirror the enter: after an enter with a = -1, an exit with another a would release one
    // mutex and leave 100 held. The order of release does not matter for deadlock.
    if (a == -1) {
        for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
            os_mutex2_exit(&arr[i]);
        return;
    }
    os_mutex2_exit(&arr[stripe(a, b)]);
}

// Stores the pointers without copying what they point to, so m or arr must outlive the locking.
// arr is an address in this process and has to be set again after a new attach. The globals are
// written without a lock, so no thread may be between enter and exit meanwhile.
void zvshm3_ipc_control_fun_set(int32_t type, os_sema2* m, os_mutex2* arr)
{
    switch (type) {
    case 0:
    case 1: {
        bool ex = type == 1;
        zvshm3_mutex_create_inner = ex ? zvshm3_mutex_create_ex : zvshm3_mutex_create_old;
        zvshm3_mutex_open_inner = ex ? zvshm3_mutex_open_ex : zvshm3_mutex_open_old;
        zvshm3_mutex_free_inner = ex ? zvshm3_mutex_free_ex : zvshm3_mutex_free_old;
        zvshm3_mutex_enter_inner = ex ? zvshm3_mutex_enter_ex : zvshm3_mutex_enter_old;
        zvshm3_mutex_exit_inner = ex ? zvshm3_mutex_exit_ex : zvshm3_mutex_exit_old;
        // Modes 0 and 1 use m and ignore arr; clearing the other pointer keeps no stale array
        // address around.
        sema_mutex_inner = m;
        mutex_arr_inner = nullptr;
        break;
    }
    case 2:
        // The null slots are what the create, open and free calls test for. Enter and exit are
        // filled in every mode, so they are called untested.
        zvshm3_mutex_create_inner = nullptr;
        zvshm3_mutex_open_inner = nullptr;
        zvshm3_mutex_free_inner = nullptr;
        zvshm3_mutex_enter_inner = zvshm3_mutex_enter_ex2;
        zvshm3_mutex_exit_inner = zvshm3_mutex_exit_ex2;
        sema_mutex_inner = nullptr;
        mutex_arr_inner = arr;
        break;
    // An unknown type changes nothing, and the previous mode stays in force.
    default:
        break;
    }
}

// Splits the three lowest bits into separate 0 or 1 bytes and ignores higher ones: flag 6 gives 0,
// 1, 1, and flag 13 gives 1, 0, 1. All three pointers are written, so none may be null.
void shm3_au_flag_decode(uint32_t flag, uint8_t* bit0, uint8_t* bit1, uint8_t* bit2)
{
    *bit0 = (uint8_t)(flag & 1);
    *bit1 = (uint8_t)((flag >> 1) & 1);
    *bit2 = (uint8_t)((flag >> 2) & 1);
}

} // extern "C"
