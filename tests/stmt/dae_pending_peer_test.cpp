// A data-at-execution sequence left waiting, through the public calls against the protocol peer:
// from the call that answered 99 to the call that ends it, every call that would change the
// parameter bindings, the APD or the IPD, the parameter attributes, or start another bulk
// operation, a batch or a fetch on the statement is refused with -70026 and changes nothing, at
// each of the three moments of the sequence; the calls that give the sequence up (prepare, direct
// execution, a new execution, cancel, free, logout) leave nothing of it behind (the LOB pieces
// it left on the server: dae_peer_test, and here for direct execution).

#include "exec_fixture.h"

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_dae_pending_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

constexpr slength kAtExec = -2;

// Where in the sequence the call under test comes: right after the execution answered 99,
// between two pieces of a value, after the last piece before the call that ends it.
enum Moment { kBeforeFirstParamData, kBetweenPuts, kBeforeFinalCall };
const Moment kMoments[] = {kBeforeFirstParamData, kBetweenPuts, kBeforeFinalCall};
const char* const kMomentNames[] = {"before the first rvi_param_data", "between puts", "before the final call"};

// The record a refused call leaves: the call's result and the code of its first record.
struct Answer {
    int16_t rc;
    int32_t code;
};

// At protocol levels 8, 9 and 10: the sequence's state is the same on every level.
class DaePending : public ExecPeer, public ::testing::WithParamInterface<uint16_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.level = GetParam();
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER NOT NULL, v VARCHAR(20))"), RVSQL_SUCCESS)
            << code(s_);
    }
    void attr(int32_t id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<rpointer>(v), 0), RVSQL_SUCCESS) << id << ": " << code(s_);
    }
    // The statement of the sequence, made again from nothing: two rows, ids bound, each row's
    // text supplied at execution, the statuses and the counter attached.
    void arm()
    {
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM t"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
        ids_[0] = 1;
        ids_[1] = 2;
        id_ind_[0] = id_ind_[1] = 4;
        v_ind_[0] = v_ind_[1] = kAtExec;
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ids_, 4, id_ind_),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, tokens_,
                                 sizeof tokens_[0], v_ind_),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAMSET_SIZE, 2);
        attr(RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, 0);
        attr(RVSQL_ATTR_PARAM_DESC_WORD, 0);
        status_[0] = status_[1] = 9;
        other_status_[0] = other_status_[1] = 9;
        processed_ = 99;
        attr(RVSQL_ATTR_PARAM_STATUS_PTR, reinterpret_cast<intptr_t>(status_));
        attr(RVSQL_ATTR_PARAMS_PROCESSED_PTR, reinterpret_cast<intptr_t>(&processed_));
    }
    // Runs the sequence, calling at() at moment m; false once a step went otherwise.
    bool run(Moment m, const std::function<void()>& at)
    {
        rpointer got = nullptr;
        EXPECT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        if (m == kBeforeFirstParamData)
            at();
        EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA) << code(s_);
        EXPECT_EQ(got, tokens_[0]);
        EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("ro"), 2), RVSQL_SUCCESS) << code(s_);
        if (m == kBetweenPuts)
            at();
        EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("w0"), 2), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA) << code(s_);
        EXPECT_EQ(got, tokens_[1]);
        EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("row1"), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        if (m == kBeforeFinalCall)
            at();
        EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_SUCCESS) << code(s_);
        return !HasFailure();
    }
    // The outcome of a sequence that went as if nothing had come between its calls.
    void expect_untouched()
    {
        EXPECT_EQ(stored(), "1:row0,2:row1");
        EXPECT_EQ(std::string(1, static_cast<char>('0' + status_[0])) + static_cast<char>('0' + status_[1]), "00");
        EXPECT_EQ(processed_, 2u);
        EXPECT_EQ(other_status_[0], 9);
    }
    std::string stored()
    {
        return peer_value("SELECT coalesce(group_concat(id || ':' || v, ','), '') FROM (SELECT * FROM t ORDER BY id)");
    }
    rhdesc desc_of(int32_t which)
    {
        rpointer d = nullptr;
        EXPECT_EQ(rvi_get_stmt_attr(s_, which, &d, 0, nullptr), RVSQL_SUCCESS);
        return d;
    }
    static int32_t desc_code(rhdesc d)
    {
        auto* x = static_cast<rvi_desc*>(d);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&x->diag, 1);
        return r == nullptr || x->diag.count < 1 ? 0 : r->code;
    }
    Answer on_stmt(int16_t rc) { return {rc, code(s_)}; }
    static Answer on_desc(rhdesc d, int16_t rc) { return {rc, desc_code(d)}; }
    // A call on the statement's descriptor (which: its attribute) as it is when the call comes,
    // answered on that descriptor.
    std::function<Answer()> on_desc_of(int32_t which, std::function<int16_t(rhdesc)> call)
    {
        return [this, which, call = std::move(call)] {
            rhdesc d = desc_of(which);
            return on_desc(d, call(d));
        };
    }

    int32_t ids_[2] = {};
    slength id_ind_[2] = {};
    char tokens_[2][8] = {};
    slength v_ind_[2] = {};
    uint16_t status_[2] = {};
    uint16_t other_status_[2] = {};
    uint64_t processed_ = 0;
};

// Each call at each moment: -70026 on the handle it was given, and the sequence then ends as if
// the call had not been made (the values stored, both rows reading 0, the counter at 2).
TEST_P(DaePending, CallsThatWouldChangeTheParametersAreRefusedAndChangeNothing)
{
    rhdesc spare = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &spare), RVSQL_SUCCESS);
    int32_t other_ids[10] = {};
    slength other_ind[10] = {};
    uint16_t ops[2] = {1, 1};
    uint64_t per_row[2] = {};
    uint64_t other_count = 77;
    slength offset = 8;
    std::vector<std::pair<const char*, std::function<Answer()>>> calls = {
        {"rvi_bind_param: parameter 2 again as an integer",
         [&] {
             return on_stmt(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, other_ids, 4,
                                           other_ind));
         }},
        {"rvi_bind_param2: parameter 1",
         [&] {
             return on_stmt(rvi_bind_param2(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, other_ids,
                                            4, other_ind, other_ind));
         }},
        {"rvi_bind_param: a parameter 3 the statement does not have",
         [&] {
             return on_stmt(rvi_bind_param(s_, 3, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, other_ids, 4,
                                           other_ind));
         }},
        {"rvi_unbind_params", [&] { return on_stmt(rvi_unbind_params(s_)); }},
        {"attribute 17, the bind offset pointer",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0)); }},
        {"attribute 18, row-wise binding of 64 bytes",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<rpointer>(64), 0)); }},
        {"attribute 19, every row ignored",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_OPERATION_PTR, ops, 0)); }},
        {"attribute 20, another status array",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_STATUS_PTR, other_status_, 0)); }},
        {"attribute 21, another counter",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMS_PROCESSED_PTR, &other_count, 0)); }},
        {"attribute 22 raised to 10",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(10), 0)); }},
        {"attribute 22 lowered to 1",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(1), 0)); }},
        {"attribute 10011, an explicit APD",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_APP_PARAM_DESC, spare, 0)); }},
        {"attribute 20004, the descriptor's word",
         [&] {
             return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_DESC_WORD, reinterpret_cast<rpointer>(5), 0));
         }},
        {"attribute 20006, a per-row count array",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, 20006, per_row, 0)); }},
        {"rvi_set_desc_rec on APD record 2",
         on_desc_of(RVSQL_ATTR_APP_PARAM_DESC,
                    [&](rhdesc d) {
                        return rvi_set_desc_rec(d, 2, RVSQL_C_SLONG, 0, 4, 0, 0, other_ids, other_ind, other_ind);
                    })},
        {"rvi_copy_desc into the APD",
         on_desc_of(RVSQL_ATTR_APP_PARAM_DESC, [&](rhdesc d) { return rvi_copy_desc(spare, d); })},
        {"rvi_set_desc_rec on IPD record 2",
         on_desc_of(RVSQL_ATTR_IMP_PARAM_DESC,
                    [&](rhdesc d) {
                        return rvi_set_desc_rec(d, 2, RVSQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr);
                    })},
        {"rvi_fetch", [&] { return on_stmt(rvi_fetch(s_, nullptr)); }},
        {"rvi_fetch_scroll", [&] { return on_stmt(rvi_fetch_scroll(s_, RVSQL_FETCH_NEXT, 0, nullptr)); }},
        {"rvi_bulk_operation ADD", [&] { return on_stmt(rvi_bulk_operation(s_, RVSQL_ADD)); }},
        {"rvi_set_pos ADD", [&] { return on_stmt(rvi_set_pos(s_, 1, RVSQL_ADD, RVSQL_LOCK_NO_CHANGE)); }},
        {"rvi_exec_add_batch", [&] { return on_stmt(rvi_exec_add_batch(s_)); }},
        {"rvi_exec_batch", [&] { return on_stmt(rvi_exec_batch(s_)); }},
    };
    // Fields of the APD and the IPD: the descriptor (its attribute), the record, the field, the value.
    const struct {
        const char* why;
        int32_t which;
        int16_t rec;
        int16_t field;
        rpointer value;
    } fields[] = {
        {"APD array size 1000", RVSQL_ATTR_APP_PARAM_DESC, 0, RVSQL_DESC_ARRAY_SIZE, reinterpret_cast<rpointer>(1000)},
        {"APD record 2's concise type an integer", RVSQL_ATTR_APP_PARAM_DESC, 2, RVSQL_DESC_CONCISE_TYPE,
         reinterpret_cast<rpointer>(RVSQL_C_SLONG)},
        {"APD record 2's octet-length pointer null", RVSQL_ATTR_APP_PARAM_DESC, 2, RVSQL_DESC_OCTET_LENGTH_PTR,
         nullptr},
        {"IPD count 0", RVSQL_ATTR_IMP_PARAM_DESC, 0, RVSQL_DESC_COUNT, reinterpret_cast<rpointer>(0)},
        {"IPD status array", RVSQL_ATTR_IMP_PARAM_DESC, 0, RVSQL_DESC_ARRAY_STATUS_PTR, other_status_},
        {"IPD record 2's concise type an integer", RVSQL_ATTR_IMP_PARAM_DESC, 2, RVSQL_DESC_CONCISE_TYPE,
         reinterpret_cast<rpointer>(RVSQL_INTEGER)},
    };
    for (const auto& f : fields)
        calls.emplace_back(f.why, on_desc_of(f.which, [f](rhdesc d) {
                               return rvi_set_desc_field(d, f.rec, f.field, f.value, 0);
                           }));
    for (const auto& entry : calls) {
        const std::function<Answer()>& call = entry.second;
        for (Moment m : kMoments) {
            SCOPED_TRACE(std::string(entry.first) + ", " + kMomentNames[m]);
            arm();
            Answer a{};
            const bool ran = run(m, [&] { a = call(); });
            EXPECT_EQ(a.rc, RVSQL_ERROR);
            EXPECT_EQ(a.code, RVI_ERR_FUNCTION_SEQUENCE);
            if (ran)
                expect_untouched();
            EXPECT_EQ(other_count, 77u);
            int64_t word = -1;
            EXPECT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_PARAM_DESC_WORD, &word, 0, nullptr), RVSQL_SUCCESS);
            EXPECT_EQ(word, 0);
            if (HasFailure())
                return; // one case at a time: the next would start from what this one left
        }
    }
    // Once the sequence ended the same calls are taken again.
    arm();
    EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << "no rows collected: nothing to send";
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    rhdesc ipd = desc_of(RVSQL_ATTR_IMP_PARAM_DESC);
    EXPECT_EQ(rvi_set_desc_field(ipd, 0, RVSQL_DESC_ARRAY_STATUS_PTR, other_status_, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, other_ids, 4, other_ind),
              RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_desc(spare), RVSQL_SUCCESS);
}

// The other side of the table, at each moment: the calls and arguments it does not name go on
// as they would without a sequence, and a call's own refusals that come before it (an unknown
// or read-only attribute, a read-only or implicit descriptor) keep their codes.  The sequence
// then ends as if nothing had come between its calls.
TEST_P(DaePending, WhatTheTableDoesNotNameGoesOnAndOwnRefusalsComeFirst)
{
    rhdesc spare = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &spare), RVSQL_SUCCESS);
    struct Case {
        const char* why;
        std::function<Answer()> call;
        Answer want;
    };
    const Case cases[] = {
        {"an unknown attribute", [&] { return on_stmt(rvi_set_stmt_attr(s_, 99999, nullptr, 0)); },
         {RVSQL_ERROR, RVI_ERR_ATTRIBUTE}},
        {"the read-only IPD attribute",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, spare, 0)); },
         {RVSQL_ERROR, RVI_ERR_ATTRIBUTE_READONLY}},
        {"attribute 1, a row limit",
         [&] { return on_stmt(rvi_set_stmt_attr(s_, RVSQL_ATTR_MAX_ROWS, reinterpret_cast<rpointer>(5), 0)); },
         {RVSQL_SUCCESS, 0}},
        {"rvi_set_pos POSITION, without a cursor",
         [&] { return on_stmt(rvi_set_pos(s_, 1, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE)); },
         {RVSQL_ERROR, RVI_ERR_CURSOR_STATUS}},
        {"rvi_copy_desc into the IRD",
         on_desc_of(RVSQL_ATTR_IMP_ROW_DESC, [&](rhdesc d) { return rvi_copy_desc(spare, d); }),
         {RVSQL_ERROR, RVI_ERR_DESCRIPTOR_READONLY}},
        {"rvi_free_desc on the implicit APD",
         on_desc_of(RVSQL_ATTR_APP_PARAM_DESC, [&](rhdesc d) { return rvi_free_desc(d); }),
         {RVSQL_ERROR, RVI_ERR_DESCRIPTOR_TYPE}},
        {"ARD array size 1",
         on_desc_of(RVSQL_ATTR_APP_ROW_DESC,
                    [&](rhdesc d) {
                        return rvi_set_desc_field(d, 0, RVSQL_DESC_ARRAY_SIZE, reinterpret_cast<rpointer>(1), 0);
                    }),
         {RVSQL_SUCCESS, 0}},
        {"rvi_copy_desc of the APD into a spare descriptor",
         [&] {
             rhdesc apd = desc_of(RVSQL_ATTR_APP_PARAM_DESC);
             return on_desc(spare, rvi_copy_desc(apd, spare));
         },
         {RVSQL_SUCCESS, 0}},
    };
    for (const Case& c : cases) {
        for (Moment m : kMoments) {
            SCOPED_TRACE(std::string(c.why) + ", " + kMomentNames[m]);
            arm();
            Answer a{};
            if (run(m, [&] { a = c.call(); }))
                expect_untouched();
            EXPECT_EQ(a.rc, c.want.rc);
            EXPECT_EQ(a.code, c.want.code);
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(rvi_free_desc(spare), RVSQL_SUCCESS);
}

// An explicit descriptor as the APD of a waiting statement: its fields and its release are
// refused until the sequence ends; another statement may still take it as its own APD.
TEST_P(DaePending, TheExplicitApdOfAWaitingStatementStaysAsItIs)
{
    rhdesc apd = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &apd), RVSQL_SUCCESS);
    arm();
    attr(RVSQL_ATTR_APP_PARAM_DESC, reinterpret_cast<intptr_t>(apd));
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ids_, 4, id_ind_),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, tokens_, sizeof tokens_[0],
                             v_ind_),
              RVSQL_SUCCESS);
    attr(RVSQL_ATTR_PARAMSET_SIZE, 2);
    rhstmt other = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &other), RVSQL_SUCCESS);
    for (Moment m : kMoments) {
        SCOPED_TRACE(kMomentNames[m]);
        ASSERT_EQ(rvi_exec_direct(other, "DELETE FROM t"), RVSQL_SUCCESS);
        status_[0] = status_[1] = 9;
        processed_ = 99;
        run(m, [&] {
            const Answer answers[] = {
                on_desc(apd, rvi_set_desc_field(apd, 0, RVSQL_DESC_ARRAY_SIZE, reinterpret_cast<rpointer>(1000), 0)),
                on_desc(apd, rvi_set_desc_field(apd, 2, RVSQL_DESC_CONCISE_TYPE,
                                                reinterpret_cast<rpointer>(RVSQL_C_SLONG), 0)),
                on_desc(apd, rvi_free_desc(apd)),
            };
            for (const Answer& a : answers) {
                EXPECT_EQ(a.rc, RVSQL_ERROR);
                EXPECT_EQ(a.code, RVI_ERR_FUNCTION_SEQUENCE);
            }
            EXPECT_EQ(rvi_set_stmt_attr(other, RVSQL_ATTR_APP_PARAM_DESC, apd, 0), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_set_stmt_attr(other, RVSQL_ATTR_APP_PARAM_DESC, nullptr, 0), RVSQL_SUCCESS);
        });
        expect_untouched();
    }
    EXPECT_EQ(rvi_free_desc(apd), RVSQL_SUCCESS) << "the sequence is over";
    EXPECT_EQ(rvi_free_stmt(other), RVSQL_SUCCESS);
}

// The calls that give a waiting sequence up, at each moment: nothing of it is stored, the next
// rvi_param_data finds no sequence (or the new execution's), and the statement (or a new one)
// runs the same rows whole afterwards.
TEST_P(DaePending, CallsThatGiveTheSequenceUpLeaveNothingOfIt)
{
    struct Case {
        const char* why;
        std::function<int16_t()> call;
        int16_t rc;
        bool gone; // the handle is no more (freed, or its connection logged out)
    };
    const Case cases[] = {
        {"rvi_prepare", [&] { return rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"); }, RVSQL_SUCCESS, false},
        {"rvi_exec_direct", [&] { return rvi_exec_direct(s_, "INSERT INTO t VALUES (?, ?)"); }, RVSQL_NEED_DATA, false},
        {"rvi_exec", [&] { return rvi_exec(s_); }, RVSQL_NEED_DATA, false},
        {"rvi_cancel", [&] { return rvi_cancel(s_); }, RVSQL_SUCCESS, false},
        {"rvi_free_stmt", [&] { return rvi_free_stmt(s_); }, RVSQL_SUCCESS, true},
        {"rvi_logout", [&] { return rvi_logout(con_); }, RVSQL_SUCCESS, true},
    };
    for (const Case& c : cases) {
        for (Moment m : kMoments) {
            SCOPED_TRACE(std::string(c.why) + ", " + kMomentNames[m]);
            arm();
            rpointer got = nullptr;
            ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
            if (m != kBeforeFirstParamData) {
                ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA);
                ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("ro"), 2), RVSQL_SUCCESS);
            }
            if (m == kBeforeFinalCall) {
                ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("w0"), 2), RVSQL_SUCCESS);
                ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA);
                ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("row1"), RVSQL_NTS), RVSQL_SUCCESS);
            }
            ASSERT_EQ(c.call(), c.rc) << code(s_);
            if (c.gone) {
                if (static_cast<rvi_con*>(con_)->logged_in == 0)
                    ASSERT_EQ(rvi_login(con_, server().c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
                ASSERT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
                conn_no_ = last_conn();
            } else if (c.rc == RVSQL_NEED_DATA) {
                // A new sequence took the old one's place: it is the one that goes on.
                EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA) << code(s_);
                EXPECT_EQ(got, tokens_[0]);
                EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("new"), RVSQL_NTS), RVSQL_SUCCESS);
                EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA) << code(s_);
                EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("new"), RVSQL_NTS), RVSQL_SUCCESS);
                EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_SUCCESS) << code(s_);
                EXPECT_EQ(stored(), "1:new,2:new");
            } else {
                EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_ERROR);
                EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE);
                EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("x"), 1), RVSQL_ERROR);
                EXPECT_EQ(stored(), "");
            }
            arm();
            if (run(kBeforeFinalCall, [] {}))
                expect_untouched();
            if (HasFailure())
                return;
        }
    }
}

// A direct execution gives up a sequence whose long BLOB value already went to the server (below
// level 10 as pieces the server keeps with the statement, for the next execution's empty value),
// at each moment after it went: the new statement's values are its own, its empty BLOB empty.
TEST_P(DaePending, DirectExecutionGivesUpASequenceWhoseLobWentToTheServer)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE g(a BLOB, b VARCHAR(10))"), RVSQL_SUCCESS) << code(s_);
    constexpr uint16_t kPrepare = 5;
    const std::string v(20000, 'z'); // above 16,384 bytes: it goes to the server at its rvi_param_data
    slength ind = kAtExec;
    char token[1] = {};
    // The pieces of the text after the BLOB put before the direct execution.
    const std::vector<std::pair<const char*, std::vector<const char*>>> moments = {
        {"before the text's first piece", {}},
        {"between the text's pieces", {"ol"}},
        {"before the final call", {"ol", "d"}},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.first);
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM g"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO g VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(v.data()), static_cast<slength>(v.size())), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
        for (const char* piece : moment.second)
            ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(piece), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        if (GetParam() < 10)
            ASSERT_EQ(rec(s_)->svr_lob_made, 1) << "the pieces wait on the server";
        clear_log();
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO g VALUES (?, ?)"), RVSQL_NEED_DATA) << code(s_);
        const std::vector<uint16_t> sent = my_cmds();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), kPrepare) << "the server forgets what the statement held";
        EXPECT_EQ(rec(s_)->diag.count, 0);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(""), 0), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("new"), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(peer_value("SELECT count(*) || ':' || coalesce(length(a), 'null') || ':' || b FROM g"), "1:0:new");
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DaePending, ::testing::Values(uint16_t{8}, uint16_t{9}, uint16_t{10}),
                         [](const ::testing::TestParamInfo<uint16_t>& i) { return "level" + std::to_string(i.param); });

// A bulk add waiting for a row's value (peer --updatable): a second bulk operation, a set-position
// that runs rows, and the fetches are refused at each moment; the add then ends with its own
// rows stored once each and its statuses.
class DaePendingBulk : public ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.updatable = true;
        return o;
    }
    void attr(srint4 id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<void*>(v), 0), RVSQL_SUCCESS) << id << " " << code(s_);
    }
};

TEST_F(DaePendingBulk, ASecondBulkOperationOrAFetchWhileARowWaitsIsRefused)
{
    rvi::resp_rs_detail::set_row_filler(nullptr);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, name VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1, 'a'), (2, 'b')"), RVSQL_SUCCESS) << code(s_);
    uint8_t bm[2][12] = {};
    slength bm_ind[2] = {};
    int32_t ids[2] = {};
    slength id_ind[2] = {};
    char names[2][21] = {};
    slength name_ind[2] = {};
    uint16_t status[2] = {};
    const std::vector<std::pair<const char*, std::function<int16_t()>>> calls = {
        {"rvi_bulk_operation ADD", [&] { return rvi_bulk_operation(s_, RVSQL_ADD); }},
        {"rvi_bulk_operation FETCH_BY_BOOKMARK", [&] { return rvi_bulk_operation(s_, RVSQL_FETCH_BY_BOOKMARK); }},
        {"rvi_set_pos ADD", [&] { return rvi_set_pos(s_, 1, RVSQL_ADD, RVSQL_LOCK_NO_CHANGE); }},
        {"rvi_set_pos UPDATE", [&] { return rvi_set_pos(s_, 1, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE); }},
        {"rvi_fetch", [&] { return rvi_fetch(s_, nullptr); }},
        {"rvi_fetch_scroll", [&] { return rvi_fetch_scroll(s_, RVSQL_FETCH_FIRST, 0, nullptr); }},
    };
    int32_t next_id = 20;
    for (const auto& entry : calls) {
        const std::function<int16_t()>& call = entry.second;
        for (Moment m : kMoments) {
            SCOPED_TRACE(std::string(entry.first) + ", " + kMomentNames[m]);
            attr(RVSQL_ATTR_CURSOR_TYPE, 3);
            attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
            attr(RVSQL_ATTR_CONCURRENCY, 2);
            attr(RVSQL_ATTR_ROW_ARRAY_SIZE, 2);
            attr(RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status));
            ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, name FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
            ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_ind), RVSQL_SUCCESS) << code(s_);
            ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, id_ind), RVSQL_SUCCESS) << code(s_);
            ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names, sizeof names[0], name_ind), RVSQL_SUCCESS) << code(s_);
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
            const int32_t first = next_id;
            next_id += 2;
            ids[0] = first;
            id_ind[0] = 4;
            strcpy(names[0], "r");
            name_ind[0] = RVSQL_NTS;
            ids[1] = first + 1;
            id_ind[1] = 4;
            name_ind[1] = kAtExec;
            status[0] = status[1] = 9;
            ASSERT_EQ(rvi_bulk_operation(s_, RVSQL_ADD), RVSQL_NEED_DATA) << code(s_);
            int16_t rc = 0;
            int32_t refused = 0;
            const auto at = [&](Moment here) {
                if (here != m)
                    return;
                rc = call();
                refused = code(s_);
            };
            at(kBeforeFirstParamData);
            rpointer want = nullptr;
            ASSERT_EQ(rvi_param_data(s_, &want), RVSQL_NEED_DATA) << code(s_);
            EXPECT_EQ(want, names[1]);
            ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("la"), 2), RVSQL_SUCCESS) << code(s_);
            at(kBetweenPuts);
            ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("te"), 2), RVSQL_SUCCESS) << code(s_);
            at(kBeforeFinalCall);
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(refused, RVI_ERR_FUNCTION_SEQUENCE);
            EXPECT_EQ(rvi_param_data(s_, &want), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(status[0], 4);
            EXPECT_EQ(status[1], 4);
            EXPECT_EQ(peer_value("SELECT group_concat(id || ':' || name, ',') FROM t WHERE id >= " +
                                 std::to_string(first)),
                      std::to_string(first) + ":r," + std::to_string(first + 1) + ":late");
            ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);
            if (HasFailure())
                return;
        }
    }
}

} // namespace

} // namespace rvi_t_dae_pending_peer_test
