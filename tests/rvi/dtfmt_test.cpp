// Date-format holders: installing a format text by kind into a connection, the kind-to-slot
// map of the connection's texts, the refusals, the lifetime of an installed format that a
// reader still holds when another one replaces it, and the process's one parse of each text.

#include "calc/calc_var.h"
#include "calc/datefmt_model.h"
#include "rvi/rvi_dtfmt.h"

#include "con_fixture.h"

#include <string.h>

#include <string>

namespace rvi_t_dtfmt_test { // own names: the test programs are unity builds

namespace {

using Dtfmt = rvitest::ConFixture;

// Element codes of a model, in order.
std::string codes(const dfm* m)
{
    std::string s;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        s += std::to_string(n->code) + ",";
    return s;
}

const dfm* model_of(const rvi_con* c, int kind)
{
    const rvi_dtfmt_ref* r = c->dtfmt.cur[kind];
    return r == nullptr ? nullptr : r->holder.model;
}

int32_t set(rvi_con* c, int32_t kind, const std::string& text)
{
    return rvi_set_dtfmt_str(kind, c, text.data(), static_cast<int32_t>(text.size()));
}

// Everything a model says, node by node: what a parse of the text on its own gives must be
// what an installed (possibly shared) format holds.
std::string dump(const dfm* m)
{
    std::string s = std::to_string(m->fast_layout) + "/" + std::to_string(m->frac_elem) + "/" +
                    std::string(m->lead, static_cast<size_t>(m->lead_len)) + "/" + std::to_string(m->exact) +
                    "/" + std::to_string(m->msec) + "/" + std::to_string(m->n_elems) + ":";
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        s += std::to_string(n->code) + "," + std::to_string(n->numeric) + ",[" +
             std::string(n->literal, n->literal_len) + "]," + std::to_string(n->exact) + "," +
             std::to_string(n->fill) + ";";
    return s;
}

std::string parsed_alone(const char* text)
{
    rvi_dtfmt h;
    rvi_init_dtfmt(&h);
    std::string s = rvi_parse_dtfmt(text, &h) == RVI_WARN_SUCCESS ? dump(h.model) : "refused";
    rvi_deinit_dtfmt(&h);
    return s;
}

TEST_F(Dtfmt, EachKindGoesToItsOwnHolderAndSlot)
{
    // kind, text, the nls_formats slot the server's order gives it (date, timestamp, time,
    // timestamp with zone, time with zone)
    struct Row {
        int32_t kind;
        const char* text;
        int slot;
    } rows[] = {
        {0, "YYYY-MM-DD", 0},
        {1, "HH24:MI:SS", 2},
        {2, "YYYY-MM-DD HH24:MI:SS.FF", 1},
        {3, "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM", 3},
        {4, "HH24:MI:SS TZH:TZM", 4},
    };
    for (const Row& r : rows)
        ASSERT_EQ(set(con_, r.kind, r.text), RVI_WARN_SUCCESS) << r.text;
    for (const Row& r : rows) {
        EXPECT_EQ(rvi_dtfmt_slot(r.kind), r.slot);
        EXPECT_STREQ(con_->nls_formats[r.slot], r.text);
        ASSERT_NE(model_of(con_, r.kind), nullptr) << r.kind;
    }
    // The models themselves, by their first and last elements.
    EXPECT_EQ(model_of(con_, RVI_DTFMT_DATE)->first->code, DFM_YYYY);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIME)->first->code, DFM_HH24);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIMESTAMP)->last->code, DFM_FF);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIMESTAMP_TZ)->last->code, DFM_TZM);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIME_TZ)->first->code, DFM_HH24);
    EXPECT_EQ(rvi_dtfmt_slot(5), -1);
    EXPECT_EQ(rvi_dtfmt_slot(-1), -1);
}

TEST_F(Dtfmt, KindsOutsideTheFiveAreAnsweredWithThemselves)
{
    ASSERT_EQ(set(con_, 0, "YYYY"), RVI_WARN_SUCCESS);
    const int64_t gen = rvi_dtfmt_set_gen(&con_->dtfmt);
    EXPECT_EQ(set(con_, 5, "DD"), 5);
    EXPECT_EQ(set(con_, -1, "DD"), -1);
    EXPECT_EQ(set(con_, 100, "DD"), 100);
    EXPECT_EQ(rvi_dtfmt_set_gen(&con_->dtfmt), gen);
    EXPECT_STREQ(con_->nls_formats[0], "YYYY");
}

TEST_F(Dtfmt, AnInvalidFormatLeavesTheKindWithoutAModel)
{
    ASSERT_EQ(set(con_, 2, "YYYY-MM-DD"), RVI_WARN_SUCCESS);
    const int64_t gen = rvi_dtfmt_set_gen(&con_->dtfmt);
    // YYYY twice: refused by the checked parse.
    EXPECT_EQ(set(con_, 2, "YYYY YYYY"), RVI_ERR_DATE_STRING);
    EXPECT_EQ(model_of(con_, 2), nullptr);
    EXPECT_STREQ(con_->nls_formats[1], "YYYY YYYY") << "the text is kept as the server sent it";
    EXPECT_GT(rvi_dtfmt_set_gen(&con_->dtfmt), gen);
}

TEST_F(Dtfmt, AnEmptyFormatClearsTheKindAndAnswersZero)
{
    ASSERT_EQ(set(con_, 1, "HH24"), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_set_dtfmt_str(1, con_, "", 0), 0);
    EXPECT_EQ(model_of(con_, 1), nullptr);
    EXPECT_STREQ(con_->nls_formats[2], "");
    EXPECT_EQ(rvi_set_dtfmt_str(1, con_, nullptr, 0), 0);
}

TEST_F(Dtfmt, TextsLongerThanTheSlotAreRefusedAndChangeNothing)
{
    // YYYY and a quoted literal: a valid format of exactly 75 bytes fits.
    const std::string fits = "YYYY\"" + std::string(69, 'a') + "\"";
    ASSERT_EQ(fits.size(), 75u);
    ASSERT_EQ(set(con_, 0, fits), RVI_WARN_SUCCESS);
    EXPECT_EQ(con_->nls_formats[0], fits);
    const dfm* before = model_of(con_, 0);
    const int64_t gen = rvi_dtfmt_set_gen(&con_->dtfmt);

    // text, length passed, why
    struct Row {
        std::string text;
        int32_t len;
        const char* why;
    } rows[] = {
        {"YYYY\"" + std::string(70, 'a') + "\"", 76, "one byte past the slot"},
        {std::string(255, 'D'), 255, "the largest u8 length of an answer"},
        {"DD", -1, "a negative length"},
    };
    auto unchanged = [&](const char* why) {
        EXPECT_EQ(model_of(con_, 0), before) << why;
        EXPECT_EQ(con_->nls_formats[0], fits) << why;
        EXPECT_EQ(rvi_dtfmt_set_gen(&con_->dtfmt), gen) << why;
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rvi_set_dtfmt_str(0, con_, r.text.c_str(), r.len), RVI_ERR_COMM_MESSAGE) << r.why;
        unchanged(r.why);
    }
    EXPECT_EQ(rvi_set_dtfmt_str(0, con_, nullptr, 3), RVI_ERR_COMM_MESSAGE);
    unchanged("no text behind a length");
}

TEST_F(Dtfmt, OnlyTheGivenLengthOfTheTextIsTaken)
{
    const char text[] = "HH24:MI:SS and more";
    ASSERT_EQ(rvi_set_dtfmt_str(1, con_, text, 10), RVI_WARN_SUCCESS);
    EXPECT_STREQ(con_->nls_formats[2], "HH24:MI:SS");
    EXPECT_EQ(codes(model_of(con_, 1)),
              std::to_string(DFM_HH24) + "," + std::to_string(DFM_MI) + "," + std::to_string(DFM_SS) + ",");
}

TEST_F(Dtfmt, AReaderKeepsItsFormatWhileANewOneIsInstalled)
{
    ASSERT_EQ(set(con_, 2, "YYYY-MM-DD HH24:MI:SS"), RVI_WARN_SUCCESS);
    rvi_dtfmt_ref* held[RVI_DTFMT_KINDS];
    const int64_t gen = rvi_dtfmt_set_take(&con_->dtfmt, held);
    ASSERT_NE(held[2], nullptr);
    EXPECT_EQ(held[0], nullptr);
    const std::string before = codes(held[2]->holder.model);

    ASSERT_EQ(set(con_, 2, "DD.MM.YYYY"), RVI_WARN_SUCCESS);
    EXPECT_GT(rvi_dtfmt_set_gen(&con_->dtfmt), gen);
    EXPECT_NE(con_->dtfmt.cur[2], held[2]);
    // Still whole: its heap belongs to the reference, not to the kind.
    EXPECT_EQ(codes(held[2]->holder.model), before);
    rvi_clear_dtfmt_set(&con_->dtfmt);
    EXPECT_EQ(codes(held[2]->holder.model), before);
    for (rvi_dtfmt_ref* r : held)
        rvi_dtfmt_ref_release(r);
}

TEST_F(Dtfmt, ClearingTheSetDropsEveryModelAndKeepsTheTexts)
{
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k)
        ASSERT_EQ(set(con_, k, "DD"), RVI_WARN_SUCCESS);
    const int64_t gen = rvi_dtfmt_set_gen(&con_->dtfmt);
    rvi_clear_dtfmt_set(&con_->dtfmt);
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k) {
        EXPECT_EQ(model_of(con_, k), nullptr);
        EXPECT_STREQ(con_->nls_formats[k], "DD");
    }
    EXPECT_GT(rvi_dtfmt_set_gen(&con_->dtfmt), gen);
}

TEST_F(Dtfmt, ConnectionsShareTheParseOfOneTextAndGetWhatAParseGives)
{
    rhcon c2 = nullptr;
    ASSERT_EQ(rvi_alloc_con(env_, &c2), RVSQL_SUCCESS);
    auto* other = static_cast<rvi_con*>(c2);
    const char* const texts[] = {"YYYY-MM-DD", "HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS.FF6",
                                 "FXDD \"de\" fmMonth YYYY", "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM"};
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k) {
        ASSERT_EQ(set(con_, k, texts[k]), RVI_WARN_SUCCESS) << texts[k];
        ASSERT_EQ(set(other, k, texts[k]), RVI_WARN_SUCCESS) << texts[k];
        EXPECT_EQ(other->dtfmt.cur[k], con_->dtfmt.cur[k]) << "one parse for both: " << texts[k];
        EXPECT_EQ(dump(model_of(other, k)), parsed_alone(texts[k])) << texts[k];
        EXPECT_STREQ(other->nls_formats[rvi_dtfmt_slot(k)], texts[k]);
    }
    // The same text under another kind shares the parse too; a logout on one connection
    // leaves the other's formats whole.
    ASSERT_EQ(set(other, RVI_DTFMT_TIME, texts[0]), RVI_WARN_SUCCESS);
    EXPECT_EQ(other->dtfmt.cur[RVI_DTFMT_TIME], con_->dtfmt.cur[RVI_DTFMT_DATE]);
    rvi_clear_dtfmt_set(&con_->dtfmt);
    EXPECT_EQ(dump(model_of(other, RVI_DTFMT_TIME)), parsed_alone(texts[0]));
    // An invalid text is refused every time.
    EXPECT_EQ(set(con_, 0, "YYYY YYYY"), RVI_ERR_DATE_STRING);
    EXPECT_EQ(set(other, 0, "YYYY YYYY"), RVI_ERR_DATE_STRING);
    EXPECT_EQ(model_of(other, 0), nullptr);
    EXPECT_EQ(rvi_free_con(c2), RVSQL_SUCCESS);
}

TEST_F(Dtfmt, PlainHhIsParsedAgainWhenTheClockSettingDiffers)
{
    const int32_t keep = global_calc_var.hh_is_hh24;
    global_calc_var.hh_is_hh24 = 0;
    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "HH:MI"), RVI_WARN_SUCCESS);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIME)->first->code, DFM_HH);
    global_calc_var.hh_is_hh24 = 1;
    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "HH:MI"), RVI_WARN_SUCCESS);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIME)->first->code, DFM_HH24);
    global_calc_var.hh_is_hh24 = 0;
    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "HH:MI"), RVI_WARN_SUCCESS);
    EXPECT_EQ(model_of(con_, RVI_DTFMT_TIME)->first->code, DFM_HH);
    global_calc_var.hh_is_hh24 = keep;
}

TEST_F(Dtfmt, AFormatPushedOutOfTheProcessCacheLivesOnWhereItIsHeld)
{
    ASSERT_EQ(set(con_, RVI_DTFMT_DATE, "DD/MM/YYYY"), RVI_WARN_SUCCESS);
    const rvi_dtfmt_ref* held = con_->dtfmt.cur[RVI_DTFMT_DATE];
    const std::string before = dump(held->holder.model);
    // Many more distinct texts than the cache keeps, through another kind.
    for (int i = 0; i < 100; ++i) {
        const std::string t = "YYYY\"" + std::to_string(i) + "\"MM";
        ASSERT_EQ(set(con_, RVI_DTFMT_TIMESTAMP, t), RVI_WARN_SUCCESS) << t;
        ASSERT_EQ(dump(model_of(con_, RVI_DTFMT_TIMESTAMP)), parsed_alone(t.c_str())) << t;
    }
    EXPECT_EQ(con_->dtfmt.cur[RVI_DTFMT_DATE], held);
    EXPECT_EQ(dump(held->holder.model), before);
    // Installed again, the text gives the same model, wherever it now comes from.
    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "DD/MM/YYYY"), RVI_WARN_SUCCESS);
    EXPECT_EQ(dump(model_of(con_, RVI_DTFMT_TIME)), before);
}

TEST(DtfmtHolder, ParsingAnEmptyTextLeavesTheHolderAsItIs)
{
    rvi_dtfmt h;
    rvi_init_dtfmt(&h);
    EXPECT_EQ(rvi_parse_dtfmt("", &h), 0);
    EXPECT_EQ(h.heap, nullptr) << "no heap for nothing";
    ASSERT_EQ(rvi_parse_dtfmt("YYYY-MM-DD", &h), RVI_WARN_SUCCESS);
    const dfm* m = h.model;
    void* mark = h.mark;
    EXPECT_EQ(rvi_parse_dtfmt("", &h), 0);
    EXPECT_EQ(h.model, m);
    EXPECT_EQ(rvi_parse_dtfmt("MM MM", &h), RVI_ERR_DATE_STRING);
    EXPECT_EQ(h.model, nullptr);
    EXPECT_EQ(h.mark, mark) << "the heap is rewound, not replaced";
    ASSERT_EQ(rvi_parse_dtfmt("HH24", &h), RVI_WARN_SUCCESS);
    EXPECT_EQ(h.model->first->code, DFM_HH24);
    rvi_deinit_dtfmt(&h);
    EXPECT_EQ(h.heap, nullptr);
}

} // namespace

}  // namespace rvi_t_dtfmt_test
