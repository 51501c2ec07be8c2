// The README's table of every record column against the metric catalogue:
// one row per column of every group, in group and column order, with the
// group's label and the column's title as the header records print them.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/TraceTexts.h"
#include "ZEMACommon/sampling/MetricCatalogue.h"

namespace {

namespace text = zema::text;

struct Column {
  int group;
  int column;
  std::string title;
};

std::string groupLabel(int group) {
  const text::GroupLabelParts& parts = text::kGroupLabels[group - 1];
  return std::string(text::kLabelStart) + std::string(parts.family) + std::string(parts.word);
}

// Every value column, from the catalogue and the start-time column, sorted
// by group and column.
std::vector<Column> catalogueColumns() {
  std::vector<Column> columns;
#define ZEMA_COLLECT_COLUMN(name, source, field, conversion, kind, group, column, title, other) \
  if ((group) != 0) columns.push_back({group, column, title});
  ZEMA_METRIC_CATALOGUE(ZEMA_COLLECT_COLUMN)
#undef ZEMA_COLLECT_COLUMN
  columns.push_back({text::kStartTimeGroup, text::kStartTimeColumn, std::string(text::kStartTimeTitle)});
  std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
    return a.group != b.group ? a.group < b.group : a.column < b.column;
  });
  return columns;
}

// The cells of a Markdown table row, trimmed.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> result;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      const std::size_t first = cell.find_first_not_of(' ');
      const std::size_t last = cell.find_last_not_of(' ');
      result.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return result;
}

// The data rows between the table's markers.
std::vector<std::string> readmeRows() {
  std::ifstream in(ZEMA_README);
  EXPECT_TRUE(in) << "cannot read " << ZEMA_README;
  std::vector<std::string> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<!-- columns: begin", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- columns: end", 0) == 0) {
      inside = false;
    } else if (inside && line.rfind("| `", 0) == 0) {
      rows.push_back(line);
    }
  }
  return rows;
}

TEST(ReadmeColumns, OneRowPerColumnWithLabelTitleUnitAndBothSources) {
  const std::vector<Column> columns = catalogueColumns();
  const std::vector<std::string> rows = readmeRows();
  ASSERT_EQ(rows.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const std::vector<std::string> row = cells(rows[i]);
    ASSERT_EQ(row.size(), 7u) << rows[i];
    EXPECT_EQ(row[0], "`" + groupLabel(c.group) + "`") << rows[i];
    EXPECT_EQ(row[1], std::to_string(c.column)) << rows[i];
    EXPECT_EQ(row[2], "`" + c.title + "`") << rows[i];
    EXPECT_TRUE(row[4] == "process" || row[4] == "machine") << rows[i];
    for (const std::string& cell : row) {
      EXPECT_FALSE(cell.empty()) << rows[i];
    }
  }
}

}  // namespace
