/* The registry lookups of the configuration host hooks. */
#include "cluster/vav3_lookup.h"

#include "cluster/vav3_sys.h"
#include "cluster/zvdcr_cfg.h"
#include "comm/comm_port.h"
#include "errlog/elog.h"
#include "msgtab/errtab.h"

#include <atomic>
#include <string.h>

namespace {

// Turns registry lookups into caller outputs. Each hook first gives its outputs defaults, then
// asks the vav3_dll_ functions, and sends a failure through fail(). settings() runs afresh in each
// hook, so a source installed by set_dcr_settings_source counts from the next call on; the atomic
// g_source is the only state held here.
constexpr uint16_t kNoGroup = 0xFFFF;
constexpr size_t kHostRoom = sizeof(vav_ep_info::ep_host); // 128 characters and a terminator
constexpr int32_t kErrTruncated = -6108;

std::atomic<rvi::cluster::DcrSettingsFn> g_source{nullptr};

rvi::cluster::dcr_settings settings()
{
    // These values stand for whatever an installed source leaves alone: no path, number 0xFF, port
    // not set.
    rvi::cluster::dcr_settings s{false, 0xFF, 0};
    rvi::cluster::DcrSettingsFn fn = g_source.load();
    if (fn != nullptr) {
        fn(&s);
        return s;
    }
    // The registry-daemon file as read into its process-wide record.
    const zvdcr_cfg_rec* rec = zvdcr_cfg_sys_get();
    s.has_vav_path = rec->vav_path[0] != '\0';
    s.seqno = rec->seqno;
    s.asm_port = rec->asm_port;
    return s;
}

// Hands its code back so that a caller can report and leave in one statement. Success never comes
// here, so *err_code then keeps the caller's value.
int32_t fail(int32_t code, char* err_text, int32_t* err_code)
{
    if (err_text != nullptr)
        zverr_get_err_desc(code, nullptr, err_text, 0);
    if (err_code != nullptr)
        *err_code = code;
    return code;
}

} // namespace

namespace rvi::cluster {

void set_dcr_settings_source(DcrSettingsFn fn)
{
    g_source.store(fn);
}

} // namespace rvi::cluster

extern "C" {

int32_t cfg_get_asm_host_from_vav(void* env, const char* name, uint16_t ep_seqno, int32_t* found, char* host,
                                  uint16_t* port, char* err_text, int32_t* err_code)
{
    return cfg_get_asm_host_from_vav_ex(env, name, ep_seqno, found, host, kHostRoom, port, err_text, err_code);
}

int32_t cfg_get_asm_host_from_vav_ex(void* env, const char* name, uint16_t ep_seqno, int32_t* found,
                                     char* host, size_t host_cap, uint16_t* port, char* err_text,
                                     int32_t* err_code)
{
    if (found != nullptr)
        *found = 0;
    if (port != nullptr)
        *port = 0xFFFF;
    // Must come before the store of the terminator below, which needs one byte of room.
    if (host != nullptr && host_cap == 0)
        return fail(kErrTruncated, err_text, err_code);
    if (host != nullptr)
        host[0] = '\0';
    comm_sys_init(env, 0, 0, nullptr);
    // A registry without an ASM group is no error: the result is 0 with *found still 0, so callers
    // must test both.
    if (vav3_dll_get_n_group(VAV_GRP_TYPE_ASM) == 0) {
        elog_report_ex(ELOG_WARNING, "cfg_get_asm_host_from_crs(%d,%s): \n [ASM does not configured]\n",
                       ep_seqno & 0xFF, name != nullptr ? name : "");
        return 0;
    }
    if (found != nullptr)
        *found = 1;
    vav_ep_info ep;
    int32_t rc = vav3_dll_get_ep_info_by_type(VAV_GRP_TYPE_ASM, ep_seqno, &ep);
    if (rc != 0)
        return fail(rc, err_text, err_code);
    if (host != nullptr) {
        // The scan ends at 128 characters. A name of that length needs host_cap 129; with 128 it
        // is refused and host stays empty.
        size_t n = strnlen(ep.ep_host, kHostRoom - 1);
        // A host name the caller has no room for is refused, never cut.
        if (n >= host_cap)
            return fail(kErrTruncated, err_text, err_code);
        memcpy(host, ep.ep_host, n);
        host[n] = '\0';
    }
    // A configured port wins over the listener port in the registry.
    uint16_t configured = settings().asm_port;
    if (port != nullptr)
        *port = configured != 0 ? configured : ep.lsnr_port;
    return 0;
}

int32_t cfg_get_db_from_vav_by_instname(void* env, uint16_t* n_ep, uint16_t* position, char* err_text,
                                        int32_t* err_code)
{
    (void)env;
    if (n_ep != nullptr)
        *n_ep = 1;
    if (position != nullptr)
        *position = 0;
    rvi::cluster::dcr_settings s = settings();
    // Without a registry path the presets are the answer: one member, position 0.
    if (!s.has_vav_path)
        return 0;
    uint16_t i = vav3_dll_find_group_seqno(VAV_GRP_TYPE_DB, s.seqno);
    if (i == kNoGroup)
        return fail(VAV_ERR_EP_ID, err_text, err_code);
    vav_grp_info grp;
    int32_t rc = vav3_dll_get_grp_info(i, &grp);
    if (rc != 0)
        return fail(rc, err_text, err_code);
    if (n_ep != nullptr)
        *n_ep = grp.n_ep;
    // A number at or above VAV_MAX_EPS answers 0xFF, as it would index past the map.
    if (position != nullptr)
        *position = s.seqno < VAV_MAX_EPS ? grp.ep_map[s.seqno] : 0xFF;
    return 0;
}

} // extern "C"
