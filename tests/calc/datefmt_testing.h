// Shared pieces of the format-model tests: a fixture with an environment
// that has an error stack and an arena for the models, and readers that
// turn a model into plain vectors for comparison.
#ifndef RVI_TESTS_CALC_DATEFMT_TESTING_H
#define RVI_TESTS_CALC_DATEFMT_TESTING_H

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "calc/date_testing.h"
#include "calc/datefmt_model.h"
#include "calc/datefmt_names.h"
#include "calc/datefmt_to_char.h"
#include "errlog/errstk.h"
#include "mem/heap.h"

// An arena for models parsed outside the fixture (threads sharing one
// model), freed when it goes out of scope.
struct scoped_arena {
    mem_heap* heap;
    explicit scoped_arena(uint32_t size)
        : heap(mem_heap_create_low2(nullptr, nullptr, nullptr, size, nullptr, __FILE__, __LINE__, 0, 0))
    {
    }
    ~scoped_arena() { mem_heap_free(nullptr, heap); }
    scoped_arena(const scoped_arena&) = delete;
    scoped_arena& operator=(const scoped_arena&) = delete;
};

class DateFmtTest : public CalcSettingsTest {
  protected:
    void SetUp() override
    {
        CalcSettingsTest::SetUp();
        zverr_stk_init(&env_, &stk_);
        heap_ = mem_heap_create_low2(&env_, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(&env_, heap_);
        zverr_stk_deinit(&env_);
        CalcSettingsTest::TearDown();
    }

    // A checked parse with precision prec; nullptr and *rc on failure.
    dfm* checked(const char* text, int32_t prec = DFM_PREC_NONE, int32_t* rc = nullptr)
    {
        dfm* m = nullptr;
        const int32_t r = parse_date_fmt_low(&env_, text, heap_, prec, &m);
        if (rc != nullptr)
            *rc = r;
        return r == 0 ? m : nullptr;
    }

    // The parse TO_CHAR uses: no check.
    dfm* unchecked(const char* text, int32_t prec = DFM_PREC_NONE, int32_t* rc = nullptr)
    {
        dfm* m = dfm_create(&env_, heap_);
        dfm_ctx* ctx = dfm_ctx_create_low(&env_, heap_, prec);
        int32_t r = dfm_ctx_set_text(ctx, text, static_cast<uint32_t>(strlen(text)));
        if (r == 0)
            r = dfm_parse(&env_, ctx, m, 0);
        if (rc != nullptr)
            *rc = r;
        return r == 0 ? m : nullptr;
    }

    // Names on the error stack, bottom first.
    std::vector<std::string> stack_names() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < stk_.count; ++i)
            out.emplace_back(stk_.entries[i].name);
        return out;
    }

    exec_env env_{nullptr, 0, 0, 0};
    zverr_stk stk_{};
    mem_heap* heap_ = nullptr;
};

inline std::vector<int> codes_of(const dfm* m)
{
    std::vector<int> out;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        out.push_back(n->code);
    return out;
}

inline std::vector<std::string> literals_of(const dfm* m)
{
    std::vector<std::string> out;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        out.emplace_back(n->literal, n->literal_len);
    return out;
}

template <typename F> std::vector<int> flags_of(const dfm* m, F f)
{
    std::vector<int> out;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        out.push_back(f(*n));
    return out;
}

#endif
