// Test host of the MPP configuration: the component-file fixture with a mail
// configuration of sites made by hand, a fresh MPP record and its lock, and helpers that
// lay out a loaded record (nodes in the slots of their sequence numbers).
#ifndef RVI_TESTS_COMPCONF_MPP_TEST_HOST_H
#define RVI_TESTS_COMPCONF_MPP_TEST_HOST_H

#include "cfg_file_host.h"
#include "compconf/mpp_cfg.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>

namespace mpptest {

class MppTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        mal_cfg_sys_init_ex();
        rvi::compconf::mpp_cfg_sys_reset(mpp_cfg_sys_get());
        mpp_cfg_sys_mutex_create();
        ini_set_value(INI_P_MAX_EP_SITES, 1024);
        ini_set_str_value(INI_P_SYSTEM_PATH, dir_.c_str());
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
    }
    void TearDown() override
    {
        mpp_cfg_sys_mutex_free();
        rvi::compconf::mpp_cfg_sys_reset(mpp_cfg_sys_get());
        mal_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }

    // A mail site for an instance; its sequence number is its position.
    static mal_cfg* add_mail(const char* name, const char* inst, const char* host, uint16_t port)
    {
        mal_cfg_sys* m = mal_cfg_sys_get();
        mal_cfg* s = &m->sites[m->n_site++];
        mal_cfg_init(s, name);
        snprintf(s->inst_name, sizeof s->inst_name, "%s", inst);
        snprintf(s->mal_host, sizeof s->mal_host, "%s", host);
        s->mal_port = port;
        snprintf(s->inst_host, sizeof s->inst_host, "%s", host);
        s->inst_port = static_cast<uint16_t>(port + 1000);
        s->seqno = static_cast<uint16_t>(m->n_site - 1);
        return s;
    }

    // A loaded record: nodes "S<seq>" / "EP<seq>" in the slots of their numbers, the
    // order list in the given order, mail sites "M<seq>" in the same order, the hash
    // map dealt over the nodes in order-list turn, the old map equal, self as given
    // (-1: none).
    static void lay_out(std::initializer_list<int> seqs, int self = -1)
    {
        mpp_cfg_sys* sys = mpp_cfg_sys_get();
        int i = 0;
        for (int s : seqs) {
            std::string svc = "S" + std::to_string(s);
            std::string inst = "EP" + std::to_string(s);
            mpp_cfg* n = &sys->nodes[s];
            mpp_cfg_init(n, svc.c_str());
            snprintf(n->inst_name, sizeof n->inst_name, "%s", inst.c_str());
            n->ep_seqno = static_cast<int16_t>(s);
            n->mal = add_mail(("M" + std::to_string(s)).c_str(), inst.c_str(),
                              ("host" + std::to_string(s)).c_str(), static_cast<uint16_t>(7000 + s));
            sys->order[i++] = static_cast<int16_t>(s);
        }
        sys->n_node = static_cast<uint16_t>(i);
        for (int e = 0; e < MPP_HASH_MAP_SIZE; e++)
            sys->hash_map[e] = static_cast<uint16_t>(sys->order[e % i]);
        memcpy(sys->old_hash_map, sys->hash_map, sizeof sys->hash_map);
        sys->self = self >= 0 ? &sys->nodes[self] : nullptr;
        sys->loaded = 1;
    }

    static void mark_error(int seq)
    {
        mpp_cfg_sys* sys = mpp_cfg_sys_get();
        sys->err_sites[sys->n_err++] = static_cast<int16_t>(seq);
        sys->nodes[seq].err_flag = 1;
    }

    // Reads text as zvmpp.ini through the generic reader.
    int32_t read_ini(const std::string& text)
    {
        std::string path = write("zvmpp.ini", text);
        exec_env env{};
        return ini_read_other_info_for_posix(&env, path.c_str(), INI_OTHER_MPP);
    }
};

} // namespace mpptest

#endif
