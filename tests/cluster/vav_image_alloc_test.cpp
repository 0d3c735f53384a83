// The replaceable allocator of the version-1 registry image: what a load asks of it, that the
// image it gives is the one loaded and goes back to it once on destroy or a failed load, a
// refusal, and the heap restored.
#include "cluster/vav_sys.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <vector>

namespace rvi_t_vav_image_alloc_test { // own names: the test programs are unity builds

using namespace vavtest;

namespace {

// Log of what rec_alloc and rec_free see. A refused request is in asked but not in given, so the
// two lists can differ in length. Assigning a fresh Recorder also switches refuse off.
struct Recorder {
    std::vector<size_t> asked;
    std::vector<void*> given;
    std::vector<void*> returned;
    bool refuse = false;
};
Recorder g_rec;
int g_other_frees = 0;

void* rec_alloc(size_t len)
{
    g_rec.asked.push_back(len);
    if (g_rec.refuse)
        return nullptr;
    // one byte off a sector boundary: the load must align the image inside the block
    uint8_t* p = static_cast<uint8_t*>(aligned_alloc(VAV_SECTOR_SIZE, len + VAV_SECTOR_SIZE)) + 1;
    // The shifted address is the one logged, because that is what the load receives and has to
    // hand back unchanged.
    g_rec.given.push_back(p);
    return p;
}

// Takes off the byte rec_alloc added, since free needs the address aligned_alloc gave. A null must
// not arrive here: one less than null is no valid block.
void rec_free(void* p)
{
    g_rec.returned.push_back(p);
    free(static_cast<uint8_t*>(p) - 1);
}

// Undoes the same one-byte shift, so a rec_alloc block that ends up here is counted and freed
// properly, and the test fails on the count instead of crashing.
void other_free(void* p)
{
    g_other_frees++;
    free(static_cast<uint8_t*>(p) - 1);
}

void* other_alloc(size_t)
{
    ADD_FAILURE() << "the allocator put in place after the load was asked";
    return nullptr;
}

class VavImageAlloc : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        g_other_frees = 0;
        rvi::cluster::set_sleep_for_test([](uint32_t) {});
        rvi::cluster::vav_sys_set_image_alloc_for_test(rec_alloc, rec_free);
    }
    void TearDown() override
    {
        // Unload before the next test: a load that finds an image already in place would not ask
        // the allocator for one.
        vav_sys_destroy(nullptr);
        rvi::cluster::vav_sys_set_image_alloc_for_test(nullptr, nullptr);
        rvi::cluster::set_sleep_for_test(nullptr);
    }
    static int32_t init(const Disk& d, std::string* msg = nullptr)
    {
        // The text starts as "x", so a load that leaves the buffer untouched cannot pass for one
        // with an empty message.
        char buf[VAV_MSG_LEN] = "x";
        uint32_t len = 0;
        uint32_t ver = 0;
        int32_t rc = vav_sys_init(nullptr, d.path().c_str(), &ver, buf, &len);
        if (msg != nullptr)
            *msg = buf;
        return rc;
    }
};

TEST_F(VavImageAlloc, ALoadReadsIntoTheGivenBlockAndDestroyGivesItBackOnce)
{
    for (uint32_t version : {4099u, 4100u}) {
        SCOPED_TRACE(version);
        // Each version starts with an empty log, because the checks below expect exactly one
        // request.
        g_rec = Recorder{};
        Disk d;
        build_standard(d, version);
        ASSERT_EQ(0, init(d));
        ASSERT_EQ(std::vector<size_t>{VAV_IMAGE_RAW_LEN}, g_rec.asked);
        uint8_t* block = static_cast<uint8_t*>(g_rec.given[0]);
        EXPECT_EQ(block, global_vav_sys.raw_buf);
        // The block starts one byte past a sector boundary, so the image cannot begin at the block
        // itself. It has to move up to the next boundary, and the raw length must leave room for
        // that.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(global_vav_sys.image) % VAV_SECTOR_SIZE);
        EXPECT_LE(global_vav_sys.image + VAV_IMAGE_LEN, block + VAV_IMAGE_RAW_LEN)
            << "the aligned image lies inside the block";
        vav_hdr_info hdr;
        ASSERT_EQ(0, vav_dll_get_hdr_info(&hdr));
        EXPECT_EQ(3, hdr.n_group) << "what was loaded is read from the block";
        EXPECT_STREQ("/dev/vtd", hdr.vtd_path);
        EXPECT_TRUE(g_rec.returned.empty());
        vav_sys_destroy(nullptr);
        EXPECT_EQ(std::vector<void*>{block}, g_rec.returned);
        vav_sys_destroy(nullptr);
        EXPECT_EQ(1u, g_rec.returned.size()) << "a second destroy gives nothing back";
    }
}

TEST_F(VavImageAlloc, FailedLoadsGiveBackWhatTheyTook)
{
    struct Row {
        const char* why;
        std::function<void(Disk&)> make;
        size_t asked; // 0: refused before the image is allocated
    } rows[] = {
        {"voting-disk group id, refused after the allocation",
         [](Disk& d) {
             build_standard(d);
             // Replaces the good disk header with one that carries group id 125 instead of 126.
             d.write(0, disk_header(125, 4099));
         },
         1},
        {"header block damaged, refused after the whole image was read",
         [](Disk& d) {
             build_standard(d);
             // Overwrites one byte and leaves the stored checksum, so the damage shows only once
             // the block is checked.
             d.write(d.area() + 100, Bytes{1});
         },
         1},
        {"no file, refused before the allocation", [](Disk&) {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        g_rec = Recorder{};
        Disk d;
        r.make(d);
        EXPECT_NE(0, init(d));
        EXPECT_EQ(r.asked, g_rec.asked.size());
        // Comparing the whole lists catches a block kept, a block freed twice and a wrong address.
        // For the missing file both lists are empty.
        EXPECT_EQ(g_rec.given, g_rec.returned) << "every block taken goes back, once";
        EXPECT_EQ(0u, global_vav_sys.inited);
    }
}

TEST_F(VavImageAlloc, ARefusedImageIsOutOfMemory)
{
    Disk d;
    build_standard(d);
    // rec_alloc logs the size before it refuses, so asked holds one entry while given stays empty.
    g_rec.refuse = true;
    std::string msg;
    EXPECT_EQ(VAV_ERR_OUT_OF_MEMORY, init(d, &msg));
    EXPECT_EQ("Server is out of memory\n", msg);
    EXPECT_EQ(1u, g_rec.asked.size());
    EXPECT_TRUE(g_rec.returned.empty()) << "no null block handed to the free function";
    g_rec.refuse = false;
    EXPECT_EQ(0, init(d)) << "a later load starts afresh";
}

TEST_F(VavImageAlloc, TheImageGoesBackWhereItCameFromWhateverIsInPlaceAtDestroy)
{
    Disk d;
    build_standard(d);
    ASSERT_EQ(0, init(d));
    // Swapped while the image is loaded: the free function has to be the one that was paired with
    // the allocation, not the current one.
    rvi::cluster::vav_sys_set_image_alloc_for_test(other_alloc, other_free);
    vav_sys_destroy(nullptr);
    EXPECT_EQ(1u, g_rec.returned.size());
    EXPECT_EQ(0, g_other_frees);

    // loaded from the heap, destroyed while a test allocator is in place: nothing goes to it
    rvi::cluster::vav_sys_set_image_alloc_for_test(nullptr, nullptr);
    // This block never passed through rec_alloc, so other_free would step back to an address that
    // was never allocated.
    ASSERT_EQ(0, init(d));
    rvi::cluster::vav_sys_set_image_alloc_for_test(other_alloc, other_free);
    vav_sys_destroy(nullptr);
    EXPECT_EQ(0, g_other_frees);
}

TEST_F(VavImageAlloc, ClearingOrHalfSettingItLeavesTheHeap)
{
    struct Row {
        void* (*alloc)(size_t);
        void (*free_fn)(void*);
    } rows[] = {{nullptr, nullptr}, {rec_alloc, nullptr}, {nullptr, rec_free}};
    Disk d;
    build_standard(d);
    for (const Row& r : rows) {
        // A full pair goes in first. If the next call ignored a half-set pair and kept the old
        // one, the load would show up in g_rec.
        rvi::cluster::vav_sys_set_image_alloc_for_test(rec_alloc, rec_free);
        rvi::cluster::vav_sys_set_image_alloc_for_test(r.alloc, r.free_fn);
        g_rec = Recorder{};
        ASSERT_EQ(0, init(d));
        vav_sys_destroy(nullptr);
        EXPECT_TRUE(g_rec.asked.empty());
        EXPECT_TRUE(g_rec.returned.empty());
    }
}

} // namespace

}  // namespace rvi_t_vav_image_alloc_test
