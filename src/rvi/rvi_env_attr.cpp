// Environment attributes and the module-wide settings set through a null environment.

#include "rvi/rvi_env_attr.h"

#include "rvi/rvi_attr.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_module.h"
#include "text/charset.h"

#include <stdint.h>

namespace {

// Sets and reads numeric attributes. A null handle sends the setter to a table of module settings,
// while a valid one selects fields of that environment; the getter has no module-wide form. Values
// are checked at 64 bits before they are narrowed and stored. Earlier diagnostics are cleared once
// the handle is accepted, so a record left by a refusal belongs to the latest call.
constexpr int32_t kLocalCode = 12345;
constexpr int32_t kLang = 12346;
constexpr int32_t kTimeZone = 12348;
constexpr int32_t kVendor = 88888;

bool env_valid(const void* env)
{
    return hhead_magic_valid(env, RVSQL_HANDLE_ENV) != 0;
}

// Callers return this result directly, which pairs each refusal with one record. The handle must
// have passed env_valid, because the record is written into it.
int32_t fail(rvi_env* env, int32_t code)
{
    rvi_diag_add_rec(&env->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, env->lang_id, env->local_code);
    return RVSQL_ERROR;
}

bool in(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

// One module setting: its allowed values and its store.
struct ModuleRow {
    int32_t id;
    // Inclusive bounds, compared before set narrows the value, so both must fit the type set casts
    // to: -779 and 840 fit int16_t.
    int64_t lo, hi;
    void (*set)(int64_t v);
};

const ModuleRow kModule[] = {
    {12345, PG_UTF8, PG_UTF16 - 1, [](int64_t v) { rvi_mdl_set_local_coding(static_cast<int32_t>(v)); }},
    {12346, 0, 2, [](int64_t v) { rvi_mdl_set_langid(static_cast<int32_t>(v)); }},
    {12347, 0, 1, [](int64_t v) { rvi_mdl_set_use_sess_pool(static_cast<uint8_t>(v)); }},
    {12348, -779, 840, [](int64_t v) { rvi_mdl_set_tz(static_cast<int16_t>(v)); }},
    {12349, 1, INT32_MAX, [](int64_t v) { rvi_mdl_set_sess_cache_num(static_cast<int32_t>(v)); }},
    {12350, 0, 1, [](int64_t v) { rvi_mdl_set_dec2doub(static_cast<uint8_t>(v)); }},
    {12351, 0, 1, [](int64_t v) { rvi_mdl_set_chr_chk(static_cast<uint8_t>(v)); }},
    {12352, 0, 1, [](int64_t v) { rvi_mdl_set_chr_trunc(static_cast<uint8_t>(v)); }},
    {12353, 0, 1, [](int64_t v) { rvi_mdl_set_fnum2char_mode(static_cast<uint8_t>(v)); }},
};

int32_t set_module(int32_t attr, int64_t v)
{
    // rvi_alloc_env_inner clears this flag, so from then on even a valid setting is refused.
    if (rvi_mdl_get_can_modify() == 0)
        return RVSQL_ERROR;
    for (const ModuleRow& r : kModule) {
        if (r.id != attr)
            continue;
        // The code page must pass narrow_code_page besides its range; the other rows need the
        // range alone. A time zone of 840 is stored, 841 refused.
        if (!in(v, r.lo, r.hi) || (attr == kLocalCode && !rvi::attr::narrow_code_page(v)))
            return RVSQL_ERROR;
        r.set(v);
        return RVSQL_SUCCESS;
    }
    return RVSQL_ERROR;
}

} // namespace

extern "C" {

int32_t rvi_set_env_attr_inner(rhenv handle, srint4 attr, rpointer value, srint4 len)
{
    (void)len;
    // The number travels in the pointer itself, which is never dereferenced. Going through
    // intptr_t keeps the sign, so -60 arrives as -60.
    const auto v = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    if (handle == nullptr)
        return set_module(attr, v);
    if (!env_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* env = static_cast<rvi_env*>(handle);
    rvi_diag_clear_inl(&env->diag);
    switch (attr) {
    case kLocalCode:
        // The code page its connections start from: one a connection takes (not UTF-16).
        if (!rvi::attr::narrow_code_page(v))
            return fail(env, RVI_ERR_PARAMETER_VALUE);
        env->local_code = static_cast<int32_t>(v);
        return RVSQL_SUCCESS;
    case kLang:
        if (!in(v, 0, 2))
            return fail(env, RVI_ERR_PARAMETER_VALUE);
        // Later records on this environment use the new language, since fail passes lang_id each
        // time.
        env->lang_id = static_cast<int32_t>(v);
        return RVSQL_SUCCESS;
    case kTimeZone:
        // The time zone is the module's: set it through the module-wide form.
        return fail(env, RVI_ERR_ATTRIBUTE_READONLY);
    case kVendor:
        // Kept and sent in 32 bits: a wider value would be cut to another one.
        if (!in(v, INT32_MIN, INT32_MAX))
            return fail(env, RVI_ERR_PARAMETER_VALUE);
        env->vendor_attr = static_cast<int32_t>(v);
        return RVSQL_SUCCESS;
    default:
        return fail(env, RVI_ERR_ATTRIBUTE);
    }
}

int32_t rvi_get_env_attr_inner(rhenv handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    if (!env_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* env = static_cast<rvi_env*>(handle);
    rvi_diag_clear_inl(&env->diag);
    int64_t v = 0;
    // Four bytes suit the int32_t fields; the time zone takes two, matching the int16_t its setter
    // stores.
    int32_t width = 4;
    switch (attr) {
    case kLocalCode:
        v = env->local_code;
        break;
    case kLang:
        v = env->lang_id;
        break;
    case kTimeZone:
        v = rvi_mdl_get_tz();
        width = 2;
        break;
    default: // the vendor value (88888) too: it is written, never read back
        return fail(env, RVI_ERR_ATTRIBUTE);
    }
    // Tested after the attribute, so an unknown identifier with a negative length reports
    // RVI_ERR_ATTRIBUTE.
    if (buf_len < 0)
        return fail(env, RVI_ERR_DATA_BUFFER);
    const int32_t rc = rvi_attr_out_num(value, v, width, len);
    // A nonzero rc is the diagnostic code to record, not a result for the caller.
    return rc == 0 ? RVSQL_SUCCESS : fail(env, rc);
}

} // extern "C"
