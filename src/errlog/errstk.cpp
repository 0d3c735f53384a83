// Error stack of an execution environment.

#include "errlog/errstk.h"

#include "errlog/elog.h"

#include <cstdio>
#include <cstring>

namespace {

const char kHeader[] = " Error stack:";
constexpr uint32_t kHeaderLen = sizeof(kHeader) - 1;  // 13

}  // namespace

extern "C" {

void zverr_stk_init(exec_env* env, zverr_stk* stk) {
    if (stk) stk->count = 0;
    if (env) env->err_stk = stk;
}

// Only the pointer is dropped. The stack belongs to whoever passed it to zverr_stk_init and keeps
// its entries.
void zverr_stk_deinit(exec_env* env) {
    if (env) env->err_stk = nullptr;
}

void zverr_stk_clear(exec_env* env) {
    if (env && env->err_stk) env->err_stk->count = 0;
}

void zverr_stk_push(exec_env* env, int32_t code, const char* name) {
    if (code >= 0 || !env) return;
    zverr_stk* stk = env->err_stk;
    if (!stk || stk->count >= ZVERR_STK_MAX) return;
    // Only the top entry is compared, so one failure pushed by caller after caller is reported
    // once: codes -5, -5, -7 report the first -5 and the -7, yet all three are stored.
    if (stk->count == 0 || stk->entries[stk->count - 1].code != code)
        elog_try_report_zverr(code, name, 0);  // may halt the process
    stk->entries[stk->count].name = name;
    stk->entries[stk->count].code = code;
    stk->count++;
}

void zverr_stk_dump(exec_env* env, char* buf, uint32_t size, int32_t clear_flag) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    zverr_stk* stk = env ? env->err_stk : nullptr;
    if (!stk || stk->count == 0) return;
    if (size > kHeaderLen) {
        std::memcpy(buf, kHeader, kHeaderLen + 1);
        char* p = buf + kHeaderLen;
        uint32_t left = size - kHeaderLen;
        uint32_t n = stk->count < ZVERR_STK_MAX ? stk->count : ZVERR_STK_MAX;
        for (uint32_t i = 0; i < n && left != 0; ++i) {
            const char* name = stk->entries[i].name ? stk->entries[i].name : "";
            // The fixed text takes at most 20 characters (index up to 99, code up to 11
            // characters) and a NUL, so 30 leaves a margin. An entry that may not fit is left out
            // whole, along with those after it.
            if (std::strlen(name) + 30 >= left) break;
            int w = std::snprintf(p, left, "\n\t%u# [%d] %s", i, stk->entries[i].code, name);
            if (w < 0 || static_cast<uint32_t>(w) >= left) break;  // not reached: 30 covers it
            p += w;
            left -= static_cast<uint32_t>(w);
        }
    }
    // Also reached when buf was too small to show anything; a null buf or a size of 0 returned
    // earlier and kept the entries.
    if (clear_flag) stk->count = 0;
}

}  // extern "C"
