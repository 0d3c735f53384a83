/* The MPP configuration record: lock, text-file handlers and writer, validation and
 * re-ordering, lookups, EP queries, state rules and comparison. */
#include "compconf/mpp_cfg.h"

#include "compconf/cfg_text.h"
#include "errlog/elog.h"
#include "params/ini_line.h"
#include "params/cfg_text_file.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

extern "C" {
// Holds the one MPP configuration of the process and answers questions about its nodes, state and
// hash maps. While a text file is read, nodes fill slots 0, 1, 2 in file order;
// mpp_cfg_sys_validate then checks them and ties each to its MAL entry, and mpp_cfg_sys_adjust
// moves each node to the slot of its sequence number. Lookups by sequence number or through the
// order list count on that last step. This mutex guards the creating, key-storing and state
// functions; most lookups take no lock, so callers needing a stable view must hold it themselves.
os_mutex2 mpp_cfg_sys_spin;
// Indexed by the state; of the states in the table only 0 admits logins.
const uint8_t mpp_cfg_login_map[MPP_STATE_COUNT] = {1, 0, 0, 0, 0, 0};
// Indexed by the state like the login table, and kept apart so that the two rules can differ.
const uint8_t mpp_cfg_hash_opt_map[MPP_STATE_COUNT] = {1, 0, 0, 0, 0, 0};
}

namespace {

// Positions of the two node keys in the shared key table behind ini_get_other_ini_array_index;
// they must change along with it.
constexpr int32_t kKeySeqNo = 169;
constexpr int32_t kKeyInstName = 170;

// The self pointer and the pointers the lookups return lead into the slots of this record, so
// moving nodes between slots changes what they refer to.
mpp_cfg_sys g_mpp;

bool same_name(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, b) == 0;
}

// Unused slots have empty names, so the searches must turn an empty name away or it would match
// the first free slot.
bool usable_name(const char* name)
{
    return name != nullptr && name[0] != '\0';
}

using rvi::compconf::mpp_copy_name;
using rvi::compconf::mpp_is_this_instance;
using rvi::compconf::refuse_line;

/* The node of order entry i of sys, or none when the entry names no slot. */
mpp_cfg* order_node(mpp_cfg_sys* sys, uint32_t i)
{
    int16_t s = sys->order[i];
    return s >= 0 && s < MPP_MAX_NODES ? &sys->nodes[s] : nullptr;
}

// Caps n_node at the array size, since mpp_cfg_set_n_site stores any 16-bit count.
uint32_t order_count(const mpp_cfg_sys* sys)
{
    return sys->n_node < MPP_MAX_NODES ? sys->n_node : MPP_MAX_NODES;
}

// Visits nodes in configuration order, taking each order entry as a slot number. That holds once
// mpp_cfg_sys_adjust has run; before it, an entry may lead to a free slot or another node.
mpp_cfg* find_in_order(mpp_cfg_sys* sys, const char* name, bool by_inst)
{
    if (!usable_name(name))
        return nullptr;
    for (uint32_t i = 0; i < order_count(sys); i++) {
        mpp_cfg* n = order_node(sys, i);
        if (n != nullptr && same_name(by_inst ? n->inst_name : n->service_name, name))
            return n;
    }
    return nullptr;
}

// A slot counts as used only if its node carries the slot's own number. Free slots hold -1 and
// fail; so does a node still lying in file order, such as number 5 in slot 0.
bool in_use(const mpp_cfg& n, int32_t slot)
{
    return n.ep_seqno == slot;
}

/* The section and key operations of the generic reader: the current node travels in the
 * reader's context. */
int32_t reader_section(ini_other_ctx* ctx, const char* name)
{
    mpp_cfg* node = nullptr;
    int32_t rc = mpp_cfg_create(name, &node, ctx->path);
    // Stored even after a refusal, when it is null, so that a following key cannot reach the
    // previous section's node.
    ctx->current = node;
    return rc;
}

int32_t reader_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    return mpp_cfg_add_value(static_cast<mpp_cfg*>(ctx->current), key, value);
}


/* Path of a file in the directory of a text parameter, or the bare name. */
void file_in(int32_t dir_param, const char* name, char* buf)
{
    const char* dir = ini_get_str_value(dir_param);
    if (dir == nullptr || dir[0] == '\0')
        snprintf(buf, MPP_PATH_BUF, "%s", name);
    else
        snprintf(buf, MPP_PATH_BUF, "%s/%s", dir, name);
}

} // namespace

namespace rvi::compconf {

void mpp_register_reader()
{
    ini_other_ops ops{};
    ops.section = reader_section;
    ops.key = reader_key;
    rvi::params::set_other_ops(INI_OTHER_MPP, ops, nullptr);
}

// Brings a record to its empty form. Zero is a valid node number, so clearing alone would make
// slot 0 look used and the lists point to it; -1 marks them as empty.
void mpp_cfg_sys_reset(mpp_cfg_sys* sys)
{
    memset(static_cast<void*>(sys), 0, sizeof *sys);
    for (int32_t i = 0; i < MPP_MAX_NODES; i++) {
        sys->nodes[i].ep_seqno = -1;
        sys->order[i] = -1;
        sys->err_sites[i] = -1;
    }
}

// Without a configured instance name the answer is no for every name.
bool mpp_is_this_instance(const char* name)
{
    const char* self = ini_get_str_value(INI_P_INSTANCE_NAME);
    return self != nullptr && self[0] != '\0' && utl_ascii_casecmp(self, name) == 0;
}

// Scans all slots whatever n_node and the order list say, so it works both while a file is being
// read and after re-ordering.
mpp_cfg* mpp_slot_named(mpp_cfg_sys* sys, const char* name, bool by_inst)
{
    if (!usable_name(name))
        return nullptr;
    for (mpp_cfg& n : sys->nodes) {
        if (same_name(by_inst ? n.inst_name : n.service_name, name))
            return &n;
    }
    return nullptr;
}

// The target must hold MPP_NAME_MAX + 1 bytes. Longer names are cut, a null source gives an empty
// name, and upper-casing touches ASCII letters only.
void mpp_copy_name(char* dst, const char* src, bool upper)
{
    size_t n = src != nullptr ? strnlen(src, MPP_NAME_MAX) : 0;
    for (size_t i = 0; i < n; i++)
        dst[i] = upper ? static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(src[i]))) : src[i];
    dst[n] = '\0';
}

} // namespace rvi::compconf

extern "C" {

mpp_cfg_sys* mpp_cfg_sys_get(void)
{
    return &g_mpp;
}

// Reports the loaded flag, which mpp_cfg_check_can_login also requires.
uint32_t mpp_cfg_has_mppctl(void)
{
    return g_mpp.loaded;
}

// Only withdraws the loaded mark; the nodes, the counts and the mutex stay as they are.
void mpp_cfg_sys_destroy(void)
{
    g_mpp.loaded = 0;
}

// Must run before a configuration is read, since mpp_cfg_create and mpp_cfg_add_value enter this
// mutex.
void mpp_cfg_sys_mutex_create(void)
{
    os_mutex2_create(&mpp_cfg_sys_spin);
}

void mpp_cfg_sys_mutex_free(void)
{
    os_mutex2_free(&mpp_cfg_sys_spin);
}

void mpp_cfg_sys_enter(void)
{
    os_mutex2_enter(&mpp_cfg_sys_spin);
}

void mpp_cfg_sys_exit(void)
{
    os_mutex2_exit(&mpp_cfg_sys_spin);
}

// Nodes less those marked as failed: 4 nodes with 1 in error give 3. Both counters are read under
// the lock so that they belong together.
int32_t mpp_cfg_get_n_site(void)
{
    mpp_cfg_sys_enter();
    int32_t n = static_cast<int32_t>(g_mpp.n_node) - static_cast<int32_t>(g_mpp.n_err);
    mpp_cfg_sys_exit();
    return n;
}

void mpp_cfg_set_n_site(uint16_t count)
{
    g_mpp.n_node = count;
}

// Gives the slot of that number even when no node uses it; callers that need a real node must also
// compare ep_seqno, as mpp_cfg_get_ep_is_ok does.
mpp_cfg* mpp_cfg_get_by_ep_seqno(int32_t seqno)
{
    return seqno >= 0 && seqno < MPP_MAX_NODES ? &g_mpp.nodes[seqno] : nullptr;
}

void mpp_cfg_sys_set_self(mpp_cfg* node)
{
    g_mpp.self = node;
}

// Empties the slots only. The counts, the order list, the self pointer and the hash maps are kept,
// so this is less than mpp_cfg_sys_reset does.
void mpp_cfg_sys_clear(void)
{
    for (mpp_cfg& n : g_mpp.nodes)
        mpp_cfg_init(&n, "");
}

// Also drops the MAL link and the error flag. The number is set to -1 because 0 would claim slot
// 0.
void mpp_cfg_init(mpp_cfg* node, const char* service_name)
{
    memset(static_cast<void*>(node), 0, sizeof *node);
    mpp_copy_name(node->service_name, service_name, false);
    node->ep_seqno = -1;
}

// Opens a node for a section in the next slot in file order, as its sequence number is not known
// yet. The current pointer is null after any refusal. The limit check, the duplicate search and
// the taking of the slot share one locked stretch, so two callers cannot get the same slot.
int32_t mpp_cfg_create(const char* name, mpp_cfg** current, const char* path)
{
    const char* where = path != nullptr ? path : "";
    if (current != nullptr)
        *current = nullptr;
    size_t n = name != nullptr ? strlen(name) : 0;
    char line[MPP_NAME_MAX + MPP_PATH_BUF + 64];
    if (n == 0 || n > MPP_NAME_MAX) {
        snprintf(line, sizeof line, "[subname] is invalid in %s\n", where);
        refuse_line(line);
        return INI_OTHER_ERR_SECTION;
    }
    mpp_cfg_sys_enter();
    // The slots end at 1,024 whatever MAX_EP_SITES says.
    int32_t max = ini_get_value(nullptr, INI_P_MAX_EP_SITES);
    if (max > MPP_MAX_NODES)
        max = MPP_MAX_NODES;
    if (static_cast<int32_t>(g_mpp.n_node) >= max) {
        mpp_cfg_sys_exit();
        return MPP_ERR_TOO_MANY;
    }
    // This search takes no lock itself, so it can run while the mutex is held.
    if (mpp_cfg_find_by_service(name) != nullptr) {
        snprintf(line, sizeof line, "subname[%s] is duplicated in %s\n", name, where);
        refuse_line(line);
        mpp_cfg_sys_exit();
        return INI_OTHER_ERR_REPEATED;
    }
    mpp_cfg* node = &g_mpp.nodes[g_mpp.n_node];
    g_mpp.n_node++;
    mpp_cfg_init(node, name);
    if (current != nullptr)
        *current = node;
    mpp_cfg_sys_exit();
    return 0;
}

// Stores one key of a section in its node. The length check guarantees that the value and its
// terminator fit the local copy; empty values are refused for every key. A key that is neither of
// the two node keys keeps the initial INI_OTHER_ERR_KEY, unless its value already failed the
// integer check.
int32_t mpp_cfg_add_value(mpp_cfg* node, const char* key, const char* value)
{
    size_t n = value != nullptr ? strlen(value) : 0;
    if (n == 0 || n > MPP_NAME_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t rc = INI_OTHER_ERR_KEY;
    mpp_cfg_sys_enter();
    int32_t no = ini_get_other_ini_array_index(key);
    const other_ini_item* item = ini_get_other_ini_info_by_index(no);
    char text[MPP_NAME_MAX + 1];
    memcpy(text, value, n + 1);
    if (node == nullptr) {
        // A node key before the first section belongs to no node.
        rc = INI_OTHER_ERR_KEY;
    } else if (item != nullptr && item->is_str == 0 && ini_is_integer(text) == 0) {
        rc = INI_OTHER_ERR_VALUE;
    } else if (no == kKeySeqNo) {
        // The decimal read stops at the first non-digit: "0x10" gives 0.
        uint64_t v = 0;
        ini_str_to_uint(text, INI_NUM_DEC, &v);
        int16_t seq = static_cast<int16_t>(static_cast<uint16_t>(v));
        node->ep_seqno = seq;
        // n_node already counts the section being read, so its order entry is one lower: the
        // number of the third section goes to order[2]. The list thereby records the file order
        // that the slots lose on re-ordering.
        if (g_mpp.n_node != 0)
            g_mpp.order[g_mpp.n_node - 1] = seq;
        rc = 0;
    } else if (no == kKeyInstName) {
        // While a file is read the nodes lie in slots 0 .. count - 1 in file order and
        // the order list may still name slots that hold other nodes: the repeat is looked
        // for among the nodes read so far, so that none slips through.
        bool repeated = false;
        for (uint32_t i = 0; i < g_mpp.n_node && i < MPP_MAX_NODES; i++) {
            const mpp_cfg& other = g_mpp.nodes[i];
            if (&other != node && same_name(other.inst_name, text))
                repeated = true;
        }
        if (repeated) {
            rc = MPP_ERR_SAME_INST;
        } else {
            // Instance names are stored in upper case, while the service name keeps the spelling
            // of the file.
            mpp_copy_name(node->inst_name, text, true);
            // Points to the slot in file order for now; mpp_cfg_sys_adjust moves it along with the
            // node.
            if (mpp_is_this_instance(node->inst_name))
                g_mpp.self = node;
            rc = 0;
        }
    }
    mpp_cfg_sys_exit();
    return rc;
}

// The untyped argument must be a std::string, to which the section is appended. Growing it may
// throw std::bad_alloc, which mpp_cfg_write_to_file catches.
void mpp_cfg_to_buf(void* text, const mpp_cfg* node)
{
    std::string& out = *static_cast<std::string*>(text);
    char line[MPP_NAME_MAX + 64];
    snprintf(line, sizeof line, "\n[%s]\n", node->service_name);
    out += line;
    // In the form the reader gives back (quoted when it needs it).
    out += "    mpp_inst_name = ";
    (void)rvi::params::append_line_value(out, node->inst_name);
    out += "\n";
    snprintf(line, sizeof line, "    mpp_seq_no    = %d\n", node->ep_seqno);
    out += line;
}

// Builds the whole text in memory and hands it over in one call, so a refused name or a lack of
// memory leaves the existing file alone. It takes no lock while reading the nodes.
int32_t mpp_cfg_write_to_file(void)
{
    char path[MPP_PATH_BUF];
    mpp_cfg_get_ini_path(path);
    try {
        std::string text = "#Zorvan Database MPP Configuration file\n#this is comments\n";
        // Every node in use, in configuration order: after re-ordering the nodes no longer
        // lie in slots 0 .. count - 1, so the slots are found through the order list, and
        // a node the list misses is still written after the others.
        // Names from the control file may hold what the text file cannot carry: a service
        // name no section header holds, or a line end.  Such a record is refused whole
        // (the reader's code), before the file is touched.
        for (const mpp_cfg& n : g_mpp.nodes) {
            if (n.ep_seqno >= 0 && n.service_name[0] != '\0' &&
                (!rvi::params::section_name_reads_back(n.service_name, INI_OTHER_SECTION_MAX) ||
                 !rvi::params::value_can_be_written(n.inst_name)))
                return INI_OTHER_ERR_VALUE;
        }
        // Marks the slots already output, so a number repeated in the order list does not write
        // its section twice.
        bool written[MPP_MAX_NODES] = {};
        for (uint32_t i = 0; i < order_count(&g_mpp); i++) {
            int16_t seq = g_mpp.order[i];
            int32_t slot = -1;
            // The direct case after re-ordering: the node with number 3 lies in slot 3.
            if (seq >= 0 && seq < MPP_MAX_NODES && in_use(g_mpp.nodes[seq], seq) && !written[seq])
                slot = seq;
            // Before re-ordering, number and slot differ: if the first section has number 3,
            // order[0] is 3 but the node lies in slot 0, and this search finds it there.
            for (int32_t s = 0; slot < 0 && s < MPP_MAX_NODES; s++) {
                if (!written[s] && g_mpp.nodes[s].ep_seqno >= 0 && g_mpp.nodes[s].ep_seqno == seq)
                    slot = s;
            }
            if (slot < 0)
                continue;
            written[slot] = true;
            mpp_cfg_to_buf(&text, &g_mpp.nodes[slot]);
        }
        for (int32_t s = 0; s < MPP_MAX_NODES; s++) {
            const mpp_cfg& n = g_mpp.nodes[s];
            if (!written[s] && n.ep_seqno >= 0 && n.service_name[0] != '\0')
                mpp_cfg_to_buf(&text, &n);
        }
        return rvi::params::cfg_replace_text_file(path, text.data(), text.size());
    } catch (const std::bad_alloc&) {
        // The exception must not leave a function with C linkage, so it becomes an error code.
        return MPP_ERR_CTL_OPEN;
    }
}

void mpp_cfg_get_ctl_path(char* buf)
{
    file_in(INI_P_SYSTEM_PATH, "zvmpp.ctl", buf);
}

void mpp_cfg_get_ini_path(char* buf)
{
    file_in(INI_P_CONFIG_PATH, "zvmpp.ini", buf);
}

// Expects the nodes in slots 0 to count - 1, so it must run before mpp_cfg_sys_adjust: with
// numbers 0 and 5, slot 1 would be free after the move and fail the range check. The hash map must
// be filled by then too. It also changes the record, setting the MAL link of each node it passes.
int32_t mpp_cfg_sys_validate(void)
{
    uint32_t count = order_count(&g_mpp);
    if (count == 0)
        return MPP_ERR_EMPTY;
    bool seen[MPP_MAX_NODES] = {};
    for (uint32_t i = 0; i < count; i++) {
        mpp_cfg& n = g_mpp.nodes[i];
        // Negative numbers read back as large 16-bit values: both are out of range.
        uint16_t seq = static_cast<uint16_t>(n.ep_seqno);
        if (seq >= MPP_MAX_NODES)
            return MPP_ERR_SEQNO;
        if (n.inst_name[0] == '\0')
            return MPP_ERR_INST_NAME;
        // The MAL configuration must be loaded before this. The later MAL site and host queries
        // use the link stored here instead of searching by name again.
        n.mal = mal_cfg_get_by_inst_name(n.inst_name);
        if (n.mal == nullptr) {
            aq_fprintf_inner(stderr, "mpp instance name(%s) not found in mal cfg\n", n.inst_name);
            return MPP_ERR_INST_NAME;
        }
        if (seen[seq])
            return MPP_ERR_SAME_SEQNO;
        seen[seq] = true;
        // Catches repeated names in records that were not filled through mpp_cfg_add_value, which
        // refuses them on its own. The code returned is the one for a repeated number.
        for (uint32_t j = i + 1; j < count; j++) {
            if (same_name(n.inst_name, g_mpp.nodes[j].inst_name)) {
                aq_fprintf_inner(stderr, "same mpp instance name %s\n", n.inst_name);
                return MPP_ERR_SAME_SEQNO;
            }
        }
    }
    // Each hash map entry must be the number of a configured node: with nodes 0 and 1, a single
    // entry of 2 refuses the record.
    for (uint16_t e : g_mpp.hash_map) {
        if (e >= MPP_MAX_NODES || !seen[e])
            return MPP_ERR_HASH_MAP;
    }
    return 0;
}

// Sorts the nodes in place so that slot and sequence number agree. With numbers 2, 0, 1 in slots 0
// to 2, the first swap gives 1, 0, 2 and the second 0, 1, 2, both while i is 0. The order list is
// untouched: its numbers become valid slot numbers through the move.
int32_t mpp_cfg_sys_adjust(void)
{
    // Done before the swaps, while the old slot still holds this node; afterwards the pointer
    // would read another node's number.
    if (g_mpp.self != nullptr) {
        int16_t s = g_mpp.self->ep_seqno;
        g_mpp.self = s >= 0 && s < MPP_MAX_NODES ? &g_mpp.nodes[s] : nullptr;
    }
    for (int32_t i = 0; i < MPP_MAX_NODES; i++) {
        // Each swap puts one node in its final slot, so the loop ends; a number out of
        // range (only in a record that skipped validation) is left where it is.
        while (g_mpp.nodes[i].ep_seqno != i && g_mpp.nodes[i].ep_seqno >= 0 &&
               g_mpp.nodes[i].ep_seqno < MPP_MAX_NODES) {
            int16_t s = g_mpp.nodes[i].ep_seqno;
            if (g_mpp.nodes[s].ep_seqno == s)
                break; // two nodes with one number: validation refuses such a record
            // Whole nodes change places, so a node pointer obtained earlier may now show a
            // different node and must be looked up again.
            mpp_cfg tmp = g_mpp.nodes[i];
            g_mpp.nodes[i] = g_mpp.nodes[s];
            g_mpp.nodes[s] = tmp;
        }
    }
    return 0;
}

// Looks through all slots, so it also finds nodes the order list does not reach yet;
// mpp_cfg_create relies on this for its duplicate check.
mpp_cfg* mpp_cfg_find_by_service(const char* name)
{
    return rvi::compconf::mpp_slot_named(&g_mpp, name, false);
}

// Follows the order list instead of the slots, so it sees only nodes listed there and is meant for
// a re-ordered record.
mpp_cfg* mpp_cfg_find_by_service_new(const char* name)
{
    return find_in_order(&g_mpp, name, false);
}

mpp_cfg* mpp_cfg_find_by_inst_name(const char* name)
{
    return find_in_order(&g_mpp, name, true);
}

mpp_cfg* mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys* sys, const char* name)
{
    return sys != nullptr ? find_in_order(sys, name, true) : nullptr;
}

// Unlike mpp_cfg_find_by_inst_name, this searches the slots directly and does not depend on the
// order list.
mpp_cfg* mpp_cfg_find_by_inst_name_ex2(const char* name)
{
    return rvi::compconf::mpp_slot_named(&g_mpp, name, true);
}

int32_t mpp_cfg_get_self_seqno(void)
{
    return g_mpp.self != nullptr ? g_mpp.self->ep_seqno : -1;
}

// The master is the node named first in the configuration, not the one with the lowest number:
// sections numbered 2, 0, 1 make it 2.
int32_t mpp_cfg_get_master_seqno(void)
{
    return g_mpp.order[0];
}

// Gives -1 both for a number out of range and for a node not yet linked to a MAL entry.
int32_t mpp_cfg_get_mal_seqno(int32_t ep)
{
    mpp_cfg* n = mpp_cfg_get_by_ep_seqno(ep);
    return n != nullptr && n->mal != nullptr ? n->mal->seqno : -1;
}

// 0xFFFE stands for the local site and is replaced by its MAL number; any other value passes
// through unchanged.
uint16_t mpp_cfg_get_phy_mal_site(uint16_t ep)
{
    return ep == 0xFFFEu ? static_cast<uint16_t>(mal_cfg_get_self_seqno()) : ep;
}

int32_t mpp_cfg_get_ep_is_ok(int32_t ep)
{
    mpp_cfg* n = mpp_cfg_get_by_ep_seqno(ep);
    return n != nullptr && in_use(*n, ep) && n->err_flag == 0 ? 1 : 0;
}

// Walks upward from ep and wraps round, trying every other slot once and never ep itself. With
// usable nodes 0, 1 and 2, the successor of 2 is 0, reached after the free slots above. The
// starting node must exist but may itself be in error.
uint16_t mpp_cfg_get_next_ok_ep(uint16_t ep)
{
    if (ep >= MPP_MAX_NODES)
        return MPP_NO_EP;
    if (!in_use(g_mpp.nodes[ep], ep))
        return MPP_NO_EP;
    for (int32_t k = 1; k < MPP_MAX_NODES; k++) {
        int32_t cand = (ep + k) % MPP_MAX_NODES;
        if (mpp_cfg_get_ep_is_ok(cand) != 0)
            return static_cast<uint16_t>(cand);
    }
    return MPP_NO_EP;
}

// Goes from the MAL site to its instance name and from there to the node, so it does not need the
// MAL links that validation sets.
uint16_t mpp_cfg_get_ep_seqno_by_mal_site(uint16_t mal_seqno)
{
    const char* inst = mal_cfg_get_inst_name_by_site(mal_seqno);
    if (!usable_name(inst))
        return MPP_NO_EP;
    for (int32_t s = 0; s < MPP_MAX_NODES; s++) {
        const mpp_cfg& n = g_mpp.nodes[s];
        if (in_use(n, s) && same_name(n.inst_name, inst))
            return static_cast<uint16_t>(s);
    }
    return MPP_NO_EP;
}

// Lists sequence numbers in ascending order. A local node that is missing or in error stops it,
// unless load_mode is set. Only a usable_only of exactly 1 leaves out failed nodes.
int32_t mpp_cfg_get_eq_seqno_arr(uint16_t room, uint16_t* count, uint16_t* list, int32_t usable_only)
{
    if (g_mpp.load_mode == 0 && (g_mpp.self == nullptr || g_mpp.self->err_flag != 0))
        return MPP_ERR_NOT_SELF;
    int32_t want = usable_only == 1 ? g_mpp.n_node - g_mpp.n_err : g_mpp.n_node;
    if (want < 0)
        want = 0;
    // Set before the room check, so after MPP_ERR_SPACE the caller knows how many entries to
    // provide.
    if (count != nullptr)
        *count = static_cast<uint16_t>(want);
    if (room < want)
        return MPP_ERR_SPACE;
    if (want == 0) {
        aq_fprintf_inner(stderr, "No invalid instance in zvmpp.ctl file!\n");
        return MPP_ERR_NO_VALID;
    }
    int32_t got = 0;
    for (int32_t s = 0; s < MPP_MAX_NODES && got < want; s++) {
        const mpp_cfg& n = g_mpp.nodes[s];
        if (!in_use(n, s) || (usable_only == 1 && n.err_flag != 0))
            continue;
        list[got++] = static_cast<uint16_t>(s);
    }
    return 0;
}

// Lists the MAL numbers of the other nodes, in ascending order of their sequence numbers. The
// local node must be in use and free of error, and load_mode makes no exception here. Any nonzero
// usable_only leaves out failed nodes.
int32_t mpp_cfg_get_mal_site_arr(uint16_t room, uint16_t* count, uint16_t* list, uint16_t excluded,
                                 int32_t usable_only)
{
    if (g_mpp.self == nullptr || mpp_cfg_get_ep_is_ok(g_mpp.self->ep_seqno) == 0)
        return MPP_ERR_NOT_SELF;
    // One is taken off for the excluded site: 4 nodes with 1 in error give 2 when only usable ones
    // are wanted, otherwise 3.
    int32_t want = usable_only != 0 ? g_mpp.n_node - g_mpp.n_err - 1 : g_mpp.n_node - 1;
    if (want < 0)
        want = 0;
    if (count != nullptr)
        *count = static_cast<uint16_t>(want);
    if (room < want)
        return MPP_ERR_SPACE;
    int32_t got = 0;
    for (int32_t s = 0; s < MPP_MAX_NODES && got < want; s++) {
        const mpp_cfg& n = g_mpp.nodes[s];
        if (!in_use(n, s) || (usable_only != 0 && n.err_flag != 0))
            continue;
        // The count is corrected to the entries written so far, so the caller can tell which part
        // of the list is filled.
        if (n.mal == nullptr) {
            if (count != nullptr)
                *count = static_cast<uint16_t>(got);
            return MPP_ERR_NO_MAL;
        }
        if (n.mal->seqno != excluded)
            list[got++] = n.mal->seqno;
    }
    return 0;
}

// Compares each pair of listed nodes once by MAL host. The comparison is textual, so a host name
// and its address count as different hosts; nodes without a MAL link are passed over.
int32_t mpp_cfg_have_in_one_site(void)
{
    uint32_t count = order_count(&g_mpp);
    for (uint32_t i = 0; i < count; i++) {
        const mpp_cfg* a = order_node(&g_mpp, i);
        if (a == nullptr || a->mal == nullptr)
            continue;
        for (uint32_t j = i + 1; j < count; j++) {
            const mpp_cfg* b = order_node(&g_mpp, j);
            if (b != nullptr && b->mal != nullptr && same_name(a->mal->mal_host, b->mal->mal_host))
                return 1;
        }
    }
    return 0;
}

// With port 0 the text is matched against instance and service names; otherwise text and port must
// both match the same pair, either the MAL host and port or the instance host and port. A MAL host
// combined with the instance port does not match through either pair alone.
int32_t mpp_cfg_chk_svr(const char* text, uint16_t port)
{
    if (text == nullptr)
        return 0;
    for (int32_t s = 0; s < MPP_MAX_NODES; s++) {
        const mpp_cfg& n = g_mpp.nodes[s];
        if (!in_use(n, s))
            continue;
        if (port == 0) {
            if (same_name(text, n.inst_name) || same_name(text, n.service_name))
                return 1;
        } else if (n.mal != nullptr) {
            if ((same_name(text, n.mal->mal_host) && port == n.mal->mal_port) ||
                (same_name(text, n.mal->inst_host) && port == n.mal->inst_port))
                return 1;
        }
    }
    return 0;
}

int32_t mpp_cfg_sys_get_state(uint16_t* state)
{
    mpp_cfg_sys_enter();
    if (state != nullptr)
        *state = g_mpp.state;
    mpp_cfg_sys_exit();
    return 0;
}

// Stores the value without a range check, which is why the checks that index a table by state
// compare it with MPP_STATE_COUNT first.
int32_t mpp_cfg_sys_set_state(uint16_t state)
{
    mpp_cfg_sys_enter();
    g_mpp.state = state;
    mpp_cfg_sys_exit();
    return 0;
}

uint8_t mpp_cfg_sys_get_2pc_flag(void)
{
    mpp_cfg_sys_enter();
    uint8_t f = g_mpp.twopc_flag;
    mpp_cfg_sys_exit();
    return f;
}

uint8_t mpp_cfg_sys_get_failover_flag(void)
{
    return g_mpp.failover_flag;
}

void mpp_cfg_sys_set_failover_flag(uint8_t flag)
{
    g_mpp.failover_flag = flag;
}

// The bound check must stand before the table access, and both run under the lock so that they see
// the same state. Logins are refused until the loaded flag is set.
int32_t mpp_cfg_check_can_login(void)
{
    mpp_cfg_sys_enter();
    // A state beyond the table (only a decoded message can bring one) allows nothing.
    bool ok = g_mpp.loaded != 0 && g_mpp.state < MPP_STATE_COUNT && mpp_cfg_login_map[g_mpp.state] != 0;
    mpp_cfg_sys_exit();
    return ok ? 0 : MPP_ERR_LOGIN;
}

// Only the corrupt state refuses; the loaded flag plays no part here.
int32_t mpp_cfg_check_can_ddl(void)
{
    mpp_cfg_sys_enter();
    bool refused = g_mpp.state == MPP_STATE_CORRUPT;
    mpp_cfg_sys_exit();
    return refused ? MPP_ERR_DDL : 0;
}

// Answers 1 for yes and 0 for no, the reverse sense of the login and DDL checks, where 0 means
// allowed.
int32_t mpp_cfg_check_can_hash_opt(void)
{
    mpp_cfg_sys_enter();
    bool ok = g_mpp.state < MPP_STATE_COUNT && mpp_cfg_hash_opt_map[g_mpp.state] != 0;
    mpp_cfg_sys_exit();
    return ok ? 1 : 0;
}

const char* mpp_cfg_get_status_name(int32_t code)
{
    switch (code) {
    case MPP_STATE_OK:
        return "OK";
    case MPP_STATE_ERROR:
        return "ERROR";
    case MPP_STATE_RECOVERY:
        return "RECOVERY";
    case MPP_STATE_CORRUPT:
        return "CORRUPT";
    default:
        return "UNKNOWN";
    }
}

// Two null nodes are equal, one null is not. Only the names and, on request, the error flag count;
// sequence number and MAL link are not compared.
int32_t mpp_cfg_is_equal(const mpp_cfg* a, const mpp_cfg* b, int32_t with_err)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    if (!same_name(a->inst_name, b->inst_name) || !same_name(a->service_name, b->service_name))
        return 0;
    return with_err != 0 && a->err_flag != b->err_flag ? 0 : 1;
}

// Both records must be given and already re-ordered, since order entries are used as slot numbers.
// State and the loaded flag are ignored, and error counts, sites and flags matter only with
// with_err set. It takes no lock.
int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys* a, const mpp_cfg_sys* b, int32_t with_err)
{
    if (a->n_node != b->n_node || a->failover_flag != b->failover_flag)
        return 0;
    if (with_err != 0) {
        if (a->n_err != b->n_err)
            return 0;
        for (uint32_t i = 0; i < a->n_err && i < MPP_MAX_NODES; i++) {
            if (a->err_sites[i] != b->err_sites[i])
                return 0;
        }
    }
    // Equal order entries imply equal sequence numbers, so the same nodes listed in another order
    // make the records differ.
    for (uint32_t i = 0; i < order_count(a); i++) {
        int16_t s = a->order[i];
        if (s != b->order[i])
            return 0;
        if (s >= 0 && s < MPP_MAX_NODES && mpp_cfg_is_equal(&a->nodes[s], &b->nodes[s], with_err) == 0)
            return 0;
    }
    return memcmp(a->hash_map, b->hash_map, sizeof a->hash_map) == 0 &&
                   memcmp(a->old_hash_map, b->old_hash_map, sizeof a->old_hash_map) == 0
               ? 1
               : 0;
}

} // extern "C"
