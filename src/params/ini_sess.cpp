/* Session values of the session-level parameters. */
#include "params/ini_sess.h"

#include "params/cfg_hook.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"

#include <string.h>

#include <initializer_list>

namespace {

using namespace rvi::params;

// Gives each session its own copy of the session-level parameters. An operation by name takes the
// parameter lock, turns the name into a table index, checks kind, type and range, and hands over
// to the matching operation by index; failures found under the lock leave through one helper that
// releases it. Setters write the session's record and then temp_ini_info, so the two stay in step.
// One table offset finds a parameter in either record, because both have the same layout.
void* slot_of(const ini_info* rec, int32_t no)
{
    return const_cast<unsigned char*>(rec->slots) + zvini_alter_array_1[no].value_offset;
}

// Gate for text access: the storing and reading code below assumes a slot of INI_SESS_TEXT_SLOT
// bytes, which a number's slot does not offer.
bool is_sess_text(int32_t no)
{
    return no == INI_P_SQLTUNE_CATEGORY;
}

// Stores a text of at most 127 characters in both 128-byte slots; false for a longer one,
// which leaves both slots as they were.
bool store_sess_text(ini_info* sess, const char* text)
{
    // The search stops at 128 bytes, so a result of 128 means no terminator was found and the text
    // is refused; 127 characters still fit. A null text counts as empty.
    size_t len = text == nullptr ? 0 : strnlen(text, INI_SESS_TEXT_SLOT);
    if (len >= INI_SESS_TEXT_SLOT)
        return false;
    for (ini_info* rec : {sess, &temp_ini_info}) {
        void* slot = slot_of(rec, INI_P_SQLTUNE_CATEGORY);
        // The clearing also ends a text of exactly 127 characters: text_store adds a terminator
        // only when the text is shorter than the capacity, so byte 127 must already be zero.
        text_clear(slot, INI_SESS_TEXT_SLOT - 1);
        text_store(slot, INI_SESS_TEXT_SLOT - 1, text == nullptr ? "" : text, len);
    }
    return true;
}

// Looks the name up under the lock (which the caller has taken) for an operation on a
// session-level parameter: its number, or a negative code.
int32_t find_sess_para(const char* name)
{
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0)
        return INI_ERR_UNKNOWN_PARA;
    // The index must be known to be non-negative here, since the test reads the table with it
    // unchecked.
    if (!ini_is_sess_para(no))
        return INI_ERR_NOT_SESS_PARA;
    return no;
}

// Call it only with the lock held and as the last step, since it releases the lock before pushing
// the error. Handing the code back lets callers leave in one statement.
int32_t fail(exec_env* env, int32_t code, const char* fn)
{
    ini_leave();
    zverr_stk_push(env, code, fn);
    return code;
}

} // namespace

extern "C" {

int32_t ini_is_sess_para(int32_t no)
{
    uint8_t k = zvini_alter_array_1[no].kind;
    return k == INI_KIND_SESS_OLD || k == INI_KIND_SESS ? 1 : 0;
}

void ini_set_sess_value(ini_info* sess, int32_t no, int32_t value)
{
    // A 32-bit store into a double or text slot would leave half a double or cut a text.
    if (!ini_is_sess_para(no) || !ini_para_is_integer(no))
        return;
    slot_store_i32(slot_of(sess, no), value);
    slot_store_i32(slot_of(&temp_ini_info, no), value);
}

// A wrong kind or type is ignored without a report, and the range is not tested; the setter by
// name does both checks first.
void ini_set_sess_value_double(ini_info* sess, int32_t no, double value)
{
    if (!ini_is_sess_para(no) || !ini_para_is_double(no))
        return;
    slot_store_f64(slot_of(sess, no), value);
    slot_store_f64(slot_of(&temp_ini_info, no), value);
}

// Ignores other parameters and texts that are too long, without telling the caller; the setter by
// name reports both as INI_ERR_BAD_VALUE.
void ini_set_sess_value_string(ini_info* sess, int32_t no, const char* text)
{
    if (is_sess_text(no))
        store_sess_text(sess, text);
}

// Reads four bytes whatever the parameter's type, so the caller must pass the index of an integer
// parameter.
int32_t ini_get_sess_value(const ini_info* sess, int32_t no)
{
    return slot_load_i32(slot_of(sess, no));
}

double ini_get_sess_value_double(const ini_info* sess, int32_t no)
{
    return slot_load_f64(slot_of(sess, no));
}

// The pointer leads into the session's record and is no copy: a later set or reset changes the
// text under the caller. Other parameters give null.
const char* ini_get_sess_value_string(const ini_info* sess, int32_t no)
{
    return is_sess_text(no) ? static_cast<const char*>(slot_of(sess, no)) : nullptr;
}

// Writes nothing to a session record: it only hands out the DDL_AUTO_COMMIT value, read under the
// lock.
void ini_set_sess_para_value(int32_t* out)
{
    ini_enter();
    *out = ini_get_value(nullptr, INI_P_DDL_AUTO_COMMIT);
    ini_leave();
}

int32_t ini_set_sess_ini_para_value(exec_env* env, ini_host_sess* host_sess, ini_info* sess, const char* name,
                                    int64_t value)
{
    static const char fn[] = "ini_set_sess_ini_para_value";
    int32_t check = 0;
    int64_t copy = value;
    if (host_sess != nullptr && host_sess->link != nullptr && host_sess->link->check_skip == 0 &&
        global_cfg_hook.sess_para_check != nullptr) {
        int32_t out1 = 0;
        int32_t out2 = 0;
        check = global_cfg_hook.sess_para_check(host_sess, 0, name, &copy, nullptr, nullptr, &out1, &out2);
        // The lock is not taken yet, so this refusal returns directly; going through fail would
        // release a lock that is not held.
        if (check < 0) {
            zverr_stk_push(host_sess->env, check, fn);
            return check;
        }
    }
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    // Only integers: the double and text parameters have setters of their own, and an
    // integer stored in their slots would damage them.
    if (!ini_para_is_integer(no))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    // Reading the minimum as unsigned makes the lower bound at least 0, so a negative value such
    // as -1 is refused for every parameter.
    const ini_para_desc& d = zvini_alter_array_1[no];
    // The table's bounds are unsigned; RESULT_SET_LIMIT also takes 0 (no limit).
    bool in_range =
        value >= static_cast<int64_t>(static_cast<uint32_t>(d.min)) && value <= static_cast<int64_t>(d.max);
    if (!in_range && !(no == INI_P_RESULT_SET_LIMIT && value == 0))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    ini_set_sess_value(sess, no, static_cast<int32_t>(copy));
    ini_leave();
    // A positive result of the host's check is passed on to the caller, so success is any value
    // from 0 up.
    return check;
}

int32_t ini_set_sess_ini_para_value_double(exec_env* env, ini_info* sess, const char* name, double value)
{
    static const char fn[] = "ini_set_sess_ini_para_value_double";
    ini_enter();
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0)
        return fail(env, INI_ERR_UNKNOWN_PARA, fn);
    // The type is tested before the kind, so an integer parameter that is not session-level gives
    // INI_ERR_NOT_DOUBLE, not INI_ERR_NOT_SESS_PARA.
    if (!ini_para_is_double(no))
        return fail(env, INI_ERR_NOT_DOUBLE, fn);
    if (!ini_is_sess_para(no))
        return fail(env, INI_ERR_NOT_SESS_PARA, fn);
    const ini_para_desc& d = zvini_alter_array_1[no];
    double lo = static_cast<double>(static_cast<uint32_t>(d.min));
    double hi = static_cast<double>(d.max);
    if (!(value >= lo && value <= hi)) // a NaN is out of range too
        return fail(env, INI_ERR_DOUBLE_RANGE, fn);
    ini_set_sess_value_double(sess, no, value);
    ini_leave();
    return 0;
}

int32_t ini_set_sess_ini_para_value_string(exec_env* env, ini_info* sess, const char* name, const char* text)
{
    static const char fn[] = "ini_set_sess_ini_para_value_string";
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    // The store runs only once the parameter is known to be the text one. A parameter of another
    // type and a text of 128 or more characters give the same code.
    if (!is_sess_text(no) || !store_sess_text(sess, text))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    ini_leave();
    return 0;
}

int32_t ini_get_sess_ini_para_value(exec_env* env, const ini_info* sess, const char* name, int32_t* out)
{
    static const char fn[] = "ini_get_sess_ini_para_value";
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    if (!ini_para_is_integer(no))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    *out = ini_get_sess_value(sess, no);
    ini_leave();
    return 0;
}

int32_t ini_get_sess_ini_para_value_double(exec_env* env, const ini_info* sess, const char* name, double* out)
{
    static const char fn[] = "ini_get_sess_ini_para_value_double";
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    if (!ini_para_is_double(no))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    *out = ini_get_sess_value_double(sess, no);
    ini_leave();
    return 0;
}

int32_t ini_get_sess_ini_para_value_string(exec_env* env, const ini_info* sess, const char* name, char* out)
{
    static const char fn[] = "ini_get_sess_ini_para_value_string";
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    if (!is_sess_text(no))
        return fail(env, INI_ERR_BAD_VALUE, fn);
    // Copied under the lock into the caller's buffer, so later changes do not reach it, unlike the
    // pointer from ini_get_sess_value_string.
    text_load(slot_of(sess, no), INI_SESS_TEXT_SLOT - 1, out, INI_SESS_TEXT_SLOT);
    ini_leave();
    return 0;
}

// Fetches the parameter's general value and stores it through the setters by index, so the copy in
// temp_ini_info is overwritten as well.
int32_t ini_reset_sess_ini_para_value(exec_env* env, ini_info* sess, const char* name)
{
    static const char fn[] = "ini_reset_sess_ini_para_value";
    ini_enter();
    int32_t no = find_sess_para(name);
    if (no < 0)
        return fail(env, no, fn);
    if (ini_para_is_double(no)) {
        ini_set_sess_value_double(sess, no, ini_get_double_value(no));
    } else if (ini_para_is_string(no)) {
        char text[INI_SESS_TEXT_SLOT];
        copy_str_value(no, text, sizeof text);
        ini_set_sess_value_string(sess, no, text);
    } else {
        ini_set_sess_value(sess, no, ini_get_value(nullptr, no));
    }
    ini_leave();
    return 0;
}

} // extern "C"
