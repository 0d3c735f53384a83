/* The MPP control file: reader, start-up load, writer and flush; hash-map lookups, map
 * building and bucket moves; adding and removing sites and error sites. */
#include "compconf/mpp_ctl.h"

#include "compconf/cfg_bytes.h"
#include "compconf/cfg_text.h"
#include "errlog/elog.h"
#include "params/cfg_text_file.h"
#include "params/ini_read.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <vector>

namespace {

using rvi::compconf::ByteReader;
using rvi::compconf::ByteWriter;

constexpr size_t kMapBytes = 2u * MPP_HASH_MAP_SIZE;
constexpr size_t kPathMax = 256;
constexpr int32_t kImageOpen = -140;
constexpr int32_t kImageEmpty = -104;

bool in_use(const mpp_cfg& n)
{
    return n.ep_seqno >= 0;
}

void take_name(ByteReader& rd, char* dst, bool upper)
{
    char raw[MPP_NAME_MAX + 1];
    rd.text(raw, MPP_NAME_MAX, MPP_NAME_MAX);
    rvi::compconf::mpp_copy_name(dst, raw, upper);
}

void put_name(ByteWriter& w, const char* name)
{
    uint8_t field[MPP_NAME_MAX] = {};
    memcpy(field, name, strnlen(name, MPP_NAME_MAX));
    w.bytes(field, sizeof field);
}

bool listed(const mpp_cfg_sys* sys, int16_t ep)
{
    for (uint32_t i = 0; i < sys->n_err && i < MPP_MAX_NODES; i++) {
        if (sys->err_sites[i] == ep)
            return true;
    }
    return false;
}

/* The whole file through the shared file-image reader: a file larger than the largest
 * control file is refused (-133), never cut and read in part; only regular files are read,
 * never waiting on a pipe. */
int32_t load_file(const char* path, char** image, uint32_t* size)
{
    if (path == nullptr)
        return MPP_ERR_CTL_PATH;
    int32_t rc = rvi::params::read_file_image(path, MPP_CTL_MAX_FILE, MPP_ERR_CTL_BAD, image, size);
    if (rc == kImageOpen)
        return MPP_ERR_CTL_PATH;
    if (rc == kImageEmpty)
        return MPP_ERR_CTL_BAD; // no header to read
    return rc;
}

void file_in_dir(const char* dir, char* path)
{
    if (dir != nullptr)
        snprintf(path, MPP_PATH_BUF, "%s/zvmpp.ctl", dir);
    else
        mpp_cfg_get_ctl_path(path);
}

/* The flush of the site changes, which already hold the lock. */
int32_t flush_locked(const char* dir)
{
    char path[MPP_PATH_BUF];
    file_in_dir(dir, path);
    return mpp_ctl_write_to_file(path, mpp_cfg_sys_get());
}

/* Replaces the entries naming ep by the usable EPs in turn. */
void deal_out(uint16_t* map, uint16_t ep, uint16_t n, const uint16_t* usable)
{
    if (n == 0)
        return;
    uint32_t k = 0;
    for (uint32_t e = 0; e < MPP_HASH_MAP_SIZE; e++) {
        if (map[e] == ep)
            map[e] = usable[k++ % n];
    }
}

mpp_cfg_sys* or_process(mpp_cfg_sys* sys)
{
    return sys != nullptr ? sys : mpp_cfg_sys_get();
}

void set_err_flags(mpp_cfg_sys* sys, int32_t flag)
{
    for (uint32_t i = 0; i < sys->n_err && i < MPP_MAX_NODES; i++) {
        int16_t ep = sys->err_sites[i];
        if (ep >= 0 && ep < MPP_MAX_NODES)
            sys->nodes[ep].err_flag = flag;
    }
}

/* Takes value out of list (count entries): the last entry moves into its place. */
bool take_out(int16_t* list, uint16_t* count, int16_t value)
{
    for (uint32_t i = 0; i < *count && i < MPP_MAX_NODES; i++) {
        if (list[i] == value) {
            list[i] = list[*count - 1];
            list[*count - 1] = -1;
            (*count)--;
            return true;
        }
    }
    return false;
}

/* Reads the file's bytes into sys and may stop at any node: sys is a scratch copy. */
int32_t decode_into(const uint8_t* data, size_t len, mpp_cfg_sys* sys, int32_t mark_self, const char* path)
{
    if (data == nullptr || len < MPP_CTL_HEADER)
        return MPP_ERR_CTL_BAD;
    ByteReader hd{data, data + MPP_CTL_HEADER};
    uint16_t body_len = hd.u16();
    uint16_t state = hd.u16();
    uint8_t twopc = hd.u8();
    uint16_t n_node = hd.u16();
    uint16_t n_err = hd.u16();
    uint8_t sum = hd.u8();
    if (body_len == 0)
        return MPP_ERR_CTL_BAD;
    // A count beyond the slots is refused before it is stored: every later walk of the
    // record trusts the node count.
    if (n_node == 0 || n_node > MPP_MAX_NODES)
        return MPP_ERR_SEQNO;
    uint8_t x = 0;
    for (int i = 0; i < 9; i++)
        x ^= data[i];
    if (x != sum)
        return MPP_ERR_CTL_BAD;
    // The whole body must be there, maps included, and the error-site list must fit the
    // record: a short or inconsistent body is a bad file, never read past.
    size_t need = 2u * n_err + static_cast<size_t>(MPP_CTL_NODE) * n_node + 2u * kMapBytes;
    if (n_err > MPP_MAX_NODES || len - MPP_CTL_HEADER < body_len || body_len < need)
        return MPP_ERR_CTL_BAD;
    // Nothing of a header that failed its checks reaches the record.
    sys->state = state;
    sys->twopc_flag = twopc;
    sys->n_node = n_node;
    sys->ctl_checksum = sum;
    sys->failover_flag = 0;
    ByteReader rd{data + MPP_CTL_HEADER, data + MPP_CTL_HEADER + body_len};
    for (uint32_t i = 0; i < n_err; i++)
        sys->err_sites[i] = static_cast<int16_t>(rd.u16());
    sys->n_err = n_err;
    const char* where = path != nullptr ? path : "";
    int32_t max_sites = ini_get_value(nullptr, INI_P_MAX_EP_SITES);
    for (uint32_t j = 0; j < n_node; j++) {
        mpp_cfg& node = sys->nodes[j];
        char svc[MPP_NAME_MAX + 1];
        char inst[MPP_NAME_MAX + 1];
        take_name(rd, svc, false);
        if (rvi::compconf::mpp_slot_named(sys, svc, false) != nullptr) {
            char line[MPP_NAME_MAX + MPP_PATH_BUF + 64];
            snprintf(line, sizeof line, "config [%s] is duplicated in %s\n", svc, where);
            rvi::compconf::refuse_line(line);
            return INI_OTHER_ERR_REPEATED;
        }
        mpp_cfg_init(&node, svc);
        take_name(rd, inst, true);
        if (rvi::compconf::mpp_slot_named(sys, inst, true) != nullptr)
            return MPP_ERR_SAME_INST;
        memcpy(node.inst_name, inst, strlen(inst) + 1);
        int16_t seq = static_cast<int16_t>(rd.u16());
        if (sys->load_mode == 0 && static_cast<int32_t>(static_cast<uint16_t>(seq)) >= max_sites)
            return MPP_ERR_SEQNO_MAX;
        node.ep_seqno = seq;
        sys->order[j] = seq;
        if (mark_self != 0 && rvi::compconf::mpp_is_this_instance(node.inst_name))
            sys->self = &node;
        node.err_flag = listed(sys, seq) ? 1 : 0;
    }
    for (uint16_t& e : sys->hash_map)
        e = rd.u16();
    for (uint16_t& e : sys->old_hash_map)
        e = rd.u16();
    return rd.ok ? 0 : MPP_ERR_CTL_BAD;
}

} // namespace

namespace rvi::compconf {

uint16_t mpp_cfg_usable_list(const mpp_cfg_sys* sys, uint16_t* list)
{
    uint16_t n = 0;
    for (uint32_t i = 0; i < sys->n_node && i < MPP_MAX_NODES; i++) {
        int16_t s = sys->order[i];
        if (s >= 0 && s < MPP_MAX_NODES && sys->nodes[s].ep_seqno == s && sys->nodes[s].err_flag == 0)
            list[n++] = static_cast<uint16_t>(s);
    }
    return n;
}

int32_t mpp_ctl_decode(const uint8_t* data, size_t len, mpp_cfg_sys* sys, int32_t mark_self, const char* path)
{
    // A file can be refused at any node record, after earlier ones are taken: the file is
    // read into a copy of the record, which replaces the record only when all of it was
    // accepted, so a refused file changes nothing.
    auto* scratch = static_cast<mpp_cfg_sys*>(malloc(sizeof(mpp_cfg_sys)));
    if (scratch == nullptr)
        return MPP_ERR_NO_MEMORY;
    memcpy(static_cast<void*>(scratch), sys, sizeof *scratch);
    int32_t rc = decode_into(data, len, scratch, mark_self, path);
    if (rc == 0) {
        // A self node found in the file points into the copy; it moves with its slot.
        mpp_cfg* self = scratch->self;
        uintptr_t at = reinterpret_cast<uintptr_t>(self);
        uintptr_t first = reinterpret_cast<uintptr_t>(&scratch->nodes[0]);
        if (at >= first && at < first + sizeof scratch->nodes)
            self = &sys->nodes[(at - first) / sizeof(mpp_cfg)];
        memcpy(static_cast<void*>(sys), scratch, sizeof *sys);
        sys->self = self;
    }
    free(scratch);
    return rc;
}

int32_t mpp_ctl_encode(const mpp_cfg_sys* sys, std::vector<uint8_t>* out)
{
    uint32_t used = 0;
    for (const mpp_cfg& n : sys->nodes)
        used += in_use(n) ? 1u : 0u;
    if (sys->n_node == 0 || used != sys->n_node || sys->n_err > MPP_MAX_NODES)
        return MPP_ERR_SEQNO;
    // The length field has 16 bits: a larger body (more than 98 nodes) is refused
    // before anything is written.
    size_t body = 2u * sys->n_err + static_cast<size_t>(MPP_CTL_NODE) * used + 2u * kMapBytes;
    if (body > MPP_CTL_BODY_MAX)
        return MPP_ERR_SEQNO;
    try {
        out->assign(MPP_CTL_HEADER + body, 0);
    } catch (const std::bad_alloc&) {
        return MPP_ERR_NO_MEMORY;
    }
    uint8_t* p = out->data();
    ByteWriter hd{p};
    hd.u16(static_cast<uint16_t>(body));
    hd.u16(0); // a file read back starts in state 0
    hd.u8(sys->twopc_flag);
    hd.u16(sys->n_node);
    hd.u16(sys->n_err);
    uint8_t x = 0;
    for (int i = 0; i < 9; i++)
        x ^= p[i];
    hd.u8(x);
    hd.u8(sys->failover_flag);
    ByteWriter w{p + MPP_CTL_HEADER};
    for (uint32_t i = 0; i < sys->n_err; i++)
        w.u16(static_cast<uint16_t>(sys->err_sites[i]));
    for (const mpp_cfg& n : sys->nodes) {
        if (!in_use(n))
            continue;
        put_name(w, n.service_name);
        put_name(w, n.inst_name);
        w.u16(static_cast<uint16_t>(n.ep_seqno));
    }
    for (uint16_t e : sys->hash_map)
        w.u16(e);
    for (uint16_t e : sys->old_hash_map)
        w.u16(e);
    return 0;
}

} // namespace rvi::compconf

extern "C" {

int32_t mpp_cfg_read_from_ctl(const char* path, int32_t mark_self)
{
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = load_file(path, &image, &size);
    if (rc == MPP_ERR_CTL_PATH)
        return rc;
    mpp_cfg_sys_enter();
    if (rc == 0)
        rc = rvi::compconf::mpp_ctl_decode(reinterpret_cast<const uint8_t*>(image), size, mpp_cfg_sys_get(),
                                           mark_self, path);
    mpp_cfg_sys_exit();
    free(image);
    return rc;
}

int32_t mpp_cfg_sys_init(const char* path, int32_t mark_self, uint16_t load_mode)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    rvi::compconf::mpp_cfg_sys_reset(sys);
    sys->load_mode = load_mode;
    char file[MPP_PATH_BUF];
    if (path != nullptr) {
        // A longer path is refused: cut, it would name another file.
        size_t n = strnlen(path, kPathMax + 1);
        if (n > kPathMax) {
            elog_try_report_zverr(MPP_ERR_CTL_PATH, "mpp_cfg_sys_init", __LINE__);
            return MPP_ERR_CTL_PATH;
        }
        memcpy(file, path, n);
        file[n] = '\0';
    } else {
        mpp_cfg_get_ctl_path(file);
    }
    sys->state = MPP_STATE_OK;
    struct stat st;
    if (stat(file, &st) != 0) {
        sys->loaded = 0;
        return MPP_ERR_CTL_MISSING;
    }
    int32_t rc = mpp_cfg_read_from_ctl(file, mark_self);
    if (rc < 0) {
        elog_try_report_zverr(rc, "mpp_cfg_sys_init", __LINE__);
        return rc;
    }
    if (load_mode == 2) {
        sys->loaded = 1;
        return 0;
    }
    rc = mpp_cfg_sys_validate();
    if (rc < 0) {
        sys->loaded = 0;
        return rc;
    }
    mpp_cfg_sys_adjust();
    sys->loaded = 1;
    return 0;
}

int32_t mpp_ctl_write_to_file(const char* path, const mpp_cfg_sys* sys)
{
    if (path == nullptr || sys == nullptr)
        return MPP_ERR_CTL_PATH;
    std::vector<uint8_t> bytes;
    int32_t rc = rvi::compconf::mpp_ctl_encode(sys, &bytes);
    if (rc < 0)
        return rc;
    rc = rvi::params::cfg_replace_text_file(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return rc == 0 ? 0 : MPP_ERR_CTL_PATH;
}

int32_t mpp_ctl_flush_to_file(const char* dir)
{
    // Taken so that the file is always one state of the record, even while another
    // thread changes sites.
    mpp_cfg_sys_enter();
    int32_t rc = flush_locked(dir);
    mpp_cfg_sys_exit();
    return rc;
}

uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t fold, int32_t use_old)
{
    const mpp_cfg_sys* sys = mpp_cfg_sys_get();
    const uint16_t* map = use_old != 0 ? sys->old_hash_map : sys->hash_map;
    return map[fold % MPP_HASH_MAP_SIZE];
}

void mpp_cfg_get_mal_site_arr_by_hash_map(uint32_t modulus, uint32_t count, const uint32_t* folds,
                                          uint16_t* out, int32_t use_old)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    for (uint32_t i = 0; i < count; i++) {
        uint16_t ep = mpp_cfg_get_ep_seqno_by_hash_fold(folds[i], use_old);
        const mal_cfg* mal = ep < MPP_MAX_NODES ? sys->nodes[ep].mal : nullptr;
        uint32_t v = mal != nullptr ? mal->seqno : MPP_NO_EP;
        if (modulus == 1)
            v = 0;
        else if (modulus > 1)
            v %= modulus;
        out[i] = static_cast<uint16_t>(v);
    }
}

int32_t mpp_cfg_hashmap_is_same(void)
{
    const mpp_cfg_sys* sys = mpp_cfg_sys_get();
    return memcmp(sys->hash_map, sys->old_hash_map, kMapBytes) == 0 ? 1 : 0;
}

void mpp_cfg_sync_hashmap_old_hashmap(void)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    memcpy(sys->old_hash_map, sys->hash_map, kMapBytes);
}

void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys* sys)
{
    sys = or_process(sys);
    memcpy(sys->hash_map, sys->old_hash_map, kMapBytes);
}

void mpp_cfg_hash_map_init(uint16_t n, const uint16_t* sites, uint32_t entry_count, uint16_t* scratch,
                           uint16_t* target)
{
    for (uint32_t i = 0; i < entry_count; i++)
        scratch[i] = n != 0 ? sites[i % n] : sites[i];
    memcpy(target, scratch, 2u * entry_count);
}

void mpp_cfg_hashmap_add_one_site(uint16_t ep, uint16_t old_count, uint16_t* map)
{
    for (uint32_t e = old_count; e < MPP_HASH_MAP_SIZE; e += old_count + 1u)
        map[e] = ep;
}

void mpp_cfg_hashmap_add_multi_sites(uint16_t n, const uint16_t* eps, uint16_t old_count, uint16_t* map)
{
    uint32_t group = static_cast<uint32_t>(old_count) + n;
    if (n == 0)
        return;
    for (uint32_t start = 0; start < MPP_HASH_MAP_SIZE; start += group) {
        for (uint32_t k = 0; k < n; k++) {
            uint32_t e = start + old_count + k;
            if (e < MPP_HASH_MAP_SIZE)
                map[e] = eps[k];
        }
    }
}

void mpp_cfg_hashmap_delete_one_site_low(uint16_t ep, uint16_t n, const uint16_t* usable, uint16_t* map)
{
    deal_out(map, ep, n, usable);
}

void mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys* sys, uint16_t ep)
{
    sys = or_process(sys);
    uint16_t usable[MPP_MAX_NODES];
    uint16_t n = rvi::compconf::mpp_cfg_usable_list(sys, usable);
    deal_out(sys->hash_map, ep, n, usable);
}

void mpp_cfg_hashmap_delete_multi_sites_low(uint16_t n_err, const int16_t* errs, uint16_t n,
                                            const uint16_t* usable, uint16_t* map)
{
    if (n == 0)
        return;
    uint32_t k = 0;
    for (uint32_t e = 0; e < MPP_HASH_MAP_SIZE; e++) {
        for (uint32_t i = 0; i < n_err; i++) {
            if (static_cast<int32_t>(map[e]) == errs[i]) {
                map[e] = usable[k++ % n];
                break;
            }
        }
    }
}

void mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys* sys)
{
    sys = or_process(sys);
    memcpy(sys->hash_map, sys->old_hash_map, kMapBytes);
    if (sys->n_err == 0)
        return;
    uint16_t usable[MPP_MAX_NODES];
    uint16_t n = rvi::compconf::mpp_cfg_usable_list(sys, usable);
    uint16_t n_err = sys->n_err < MPP_MAX_NODES ? sys->n_err : MPP_MAX_NODES;
    mpp_cfg_hashmap_delete_multi_sites_low(n_err, sys->err_sites, n, usable, sys->hash_map);
}

void mpp_cfg_recv_fast_hashmap_ex(void)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    memcpy(sys->hash_map, sys->old_hash_map, kMapBytes);
    if (sys->n_err == 0)
        return;
    set_err_flags(sys, 0);
    uint16_t usable[MPP_MAX_NODES];
    for (uint32_t i = 0; i < sys->n_err && i < MPP_MAX_NODES; i++) {
        int16_t ep = sys->err_sites[i];
        if (ep < 0 || ep >= MPP_MAX_NODES)
            continue;
        sys->nodes[ep].err_flag = 1;
        uint16_t n = rvi::compconf::mpp_cfg_usable_list(sys, usable);
        deal_out(sys->hash_map, static_cast<uint16_t>(ep), n, usable);
    }
    set_err_flags(sys, 1);
}

int32_t mpp_cfg_sys_add(const char* service_name, const char* inst_name, const char* dir, int16_t* out_ep)
{
    size_t ns = service_name != nullptr ? strlen(service_name) : 0;
    size_t ni = inst_name != nullptr ? strlen(inst_name) : 0;
    if (ns == 0 || ns > MPP_NAME_MAX || ni == 0 || ni > MPP_NAME_MAX)
        return INI_OTHER_ERR_VALUE;
    mal_cfg* mal = mal_cfg_get_by_inst_name(inst_name);
    if (mal == nullptr)
        return MPP_ERR_NOT_MAL;
    if (out_ep != nullptr)
        *out_ep = -1;
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    mpp_cfg_sys_enter();
    int32_t rc = 0;
    int32_t slot = -1;
    if (sys->n_node >= MPP_MAX_NODES)
        rc = MPP_ERR_TOO_MANY;
    else if (mpp_cfg_find_by_service(service_name) != nullptr)
        rc = MPP_ERR_SAME_SERVICE;
    else if (mpp_cfg_find_by_inst_name(inst_name) != nullptr)
        rc = MPP_ERR_SAME_INST;
    for (int32_t s = 0; rc == 0 && slot < 0 && s < MPP_MAX_NODES; s++) {
        if (!in_use(sys->nodes[s]))
            slot = s;
    }
    if (rc == 0 && slot < 0)
        rc = MPP_ERR_TOO_MANY;
    if (rc == 0) {
        mpp_cfg& n = sys->nodes[slot];
        mpp_cfg_init(&n, service_name);
        rvi::compconf::mpp_copy_name(n.inst_name, inst_name, true);
        n.ep_seqno = static_cast<int16_t>(slot);
        n.mal = mal;
        if (out_ep != nullptr)
            *out_ep = static_cast<int16_t>(slot);
        mpp_cfg_hashmap_add_one_site(static_cast<uint16_t>(slot), sys->n_node, sys->hash_map);
        sys->order[sys->n_node] = static_cast<int16_t>(slot);
        sys->n_node++;
        // The change stands in memory; a file that could not be written is reported.
        rc = flush_locked(dir);
    }
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_remove_site(const char* inst_name)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    mpp_cfg_sys_enter();
    mpp_cfg* node = inst_name != nullptr ? mpp_cfg_find_by_inst_name(inst_name) : nullptr;
    if (node == nullptr || node == sys->self || !in_use(*node)) {
        mpp_cfg_sys_exit();
        return MPP_ERR_INST_NAME;
    }
    int16_t ep = node->ep_seqno;
    take_out(sys->err_sites, &sys->n_err, ep);
    take_out(sys->order, &sys->n_node, ep);
    mpp_cfg_init(node, "");
    mpp_cfg_hashmap_delete_one_site(sys, static_cast<uint16_t>(ep));
    // Written before the lock goes, so that no other change can slip between the
    // change and its file.
    int32_t rc = flush_locked(nullptr);
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_add_err_site(mpp_cfg_sys* sys, int16_t ep)
{
    sys = or_process(sys);
    if (listed(sys, ep) || sys->n_err >= MPP_MAX_NODES)
        return -1;
    sys->err_sites[sys->n_err++] = ep;
    if (ep >= 0 && ep < MPP_MAX_NODES)
        sys->nodes[ep].err_flag = 1;
    return 0;
}

int32_t mpp_cfg_remove_err_site(int16_t ep)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    take_out(sys->err_sites, &sys->n_err, ep);
    if (ep >= 0 && ep < MPP_MAX_NODES)
        sys->nodes[ep].err_flag = 0;
    return 0;
}

int32_t mpp_cfg_del_err_site(int16_t ep)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    mpp_cfg_sys_enter();
    if (listed(sys, ep)) {
        mpp_cfg_sys_exit();
        return 0;
    }
    aq_fprintf_inner(stderr, "delete inst :%d\n", ep);
    mpp_cfg_add_err_site(sys, ep);
    mpp_cfg_hashmap_delete_one_site(sys, static_cast<uint16_t>(ep));
    int32_t rc = flush_locked(nullptr);
    mpp_cfg_sys_exit();
    return rc;
}

} // extern "C"
