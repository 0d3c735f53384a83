/* Full and compact encodings of the MPP configuration: sizes, encoders and the decoders,
 * which parse everything into a staging form before they touch a record. */
#include "compconf/mpp_cfg_enc.h"

#include "compconf/cfg_bytes.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <string.h>
#include <strings.h>

#include <new>
#include <vector>

namespace {

using rvi::compconf::ByteReader;
using rvi::compconf::ByteWriter;

constexpr uint32_t kHostField = 64;

/* The longest encodings a peer can send, for the decoders that are given no length: the
 * header with every error site, every node with names (and mail site) of the longest, then
 * the two maps (full) or the start of the map for the most nodes the compact form serves. */
constexpr uint32_t kFrontMax = 8u + 2u * MPP_MAX_NODES;
constexpr uint32_t kNodeMax = 10u + 2u * MPP_NAME_MAX;
constexpr uint32_t kMailMax = 2u + MAL_NAME_MAX + kHostField + 2u + 2u + MAL_NAME_MAX + kHostField + 2u + 2u;
constexpr uint32_t kFullMax = kFrontMax + MPP_MAX_NODES * (kNodeMax + kMailMax) + 4u * MPP_HASH_MAP_SIZE;
constexpr uint32_t kSimpleMax = kFrontMax + MPP_ENC_SIMPLE_MAX_NODES * kNodeMax +
                                2u * MPP_ENC_SIMPLE_MAX_NODES * (MPP_ENC_SIMPLE_MAX_NODES - 1u);

struct Node {
    uint16_t seq;
    char svc[MPP_NAME_MAX + 1];
    char inst[MPP_NAME_MAX + 1];
    int32_t err;
    bool has_mal;
    mal_cfg mal;
};

struct Parsed {
    uint16_t state = 0;
    uint16_t n_node = 0;
    uint8_t twopc = 0;
    uint8_t failover = 0;
    std::vector<int16_t> errs;
    std::vector<Node> nodes;
    std::vector<uint16_t> first; // the old hash map (full), or the start of the map (compact)
    std::vector<uint16_t> second;
};

bool name_text(ByteReader& rd, char* dst, size_t max)
{
    uint16_t n = rd.u16();
    return rd.ok && rd.text(dst, n, max);
}

void put_text(ByteWriter& w, const char* s)
{
    size_t n = strnlen(s, MPP_NAME_MAX);
    w.u16(static_cast<uint16_t>(n));
    w.bytes(s, n);
}

void put_host(ByteWriter& w, const char* host)
{
    uint8_t field[kHostField] = {};
    memcpy(field, host, strnlen(host, kHostField));
    w.bytes(field, sizeof field);
}

bool in_use(const mpp_cfg& n)
{
    return n.ep_seqno >= 0;
}

/* Header, error sites and node entries. */
bool parse_front(ByteReader& rd, Parsed& p, bool with_mail, uint32_t max_nodes)
{
    p.state = rd.u16();
    p.n_node = rd.u16();
    p.twopc = rd.u8();
    uint16_t n_err = rd.u16();
    if (!rd.ok || p.n_node > max_nodes || n_err > MPP_MAX_NODES)
        return false;
    try {
        p.errs.resize(n_err);
        p.nodes.resize(p.n_node);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int16_t& e : p.errs) {
        uint16_t v = rd.u16();
        if (v >= MPP_MAX_NODES)
            return false;
        e = static_cast<int16_t>(v);
    }
    p.failover = rd.u8();
    for (Node& n : p.nodes) {
        n.seq = rd.u16();
        if (!rd.ok || n.seq >= MPP_MAX_NODES)
            return false;
        if (!name_text(rd, n.svc, MPP_NAME_MAX) || !name_text(rd, n.inst, MPP_NAME_MAX))
            return false;
        n.err = static_cast<int32_t>(rd.u32());
        n.has_mal = with_mail;
        if (!with_mail)
            continue;
        memset(&n.mal, 0, sizeof n.mal);
        char host[kHostField + 1];
        if (!name_text(rd, n.mal.name, MAL_NAME_MAX) || !rd.text(host, kHostField, kHostField))
            return false;
        memcpy(n.mal.mal_host, host, strnlen(host, kHostField));
        n.mal.mal_port = rd.u16();
        if (!name_text(rd, n.mal.inst_name, MAL_NAME_MAX) || !rd.text(host, kHostField, kHostField))
            return false;
        memcpy(n.mal.inst_host, host, strnlen(host, kHostField));
        n.mal.inst_port = rd.u16();
        n.mal.seqno = rd.u16();
    }
    return rd.ok;
}

bool parse_map(ByteReader& rd, std::vector<uint16_t>& map, size_t count)
{
    if (!rd.take(2 * count))
        return false;
    try {
        map.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint16_t& e : map)
        e = rd.u16();
    return rd.ok;
}

/* Stores the header, the error sites and the nodes of p in sys; the order list too when
 * asked. */
void apply_front(const Parsed& p, mpp_cfg_sys* sys, bool order)
{
    sys->state = p.state;
    sys->n_node = p.n_node;
    sys->twopc_flag = p.twopc;
    sys->failover_flag = p.failover;
    sys->n_err = static_cast<uint16_t>(p.errs.size());
    for (size_t i = 0; i < p.errs.size(); i++)
        sys->err_sites[i] = p.errs[i];
    mpp_cfg_sys* proc = mpp_cfg_sys_get();
    for (size_t i = 0; i < p.nodes.size(); i++) {
        const Node& n = p.nodes[i];
        mpp_cfg& slot = sys->nodes[n.seq];
        // No mail site until the decoder sets one: a site of an earlier occupant of the
        // slot would belong to another instance.
        mpp_cfg_init(&slot, n.svc);
        memcpy(slot.inst_name, n.inst, strlen(n.inst) + 1);
        slot.ep_seqno = static_cast<int16_t>(n.seq);
        slot.err_flag = n.err;
        if (order)
            sys->order[i] = static_cast<int16_t>(n.seq);
        if (rvi::compconf::mpp_is_this_instance(n.inst))
            proc->self = &slot;
    }
}

/* Mail sites by instance name, looked up before anything is stored. */
void look_up_mail(const Parsed& p, std::vector<mal_cfg*>& out)
{
    out.assign(p.nodes.size(), nullptr);
    for (size_t i = 0; i < p.nodes.size(); i++)
        out[i] = mal_cfg_get_by_inst_name(p.nodes[i].inst);
}

int32_t decode_full(const uint8_t* buf, uint32_t len, mpp_cfg_sys* sys, bool with_mail, bool order)
{
    if (buf == nullptr || sys == nullptr)
        return MPP_ENC_BAD;
    Parsed p;
    ByteReader rd{buf, buf + len};
    std::vector<mal_cfg*> mails;
    try {
        if (!parse_front(rd, p, with_mail, MPP_MAX_NODES) || !parse_map(rd, p.first, MPP_HASH_MAP_SIZE) ||
            !parse_map(rd, p.second, MPP_HASH_MAP_SIZE))
            return MPP_ENC_BAD;
        if (!with_mail)
            look_up_mail(p, mails);
    } catch (const std::bad_alloc&) {
        return MPP_ENC_BAD;
    }
    apply_front(p, sys, order);
    if (with_mail) {
        // The i-th node takes the i-th site of the process's mail configuration,
        // rewritten with what arrived; only under the mail lock.
        mal_cfg_sys* mal = mal_cfg_sys_get();
        mal_cfg_sys_enter();
        for (size_t i = 0; i < p.nodes.size() && i < MAL_MAX_SITES; i++) {
            mal_cfg& site = mal->sites[i];
            const mal_cfg& got = p.nodes[i].mal;
            memcpy(site.name, got.name, sizeof site.name);
            memcpy(site.mal_host, got.mal_host, sizeof site.mal_host);
            site.mal_port = got.mal_port;
            memcpy(site.inst_name, got.inst_name, sizeof site.inst_name);
            memcpy(site.inst_host, got.inst_host, sizeof site.inst_host);
            site.inst_port = got.inst_port;
            site.seqno = got.seqno;
            sys->nodes[p.nodes[i].seq].mal = &site;
        }
        mal_cfg_sys_exit();
    } else {
        for (size_t i = 0; i < p.nodes.size(); i++)
            sys->nodes[p.nodes[i].seq].mal = mails[i];
    }
    memcpy(sys->old_hash_map, p.first.data(), sizeof sys->old_hash_map);
    memcpy(sys->hash_map, p.second.data(), sizeof sys->hash_map);
    return 0;
}

uint32_t simple_period(uint32_t n)
{
    return n == 1 ? 1u : n * (n - 1u);
}

/* Calls fn for the nodes that an encoding carries: the slots in use, in slot order, up to
 * the node count. */
template <class Fn> void for_each_sent(const mpp_cfg_sys* sys, Fn fn)
{
    uint32_t sent = 0;
    for (const mpp_cfg& n : sys->nodes) {
        if (sent >= sys->n_node)
            break;
        if (in_use(n)) {
            sent++;
            fn(n);
        }
    }
}

/* Header, error sites and the node entries. */
void encode_front(ByteWriter& w, const mpp_cfg_sys* sys, bool with_mail)
{
    w.u16(sys->state);
    w.u16(sys->n_node);
    w.u8(sys->twopc_flag);
    w.u16(sys->n_err);
    for (uint32_t i = 0; i < sys->n_err && i < MPP_MAX_NODES; i++)
        w.u16(static_cast<uint16_t>(sys->err_sites[i]));
    w.u8(sys->failover_flag);
    for_each_sent(sys, [&](const mpp_cfg& n) {
        w.u16(static_cast<uint16_t>(n.ep_seqno));
        put_text(w, n.service_name);
        put_text(w, n.inst_name);
        w.u32(static_cast<uint32_t>(n.err_flag));
        if (!with_mail)
            return;
        // A node without its mail site (outside what validation lets through) is sent
        // with an empty one rather than read through a null site.
        static const mal_cfg kNone{};
        const mal_cfg& m = n.mal != nullptr ? *n.mal : kNone;
        put_text(w, m.name);
        put_host(w, m.mal_host);
        w.u16(m.mal_port);
        put_text(w, m.inst_name);
        put_host(w, m.inst_host);
        w.u16(m.inst_port);
        w.u16(m.seqno);
    });
}

uint32_t entries_len(const mpp_cfg_sys* sys, bool with_mail)
{
    uint32_t len = 0;
    for_each_sent(sys, [&](const mpp_cfg& n) {
        len += 10u + static_cast<uint32_t>(strnlen(n.service_name, MPP_NAME_MAX) +
                                           strnlen(n.inst_name, MPP_NAME_MAX));
        if (with_mail) {
            len += 138u;
            if (n.mal != nullptr)
                len += static_cast<uint32_t>(strnlen(n.mal->name, MPP_NAME_MAX) +
                                             strnlen(n.mal->inst_name, MPP_NAME_MAX));
        }
    });
    return len;
}

} // namespace

extern "C" {

uint32_t mpp_cfg_calc_encode_space(int32_t with_mail)
{
    const mpp_cfg_sys* sys = mpp_cfg_sys_get();
    return 1032u + 2u * sys->n_err + entries_len(sys, with_mail == 1) + 4u * MPP_HASH_MAP_SIZE;
}

int32_t mpp_cfg_ep_info_encode(uint8_t* buf, uint32_t* pos, int32_t with_mail)
{
    const mpp_cfg_sys* sys = mpp_cfg_sys_get();
    ByteWriter w{buf + *pos};
    encode_front(w, sys, with_mail == 1);
    for (uint16_t e : sys->old_hash_map)
        w.u16(e);
    for (uint16_t e : sys->hash_map)
        w.u16(e);
    *pos = static_cast<uint32_t>(w.p - buf);
    return 0;
}

int32_t mpp_cfg_ep_info_decode_n(const uint8_t* buf, uint32_t len)
{
    return decode_full(buf, len, mpp_cfg_sys_get(), false, false);
}

int32_t mpp_cfg_ep_info_decode_ex_n(const uint8_t* buf, uint32_t len, mpp_cfg_sys* sys, int32_t with_mail)
{
    return decode_full(buf, len, sys, with_mail != 0, true);
}

uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys* sys)
{
    uint32_t len = 8u + 2u * sys->n_err + entries_len(sys, false);
    if (sys->n_node > 0)
        len += 2u * simple_period(sys->n_node);
    return len;
}

int32_t mpp_cfg_sys_encode_simple(const mpp_cfg_sys* sys, uint8_t* buf, uint32_t* out_len)
{
    // More nodes would need a map start beyond the 10,000 entries: not this form.
    if (sys->n_node > MPP_ENC_SIMPLE_MAX_NODES)
        return MPP_ERR_SEQNO;
    ByteWriter w{buf};
    encode_front(w, sys, false);
    uint32_t period = sys->n_node > 0 ? simple_period(sys->n_node) : 0;
    for (uint32_t i = 0; i < period; i++)
        w.u16(sys->hash_map[i]);
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(w.p - buf);
    return 0;
}

int32_t mpp_cfg_sys_decode_simple_n(const uint8_t* buf, uint32_t len, void* unused, mpp_cfg_sys* sys)
{
    (void)unused;
    if (buf == nullptr || sys == nullptr)
        return MPP_ENC_BAD;
    Parsed p;
    ByteReader rd{buf, buf + len};
    try {
        if (!parse_front(rd, p, false, MPP_ENC_SIMPLE_MAX_NODES))
            return MPP_ENC_BAD;
        uint32_t period = p.n_node > 0 ? simple_period(p.n_node) : 0;
        if (!parse_map(rd, p.first, period))
            return MPP_ENC_BAD;
    } catch (const std::bad_alloc&) {
        return MPP_ENC_BAD;
    }
    apply_front(p, sys, true);
    if (!p.first.empty()) {
        for (uint32_t i = 0; i < MPP_HASH_MAP_SIZE; i++)
            sys->hash_map[i] = p.first[i % p.first.size()];
    }
    memcpy(sys->old_hash_map, sys->hash_map, sizeof sys->hash_map);
    return 0;
}

int32_t mpp_cfg_ep_info_decode(const uint8_t* buf)
{
    return mpp_cfg_ep_info_decode_n(buf, kFullMax);
}

int32_t mpp_cfg_ep_info_decode_ex(const uint8_t* buf, mpp_cfg_sys* sys, int32_t with_mail)
{
    return mpp_cfg_ep_info_decode_ex_n(buf, kFullMax, sys, with_mail);
}

int32_t mpp_cfg_sys_decode_simple(const uint8_t* buf, void* unused, mpp_cfg_sys* sys)
{
    return mpp_cfg_sys_decode_simple_n(buf, kSimpleMax, unused, sys);
}

} // extern "C"
