// The resident peak of one large text write, as an application meets it: the protocol peer runs
// as a child with its tables in a file of the test's directory, and each write runs in a
// process of its own (tests/link/lob_peak_app.c, of the public header alone), which reports the
// memory the write added at its peak above what it held with the value in hand.  The row the
// write made is then read from the peer's file and held to the value by its length and its
// FNV-1a sum (tests/link/lob_peak_value.h), so that a write that went wrong cannot pass as a
// cheap one.  The sanitizers' own memory (shadow, quarantine) would swamp the figures: under
// them the tests skip.
#ifndef RVI_TESTS_STMT_LOB_PEAK_UTIL_H
#define RVI_TESTS_STMT_LOB_PEAK_UTIL_H

#include "crypto/cyt_lib.h"
#include "peer/peer_child.h"
#include "support/app_run.h"
#include "support/temp_dir.h"

#include "link/lob_peak_value.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RVI_LOB_PEAK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVI_LOB_PEAK_SANITIZED 1
#endif

namespace lobpeak {

// What a write may add at its peak above the value it writes.
constexpr long kBoundKib = 16 * 1024;

struct Case {
    const char* kind; // ascii, mixed, wide-ascii, wide-mixed
    const char* road; // direct, prepared, dae, dae-pieces, locator
};

// The outcome of one write: the peak it added, or a failure told as text.
struct Outcome {
    long peak_kib = -1;
    std::string fault;
};

class LobPeak : public ::testing::Test {
  protected:
    // Extra arguments of the peer (its protocol level).
    virtual std::vector<std::string> peer_args() const { return {}; }
    void SetUp() override
    {
#ifdef RVI_LOB_PEAK_SANITIZED
        GTEST_SKIP() << "the sanitizers' shadow and quarantine memory would swamp the resident peaks";
#endif
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        dir_ = rvi_test::make_temp_dir("lob_peak");
        ASSERT_FALSE(dir_.empty());
        std::vector<std::string> args = {"--user", "SYSDBA:pass word 9", "--lob-columns", "--db", dir_ + "/peer.db"};
        for (const std::string& a : peer_args())
            args.push_back(a);
        std::string err;
        ASSERT_EQ(rvi::peer::peer_child_start(args, 20000, &child_, &err), 0) << err;
        started_ = true;
    }
    void TearDown() override
    {
        if (started_)
            rvi::peer::peer_child_stop(&child_, 10000);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // Writes a value of at most `bytes` bytes of the kind on the road into row id and checks the
    // row; the peak, or what went wrong.
    Outcome write(const Case& c, size_t bytes, int id)
    {
        Outcome o;
        apprun::Launch l;
        l.cwd = dir_;
        const apprun::AppRun r = apprun::run({RVI_LOB_PEAK_APP, std::to_string(child_.port), c.kind, c.road,
                                              std::to_string(bytes), std::to_string(id)},
                                             l, 240, "write" + std::to_string(id));
        if (r.code() == 3) {
            o.fault = "skip";
            return o;
        }
        long sent = -1;
        std::istringstream in(r.out);
        std::string key;
        long v = 0;
        while (in >> key >> v) {
            if (key == "bytes")
                sent = v;
            else if (key == "peak_kib")
                o.peak_kib = v;
        }
        if (r.code() != 0 || sent < 0 || o.peak_kib < 0) {
            o.fault = r.describe();
            return o;
        }
        const int mixed = std::string(c.kind).find("mixed") != std::string::npos;
        const int wide = std::string(c.kind).rfind("wide-", 0) == 0;
        size_t app_len = 0;
        const uint64_t chars = lob_peak_fill(mixed, wide, bytes, nullptr, &app_len);
        if (static_cast<long>(app_len) != sent) {
            o.fault = "the application sent " + std::to_string(sent) + " bytes, not " + std::to_string(app_len);
            return o;
        }
        size_t want_len = 0;
        const uint64_t want_sum = lob_peak_utf8_sum(mixed, chars, &want_len);
        o.fault = row_against(id, want_len, want_sum);
        return o;
    }

    // "" when row id of the peer's file holds want_len bytes summing to want_sum, else what it holds.
    std::string row_against(int id, size_t want_len, uint64_t want_sum)
    {
        sqlite3* db = nullptr;
        std::string fault;
        if (sqlite3_open_v2((dir_ + "/peer.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return "the peer's file cannot be opened";
        }
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT c FROM t WHERE id = ?1", -1, &q, nullptr) != SQLITE_OK) {
            fault = std::string("query: ") + sqlite3_errmsg(db);
        } else {
            sqlite3_bind_int(q, 1, id);
            if (sqlite3_step(q) != SQLITE_ROW) {
                fault = "no row " + std::to_string(id);
            } else {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(q, 0));
                const auto n = static_cast<size_t>(sqlite3_column_bytes(q, 0));
                const uint64_t sum = lob_peak_fnv(14695981039346656037ull, p, n);
                if (n != want_len || sum != want_sum) {
                    char b[160];
                    snprintf(b, sizeof b, "row %d holds %zu bytes summing to %016llx, not %zu to %016llx", id, n,
                             static_cast<unsigned long long>(sum), want_len,
                             static_cast<unsigned long long>(want_sum));
                    fault = b;
                }
            }
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return fault;
    }

    // Every case written with a value of `bytes`: each row as the value, each peak within the
    // bound; the peaks printed as a table.
    void every_case_within_bound(const std::vector<Case>& cases, size_t bytes)
    {
        int id = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + " by " + c.road);
            const Outcome o = write(c, bytes, id++);
            if (o.fault == "skip")
                GTEST_SKIP() << "the resident peak cannot be reset here (/proc/self/clear_refs)";
            EXPECT_EQ(o.fault, "");
            if (!o.fault.empty())
                continue;
            printf("%-11s %-11s peak +%ld KiB over a value of %zu bytes\n", c.kind, c.road, o.peak_kib, bytes);
            RecordProperty(std::string(c.kind) + "_" + c.road + "_peak_kib", std::to_string(o.peak_kib));
            EXPECT_LE(o.peak_kib, kBoundKib) << "a second copy of the value, or of a large part of it";
        }
    }

    std::string dir_;
    rvi::peer::peer_child child_;
    bool started_ = false;
};

} // namespace lobpeak

#endif
