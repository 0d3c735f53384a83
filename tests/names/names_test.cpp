// Runs the by-name tables: every exported name that the documentation gives
// an argument list, called from C as an application declares it.  The rows
// live in the names_sNN.c files, one per subsystem, each registering its
// table before main runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/names_rows.h"

namespace rvi_t_names_test {

struct Row {
  std::string table;
  const names_row* row;
};

std::vector<Row>& registry() {
  static std::vector<Row> rows;
  return rows;
}

class ByName : public ::testing::TestWithParam<Row> {};

TEST_P(ByName, DocumentedCallGivesDocumentedResult) {
  const Row& r = GetParam();
  const char* why = r.row->run();
  EXPECT_EQ(why, nullptr) << r.row->name << ": " << (why ? why : "");
}

// The generator runs when GoogleTest starts, after every table registered.
INSTANTIATE_TEST_SUITE_P(Names, ByName, ::testing::ValuesIn(registry()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return info.param.table + "_" + info.param.row->name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ByName);

}  // namespace rvi_t_names_test

extern "C" void names_register(const char* table, const names_row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) rvi_t_names_test::registry().push_back({table, &rows[i]});
}
