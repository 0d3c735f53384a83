/* The version-3 voting disk's requests over the copy set: majority writes,
 * sector-wise majority reads, reads of every copy, recovery of a range, and
 * the checked read and versioned write that the block code calls. */
#include "cluster/vtd_pio.h"

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "cluster/vtdsk_vocab.h"
#include "errlog/elog.h"
#include "errlog/elog_side.h"
#include "errlog/halt.h"
#include "os/atomic.h"
#include "os/file_checksum.h"
#include "util/ticks.h"

#include <string.h>

using rvi::cluster::cluster_sleep;
using rvi::cluster::get_u32;
using rvi::cluster::get_u64;
using rvi::cluster::put_u32;
using rvi::cluster::put_u64;
using rvi::cluster::vtd3_now;

namespace {

// Turns one read or write of whole sectors into a request to every usable copy and judges the
// answers. submit queues a task per copy, a wait loop marks entries finished and accepted, and
// release drops the submitter's references while slower copies may still be working. Reads then
// choose each sector by its version, writes count acknowledgements, and recovery combines a read
// and a write. vtd3_read_buf and vtd3_write_buf sit on top and add retries, version numbers and
// checksums; they need the engine started.
constexpr uint32_t kSliceMs = 10;
// Once a majority has answered, stragglers get until 499 ms after the start; the test is "greater
// than", so waiting ends from 500 ms on.
constexpr uint32_t kGraceMs = 499;
constexpr uint32_t kSlowRequestMs = 5000;
constexpr uint32_t kDumpPauseMs = 100;
constexpr int32_t kRecoverEventId = 50;

/* One request handed to every usable copy. */
struct Request {
    // Null where the copy was not usable when the request was prepared.
    vtd3_io_tsk* tsks[VTD3_N_THREADS] = {};
    // The size of the copy set, skipped copies included, so majorities are taken of the whole set
    // and not of the copies that happen to work.
    uint16_t n = 0;
    // Set for skipped and failed entries too; it says that no more waiting is needed, not that the
    // copy answered well.
    bool fin[VTD3_N_THREADS] = {};
    int32_t state[VTD3_N_THREADS] = {}; /* 1: answered and accepted */
    uint32_t start = 0;
};

bool whole_sectors(const void* buf, uint32_t len)
{
    // Zero length is refused as well, so the sector loops run at least once and never step past
    // the buffer.
    return buf != nullptr && len > 0 && len % VTD3_SECTOR == 0;
}

/* The copy set's time-out, also before an opener has set one. */
uint32_t timeout_ms()
{
    return g_vtd_sys.timeout_ms != 0 ? g_vtd_sys.timeout_ms : VTD3_DEFAULT_TIMEOUT_MS;
}

uint32_t since(uint32_t start)
{
    return zv_get_tick_count_interval(start, vtd3_now());
}

/* Prepares and queues: the caller's bytes go into every task for a write;
 * WRITE_LOW and READ_LOW address the disk, the others the voting area. */
void submit(Request* r, uint8_t type, uint64_t pos, const void* data, uint32_t len)
{
    vtd3_pll_io_prepare(type, len, &r->n, r->tsks);
    r->start = vtd3_now();
    for (uint16_t i = 0; i < r->n; i++) {
        vtd3_io_tsk* t = r->tsks[i];
        if (t == nullptr) {
            // Finished but with state 0, so a skipped copy is neither waited for nor counted.
            r->fin[i] = true;
            continue;
        }
        // Each task gets its own copy of the bytes, so the caller may reuse its buffer while a
        // slow copy is still writing.
        if (data != nullptr)
            memcpy(t->buf, data, len);
        // With an area base of 1048576 and pos 4096, a normal request goes to 1052672, a low one
        // to 4096. This has to be settled before the task is queued.
        t->pos = type == VTD3_IO_WRITE_LOW || type == VTD3_IO_READ_LOW ? pos : t->pos + pos;
        vtd3_sys_io_tsk_enqueue(t);
    }
}

void release(Request* r)
{
    for (uint16_t i = 0; i < r->n; i++) {
        // Null entries are passed too, which vtd3_io_tsk_free ignores. After this the task buffers
        // must not be read, since a freed task can be reused.
        vtd3_io_tsk_free(r->tsks[i]);
        r->tsks[i] = nullptr;
    }
}

bool unfinished(const Request& r)
{
    for (uint16_t i = 0; i < r.n; i++) {
        if (!r.fin[i])
            return true;
    }
    return false;
}

/* Waits up to one slice on entry i; true when it has finished. */
bool wait_entry(Request* r, uint16_t i)
{
    if (os_event2_wait_timeout(&r->tsks[i]->done, kSliceMs) != 1)
        return false;
    r->fin[i] = true;
    return true;
}

bool task_ok(const vtd3_io_tsk* t)
{
    // Meaningful after the task's event was seen; a pending or failed result both give false.
    return os_interlock_read(const_cast<volatile int32_t*>(&t->result)) == VTD3_TSK_DONE;
}

bool sector_sealed(const uint8_t* sec)
{
    return vav3_check_chksum(sec, VTD3_SEC_CHKSUM_OFF) == 1;
}

/* Offset of the first sector whose checksum is wrong, or len. */
uint32_t first_bad_sector(const uint8_t* buf, uint32_t len)
{
    for (uint32_t off = 0; off < len; off += VTD3_SECTOR) {
        if (!sector_sealed(buf + off))
            return off;
    }
    return len;
}

uint64_t version_at(vtd3_io_tsk* const* tsks, const int32_t* states, uint16_t i, uint32_t off)
{
    // A copy without an accepted answer looks the same as a sector whose version is all ones: both
    // are left out of the vote.
    if (states[i] != 1 || tsks[i] == nullptr)
        return VTD3_VER_NONE;
    return get_u64(tsks[i]->buf, off + VTD3_SEC_VER_OFF);
}

uint16_t first_success(const Request& r)
{
    for (uint16_t i = 0; i < r.n; i++) {
        if (r.state[i] == 1)
            return i;
    }
    return VTD3_IDX_NONE;
}

bool consistent(Request* r, uint32_t len)
{
    for (uint32_t off = 0; off < len; off += VTD3_SECTOR) {
        // One undecided sector is enough to fail the whole range, as the caller gets it as one
        // piece.
        if (vtd3_pll_read_get_most_ver_idx(r->n, r->tsks, off, r->state) == VTD3_IDX_NONE)
            return false;
    }
    return true;
}

/* Whether a sector of the answers so far is one that the newest copy decides (a timestamp
 * or a request command, which may be a disk-set change) while some copy has not answered
 * yet.  A majority of stale copies proves nothing about such a sector: the copy still
 * reading may hold the newest version, so the read waits for it (up to the grace time)
 * instead of settling on the stale one. */
bool newest_pending(const Request& r, uint32_t len)
{
    if (!unfinished(r))
        return false;
    for (uint16_t i = 0; i < r.n; i++) {
        if (r.state[i] != 1 || r.tsks[i] == nullptr)
            continue;
        for (uint32_t off = 0; off < len; off += VTD3_SECTOR) {
            // Looks at the accepted answers only, and any sector of the range with one of the two
            // kinds is enough to keep the read waiting.
            uint32_t kind = get_u32(r.tsks[i]->buf, off + VTD3_SEC_KIND_OFF);
            if (kind == VTD3_KIND_TIMESTAMP || kind == VTD3_KIND_REQ_CMD)
                return true;
        }
    }
    return false;
}

/* Waits under the read rule: until every entry has finished, or a majority
 * answered and the grace time passed, or (checked reads) a majority proves
 * every sector.  Returns the number of accepted answers. */
int32_t wait_read(Request* r, uint8_t type, uint64_t pos, uint32_t len, bool* proven)
{
    int32_t succ = 0;
    *proven = false;
    while (!*proven && unfinished(*r)) {
        // With five copies, three accepted answers satisfy this test. Without a majority the loop
        // goes on until every entry has finished, however long that takes.
        if (succ > r->n / 2 && since(r->start) > kGraceMs)
            break;
        for (uint16_t i = 0; i < r->n && !*proven; i++) {
            if (r->fin[i] || !wait_entry(r, i))
                continue;
            vtd3_io_tsk* t = r->tsks[i];
            // The entry stays finished with state 0, so a failed read drops out of both the wait
            // and the vote.
            if (!task_ok(t))
                continue;
            // Only the checked type verifies checksums; the low and unchecked reads accept
            // whatever bytes arrived.
            if (type == VTD3_IO_READ) {
                uint32_t bad = first_bad_sector(t->buf, len);
                if (bad < len) {
                    elog_report_ex(ELOG_WARNING,
                                   "vtd3 read offset:%llu disk:%d off_in_blk:%d checksum failed.",
                                   (unsigned long long)pos, (int)t->thr_no, (int)bad);
                    elog_report_binary(t->buf, len, nullptr);
                    // One bad sector discards this copy's whole answer for the request, and it
                    // does not count towards the majority.
                    continue;
                }
            }
            r->state[i] = 1;
            succ++;
            // Checked after every further answer: versions 8, 8, 7 of five copies prove nothing,
            // but a fourth answer with 8 gives the three that are needed.
            if (type == VTD3_IO_READ && succ > r->n / 2)
                *proven = consistent(r, len) && !newest_pending(*r, len);
        }
    }
    // Waiting ended with every copy finished or the grace time passed: the answers that
    // came decide the read.
    if (type == VTD3_IO_READ && !*proven && succ > r->n / 2)
        *proven = consistent(r, len);
    return succ;
}

} // namespace

extern "C" {

// Returns 1 when enough copies acknowledged the write, otherwise 0. There is no time limit: the
// loop ends on enough acknowledgements or when every entry has finished.
int32_t vtd3_pll_write_exec(uint8_t type, uint64_t pos, const void* buf, uint32_t len)
{
    if (!whole_sectors(buf, len))
        return 0;
    Request r;
    submit(&r, type, pos, buf, len);
    // Five copies need 3 acknowledgements, four also 3, two need 2. An initialisation write needs
    // all n, and a skipped copy counts in n, so one unusable copy makes it fail.
    int32_t required = type == VTD3_IO_INIT ? r.n : r.n / 2 + 1;
    int32_t succ = 0;
    while (unfinished(r) && succ < required) {
        for (uint16_t i = 0; i < r.n; i++) {
            if (r.fin[i] || !wait_entry(&r, i))
                continue;
            if (task_ok(r.tsks[i]))
                succ++;
            break; /* start again from the first entry */
        }
    }
    uint32_t used = since(r.start);
    if (used > kSlowRequestMs)
        elog_report_ex(ELOG_WARNING, "vtd3_pll_write_exec %s(> 5s) offset: %llu, len:%u, used time: %u",
                       vtd3_io_type_str_get(type), (unsigned long long)pos, len, used);
    // Copies that have not answered keep their own reference and complete the write after this
    // function has returned.
    release(&r);
    /* A write no copy took is no write, whatever the kind. */
    return succ > 0 && succ >= required ? 1 : 0;
}

// Picks the copy whose sector at off is to be believed, or VTD3_IDX_NONE when nothing is decided.
// The newest version wins for timestamps and disk-set changes; other sectors need the same version
// on a majority.
uint16_t vtd3_pll_read_get_most_ver_idx(uint16_t n, vtd3_io_tsk** tsks, uint32_t off, const int32_t* states)
{
    uint64_t max_ver = VTD3_VER_NONE;
    uint16_t max_idx = VTD3_IDX_NONE;
    uint32_t kind = 0;
    bool change = false;
    for (uint16_t i = 0; i < n; i++) {
        uint64_t v = version_at(tsks, states, i, off);
        if (states[i] == 1 && tsks[i] != nullptr) {
            uint32_t k = get_u32(tsks[i]->buf, off + VTD3_SEC_KIND_OFF);
            // The first accepted answer with a nonzero kind sets the kind for the whole vote.
            if (kind == 0)
                kind = k;
        }
        if (v != VTD3_VER_NONE && (max_idx == VTD3_IDX_NONE || v > max_ver)) {
            max_ver = v;
            max_idx = i;
        }
    }
    if (kind == VTD3_KIND_REQ_CMD) {
        for (uint16_t i = 0; i < n && !change; i++) {
            // One copy carrying the disk-set change command is enough, since the other copies may
            // still hold an older command.
            if (states[i] == 1 && tsks[i] != nullptr)
                change = get_u32(tsks[i]->buf, off + VTD3_SEC_CMD_OFF) == VTD3_CMD_MOD_DCRV;
        }
    }
    // Timestamp versions 7, 7, 9 choose the third copy although two agree on 7. Version 0 comes
    // from initialisation writes, so when nothing newer exists the majority rule below decides.
    if (max_idx != VTD3_IDX_NONE && max_ver > 0 && (kind == VTD3_KIND_TIMESTAMP || change))
        return max_idx;
    // Based on n and not on the answers received: of five copies with versions 8, 8 and two unread
    // sectors, only two match and three are required.
    uint32_t required = n / 2 + 1;
    for (uint16_t i = 0; i < n; i++) {
        uint64_t v = version_at(tsks, states, i, off);
        if (v == VTD3_VER_NONE)
            continue;
        uint32_t same = 0;
        for (uint16_t j = 0; j < n; j++) {
            if (version_at(tsks, states, j, off) == v)
                same++;
        }
        // Several copies may qualify; the one with the lowest index is returned.
        if (same >= required)
            return i;
    }
    return VTD3_IDX_NONE;
}

uint16_t vtd3_pll_read_get_max_ver_idx(uint16_t n, vtd3_io_tsk** tsks, uint32_t off, const int32_t* states)
{
    uint64_t max_ver = 0;
    uint16_t max_idx = VTD3_IDX_NONE;
    for (uint16_t i = 0; i < n; i++) {
        uint64_t v = version_at(tsks, states, i, off);
        // The check for "no index yet" lets a version of 0 win when it is the only one there is.
        if (v != VTD3_VER_NONE && (max_idx == VTD3_IDX_NONE || v > max_ver)) {
            max_ver = v;
            max_idx = i;
        }
    }
    return max_idx;
}

// Returns 1 for a good read, 2 for a checked read whose sectors no majority agrees on, and 0 for a
// failed one. With 2 the buffer is filled all the same, sector by sector from the newest accepted
// answer.
int32_t vtd3_pll_read_exec(uint8_t type, uint64_t pos, void* buf, uint32_t len, int32_t dump, uint64_t* vers)
{
    if (!whole_sectors(buf, len))
        return 0;
    Request r;
    submit(&r, type, pos, nullptr, len);
    bool proven = false;
    int32_t succ = wait_read(&r, type, pos, len, &proven);
    uint32_t used = since(r.start);
    const char* type_text = vtd3_io_type_str_get(type);
    if (used > kSlowRequestMs)
        elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec %s offset: %llu, len: %u, used time: %u", type_text,
                       (unsigned long long)pos, len, used);
    // Normally a majority must have answered; in tolerant mode a single accepted answer will do.
    // Past this point at least one entry has state 1, which first_success relies on.
    if (succ == 0 || (succ <= r.n / 2 && g_vtd_sys.tolerant == 0)) {
        elog_report_ex(
            ELOG_WARNING,
            "vtd3_pll_read_exec %s fail offset: %llu, len: %u, n_succ: %d, n_copy: %d, used time: %u",
            type_text, (unsigned long long)pos, len, succ, (int)r.n, used);
        for (uint16_t i = 0; i < r.n; i++) {
            vtd3_io_tsk* t = r.tsks[i];
            if (t == nullptr)
                elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], io_tsk is NULL",
                               (int)i);
            else
                elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], type: %d, result: %d",
                               (int)i, (int)os_interlock_read(&t->ref), (int)os_interlock_read(&t->result));
        }
        release(&r);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buf);
    for (uint32_t off = 0; off < len; off += VTD3_SECTOR) {
        // Chosen anew for each sector, so the result can combine sectors from different copies.
        uint16_t idx = proven ? vtd3_pll_read_get_most_ver_idx(r.n, r.tsks, off, r.state)
                              : vtd3_pll_read_get_max_ver_idx(r.n, r.tsks, off, r.state);
        /* Every answer holds an unread sector here: any of them will do. */
        if (idx == VTD3_IDX_NONE)
            idx = first_success(r);
        memcpy(out + off, r.tsks[idx]->buf + off, VTD3_SECTOR);
    }
    if (vers != nullptr) {
        // The version of the first sector on each copy, with 0 for a copy that gave no accepted
        // answer. The array must have room for five entries.
        for (uint16_t i = 0; i < VTD3_N_THREADS; i++)
            vers[i] = i < r.n && r.state[i] == 1 ? get_u64(r.tsks[i]->buf, 0) : 0;
    }
    if (dump != 0 && type == VTD3_IO_READ && !proven) {
        for (uint16_t i = 0; i < r.n; i++) {
            if (r.state[i] != 1)
                continue;
            elog_report_ex(
                ELOG_WARNING,
                "vtd3_pll_read_exec can't read most consistent copies n_copy:%d dump disk %d handle %u.",
                (int)r.n, (int)r.tsks[i]->thr_no, (unsigned)r.tsks[i]->handle);
            // Pauses 100 ms before each copy's dump, so a dump of five copies adds at least half a
            // second.
            cluster_sleep(kDumpPauseMs);
            elog_report_binary(r.tsks[i]->buf, len, nullptr);
        }
    }
    release(&r);
    // Only the checked type can report disagreement; the others return 1 once enough copies have
    // answered.
    return proven || type != VTD3_IO_READ ? 1 : 2;
}

int32_t vtd3_pll_read_exec_ex(uint64_t pos, uint8_t** bufs, uint32_t len, int32_t* succ, uint16_t* n_copy)
{
    if (succ != nullptr) {
        // Cleared before the arguments are checked, so that a refused call also leaves no copy
        // marked as read.
        for (int i = 0; i < VTD3_N_THREADS; i++)
            succ[i] = 0;
    }
    if (bufs == nullptr || succ == nullptr || len == 0 || len % VTD3_SECTOR != 0)
        return 0;
    Request r;
    // Low reads take pos as a position on the disk itself and check no checksums, so the caller
    // gets each copy's raw bytes.
    submit(&r, VTD3_IO_READ_LOW, pos, nullptr, len);
    bool proven = false;
    // For this type proven stays false, so the wait lasts until all entries finish or a majority
    // has answered and the grace time is over.
    wait_read(&r, VTD3_IO_READ_LOW, pos, len, &proven);
    int32_t count = 0;
    for (uint16_t i = 0; i < r.n; i++) {
        // An answer for which the caller gave no buffer is neither marked in succ nor counted.
        if (r.state[i] != 1 || bufs[i] == nullptr)
            continue;
        memcpy(bufs[i], r.tsks[i]->buf, len);
        succ[i] = 1;
        count++;
    }
    release(&r);
    if (n_copy != nullptr)
        *n_copy = r.n;
    return count;
}

// Reads the range from the copies, rebuilds it in buf from intact sectors and writes it back to
// every usable copy. Returns 0 when a majority took the rewrite. The range is recovered as a
// whole: if one sector is lost, nothing is written.
int32_t vtd3_pll_recover_exec(uint64_t pos, uint32_t len, void* buf)
{
    if (!whole_sectors(buf, len))
        return VTD3_ERR_ARG;
    Request rd;
    submit(&rd, VTD3_IO_READ, pos, nullptr, len);
    int32_t correct = 0;
    int32_t bad = 0;
    uint32_t limit = timeout_ms();
    // Stops early on a majority of fully intact answers; otherwise it waits for all entries or the
    // time-out.
    while (unfinished(rd) && correct <= rd.n / 2 && since(rd.start) < limit) {
        for (uint16_t i = 0; i < rd.n; i++) {
            if (rd.fin[i] || !wait_entry(&rd, i) || !task_ok(rd.tsks[i]))
                continue;
            // Unlike in a checked read, an answer with a bad sector stays accepted, because its
            // other sectors may be the ones needed below.
            rd.state[i] = 1;
            if (first_bad_sector(rd.tsks[i]->buf, len) == len)
                correct++;
            else
                bad++;
        }
    }
    // Damaged answers count here as well: of five copies, one intact and two damaged are enough to
    // go on, while two answers are not. With no copies at all this ends the call too.
    if (correct + bad <= rd.n / 2) {
        release(&rd);
        return VTD3_ERR_RECOVER_READ;
    }
    if (correct <= rd.n / 2)
        elog_warn_report(kRecoverEventId, 0, "VTD recover offset:%llu len:%u, copy:%d read:%d, check %d err.",
                         (unsigned long long)pos, len, (int)rd.n, (int)(correct + bad), (int)bad);
    /* Each sector from the newest copy that holds it intact: a torn sector
     * is never spread, and a sector no copy holds intact is not written. */
    auto* out = static_cast<uint8_t*>(buf);
    bool missing = false;
    for (uint32_t off = 0; off < len && !missing; off += VTD3_SECTOR) {
        uint16_t best = VTD3_IDX_NONE;
        uint64_t best_ver = 0;
        for (uint16_t i = 0; i < rd.n; i++) {
            if (rd.state[i] != 1 || !sector_sealed(rd.tsks[i]->buf + off))
                continue;
            uint64_t v = get_u64(rd.tsks[i]->buf, off);
            // Intact versions 4 and 6 choose 6. A sector whose version is all ones counts as
            // unread even if its checksum is right.
            if (v != VTD3_VER_NONE && (best == VTD3_IDX_NONE || v > best_ver)) {
                best = i;
                best_ver = v;
            }
        }
        if (best == VTD3_IDX_NONE)
            missing = true;
        else
            memcpy(out + off, rd.tsks[best]->buf + off, VTD3_SECTOR);
    }
    // Released only after the copying above, since best points into these tasks' buffers.
    release(&rd);
    // By now buf may hold the sectors before the missing one, so its content is of no use to the
    // caller.
    if (missing)
        return VTD3_ERR_RECOVER_READ;

    Request wr;
    // The sectors go out with the version and checksum they were read with. A new version would
    // make recovered data look like a newer write.
    submit(&wr, VTD3_IO_WRITE, pos, out, len);
    int32_t written = 0;
    // Waits for every copy up to the time limit and does not stop at a majority, since the purpose
    // is to repair as many copies as possible.
    while (unfinished(wr) && since(wr.start) < limit) {
        for (uint16_t i = 0; i < wr.n; i++) {
            if (!wr.fin[i] && wait_entry(&wr, i) && task_ok(wr.tsks[i]))
                written++;
        }
    }
    release(&wr);
    return written > wr.n / 2 ? 0 : VTD3_ERR_RECOVER_WRITE;
}

int32_t vtd3_read_buf_low(uint64_t pos, void* buf, uint32_t len, int32_t unchecked, int32_t dump,
                          uint64_t* vers)
{
    if (g_vtd_sys.inited == 0)
        return VTD3_ERR_NOT_OPEN;
    if (!whole_sectors(buf, len))
        return VTD3_ERR_ARG;
    // Maps the three results of the exec function: 1 becomes 0, 2 becomes VTD3_RC_DISAGREE, and 0
    // becomes an error in tolerant mode or a halt otherwise.
    int32_t rc =
        vtd3_pll_read_exec(unchecked != 0 ? VTD3_IO_READ_NO_CHECK : VTD3_IO_READ, pos, buf, len, dump, vers);
    if (rc == 1)
        return 0;
    if (rc == 2) {
        elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most consistent copies!");
        return VTD3_RC_DISAGREE;
    }
    elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most dcrv disk!");
    if (g_vtd_sys.tolerant != 0)
        return VTD3_ERR_READ;
    zv_sys_halt("vtd3 read buf low fail.", -1);
}

int32_t vtd3_read_buf(uint64_t pos, void* buf, uint32_t len)
{
    // Tolerant mode makes one attempt without retries, so the caller has to handle the positive
    // VTD3_RC_DISAGREE as well as negative codes.
    if (g_vtd_sys.tolerant != 0)
        return vtd3_read_buf_low(pos, buf, len, 0, 0, nullptr);
    uint32_t start = vtd3_now();
    for (;;) {
        int32_t rc = vtd3_read_buf_low(pos, buf, len, 0, 0, nullptr);
        // Only disagreement, a positive code, is worth retrying; an error goes straight back to
        // the caller.
        if (rc < 0) {
            elog_try_report_zverr(rc, __FILE__, __LINE__);
            return rc;
        }
        if (rc == 0)
            return 0;
        // Disagreement is retried with 10 ms pauses until the time-out, 60000 ms unless the opener
        // set another.
        if (since(start) >= timeout_ms())
            break;
        /* The copies may be in the middle of a write: give it time to land. */
        cluster_sleep(kSliceMs);
    }
    // One last attempt with dumping switched on, so that if the copies still disagree their
    // contents are in the log before the halt.
    int32_t rc = vtd3_read_buf_low(pos, buf, len, 0, 1, nullptr);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (rc == 0)
        return 0;
    elog_report_ex(ELOG_FATAL, "vtd3 read off %llu len %d res %d.", (unsigned long long)pos, (int)len,
                   (int)rc);
    zv_sys_halt("vtd3 read timeout.", -1);
}

// Stamps the caller's own buffer before writing: bytes 0 to 7 and 508 to 511 of each sector are
// overwritten, so callers must keep data out of them. The sector kind at 504 is left as the caller
// set it.
int32_t vtd3_write_buf(uint64_t pos, void* buf, uint32_t len, int32_t init, uint64_t* ver)
{
    if (g_vtd_sys.inited == 0)
        return VTD3_ERR_NOT_OPEN;
    if (!whole_sectors(buf, len))
        return VTD3_ERR_ARG;
    // The atomic increment gives each normal write its own higher version, even with several
    // threads writing. All sectors of one call share it.
    uint64_t v = init != 0 ? 0 : static_cast<uint64_t>(os_interlock_inc64(&g_vtd_sys.write_ver));
    if (ver != nullptr)
        *ver = v;
    auto* p = static_cast<uint8_t*>(buf);
    for (uint32_t off = 0; off < len; off += VTD3_SECTOR) {
        put_u64(p + off, VTD3_SEC_VER_OFF, v);
        // Computed after the version is in place, because the checksum covers bytes 0 to 507 and
        // so includes the version.
        put_u32(p + off, VTD3_SEC_CHKSUM_OFF, os_file_calc_checksum_strict(p + off, VTD3_SEC_CHKSUM_OFF));
    }
    int32_t ok = vtd3_pll_write_exec(init != 0 ? VTD3_IO_INIT : VTD3_IO_WRITE, pos, buf, len);
    if (ok == 1)
        return 0;
    // A failed initialisation is reported to the caller, whereas a normal write without a majority
    // halts the system.
    if (init != 0)
        return VTD3_ERR_INIT_WRITE;
    zv_sys_halt("vtd write buf fail.", -1);
}

} // extern "C"
