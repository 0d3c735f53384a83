/* Queries over the archive destinations for the host: counts, finds, copies of the global
 * values, and the path and instance lists that the archiving threads serve. */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "compconf/arch_cfg_internal.h"
#include "errlog/elog.h"
#include "mem/mem2_pool.h"
#include "os/atomic.h"
#include "params/ini_mail.h"
#include "params/ini_page.h"

#include <string.h>
#include <strings.h>

namespace {

using rvi::compconf::copy_bounded;

// The size is narrowed to 32 bits for mem_malloc_ex, so a request must fit in a uint32_t. The file
// and line handed over are those of this helper, so allocations made through it share one call
// site.
void* take(void* mem, size_t n)
{
    return mem_malloc_ex(mem, static_cast<uint32_t>(n), __FILE__, __LINE__);
}

// The list holds untyped pointers, so the node type must be the one already used for that list:
// the old tail is cast to Node and written through. Only next and prev of the node are set here;
// its other fields are the caller's.
template <typename Node> void append(arch_node_list* list, Node* node)
{
    node->next = nullptr;
    node->prev = static_cast<Node*>(list->last);
    // A null tail is what marks the list as empty, so both list pointers must be null before the
    // first append. The builders below reset the list for that reason.
    if (list->last != nullptr)
        static_cast<Node*>(list->last)->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
}

/* A local-and-remote node with its separately allocated texts; null when out of memory. */
arch_path_node* make_path_node(void* mem, const char* path, const char* name, bool with_name)
{
    arch_path_node* node = static_cast<arch_path_node*>(take(mem, sizeof(arch_path_node)));
    if (node == nullptr)
        return nullptr;
    // Zeroing leaves name null when with_name is false, and arch_cfg_free_dest_list tests for that
    // null before it frees a name.
    memset(node, 0, sizeof *node);
    node->path = static_cast<char*>(take(mem, ARCH_DEST_MAX + 1));
    if (node->path == nullptr) {
        mem_free(mem, node);
        return nullptr;
    }
    copy_bounded(node->path, path, ARCH_DEST_MAX);
    if (with_name) {
        node->name = static_cast<char*>(take(mem, ARCH_NAME_MAX + 1));
        if (node->name == nullptr) {
            // The node is on no list yet, so arch_cfg_free_dest_list would not reach it. What this
            // call has allocated must be given back here.
            mem_free(mem, node->path);
            mem_free(mem, node);
            return nullptr;
        }
        copy_bounded(node->name, name, ARCH_NAME_MAX);
    }
    return node;
}

} // namespace

extern "C" {

// Counts by walking the list and takes no lock itself. arch_cfg_add_learner_or_raft calls it with
// the lock held, so that the count and the link that follows rest on the same state of the list.
int32_t arch_cfg_get_cnt_by_type(uint16_t type)
{
    int32_t n = 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == type)
            n++;
    }
    return n;
}

int32_t arch_cfg_get_local_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_LOCAL);
}

int32_t arch_cfg_get_realtime_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_REALTIME);
}

int32_t arch_cfg_get_sync_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_SYNC);
}

int32_t arch_cfg_get_async_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_ASYNC);
}

int32_t arch_cfg_get_timely_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_TIMELY);
}

int32_t arch_cfg_get_remote_cnt(void)
{
    return arch_cfg_get_cnt_by_type(ARCH_TYPE_REMOTE);
}

// Returns the stored counter, not a fresh count of the RAFT destinations. arch_cfg_set_raft_cnt,
// arch_cfg_change_to_new and arch_delete_raft_info write it, and the atomic read lets this be
// called without the lock.
int32_t arch_cfg_get_raft_cnt(void)
{
    return os_interlock_read(&arch_cfg_sys.raft_count);
}

// arch_cfg_change_learner_to_raft clears this flag when this instance is among the names it is
// given.
int32_t arch_cfg_check_self_is_learner(void)
{
    return os_interlock_read(&arch_cfg_sys.raft_learner);
}

// The value may still be ARCH_UNSET_255 before a validation has run. Validation sets it to 0 with
// REALTIME destinations, to 1 with TIMELY ones and to 0 in the remaining cases.
uint32_t arch_cfg_get_wait_apply(void)
{
    return arch_cfg_sys.wait_apply;
}

// 0 stands for not configured: clear_settings stores it, and check_consensus_settings refuses it.
uint32_t arch_cfg_sys_get_raft_hb_interval(void)
{
    return arch_cfg_sys.raft_hb_interval;
}

// Either pointer may be null. The striping is also the return value, so a caller that needs
// nothing else can pass null twice.
uint16_t arch_cfg_get_asm_mirror_striping(uint8_t* mirror, uint16_t* striping)
{
    if (mirror != nullptr)
        *mirror = arch_cfg_sys.asm_mirror;
    if (striping != nullptr)
        *striping = arch_cfg_sys.asm_striping;
    return arch_cfg_sys.asm_striping;
}

int32_t arch_cfg_has_local_or_sync(void)
{
    arch_cfg_sys_enter();
    int32_t found = 0;
    // The test of found in the loop condition ends the walk at the first match, so the lock is
    // released in one place below.
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr && found == 0; a = a->next)
        found = a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_SYNC ? 1 : 0;
    arch_cfg_sys_exit();
    return found;
}

// A REALTIME, ASYNC or TIMELY destination counts as a cluster once it names more than one
// instance: three names give 1, a single name gives 0. While the configuration is not active the
// list is not looked at.
int32_t arch_cfg_has_qsc_arch_dest(void)
{
    if (arch_cfg_sys.active != 1)
        return 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if ((a->type == ARCH_TYPE_REALTIME || a->type == ARCH_TYPE_ASYNC || a->type == ARCH_TYPE_TIMELY) &&
            a->inst_count > 1)
            return 1;
    }
    return 0;
}

// The texts are literals, so the caller must not free them. A status above 2 gives UNKNOWN.
const char* arch_get_name_by_status(uint8_t status)
{
    switch (status) {
    case 0:
        return "VALID";
    case 1:
        return "INVALID";
    case 2:
        return "ASYNC_SEND";
    default:
        return "UNKNOWN";
    }
}

const char* arch_cfg_get_stat_str(uint8_t status)
{
    return arch_get_name_by_status(status);
}

// The result points into the live list and is not a copy. The lock is already released on return,
// so the pointer holds only as long as that destination is not removed.
arch_cfg* arch_cfg_find_by_dest_low(const char* text)
{
    arch_cfg_sys_enter();
    arch_cfg* a = arch_cfg_find_by_dest_low_without_enter(nullptr, text);
    arch_cfg_sys_exit();
    return a;
}

// Looks for the text as a whole first and then for the instance names cut out of it one by one,
// returning the first hit. A text that names several instances is thus found through a destination
// of one of them.
arch_cfg* arch_cfg_find_by_dest(const char* text, int32_t subscribe)
{
    // The text plays no part in this case, so it may be null; the null test comes after.
    if (subscribe == 1)
        return arch_cfg_find_subscribe();
    if (text == nullptr)
        return nullptr;
    arch_cfg* a = arch_cfg_find_by_dest_low(text);
    if (a != nullptr)
        return a;
    const char* cursor = text;
    char part[ARCH_NAME_MAX + 1];
    for (int i = 0; i < ARCH_INST_NAMES && cursor != nullptr; i++) {
        // The cursor is passed by address to be moved on, and a null cursor ends the loop. A
        // negative result gives up the whole search, also for names further on in the text.
        if (arch_cfg_calc_next_inst_dest(&cursor, part) < 0)
            return nullptr;
        a = arch_cfg_find_by_dest_low(part);
        if (a != nullptr)
            return a;
    }
    return nullptr;
}

// For callers that already hold the lock; arch_cfg_find_subscribe is the form that takes it.
// Returning the first match is enough, because validation refuses more than one SUBSCRIBE
// destination.
arch_cfg* arch_cfg_find_subscribe_without_enter(void)
{
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_SUBSCRIBE)
            return a;
    }
    return nullptr;
}

arch_cfg* arch_cfg_find_subscribe(void)
{
    arch_cfg_sys_enter();
    arch_cfg* a = arch_cfg_find_subscribe_without_enter();
    arch_cfg_sys_exit();
    return a;
}

// The type is tested before the name because timer_or_inst_name has two uses: for a REMOTE
// destination it is an instance name, for ASYNC and SUBSCRIBE a timer name. The comparison ignores
// case.
arch_cfg* arch_cfg_find_remote_by_inst_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_REMOTE && utl_ascii_casecmp(a->timer_or_inst_name, name) == 0)
            return a;
    }
    return nullptr;
}

arch_cfg* arch_cfg_find_remote_by_mal_seqno(uint16_t seqno)
{
    if (arch_cfg_sys.active != 1)
        return nullptr;
    // A null name from the mail configuration needs no test here, since the callee answers null
    // for it.
    return arch_cfg_find_remote_by_inst_name(mal_cfg_get_inst_name_by_site(seqno));
}

uint16_t arch_cfg_find_dest_id_by_name(const char* name)
{
    if (name == nullptr)
        return ARCH_UNSET_U16;
    // This instance is not on the list, as check_each refuses a destination that names it, so its
    // id comes from the settings. After clear_settings that id is ARCH_UNSET_U16, the same answer
    // as for an unknown name.
    if (rvi::compconf::arch_is_self(name))
        return static_cast<uint16_t>(arch_cfg_sys.raft_self_id & 0xFFFF);
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if ((a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER) &&
            utl_ascii_casecmp(a->dest_text, name) == 0)
            return a->dest_id;
    }
    return ARCH_UNSET_U16;
}

// All values are copied under one hold of the lock, so they belong together. With an inactive
// configuration just *active is written, so the caller must test it before reading the others.
// None of the pointers may be null.
void arch_cfg_sys_get_info(uint32_t* active, uint16_t* dest_count, uint32_t* wait_apply,
                           uint16_t* cfg_changing, uint8_t* raft_self_id, char* xmal_ip, uint16_t* xmal_port,
                           uint32_t* xmal_hb_interval, uint32_t* raft_hb_interval,
                           uint32_t* raft_vote_interval, uint16_t* raft_count, uint32_t* reserve_time,
                           uint32_t* local_share, uint32_t* local_share_check, uint32_t* raft_learner,
                           uint8_t* asm_mirror, uint16_t* asm_striping, uint16_t* self_center_id)
{
    arch_cfg_sys_enter();
    const arch_cfg_sys_t& s = arch_cfg_sys;
    if (s.active == 0) {
        *active = 0;
        arch_cfg_sys_exit();
        return;
    }
    *active = 1;
    *dest_count = static_cast<uint16_t>(s.dest_count);
    *wait_apply = s.wait_apply;
    *cfg_changing = s.cfg_changing;
    *raft_self_id = static_cast<uint8_t>(s.raft_self_id & 0xFF);
    // At most ARCH_IP_MAX + 1 characters and one more byte are copied, so the caller's buffer
    // needs room for ARCH_IP_MAX + 2 bytes.
    memcpy(xmal_ip, s.xmal_ip, strnlen(s.xmal_ip, ARCH_IP_MAX + 1) + 1);
    *xmal_port = s.xmal_port;
    *xmal_hb_interval = s.xmal_hb_interval;
    *raft_hb_interval = s.raft_hb_interval;
    *raft_vote_interval = static_cast<uint32_t>(os_interlock_read(&arch_cfg_sys.raft_vote_interval));
    *raft_count = static_cast<uint16_t>(os_interlock_read(&arch_cfg_sys.raft_count));
    *reserve_time = s.reserve_time;
    *local_share = s.local_share;
    *local_share_check = s.local_share_check;
    *raft_learner = static_cast<uint32_t>(os_interlock_read(&arch_cfg_sys.raft_learner));
    *asm_mirror = s.asm_mirror;
    *asm_striping = s.asm_striping;
    *self_center_id = s.self_center_id;
    arch_cfg_sys_exit();
}

// The remote argument must match the builder of the list: 1 for arch_cfg_get_all_remote_dest,
// another value for arch_cfg_get_all_local_and_remote_dest. With the wrong one the nodes are cast
// to the wrong type. The list itself is not freed but left empty, so a second call does nothing.
void arch_cfg_free_dest_list(void* mem, arch_node_list* list, int32_t remote)
{
    if (list == nullptr)
        return;
    void* node = list->first;
    while (node != nullptr) {
        void* next;
        if (remote == 1) {
            // The link is read before the node is freed. A remote node carries its texts inside
            // itself, so it has nothing else to free.
            next = static_cast<arch_remote_node*>(node)->next;
        } else {
            arch_path_node* p = static_cast<arch_path_node*>(node);
            next = p->next;
            mem_free(mem, p->path);
            if (p->name != nullptr)
                mem_free(mem, p->name);
        }
        mem_free(mem, node);
        node = next;
    }
    list->count = 0;
    list->first = nullptr;
    list->last = nullptr;
}

// Takes no lock, so the caller must keep the list from changing. The old content of the output
// list is overwritten, not freed. No REMOTE destination gives 0 and an empty list; a failed
// allocation frees what was gathered so far.
int32_t arch_cfg_get_all_remote_dest(void* mem, arch_node_list* list)
{
    *list = arch_node_list{0, nullptr, nullptr};
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type != ARCH_TYPE_REMOTE)
            continue;
        arch_remote_node* node = static_cast<arch_remote_node*>(take(mem, sizeof(arch_remote_node)));
        if (node == nullptr) {
            arch_cfg_free_dest_list(mem, list, 1);
            return ARCH_ERR_MEMORY;
        }
        copy_bounded(node->path_buf, a->dest_text, ARCH_DEST_MAX);
        copy_bounded(node->name_buf, a->timer_or_inst_name, ARCH_NAME_MAX);
        // These pointers refer to buffers inside the same node, so a plain copy of a node would
        // still point into the original.
        node->path = node->path_buf;
        node->name = node->name_buf;
        append(list, node);
    }
    return 0;
}

// Gathers LOCAL and REMOTE paths in list order. With first_local_only 1 and the destinations LOCAL
// /a, LOCAL /b, REMOTE /c, the result is /a and /c; with 0 it is all three. Names are allocated
// when with_names is 1, and the nodes must be freed with remote other than 1.
int32_t arch_cfg_get_all_local_and_remote_dest(void* mem, arch_node_list* list, int32_t with_names,
                                               int32_t first_local_only)
{
    *list = arch_node_list{0, nullptr, nullptr};
    bool local_taken = false;
    const char* self = ini_get_instance_name();
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        const char* name;
        if (a->type == ARCH_TYPE_LOCAL) {
            if (first_local_only == 1 && local_taken)
                continue;
            local_taken = true;
            // A LOCAL destination belongs to this instance, so its node is given this instance's
            // name.
            name = self;
        } else if (a->type == ARCH_TYPE_REMOTE) {
            name = a->timer_or_inst_name;
        } else {
            continue;
        }
        arch_path_node* node = make_path_node(mem, a->dest_text, name, with_names == 1);
        if (node == nullptr) {
            arch_cfg_free_dest_list(mem, list, 0);
            return ARCH_ERR_MEMORY;
        }
        append(list, node);
    }
    return 0;
}

// UINT32_MAX switches the range check off in effect, so the caller must provide a group for each
// destination that is not LOCAL, counted from *index.
void arch_cfg_collect_inst_name(uint16_t* index, arch_inst_group* groups)
{
    (void)arch_cfg_collect_inst_name_ex(index, groups, UINT32_MAX);
}

// *index is the next free group on entry and on return. With *index 2 and the destinations LOCAL,
// REALTIME and REMOTE, groups 2 and 3 are filled and *index becomes 4; an n_groups of 3 would be
// refused, since 4 are needed.
int32_t arch_cfg_collect_inst_name_ex(uint16_t* index, arch_inst_group* groups, uint32_t n_groups)
{
    arch_cfg_sys_enter();
    // Counted first, under the same hold of the lock: an array too small for every
    // destination that is not LOCAL is refused whole, with nothing written.
    uint32_t need = *index;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next)
        need += a->type != ARCH_TYPE_LOCAL ? 1u : 0u;
    if (need > n_groups) {
        arch_cfg_sys_exit();
        return ARCH_ERR_RANGE;
    }
    uint16_t at = *index;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_LOCAL)
            continue;
        // Names are added behind those already counted in the group, so the caller must set count
        // beforehand, to 0 for an empty group.
        arch_inst_group* g = &groups[at];
        if (a->type == ARCH_TYPE_REMOTE) {
            if (g->count < ARCH_INST_NAMES)
                copy_bounded(g->names[g->count++], a->timer_or_inst_name, ARCH_NAME_MAX);
        } else {
            // Three limits apply: the names the destination has, the size of its array, and the
            // room left in the group.
            for (uint32_t i = 0; i < a->inst_count && i < ARCH_INST_NAMES && g->count < ARCH_INST_NAMES; i++)
                copy_bounded(g->names[g->count++], a->inst_names[i], ARCH_NAME_MAX);
        }
        // The group is used up even if no name went into it, which keeps the total equal to the
        // number counted above.
        at++;
    }
    *index = at;
    arch_cfg_sys_exit();
    return 0;
}

// Appends to one flat block of entries of ARCH_PATH_ENTRY bytes. A caller starts with a null block
// and capacity 0. If growing fails, the old block, count and capacity are unchanged and still the
// caller's to free.
int32_t rarch_cfg_arch_path_arr_fill(void* mem, uint32_t* capacity, uint32_t* count, char** arr,
                                     const char* path)
{
    if (*count >= *capacity) {
        // Grows by 16 entries at a time: the first path makes room for 16, the seventeenth for 32
        // after the 16 old entries are copied.
        uint32_t grown = *count + 16;
        char* block = static_cast<char*>(take(mem, static_cast<size_t>(grown) * ARCH_PATH_ENTRY));
        if (block == nullptr)
            return ARCH_ERR_MEMORY;
        if (*arr != nullptr) {
            memcpy(block, *arr, static_cast<size_t>(*count) * ARCH_PATH_ENTRY);
            mem_free(mem, *arr);
        }
        *arr = block;
        *capacity = grown;
    }
    copy_bounded(*arr + static_cast<size_t>(*count) * ARCH_PATH_ENTRY, path, ARCH_DEST_MAX);
    (*count)++;
    return 0;
}

// Collects the first LOCAL path and the REMOTE ones in list order, without taking the lock. On
// success the caller owns the block and frees it to the same mem; on failure the block is null and
// the count 0.
int32_t rarch_cfg_arch_path_get(void* mem, uint32_t* count, char** arr)
{
    *count = 0;
    *arr = nullptr;
    uint32_t capacity = 0;
    bool local_taken = false;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        bool take_it = a->type == ARCH_TYPE_REMOTE || (a->type == ARCH_TYPE_LOCAL && !local_taken);
        if (!take_it)
            continue;
        if (a->type == ARCH_TYPE_LOCAL)
            local_taken = true;
        int32_t rc = rarch_cfg_arch_path_arr_fill(mem, &capacity, count, arr, a->dest_text);
        if (rc < 0) {
            elog_try_report_zverr(rc, "rarch_cfg_arch_path_get", __LINE__);
            // A failed fill leaves the earlier block in place, so it is released here.
            if (*arr != nullptr)
                mem_free(mem, *arr);
            *arr = nullptr;
            *count = 0;
            return rc;
        }
    }
    // With no path found, fill was not called and no block exists, so there is nothing to free.
    if (*count == 0) {
        elog_report_ex(ELOG_ERROR, "rarch_cfg_arch_path_get arr_size=0");
        return ARCH_ERR_NO_PATH;
    }
    return 0;
}

// The entries are ARCH_NAME_MAX + 1 bytes apart, and a text that does not fit one is refused with
// ARCH_ERR_RANGE. The number of entries is not limited here, so the caller must know that arr is
// large enough.
int32_t arch_cfg_get_arch_arr_by_type(uint16_t type, uint32_t* count, char* arr)
{
    return arch_cfg_get_arch_arr_by_type_ex(type, count, arr, UINT32_MAX, ARCH_NAME_MAX + 1);
}

// Measures in a first walk and copies in a second, both under one hold of the lock, so the second
// meets what the first counted. Success returns the number of entries, which may be 0.
int32_t arch_cfg_get_arch_arr_by_type_ex(uint16_t type, uint32_t* count, char* arr, uint32_t cap,
                                         uint32_t entry)
{
    arch_cfg_sys_enter();
    uint32_t n = 0;
    size_t longest = 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type != type)
            continue;
        n++;
        size_t len = strnlen(a->dest_text, ARCH_DEST_MAX);
        longest = len > longest ? len : longest;
    }
    // Too many for the caller's entries, or a text longer than an entry holds (a path cut
    // short would name another directory): nothing is written, and the count tells how
    // many entries it takes.
    if (n > cap || (n > 0 && longest >= entry)) {
        arch_cfg_sys_exit();
        *count = n;
        return ARCH_ERR_RANGE;
    }
    n = 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type != type)
            continue;
        // The check above has made sure that the longest text is shorter than entry, so this limit
        // cuts nothing. With entry 129, texts of up to 128 characters get this far.
        copy_bounded(arr + static_cast<size_t>(n) * entry, a->dest_text, entry - 1);
        n++;
    }
    arch_cfg_sys_exit();
    *count = n;
    return static_cast<int32_t>(n);
}

void arch_cfg_set_dest(arch_cfg* arch, const char* text)
{
    copy_bounded(arch->dest_text, text, ARCH_DEST_MAX);
}

// Returns 1 for equal, the opposite sense of strcmp, and compares the texts with regard to case.
// Fields not listed, such as dest_ip, dest_port and dest_id, have no influence; of the instance
// names just the number counts.
int32_t arch_cfg_cmp(const arch_cfg* a, const arch_cfg* b)
{
    return strcmp(a->name, b->name) == 0 && a->type == b->type && a->inst_count == b->inst_count &&
                   strcmp(a->dest_text, b->dest_text) == 0 && a->space_limit == b->space_limit &&
                   a->file_size == b->file_size && a->hang_flag == b->hang_flag &&
                   a->flush_buf_size == b->flush_buf_size &&
                   strcmp(a->timer_or_inst_name, b->timer_or_inst_name) == 0 &&
                   a->owner_seqno == b->owner_seqno && a->send_delay == b->send_delay
               ? 1
               : 0;
}

int32_t arch_cfg_check_standby_wait(int32_t flag)
{
    arch_cfg_sys_enter();
    bool standby_apply = false;
    int32_t realtime = 0;
    int32_t timely = 0;
    int32_t async = 0;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->standby_apply == 1)
            standby_apply = true;
        realtime += a->type == ARCH_TYPE_REALTIME ? 1 : 0;
        timely += a->type == ARCH_TYPE_TIMELY ? 1 : 0;
        async += a->type == ARCH_TYPE_ASYNC ? 1 : 0;
    }
    arch_cfg_sys_exit();
    // A single ASYNC destination with standby_apply 1 gives 1. Adding a REALTIME or TIMELY one
    // turns that into 0, unless flag is 1. Without a destination that has standby_apply 1 the
    // result is 0 for either flag.
    return standby_apply && (flag == 1 || (realtime == 0 && timely == 0 && async > 0)) ? 1 : 0;
}

} // extern "C"
