// Handle tags, the environment handle and the generic handle calls.

#include "rvi.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_handle_test { // own names: the test programs are unity builds

namespace {

// Each kind's tag is written into a bare 16-byte record, read back as a number and then checked
// against kinds 0 to 9, so the one match and the nine mismatches are both covered, with 0 and 9
// lying outside the valid 1 to 8. The expected tags are spelled out here, so a changed constant in
// the library fails the test.
TEST(HandleTags, ValuesAndBytes)
{
    // Kinds count from 1 and the array from 0, so kind k sits at index k - 1.
    const uint64_t tags[] = {0x6EC730A9589CF1DAull, 0x3165C89ACB408217ull, 0xCF88291D720A4403ull,
                             0x812CA6D8B12963B6ull, 0x7DCF59201BA85C72ull, 0x4C149D3F4A513EF2ull,
                             0x3B5F27683C902341ull, 0x4CFF3A792388ECA2ull};
    for (int kind = 1; kind <= 8; ++kind) {
        alignas(8) uint8_t rec[16]; // a record's alignment: the tag is one atomic word
        memset(rec, 0xEE, sizeof rec);
        hhead_set_magic(rec, kind);
        uint64_t v;
        memcpy(&v, rec, 8);
        EXPECT_EQ(v, tags[kind - 1]) << kind;
        EXPECT_EQ(rec[8], 0xEE); // nothing beyond the tag
        for (int other = 0; other <= 9; ++other)
            EXPECT_EQ(hhead_magic_valid(rec, other), other == kind ? 1 : 0) << kind << " as " << other;
        hhead_bzero(rec);
        EXPECT_EQ(hhead_magic_valid(rec, kind), 0);
    }
    // The environment tag in memory, byte by byte (little-endian machine).
    alignas(8) uint8_t env[8];
    hhead_set_magic(env, 1);
    // The low byte of the first tag, 0xDA, comes first in memory and the high byte, 0x6E, last.
    const uint8_t want[8] = {0xDA, 0xF1, 0x9C, 0x58, 0xA9, 0x30, 0xC7, 0x6E};
    EXPECT_EQ(memcmp(env, want, 8), 0);
    alignas(8) uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    hhead_set_magic(untouched, 9); // an unknown kind writes nothing
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(hhead_magic_valid(nullptr, 1), 0);
    // A pointer off a record's alignment names no handle, even where its bytes are a tag: the
    // gates refuse it before they read (the tag is read as one atomic word), rvi_cancel's too.
    alignas(8) uint8_t odd[16];
    for (size_t off = 1; off < 8; ++off) {
        // The copy stays inside the buffer at the largest offset too: 7 + 8 = 15 of its 16 bytes.
        memcpy(odd + off, &tags[RVSQL_HANDLE_STMT - 1], 8);
        EXPECT_EQ(hhead_magic_valid(odd + off, RVSQL_HANDLE_STMT), 0) << off;
        EXPECT_EQ(rvi_cancel(odd + off), RVSQL_INVALID_HANDLE) << off;
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, odd + off), RVSQL_INVALID_HANDLE) << off;
    }
}

// Fixture that frees the environments its tests allocate through alloc(). A test that frees one
// itself has to empty envs_, or TearDown passes the same handle on a second time.
class EnvHandle : public ::testing::Test {
  protected:
    void TearDown() override
    {
        for (rhenv e : envs_)
            rvi_free_env(e);
    }
    rvi_env* alloc()
    {
        rhenv e = nullptr;
        EXPECT_EQ(rvi_alloc_env(&e), RVSQL_SUCCESS);
        envs_.push_back(e);
        return static_cast<rvi_env*>(e);
    }
    std::vector<rhenv> envs_;
};

TEST_F(EnvHandle, TakesLanguageAndCodePageFromTheModule)
{
    int32_t lang = rvi_mdl_get_langid(), cp = rvi_mdl_get_local_coding();
    rvi_mdl_set_langid(2);
    rvi_mdl_set_local_coding(3);
    // The environment takes the settings while they are 2 and 3; the module's old values go back
    // before the checks, which therefore look at the environment's own fields and not at the
    // module.
    rvi_env* e = alloc();
    rvi_mdl_set_langid(lang);
    rvi_mdl_set_local_coding(cp);
    EXPECT_EQ(e->lang_id, 2);
    EXPECT_EQ(e->local_code, 3);
    EXPECT_EQ(e->vendor_attr, 1);
    EXPECT_EQ(e->diag.hndl_type, RVSQL_HANDLE_ENV);
    EXPECT_EQ(e->diag.owner, e);
    EXPECT_EQ(e->con_lst.count, 0);
    EXPECT_EQ(rvi_mdl_get_can_modify(), 0); // module-wide settings are frozen now
    EXPECT_EQ(rvi_alloc_env(nullptr), RVSQL_ERROR);
}

TEST_F(EnvHandle, FreeingWithConnectionsFailsWithFunctionSequence)
{
    rvi_env* e = alloc();
    // Fixes the language of the message, as its exact text is compared below.
    e->lang_id = 1;
    e->con_lst.count = 1; // as if a connection were allocated on it
    // The refused free must leave the environment alive, since its diagnostic record is read
    // straight afterwards.
    EXPECT_EQ(rvi_free_env(e), RVSQL_ERROR);
    int32_t code = 0;
    uint8_t text[64];
    int16_t len = 0;
    ASSERT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_ENV, e, 1, &code, text, sizeof text, &len), RVSQL_SUCCESS);
    EXPECT_EQ(code, RVI_ERR_FUNCTION_SEQUENCE);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Invalid function sequence");
    EXPECT_EQ(len, 25);
    e->con_lst.count = 0;
    EXPECT_EQ(rvi_free_env(e), RVSQL_SUCCESS); // the next call clears the record first
    envs_.clear();
}

TEST_F(EnvHandle, TheDiagnosticCallsReadAnEnvironment)
{
    rvi_env* e = alloc();
    const std::string s300(300, 'x');
    rvi_diag_add_rec(&e->diag, -6001, -1, -1, s300.c_str(), 1, 1);
    uint8_t buf[10];
    int16_t tl = 0;
    int32_t native = 0;
    // Ten bytes hold nine characters and the terminator. This call reports those 9 and plain
    // success; the field call below cuts the 300-byte text the same way but reports the full 300
    // and success with info.
    EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_ENV, e, 1, &native, buf, 10, &tl), RVSQL_SUCCESS);
    EXPECT_EQ(tl, 9);
    char fbuf[10];
    slength ol = 0;
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_ENV, e, 1, RVSQL_DIAG_MESSAGE_TEXT, fbuf, 10, &ol),
              RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ol, 300);
    EXPECT_STREQ(fbuf, "xxxxxxxxx");
    int32_t n = 0;
    // Record number 0 addresses the header fields, here the count of records.
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_ENV, e, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_ENV, e, 0, RVSQL_DIAG_FUNCTION_CODE, &n, 0, nullptr),
              RVSQL_ERROR);
    // Only one record was added, so number 2 is past the end; the failed header call above left
    // none of its own.
    EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_ENV, e, 2, &native, buf, 10, &tl), RVSQL_NO_DATA);
}

TEST_F(EnvHandle, GenericCallsDispatchByType)
{
    rhandle h = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &h), RVSQL_SUCCESS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hhead_magic_valid(h, RVSQL_HANDLE_ENV), 1);
    rhandle other = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, h, &other), RVSQL_INVALID_HANDLE); // input must be null
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_OBJDESC, h, &other), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_handle(0, nullptr, &other), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_handle(9, nullptr, &other), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_OBJDESC, h), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, h), RVSQL_INVALID_HANDLE); // freed
}

// Every public call taking a handle, over every handle kind, refuses a null handle, a freed
// environment and a handle of another kind with -2 and writes no diagnostic anywhere.
TEST_F(EnvHandle, EveryCallRefusesBadHandlesOfEveryKind)
{
    rvi_env* live = alloc();
    rhenv freed = nullptr;
    ASSERT_EQ(rvi_alloc_env(&freed), RVSQL_SUCCESS);
    // The pointer is used below although its record is released: the refusal rests on the cleared
    // tag, so no environment may be allocated in between, as it could take the same record over.
    ASSERT_EQ(rvi_free_env(freed), RVSQL_SUCCESS);
    // A record carrying each other kind's tag, passed where an environment is expected.
    uint64_t foreign[9][4] = {};
    // Row k carries the tag of kind k and row 0 stays unused. A row is 32 bytes with nothing but
    // the tag set, fit to be refused and not to be worked on.
    for (int k = 1; k <= 8; ++k)
        hhead_set_magic(foreign[k], k);

    using Call = std::function<int(int16_t type, void* h)>;
    struct {
        const char* name;
        Call call;
    } calls[] = {
        {"rvi_free_handle", [](int16_t t, void* h) { return rvi_free_handle(t, h); }},
        {"rvi_get_diag_rec",
         [](int16_t t, void* h) {
             int32_t n = 0;
             uint8_t b[8];
             int16_t l = 0;
             return rvi_get_diag_rec(t, h, 1, &n, b, 8, &l);
         }},
        {"rvi_get_diag_field",
         [](int16_t t, void* h) {
             int32_t n = 0;
             slength l = 0;
             return rvi_get_diag_field(t, h, 0, RVSQL_DIAG_NUMBER, &n, 0, &l);
         }},
        {"rvi_free_env", [](int16_t t, void* h) { return t == RVSQL_HANDLE_ENV ? rvi_free_env(h) : -2; }},
    };
    // Four calls over ten kinds. rvi_free_env has no type argument, so its entry answers -2 itself
    // for other kinds and reaches the call for the environment alone.
    for (const auto& c : calls) {
        for (int16_t kind = 0; kind <= 9; ++kind) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            EXPECT_EQ(c.call(kind, nullptr), RVSQL_INVALID_HANDLE) << "null";
            EXPECT_EQ(c.call(kind, freed), RVSQL_INVALID_HANDLE) << "freed";
            // As its own kind the live environment would be accepted, and the two freeing calls
            // would free it.
            if (kind != RVSQL_HANDLE_ENV) {
                EXPECT_EQ(c.call(kind, live), RVSQL_INVALID_HANDLE) << "an environment as another kind";
            }
            for (int k = 1; k <= 8; ++k) {
                // A matching tag would pass the gate and have the bare row treated as a whole
                // record.
                if (k != kind) {
                    EXPECT_EQ(c.call(kind, foreign[k]), RVSQL_INVALID_HANDLE) << "tag of kind " << k;
                }
            }
        }
    }
    EXPECT_EQ(live->diag.count, 0);
    EXPECT_EQ(hhead_magic_valid(live, RVSQL_HANDLE_ENV), 1);
}

TEST(EnvStartup, FirstAllocationStartsTheLibraryAgain)
{
    // The library is brought down first, so the allocation itself has to start it, and that start
    // counts as one load.
    rvitest::release_all();
    EXPECT_EQ(rvi_mdl_get_initialized(), 0);
    rhenv e = nullptr;
    ASSERT_EQ(rvi_alloc_env(&e), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_mdl_get_initialized(), 1);
    EXPECT_EQ(rvi_module.load_cnt, 1);
    EXPECT_EQ(rvi_mdl_get_can_modify(), 0);
    EXPECT_EQ(rvi_free_env(e), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_handle_test
