/*
 * Gives access to HDFS files through small integer numbers, using library functions that are
 * loaded at run time. os_file_init_share has to succeed first, and it needs the hash table in
 * os_sys_t to exist already. Opening or creating a file wraps its HDFS objects in counted ShareObj
 * values and files them in a ShareRec under a new number. A read, write, size or flush call looks
 * the number up and pins the object under the mutex, does its transfer outside it and then drops
 * the pin. A write marks the record, and the next call that asks for it opens the read object
 * afresh.
 */
#include "os/file_share.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "errlog/elog.h"
#include "os/mutex.h"
#include "os/os_mem.h"
#include "os/os_var.h"
#include "os/osio.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/hash_core.h"

namespace {

using ParaValueFn = int32_t (*)(int32_t number);

/* An HDFS file object with its users: the record holds one reference while the object is its
 * read or write object, every running transfer one more.  The last user closes it. */
struct ShareObj {
    hdfs_file file;
    // Read and changed under the mutex once the object is registered. Example: record plus one
    // running read is 2; closing the number leaves 1, and the read's obj_unpin brings it to 0 and
    // closes the file.
    int32_t refs;
};

// One registered number, chained in its hash cell through next. read stays null after
// os_file_create_share until a write has set reopen and a later call has opened the file for
// reading. path is kept for that reopening.
struct ShareRec {
    ShareRec* next;
    ShareObj* read;
    ShareObj* write;
    int32_t reopen;
    uint32_t no;
    char path[OS_SHARE_PATH_LEN];
};

// Replacement loader functions; null means that the system's dlopen and dlsym are used.
rvi::os_share::DlopenFn g_dlopen = nullptr;
rvi::os_share::DlsymFn g_dlsym = nullptr;

os_sys_t& sys()
{
    return *os_sys_get();
}
hash_table* table()
{
    return static_cast<hash_table*>(sys().hdfs_table);
}
hdfs_fs conn()
{
    return static_cast<hdfs_fs>(sys().hdfs_conn);
}

/* The module can work: the table exists and the library is connected. */
bool ready()
{
    return table() != nullptr && conn() != nullptr;
}

bool path_ok(const char* path)
{
    // The longest accepted path has OS_SHARE_PATH_LEN - 1 characters, which leaves room for the
    // terminator in ShareRec::path. An empty path passes.
    return path != nullptr && strnlen(path, OS_SHARE_PATH_LEN) < OS_SHARE_PATH_LEN;
}

void lock()
{
    os_mutex2_enter(&sys().hdfs_mutex);
}
void unlock()
{
    os_mutex2_exit(&sys().hdfs_mutex);
}

int32_t buffer_size()
{
    auto fn = reinterpret_cast<ParaValueFn>(global_os_hook.slot[OS_HOOK_PARA_VALUE]);
    if (fn == nullptr)
        return 0;
    // The product is formed in 64 bits, so it cannot overflow. A value of 64 gives 67108864 bytes,
    // while 2048 gives 2147483648, one more than INT32_MAX, and therefore 0.
    int64_t bytes = static_cast<int64_t>(fn(OS_PARA_HLDR_BUF_SIZE)) * 1024 * 1024;
    /* Out of range: the library's own default. */
    return bytes < 0 || bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

// The new object starts with the one reference that its record will hold. On a failed allocation
// the file is still the caller's to close.
ShareObj* obj_new(hdfs_file f)
{
    auto* o = static_cast<ShareObj*>(os_malloc(sizeof(ShareObj)));
    if (o == nullptr)
        return nullptr;
    o->file = f;
    o->refs = 1;
    return o;
}

/* Under the mutex: drops one reference; the object when that was the last one. */
ShareObj* obj_unref_locked(ShareObj* o)
{
    // A null object is accepted, so records that lack a read or write object need no special case.
    if (o == nullptr || --o->refs > 0)
        return nullptr;
    return o;
}

/* Outside the mutex: closes an object nobody uses any more; the close result, 0 for none. */
int obj_close(ShareObj* o)
{
    if (o == nullptr)
        return 0;
    int rc = hdfs_func.hdfsCloseFile(conn(), o->file);
    os_free(o);
    return rc;
}

void obj_unpin(ShareObj* o)
{
    lock();
    // The decision falls under the mutex, but the close waits until it is released, so other
    // numbers are not held up by the HDFS call.
    ShareObj* last = obj_unref_locked(o);
    unlock();
    obj_close(last);
}

// The caller must hold the mutex, and may use the record no longer than that, since a close in
// another thread frees it. The cast restores numbers above INT32_MAX, which callers see as
// negative.
ShareRec* find_locked(int32_t no)
{
    hash_table* t = table();
    uint32_t n = static_cast<uint32_t>(no);
    for (auto* r = static_cast<ShareRec*>(t->cells[hash_fold_cell(n, t->n_cells)].head); r != nullptr;
         r = r->next)
        if (r->no == n)
            return r;
    return nullptr;
}

/* Under the mutex: after a write the read object is opened again so that it sees the new
 * data.  The old object goes to *old_out when this was its last reference. */
void reopen_locked(ShareRec* r, ShareObj** old_out)
{
    // Without a write since the last reopening, the current read object stays and *old_out is left
    // untouched.
    if (r->reopen == 0)
        return;
    *old_out = obj_unref_locked(r->read);
    // The record has just given up its reference, so the pointer must go too. If the open below
    // fails, the record simply has no read object and readers get -1. A transfer still using the
    // old object keeps it alive and closes it when done.
    r->read = nullptr;
    hdfs_file f = hdfs_func.hdfsOpenFile(conn(), r->path, O_RDONLY, buffer_size(), 0, 0);
    if (f != nullptr) {
        r->read = obj_new(f);
        // No object took over the file, so it has to be closed here.
        if (r->read == nullptr)
            hdfs_func.hdfsCloseFile(conn(), f);
    }
    r->reopen = 0;
}

enum class Which { read, write };

/* Looks the number up, reopens the read object when asked, and pins the chosen object.  False
 * for a number that is not registered; *obj is null when the record has no such object. */
bool pin(int32_t no, bool reopen, Which which, ShareObj** obj)
{
    *obj = nullptr;
    if (!ready())
        return false;
    ShareObj* old = nullptr;
    lock();
    ShareRec* r = find_locked(no);
    if (r != nullptr) {
        if (reopen)
            reopen_locked(r, &old);
        *obj = which == Which::read ? r->read : r->write;
        // The extra reference is taken before the mutex is released; otherwise a concurrent close
        // could free the object before the caller uses it. Each successful pin needs a matching
        // drop, by obj_unpin or as in os_file_write_share.
        if (*obj != nullptr)
            (*obj)->refs++;
    }
    unlock();
    // old is null unless the reopening removed the last reference; obj_close accepts that.
    // Afterwards r is merely compared with null, not followed, because the mutex no longer
    // protects it.
    obj_close(old);
    return r != nullptr;
}

int32_t register_rec(ShareRec* r)
{
    lock();
    uint32_t no = sys().hdfs_next_no++;
    // 0xFFFFFFFF would reach the caller as -1, the value that means failure. It is skipped: this
    // record gets 0 and the next one 1.
    if (no == 0xFFFFFFFFu) {
        no = 0;
        sys().hdfs_next_no = 1;
    }
    r->no = no;
    // The cell is computed just as in find_locked, which could not find the record otherwise. New
    // records go to the head of the chain.
    hash_cell& c = table()->cells[hash_fold_cell(no, table()->n_cells)];
    r->next = static_cast<ShareRec*>(c.head);
    c.head = r;
    unlock();
    return static_cast<int32_t>(no);
}

// Takes over both objects on success; on a null result they still belong to the caller. path must
// have passed path_ok, as the copy below does no length check of its own.
ShareRec* rec_new(const char* path, ShareObj* read, ShareObj* write)
{
    auto* r = static_cast<ShareRec*>(os_malloc(sizeof(ShareRec)));
    if (r == nullptr)
        return nullptr;
    memset(r, 0, sizeof *r);
    r->read = read;
    r->write = write;
    memcpy(r->path, path, strlen(path) + 1);
    return r;
}

void log_open_error(const char* what, const char* path, const char* src_file, int32_t src_line, int err)
{
    // The caller passes err in, because its clean-up calls could have changed errno by now. The
    // text is freed after the log line has used it.
    const char* text = utl_strerror(err);
    elog_report_ex(
        ELOG_ERROR,
        "os_file_open_real_share %s error! path : %s, file_name: %s, file_line: %d, code: %d, desc: %s", what,
        path, src_file != nullptr ? src_file : "", src_line, err, text != nullptr ? text : "");
    utl_strerror_free(text);
}

void log_copy_error(const char* fn, const char* what, const char* src, const char* dst, int32_t flag, int err)
{
    const char* text = utl_strerror(err);
    elog_report_ex(ELOG_ERROR, "%s %s error! source: %s, dest: %s, flag: %d, code: %d, desc: %s", fn, what,
                   src, dst, flag, err, text != nullptr ? text : "");
    utl_strerror_free(text);
}

int32_t copy_tree(const char* fn, const char* src, const char* dst, int32_t flag, bool to_local)
{
    if (!ready() || !path_ok(src) || !path_ok(dst))
        return 0;
    // A null host makes libhdfs connect to the local file system, which lets one hdfsCopy call
    // serve both directions; to_local decides which side is the source. flag has no influence on
    // the copy and appears in the log only.
    hdfs_fs local = hdfs_func.hdfsConnect(nullptr, 0);
    if (local == nullptr) {
        int err = errno;
        aq_fprintf_inner(stderr, "Failed to connect to local file system!\n");
        log_copy_error(fn, "hdfs_func.hdfsConnect", src, dst, flag, err);
        return 0;
    }
    int rc =
        to_local ? hdfs_func.hdfsCopy(conn(), src, local, dst) : hdfs_func.hdfsCopy(local, src, conn(), dst);
    // Logged before the disconnect, which could overwrite the errno of the copy.
    if (rc != 0)
        log_copy_error(fn, "hdfs_func.hdfsCopy", src, dst, flag, errno);
    hdfs_func.hdfsDisconnect(local);
    return rc == 0 ? 1 : 0;
}

void* system_dlopen(const char* name, int flags)
{
    return dlopen(name, flags);
}
void* system_dlsym(void* handle, const char* symbol)
{
    return dlsym(handle, symbol);
}

/* Resolves the thirteen entry points; false when one is missing. */
bool resolve(void* handle, hdfs_func_t* out)
{
    // Each symbol is written straight into its slot in *out. After a false result *out may be
    // partly filled, so callers should pass a scratch table, as os_file_init_share does.
    auto sym = g_dlsym != nullptr ? g_dlsym : system_dlsym;
    struct Entry {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"hdfsConnect", reinterpret_cast<void**>(&out->hdfsConnect)},
        {"hdfsDisconnect", reinterpret_cast<void**>(&out->hdfsDisconnect)},
        {"hdfsOpenFile", reinterpret_cast<void**>(&out->hdfsOpenFile)},
        {"hdfsCloseFile", reinterpret_cast<void**>(&out->hdfsCloseFile)},
        {"hdfsDelete", reinterpret_cast<void**>(&out->hdfsDelete)},
        {"hdfsPread", reinterpret_cast<void**>(&out->hdfsPread)},
        {"hdfsHFlush", reinterpret_cast<void**>(&out->hdfsHFlush)},
        {"hdfsWrite", reinterpret_cast<void**>(&out->hdfsWrite)},
        {"hdfsCopy", reinterpret_cast<void**>(&out->hdfsCopy)},
        {"hdfsAvailable", reinterpret_cast<void**>(&out->hdfsAvailable)},
        {"hdfsListDirectory", reinterpret_cast<void**>(&out->hdfsListDirectory)},
        {"hdfsFreeFileInfo", reinterpret_cast<void**>(&out->hdfsFreeFileInfo)},
        {"hdfsExists", reinterpret_cast<void**>(&out->hdfsExists)},
    };
    for (const Entry& e : entries) {
        *e.slot = sym(handle, e.name);
        if (*e.slot == nullptr)
            return false;
    }
    out->handle = handle;
    return true;
}

} // namespace

namespace rvi::os_share {
// Has an effect on a later os_file_init_share that is not yet connected; null arguments bring back
// the system functions.
void set_loader_for_test(DlopenFn open_fn, DlsymFn sym_fn)
{
    g_dlopen = open_fn;
    g_dlsym = sym_fn;
}
} // namespace rvi::os_share

extern "C" {

// Empty until a library has been resolved. Functions that do not go through ready() therefore test
// their entry for null before calling it.
hdfs_func_t hdfs_func = {};

int32_t os_file_init_share(void)
{
    if (table() == nullptr)
        return 0;
    // Repeated calls are harmless: an existing connection is kept and reported as success.
    if (conn() != nullptr)
        return 1;
    auto open_fn = g_dlopen != nullptr ? g_dlopen : system_dlopen;
    void* h = open_fn("libhdfs.so", RTLD_NOW);
    if (h == nullptr)
        return 0;
    hdfs_func_t f = {};
    if (!resolve(h, &f)) {
        /* A library without every entry point stays loaded but unused, so that an older
         * table is never half replaced. */
        return 0;
    }
    // The table is filled before connecting because the connect call goes through it. If
    // connecting fails, the connection stays null, ready() keeps refusing work, and a later call
    // can try again.
    hdfs_func = f;
    hdfs_fs fs = hdfs_func.hdfsConnect("default", 0);
    if (fs == nullptr) {
        aq_fprintf_inner(stderr, "connect hdfs fail.\n");
        return 0;
    }
    sys().hdfs_conn = fs;
    return 1;
}

int32_t os_file_check_init_share(void)
{
    return conn() != nullptr ? 1 : 0;
}

void os_file_destroy_share(void)
{
    hdfs_fs fs = conn();
    if (fs == nullptr)
        return;
    // Cleared before the disconnect so that ready() turns new calls away. Open numbers should be
    // closed beforehand: without a connection os_file_close_normal_share returns 0 and leaves the
    // record in place.
    sys().hdfs_conn = nullptr;
    hdfs_func.hdfsDisconnect(fs);
}

int32_t os_file_create_share(const char* path)
{
    if (!ready() || !path_ok(path))
        return -1;
    // O_WRONLY without O_APPEND makes libhdfs create the file or replace an existing one.
    hdfs_file f = hdfs_func.hdfsOpenFile(conn(), path, O_WRONLY, 0, 0, 0);
    if (f == nullptr)
        return -1;
    ShareObj* w = obj_new(f);
    ShareRec* r = w != nullptr ? rec_new(path, nullptr, w) : nullptr;
    if (r == nullptr) {
        // os_free releases just the memory of the object, so the HDFS file needs its own close.
        // The newly created file is then deleted, so a failed call leaves none behind.
        os_free(w);
        hdfs_func.hdfsCloseFile(conn(), f);
        hdfs_func.hdfsDelete(conn(), path, 1);
        return -1;
    }
    return register_rec(r);
}

int32_t os_file_open_real_share(const char* path, int32_t unused, const char* src_file, int32_t src_line)
{
    (void)unused;
    if (!ready() || !path_ok(path))
        return -1;
    int32_t size = buffer_size();
    // The read side is opened first, so a missing file fails here, before anything is opened for
    // appending. The [1] and [2] in the log tell the two opens apart.
    hdfs_file rf = hdfs_func.hdfsOpenFile(conn(), path, O_RDONLY, size, 0, 0);
    if (rf == nullptr) {
        log_open_error("hdfs_func.hdfsOpenFile[1]", path, src_file, src_line, errno);
        return -1;
    }
    hdfs_file wf = hdfs_func.hdfsOpenFile(conn(), path, O_WRONLY | O_APPEND, size, 0, 0);
    if (wf == nullptr) {
        // Saved because closing the read side may change errno.
        int err = errno;
        hdfs_func.hdfsCloseFile(conn(), rf);
        log_open_error("hdfs_func.hdfsOpenFile[2]", path, src_file, src_line, err);
        return -1;
    }
    ShareObj* ro = obj_new(rf);
    ShareObj* wo = obj_new(wf);
    ShareRec* r = ro != nullptr && wo != nullptr ? rec_new(path, ro, wo) : nullptr;
    // Reached when any of the three allocations failed. Nothing is registered yet, so both files
    // are closed directly and the number -1 is returned.
    if (r == nullptr) {
        int err = errno;
        os_free(ro);
        os_free(wo);
        hdfs_func.hdfsCloseFile(conn(), rf);
        hdfs_func.hdfsCloseFile(conn(), wf);
        log_open_error("os_malloc", path, src_file, src_line, err);
        return -1;
    }
    int32_t no = register_rec(r);
    elog_report_ex(ELOG_INFO, "os_file_open_real_share at (%s: %d) success! path: %s handle: %d",
                   src_file != nullptr ? src_file : "", src_line, path, no);
    return no;
}

int64_t os_file_size_in_bytes_share(int32_t no)
{
    ShareObj* o;
    // Pinning with reopen makes the size include earlier writes. An unknown number and a record
    // without a read object both give -1.
    if (!pin(no, true, Which::read, &o) || o == nullptr)
        return -1;
    // Reads use hdfsPread, which does not move the file position, so the available bytes are
    // counted from the start of the file.
    int64_t size = hdfs_func.hdfsAvailable(conn(), o->file);
    obj_unpin(o);
    return size;
}

int32_t os_file_read_share(int32_t no, int64_t offset, void* buf, uint32_t len)
{
    // libhdfs takes a signed 32-bit length; a larger value would turn negative in the cast. The
    // result is the library's count, which can be smaller than len.
    if (buf == nullptr || len > INT32_MAX)
        return -1;
    ShareObj* o;
    if (!pin(no, true, Which::read, &o) || o == nullptr)
        return -1;
    int32_t n = hdfs_func.hdfsPread(conn(), o->file, offset, buf, static_cast<hdfs_size>(len));
    obj_unpin(o);
    return n;
}

int32_t os_file_write_share(int32_t no, int64_t unused, const void* buf, uint32_t len)
{
    (void)unused;
    // The position argument is ignored, because data goes to the end of the open write object.
    if (buf == nullptr || len > INT32_MAX)
        return -1;
    ShareObj* o;
    if (!pin(no, false, Which::write, &o) || o == nullptr)
        return -1;
    elog_report_ex(ELOG_INFO, "os_file_write_share  success! handle: %d", no);
    int32_t n = hdfs_func.hdfsWrite(conn(), o->file, buf, static_cast<hdfs_size>(len));
    // Flushed before reopen is set. The other way round, a reader could reopen too early, clear
    // the mark and go on without the new data.
    os_file_flush_inner_share(o->file);
    // Taken now because o may be freed below, while the log line still wants the value.
    unsigned file_word = static_cast<unsigned>(reinterpret_cast<uintptr_t>(o->file));
    lock();
    /* The record may have been closed meanwhile: it is found again by its number. */
    if (ShareRec* r = find_locked(no))
        r->reopen = 1;
    ShareObj* last = obj_unref_locked(o);
    unlock();
    obj_close(last);
    elog_report_ex(ELOG_INFO, "os_file_write_share  success! hdfs_file: %x length: %d write_size %d",
                   file_word, static_cast<int32_t>(len), n);
    return n;
}

int32_t os_file_flush_share(int32_t no)
{
    ShareObj* o;
    // Asking for the reopening here means that a flush also renews the read object after a write.
    if (!pin(no, true, Which::write, &o) || o == nullptr)
        return 0;
    int32_t rc = os_file_flush_inner_share(o->file);
    obj_unpin(o);
    return rc;
}

// Works on the bare file without taking the mutex, so the caller must keep the object pinned
// meanwhile. Turns the library's 0 for success into 1.
int32_t os_file_flush_inner_share(hdfs_file file)
{
    if (file == nullptr || hdfs_func.hdfsHFlush == nullptr)
        return 0;
    return hdfs_func.hdfsHFlush(conn(), file) == 0 ? 1 : 0;
}

int32_t os_file_close_share(int32_t no)
{
    // -1 is never a registered number, so there is nothing to flush; the close below then returns
    // 0 for it.
    if (no != -1)
        os_file_flush_share(no);
    return os_file_close_normal_share(no);
}

int32_t os_file_close_normal_share(int32_t no)
{
    if (!ready())
        return 0;
    lock();
    ShareRec* r = find_locked(no);
    ShareObj* read_last = nullptr;
    ShareObj* write_last = nullptr;
    if (r != nullptr) {
        hash_cell& c = table()->cells[hash_fold_cell(r->no, table()->n_cells)];
        // link points at the pointer that leads to the current record, so the head of the chain
        // and later records are unlinked alike. The walk ends because find_locked has just found r
        // in this chain under the same mutex.
        ShareRec** link = reinterpret_cast<ShareRec**>(&c.head);
        while (*link != r)
            link = &(*link)->next;
        *link = r->next;
        read_last = obj_unref_locked(r->read);
        write_last = obj_unref_locked(r->write);
    }
    unlock();
    if (r == nullptr)
        return 0;
    elog_report_ex(ELOG_INFO, "os_file_close_normal_share success! handle: %d", no);
    // An object still pinned by a transfer is closed later by that transfer, and its result does
    // not show here. If both are closed here, the write object's result counts.
    int rc = 0;
    if (read_last != nullptr)
        rc = obj_close(read_last);
    if (write_last != nullptr)
        rc = obj_close(write_last);
    // The record left the chain under the mutex, so no other thread can reach it and it can be
    // freed outside.
    os_free(r);
    return rc == 0 ? 1 : 0;
}

int32_t os_dir_delete_share(const char* path)
{
    if (!ready() || !path_ok(path))
        return 0;
    // The 1 asks for a recursive delete, so a directory goes with its contents.
    // os_file_delete_share shares this behaviour.
    return hdfs_func.hdfsDelete(conn(), path, 1) == 0 ? 1 : 0;
}

int32_t os_file_delete_share(const char* path)
{
    return os_dir_delete_share(path);
}

int32_t os_dir_copy_from_share(const char* src, const char* dst, int32_t flag)
{
    return copy_tree("os_dir_copy_from_share", src, dst, flag, true);
}

int32_t os_dir_copy_to_share(const char* src, const char* dst, int32_t flag)
{
    return copy_tree("os_dir_copy_to_share", src, dst, flag, false);
}

hdfs_file_info* os_dir_get_list_share(const char* path, int32_t* count)
{
    // Set first, so the caller finds 0 after a failure as well. The returned array must be given
    // back through os_dir_free_list_share.
    if (count != nullptr)
        *count = 0;
    if (!ready() || !path_ok(path) || count == nullptr)
        return nullptr;
    int n = 0;
    hdfs_file_info* arr = hdfs_func.hdfsListDirectory(conn(), path, &n);
    *count = arr != nullptr && n > 0 ? n : 0;
    return arr;
}

int32_t os_dir_file_info_share(const hdfs_file_info* entries, int32_t index, char* name, char* kind)
{
    // index has no upper check here; the caller must keep it below the count from
    // os_dir_get_list_share.
    if (entries == nullptr || index < 0)
        return 0;
    const hdfs_file_info& e = entries[index];
    if (name != nullptr) {
        const char* src = e.name != nullptr ? e.name : "";
        size_t len = strnlen(src, OS_SHARE_NAME_BUF);
        // name must have room for OS_SHARE_NAME_BUF bytes. A name that does not fit with its
        // terminator is refused rather than cut, and kind is then left unset.
        if (len >= OS_SHARE_NAME_BUF)
            return 0;
        memcpy(name, src, len + 1);
    }
    if (kind != nullptr)
        *kind = static_cast<char>(e.kind);
    return 1;
}

void os_dir_free_list_share(hdfs_file_info* entries, int32_t count)
{
    // Does not ask for a connection, so a list can still be freed after os_file_destroy_share.
    if (entries == nullptr || hdfs_func.hdfsFreeFileInfo == nullptr)
        return;
    hdfs_func.hdfsFreeFileInfo(entries, count);
}

int32_t os_file_is_exist_share(const char* path)
{
    if (!ready() || !path_ok(path))
        return 0;
    // hdfsExists answers 0 when the path exists. A result of 0 from this function can also mean a
    // missing connection or a refused path, so it does not prove absence.
    return hdfs_func.hdfsExists(conn(), path) == 0 ? 1 : 0;
}

} // extern "C"
