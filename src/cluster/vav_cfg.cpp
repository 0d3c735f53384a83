/* The registry configuration: its objects, the section and key handlers of
 * "zvdcr_cfg.ini", the EP-number lists, the finders, copies and the readers of the file. */
#include "cluster/vav_cfg.h"

#include "cluster/vav_ctl.h"
#include "cluster/vav_fmt.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern "C" {
// Keeps the process-wide registry configuration as a list of groups, each owning a list of EPs,
// and fills it from ini text. A read first empties the record and makes its lock; then each
// section creates an object through vav_obj_create and each key is stored in the current object
// through vav_cfg_add_value. Those two take the lock themselves, while the finders take none
// because they also run with it held. The lock exists only from cfg_sys_reset until
// vav_cfg_sys_destroy. Copies made by vav_cfg_copy have lists of their own and do not depend on
// the global record.
vav_cfg_rec vav_cfg_sys;
}

using rvi::util::copy_bounded;

namespace {

using rvi::cluster::cfg_ep_append;
using rvi::cluster::cfg_grp_append;

// True while the mutex in vav_cfg_sys exists, so that reset and destroy free it only when there is
// one.
bool g_lock_made = false;

// The values are positions in other_ini_alter_array, so they must match that table. Their order
// matters too: add_value_locked treats everything up to k_oguid as a setting, everything up to
// k_grp_err_ep_arr as a group key and the rest as EP keys.
enum Key {
    k_ver = 200,
    k_sig,
    k_checksum,
    k_vtd_path,
    k_disk_load_path,
    k_n_grp,
    k_oguid,
    k_grp_type,
    k_grp_name,
    k_grp_dskchk,
    k_grp_n_ep,
    k_grp_ep_arr,
    k_grp_n_err_ep,
    k_grp_err_ep_arr,
    k_ep_name,
    k_ep_seqno,
    k_ep_host,
    k_ep_port,
    k_ep_shm_key,
    k_ep_shm_size,
    k_ep_asm_load_path,
    k_ep_crs_bak_path,
    k_vip,
    k_check_port,
};

// Longest value accepted, in bytes; local buffers add one for the terminator.
constexpr size_t kValueMax = 128;

// Tells a group from an EP by the 16-bit number at the start of the object. Both structs must keep
// such a number first, and a group must never hold VAV_CFG_OBJ_EP there.
bool is_ep(const void* obj)
{
    return obj != nullptr && *static_cast<const uint16_t*>(obj) == VAV_CFG_OBJ_EP;
}

/* Appends an object at the tail of its list. */
void link_grp(vav_cfg_rec* cfg, vav_cfg_grp* g)
{
    g->prev = cfg->grp_tail;
    if (cfg->grp_tail != nullptr)
        cfg->grp_tail->next = g;
    else
        cfg->grp_head = g;
    cfg->grp_tail = g;
    // Counts the objects really linked, unlike n_grp, which is the number the file states.
    cfg->n_grp_obj++;
}

// Appends an EP and sets its back pointer, which apply_ep needs to see the group's type and its
// other EPs. The next pointer is not touched, so the object must come in zeroed.
void link_ep(vav_cfg_grp* grp, vav_cfg_ep* e)
{
    e->grp = grp;
    e->prev = grp->ep_tail;
    if (grp->ep_tail != nullptr)
        grp->ep_tail->next = e;
    else
        grp->ep_head = e;
    grp->ep_tail = e;
    grp->n_ep_obj++;
}

} // namespace

namespace rvi::cluster {

void cfg_sys_reset()
{
    // This must come before the free below: cfg_clear keeps the mutex bytes, so the old mutex is
    // still there to be released.
    rvi::cluster::cfg_clear(&vav_cfg_sys);
    if (g_lock_made)
        os_mutex2_free(&vav_cfg_sys.mutex);
    memset(&vav_cfg_sys.mutex, 0, sizeof vav_cfg_sys.mutex);
    os_mutex2_create(&vav_cfg_sys.mutex);
    g_lock_made = true;
}

} // namespace rvi::cluster

namespace {

/* Settings keys: they apply to the process configuration whatever the current object. */
int32_t apply_setting(int32_t no, const char* value, uint64_t v)
{
    vav_cfg_rec& c = vav_cfg_sys;
    switch (no) {
    case k_ver:
        // The cast loses nothing, as add_value_locked has already refused values above 65535 for
        // this key.
        c.ver = static_cast<uint16_t>(v);
        return 0;
    case k_sig:
        c.sig = static_cast<uint32_t>(v);
        return 0;
    case k_checksum:
        c.checksum = static_cast<uint32_t>(v);
        return 0;
    // Both keys fill the same field, so the later one in the file wins.
    case k_vtd_path:
    case k_disk_load_path:
        copy_bounded(c.vtd_path, value, sizeof c.vtd_path - 1);
        return 0;
    case k_n_grp:
        c.n_grp = static_cast<uint16_t>(v);
        return 0;
    case k_oguid:
        c.oguid = static_cast<int64_t>(v);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

int32_t apply_group(vav_cfg_grp* g, int32_t no, const char* value, uint64_t v)
{
    switch (no) {
    case k_grp_type:
        g->grp_type = vav_cfg_type_by_label(value);
        return g->grp_type == VAV_CFG_TYPE_INVALID ? VAV_CFG_ERR_GRP_TYPE : 0;
    case k_grp_name: {
        // "GRP" is the section label that opens a new group, so no EP section could ever refer to
        // a group of that name.
        if (utl_ascii_casecmp(value, "GRP") == 0)
            return VAV_CFG_ERR_GRP_NAME;
        // The search covers g itself, since it is already linked; repeating a group's own name is
        // therefore no duplicate.
        vav_cfg_grp* other = vav_grp_find_by_name(value);
        if (other != nullptr && other != g)
            return VAV_CFG_ERR_GRP_DUP;
        copy_bounded(g->grp_name, value, sizeof g->grp_name - 1);
        return 0;
    }
    case k_grp_dskchk:
        g->dskchk_cnt = static_cast<uint32_t>(v);
        return 0;
    case k_grp_n_ep:
        // The EP array has 16 places: a larger count would be written past it.
        if (v < 1 || v > VAV_CFG_ARR_LEN)
            return INI_OTHER_ERR_VALUE;
        g->n_ep = static_cast<uint8_t>(v);
        // Without a list the array gets the default numbering: a count of 3 gives 0, 1, 2. The
        // count must come before an explicit list, which is checked against it, and a later count
        // line overwrites that list with the default.
        return vav_cfg_encode_to_byte_array(g->n_ep, g->ep_arr, nullptr);
    case k_grp_ep_arr:
        return vav_cfg_encode_to_byte_array(g->n_ep, g->ep_arr, value);
    case k_grp_n_err_ep:
        // Zero is allowed here, unlike for the EP count, since a group may have no failed EPs.
        if (v > VAV_CFG_ARR_LEN)
            return INI_OTHER_ERR_VALUE;
        g->n_err_ep = static_cast<uint8_t>(v);
        return 0;
    case k_grp_err_ep_arr:
        return vav_cfg_encode_to_byte_array(g->n_err_ep, g->err_ep_arr, value);
    default:
        return INI_OTHER_ERR_KEY;
    }
}

int32_t apply_ep(vav_cfg_ep* e, int32_t no, const char* value, uint64_t v)
{
    switch (no) {
    case k_ep_name: {
        // Instance names need to be unique only within their group; the comparison ignores case.
        vav_cfg_ep* other = vav_cfg_find_by_inst_name(e->grp, value);
        if (other != nullptr && other != e)
            return VAV_CFG_ERR_INST_NAME;
        copy_bounded(e->ep_name, value, sizeof e->ep_name - 1);
        return 0;
    }
    case k_ep_seqno:
        // Only EPs of a DB group may choose their number, so the group's type must be known before
        // this key. The others keep the default from vav_obj_init, which equals vav_seqno.
        if (e->grp == nullptr || e->grp->grp_type != VAV_GRP_TYPE_DB)
            return VAV_CFG_ERR_EP_SEQNO;
        e->ep_seqno = static_cast<uint16_t>(v);
        return 0;
    case k_ep_host:
        copy_bounded(e->host, value, sizeof e->host - 1);
        return 0;
    case k_ep_port:
    case k_check_port:
        if (vav_port_is_valid(static_cast<uint32_t>(v)) == 0 || v > UINT16_MAX)
            return VAV_CFG_ERR_PORT;
        (no == k_ep_port ? e->lsnr_port : e->check_port) = static_cast<uint16_t>(v);
        return 0;
    case k_ep_shm_key:
        e->shm_key = static_cast<uint32_t>(v);
        return 0;
    case k_ep_shm_size:
        e->shm_size = static_cast<uint32_t>(v);
        return 0;
    case k_ep_asm_load_path:
        copy_bounded(e->asm_load_path, value, sizeof e->asm_load_path - 1);
        return 0;
    case k_ep_crs_bak_path:
        copy_bounded(e->bak_path, value, sizeof e->bak_path - 1);
        return 0;
    case k_vip:
        copy_bounded(e->vip, value, sizeof e->vip - 1);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

bool is_int_key(int32_t no)
{
    return other_ini_alter_array[no].is_str == 0;
}

// Finds the key, checks and converts its value, then hands it to the handler for its range of
// keys. The caller holds the lock and has checked that value has 1 to kValueMax characters.
int32_t add_value_locked(void* obj, const char* key, const char* value)
{
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < 0) {
        aq_fprintf_inner(stderr, "Invalid para:[%s]\n", key != nullptr ? key : "");
        return INI_OTHER_ERR_KEY;
    }
    // The table also has names outside 200 to 223; they are known keys but not part of this
    // configuration.
    if (no < k_ver || no > k_check_port)
        return INI_OTHER_ERR_KEY;
    uint64_t v = 0;
    if (is_int_key(no)) {
        char text[kValueMax + 1];
        copy_bounded(text, value, sizeof text - 1);
        if (ini_is_integer(text) == 0)
            return INI_OTHER_ERR_VALUE;
        // A base-10 read as the strtoul family does it: digits up to the first other
        // character.  What does not fit the number's width is refused, never wrapped.
        if (ini_str_to_uint(text, INI_NUM_DEC, &v) < 0)
            return INI_OTHER_ERR_VALUE;
        // The limit follows the width of the target field: oguid is stored signed, ver and n_grp
        // have 16 bits. A ver of 65536 is refused here instead of turning into 0.
        uint64_t max = no == k_oguid                  ? static_cast<uint64_t>(INT64_MAX)
                       : no == k_ver || no == k_n_grp ? UINT16_MAX
                                                      : UINT32_MAX;
        if (v > max)
            return INI_OTHER_ERR_VALUE;
    }
    if (no <= k_oguid)
        return apply_setting(no, value, v);
    if (no <= k_grp_err_ep_arr) {
        // A group key is refused before the first section and inside an EP section.
        if (obj == nullptr || is_ep(obj))
            return VAV_CFG_ERR_NO_GRP;
        return apply_group(static_cast<vav_cfg_grp*>(obj), no, value, v);
    }
    if (!is_ep(obj))
        return VAV_CFG_ERR_NO_EP;
    return apply_ep(static_cast<vav_cfg_ep*>(obj), no, value, v);
}

/* Reader call-backs of file type 20: the current object lives in the read's context. */
int32_t on_section(ini_other_ctx* ctx, const char* name)
{
    // Stays null when the section is refused, and is stored as current even then. Group and EP
    // keys that follow are thus refused instead of landing in the previous object.
    void* obj = nullptr;
    int32_t rc = vav_obj_create(name, &obj);
    if (ctx != nullptr)
        ctx->current = obj;
    return rc;
}

int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    return vav_cfg_add_value(ctx != nullptr ? ctx->current : nullptr, key, value);
}

int32_t read_file(exec_env* env, const char* path)
{
    static const ini_other_ops ops{on_section, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_DCR_CFG, ops, nullptr);
    // The reset must come before the read: it makes the lock the call-backs take, and without it
    // the new groups would be appended to those of an earlier read.
    rvi::cluster::cfg_sys_reset();
    return ini_read_other_info_for_posix_low(env, path, INI_OTHER_DCR_CFG, nullptr);
}

// Copies field by field so that the links and the group pointer set by cfg_ep_append survive; a
// copy of the whole struct would point into the source's list. A new EP field needs a line here,
// or copies will have it zero.
void copy_ep(vav_cfg_ep* d, const vav_cfg_ep* s)
{
    d->kind = s->kind;
    memcpy(d->ep_name, s->ep_name, sizeof d->ep_name);
    memcpy(d->host, s->host, sizeof d->host);
    memcpy(d->vip, s->vip, sizeof d->vip);
    memcpy(d->asm_load_path, s->asm_load_path, sizeof d->asm_load_path);
    memcpy(d->bak_path, s->bak_path, sizeof d->bak_path);
    d->vav_seqno = s->vav_seqno;
    d->ep_seqno = s->ep_seqno;
    d->lsnr_port = s->lsnr_port;
    d->check_port = s->check_port;
    d->shm_key = s->shm_key;
    d->shm_size = s->shm_size;
}

} // namespace

namespace rvi::cluster {

// Appends a zeroed group owned by cfg, or returns null and leaves the list as it was. It sets no
// number and checks no limit; the caller fills the fields.
vav_cfg_grp* cfg_grp_append(vav_cfg_rec* cfg)
{
    auto* g = static_cast<vav_cfg_grp*>(calloc(1, sizeof(vav_cfg_grp)));
    if (g != nullptr)
        link_grp(cfg, g);
    return g;
}

vav_cfg_ep* cfg_ep_append(vav_cfg_grp* grp)
{
    auto* e = static_cast<vav_cfg_ep*>(calloc(1, sizeof(vav_cfg_ep)));
    if (e != nullptr)
        link_ep(grp, e);
    return e;
}

// Frees all groups and their EPs and zeroes every field but the mutex. The record must be zeroed
// or properly filled beforehand, because its list is walked.
void cfg_clear(vav_cfg_rec* cfg)
{
    vav_cfg_grp* g = cfg->grp_head;
    while (g != nullptr) {
        vav_cfg_grp* next = g->next;
        vav_cfg_lst_free(g->ep_head);
        free(g);
        g = next;
    }
    // The mutex is carried across the memset, since the record may be emptied while its lock still
    // exists.
    os_mutex2 keep = cfg->mutex;
    memset(cfg, 0, sizeof *cfg);
    cfg->mutex = keep;
}

} // namespace rvi::cluster

extern "C" {

// Fills and links a zeroed object, with the lock held. The label decides which struct obj is taken
// for, so it must be the label the object was allocated for. On success the list owns the object;
// on failure it is not linked and the caller still has to free it.
int32_t vav_obj_init(void* obj, const char* label)
{
    if (obj == nullptr || label == nullptr)
        return -1;
    vav_cfg_rec& c = vav_cfg_sys;
    if (utl_ascii_casecmp(label, "GRP") == 0) {
        auto* g = static_cast<vav_cfg_grp*>(obj);
        if (c.n_grp_obj >= VAV_CFG_MAX_GRP_OBJ)
            return -1;
        g->grp_type = 0;
        // The number is taken before link_grp raises the count, so groups are numbered 1, 2, 3 in
        // file order.
        g->grp_seqno = static_cast<uint16_t>(c.n_grp_obj + 1);
        g->dskchk_cnt = VAV_CFG_DSKCHK_DEFAULT;
        link_grp(&c, g);
        return 0;
    }
    // Any label but "GRP" must name an existing group, so a group's section and its name key come
    // before the sections of its EPs.
    vav_cfg_grp* g = vav_grp_find_by_name(label);
    if (g == nullptr) {
        aq_fprintf_inner(stderr, "Invalid grp label:[%s] or grp:[%s] is not existed\n", label, label);
        return -1;
    }
    // The group's EP count comes before its EP sections and bounds them.
    if (g->n_ep_obj >= g->n_ep)
        return -1;
    auto* e = static_cast<vav_cfg_ep*>(obj);
    e->kind = VAV_CFG_OBJ_EP;
    // The EP's zero-based place in its group. With a count of 2, the EPs get 0 and 1 and a third
    // section is refused above.
    e->vav_seqno = static_cast<uint16_t>(g->n_ep_obj);
    e->ep_seqno = e->vav_seqno;
    link_ep(g, e);
    return 0;
}

// Allocates an object for a section and links it under the lock. The pointer handed out is only
// borrowed: the object belongs to vav_cfg_sys and dies with the next reset or destroy.
int32_t vav_obj_create(const char* label, void** out)
{
    if (out != nullptr)
        *out = nullptr;
    size_t n = label != nullptr ? strlen(label) : 0;
    if (n == 0 || n > VAV_CFG_NAME_MAX)
        return INI_OTHER_ERR_SECTION;
    // The same test as in vav_obj_init, so the size allocated fits the struct used there.
    bool grp = utl_ascii_casecmp(label, "GRP") == 0;
    void* obj = calloc(1, grp ? sizeof(vav_cfg_grp) : sizeof(vav_cfg_ep));
    if (obj == nullptr)
        return -1;
    vav_cfg_sys_enter();
    int32_t rc = vav_obj_init(obj, label);
    vav_cfg_sys_exit();
    if (rc != 0) {
        free(obj);
        return -1;
    }
    if (out != nullptr)
        *out = obj;
    return 0;
}

int32_t vav_cfg_add_value(void* obj, const char* key, const char* value)
{
    size_t n = value != nullptr ? strlen(value) : 0;
    if (n == 0 || n > kValueMax || key == nullptr)
        return INI_OTHER_ERR_VALUE;
    vav_cfg_sys_enter();
    int32_t rc = add_value_locked(obj, key, value);
    vav_cfg_sys_exit();
    return rc;
}

// Turns a label into a group type, ignoring case. It is the inverse of vav_get_type_str_by_id, so
// a new type has to be added to both.
uint16_t vav_cfg_type_by_label(const char* text)
{
    if (text != nullptr) {
        if (utl_ascii_casecmp(text, "CSS") == 0)
            return 2;
        if (utl_ascii_casecmp(text, "ASM") == 0)
            return 3;
        if (utl_ascii_casecmp(text, "DB") == 0)
            return 4;
    }
    aq_fprintf_inner(stderr, "[GRP] assigned group type %s invalid.\n", text != nullptr ? text : "");
    return VAV_CFG_TYPE_INVALID;
}

const char* vav_get_type_str_by_id(uint16_t type)
{
    switch (type) {
    case 2:
        return "CSS";
    case 3:
        return "ASM";
    case 4:
        return "DB";
    default:
        return "UNKNOWN";
    }
}

// Fills the 16-byte array with n EP numbers: zeros for n of 0, then 0 to n-1 if text is null,
// otherwise the numbers in text. With n of 3, "{0, 2,5}" gives 0, 2, 5 and 13 zeros. Work is done
// in a local array, so out16 stays unchanged on any error.
int32_t vav_cfg_encode_to_byte_array(uint32_t n, uint8_t* out16, const char* text)
{
    if (out16 == nullptr || n > VAV_CFG_ARR_LEN)
        return INI_OTHER_ERR_VALUE;
    uint8_t arr[VAV_CFG_ARR_LEN] = {};
    if (n == 0) {
        memcpy(out16, arr, sizeof arr);
        return 0;
    }
    if (text == nullptr) {
        for (uint32_t i = 0; i < n; i++)
            arr[i] = static_cast<uint8_t>(i);
        memcpy(out16, arr, sizeof arr);
        return 0;
    }
    // Blanks and tabs go first; what is left is "{e,e,...}".
    char buf[kValueMax + 1];
    size_t len = 0;
    for (const char* p = text; *p != '\0' && len < kValueMax; p++) {
        if (*p != ' ' && *p != '\t')
            buf[len++] = *p;
    }
    buf[len] = '\0';
    if (len < 2 || buf[0] != '{' || buf[len - 1] != '}')
        return INI_OTHER_ERR_VALUE;
    // Dropping the closing brace lets the last number end at the terminator.
    buf[len - 1] = '\0';
    bool seen[VAV_CFG_ARR_LEN] = {};
    uint32_t count = 0;
    const char* p = buf + 1;
    while (true) {
        const char* comma = strchr(p, ',');
        size_t elen = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        bool last = comma == nullptr;
        // An empty last element is skipped, so "{1,2,}" counts as two numbers, while "{1,,2}" is
        // refused.
        if (!(last && elen == 0)) {
            if (elen == 0 || elen > 2)
                return VAV_CFG_ERR_EP_SEQNO;
            uint32_t v = 0;
            for (size_t i = 0; i < elen; i++) {
                if (p[i] < '0' || p[i] > '9')
                    return VAV_CFG_ERR_EP_SEQNO;
                v = v * 10 + static_cast<uint32_t>(p[i] - '0');
            }
            // The range test must come first, as it keeps the index into seen within the array. A
            // number given twice is refused.
            if (v >= VAV_CFG_ARR_LEN || seen[v])
                return VAV_CFG_ERR_EP_SEQNO;
            // Only n numbers may be stored; a longer list is refused below.
            if (count < VAV_CFG_ARR_LEN)
                arr[count] = static_cast<uint8_t>(v);
            seen[v] = true;
            count++;
        }
        if (last)
            break;
        p = comma + 1;
    }
    // The list must have exactly n numbers: "{0,1}" with n of 3 fails.
    if (count != n)
        return INI_OTHER_ERR_VALUE;
    memcpy(out16, arr, sizeof arr);
    return 0;
}

// Writes the numbers separated by commas, without the braces the encoder expects. The caller must
// provide room for up to 64 bytes: 16 numbers of three digits, 15 commas and the terminator.
void vav_cfg_decode_from_byte_array(char* out, uint32_t, uint32_t n, const uint8_t* bytes)
{
    if (out == nullptr)
        return;
    out[0] = '\0';
    if (bytes == nullptr)
        return;
    if (n > VAV_CFG_ARR_LEN)
        n = VAV_CFG_ARR_LEN;
    char* p = out;
    for (uint32_t i = 0; i < n; i++)
        p += sprintf(p, i == 0 ? "%u" : ",%u", static_cast<unsigned>(bytes[i]));
}

// Returns the live record, not a copy; hold the lock while using its lists.
vav_cfg_rec* vav_cfg_sys_get(void)
{
    return &vav_cfg_sys;
}

// May be called only while the lock exists, that is after a reset and before a destroy.
void vav_cfg_sys_enter(void)
{
    os_mutex2_enter(&vav_cfg_sys.mutex);
}

void vav_cfg_sys_exit(void)
{
    os_mutex2_exit(&vav_cfg_sys.mutex);
}

vav_cfg_grp* vav_grp_find_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (vav_cfg_grp* g = vav_cfg_sys.grp_head; g != nullptr; g = g->next) {
        if (utl_ascii_casecmp(g->grp_name, name) == 0)
            return g;
    }
    return nullptr;
}

// Returns the first group of the type in list order, from any record, including a copy.
vav_cfg_grp* vav_grp_find_by_type_low(const vav_cfg_rec* cfg, uint16_t type)
{
    if (cfg == nullptr)
        return nullptr;
    for (vav_cfg_grp* g = cfg->grp_head; g != nullptr; g = g->next) {
        if (g->grp_type == type)
            return g;
    }
    return nullptr;
}

vav_cfg_grp* vav_grp_find_by_type(uint16_t type)
{
    return vav_grp_find_by_type_low(&vav_cfg_sys, type);
}

vav_cfg_grp* vav_grp_find_by_seqno(uint16_t seqno)
{
    for (vav_cfg_grp* g = vav_cfg_sys.grp_head; g != nullptr; g = g->next) {
        if (g->grp_seqno == seqno)
            return g;
    }
    return nullptr;
}

vav_cfg_ep* vav_cfg_find_by_inst_name(const vav_cfg_grp* grp, const char* name)
{
    if (grp == nullptr || name == nullptr)
        return nullptr;
    for (vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
        if (utl_ascii_casecmp(e->ep_name, name) == 0)
            return e;
    }
    return nullptr;
}

vav_cfg_ep* vav_cfg_find_by_vav_seqno(const vav_cfg_grp* grp, uint16_t vav_seqno)
{
    if (grp == nullptr)
        return nullptr;
    for (vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
        if (e->vav_seqno == vav_seqno)
            return e;
    }
    return nullptr;
}

// Adds up the counts stated in the file, not the EP objects linked: two DB groups with counts of 2
// and 4 give 6.
uint16_t vav_cfg_get_n_ep(uint16_t type)
{
    uint32_t sum = 0;
    for (vav_cfg_grp* g = vav_cfg_sys.grp_head; g != nullptr; g = g->next) {
        if (g->grp_type == type)
            sum += g->n_ep;
    }
    return static_cast<uint16_t>(sum);
}

// Both bounds are included: 1024 and 65534 pass, 1023 and 65535 do not.
int32_t vav_port_is_valid(uint32_t port)
{
    return port >= 1024 && port <= 65534 ? 1 : 0;
}

// Loads the file and accepts it only if validation returns exactly 1. On either failure the record
// is emptied and the lock is gone, so vav_cfg_sys_enter must wait for another read.
int32_t vav_cfg_sys_init_from_ctl(exec_env* env, const char* path, uint32_t version)
{
    int32_t rc = read_file(env, path);
    if (rc < 0) {
        vav_cfg_sys_destroy();
        return rc;
    }
    if (vav_cfg_sys_validate(1, version) != 1) {
        vav_cfg_sys_destroy();
        return INI_OTHER_ERR_KEY;
    }
    return 0;
}

// Loads the file without the validation step. If only the copy fails, its error is returned but
// vav_cfg_sys stays loaded.
int32_t vav_cfg_init_from_ctl(exec_env* env, const char* path, vav_cfg_rec* copy)
{
    int32_t rc = read_file(env, path);
    if (rc < 0) {
        vav_cfg_sys_destroy();
        return rc;
    }
    if (copy != nullptr)
        return vav_cfg_copy(copy, &vav_cfg_sys);
    return 0;
}

// Replaces dst with a deep copy of src; dst keeps its own mutex. When memory runs out, dst is left
// empty rather than half filled. A null argument or copying a record onto itself does nothing and
// returns 0.
int32_t vav_cfg_copy(vav_cfg_rec* dst, const vav_cfg_rec* src)
{
    if (dst == nullptr || src == nullptr || dst == src)
        return 0;
    rvi::cluster::cfg_clear(dst);
    memcpy(dst->vtd_path, src->vtd_path, sizeof dst->vtd_path);
    dst->sig = src->sig;
    dst->ver = src->ver;
    dst->checksum = src->checksum;
    dst->oguid = src->oguid;
    dst->n_grp = src->n_grp;
    for (const vav_cfg_grp* sg = src->grp_head; sg != nullptr; sg = sg->next) {
        vav_cfg_grp* g = cfg_grp_append(dst);
        if (g == nullptr) {
            rvi::cluster::cfg_clear(dst);
            return INI_OTHER_ERR_MEMORY;
        }
        memcpy(g->grp_name, sg->grp_name, sizeof g->grp_name);
        g->grp_seqno = sg->grp_seqno;
        g->grp_type = sg->grp_type;
        g->n_ep = sg->n_ep;
        // Only the used part is copied; the rest is already zero from the allocation.
        memcpy(g->ep_arr, sg->ep_arr, sg->n_ep < VAV_CFG_ARR_LEN ? sg->n_ep : VAV_CFG_ARR_LEN);
        g->n_err_ep = sg->n_err_ep;
        memcpy(g->err_ep_arr, sg->err_ep_arr,
               sg->n_err_ep < VAV_CFG_ARR_LEN ? sg->n_err_ep : VAV_CFG_ARR_LEN);
        g->dskchk_cnt = sg->dskchk_cnt;
        for (const vav_cfg_ep* se = sg->ep_head; se != nullptr; se = se->next) {
            vav_cfg_ep* e = cfg_ep_append(g);
            if (e == nullptr) {
                rvi::cluster::cfg_clear(dst);
                return INI_OTHER_ERR_MEMORY;
            }
            copy_ep(e, se);
        }
    }
    return 0;
}

// Frees the EPs but does not touch the group that pointed to them, so the caller must discard or
// reset that group.
void vav_cfg_lst_free(vav_cfg_ep* head)
{
    while (head != nullptr) {
        vav_cfg_ep* next = head->next;
        free(head);
        head = next;
    }
}

void vav_cfg_sys_destroy_low(vav_cfg_rec* cfg)
{
    if (cfg != nullptr)
        rvi::cluster::cfg_clear(cfg);
}

// Frees the lock and all objects; nobody may hold the lock at this point. A second call finds no
// lock and an empty list, and changes nothing.
void vav_cfg_sys_destroy(void)
{
    if (g_lock_made) {
        os_mutex2_free(&vav_cfg_sys.mutex);
        g_lock_made = false;
    }
    rvi::cluster::cfg_clear(&vav_cfg_sys);
    // cfg_clear has put back the bytes of the freed mutex, so they are wiped here.
    memset(&vav_cfg_sys.mutex, 0, sizeof vav_cfg_sys.mutex);
}

} // extern "C"
