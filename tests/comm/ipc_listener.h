// A listener of the local IPC transport made of the transport's own host calls, run in a
// forked child with ZV_HOME (or the working directory) pointing at a private temporary
// directory.  ftok keys of two directories may collide: the child creates every object with
// IPC_EXCL and the fixture retries in a fresh directory when one exists already.
//
// The child serves one client per request with a private channel (key ids 10 to 12) and then
// runs the behaviour asked for: echoing frames, or handing them to a server of the test's own
// (ipc_peer_serve.h answers them as the protocol peer's session does, for logins and SQL through
// rvi.h), with hooks to stay silent in the handshake or from a frame on, to answer with another
// process id, to leave the channel open to every user (the mode the transport's own segment call
// gives, 0666) and to run as another user.  What it saw goes to a report in memory shared with
// the test.  It ends itself after a deadline so that
// no test can leave it behind, and the parent removes every object of the directory's keys
// afterwards.
#ifndef RVI_TESTS_COMM_IPC_LISTENER_H
#define RVI_TESTS_COMM_IPC_LISTENER_H

#include "comm/comm_ipc.h"
#include "comm/comm_msg.h"
#include "mem/mem2_pool.h"
#include "os/sema.h"
#include "support/le_bytes.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace ipctest {

constexpr int kSegKey = 10;
constexpr int kWriteKey = 11; // the client's "write": the server waits on it
constexpr int kReadKey = 12;
constexpr uint16_t kStatusCmd = 999; // the child's report of a failed receive

enum class Mode {
    Echo,              // answers every frame with its body reversed
    RefuseFirst,       // refuses the first request (-1), then serves like Echo
    DieInHandshake,    // takes the request and ends without answering
    SilentInHandshake, // takes the request and never answers, staying alive
    DieOnFrame,        // serves the handshake, ends when the first frame arrives
    Stall,             // serves the handshake, then never answers
    ForkPerClient,     // every client gets a channel of its own, served by a forked process
};

struct Behaviour;
struct Report;
// A server of the test's own for the frames of a channel (the server's port): it never returns.
using FrameServer = void (*)(comm_port* srv, const Behaviour& b, Report* rep);

// What the listener does beyond its mode.
struct Behaviour {
    Mode mode = Mode::Echo;
    FrameServer serve = nullptr; // serves the frames instead of the mode's echo
    int silent_from = 0;         // from this frame of a channel on (1: the first) nothing is answered
    std::string silent_on;       // nor from the first frame holding these bytes on
    int32_t answer_pid = 0;      // the process id the handshake answers (0: the serving process's)
    int channel_mode = 0660;     // of each channel segment and its semaphores
    bool other_user = false;     // run as nobody (the test runs as root)
    std::string secret;          // frames holding these bytes are counted
};

// What the listener's processes saw, in memory shared with the test.
struct Report {
    std::atomic<int> requests{0};    // handshake requests taken
    std::atomic<int> frames{0};      // frames received on channels
    std::atomic<int> secret_seen{0}; // of them, frames holding Behaviour::secret
    std::atomic<int> silent{0};      // 1 once a frame was left unanswered
};

constexpr int kForkKeyBase = 20; // channel i of ForkPerClient: key ids 20 + 3i .. 22 + 3i
constexpr int kForkMax = 16;

using lebytes::get_u32;
using lebytes::put_u32;

// A frame of n body bytes (with 4 spare bytes behind it).
inline std::vector<uint8_t> make_frame(uint32_t n, uint16_t cmd = 1, uint8_t seed = 3)
{
    std::vector<uint8_t> f(64 + (size_t)n + 4, 0);
    f[4] = (uint8_t)cmd;
    f[5] = (uint8_t)(cmd >> 8);
    put_u32(&f[6], n);
    for (uint32_t i = 0; i < n; ++i)
        f[64 + i] = (uint8_t)(i * 31 + seed);
    return f;
}

// Every object of the key ids used here, removed when present.
inline void remove_objects(const std::string& dir)
{
    for (int i = 0; i < kForkMax; ++i) {
        key_t k = ftok(dir.c_str(), kForkKeyBase + 3 * i);
        int s = k == -1 ? -1 : shmget(k, 0, 0);
        if (s >= 0)
            shmctl(s, IPC_RMID, nullptr);
        for (int j = 1; j <= 2; ++j) {
            key_t sk = ftok(dir.c_str(), kForkKeyBase + 3 * i + j);
            int ss = sk == -1 ? -1 : semget(sk, 1, 0);
            if (ss >= 0)
                semctl(ss, 0, IPC_RMID);
        }
    }
    for (int id : {IPC_KEY_LSNR_SEG, kSegKey}) {
        key_t k = ftok(dir.c_str(), id);
        int s = k == -1 ? -1 : shmget(k, 0, 0);
        if (s >= 0)
            shmctl(s, IPC_RMID, nullptr);
    }
    for (int id : {IPC_KEY_LSNR_WRITE, IPC_KEY_LSNR_READ, IPC_KEY_LSNR_MUTEX, kWriteKey, kReadKey}) {
        key_t k = ftok(dir.c_str(), id);
        int s = k == -1 ? -1 : semget(k, 1, 0);
        if (s >= 0)
            semctl(s, 0, IPC_RMID);
    }
}

inline int sem_value(const std::string& dir, int key_id)
{
    key_t k = ftok(dir.c_str(), key_id);
    int s = k == -1 ? -1 : semget(k, 1, 0);
    return s < 0 ? -100 : semctl(s, 0, GETVAL);
}

// The id of the segment of a key id in the directory, -1 when there is none.
inline int seg_id(const std::string& dir, int key_id)
{
    key_t k = ftok(dir.c_str(), key_id);
    return k == -1 ? -1 : shmget(k, 0, 0);
}

inline bool holds(const uint8_t* p, uint32_t n, const std::string& bytes)
{
    return !bytes.empty() && std::search(p, p + n, bytes.begin(), bytes.end()) != p + n;
}

// Leaves the frame unanswered, for ever (the child's alarm ends it), when the behaviour says so.
inline void maybe_silent(const Behaviour& b, Report* rep, int n, const uint8_t* frame, uint32_t len)
{
    if ((b.silent_from > 0 && n >= b.silent_from) || holds(frame, len, b.silent_on)) {
        rep->silent.store(1);
        for (;;)
            pause();
    }
}

// The serving side of the channel: the server's port reads on the client's write semaphore.
inline void serve_frames(comm_port* srv, const Behaviour& b, Report* rep)
{
    if (b.serve != nullptr)
        b.serve(srv, b, rep);
    std::vector<uint8_t> area(32768);
    for (int n = 1;; ++n) {
        uint8_t* buf = area.data();
        uint32_t got = 0;
        if (b.mode == Mode::Stall) {
            pause();
            continue;
        }
        int32_t r = comm_msg_recv(nullptr, srv, &got, &buf, (uint32_t)area.size());
        if (b.mode == Mode::DieOnFrame)
            _exit(0);
        rep->frames.fetch_add(1);
        if (r != 0) {
            // tell the client what the receive saw; the port goes on
            std::vector<uint8_t> st = make_frame(8, kStatusCmd);
            put_u32(&st[64], (uint32_t)r);
            put_u32(&st[68], got);
            comm_msg_send(nullptr, srv, st.data(), 72);
            continue;
        }
        maybe_silent(b, rep, n, buf, got);
        std::vector<uint8_t> out(buf, buf + got);
        out.resize(out.size() + 4);
        for (size_t i = 64, j = got - 1; i < j; ++i, --j)
            std::swap(out[i], out[j]);
        if (buf != area.data())
            mem_free(nullptr, buf);
        comm_msg_send(nullptr, srv, out.data(), got);
    }
}

// The mode of a semaphore set or segment changed to mode (the owner's call).
inline bool set_sem_mode(int id, int mode)
{
    struct semid_ds ds;
    if (os_sema_stat(id, &ds) != 0)
        return false;
    ds.sem_perm.mode = (unsigned short)mode;
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &ds;
    return semctl(id, 0, IPC_SET, arg) == 0;
}

inline bool set_seg_mode(int id, int mode)
{
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0)
        return false;
    ds.shm_perm.mode = (unsigned short)mode;
    return shmctl(id, IPC_SET, &ds) == 0;
}

// Drops to the ids of rvi_test::child_ids() (a no-op for a test that is no superuser).
inline bool become_other_user()
{
    const rvi_test::ChildIds ids = rvi_test::child_ids();
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(ids.gid) == 0 && setuid(ids.uid) == 0;
}

// Forks a child that runs fn(report descriptor), which writes one byte: 1 when it is ready (and
// goes on), else 0 (and ends).  The child's process id (-1 none); *ready whether it said 1.
template <class Fn> pid_t fork_reporting(Fn fn, bool* ready)
{
    *ready = false;
    int p[2];
    if (pipe(p) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        fn(p[1]);
        _exit(0);
    }
    close(p[1]);
    char ok = 0;
    *ready = pid > 0 && read(p[0], &ok, 1) == 1 && ok == 1;
    close(p[0]);
    return pid;
}

// The child: creates the listener objects (reporting success on the pipe) and serves.
[[noreturn]] inline void listener_main(int report_fd, const Behaviour& b, Report* rep)
{
    alarm(60);     // never outlives a test run
    setpgid(0, 0); // its serving children go with it
    if (b.other_user && !become_other_user())
        _exit(6);
    ipc_sem_id mutex = {-1, -1}, lw = {-1, -1}, lr = {-1, -1};
    ipc_info seg;
    ipc_info_init(&seg);
    char ok = ipc_mutex_create(&mutex, IPC_KEY_LSNR_MUTEX, 0) == 1 &&
                      ipc_info_create(&seg, IPC_KEY_LSNR_SEG, IPC_LSNR_SEG_SIZE, 0) == 0 &&
                      ipc_info_attach(&seg) == 0 && ipc_sema_create(&lw, IPC_KEY_LSNR_WRITE, 0) == 1 &&
                      ipc_sema_create(&lr, IPC_KEY_LSNR_READ, 0) == 1
                  ? 1
                  : 0;
    if (write(report_fd, &ok, 1) != 1 || !ok)
        _exit(1);
    close(report_fd);
    bool refuse = b.mode == Mode::RefuseFirst;
    auto* ls = static_cast<uint8_t*>(seg.addr);
    for (;;) {
        if (ipc_sema_p(&lw) != 1)
            _exit(2);
        rep->requests.fetch_add(1);
        int32_t client = (int32_t)get_u32(ls);
        if (b.mode == Mode::DieInHandshake)
            _exit(0);
        if (b.mode == Mode::SilentInHandshake)
            continue; // the next request is taken, and left, the same way
        if (refuse) {
            refuse = false;
            put_u32(ls, (uint32_t)-1);
            ipc_sema_v(&lr);
            continue;
        }
        static int served = 0;
        bool fork_one = b.mode == Mode::ForkPerClient;
        if (fork_one && served >= kForkMax)
            _exit(4);
        int seg_key = fork_one ? kForkKeyBase + 3 * served : kSegKey;
        int write_key = seg_key + (fork_one ? 1 : kWriteKey - kSegKey);
        int read_key = seg_key + (fork_one ? 2 : kReadKey - kSegKey);
        ++served;
        comm_port srv;
        comm_port_init_low(&srv, VIO_TYPE_IPC);
        if (ipc_info_create(&srv.ipc, seg_key, IPC_CHANNEL_SIZE, 1) != 0 || ipc_info_attach(&srv.ipc) != 0 ||
            ipc_sema_create(&srv.ipc.rsem, write_key, 1) != 1 ||
            ipc_sema_create(&srv.ipc.wsem, read_key, 1) != 1 ||
            !set_seg_mode(srv.ipc.shm_id, b.channel_mode) || !set_sem_mode(srv.ipc.rsem.id, b.channel_mode) ||
            !set_sem_mode(srv.ipc.wsem.id, b.channel_mode))
            _exit(3);
        srv.ipc.peer_pid = client;
        pid_t server = fork_one ? fork() : 0;
        if (server == 0 && fork_one)
            alarm(60);
        if (server == 0 && fork_one) { // the serving child leaves the listener segment alone
            ipc_info_close_handle(&seg);
            serve_frames(&srv, Behaviour{}, rep); // does not return
        }
        if (server > 0) // the listener keeps no channel of its own
            ipc_info_close_handle(&srv.ipc);
        const pid_t own = server > 0 ? server : getpid();
        put_u32(ls, (uint32_t)(b.answer_pid != 0 ? b.answer_pid : own));
        put_u32(ls + 4, (uint32_t)seg_key);
        put_u32(ls + 8, (uint32_t)write_key);
        put_u32(ls + 12, (uint32_t)read_key);
        ipc_sema_v(&lr);
        if (server > 0)
            continue;
        serve_frames(&srv, b, rep); // does not return
    }
}

class Listener {
  public:
    // Starts a listener in a fresh directory; with use_cwd the directory becomes the working
    // directory and ZV_HOME is unset.  Failure: ok() false and why().
    Listener(Mode mode, bool use_cwd = false) : Listener(with_mode(mode), use_cwd) {}
    explicit Listener(const Behaviour& b, bool use_cwd = false)
    {
        old_home_ = getenv("ZV_HOME") != nullptr ? getenv("ZV_HOME") : "";
        had_home_ = getenv("ZV_HOME") != nullptr;
        if (getcwd(old_cwd_, sizeof old_cwd_) == nullptr)
            old_cwd_[0] = '\0';
        void* shared =
            mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            why_ = "no shared memory for the report";
            return;
        }
        rep_ = new (shared) Report;
        for (int attempt = 0; attempt < 8 && !ok_; ++attempt) {
            std::string tmpl = testing::TempDir() + "rvi_ipc_XXXXXX";
            std::vector<char> t(tmpl.begin(), tmpl.end());
            t.push_back('\0');
            if (mkdtemp(t.data()) == nullptr) {
                why_ = "no temporary directory";
                return;
            }
            dir_ = t.data();
            // another user's processes make keys of it (ftok looks the directory up)
            if (b.other_user && !rvi_test::let_child_through(dir_)) {
                why_ = "cannot open the directory to another user";
                return;
            }
            if (use_cwd) {
                unsetenv("ZV_HOME");
                if (chdir(dir_.c_str()) != 0) {
                    why_ = "cannot enter the directory";
                    return;
                }
            } else {
                setenv("ZV_HOME", dir_.c_str(), 1);
            }
            Report* rep = rep_;
            pid_ = fork_reporting([&b, rep](int fd) { listener_main(fd, b, rep); }, &ok_);
            if (ok_)
                break;
            // a colliding key (or a failed child): clean up and try elsewhere
            reap();
            remove_objects(dir_);
            rmdir(dir_.c_str());
            why_ = "cannot create the listener's objects";
        }
    }
    ~Listener()
    {
        reap();
        if (!dir_.empty()) {
            remove_objects(dir_);
            rmdir(dir_.c_str());
        }
        if (had_home_)
            setenv("ZV_HOME", old_home_.c_str(), 1);
        else
            unsetenv("ZV_HOME");
        if (old_cwd_[0] != '\0' && chdir(old_cwd_) != 0)
            ADD_FAILURE() << "cannot return to " << old_cwd_;
        if (rep_ != nullptr)
            munmap(rep_, sizeof(Report));
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    Report& report() { return *rep_; }
    void kill_now()
    {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
    }
    // Whether the child has ended within ms (it is reaped then).
    bool ended_within(int ms)
    {
        for (int waited = 0; pid_ > 0 && waited <= ms; waited += 10) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid_ <= 0;
    }

  private:
    static Behaviour with_mode(Mode mode)
    {
        Behaviour b;
        b.mode = mode;
        return b;
    }
    void reap()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL); // the listener's group: its serving children too
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    bool ok_ = false;
    std::string why_;
    std::string dir_;
    pid_t pid_ = -1;
    Report* rep_ = nullptr;
    std::string old_home_;
    bool had_home_ = false;
    char old_cwd_[4096];
};

// A process (of another user when the test runs as root) that enters the listener's mutex of
// the directory and holds it until it is ended.
class MutexHolder {
  public:
    explicit MutexHolder(const std::string& dir)
    {
        pid_ = fork_reporting(
            [&dir](int fd) {
                alarm(60);
                key_t k = ftok(dir.c_str(), IPC_KEY_LSNR_MUTEX);
                int id = k == -1 || !become_other_user() ? -1 : semget(k, 1, 0);
                struct sembuf op = {0, -1, SEM_UNDO};
                char ok = id >= 0 && semop(id, &op, 1) == 0 ? 1 : 0;
                if (write(fd, &ok, 1) != 1 || !ok)
                    _exit(1);
                for (;;)
                    pause();
            },
            &held_);
    }
    ~MutexHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A client port of type 2 as the interface prepares one.
inline void client_port(comm_port* p)
{
    comm_port_init_low(p, VIO_TYPE_IPC);
    p->ipc.kind = 'C';
}

} // namespace ipctest

#endif
