// The conversion context: what it takes from the connection, the per-row refresh of its
// format copies, its life across a format installed meanwhile, and the language settings
// of a model copy.

#include "conv/rvi_dttext.h"
#include "conv/rvi_zone.h"
#include "rvi/rvi_zone.h"

#include "con_fixture.h"

#include <string>

namespace rvi_t_zone_test { // own names: the test programs are unity builds

namespace {

using Zone = rvitest::ConFixture;

int32_t set(rvi_con* c, int32_t kind, const std::string& text)
{
    return rvi_set_dtfmt_str(kind, c, text.data(), static_cast<int32_t>(text.size()));
}

TEST_F(Zone, AContextCarriesTheConnectionsSettings)
{
    con_->svc_set.tz = 480;
    con_->db_tz = -300;
    con_->cnvt.client_code = 1;
    con_->svc_set.chr_trunc = 1;
    con_->svc_set.chr_chk = 1;
    con_->attr_12422 = 0;
    con_->attr_12424 = 1;
    con_->fnum2char_mode = 1;
    con_->proto_level = 9;
    con_->rowid_layout.max_epno = 0xFFFE;
    con_->rowid_layout.max_node = 7;
    con_->rowid_layout.node_bits = 3;
    con_->rowid_layout.row_bits = 48;
    ASSERT_EQ(set(con_, RVI_DTFMT_DATE, "YYYY-MM-DD"), RVI_WARN_SUCCESS);

    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con_);
    EXPECT_EQ(ctx.cnvt, &con_->cnvt);
    EXPECT_EQ(ctx.sess_tz, 480);
    EXPECT_EQ(ctx.db_tz, -300);
    EXPECT_EQ(ctx.client_code, 1);
    EXPECT_EQ(ctx.obj_desc, nullptr);
    EXPECT_EQ(ctx.cur_svr, -1);
    EXPECT_EQ(ctx.chr_trunc, 1);
    EXPECT_EQ(ctx.chr_chk, 1);
    EXPECT_EQ(ctx.term, 1);
    EXPECT_EQ(ctx.blank_cut, 0);
    EXPECT_EQ(ctx.bin_hex, 1);
    EXPECT_EQ(ctx.fnum2char_mode, 1);
    EXPECT_EQ(ctx.proto_level, 9);
    EXPECT_EQ(ctx.max_epno, 0xFFFE);
    EXPECT_EQ(ctx.max_node, 7);
    EXPECT_EQ(ctx.node_bits, 3);
    EXPECT_EQ(ctx.row_bits, 48);
    // Only the date kind has a model; the time kind's flag is 0.
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_DATE].present, 1);
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_DATE].model.first->code, DFM_YYYY);
    for (int k : {RVI_DTFMT_TIME, RVI_DTFMT_TIMESTAMP, RVI_DTFMT_TIMESTAMP_TZ, RVI_DTFMT_TIME_TZ})
        EXPECT_EQ(ctx.fmt[k].present, 0) << k;
    rvi_deinit_zone_info(&ctx);
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_DATE].present, 0);
}

TEST_F(Zone, ConvertersChangeTheCopyNotTheInstalledModel)
{
    ASSERT_EQ(set(con_, RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS.FF"), RVI_WARN_SUCCESS);
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con_);
    rvi_set_dfm_info(&ctx.fmt[RVI_DTFMT_TIMESTAMP].model, 1, 3, 6);
    const dfm* installed = con_->dtfmt.cur[RVI_DTFMT_TIMESTAMP]->holder.model;
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_TIMESTAMP].model.msec, 6);
    EXPECT_EQ(installed->msec, DFM_PREC_NONE) << "another thread's context reads the installed model";
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_TIMESTAMP].model.first, installed->first) << "the element list is shared";
    rvi_deinit_zone_info(&ctx);
}

TEST_F(Zone, RefreshRetakesTheFormatsOnlyWhenTheConnectionChangedThem)
{
    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "HH24:MI:SS"), RVI_WARN_SUCCESS);
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con_);
    const rvi_dtfmt_ref* first = ctx.fmt_ref[RVI_DTFMT_TIME];
    ctx.cur_svr = 1; // a caller's own value survives a refresh
    rvi_refresh_zone_info(&ctx, con_);
    EXPECT_EQ(ctx.fmt_ref[RVI_DTFMT_TIME], first) << "nothing changed: nothing taken again";

    ASSERT_EQ(set(con_, RVI_DTFMT_TIME, "HH12 AM"), RVI_WARN_SUCCESS);
    rvi_refresh_zone_info(&ctx, con_);
    EXPECT_NE(ctx.fmt_ref[RVI_DTFMT_TIME], first);
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_TIME].model.first->code, DFM_HH12);
    EXPECT_EQ(ctx.cur_svr, 1);

    rvi_clear_dtfmt_set(&con_->dtfmt); // logout
    rvi_refresh_zone_info(&ctx, con_);
    EXPECT_EQ(ctx.fmt[RVI_DTFMT_TIME].present, 0);
    rvi_deinit_zone_info(&ctx);
}

TEST_F(Zone, AContextKeepsFormattingWithItsFormatAfterAnotherIsInstalled)
{
    con_->cnvt.date_lang = 1;
    ASSERT_EQ(set(con_, RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS.FF"), RVI_WARN_SUCCESS);
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con_);
    // An execute answer on another statement installs a new timestamp format and the old
    // holder loses the connection's reference; this context still reads it.
    ASSERT_EQ(set(con_, RVI_DTFMT_TIMESTAMP, "DD.MM.YYYY"), RVI_WARN_SUCCESS);
    rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con_, "", 0);
    const rvi_timestamp ts = {2024, 1, 5, 7, 8, 9, 123456789};
    char text[RVI_DT_TEXT_MAX];
    EXPECT_EQ(rvi_ctimestamp_to_char(&ts, &ctx, text), RVI_WARN_SUCCESS);
    EXPECT_STREQ(text, "2024-01-05 07:08:09.123456");
    rvi_deinit_zone_info(&ctx);
}

TEST_F(Zone, AContextMayOutliveItsConnectionsFormats)
{
    ASSERT_EQ(set(con_, RVI_DTFMT_DATE, "YYYY/MM/DD"), RVI_WARN_SUCCESS);
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con_);
    EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
    con_ = nullptr;
    const rvi_date d = {2024, 1, 5};
    char text[RVI_DT_TEXT_MAX];
    // Only the format copy is read here: the code-page record went with the connection.
    ASSERT_EQ(ctx.fmt[RVI_DTFMT_DATE].present, 1);
    EXPECT_EQ(rvi_dfm_date_char_get(&d, &ctx.fmt[RVI_DTFMT_DATE].model, text), 0);
    EXPECT_STREQ(text, "2024/01/05");
    rvi_deinit_zone_info(&ctx);
}

TEST(ZoneCharset, NameCharacterSetsOfCodePages)
{
    // code page, character set of the month and day names
    const int32_t rows[][2] = {{1, 1}, {3, 1000}, {6, 2}, {2, 0}, {10, 0}, {12, 0}, {0, 0}, {-1, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(rvi_cnvt_charset_to_dbcharset(r[0]), r[1]) << r[0];
}

TEST(ZoneCharset, ModelInfoSetsLanguageCharsetAndDigitsUnlessNone)
{
    dfm m = {};
    m.msec = 3;
    rvi_set_dfm_info(&m, 1, 3, -1);
    EXPECT_EQ(m.lang, 1u);
    EXPECT_EQ(m.db_charset, 1000u);
    EXPECT_EQ(m.msec, 3) << "-1 leaves the digits alone";
    rvi_set_dfm_info(&m, 2, 6, 0);
    EXPECT_EQ(m.lang, 0u) << "language 2 has the native names";
    EXPECT_EQ(m.db_charset, 2u);
    EXPECT_EQ(m.msec, 0);
}

} // namespace

}  // namespace rvi_t_zone_test
