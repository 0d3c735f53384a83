// Edits of the control-file image and the whole transactions on the registered file.
#include "compconf/ctl_image.h"
#include "compconf/ctl_internal.h"
#include "util/ascii.h"

#include "errlog/elog.h"
#include "os/dir.h"
#include "os/file_create.h"
#include "os/file_exist.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/dlink.h"

#include <string.h>
#include <strings.h>

using rvi::compconf::ctl_time_now;

namespace {

// Copies at most width bytes and then adds the terminator, so dst must have room for width + 1
// bytes. A null src gives an empty text. It cuts silently, which is why the editing functions run
// too_long on caller texts first.
void set_text(char* dst, const char* src, size_t width)
{
    size_t n = src == nullptr ? 0 : strnlen(src, width);
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// A text longer than its field is refused, never cut: a cut data-file path names another
// file once the image is written and read back.
bool too_long(const char* text, size_t width)
{
    // Reading is bounded to width + 1 bytes, enough to tell a text that just fits from one that
    // does not. With a width of 8, eight characters pass and nine are refused. A null text passes,
    // and set_text later stores it as empty.
    return text != nullptr && strnlen(text, width + 1) > width;
}

bool ts_texts_too_long(const char* name, const char* name2, const char* extra_name, uint32_t extra_len)
{
    // The extra name counts only when there are extra bytes, because set_extra drops the name when
    // the length is 0. Too many extra bytes also give true here, so callers report them as
    // CTL_ERR_PATH_LONG like an overlong text.
    return too_long(name, CTL_NAME_LEN) || too_long(name2, CTL_NAME_LEN) ||
           (extra_len > 0 && too_long(extra_name, CTL_NAME_LEN)) || extra_len > CTL_EXTRA_MAX;
}

// The stored id and owner node of an id given with the redo-log mapping.
void map_rlog(uint16_t id, uint16_t* out_id, uint16_t* out_node)
{
    // Ids in the upper redo-log range carry the owner node as the distance down from 65534, so an
    // id of 65533 in that range becomes CTL_RLOG_ID with node 1. CTL_RLOG_ID itself is already the
    // stored form and goes through unchanged with node 0.
    if (ctl_ts_is_rlog(id) && id != CTL_RLOG_ID) {
        *out_id = CTL_RLOG_ID;
        *out_node = static_cast<uint16_t>(65534u - id);
    } else {
        *out_id = id;
        *out_node = 0;
    }
}

uint16_t own_node()
{
    // The parameter is narrowed to 16 bits to match the width of the node arguments.
    return static_cast<uint16_t>(ini_get_value(nullptr, INI_P_QSC_SEQNO));
}

// Replaces the extra name, bytes and length as one unit. The fields are cleared first so that a
// shorter new value leaves no bytes of the old one behind, and a length of 0 leaves all three
// empty whatever extra_name holds.
void set_extra(ctl_ts* ts, const char* extra_name, const uint8_t* extra, uint32_t len)
{
    ts->extra_name[0] = '\0';
    memset(ts->extra, 0, sizeof ts->extra);
    ts->extra_len = 0;
    if (len == 0)
        return;
    // Both callers have already refused longer lengths through ts_texts_too_long; this bound keeps
    // the memcpy below inside ts->extra on its own.
    if (len > CTL_EXTRA_MAX)
        len = CTL_EXTRA_MAX;
    set_text(ts->extra_name, extra_name, CTL_NAME_LEN);
    if (extra != nullptr)
        memcpy(ts->extra, extra, len);
    // The length is kept even when extra is null; the bytes then stay zero from the memset above.
    ts->extra_len = len;
}

// Inserts a table space so that the list stays in ascending id order, which this scan and
// ctl_get_next_tsid_with_check depend on. Every check and the allocation come before the first
// link is changed, so a refused add leaves the image as it was. On success *out points to the
// node, which the list now holds; on failure *out is not written.
int32_t add_ts(ctl_info* info, const char* func, uint16_t id, uint16_t node, uint32_t setting3,
               uint16_t state, const char* name, const char* name2, const char* extra_name,
               const uint8_t* extra, uint32_t extra_len, zvtime ct, zvtime mt, uint32_t setting4,
               ctl_ts** out)
{
    // The count is 16 bits on disk.
    if (info->n_ts >= UINT16_MAX)
        return CTL_ERR_INVALID;
    if (ts_texts_too_long(name, name2, extra_name, extra_len))
        return CTL_ERR_PATH_LONG;
    ctl_ts* at = info->first_ts;
    for (; at != nullptr; at = at->next) {
        // An id may occur once, except CTL_RLOG_ID, which may occur once for each owner node.
        if (at->id == id && (id != CTL_RLOG_ID || at->owner_node == node)) {
            elog_report_ex(ELOG_WARNING, "%s ts_name %s [id=%d] is already exist", func, at->name, id);
            return CTL_ERR_TS_EXIST;
        }
        // The first larger id ends the search: no duplicate can follow in an ascending list, and
        // the new node belongs just before this one. With ids 4, 5, 9 and a new 7, at stops on 9.
        // If no larger id is found, at ends as null and the node goes to the tail.
        if (at->id > id)
            break;
    }
    ctl_ts* ts = static_cast<ctl_ts*>(ctl_mem_alloc(sizeof(ctl_ts)));
    if (ts == nullptr)
        return CTL_ERR_NO_MEM;
    ts->id = id;
    ts->owner_node = node;
    ts->state = state;
    ts->setting3 = setting3;
    set_text(ts->name, name, CTL_NAME_LEN);
    set_text(ts->name2, name2, CTL_NAME_LEN);
    ts->create_time = ct;
    ts->modify_time = mt;
    ts->setting4 = setting4;
    set_extra(ts, extra_name, extra, extra_len);
    // The tail case does not set ts->next, so list walks rely on ctl_mem_alloc handing back
    // cleared memory.
    if (at == nullptr) {
        ts->prev = info->last_ts;
        if (info->last_ts != nullptr)
            info->last_ts->next = ts;
        else
            info->first_ts = ts;
        info->last_ts = ts;
    } else {
        ts->prev = at->prev;
        ts->next = at;
        if (at->prev != nullptr)
            at->prev->next = ts;
        else
            info->first_ts = ts;
        at->prev = ts;
    }
    info->n_ts++;
    *out = ts;
    return 0;
}

// Takes the node out of the list without freeing it, so the caller must destroy it afterwards. The
// count drops unconditionally, so ts has to be on this list.
void unlink_ts(ctl_info* info, ctl_ts* ts)
{
    rvi::util::dlink_unlink(info->first_ts, info->last_ts, ts);
    ts->prev = ts->next = nullptr;
    info->n_ts--;
}

void free_huge_paths(ctl_ts* ts)
{
    for (ctl_huge_path* h = ts->first_huge; h != nullptr;) {
        // The next pointer is saved before the node is destroyed, since h cannot be read
        // afterwards.
        ctl_huge_path* next = h->next;
        ctl_huge_path_destory(h, 0);
        h = next;
    }
    // Head, tail and count are reset together so that the table space can take new paths at once.
    ts->first_huge = ts->last_huge = nullptr;
    ts->n_huge = 0;
}

// Makes one node and hands it to ctl_link_huge for linking. Neither the length of the path nor the
// limit of 255 is tested here; callers do both beforehand.
int32_t append_huge(ctl_ts* ts, const char* path, zvtime ct, zvtime mt)
{
    ctl_huge_path* h = static_cast<ctl_huge_path*>(ctl_mem_alloc(sizeof(ctl_huge_path)));
    if (h == nullptr)
        return CTL_ERR_NO_MEM;
    set_text(h->path, path, CTL_PATH_LEN);
    h->create_time = ct;
    h->modify_time = mt;
    rvi::compconf::ctl_link_huge(ts, h);
    return 0;
}

ctl_hts* find_hts(const ctl_info* info, uint16_t id)
{
    // The first match wins. ctl_add_huge_table_space_low does not refuse an id already in use and
    // puts the newcomer behind its equals, so the older entry is the one found.
    for (ctl_hts* h = info->first_hts; h != nullptr; h = h->next)
        if (h->id == id)
            return h;
    return nullptr;
}

// Get, change, flush, release; the change answers whether anything changed (and so must be
// written) and the code of the transaction.
template <typename Change> int32_t transaction(Change change)
{
    ctl_info* info = nullptr;
    ctl_info_get(&info);
    bool dirty = false;
    int32_t rc = change(info, &dirty);
    // The change functions in this file set dirty only after their checks have passed, so a
    // refused change reaches this point with nothing to write. The flush has to come before the
    // image is released.
    if (dirty)
        ctl_info_flush(info);
    ctl_info_destory(info);
    return rc;
}

// Reads one value from a fresh image and releases the image before returning, so read must return
// a plain number and not something that points into the image. A failed load gives -1, which a
// caller cannot tell from a stored -1.
template <typename Read> int32_t read_value(Read read)
{
    ctl_info* info = nullptr;
    if (ctl_info_get(&info) != 0)
        return -1;
    int32_t v = read(info);
    ctl_info_destory(info);
    return v;
}

} // namespace

extern "C" {

/* ---------------------------------------------------------------- identifiers */

int32_t ctl_ts_is_rlog(uint16_t id)
{
    return id == CTL_RLOG_ID || id >= CTL_RLOG_ID_BASE ? 1 : 0;
}

ctl_ts* ctl_find_ts_by_id(const ctl_info* info, uint16_t id)
{
    // Accepts ids in the redo-log mapping and splits them into stored id and owner node. The _low
    // functions take that stored pair directly, so a mapped id must not be passed to them.
    uint16_t sid, node;
    map_rlog(id, &sid, &node);
    return ctl_find_ts_by_id_low(info, sid, node);
}

// Finds the lowest unused id from CTL_TSID_MIN upwards. It only proposes the id: next_tsid is left
// alone and nothing is reserved.
uint16_t ctl_get_next_tsid_with_check(const ctl_info* info)
{
    // With a node parameter above 1 no gap is searched. The result is one past the maximum, which
    // ctl_get_next_tsid then turns into CTL_ERR_TSID.
    if (ini_get_value(nullptr, INI_P_QSC_NODE) > 1)
        return static_cast<uint16_t>(ini_get_value(nullptr, INI_P_TS_MAX_ID) + 1);
    uint16_t id = CTL_TSID_MIN;
    for (const ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next) {
        // This works because the list ascends. If the minimum were 5 and the ids 1, 5, 6, 8, then
        // 1 is passed over, 5 and 6 move the candidate to 7, and 8 ends the search with 7 free.
        if (ts->id == id)
            id++;
        else if (ts->id > id)
            break;
    }
    return id;
}

// Hands out the stored next id and writes the raised counter back, so the id is used up even if
// the caller then creates nothing. Once the counter is past the maximum, ids come from gaps in the
// list instead and the file is not written.
int32_t ctl_get_next_tsid(uint16_t* out)
{
    ctl_info* info = nullptr;
    int32_t rc = ctl_info_get_low(&info, 0);
    if (rc != 0) {
        elog_try_report_zverr(rc, "ctl_get_next_tsid", __LINE__);
        return rc;
    }
    uint32_t max = static_cast<uint32_t>(ini_get_value(nullptr, INI_P_TS_MAX_ID));
    uint16_t id = info->next_tsid;
    // With a maximum of 100, a counter of 100 is still handed out and becomes 101; the following
    // call then takes the gap search.
    if (id > max) {
        id = ctl_get_next_tsid_with_check(info);
    } else {
        info->next_tsid = static_cast<uint16_t>(id + 1);
        ctl_info_flush(info);
    }
    ctl_info_destory(info);
    if (out != nullptr)
        *out = id;
    // *out has been written by now even when the id is out of range, so callers must go by the
    // return code and not by the value.
    return id < CTL_TSID_MIN || id > max ? CTL_ERR_TSID : 0;
}

int32_t ctl_read_next_tsid(void)
{
    return read_value([](ctl_info* info) {
        // An unset counter is reported as -1, the same answer read_value gives when the image
        // cannot be loaded.
        return info->next_tsid == CTL_TSID_NONE ? -1 : static_cast<int32_t>(info->next_tsid);
    });
}

// Lifts the counter past an id chosen by the caller, so that ctl_get_next_tsid does not hand that
// id out from the counter. With a counter of 10, id 12 moves it to 13. An id below the counter
// changes nothing: the answer is 0 if it is free and CTL_ERR_TS_EXIST if a table space has it.
int32_t ctl_adjust_next_tsid(uint16_t id)
{
    ctl_info* info = nullptr;
    int32_t rc = ctl_info_get_low(&info, 0);
    if (rc != 0) {
        elog_try_report_zverr(rc, "ctl_adjust_next_tsid", __LINE__);
        return rc;
    }
    if (id >= info->next_tsid) {
        info->next_tsid = static_cast<uint16_t>(id + 1);
        ctl_info_flush(info);
    } else if (ctl_find_ts_by_id(info, id) != nullptr) {
        // The counter is copied out because the image is released before the message is written.
        uint16_t next = info->next_tsid;
        ctl_info_destory(info);
        elog_report_ex(ELOG_WARNING, "ctl_adjust_next_tsid, tsid=%d is already exist, cur_next_id:%d.", id,
                       next);
        return CTL_ERR_TS_EXIST;
    }
    ctl_info_destory(info);
    return 0;
}

/* ---------------------------------------------------------------- table spaces */

int32_t ctl_add_table_space_low(ctl_info* info, uint16_t id, uint16_t node, uint32_t setting3, uint16_t state,
                                const char* name, const char* name2, const char* extra_name,
                                const uint8_t* extra, uint32_t extra_len, zvtime create_time,
                                zvtime modify_time, uint32_t setting4)
{
    ctl_ts* ts = nullptr;
    int32_t rc = add_ts(info, "ctl_add_table_space_low", id, node, setting3, state, name, name2, extra_name,
                        extra, extra_len, create_time, modify_time, setting4, &ts);
    // The log line reads the name from the new node, so it is written only on success, when add_ts
    // has set ts.
    if (rc == 0)
        elog_report_ex(ELOG_INFO, "ctl_add_table_space_low to lst success, ts_name %s[id=%d]", ts->name, id);
    return rc;
}

int32_t ctl_add_table_space_ex_low(ctl_info* info, uint16_t id, uint16_t node, uint32_t setting3,
                                   uint16_t state, const char* name, const char* name2,
                                   const char* extra_name, const uint8_t* extra, uint32_t extra_len,
                                   zvtime create_time, zvtime modify_time, uint32_t setting1,
                                   uint32_t setting2, uint32_t setting4)
{
    ctl_ts* ts = nullptr;
    int32_t rc = add_ts(info, "ctl_add_table_space_ex_low", id, node, setting3, state, name, name2,
                        extra_name, extra, extra_len, create_time, modify_time, setting4, &ts);
    // The extra settings are filled in after the node is already linked, which is possible because
    // add_ts cannot fail past that point.
    if (rc == 0) {
        ts->setting1 = setting1;
        ts->setting2 = setting2;
        ts->huge_size_flag = 0;
    }
    return rc;
}

int32_t ctl_add_table_space(ctl_info* info, uint16_t id, uint16_t state, const char* name, const char* name2,
                            const char* extra_name, const uint8_t* extra, uint32_t extra_len,
                            uint32_t setting4)
{
    // The clock is read once so that the create and modify times of a new entry are equal. Owner
    // node and setting3 are 0, and the id is stored as given, without the redo-log mapping.
    zvtime now = ctl_time_now();
    return ctl_add_table_space_low(info, id, 0, 0, state, name, name2, extra_name, extra, extra_len, now, now,
                                   setting4);
}

int32_t ctl_add_table_space_ex(ctl_info* info, uint16_t id, uint16_t state, const char* name,
                               const char* name2, const char* extra_name, const uint8_t* extra,
                               uint32_t extra_len, uint32_t setting1, uint32_t setting2, uint32_t setting4)
{
    zvtime now = ctl_time_now();
    return ctl_add_table_space_ex_low(info, id, 0, 0, state, name, name2, extra_name, extra, extra_len, now,
                                      now, setting1, setting2, setting4);
}

// Overwrites the descriptive fields of an existing table space. Id, owner node, create time, files
// and huge paths stay. The length checks precede the first write, so a refused reset leaves the
// entry untouched.
int32_t ctl_reset_ts(ctl_ts* ts, uint32_t setting3, uint16_t state, const char* name, const char* name2,
                     const char* extra_name, const uint8_t* extra, uint32_t extra_len, zvtime modify_time,
                     uint32_t setting4)
{
    if (ts == nullptr)
        return CTL_ERR_INVALID;
    if (ts_texts_too_long(name, name2, extra_name, extra_len))
        return CTL_ERR_PATH_LONG;
    ts->setting3 = setting3;
    ts->state = state;
    set_text(ts->name, name, CTL_NAME_LEN);
    set_text(ts->name2, name2, CTL_NAME_LEN);
    set_extra(ts, extra_name, extra, extra_len);
    ts->modify_time = modify_time;
    ts->setting4 = setting4;
    return 0;
}

int32_t ctl_reset_ts_ex(ctl_ts* ts, uint32_t setting3, uint16_t state, const char* name, const char* name2,
                        const char* extra_name, const uint8_t* extra, uint32_t extra_len, uint32_t setting1,
                        uint32_t setting2, zvtime modify_time, uint32_t setting4)
{
    int32_t rc =
        ctl_reset_ts(ts, setting3, state, name, name2, extra_name, extra, extra_len, modify_time, setting4);
    // The additional fields change only if the basic reset was accepted, so the two sets stay in
    // step. Clearing the flag does not remove the huge paths themselves.
    if (rc == 0) {
        ts->setting1 = setting1;
        ts->setting2 = setting2;
        ts->huge_size_flag = 0;
    }
    return rc;
}

// Looks the entry up by stored id and node. A null name is accepted and leaves the name empty,
// while an unknown table space gives CTL_ERR_INVALID.
int32_t ctl_rename_ts_name_low(ctl_info* info, uint16_t id, uint16_t node, const char* name, zvtime t)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, id, node);
    if (ts == nullptr)
        return CTL_ERR_INVALID;
    if (too_long(name, CTL_NAME_LEN))
        return CTL_ERR_PATH_LONG;
    set_text(ts->name, name, CTL_NAME_LEN);
    ts->modify_time = t;
    return 0;
}

int32_t ctl_rename_ts_name(ctl_info* info, uint16_t id, const char* name, zvtime t)
{
    return ctl_rename_ts_name_low(info, id, 0, name, t);
}

// Removes the entry from the image and destroys it, passing on whether files and directories go
// too. An unknown id is silently ignored. The log line has to come first because the name goes
// away with the node, and unlinking must precede destruction so that the list holds no dead
// pointer.
void ctl_del_table_space_low(ctl_info* info, uint16_t id, uint16_t node, int32_t del_files, int32_t del_dirs)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, id, node);
    if (ts == nullptr)
        return;
    elog_report_ex(ELOG_INFO, "ctl_del_table_space_low %s, %d", ts->name, id);
    unlink_ts(info, ts);
    ctl_ts_destory(ts, del_files, del_dirs);
}

void ctl_del_table_space(ctl_info* info, uint16_t id)
{
    // The id may be in the redo-log mapping. The two zeros ask for no deletion of files or
    // directories.
    uint16_t sid, node;
    map_rlog(id, &sid, &node);
    ctl_del_table_space_low(info, sid, node, 0, 0);
}

/* ---------------------------------------------------------------- data files */

int32_t ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id, const char* path,
                         const char* mirror, uint32_t setting1, int32_t setting2, int32_t setting3,
                         zvtime create_time, zvtime modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr || ts->n_file >= UINT16_MAX)
        return CTL_ERR_INVALID;
    if (too_long(path, CTL_PATH_LEN) || too_long(mirror, CTL_PATH_LEN))
        return CTL_ERR_PATH_LONG;
    ctl_fil* f = static_cast<ctl_fil*>(ctl_mem_alloc(sizeof(ctl_fil)));
    if (f == nullptr)
        return CTL_ERR_NO_MEM;
    f->id = file_id;
    set_text(f->path, path, CTL_PATH_LEN);
    set_text(f->mirror_path, mirror, CTL_PATH_LEN);
    // Only the low byte is kept, so 0x1FF is stored as 0xFF. ctl_reset_file applies the same mask.
    f->setting1 = setting1 & 0xFF;
    f->setting2 = setting2;
    f->setting3 = setting3;
    f->create_time = create_time;
    f->modify_time = modify_time;
    f->prev = ts->last_file;
    if (ts->last_file != nullptr)
        ts->last_file->next = f;
    else
        ts->first_file = f;
    ts->last_file = f;
    ts->n_file++;
    ts->modify_time = modify_time;
    return 0;
}

int32_t ctl_add_file(ctl_info* info, uint16_t ts_id, int32_t file_id, const char* path, const char* mirror,
                     uint32_t setting1, int32_t setting2, int32_t setting3)
{
    zvtime now = ctl_time_now();
    // The lookup uses this node's own number, whereas ctl_del_file and ctl_reset_file look the
    // table space up with node 0.
    return ctl_add_file_low(info, ts_id, own_node(), file_id, path, mirror, setting1, setting2, setting3, now,
                            now);
}

// Changes a file entry the caller already holds. That fil belongs to the table space ts_id is not
// checked; the id only selects whose modify time moves along.
int32_t ctl_reset_file(ctl_info* info, uint16_t ts_id, ctl_fil* fil, const char* path, const char* mirror,
                       uint32_t setting1, int32_t setting2, int32_t setting3, zvtime t)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, 0);
    if (ts == nullptr || fil == nullptr)
        return CTL_ERR_INVALID;
    if (too_long(path, CTL_PATH_LEN) || too_long(mirror, CTL_PATH_LEN))
        return CTL_ERR_PATH_LONG;
    fil->setting1 = setting1 & 0xFF;
    fil->setting2 = setting2;
    fil->setting3 = setting3;
    set_text(fil->path, path, CTL_PATH_LEN);
    // A null or empty mirror keeps the stored mirror path. Removing it is the job of
    // ctl_info_disable_mirror_file.
    if (mirror != nullptr && mirror[0] != '\0')
        set_text(fil->mirror_path, mirror, CTL_PATH_LEN);
    fil->modify_time = t;
    ts->modify_time = t;
    return 0;
}

void ctl_del_file_low(ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id, int32_t del, zvtime t)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr)
        return;
    // The time moves even if no file with this id is found below.
    ts->modify_time = t;
    for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next) {
        if (f->id != file_id)
            continue;
        rvi::util::dlink_unlink(ts->first_file, ts->last_file, f);
        ts->n_file--;
        ctl_fil_destory(f, del);
        // Leaving at once is required: f has been destroyed, and the loop step would read its next
        // pointer.
        return;
    }
}

void ctl_del_file(ctl_info* info, uint16_t ts_id, int32_t file_id, zvtime t)
{
    ctl_del_file_low(info, ts_id, 0, file_id, 0, t);
}

/* ---------------------------------------------------------------- huge paths */

int32_t ctl_ts_add_huge_path_low(ctl_info* info, uint16_t ts_id, uint16_t node, const char* path,
                                 uint32_t flag, zvtime create_time, zvtime modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr)
        return CTL_ERR_TSID;
    // The count is one byte on disk.
    if (ts->n_huge >= 255)
        return CTL_ERR_INVALID;
    if (too_long(path, CTL_PATH_LEN))
        return CTL_ERR_PATH_LONG;
    // The flag belongs to the table space and not to the single path, so the flag given with the
    // latest path holds for the earlier ones as well.
    ts->huge_size_flag = flag;
    ts->modify_time = modify_time;
    return append_huge(ts, path, create_time, modify_time);
}

int32_t ctl_ts_add_huge_path(ctl_info* info, uint16_t ts_id, const char* path, uint32_t flag)
{
    zvtime now = ctl_time_now();
    return ctl_ts_add_huge_path_low(info, ts_id, own_node(), path, flag, now, now);
}

// Replaces the whole list of huge paths. A count of 0 empties it, and paths may then be null. The
// old nodes are freed before the new texts are copied, so paths must not point into the current
// list of ts.
int32_t ctl_ts_reset_huge_path(ctl_ts* ts, const char* const* paths, uint16_t count, uint32_t flag, zvtime t)
{
    if (ts == nullptr || (count > 0 && paths == nullptr) || count > 255)
        return CTL_ERR_INVALID;
    // All lengths are checked before the old list is freed, so one overlong path cannot cost the
    // table space its existing paths.
    for (uint16_t i = 0; i < count; i++)
        if (too_long(paths[i], CTL_PATH_LEN))
            return CTL_ERR_PATH_LONG;
    ts->huge_size_flag = flag;
    ts->modify_time = t;
    free_huge_paths(ts);
    for (uint16_t i = 0; i < count; i++)
        if (append_huge(ts, paths[i], t, t) != 0)
            return CTL_ERR_NO_MEM;
    return 0;
}

int32_t ctl_drop_ts_huge_path(ctl_info* info, uint16_t ts_id)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, own_node());
    // Without huge paths the flag is left as it is. The result is 1 in either case, even if the
    // table space does not exist.
    if (ts != nullptr && ts->n_huge > 0) {
        ts->huge_size_flag = 0;
        free_huge_paths(ts);
    }
    return 1;
}

// Compares a requested flag with that of the table space, or fills it in when *flag is -1. With
// huge paths present and a stored flag of 1, a request of -1 becomes 1 and succeeds, 1 succeeds
// and 0 gives 0. Without huge paths any other request is accepted, and -1 takes its value from
// INI_P_DFS_INI, reduced to 0 or 1.
int32_t ctl_check_huge_size_flag(const ctl_info* info, uint16_t ts_id, uint16_t node, int32_t* flag)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
    if (ts == nullptr || flag == nullptr)
        return 0;
    if (ts->n_huge > 0) {
        if (*flag == -1) {
            *flag = static_cast<int32_t>(ts->huge_size_flag);
            return 1;
        }
        return static_cast<uint32_t>(*flag) == ts->huge_size_flag ? 1 : 0;
    }
    if (*flag == -1)
        *flag = ini_get_value(nullptr, INI_P_DFS_INI) != 0 ? 1 : 0;
    return 1;
}

int32_t ctl_calc_ts_with_huge_path(const ctl_info* info)
{
    if (info == nullptr)
        return 0;
    int32_t n = 0;
    for (const ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next)
        if (ts->n_huge > 0)
            n++;
    return n;
}

/* ---------------------------------------------------------------- huge table spaces */

int32_t ctl_add_huge_table_space_low(ctl_info* info, uint16_t id, const char* name, const char* first_path,
                                     uint32_t flag, zvtime create_time, zvtime modify_time, uint16_t dfs_word,
                                     int32_t dfs_value)
{
    if (info->n_hts >= UINT16_MAX)
        return CTL_ERR_INVALID;
    if (too_long(name, CTL_NAME_LEN) || too_long(first_path, CTL_PATH_LEN))
        return CTL_ERR_PATH_LONG;
    ctl_hts* h = static_cast<ctl_hts*>(ctl_mem_alloc(sizeof(ctl_hts)));
    if (h == nullptr)
        return CTL_ERR_NO_MEM;
    // A first path gets a block with exactly one slot, otherwise an empty block with the full
    // starting room is made. The test is for null only, so an empty text still takes up the slot.
    bool with_path = first_path != nullptr;
    uint16_t room = with_path ? 1 : CTL_HTS_PATH_ROOM;
    h->paths = rvi::compconf::ctl_hts_paths_alloc(room);
    if (h->paths == nullptr) {
        // The image has not been touched yet, so freeing the node is all the cleanup needed.
        ctl_mem_free(h);
        return CTL_ERR_NO_MEM;
    }
    h->n_room = room;
    set_text(h->name, name, CTL_NAME_LEN);
    h->id = id;
    h->flag = flag;
    if (with_path) {
        set_text(h->paths[0], first_path, CTL_PATH_LEN);
        h->n_path = 1;
    }
    h->create_time = create_time;
    h->modify_time = modify_time;
    h->dfs_word = dfs_word;
    h->dfs_value = dfs_value;
    // The counter is only raised here. With a counter of 5, id 7 moves it to 8, while id 3 leaves
    // it alone.
    if (id >= info->next_htsid)
        info->next_htsid = static_cast<uint16_t>(id + 1);
    ctl_hts* at = info->first_hts;
    // The list ascends by id, and an equal id is passed over, so a new entry lands behind existing
    // ones with the same id.
    while (at != nullptr && at->id <= id)
        at = at->next;
    if (at == nullptr) {
        h->prev = info->last_hts;
        if (info->last_hts != nullptr)
            info->last_hts->next = h;
        else
            info->first_hts = h;
        info->last_hts = h;
    } else {
        h->prev = at->prev;
        h->next = at;
        if (at->prev != nullptr)
            at->prev->next = h;
        else
            info->first_hts = h;
        at->prev = h;
    }
    info->n_hts++;
    return 0;
}

// Adds a path to the first huge table space with this id. A path already listed counts as success
// and changes neither the list nor the modify time. The comparison is exact, including case. A
// null t keeps the old modify time.
int32_t ctl_add_hts_path(ctl_info* info, uint16_t id, const char* path, int32_t grow, const zvtime* t)
{
    ctl_hts* h = find_hts(info, id);
    if (h == nullptr || path == nullptr)
        return CTL_ERR_INVALID;
    if (too_long(path, CTL_PATH_LEN))
        return CTL_ERR_PATH_LONG;
    for (uint16_t i = 0; i < h->n_path; i++)
        if (strcmp(h->paths[i], path) == 0)
            return 0;
    if (grow != 0 || h->n_path >= h->n_room) {
        // A block without room grows like a growing add while it is below the room a
        // huge table space is created with; a full block of that size refuses.
        if (grow == 0 && h->n_path >= CTL_HTS_PATH_ROOM)
            return CTL_ERR_INVALID;
        // This keeps the path count at 65534 at most, so the 16-bit room computed next cannot
        // wrap.
        if (h->n_path == UINT16_MAX - 1)
            return CTL_ERR_INVALID;
        // The new block has room for exactly one more path, whatever room the old one had. A
        // growing add to 2 paths in a block of 8 leaves a block of 3.
        uint16_t room = static_cast<uint16_t>(h->n_path + 1);
        char** block = rvi::compconf::ctl_hts_paths_alloc(room);
        if (block == nullptr)
            return CTL_ERR_NO_MEM;
        for (uint16_t i = 0; i < h->n_path; i++)
            memcpy(block[i], h->paths[i], CTL_PATH_LEN + 1);
        // The old block is released only after the new one exists and holds the copied paths, so a
        // failed allocation leaves the entry intact. One call frees the whole block, texts
        // included.
        ctl_mem_free(h->paths);
        h->paths = block;
        h->n_room = room;
    }
    set_text(h->paths[h->n_path], path, CTL_PATH_LEN);
    h->n_path++;
    if (t != nullptr)
        h->modify_time = *t;
    return 0;
}

// Prepares the directory for a huge table space and removes a leftover temporary file from
// tmp_dir, if one is given. Returns 1 on success and 0 on failure, unlike the functions here that
// return 0 for success.
int32_t ctl_path_create_for_hts(const char* dir, const char* tmp_dir)
{
    if (dir == nullptr || dir[0] == '\0')
        return 0;
    // A directory that already holds files is refused, never emptied: it may hold data.
    bool ok = (!os_dir_is_exist(dir) || os_dir_is_empty(dir)) && os_dir_create_ex(dir);
    if (!ok) {
        aq_fprintf_inner(stderr, "HMAIN path %s is invalid.\n", dir);
        return 0;
    }
    if (tmp_dir != nullptr) {
        // The 32 spare bytes hold the 12 characters of the appended file name and the terminator
        // after a directory of up to CTL_PATH_LEN characters.
        char tmp[CTL_PATH_LEN + 32];
        snprintf(tmp, sizeof tmp, "%s/zvhfsdw.tmp", tmp_dir);
        if (os_file_is_exist(tmp))
            os_file_delete(tmp);
    }
    return 1;
}

/* ---------------------------------------------------------------- transactions */

int32_t ctl_rename_file_name_low(uint16_t ts_id, uint16_t node, int32_t file_id, const char* old_path,
                                 const char* new_path, zvtime t)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node);
        // An id whose low 16 bits are all ones, such as -1 or 65535, means the file is looked up
        // by old_path. For other ids old_path is not used.
        ctl_fil* f = static_cast<uint16_t>(file_id) == 0xFFFF
                         ? ctl_find_file_by_name(info, ts_id, node, old_path)
                         : ctl_find_file_by_id_low(info, ts_id, node, file_id);
        if (ts == nullptr || f == nullptr)
            return CTL_ERR_INVALID;
        if (too_long(new_path, CTL_PATH_LEN))
            return CTL_ERR_PATH_LONG;
        set_text(f->path, new_path, CTL_PATH_LEN);
        f->modify_time = t;
        ts->modify_time = t;
        *dirty = true;
        return 0;
    });
}

int32_t ctl_rename_file_name(uint16_t ts_id, int32_t file_id, const char* old_path, const char* new_path,
                             zvtime t)
{
    return ctl_rename_file_name_low(ts_id, 0, file_id, old_path, new_path, t);
}

int32_t ctl_info_disable_mirror_file(uint16_t ts_id, int32_t file_id, zvtime t)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        ctl_ts* ts = ctl_find_ts_by_id(info, ts_id);
        ctl_fil* f = nullptr;
        // A missing table space starts the loop at null, so the single test on f below covers both
        // a missing table space and a missing file.
        for (ctl_fil* x = ts != nullptr ? ts->first_file : nullptr; x != nullptr && f == nullptr; x = x->next)
            if (x->id == file_id)
                f = x;
        if (f == nullptr)
            return CTL_ERR_TS_MISSING;
        f->mirror_path[0] = '\0';
        f->modify_time = t;
        ts->modify_time = t;
        *dirty = true;
        return 0;
    });
}

// Accepts an id in the redo-log mapping. An unknown table space gives CTL_ERR_TS_MISSING and the
// file is not written.
int32_t ctl_update_ts_state(uint16_t ts_id, uint16_t state, zvtime t)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        ctl_ts* ts = ctl_find_ts_by_id(info, ts_id);
        if (ts == nullptr)
            return CTL_ERR_TS_MISSING;
        ts->state = state;
        ts->modify_time = t;
        *dirty = true;
        return 0;
    });
}

int32_t ctl_set_svr_mode(int32_t mode)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        // The value is taken without a range check and written even if it equals the stored one.
        // The two setters below work the same way.
        info->svr_mode = mode;
        *dirty = true;
        return 0;
    });
}

int32_t ctl_set_hpc_node(int32_t value)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        info->hpc_node = value;
        *dirty = true;
        return 0;
    });
}

int32_t ctl_set_oguid(int32_t value)
{
    return transaction([&](ctl_info* info, bool* dirty) {
        info->oguid = value;
        *dirty = true;
        return 0;
    });
}

int32_t ctl_get_svr_mode(void)
{
    // This getter and the three below return -1 when the image cannot be loaded, as read_value
    // does.
    return read_value([](ctl_info* info) { return info->svr_mode; });
}

int32_t ctl_get_hpc_node(void)
{
    return read_value([](ctl_info* info) { return info->hpc_node; });
}

int32_t ctl_get_sguid(void)
{
    return read_value([](ctl_info* info) { return info->sguid; });
}

int32_t ctl_get_oguid(void)
{
    return read_value([](ctl_info* info) { return info->oguid; });
}

// Loads the image itself instead of using read_value, whose -1 would turn into 255 in the unsigned
// byte returned here. If the load fails, the answer is 1 and a warning is logged.
uint8_t ctl_get_n_copy(void)
{
    ctl_info* info = nullptr;
    int32_t rc = ctl_info_get(&info);
    if (rc != 0) {
        elog_report_ex(ELOG_WARNING, "ctl_get_n_copy fail, code:%d", rc);
        return 1;
    }
    uint8_t n = info->n_copy;
    ctl_info_destory(info);
    return n;
}

int32_t ctl_file_exist(const char* path)
{
    if (path == nullptr)
        return 0;
    // Compares the path with each data file of each table space, ignoring ASCII case; mirror and
    // huge paths are not looked at. The final test against 1 turns the -1 of a failed load into 0,
    // so 0 can also mean that the image could not be read.
    return read_value([&](ctl_info* info) {
               for (ctl_ts* ts = info->first_ts; ts != nullptr; ts = ts->next)
                   for (ctl_fil* f = ts->first_file; f != nullptr; f = f->next)
                       if (utl_ascii_casecmp(f->path, path) == 0)
                           return 1;
               return 0;
           }) == 1
               ? 1
               : 0;
}

} // extern "C"
