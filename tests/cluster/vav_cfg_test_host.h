// Test host of the registry configuration: a fixture that leaves the process configuration
// empty before and after each test, a capture of standard output, a known-good file text,
// and a canonical dump of a configuration so that two configurations compare as texts.
#ifndef RVI_TESTS_CLUSTER_VAV_CFG_TEST_HOST_H
#define RVI_TESTS_CLUSTER_VAV_CFG_TEST_HOST_H

#include "cluster/vav_cfg.h"
#include "compconf/cfg_file_host.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vavcfgtest {

class VavCfgTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        vav_cfg_sys_destroy();
    }
    void TearDown() override
    {
        vav_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }
    int32_t read_text(const std::string& text, uint32_t version = 0)
    {
        std::string p = write("zvdcr_cfg.ini", text);
        return version == 0 ? vav_cfg_init_from_ctl(nullptr, p.c_str(), nullptr)
                            : vav_cfg_sys_init_from_ctl(nullptr, p.c_str(), version);
    }
};

// Captures standard output (console printing switched on) while it lives.
class StdoutCapture {
  public:
    StdoutCapture()
    {
        fflush(stdout);
        path_ = testing::TempDir() + "rvi_stdout_XXXXXX";
        int fd = mkstemp(path_.data());
        saved_fd_ = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        saved_flag_ = enable_aq_print;
        enable_aq_print = 1;
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        dup2(saved_fd_, STDOUT_FILENO);
        close(saved_fd_);
        enable_aq_print = saved_flag_;
        unlink(path_.c_str());
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text()
    {
        fflush(stdout);
        return elogtest::read_file(path_);
    }

  private:
    std::string path_;
    int saved_fd_ = -1;
    int32_t saved_flag_ = 0;
};

// Settings, then the sections that follow.  Valid for a version-1 disk: CSS, ASM and DB
// groups of two EPs each, the DB EPs with their EP sequence numbers swapped.
inline std::string settings(int n_grp = 3)
{
    return "VAV_VTD_PATH = /dev/raw/vtd1\nVAV_OGUID = 4503599627370497\nVAV_N_GRP = " +
           std::to_string(n_grp) + "\n";
}

inline const char* kCssGroup = "[GRP]\nVAV_GRP_NAME = GRP_CSS\nVAV_GRP_TYPE = CSS\nVAV_GRP_N_EP = 2\n"
                               "VAV_GRP_DSKCHK_CNT = 30\n";
inline const char* kAsmGroup = "[GRP]\nVAV_GRP_NAME = GRP_ASM\nVAV_GRP_TYPE = asm\nVAV_GRP_N_EP = 2\n";
inline const char* kDbGroup = "[GRP]\nVAV_GRP_NAME = GRP_DB\nVAV_GRP_TYPE = DB\nVAV_GRP_N_EP = 2\n"
                              "VAV_GRP_N_ERR_EP = 1\nVAV_GRP_ERR_EP_ARR = {1}\n";
inline const char* kCssEps = "[GRP_CSS]\nVAV_EP_NAME = CSS0\nVAV_EP_HOST = 10.0.0.1\nVAV_EP_PORT = 9341\n"
                             "[GRP_CSS]\nVAV_EP_NAME = CSS1\nVAV_EP_HOST = 10.0.0.2\nVAV_EP_PORT = 9341\n";
inline const char* kAsmEps =
    "[GRP_ASM]\nVAV_EP_NAME = ASM0\nVAV_EP_HOST = 10.0.0.1\nVAV_EP_PORT = 9349\nVAV_EP_SHM_KEY = 93360\n"
    "VAV_EP_SHM_SIZE = 200\nVAV_EP_ASM_LOAD_PATH = /dev/raw\nVAV_EP_CRS_BAK_PATH = /bak/a0\n"
    "[GRP_ASM]\nVAV_EP_NAME = ASM1\nVAV_EP_HOST = 10.0.0.2\nVAV_EP_PORT = 9349\nVAV_EP_SHM_KEY = 93360\n"
    "VAV_EP_SHM_SIZE = 200\nVAV_EP_ASM_LOAD_PATH = /dev/raw\n";
inline const char* kDbEps = "[GRP_DB]\nVAV_EP_NAME = ZV01\nVAV_EP_SEQNO = 1\nVAV_EP_HOST = 10.0.0.1\n"
                            "VAV_VIP = 10.0.1.1\nVAV_EP_PORT = 5236\nVAV_CHECK_PORT = 9500\n"
                            "[GRP_DB]\nVAV_EP_NAME = ZV02\nVAV_EP_SEQNO = 0\nVAV_EP_HOST = 10.0.0.2\n"
                            "VAV_VIP = 10.0.1.2\nVAV_EP_PORT = 5236\nVAV_CHECK_PORT = 9500\n";

inline std::string standard_text()
{
    return settings() + kCssGroup + kAsmGroup + kDbGroup + kCssEps + kAsmEps + kDbEps;
}

// Every field that a write and a read back keep (neither object kinds, group sequence
// numbers, write counters nor stored checksums), one line per object.
inline std::string dump(const vav_cfg_rec& c, bool with_asm_path = true)
{
    std::string s = "n_grp=" + std::to_string(c.n_grp) + " vtd=" + c.vtd_path +
                    " oguid=" + std::to_string(c.oguid) + "\n";
    for (const vav_cfg_grp* g = c.grp_head; g != nullptr; g = g->next) {
        s += "grp type=" + std::to_string(g->grp_type) + " name=" + g->grp_name +
             " n_ep=" + std::to_string(g->n_ep) + " arr=";
        for (int i = 0; i < g->n_ep && i < 16; i++)
            s += std::to_string(g->ep_arr[i]) + ",";
        s += " n_err=" + std::to_string(g->n_err_ep) + " err=";
        for (int i = 0; i < g->n_err_ep && i < 16; i++)
            s += std::to_string(g->err_ep_arr[i]) + ",";
        s += " dskchk=" + std::to_string(g->dskchk_cnt) + "\n";
        // EPs by VAV sequence number: a configuration read back from a disk lists them in
        // the order of the group's array.
        std::vector<std::pair<uint16_t, std::string>> eps;
        for (const vav_cfg_ep* e = g->ep_head; e != nullptr; e = e->next) {
            std::string l = "  ep " + std::string(e->ep_name) + " vav=" + std::to_string(e->vav_seqno) +
                            " seq=" + std::to_string(e->ep_seqno) + " host=" + e->host +
                            " port=" + std::to_string(e->lsnr_port) + " vip=" + e->vip +
                            " chk=" + std::to_string(e->check_port) + " shm=" + std::to_string(e->shm_key) +
                            "/" + std::to_string(e->shm_size) + " bak=" + e->bak_path;
            if (with_asm_path)
                l += std::string(" asm=") + e->asm_load_path;
            eps.emplace_back(e->vav_seqno, l + "\n");
        }
        std::stable_sort(eps.begin(), eps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [seq, l] : eps)
            s += l;
    }
    return s;
}

} // namespace vavcfgtest

#endif
