// Environment attributes and the module-wide settings set through a null environment: each
// row's rule, the refusals, what a new connection takes from its environment, and the freeze
// of the module settings once an environment exists.

#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_env_attr.h"
#include "rvi/rvi_module.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace rvi_t_env_attr_test { // own names: the test programs are unity builds

namespace {

// Attribute values travel in the pointer argument itself, so the integer is cast and never pointed
// to. The signed intptr_t keeps negative rows such as -1 or -779 intact through the cast.
rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// Gives each test an environment of its own, so diagnostics and attributes start fresh. The module
// settings are process-wide and are not reset here: a test that changes them has to put them back
// itself.
class EnvAttr : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rvi_alloc_env(&h_), RVSQL_SUCCESS); }
    void TearDown() override { EXPECT_EQ(rvi_free_env(h_), RVSQL_SUCCESS); }
    rvi_env* env() const { return static_cast<rvi_env*>(h_); }
    // Code of the first diagnostic record, or 0 when there is none. The count is tested along with
    // the pointer, so a record returned while the count is 0 is not taken for a current one.
    int32_t code() const
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&env()->diag, 1);
        return r == nullptr || env()->diag.count < 1 ? 0 : r->code;
    }
    rhenv h_ = nullptr;
};

TEST_F(EnvAttr, SettingsOfTheEnvironment)
{
    // A code of 0 means the call must leave no diagnostic record; any other value is the code of
    // the single record expected.
    struct Row {
        int32_t id;
        intptr_t value;
        int16_t rc;
        int32_t code;
        const char* why;
    } rows[] = {
        {12345, 10, 0, 0, "GB18030"},
        {12345, 0, -1, RVI_ERR_PARAMETER_VALUE, "no code page 0"},
        {12345, 13, -1, RVI_ERR_PARAMETER_VALUE, "nor 13"},
        {12345, 12, -1, RVI_ERR_PARAMETER_VALUE, "nor UTF-16, which no connection takes"},
        {12346, 1, 0, 0, "English"},
        {12346, 3, -1, RVI_ERR_PARAMETER_VALUE, "languages 0 to 2"},
        {12346, -1, -1, RVI_ERR_PARAMETER_VALUE, "negative"},
        {12348, 60, -1, RVI_ERR_ATTRIBUTE_READONLY, "the module's time zone: module form only"},
        {88888, 7, 0, 0, "vendor value, any"},
        {12347, 1, -1, RVI_ERR_ATTRIBUTE, "a module setting, not the environment's"},
        {0, 1, -1, RVI_ERR_ATTRIBUTE, "unknown"},
    };
    // All rows run on one environment, so the count also shows that records do not pile up: the
    // three refused code pages in a row each leave exactly 1, and the next accepted row leaves 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rvi_set_env_attr(h_, r.id, num(r.value), 0), r.rc);
        EXPECT_EQ(env()->diag.count, r.code != 0 ? 1 : 0);
        if (r.code != 0) {
            EXPECT_EQ(code(), r.code);
        }
    }
    // Refused values leave the accepted one in place: 12345 took 10, then refused 0, 13 and 12,
    // and still holds 10.
    EXPECT_EQ(env()->local_code, 10);
    EXPECT_EQ(env()->lang_id, 1);
    EXPECT_EQ(env()->vendor_attr, 7);

    int32_t v = 0;
    srint4 len = 0;
    ASSERT_EQ(rvi_get_env_attr(h_, 12345, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(len, 4);
    ASSERT_EQ(rvi_get_env_attr(h_, 12346, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 1);
    // The time zone is a two-byte value, hence the int16_t and the length of 2. Setting it through
    // the environment was refused above, yet reading it there works and gives the module's value.
    int16_t tz = 0;
    ASSERT_EQ(rvi_get_env_attr(h_, 12348, &tz, 2, &len), RVSQL_SUCCESS);
    EXPECT_EQ(tz, rvi_mdl_get_tz());
    EXPECT_EQ(len, 2);
    EXPECT_EQ(rvi_get_env_attr(h_, 88888, &v, 4, &len), RVSQL_ERROR) << "written, never read back";
    EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE);
    EXPECT_EQ(rvi_get_env_attr(h_, 12345, nullptr, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_env_attr(h_, 12345, &v, -1, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
    // With no environment there is nowhere to keep a record, so only the return code is checked.
    EXPECT_EQ(rvi_get_env_attr(nullptr, 12345, &v, 4, &len), RVSQL_INVALID_HANDLE);

    // A new connection starts from the environment's code page and language.
    rhcon c = nullptr;
    ASSERT_EQ(rvi_alloc_con(h_, &c), RVSQL_SUCCESS);
    EXPECT_EQ(static_cast<rvi_con*>(c)->cnvt.client_code, 10);
    EXPECT_EQ(static_cast<rvi_con*>(c)->cnvt.lang, 1);
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
}

// The module form, reopened for the test and closed again (the environment of the fixture has
// frozen it already); every setting is put back.
TEST_F(EnvAttr, ModuleFormBeforeTheFirstEnvironment)
{
    EXPECT_EQ(rvi_mdl_get_can_modify(), 0) << "an environment exists";
    const int16_t tz = rvi_mdl_get_tz();
    EXPECT_EQ(rvi_set_env_attr(nullptr, 12348, num(60), 0), RVSQL_ERROR);
    EXPECT_EQ(rvi_mdl_get_tz(), tz) << "frozen: nothing changes";

    // Saved before the settings are reopened. The pool flag is read from the field because its
    // getter is expected to answer 0 even when the field holds 1.
    const int32_t code = rvi_mdl_get_local_coding(), lang = rvi_mdl_get_langid();
    const uint8_t dec2doub = rvi_mdl_get_dec2doub(), chk = rvi_mdl_get_chr_chk(), trunc = rvi_mdl_get_chr_trunc(),
                  f2c = rvi_mdl_get_fnum2char_mode(), pool = rvi_module.use_sess_pool;
    const int32_t cache = rvi_mdl_get_sess_cache_num();
    rvi_mdl_set_can_modify(1);
    // Order matters: the last accepted value of each id is what the checks below expect. For
    // 12348, -779 and then 840 are taken while 841 and -780 are refused, so 840 remains.
    struct Row {
        int32_t id;
        intptr_t value;
        int16_t rc;
    } rows[] = {
        {12345, 3, 0},      {12345, 0, -1},   {12345, 13, -1},  {12345, 12, -1},  {12345, 11, 0},
        {12345, 3, 0},      {12346, 2, 0},    {12346, 3, -1},
        {12347, 1, 0},      {12347, 2, -1},   {12348, -779, 0}, {12348, 840, 0}, {12348, 841, -1},
        {12348, -780, -1},  {12349, 1, 0},    {12349, 0, -1},   {12350, 1, 0},   {12350, 2, -1},
        {12351, 1, 0},      {12351, -1, -1},  {12352, 1, 0},    {12352, 2, -1},  {12353, 1, 0},
        {12353, 2, -1},     {12354, 0, -1},   {88888, 1, -1},
    };
    // EXPECT rather than ASSERT: a failing row must not leave the test before the settings are
    // restored.
    for (const Row& r : rows)
        EXPECT_EQ(rvi_set_env_attr(nullptr, r.id, num(r.value), 0), r.rc) << r.id << " " << r.value;
    EXPECT_EQ(rvi_mdl_get_local_coding(), 3);
    EXPECT_EQ(rvi_mdl_get_langid(), 2);
    EXPECT_EQ(rvi_mdl_get_tz(), 840);
    EXPECT_EQ(rvi_mdl_get_dec2doub(), 1);
    EXPECT_EQ(rvi_mdl_get_chr_chk(), 1);
    EXPECT_EQ(rvi_mdl_get_chr_trunc(), 1);
    EXPECT_EQ(rvi_mdl_get_fnum2char_mode(), 1);
    EXPECT_EQ(rvi_module.use_sess_pool, 1) << "recorded";
    EXPECT_EQ(rvi_mdl_get_sess_cache_num(), 1);
    EXPECT_EQ(rvi_mdl_get_use_sess_pool(), 0) << "sessions are never pooled";
    EXPECT_EQ(env()->diag.count, 0) << "the module form records nothing";
    rvi_mdl_set_local_coding(code);
    rvi_mdl_set_langid(lang);
    rvi_mdl_set_tz(tz);
    rvi_mdl_set_dec2doub(dec2doub);
    rvi_mdl_set_chr_chk(chk);
    rvi_mdl_set_chr_trunc(trunc);
    rvi_mdl_set_fnum2char_mode(f2c);
    rvi_module.use_sess_pool = pool;
    rvi_module.sess_cache_num = cache;

    // A new environment freezes the settings again.
    rhenv second = nullptr;
    // The fixture's environment is still alive here, so it is this allocation, though not the
    // first, that closes the settings again. Language 1 is a valid value, so its refusal below
    // comes from the freeze and not from the range check.
    ASSERT_EQ(rvi_alloc_env(&second), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_mdl_get_can_modify(), 0);
    EXPECT_EQ(rvi_set_env_attr(nullptr, 12346, num(1), 0), RVSQL_ERROR);
    EXPECT_EQ(rvi_mdl_get_langid(), lang);
    EXPECT_EQ(rvi_free_env(second), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_env_attr_test
