// The header of a host segment as another process finds it: arbitrary bytes
// over the first 64 bytes of a real segment and over its hash-table header,
// then an open of either generation.  Whatever the open accepts must lie
// inside the segment; every part it hands out is touched at both ends.
//
// Input: byte 0 picks the generation (bit 2: third), the mutex mode (low two
// bits, mod 3) and whether the fuzzed id stands (bit 3; else the real id is
// written, so the other checks are reached); bytes 1..64 go over the header,
// bytes 65..136 over the table header at 4096.
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>

#include "os/shm2.h"
#include "os/shm3.h"

namespace {

constexpr uint32_t kSize = 800000;

void check(bool ok)
{
    if (!ok)
        abort();
}

struct Segment {
    uint32_t key = 0x5B000000u | ((uint32_t)getpid() & 0xFFFFFu) << 4;
    zvshm3 c{};
    uint8_t saved[4096 + 72];
    Segment()
    {
        int32_t err = 0;
        check(zvshm3_create(&c, key, kSize, 1000, 0, &err) == 0);
        check(zvshm3_attach(&c, nullptr, 1, 2) == 0);
        memcpy(saved, c.addr, sizeof saved);
        atexit([] {
            int id = shmget((key_t)(0x5B000000u | ((uint32_t)getpid() & 0xFFFFFu) << 4), 0, 0600);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
        });
    }
};

Segment& segment()
{
    static Segment s;
    return s;
}

volatile uint8_t sink;

void touch(const uint8_t* base, const void* p, uint64_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    check(b >= base && n > 0 && (uint64_t)(b - base) + n <= kSize);
    sink = b[0];
    sink = b[n - 1];
}

void accepted2(const zvshm2& o)
{
    touch(o.addr, o.hash_hdr.cells, (uint64_t)o.hash_hdr.n_cells * 16);
    check((uint8_t*)o.hash_hdr.cells - o.hash_tab == 72);
    if (o.ext_count != 0)
        touch(o.addr, o.ext_arr, (uint64_t)o.ext_count * 64);
    check(o.ext_arr >= (uint8_t*)(o.hash_hdr.cells + o.hash_hdr.n_cells));
}

void accepted3(const zvshm3& o, int32_t mode)
{
    touch(o.addr, o.hash_hdr.cells, (uint64_t)o.hash_hdr.n_cells * 16);
    check(o.event_area >= (uint8_t*)(o.hash_hdr.cells + o.hash_hdr.n_cells));
    touch(o.addr, o.event_area, ZVSHM3_EVENT_AREA_SIZE);
    check(mode != 2 || o.mutex_arr != nullptr);
    if (o.mutex_arr != nullptr) {
        touch(o.addr, o.mutex_arr, ZVSHM3_MUTEX_AREA_SIZE);
        check((uintptr_t)o.mutex_arr % 8 == 0 &&
              (uint8_t*)o.mutex_arr >= o.event_area + ZVSHM3_EVENT_AREA_SIZE);
        check(o.au_arr >= (uint8_t*)o.mutex_arr + ZVSHM3_MUTEX_AREA_SIZE);
    } else {
        check(o.au_arr >= o.event_area + ZVSHM3_EVENT_AREA_SIZE);
    }
    if (o.au_count != 0)
        touch(o.addr, o.au_arr, (uint64_t)o.au_count * 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Segment& s = segment();
    memcpy(s.c.addr, s.saved, sizeof s.saved);
    uint8_t ctl = data[0];
    size_t head = size - 1 < 64 ? size - 1 : 64;
    memcpy(s.c.addr, data + 1, head);
    if (size > 65) {
        size_t tab = size - 65 < 72 ? size - 65 : 72;
        memcpy(s.c.addr + 4096, data + 65, tab);
    }
    if ((ctl & 8) == 0)
        zvshm3_set_hdr_id(s.c.addr, s.c.id);
    int32_t mode = (ctl & 3) % 3;
    int32_t err = 0;
    if (ctl & 4) {
        zvshm3 o{};
        check(zvshm3_open(&o, s.key, 0, &err) == 0);
        if (zvshm3_attach(&o, nullptr, 0, mode) == 0)
            accepted3(o, mode);
        check(o.id == s.c.id);
        check(zvshm3_detach(&o) == 0);
    } else {
        zvshm2 o{};
        check(zvshm2_open(&o, s.key, 0, &err) == 0);
        if (zvshm2_attach(&o, nullptr, 0) == 0)
            accepted2(o);
        check(o.id == s.c.id);
        check(zvshm2_detach(&o) == 0);
    }
    return 0;
}
