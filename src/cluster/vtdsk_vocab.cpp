/* Code-to-text tables of the voting disks. */
#include "cluster/vtdsk_vocab.h"

#include <string.h>

namespace {

// Turns a numeric code into a display text by using it as an index into a constant table, with a
// fixed fallback when the code is past the table or its slot is null. The command functions then
// copy the text into the caller's buffer, while the others return the constant itself. A position
// in a table is the code, so inserting or removing an entry would rename every code after it.
constexpr const char* kUnknownCmd = "UNKNOW CMD"; /* spelled so in every display that parses it */
constexpr const char* kUnknown = "UNKNOWN";
constexpr uint16_t kCmdPreSuspend = 18;

/* Commands 0 to 35; a null slot has no name. */
constexpr const char* kCmds[] = {
    "NONE",
    "EP START",
    "EP EXIT",
    "CRASH RECV",
    "ERROR EP ADD",
    "EP RECV",
    "EP OPEN",
    "SYS HALT",
    "SUSPEND EP WORKER THREAD",
    "RESUME EP WORKER THREAD",
    "START NOTIFY",
    "EP REAL OPEN",
    "CMD CLEAR",
    "EP START2",
    "CONFIG VIP",
    "EXTEND_NODE",
    "VAV_LOAD",
    "ADJUST MASTER EP",
    nullptr /* 18: version-dependent */,
    nullptr,
    "EP_CRASH",
    "EP_CRASH_STEP2",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "LINK_CHECK",
    "MOD_DCRV",
    "AUTO_RECOVER",
};

constexpr const char* kEpStatus[] = {nullptr, "STARTUP", "AFTER_REDO", "MOUNT",
                                     "OPEN",  "SUSPEND", "SHUTDOWN"};

/* Voting-disk statuses from 160 on. */
constexpr uint8_t kVtdStatusFirst = 160;
// Slot 0 stands for code 160, so code 169 is slot 9, WORKING, and code 172 is slot 12, SYSHALT.
constexpr const char* kVtdStatus[] = {
    "STARTUP", "STARTUP2", nullptr,       nullptr,    nullptr,   nullptr, nullptr,    nullptr,
    nullptr,   "WORKING",  "TO_SHUTDOWN", "SHUTDOWN", "SYSHALT", "STOP",  "ADD_DCRV", "DEL_DCRV",
};

constexpr const char* kGroupTypes[] = {nullptr, nullptr, "CSS", "ASM", "DB"};
constexpr const char* kIoTypes[] = {"NONE",      "EXIT",     "WRITE", "READ",
                                    "WRITE_LOW", "READ_LOW", "INIT",  "READ_NO_CHECK"};
constexpr const char* kCopyStates[] = {nullptr, "OK", "UNUSED", "FAILED"};
constexpr const char* kDiskSetChanges[] = {"ADD_DCRV", "DEL_DCRV"};

// N is deduced from the array, so a table can grow without a separate length. The bound is tested
// before the slot is read.
template <size_t N> const char* lookup(const char* const (&table)[N], uint32_t code, const char* fallback)
{
    return code < N && table[code] != nullptr ? table[code] : fallback;
}

// Copies the terminator too and has no length to check against: a command text longer than 24
// characters would need a larger VTD_CMD_STR_LEN.
char* copy_cmd(const char* text, char* buf)
{
    if (buf == nullptr)
        return nullptr;
    memcpy(buf, text, strlen(text) + 1);
    return buf;
}

} // namespace

extern "C" {

char* vtd_cmd_str_get(uint16_t code, char* buf)
{
    return copy_cmd(lookup(kCmds, code, kUnknownCmd), buf);
}

char* vtd3_cmd_str_get(uint16_t code, char* buf)
{
    // Command 18 is caught before the lookup because its slot in the shared table is null;
    // vtd_cmd_str_get gives the unknown text for it.
    return copy_cmd(code == kCmdPreSuspend ? "PRE SUSPEND" : lookup(kCmds, code, kUnknownCmd), buf);
}

const char* vtd_ep_status_to_str(uint8_t code)
{
    return lookup(kEpStatus, code, "INVALID EP STATUS");
}

const char* vtd3_ep_status_to_str(uint8_t code)
{
    return vtd_ep_status_to_str(code);
}

const char* vtd_status_str_get(uint8_t code)
{
    return code >= kVtdStatusFirst ? lookup(kVtdStatus, code - kVtdStatusFirst, kUnknown) : kUnknown;
}

const char* vtd3_status_str_get(uint8_t code)
{
    return vtd_status_str_get(code);
}

const char* vtd_type_str_get(uint16_t code)
{
    return lookup(kGroupTypes, code, kUnknown);
}

const char* vtd3_io_type_str_get(uint16_t code)
{
    return lookup(kIoTypes, code, kUnknown);
}

const char* vtd3_dcrv_status_to_str(uint8_t code)
{
    return lookup(kCopyStates, code, kUnknown);
}

const char* vtd3_mdcrv_type_str_get(uint8_t code)
{
    return lookup(kDiskSetChanges, code, kUnknown);
}

} // extern "C"
