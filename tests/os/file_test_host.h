// Shared set-up of the file-layer tests: an event-log host (lines land in a file under a
// temporary directory), a scratch directory for test files, and the OS-layer settings and
// back-end entries put back as they were after every test.
#ifndef RVI_TESTS_OS_FILE_TEST_HOST_H
#define RVI_TESTS_OS_FILE_TEST_HOST_H

#include "errlog/elog_host.h"
#include "os/file.h"
#include "os/os_var.h"
#include "os/storage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace filetest {

// Clears every entry the file layer calls (a process without a host).
inline void clear_backends()
{
    os_asm_sys_deinit = nullptr;
    os_asm_alloc_con = nullptr;
    os_asm_free_con = nullptr;
    os_asm_connect = nullptr;
    os_asm_file_open = nullptr;
    os_asm_file_close = nullptr;
    os_asm_file_read_by_offset = nullptr;
    os_asm_file_write_by_offset = nullptr;
    os_asm_file_read_by_offset_normal = nullptr;
    os_asm_file_write_by_offset_normal = nullptr;
    os_asm_file_get_info = nullptr;
    os_asm_path_is_asmdisk = nullptr;
    os_asm_file_flush = nullptr;
    os_asm_conn_check = nullptr;
    os_get_asmapi_sys_info = nullptr;
    os_asm_file_nth_copy_read_by_offset = nullptr;
    os_asm_get_file_n_copy = nullptr;
    os_dfs_sys_deinit = nullptr;
    os_dfs_sys_init = nullptr;
    os_dfs_free_con = nullptr;
    os_dfs_connect = nullptr;
    os_dfs_file_open = nullptr;
    os_dfs_file_close = nullptr;
    os_dfs_file_read_by_offset = nullptr;
    os_dfs_file_write_by_offset = nullptr;
    os_dfs_file_read_by_offset_normal = nullptr;
    os_dfs_file_write_by_offset_normal = nullptr;
    os_dfs_file_get_info = nullptr;
    os_dfs_file_bulk_read_by_offset = nullptr;
    os_asm_file_attributes_get = nullptr;
    os_dfs_file_attributes_get = nullptr;
    os_dfs_file_write_log = nullptr;
    os_dfs_get_ep_lsn = nullptr;
    os_dfs_get_ep_no = nullptr;
    os_dfs_flush_ep = nullptr;
    os_dfs_set_sys_attr = nullptr;
    os_dfs_reg_res_info_fun = nullptr;
    os_dfs_adjust_ep_lsn = nullptr;
    // the entries of the pass-through calls
    os_asm_get_n_group = os_asm_get_group_id_arr = os_asm_get_group_info_by_id = nullptr;
    os_asm_get_file_num_by_group = os_asm_get_disk_id_arr_by_group = os_asm_get_disk_info = nullptr;
    os_asm_get_unused_disk_info = os_asm_get_unused_disk_cnt = os_asm_get_file_id_arr_by_group = nullptr;
    os_asm_file_au_repair = os_asm_get_au_rbl_history = nullptr;
    os_dfs_add_db = os_dfs_add_dbf_map = os_dfs_read_log_from_drs = os_dfs_check_log_from_drs = nullptr;
    os_dfs_restore_fun = os_dfs_recover_fun = os_dfs_reset_res_info_fun = nullptr;
    os_dfs_file_rlog_write_async = os_dfs_file_rlog_flush_wait = nullptr;
    os_asm_sys_version = 0;
}

class FileTest : public elogtest::HostLog {
  protected:
    void SetUp() override
    {
        HostLog::SetUp();
        saved_var_ = global_os_var;
        clear_backends();
        dir_ = elogtest::g_root + "/files";
        ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    }

    void TearDown() override
    {
        rvi::os::set_pread_for_test(nullptr);
        rvi::os::set_pwrite_for_test(nullptr);
        rvi::os::set_stat_for_test(nullptr);
        clear_backends();
        global_os_var = saved_var_;
        HostLog::TearDown();
    }

    // Creates dir/name holding data and returns its path.
    std::string make_file(const std::string& name, const std::string& data, mode_t mode = 0644)
    {
        std::string p = dir_ + "/" + name;
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
            close(fd);
        }
        chmod(p.c_str(), mode);
        return p;
    }

    // Log lines (without their headers) written so far.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        if (!log_exists())
            return out;
        for (const std::string& l : log_lines()) {
            size_t at = l.find("  ");
            if (at != std::string::npos && l.rfind("2026-", 0) == 0)
                out.push_back(l.substr(at + 2));
            else if (!out.empty())
                out.back() += "\n" + l; // continuation of a multi-line message
        }
        return out;
    }

    // True when some message begins with prefix.
    bool logged(const std::string& prefix)
    {
        for (const std::string& m : messages())
            if (m.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    static bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

    os_var_t saved_var_;
    std::string dir_;
};

} // namespace filetest

#endif
