/*
 * Carries parameter values between servers in two wire formats, and adopts or compares what
 * arrives in the first of them. The QPC check message holds the parameters of mpp_zvini_check_arr
 * plus ELOG_ERR_ARR, each as a number, name and type followed by its value; a receiver checks the
 * structure of the whole message before it acts on the first entry. The synchronisation messages
 * hold two values for each chosen parameter, the one in force and the one from the file, and are
 * only built here. The choice of parameters depends on the deployment: QPC, shared cluster or
 * other. Builders compute a length first and then write through a bounded cursor, so a change to
 * an entry's layout must be made in both the sizing and the writing function.
 */
#include "compconf/ini_sync.h"

#include <stdlib.h>
#include <string.h>

#include "compconf/arch_cfg.h"
#include "compconf/swatch_bytes.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "mem/mem2_pool.h"
#include "params/cfg_hook.h"
#include "params/ini_aux.h"
#include "params/ini_qpc.h"
#include "params/ini_read.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"

using namespace rvi::params;

namespace {

constexpr int32_t kHaltCode = 801;
// Negative, so each_known_entry hands it up as an error and ini_qpc_decode_n skips its final
// adjustment.
constexpr int32_t kAbandoned = -801;
/* Numbers above this are new to some peers: such a reference is always resolved by name. */
constexpr int32_t kStableNoMax = 949;
/* Bound of one text value: the largest buffer a text parameter can own. */
constexpr uint32_t kTextMax = INI_LIST_HEAP_BUF;

SyncHaltFn g_halt = nullptr;

/* Returns only under a test's stand-in; the caller then abandons its message. */
int32_t stop(const char* msg)
{
    // zv_sys_halt does not come back, which keeps the null g_halt below from being called.
    if (g_halt == nullptr)
        zv_sys_halt(msg, kHaltCode);
    g_halt(msg, kHaltCode);
    return kAbandoned;
}

// Parameter numbers index zvini_alter_array_1, so this test has to come before a lookup with a
// number from outside.
bool valid_no(int32_t no)
{
    return no >= 0 && no < INI_PARA_COUNT;
}

// Derives the wire type from this server's own table. A parameter that is none of the three kinds
// gets NONE and is left out of the synchronisation messages.
uint8_t local_type(int32_t no)
{
    if (ini_para_is_integer(no))
        return INI_SYNC_TYPE_INT;
    if (ini_para_is_double(no))
        return INI_SYNC_TYPE_DOUBLE;
    if (ini_para_is_string(no))
        return INI_SYNC_TYPE_TEXT;
    return INI_SYNC_TYPE_NONE;
}

const char* type_word(uint8_t t)
{
    return t == INI_SYNC_TYPE_INT ? "int" : t == INI_SYNC_TYPE_DOUBLE ? "double" : "string";
}

/* A text value copied out of its slot, so sizing and writing see the same bytes. */
struct text_copy {
    char buf[kTextMax];
    // Bytes of text in buf, the terminating zero not counted.
    uint32_t len;
};

/* On the heap, for the length of one call: a buffer per thread would sit in every thread
 * of the host's process. */
struct text_holder {
    // A failed malloc leaves t null, so each user tests it before touching the copy.
    text_copy* t = static_cast<text_copy*>(malloc(sizeof(text_copy)));
    text_holder() = default;
    // Two holders of one pointer would free it twice, hence no copying.
    text_holder(const text_holder&) = delete;
    text_holder& operator=(const text_holder&) = delete;
    ~text_holder() { free(t); }
};

void load_in_force(int32_t no, text_copy* t)
{
    t->len = static_cast<uint32_t>(copy_str_value(no, t->buf, sizeof t->buf));
}

void load_file_value(int32_t no, text_copy* t)
{
    const char* s = ini_get_tmp_ini_str_value(no);
    // Long texts and LOAD_HTABLE may fill the whole buffer but for one byte; other texts are held
    // to the parameter's own capacity.
    uint32_t cap = is_long_text(no) || no == INI_P_LOAD_HTABLE ? kTextMax - 1 : text_capacity(no);
    t->len = static_cast<uint32_t>(text_load(s, cap, t->buf, sizeof t->buf));
}

/* ---- structural check of a QPC check message ---- */

/* One entry's parts, all inside the message. */
struct qpc_entry {
    const unsigned char* ref;
    uint32_t ref_len; /* name, zero and type byte included */
    // As the peer sent it, not yet compared with the local type.
    uint8_t wire_type;
    const unsigned char* value;
    uint32_t value_len;
    // Includes the entry's own two length bytes, so adding it to the position reaches the next
    // entry.
    uint32_t entry_len;
};

/* Splits the entry at p (avail bytes left) into its parts: false when it is malformed. */
bool split_entry(const unsigned char* p, uint32_t avail, qpc_entry* e)
{
    if (avail < 2)
        return false;
    uint32_t elen = swb::ld16(p);
    // The length field counts itself. The least entry has 8 bytes: length 2, number 4, the zero of
    // an empty name and a type byte. An integer named "AB" takes 2 + 4 + 3 + 1 + 4 = 14.
    if (elen > avail || elen < 2 + 6)
        return false;
    const unsigned char* ref = p + 2;
    uint32_t rest = elen - 2;
    // The search starts behind the four number bytes, which can contain zeros themselves.
    const void* z = memchr(ref + 4, 0, rest - 4);
    if (z == nullptr)
        return false;
    // Offset of the name's zero from ref: 6 for the name "AB", which puts the type byte at 7 and
    // the value at 8.
    uint32_t name_end = static_cast<uint32_t>(static_cast<const unsigned char*>(z) - ref);
    if (name_end + 1 >= rest)
        return false; // no type byte
    e->ref = ref;
    e->ref_len = name_end + 2;
    e->wire_type = ref[name_end + 1];
    e->value = ref + e->ref_len;
    e->value_len = rest - e->ref_len;
    e->entry_len = elen;
    // The decoders later load 4 or 8 bytes by type alone without looking at value_len, so the
    // widths must be settled here.
    switch (e->wire_type) {
    case INI_SYNC_TYPE_INT:
        return e->value_len == 4;
    case INI_SYNC_TYPE_DOUBLE:
        return e->value_len == 8;
    case INI_SYNC_TYPE_TEXT:
        // Its bytes and one zero byte, the zero closing the entry.
        return e->value_len >= 1 && memchr(e->value, 0, e->value_len) == e->value + e->value_len - 1;
    default:
        return true; // the adoption refuses the type itself
    }
}

/* Walks the whole message: its count of entries when every entry lies inside len and
 * nothing follows the last one, else -1. */
int32_t check_message(const unsigned char* msg, uint32_t len)
{
    if (msg == nullptr || len < 2)
        return -1;
    uint32_t count = swb::ld16(msg);
    uint32_t pos = 2;
    for (uint32_t i = 0; i < count; i++) {
        qpc_entry e;
        // len - pos cannot wrap, because an accepted entry never reaches beyond the bytes left.
        if (!split_entry(msg + pos, len - pos, &e))
            return -1;
        pos += e.entry_len;
    }
    return pos == len ? static_cast<int32_t>(count) : -1;
}

/* The length a message gives itself: its count and the length field of each entry.  An
 * entry length too short to be an entry ends the walk there, so the check refuses it. */
uint32_t message_extent(const unsigned char* msg)
{
    if (msg == nullptr)
        return 0;
    uint32_t count = swb::ld16(msg);
    uint32_t pos = 2;
    // This walk has no received length to hold it, so the caller must pass a message that is
    // complete as far as its count and length fields say.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t elen = swb::ld16(msg + pos);
        if (elen < 2 + 6)
            break;
        pos += elen;
    }
    return pos;
}

/* Checks the whole message, then hands each entry whose parameter this table knows to fn
 * (number, type as resolved, parts); a non-zero answer of fn ends the walk and is returned.
 * Bytes taken, or INI_SYNC_E_BAD_MSG with fn never called. */
template <typename Fn>
int32_t each_known_entry(const unsigned char* msg, uint32_t len, const char* peer, Fn fn)
{
    int32_t count = check_message(msg, len);
    if (count < 0)
        return INI_SYNC_E_BAD_MSG;
    uint32_t pos = 2;
    for (int32_t i = 0; i < count; i++) {
        qpc_entry e;
        // The result needs no test: check_message has accepted this entry with the same bounds.
        split_entry(msg + pos, len - pos, &e);
        pos += e.entry_len;
        int32_t no = -1;
        uint8_t type = INI_SYNC_TYPE_NONE;
        ini_index_decode_ex_n(e.ref, e.ref_len, &no, &type, peer);
        // An entry unknown to this table is stepped over, not treated as an error, so peers with
        // different parameter sets can still exchange messages.
        if (no < 0)
            continue;
        int32_t rc = fn(no, type, e);
        // Entries handled before this one are not undone.
        if (rc != 0)
            return rc;
    }
    // Equals len here, since check_message demands that the entries fill the message exactly.
    return static_cast<int32_t>(pos);
}

double load_f64(const unsigned char* p)
{
    // Goes through an integer and memcpy because the value can lie at any offset in the message,
    // not aligned for a double.
    uint64_t bits = swb::ld64(p);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

void store_f64(unsigned char* p, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    swb::st64(p, bits);
}

// Writes the parameter's slot directly instead of going through ini_set_value.
void store_in_force_i32(int32_t no, int32_t v)
{
    slot_store_i32(zvini_alter_array_1[no].value, v);
}

int32_t in_force_i32(int32_t no)
{
    return slot_load_i32(zvini_alter_array_1[no].value);
}

/* ---- synchronisation messages ---- */

/* The file value sent for an integer or double: the value in force when the file's lies
 * outside the parameter's limits. */
int32_t sent_file_int(int32_t no)
{
    const ini_para_desc* d = &zvini_alter_array_1[no];
    uint32_t f = static_cast<uint32_t>(ini_get_tmp_ini_value(no));
    // Both limits are compared as unsigned. With min 0 and max 100, a file value of -1 becomes
    // 4294967295, lies above max and is replaced by the value in force.
    if (f < static_cast<uint32_t>(d->min) || f > d->max)
        return ini_get_value(nullptr, no);
    return static_cast<int32_t>(f);
}

double sent_file_double(int32_t no)
{
    const ini_para_desc* d = &zvini_alter_array_1[no];
    double f = ini_get_tmp_ini_double_value(no);
    // The lower limit passes through uint32_t first, so doubles read the descriptor's limits the
    // same way as integers do.
    if (f < static_cast<double>(static_cast<uint32_t>(d->min)) || f > static_cast<double>(d->max))
        return ini_get_double_value(no);
    return f;
}

uint32_t entry_len(int32_t no, int32_t name_flag)
{
    // Must agree with what put_entry writes. An integer named "AB" takes 12 bytes by number (4 +
    // 8) and 16 by name: 2 for the name's length, 2 for the name, 4 for the pair's length and 8
    // for the values.
    uint32_t pair = ini_calc_msg_len_by_index(no);
    if (name_flag != 0)
        return static_cast<uint32_t>(strlen(zvini_alter_array_1[no].name)) + 6 + pair;
    return 4 + pair;
}

/* Appends one parameter's entry; the cursor stops taking bytes once the buffer is full. */
void put_entry(swb::wcur& w, int32_t no, int32_t name_flag)
{
    text_copy* a = nullptr;
    text_copy* b = nullptr;
    text_holder ha;
    text_holder hb;
    uint32_t pair;
    uint8_t type = local_type(no);
    if (type == INI_SYNC_TYPE_TEXT) {
        a = ha.t;
        b = hb.t;
        if (a == nullptr || b == nullptr) {
            w.ok = false; // the builder gives up as for a message that no longer fits
            return;
        }
        // Both copies are taken before the first byte goes out, since pair states their total size
        // ahead of them: texts of 3 and 5 bytes give 8 + 3 + 5 = 16.
        load_in_force(no, a);
        load_file_value(no, b);
        pair = 8 + a->len + b->len;
    } else {
        pair = type == INI_SYNC_TYPE_INT ? 8 : 16;
    }
    // Only the form by name carries the length of the value pair, which lets a reader step over a
    // name it does not know. The form by number goes straight from the number to the values.
    if (name_flag != 0) {
        const char* name = zvini_alter_array_1[no].name;
        uint32_t n = static_cast<uint32_t>(strlen(name));
        w.u16(static_cast<uint16_t>(n));
        w.raw(name, n);
        w.u32(pair);
    } else {
        w.u32(static_cast<uint32_t>(no));
    }
    if (type == INI_SYNC_TYPE_TEXT) {
        w.u32(a->len);
        w.raw(a->buf, a->len);
        w.u32(b->len);
        w.raw(b->buf, b->len);
    } else if (type == INI_SYNC_TYPE_INT) {
        // The order is fixed for all types: the value in force first, then the file's.
        w.u32(static_cast<uint32_t>(ini_get_value(nullptr, no)));
        w.u32(static_cast<uint32_t>(sent_file_int(no)));
    } else {
        unsigned char d[16];
        store_f64(d, ini_get_double_value(no));
        store_f64(d + 8, sent_file_double(no));
        w.raw(d, 16);
    }
}

/* The list of a necessary message: the check array on a QPC system, the host's list in a
 * shared cluster, none otherwise (count 0, null). */
enum class necessary_kind { none, qpc, qsc };

necessary_kind deployment()
{
    // QPC is asked first, so a QPC system with QSC_NODE above 1 counts as qpc here.
    // ini_need_sync_for_all asks in the opposite order.
    if (is_qpc_sys())
        return necessary_kind::qpc;
    if (static_cast<uint32_t>(ini_get_value(nullptr, INI_P_QSC_NODE)) > 1)
        return necessary_kind::qsc;
    return necessary_kind::none;
}

const int32_t* qsc_list(int32_t* count, const char* caller)
{
    *count = 0;
    // Without the host's hook the list is empty; the count is already 0, so a loop over the result
    // does not run.
    if (!cfg_hook_present(28, caller))
        return nullptr;
    const int32_t* arr = global_cfg_hook.cluster_paras(count);
    // Turning a null list or a negative count into 0 is what lets the callers loop without testing
    // the pointer.
    if (arr == nullptr || *count < 0)
        *count = 0;
    return arr;
}

/* A listed number that goes into a necessary message. */
bool necessary_member(int32_t no)
{
    // valid_no has to stand first, because the tests after it look the number up in the table.
    return valid_no(no) && !is_key_text(no) && zvini_alter_array_1[no].kind != INI_KIND_READ_ONLY &&
           local_type(no) != INI_SYNC_TYPE_NONE;
}

// Sizing and writing both select their parameters through this walk, which keeps the computed
// length and the written entries in step. The kind none visits nothing.
template <typename Fn> void each_necessary(necessary_kind kind, const char* caller, Fn fn)
{
    if (kind == necessary_kind::qpc) {
        for (const ini_mpp_check& c : mpp_zvini_check_arr) {
            if (necessary_member(static_cast<int32_t>(c.no)))
                fn(static_cast<int32_t>(c.no));
        }
    } else if (kind == necessary_kind::qsc) {
        int32_t count = 0;
        const int32_t* arr = qsc_list(&count, caller);
        for (int32_t i = 0; i < count; i++) {
            if (necessary_member(arr[i]))
                fn(arr[i]);
        }
    }
}

uint32_t necessary_len(necessary_kind kind, int32_t name_flag, const char* caller)
{
    uint32_t len = 0;
    each_necessary(kind, caller, [&](int32_t no) { len += entry_len(no, name_flag); });
    return len;
}

/* Sizes, allocates and writes one message; a text that grew between sizing and writing
 * makes it start again.  Allocation failure stops the process. */
template <typename SizeFn, typename WriteFn>
int32_t build_alloc(void* mem_env, const char* fail_msg, uint32_t* out_len, unsigned char** out_buf,
                    SizeFn size, WriteFn write)
{
    // Each try sizes the message anew and takes a fresh buffer. After the fourth failure the
    // caller gets INI_SYNC_E_BAD_MSG, with its outputs still as they were cleared before the call.
    for (int attempt = 0; attempt < 4; attempt++) {
        uint32_t len = size();
        // An empty message still asks for one byte, so a null result means that the allocation
        // failed.
        auto* buf =
            static_cast<unsigned char*>(mem_malloc_ex(mem_env, len == 0 ? 1 : len, __FILE__, __LINE__));
        if (buf == nullptr)
            zv_sys_halt(fail_msg, 0);
        swb::wcur w{buf, len, 0, true};
        write(w);
        // The reported length is what was written, which is less than the allocated size if a text
        // shrank after sizing. The buffer now belongs to the caller and came from mem_env.
        if (w.ok) {
            *out_len = w.pos;
            *out_buf = buf;
            return 0;
        }
        mem_free(mem_env, buf);
    }
    return INI_SYNC_E_BAD_MSG;
}

int32_t build_necessary(void* mem_env, necessary_kind kind, int32_t name_flag, uint32_t* out_len,
                        unsigned char** out_buf, const char* caller, const char* fail_msg)
{
    // The outputs are cleared right after this test, so a later failure leaves the caller a null
    // buffer and length 0.
    if (out_len == nullptr || out_buf == nullptr)
        return INI_SYNC_E_BAD_MSG;
    *out_len = 0;
    *out_buf = nullptr;
    return build_alloc(
        mem_env, fail_msg, out_len, out_buf, [&] { return necessary_len(kind, name_flag, caller); },
        [&](swb::wcur& w) {
            each_necessary(kind, caller, [&](int32_t no) { put_entry(w, no, name_flag); });
        });
}

} // namespace

namespace rvi::params {
// Passing null brings back the real halt.
void set_sync_halt_for_test(SyncHaltFn fn)
{
    g_halt = fn;
}
} // namespace rvi::params

extern "C" {

/* ---- parameter reference ---- */

uint32_t ini_index_encode_len(int32_t no, uint8_t type)
{
    if (!valid_no(no))
        return 0;
    uint32_t n = static_cast<uint32_t>(strlen(zvini_alter_array_1[no].name));
    // Four number bytes, the name with its zero, and a type byte unless the type is NONE: "AB"
    // gives 7 without a type and 8 with one.
    return type == INI_SYNC_TYPE_NONE ? n + 5 : n + 6;
}

uint32_t ini_index_encode(unsigned char* buf, int32_t no, uint8_t type)
{
    // No capacity is passed, so buf must have room for ini_index_encode_len bytes of the same
    // number and type.
    if (buf == nullptr || !valid_no(no))
        return 0;
    const char* name = zvini_alter_array_1[no].name;
    uint32_t n = static_cast<uint32_t>(strlen(name));
    swb::st32(buf, static_cast<uint32_t>(no));
    // n + 1 takes the terminating zero along, by which the decoder finds the end of the name.
    memcpy(buf + 4, name, n + 1);
    if (type == INI_SYNC_TYPE_NONE)
        return n + 5;
    buf[n + 5] = type;
    return n + 6;
}

// Returns the bytes taken, even when the name is unknown. A caller learns of an unknown name from
// out_no being -1, not from a negative result.
int32_t ini_index_decode_ex_n(const unsigned char* ref, uint32_t len, int32_t* out_no, uint8_t* out_type,
                              const char* peer)
{
    if (ref == nullptr || len < 5)
        return INI_SYNC_E_BAD_MSG;
    const void* z = memchr(ref + 4, 0, len - 4);
    if (z == nullptr)
        return INI_SYNC_E_BAD_MSG;
    uint32_t name_len = static_cast<uint32_t>(static_cast<const unsigned char*>(z) - ref) - 4;
    // The type byte is demanded only when the caller asks for a type: "AB" then needs 8 bytes,
    // otherwise 7.
    if (out_type != nullptr && name_len + 6 > len)
        return INI_SYNC_E_BAD_MSG;
    int32_t wire_no = static_cast<int32_t>(swb::ld32(ref));
    const char* name = reinterpret_cast<const char*>(ref + 4);
    if (peer == nullptr)
        peer = "";

    // The sent number is only a shortcut. It holds when it is at most 949 and the local table has
    // the same name at that place; otherwise the name is searched for, so differently numbered
    // tables still match.
    int32_t no = wire_no;
    if (!(no >= 0 && no <= kStableNoMax && strcmp(zvini_alter_array_1[no].name, name) == 0))
        no = ini_get_zvini_array_index(name);
    // The key texts never travel: a peer that names one is treated as naming nothing.
    if (no < 0 || is_key_text(no)) {
        elog_warn_report(75, 0, "INI[%s] from mp can not found for %s!", name, peer);
        if (out_no != nullptr)
            *out_no = -1;
        // The type byte is not counted on this path and out_type is not written, so a caller
        // should give it a value beforehand, as each_known_entry does.
        return static_cast<int32_t>(name_len + 5);
    }
    if (out_no != nullptr)
        *out_no = no;
    if (out_type == nullptr)
        return static_cast<int32_t>(name_len + 5);

    uint8_t wire = ref[name_len + 5];
    uint8_t mine = local_type(no);
    // A code above TEXT yields NONE without a warning; a known code that differs from the local
    // type yields NONE and is logged with both types.
    if (wire > INI_SYNC_TYPE_TEXT) {
        *out_type = INI_SYNC_TYPE_NONE;
    } else if (wire == mine) {
        *out_type = wire;
    } else {
        elog_warn_report(77, 0, "INI[%s] is mismatch with mp for %s! mp_type:%s, self_type:%s.", name, peer,
                         type_word(wire), type_word(mine));
        *out_type = INI_SYNC_TYPE_NONE;
    }
    return static_cast<int32_t>(name_len + 6);
}

int32_t ini_index_decode_ex(const unsigned char* ref, int32_t* out_no, uint8_t* out_type, const char* peer)
{
    if (ref == nullptr)
        return INI_SYNC_E_BAD_MSG;
    // The length is measured from the reference itself, so the name must end in a zero, and a type
    // byte must follow when out_type is given.
    uint32_t len = 4 + static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(ref + 4))) + 1;
    return ini_index_decode_ex_n(ref, out_type != nullptr ? len + 1 : len, out_no, out_type, peer);
}

/* ---- QPC check message ---- */

int32_t ini_check_para_need_sync_for_qpc(int32_t no)
{
    // Looks in the check array alone; ELOG_ERR_ARR, which the encoder appends after the array,
    // counts only if it is listed there too.
    for (const ini_mpp_check& c : mpp_zvini_check_arr) {
        if (static_cast<int32_t>(c.no) == no)
            return 1;
    }
    return 0;
}

// Mirrors ini_qpc_encode_cap: 2 bytes for the count, then for each entry 2 for its length, the
// reference and the value, a text with its zero. Returns 0 when the text buffer cannot be
// allocated.
uint32_t ini_qpc_encode_len(void)
{
    text_holder h;
    if (h.t == nullptr)
        return 0;
    text_copy& t = *h.t;
    uint32_t len = 2;
    for (const ini_mpp_check& c : mpp_zvini_check_arr) {
        int32_t no = static_cast<int32_t>(c.no);
        len += 2 + ini_index_encode_len(no, static_cast<uint8_t>(c.type));
        if (c.type == INI_SYNC_TYPE_TEXT) {
            load_in_force(no, &t);
            len += t.len + 1;
        } else {
            len += c.type == INI_SYNC_TYPE_DOUBLE ? 8 : 4;
        }
    }
    load_in_force(INI_P_ELOG_ERR_ARR, &t);
    return len + 2 + ini_index_encode_len(INI_P_ELOG_ERR_ARR, INI_SYNC_TYPE_TEXT) + t.len + 1;
}

uint32_t ini_qpc_encode_cap(unsigned char* buf, uint32_t cap)
{
    text_holder h;
    if (buf == nullptr || h.t == nullptr)
        return 0;
    text_copy& t = *h.t;
    swb::wcur w{buf, cap, 0, true};
    // The count is written ahead as a constant, so it has to equal the size of the check array
    // plus one for ELOG_ERR_ARR; check_message refuses a message whose count and entries disagree.
    w.u16(INI_QPC_CHECK_MSG_CNT);
    auto put = [&](int32_t no, uint8_t type) {
        uint32_t ref_len = ini_index_encode_len(no, type);
        // Remembers where the length field lies: it goes out as 0 and is filled in once the size
        // of the value is known.
        uint32_t at = w.pos;
        w.u16(0);
        // ini_index_encode writes without a bound of its own, so the room has to be tested first.
        if (!w.room(ref_len))
            return;
        w.pos += ini_index_encode(buf + w.pos, no, type);
        if (type == INI_SYNC_TYPE_TEXT) {
            load_in_force(no, &t);
            w.raw(t.buf, t.len);
            w.u8(0);
        } else if (type == INI_SYNC_TYPE_DOUBLE) {
            unsigned char d[8];
            store_f64(d, ini_get_double_value(no));
            w.raw(d, 8);
        } else {
            w.u32(static_cast<uint32_t>(ini_get_value(nullptr, no)));
        }
        if (w.ok)
            swb::st16(buf + at, static_cast<uint16_t>(w.pos - at));
    };
    for (const ini_mpp_check& c : mpp_zvini_check_arr)
        put(static_cast<int32_t>(c.no), static_cast<uint8_t>(c.type));
    put(INI_P_ELOG_ERR_ARR, INI_SYNC_TYPE_TEXT);
    return w.ok ? w.pos : 0;
}

// Adopts the peer's values one entry at a time. A malformed message changes nothing, but a value
// refused on the way leaves the entries before it adopted.
int32_t ini_qpc_decode_n(exec_env* env, const unsigned char* msg, uint32_t len)
{
    int32_t rc =
        each_known_entry(msg, len, "ini_single_decode", [&](int32_t no, uint8_t type, const qpc_entry& e) {
            const char* name = zvini_alter_array_1[no].name;
            if (type == INI_SYNC_TYPE_DOUBLE) {
                double v = load_f64(e.value);
                if (!ini_check_value(no, v)) {
                    elog_fatal_report(81, 0, "Set ini[%s] with out of range value[%f].", name, v);
                    return stop("ini_single_decode set fail!");
                }
                ini_set_double_value_low(no, 1, v);
            } else if (type == INI_SYNC_TYPE_INT) {
                int32_t v = static_cast<int32_t>(swb::ld32(e.value));
                // The value is widened as unsigned, so -1 is tested as 4294967295 and not as a
                // negative number.
                if (!ini_check_value(no, static_cast<double>(static_cast<uint32_t>(v)))) {
                    elog_fatal_report(81, 0, "Set ini[%s] with out of range value[%d].", name, v);
                    return stop("ini_single_decode set fail!");
                }
                ini_set_value(no, v);
            } else if (type == INI_SYNC_TYPE_TEXT) {
                // split_entry has made sure that the value ends in its only zero, so it can be
                // used in place as a C string.
                const char* text = reinterpret_cast<const char*>(e.value);
                // The text of ELOG_ERR_ARR is stored only if ini_elog_err_arr_init accepts it;
                // otherwise the old text stays and the walk goes on.
                if (no != INI_P_ELOG_ERR_ARR || ini_elog_err_arr_init(env, text) == 0)
                    ini_set_str_value(no, text);
            } else {
                // Reached when the reference was resolved with type NONE, that is, when the peer's
                // type code is unknown or differs from the local one.
                elog_fatal_report(83, 0, "Set ini[%s] with mismatch type.", name);
                return stop("ini_single_decode set fail!");
            }
            return 0;
        });
    // The dependent parameters are adjusted only after every entry has been handled, since they
    // are derived from values the message may have changed.
    if (rc >= 0)
        ini_qpc_adjust_related_param_value();
    return rc;
}

// Walks the message as ini_qpc_decode_n does but stores nothing; the first value that differs from
// the one in force ends in stop.
int32_t ini_qpc_decode_and_check_n(const unsigned char* msg, uint32_t len)
{
    text_holder h;
    if (h.t == nullptr)
        return INI_SYNC_E_NO_MEMORY;
    text_copy& t = *h.t;
    return each_known_entry(
        msg, len, "ini_single_decode_and_check", [&](int32_t no, uint8_t type, const qpc_entry& e) {
            const char* name = zvini_alter_array_1[no].name;
            if (type == INI_SYNC_TYPE_DOUBLE) {
                double mp = load_f64(e.value);
                double self = ini_get_double_value(no);
                // Doubles travel as their bit pattern, so equal settings compare equal without a
                // tolerance.
                if (mp != self) {
                    elog_fatal_report(85, 0, "CHECK INI[%s] is mismatch with mp! mp_val:%f, self_val:%f.",
                                      name, mp, self);
                    return stop("enet_check_mp_ini check fail!");
                }
            } else if (type == INI_SYNC_TYPE_TEXT) {
                const char* mp = reinterpret_cast<const char*>(e.value);
                load_in_force(no, &t);
                // The lengths are compared first, which keeps memcmp inside both texts.
                if (strlen(mp) != t.len || memcmp(mp, t.buf, t.len) != 0) {
                    elog_fatal_report(85, 0, "CHECK INI[%s] is mismatch with mp! mp_val:%s, self_val:%s.",
                                      name, mp, t.buf);
                    return stop("enet_check_mp_ini check fail!");
                }
            } else if (type == INI_SYNC_TYPE_INT) {
                int32_t mp = static_cast<int32_t>(swb::ld32(e.value));
                int32_t self = ini_get_value(nullptr, no);
                // For QPC_2PC the low three bits of the local value are enough: a local 13 (8 + 5)
                // agrees with a received 5. The received value is not masked.
                bool same = mp == self || (no == INI_P_QPC_2PC && mp == (self & 7));
                if (!same) {
                    elog_fatal_report(85, 0, "CHECK INI[%s] is mismatch with mp! mp_val:%d, self_val:%d.",
                                      name, mp, self);
                    return stop("ini_single_decode_and_check check fail!");
                }
            } else {
                elog_fatal_report(86, 0, "CHECK INI[%s] with mismatch type.", name);
                return stop("enet_check_mp_ini check fail!");
            }
            return 0;
        });
}

// The length computed here serves as the capacity, so buf must have at least that room. If the
// length cannot be computed it is 0, and so is the result.
uint32_t ini_qpc_encode(unsigned char* buf)
{
    return ini_qpc_encode_cap(buf, ini_qpc_encode_len());
}

int32_t ini_qpc_decode(exec_env* env, const unsigned char* msg)
{
    return ini_qpc_decode_n(env, msg, message_extent(msg));
}

int32_t ini_qpc_decode_and_check(const unsigned char* msg)
{
    return ini_qpc_decode_and_check_n(msg, message_extent(msg));
}

void ini_qpc_adjust_related_param_value(void)
{
    // Reads the mode in force, so it has to run after a received COMPATIBLE_MODE has been stored.
    int32_t mode = in_force_i32(INI_P_COMPATIBLE_MODE);
    if (mode == 1) {
        store_in_force_i32(INI_P_DROP_CASCADE_VIEW, 1);
        store_in_force_i32(INI_P_ENABLE_DIST_VIEW_UPDATE, 1);
        store_in_force_i32(INI_P_COUNT_64BIT, 0);
        // Clears the bit of value 16 and keeps the others: 27 becomes 11.
        store_in_force_i32(INI_P_SUBQ_CVT_SPL_FLAG, in_force_i32(INI_P_SUBQ_CVT_SPL_FLAG) & ~16);
        store_in_force_i32(INI_P_SLCT_ERR_PROCESS_FLAG, 0);
        store_in_force_i32(INI_P_VIEW_PULLUP_FLAG, 0);
        store_in_force_i32(INI_P_ENABLE_RQ_TO_INV, 0);
        store_in_force_i32(INI_P_NUMBER_MODE, 0);
    } else if (mode == 3 && in_force_i32(INI_P_MS_PARSE_PERMIT) == 0) {
        // Only a setting of 0 is raised to 2; another value is kept.
        store_in_force_i32(INI_P_MS_PARSE_PERMIT, 2);
    }
    // Applies whatever the mode is.
    store_in_force_i32(INI_P_DDL_AUTO_COMMIT, 1);
    // With STHD_FLAG 3 and WORKER_THREADS 16 the group number becomes 16; with STHD_FLAG 1 it is
    // left alone.
    if ((in_force_i32(INI_P_STHD_FLAG) & 2) != 0)
        store_in_force_i32(INI_P_STHD_GRP_NUM, in_force_i32(INI_P_WORKER_THREADS));
}

/* ---- synchronisation messages ---- */

int32_t ini_need_sync_for_all(int32_t no)
{
    if (!valid_no(no) || is_key_text(no))
        return 0;
    // These stay local whatever their sync_mask says.
    switch (no) {
    case INI_P_AUTO_STAT_OBJ:
    case INI_P_MONITOR_MODIFICATIONS:
    case INI_P_MAIL_INI:
    case INI_P_MAL_INI:
    case INI_P_ARCH_INI:
        return 0;
    default:
        break;
    }
    // One bit of the mask is tested, chosen by the deployment. The shared cluster is asked before
    // QPC, so with QSC_NODE 2 a mask holding only the QPC bit gives 0.
    uint8_t mask = zvini_alter_array_1[no].sync_mask;
    uint8_t bit;
    if (static_cast<uint32_t>(ini_get_value(nullptr, INI_P_QSC_NODE)) > 1)
        bit = INI_SYNC_SHARED_CLUSTER;
    else if (is_qpc_sys())
        bit = INI_SYNC_QPC;
    else
        bit = INI_SYNC_OTHER;
    return (mask & bit) != 0 ? 1 : 0;
}

uint32_t ini_calc_msg_len_by_index(int32_t no)
{
    if (!valid_no(no))
        return 0;
    switch (local_type(no)) {
    case INI_SYNC_TYPE_INT:
        return 8;
    case INI_SYNC_TYPE_DOUBLE:
        return 16;
    case INI_SYNC_TYPE_TEXT: {
        text_holder h;
        if (h.t == nullptr)
            return 0;
        load_in_force(no, h.t);
        // One buffer serves both texts in turn, so the first length is saved before the second
        // load overwrites it.
        uint32_t a = h.t->len;
        load_file_value(no, h.t);
        return 8 + a + h.t->len;
    }
    default:
        return 0;
    }
}

uint32_t ini_sync_msg_len_calc_for_all(int32_t name_flag)
{
    uint32_t len = 0;
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        // The same selection as in ini_sync_msg_build_for_all_low; if the two conditions differed,
        // the computed length would not fit the message.
        if (ini_need_sync_for_all(no) && local_type(no) != INI_SYNC_TYPE_NONE)
            len += entry_len(no, name_flag);
    }
    return len;
}

int32_t ini_sync_msg_build_for_all_low(uint32_t len, int32_t name_flag, unsigned char* buf, uint32_t* out_len)
{
    // A null buffer passes only with length 0, which succeeds as long as no parameter is selected.
    if (buf == nullptr && len > 0)
        return INI_SYNC_E_BAD_MSG;
    swb::wcur w{buf, len, 0, true};
    for (int32_t no = 0; no < INI_PARA_COUNT && w.ok; no++) {
        if (ini_need_sync_for_all(no) && local_type(no) != INI_SYNC_TYPE_NONE)
            put_entry(w, no, name_flag);
    }
    // The loop ends at the first entry that does not fit; out_len is then left untouched.
    if (!w.ok)
        return INI_SYNC_E_BAD_MSG;
    if (out_len != nullptr)
        *out_len = w.pos;
    return 0;
}

int32_t ini_sync_msg_build_for_all(void* mem_env, int32_t name_flag, uint32_t* out_len,
                                   unsigned char** out_buf)
{
    if (out_len == nullptr || out_buf == nullptr)
        return INI_SYNC_E_BAD_MSG;
    *out_len = 0;
    *out_buf = nullptr;
    return build_alloc(
        mem_env, "ini_sync_msg_build_for_all, alloc msg failed!", out_len, out_buf,
        [&] { return ini_sync_msg_len_calc_for_all(name_flag); },
        [&](swb::wcur& w) {
            uint32_t n = 0;
            // The inner builder runs a cursor of its own over the same buffer, so its outcome has
            // to be copied back into w, which build_alloc tests and takes the length from.
            if (ini_sync_msg_build_for_all_low(w.cap, name_flag, w.b, &n) != 0)
                w.ok = false;
            else
                w.pos = n;
        });
}

uint32_t ini_sync_calc_necessary_dw(int32_t)
{
    return 12;
}

uint32_t ini_sync_calc_necessary_qsc(int32_t name_flag)
{
    return necessary_len(necessary_kind::qsc, name_flag, "ini_sync_calc_necessary_qsc");
}

uint32_t ini_sync_calc_necessary_qpc(int32_t name_flag)
{
    return necessary_len(necessary_kind::qpc, name_flag, "ini_sync_calc_necessary_qpc");
}

// Builds no message: it succeeds with an empty result and the code INI_SYNC_NOTHING. Unlike in the
// other builders, each output may be null.
int32_t ini_sync_msg_build_dw(void*, int32_t, uint32_t* out_len, unsigned char** out_buf, int32_t* out_code)
{
    if (out_len != nullptr)
        *out_len = 0;
    if (out_buf != nullptr)
        *out_buf = nullptr;
    if (out_code != nullptr)
        *out_code = INI_SYNC_NOTHING;
    return 0;
}

int32_t ini_sync_msg_build_qsc(void* mem_env, int32_t name_flag, uint32_t* out_len, unsigned char** out_buf)
{
    return build_necessary(mem_env, necessary_kind::qsc, name_flag, out_len, out_buf,
                           "ini_sync_msg_build_qsc", "ini_sync_msg_build_qsc, alloc msg failed!");
}

int32_t ini_sync_msg_build_qpc(void* mem_env, int32_t name_flag, uint32_t* out_len, unsigned char** out_buf)
{
    return build_necessary(mem_env, necessary_kind::qpc, name_flag, out_len, out_buf,
                           "ini_sync_msg_build_qpc", "ini_sync_msg_build_qpc, alloc msg failed!");
}

int32_t ini_sync_msg_build_for_necessary(void* mem_env, int32_t name_flag, uint32_t* out_len,
                                         unsigned char** out_buf, int32_t* out_code)
{
    // Only the default branch writes out_code; in the other two it keeps the 0 that
    // ini_sync_msg_build has put there.
    switch (deployment()) {
    case necessary_kind::qpc:
        return ini_sync_msg_build_qpc(mem_env, name_flag, out_len, out_buf);
    case necessary_kind::qsc:
        return ini_sync_msg_build_qsc(mem_env, name_flag, out_len, out_buf);
    default:
        return ini_sync_msg_build_dw(mem_env, name_flag, out_len, out_buf, out_code);
    }
}

int32_t ini_sync_msg_build(void* mem_env, int16_t for_all, int32_t name_flag, unsigned char** out_buf,
                           uint32_t* out_len, int32_t* out_code)
{
    if (out_buf == nullptr || out_len == nullptr || out_code == nullptr)
        return INI_SYNC_E_BAD_MSG;
    *out_buf = nullptr;
    *out_len = 0;
    *out_code = 0;
    int32_t arch = ini_get_tmp_ini_value(INI_P_ARCH_INI);
    int32_t mal = ini_get_tmp_ini_value(INI_P_MAL_INI);
    // The values from the file decide here, not those in force. ARCH_INI 1 with MAL_INI 0 goes on
    // only if arch_cfg_get_raft_cnt is above 0. The result is 0 in either case, so the caller must
    // look at out_code to tell that nothing was built.
    if (arch == 0 || (mal == 0 && arch_cfg_get_raft_cnt() <= 0)) {
        *out_code = INI_SYNC_NOTHING;
        elog_report_ex(ELOG_INFO,
                       "ini_sync_msg_build, file_value arch_flag = %d, mal_flag = %d, cancel sync ini!", arch,
                       mal);
        return 0;
    }
    // Sizing and writing both run between ini_enter and ini_leave. The early returns lie above
    // this point, so the two calls stay paired.
    ini_enter();
    int32_t rc = for_all != 0
                     ? ini_sync_msg_build_for_all(mem_env, name_flag, out_len, out_buf)
                     : ini_sync_msg_build_for_necessary(mem_env, name_flag, out_len, out_buf, out_code);
    ini_leave();
    return rc;
}

// Searches the host's list as it stands, without the necessary_member filter, so a number found
// here can still be absent from the message.
int32_t ini_is_necessary_for_qsc(void*, int32_t no)
{
    int32_t count = 0;
    const int32_t* arr = qsc_list(&count, "ini_is_necessary_for_qsc");
    for (int32_t i = 0; i < count; i++) {
        if (arr[i] == no)
            return 1;
    }
    return 0;
}

// Answers 2 for a parameter on the necessary list of a deployment that applies, otherwise 1 or 0
// from ini_need_sync_for_all. The QPC list and the cluster list are both tried when both
// deployments hold.
int32_t ini_get_sync_level(void* unused, int32_t no)
{
    if (!valid_no(no) || is_key_text(no))
        return 0;
    if (is_qpc_sys() && ini_check_para_need_sync_for_qpc(no))
        return 2;
    if (static_cast<uint32_t>(ini_get_value(nullptr, INI_P_QSC_NODE)) > 1 &&
        ini_is_necessary_for_qsc(unused, no))
        return 2;
    return ini_need_sync_for_all(no);
}

} // extern "C"
