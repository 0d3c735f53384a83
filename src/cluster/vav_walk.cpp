/* Group and EP walks shared by both registries. */
#include "cluster/vav_walk.h"

#include "cluster/vav_sys.h"
#include "comm/ipaddr.h"
#include "errlog/elog.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stdarg.h>
#include <string.h>
#include <strings.h>

namespace rvi::cluster {

namespace {

// Answers registry lookups by stepping through group blocks with the three function pointers of a
// vav_reader, so one search serves any way of reading them. Each walk goes from block 0 to
// n_groups() - 1 and decodes one group at a time into a local copy. Searches and the count pass
// over a group that cannot be read, while the two EP-array calls, which ask for one given group,
// return its read code. The error-list helpers change a decoded group in memory; reading the block
// before and writing it after is left to the caller.
constexpr uint16_t kNoGroup = 0xFFFF;

bool name_eq(const char* stored, const char* name)
{
    // The buffer is one byte longer than the stored field, so a name that fills the field
    // completely still ends in a zero before it is compared. The comparison ignores ASCII case.
    char buf[sizeof(vav_grp_info::grp_name) + 1];
    memcpy(buf, stored, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    return utl_ascii_casecmp(buf, name) == 0;
}

} // namespace

void vav_set_msg(char* msg, uint32_t* msg_len, const char* fmt, ...)
{
    if (msg == nullptr) {
        if (msg_len != nullptr)
            *msg_len = 0;
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    uint32_t n = zv_vsnprintf(msg, VAV_MSG_LEN, fmt, ap);
    va_end(ap);
    // A result of VAV_MSG_LEN or more is no usable length: for a text of 450 characters the length
    // is measured from what msg really holds.
    if (msg_len != nullptr)
        *msg_len = n < VAV_MSG_LEN ? n : static_cast<uint32_t>(strlen(msg));
}

int32_t vav_check_hdr(int32_t rc, const vav_hdr_info* info, char* msg, uint32_t* msg_len)
{
    // The decode result comes first because the fields of info mean nothing without it; whatever
    // its code was, the caller gets VAV_ERR_CHECKSUM. Versions below VAV_VERSION pass.
    if (rc != 0) {
        vav_set_msg(msg, msg_len, "VAV disk check checksum failed, please check and try again.");
        return VAV_ERR_CHECKSUM;
    }
    if (info->version > VAV_VERSION) {
        vav_set_msg(
            msg, msg_len,
            "VAV version mismatched, server version:0x%x, vav version:0x%x please check and try again",
            VAV_VERSION, info->version);
        return VAV_ERR_VAV_VERSION;
    }
    if (info->sig != VAV_HDR_SIG) {
        vav_set_msg(msg, msg_len, "Decode VAV disk failed");
        return VAV_ERR_DECODE;
    }
    return 0;
}

int vav_err_pos(const vav_grp_info* grp, uint8_t e)
{
    for (int k = 0; k < grp->err_n_ep; k++) {
        if (grp->err_ep_arr[k] == e)
            return k;
    }
    return -1;
}

bool vav_err_list_add(vav_grp_info* grp, uint8_t e, bool* full)
{
    *full = false;
    // A duplicate also answers false, but with *full still false, so the caller can tell "already
    // listed" from "no room".
    if (vav_err_pos(grp, e) >= 0)
        return false;
    /* A full list without e holds no valid entries to keep: refuse rather than write past it. */
    if (grp->err_n_ep >= VAV_MAX_EPS) {
        *full = true;
        return false;
    }
    grp->err_ep_arr[grp->err_n_ep++] = e;
    return true;
}

bool vav_err_list_remove(vav_grp_info* grp, uint8_t e)
{
    int pos = vav_err_pos(grp, e);
    if (grp->err_n_ep == 0 || pos < 0)
        return false;
    // Closes the gap so that the order of the rest is kept: removing 9 from {4, 7, 9, 5} gives pos
    // 2, moves 5 to index 2 and leaves a count of 3. Bytes from the new count on are leftovers.
    memmove(grp->err_ep_arr + pos, grp->err_ep_arr + pos + 1, VAV_MAX_EPS - 1 - pos);
    grp->err_n_ep--;
    return true;
}

void vav_strip_ipv6_brackets(char* host)
{
    size_t len = strlen(host);
    // The shortest candidate is "[]"; the validator sees the name with its brackets. For "[::1]"
    // len is 5, three bytes move down and the zero goes to index 3, giving "::1".
    if (len < 2 || host[0] != '[' || host[len - 1] != ']' || !ipv6_validate(host))
        return;
    memmove(host, host + 1, len - 2);
    host[len - 2] = '\0';
}

uint16_t vav_walk_find_group_seqno(const vav_reader& r, uint16_t type, uint16_t vav_seqno)
{
    vav_grp_info grp;
    for (uint16_t i = 0; i < r.n_groups(); i++) {
        if (r.grp(i, &grp, 0) != 0 || grp.group_type != type)
            continue;
        for (int k = 0; k < grp.n_ep; k++) {
            if (grp.ep_arr[k] == vav_seqno)
                return i;
        }
    }
    return kNoGroup;
}

int32_t vav_walk_ep_info_by_name(const vav_reader& r, uint16_t type, const char* name, vav_ep_info* out)
{
    if (name == nullptr || out == nullptr)
        return VAV_ERR_EP_ID;
    // The group that contains EP number 0 is taken as the type's group, and its n_ep limits the
    // records tried.
    uint16_t i = vav_walk_find_group_seqno(r, type, 0);
    vav_grp_info grp;
    if (i == kNoGroup || r.grp(i, &grp, 0) != 0)
        return VAV_ERR_EP_ID;
    // out doubles as the read buffer, so after VAV_ERR_EP_ID it may hold the last record tried. A
    // record that cannot be read is skipped.
    for (uint16_t s = 0; s < grp.n_ep; s++) {
        if (r.ep(type, s, out) == 0 && utl_ascii_casecmp(out->ep_name, name) == 0)
            return 0;
    }
    return VAV_ERR_EP_ID;
}

int32_t vav_walk_group_seq_by_type(const vav_reader& r, uint16_t type, const char* inst_name,
                                   uint16_t* vav_seqno, uint16_t* ep_seqno, uint16_t* grp_index)
{
    if (grp_index != nullptr)
        *grp_index = kNoGroup;
    vav_grp_info grp;
    vav_ep_info ep;
    for (uint16_t i = 0; i < r.n_groups(); i++) {
        if (r.grp(i, &grp, 0) != 0 || grp.group_type != type)
            continue;
        // Without an instance name to match, the first group of the type is the answer, and
        // vav_seqno and ep_seqno stay as the caller left them.
        if (type != VAV_GRP_TYPE_DB || inst_name == nullptr) {
            if (grp_index != nullptr)
                *grp_index = i;
            return 0;
        }
        for (int k = 0; k < grp.n_ep; k++) {
            int32_t rc = r.ep(type, grp.ep_arr[k], &ep);
            // Unlike an unreadable group, an unreadable EP record ends the search, since the
            // wanted instance might be that very one.
            if (rc != 0) {
                elog_try_report_zverr(rc, __FILE__, __LINE__);
                return rc;
            }
            if (utl_ascii_casecmp(ep.ep_name, inst_name) != 0)
                continue;
            if (vav_seqno != nullptr)
                *vav_seqno = ep.vav_seqno;
            if (ep_seqno != nullptr)
                *ep_seqno = ep.ep_seqno;
            if (grp_index != nullptr)
                *grp_index = i;
            return 0;
        }
    }
    return VAV_ERR_GROUP_ID;
}

int32_t vav_walk_group_seq_by_name(const vav_reader& r, const char* name, uint8_t* grp_index)
{
    vav_grp_info grp;
    if (name == nullptr)
        return VAV_ERR_GROUP_NAME;
    for (uint16_t i = 0; i < r.n_groups(); i++) {
        if (r.grp(i, &grp, 0) == 0 && name_eq(grp.grp_name, name)) {
            if (grp_index != nullptr)
                *grp_index = static_cast<uint8_t>(i);
            return 0;
        }
    }
    return VAV_ERR_GROUP_NAME;
}

uint16_t vav_walk_n_group(const vav_reader& r, uint16_t type)
{
    vav_grp_info grp;
    uint16_t n = 0;
    for (uint16_t i = 0; i < r.n_groups(); i++) {
        if (r.grp(i, &grp, 0) == 0 && grp.group_type == type)
            n++;
    }
    return n;
}

int32_t vav_walk_ok_ep_arr(const vav_reader& r, uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                           uint8_t* ep_arr16, uint8_t* map16, int32_t reload)
{
    // The counts are cleared before the read, so a caller that ignores the code sees no EPs; the
    // arrays are left untouched on failure.
    if (n_ep != nullptr)
        *n_ep = 0;
    if (ok_n != nullptr)
        *ok_n = 0;
    vav_grp_info grp;
    int32_t rc = r.grp(i, &grp, reload);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    uint8_t ok[VAV_MAX_EPS];
    uint8_t n_ok = 0;
    // Keeps the order of ep_arr: members {0, 1, 2} with error list {1} give ok {0, 2} and n_ok 2.
    for (int k = 0; k < grp.n_ep; k++) {
        if (vav_err_pos(&grp, grp.ep_arr[k]) < 0)
            ok[n_ok++] = grp.ep_arr[k];
    }
    if (ok_arr16 != nullptr)
        memcpy(ok_arr16, ok, n_ok);
    if (ok_n != nullptr)
        *ok_n = n_ok;
    if (n_ep != nullptr)
        *n_ep = grp.n_ep;
    if (ep_arr16 != nullptr)
        memcpy(ep_arr16, grp.ep_arr, VAV_MAX_EPS);
    if (map16 != nullptr)
        memcpy(map16, grp.ep_map, VAV_MAX_EPS);
    return 0;
}

int32_t vav_walk_err_ep_arr(const vav_reader& r, uint16_t i, uint8_t* err_n, uint8_t* err_arr16,
                            uint8_t* map16)
{
    if (err_n != nullptr)
        *err_n = 0;
    vav_grp_info grp;
    int32_t rc = r.grp(i, &grp, 0);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (err_n != nullptr)
        *err_n = grp.err_n_ep;
    // With an empty error list err_arr16 is not written, so the caller must go by err_n and not by
    // the array's contents.
    if (grp.err_n_ep != 0 && err_arr16 != nullptr)
        memcpy(err_arr16, grp.err_ep_arr, VAV_MAX_EPS);
    if (map16 != nullptr)
        memcpy(map16, grp.ep_map, VAV_MAX_EPS);
    return 0;
}

} // namespace rvi::cluster
