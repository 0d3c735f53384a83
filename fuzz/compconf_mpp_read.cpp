/* The MPP configuration's readers over arbitrary bytes: the first byte picks what is fed
 * (zvmpp.ini through the generic reader, zvmpp.ctl through the start-up load in a load
 * mode, the full encoding with or without mail sites, the compact encoding), the rest is
 * the file's content or the encoding with its length.  Every result must be a known code
 * and every record must keep its limits. */
#include "compconf/mpp_cfg.h"
#include "compconf/mpp_cfg_enc.h"
#include "compconf/mpp_ctl.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

std::vector<mpp_cfg_sys> g_other(1);

bool one_of(int32_t rc, std::initializer_list<int32_t> codes)
{
    for (int32_t c : codes) {
        if (rc == c)
            return true;
    }
    return false;
}

void check_record(const mpp_cfg_sys& r)
{
    fuzzmem::check(r.n_err <= MPP_MAX_NODES);
    for (const mpp_cfg& n : r.nodes) {
        fuzzmem::check(memchr(n.service_name, '\0', sizeof n.service_name) != nullptr);
        fuzzmem::check(memchr(n.inst_name, '\0', sizeof n.inst_name) != nullptr);
    }
    const mpp_cfg_sys* proc = mpp_cfg_sys_get();
    fuzzmem::check(proc->self == nullptr ||
                   (proc->self >= &r.nodes[0] && proc->self < &r.nodes[MPP_MAX_NODES]) ||
                   (proc->self >= &proc->nodes[0] && proc->self < &proc->nodes[MPP_MAX_NODES]));
}

/* The mail sites EP0 .. EP3, laid again before every input: a decode with mail sites
 * rewrites them. */
void setup()
{
    static bool done = false;
    if (!done) {
        done = true;
        mal_cfg_sys_init_ex();
        mpp_cfg_sys_mutex_create();
        ini_set_str_value(INI_P_INSTANCE_NAME, "ep1");
    }
    mal_cfg_sys* m = mal_cfg_sys_get();
    m->n_site = 0;
    const char* insts[] = {"EP0", "EP1", "EP2", "EP3"};
    for (const char* inst : insts) {
        mal_cfg* s = &m->sites[m->n_site];
        mal_cfg_init(s, inst);
        snprintf(s->inst_name, sizeof s->inst_name, "%s", inst);
        s->seqno = m->n_site++;
    }
}

void read_ini(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    rvi::compconf::mpp_cfg_sys_reset(mpp_cfg_sys_get());
    ini_set_value(INI_P_MAX_EP_SITES, 1024);
    exec_env env{};
    int32_t rc = ini_read_other_info_for_posix(&env, fuzzmem::path(), INI_OTHER_MPP);
    fuzzmem::check(one_of(rc, {0, -104, -140, -503, -801, -802, -803, -840, -901, -908}));
    const mpp_cfg_sys* r = mpp_cfg_sys_get();
    fuzzmem::check(r->n_node <= MPP_MAX_NODES);
    check_record(*r);
    if (rc == 0 && mpp_cfg_sys_validate() == 0) {
        mpp_cfg_sys_adjust();
        for (int32_t s = 0; s < MPP_MAX_NODES; s++)
            fuzzmem::check(r->nodes[s].ep_seqno == -1 || r->nodes[s].ep_seqno == s);
    }
}

void read_ctl(uint16_t mode, const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    ini_set_value(INI_P_MAX_EP_SITES, 64);
    int32_t rc = mpp_cfg_sys_init(fuzzmem::path(), 1, mode);
    fuzzmem::check(one_of(rc, {0, -133, -503, -538, -801, -902, -903, -904, -908, -909, -911}));
    const mpp_cfg_sys* r = mpp_cfg_sys_get();
    fuzzmem::check(r->n_node <= MPP_MAX_NODES);
    check_record(*r);
    fuzzmem::check((rc == 0) == (r->loaded == 1));
    if (rc == 0 && mode != 2) {
        for (int32_t s = 0; s < MPP_MAX_NODES; s++)
            fuzzmem::check(r->nodes[s].ep_seqno == -1 || r->nodes[s].ep_seqno == s);
        std::vector<uint8_t> out;
        fuzzmem::check(rvi::compconf::mpp_ctl_encode(r, &out) == 0);
        // Read back, the bytes give the same nodes and maps.
        rvi::compconf::mpp_cfg_sys_reset(&g_other[0]);
        fuzzmem::check(rvi::compconf::mpp_ctl_decode(out.data(), out.size(), &g_other[0], 0, "x") == 0);
        fuzzmem::check(memcmp(g_other[0].hash_map, r->hash_map, sizeof r->hash_map) == 0);
    }
}

void decode_full(int32_t with_mail, const uint8_t* data, size_t size)
{
    mpp_cfg_sys* r = &g_other[0];
    rvi::compconf::mpp_cfg_sys_reset(r);
    int32_t rc = mpp_cfg_ep_info_decode_ex_n(data, static_cast<uint32_t>(size), r, with_mail);
    fuzzmem::check(rc == 0 || rc == MPP_ENC_BAD);
    check_record(*r);
    if (rc == 0) {
        // The process record decodes the same bytes alike when they carry no mail sites.
        if (with_mail == 0)
            fuzzmem::check(mpp_cfg_ep_info_decode_n(data, static_cast<uint32_t>(size)) == 0);
    }
    // Every dangling self pointer into the scratch record is dropped before it changes.
    mpp_cfg_sys_set_self(nullptr);
}

void decode_simple(const uint8_t* data, size_t size)
{
    mpp_cfg_sys* r = &g_other[0];
    rvi::compconf::mpp_cfg_sys_reset(r);
    int32_t rc = mpp_cfg_sys_decode_simple_n(data, static_cast<uint32_t>(size), nullptr, r);
    fuzzmem::check(rc == 0 || rc == MPP_ENC_BAD);
    check_record(*r);
    if (rc == 0) {
        fuzzmem::check(r->n_node <= MPP_ENC_SIMPLE_MAX_NODES);
        fuzzmem::check(memcmp(r->hash_map, r->old_hash_map, sizeof r->hash_map) == 0);
    }
    mpp_cfg_sys_set_self(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    setup();
    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    switch (data[0] % 7) {
    case 0:
        read_ini(rest, n);
        break;
    case 1:
        read_ctl(0, rest, n);
        break;
    case 2:
        read_ctl(1, rest, n);
        break;
    case 3:
        read_ctl(2, rest, n);
        break;
    case 4:
        decode_full(0, rest, n);
        break;
    case 5:
        decode_full(1, rest, n);
        break;
    default:
        decode_simple(rest, n);
        break;
    }
    return 0;
}
