// Test host of the control-file tests: a temporary directory, the registry reset around each
// test, and a minimal control file laid out byte by byte from the format table.
#ifndef RVI_TESTS_COMPCONF_CTL_TEST_HOST_H
#define RVI_TESTS_COMPCONF_CTL_TEST_HOST_H

#include "compconf/ctl_file.h"
#include "compconf/ctl_image.h"
#include "os/file.h"
#include "params/ini_value.h"
#include "params/params_host.h"
#include "support/le_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ctltest {

using Bytes = std::vector<uint8_t>;

// The shared writers under the names the control-file tests use.
inline constexpr auto& put16 = lebytes::p16;
inline constexpr auto& put32 = lebytes::p32;
inline void put_text(Bytes& b, size_t at, const char* s)
{
    memcpy(b.data() + at, s, strlen(s));
}

// The stored time 2026-03-14 10:20:30, no fraction, no zone (1000), plus `plus` seconds.
inline void put_time(Bytes& b, size_t at, int plus)
{
    const uint8_t t[12] = {0xEA, 0x07, 3, 14, 10, 20, static_cast<uint8_t>(30 + plus), 0, 0, 0, 0xE8, 0x03};
    memcpy(b.data() + at, t, 12);
}

// Recomputes header byte 134 over the body (header 0 bytes from 2,048).
inline void fix_checksum(Bytes& b)
{
    uint32_t len = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    uint8_t x = 0;
    for (size_t i = 2048; i < 2048 + len && i < b.size(); i++)
        x ^= b[i];
    b[134] = x;
}

// One table space "SYSTEM" (id 0) with one data file "/data/SYSTEM.DBF" (id 0), no mirror,
// no huge paths or huge table spaces: body 288 + 284 + 4 times of 12 = 620 bytes, file 3,072.
inline Bytes minimal_file()
{
    Bytes b(3072, 0);
    put32(b, 0, 1024);      // body length, padding included
    put_text(b, 4, "ZVDB"); // database name
    put16(b, 132, 1);       // table-space count
    put32(b, 135, 1);       // server mode PRIMARY
    put32(b, 139, 77);      // oguid
    put32(b, 143, 5);       // global version
    put32(b, 147, 0x7000);  // database version
    put32(b, 151, 99);      // sguid
    put16(b, 155, 9);       // next table-space id
    put32(b, 157, 3);       // HPC node
    b[161] = 170;           // time section present
    put32(b, 162, 572);     // at the end of the table-space section
    put32(b, 166, 11);      // pseg version
    b[170] = 4;             // startup count 4
    put_time(b, 178, 0);    // last startup time
    put32(b, 190, 0xA1);    // system word A
    put32(b, 194, 0xB2);    // system word B
    put16(b, 256, 0);       // no huge table spaces
    put32(b, 258, 572);     // their (empty) section
    put16(b, 262, 1);       // next huge-table-space id
    b[264] = 1;             // entries carry the flag byte
    b[265] = 31;            // path list present
    put32(b, 266, 620);     // after the time section
    const size_t body = 2048;
    // table-space record
    put_text(b, body + 6, "SYSTEM");
    put_text(b, body + 134, "SYS2");
    put16(b, body + 4, 1);        // state
    put16(b, body + 262, 1);      // one data file
    put16(b, body + 268, 0x0102); // setting 1
    b[body + 270] = 3;            // setting 2
    put16(b, body + 274, 0x0405); // setting 3
    b[body + 277] = 6;            // setting 4
    // data-file record
    put32(b, body + 288, 0);
    put_text(b, body + 288 + 4, "/data/SYSTEM.DBF");
    b[body + 288 + 260] = 7;          // file setting 1
    put32(b, body + 288 + 261, 8192); // file setting 2
    put32(b, body + 288 + 265, 16);   // file setting 3
    // time section: table space create/modify, file create/modify
    put_time(b, body + 572, 0);
    put_time(b, body + 584, 1);
    put_time(b, body + 596, 2);
    put_time(b, body + 608, 3);
    fix_checksum(b);
    return b;
}

inline void write_file(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> dir_names(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// Fresh parameter records, an empty registry and a temporary directory per test.
class CtlTest : public paramstest::ParamsTest {
  protected:
    void SetUp() override
    {
        paramstest::ParamsTest::SetUp();
        rvi::compconf::ctl_sys_reset_for_test();
        ctl_sys_init();
        dir = rvi_test::make_temp_dir("ctl");
        ASSERT_FALSE(dir.empty());
        ctl = dir + "/zv.ctl";
    }
    void TearDown() override
    {
        rvi::compconf::ctl_sys_reset_for_test();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        paramstest::ParamsTest::TearDown();
    }
    // Registers the minimal file as the control file.
    void register_minimal()
    {
        write_file(ctl, minimal_file());
        ctl_sys_add_file(ctl.c_str(), 0);
        ASSERT_EQ(global_ctl_sys.n_path, 1);
    }
    ctl_info* read_ok(const std::string& path)
    {
        ctl_info* info = nullptr;
        EXPECT_EQ(ctl_read_from_file(path.c_str(), &info, 0), 0);
        return info;
    }
    std::string dir;
    std::string ctl;
};

} // namespace ctltest

#endif
