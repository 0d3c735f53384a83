// DCRV copy sets that hold a version-3 registry, for tests: the members of vdisk3_dcrv_disk.h
// with a registry file added to their directory (file 8, first extent at AU 24) and a registry
// area written byte by byte from the disk format.  Group blocks carry a write counter at 176
// and are sealed here, independently of the code under test.
#ifndef RVI_TESTS_CLUSTER_VAV3_TEST_SET_H
#define RVI_TESTS_CLUSTER_VAV3_TEST_SET_H

#include "vdisk3_dcrv_disk.h"

#include <string>
#include <utility>
#include <vector>

namespace vav3test {

using dcrvtest::DcrvSet;
using dcrvtest::Member;
using dcrvtest::members;
using vavtest::Bytes;
using vavtest::kMiB;

constexpr uint32_t kRegAu = 24;
constexpr uint64_t kArea = kRegAu * kMiB;
constexpr uint32_t kAreaLen = 0x401000;

inline uint64_t grp_pos(uint32_t i)
{
    return kArea + (i + 1) * 4096ull;
}

inline uint64_t ep_pos(uint16_t type, uint32_t s)
{
    return kArea + vavtest::ep_area_base(type) + s * 65536ull;
}

// Group block with a write counter, sealed over 4,092 bytes.
inline Bytes group_block_ts(const vavtest::Group& g, uint64_t ts)
{
    Bytes b = vavtest::group_block(g);
    vavtest::put64(b, 176, ts);
    vavtest::seal(b, 4092);
    return b;
}

// The registry file entry and its extent descriptor on one member.
inline void add_registry_file(const std::string& p, uint16_t file_no = 8, uint32_t first_au = kRegAu)
{
    DcrvSet::write(p, dcrvtest::kDirAu * kMiB + 3584 + (file_no - 8) * 512ull,
                   dcrvtest::dir_entry(file_no, first_au));
    uint64_t per_au = kMiB / 32;
    DcrvSet::write(p, (first_au - first_au % per_au) * kMiB + (first_au % per_au) * 32,
                   dcrvtest::xdesc(file_no));
}

// The standard registry: CSS (EPs 0, 1), ASM (EPs 0, 1), DB (EPs 0, 1, 2, EP 1 failed).
inline void write_registry(const std::string& p, uint64_t ts = 7)
{
    std::vector<vavtest::Group> groups = {
        {2, "GRP_CSS", {0, 1}, {}}, {3, "GRP_ASM", {0, 1}, {}}, {4, "GRP_DB", {0, 1, 2}, {1}, 120}};
    DcrvSet::write(p, kArea, vavtest::header_block(0x103, static_cast<uint16_t>(groups.size()), "/dcrv/vtd"));
    for (size_t i = 0; i < groups.size(); i++)
        DcrvSet::write(p, grp_pos(static_cast<uint32_t>(i)), group_block_ts(groups[i], ts));
    std::vector<std::pair<uint16_t, vavtest::Ep>> eps = {
        {2, {0, "CSS0", "10.0.0.1", 9341}}, {2, {1, "CSS1", "10.0.0.2", 9341}},
        {3, {0, "ASM0", "[::1]", 9349}},    {3, {1, "ASM1", "10.0.0.2", 9350}},
        {4, {0, "EP01", "10.0.0.1", 5236}}, {4, {1, "EP02", "10.0.0.2", 5237}},
        {4, {2, "EP03", "10.0.0.3", 5238}}};
    std::vector<int> next(5, 0);
    for (const auto& [type, ep] : eps)
        DcrvSet::write(p, ep_pos(type, static_cast<uint32_t>(next[type]++)), vavtest::ep_record(ep));
}

inline std::vector<std::string> names(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back("d" + std::to_string(i) + ".asm");
    return v;
}

// A whole copy set of n members with the standard registry on each present one.
inline void build_set(DcrvSet& set, int n, std::vector<bool> present = {}, uint32_t gen = 1, uint32_t seq = 1)
{
    if (present.empty())
        present.assign(n, true);
    set.add_set(members(n, gen, seq), names(n), present);
    for (int i = 0; i < n; i++) {
        if (!present[i])
            continue;
        add_registry_file(set.path_of(names(n)[i]));
        write_registry(set.path_of(names(n)[i]));
    }
}

// Number of open descriptors of this process.
inline int open_fds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& l : lines) {
        if (l.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace vav3test

#endif
