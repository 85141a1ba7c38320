// The compiled-in constant tables against the reference text file, value for value, plus the
// handful of entries whose values are quoted independently of that file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_grid.h"
#include "codec/dtx/sid_maps.h"
#include "codec/encoder/analysis_window.h"

namespace g729 {
namespace {

// One section's numbers in file order, flattened row by row: value i belongs to row i / cols,
// column i % cols. The declared shape is kept apart from the values, so the two can disagree until
// checked.
struct text_table {
    int rows = 0;
    int cols = 0;
    std::vector<double> values;
};

// Sections are keyed by header name. Problems are held as text, because the parser runs in suite
// setup and FileIsWellFormed turns them into failures later.
struct table_file {
    std::map<std::string, text_table> tables;
    std::vector<std::string> problems;
};

// Parses "# NAME ROWSxCOLS" headers followed by ROWS lines of COLS numbers; any other "#" line is
// a comment. Shape errors are collected rather than asserted, so that one bad section does not
// hide the comparison of the others.
table_file read_tables(std::ifstream& in)
{
    table_file file;
    std::string line;
    std::string current;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        const std::string where = " (line " + std::to_string(line_number) + ")";
        if (line.empty()) {
            continue;
        }
        // Four conversions are attempted and exactly three must succeed: the last one catches text
        // after the shape. "# grid 51x1" gives 3 and opens a section, while "# grid 51x1 note"
        // gives 4 and passes as a comment. The width 63 leaves room for the terminator in name.
        if (line[0] == '#') {
            char name[64];
            int rows = 0;
            int cols = 0;
            char tail = 0;
            if (std::sscanf(line.c_str(), "# %63s %dx%d%c", name, &rows, &cols, &tail) == 3) {
                current = name;
                // A repeated name is reported, then the new header replaces the earlier section
                // with an empty one, so values from the two do not run together.
                if (file.tables.count(current) != 0) {
                    file.problems.push_back("duplicate section " + current + where);
                }
                file.tables[current] = text_table{rows, cols, {}};
            }
            continue;
        }
        // Without a section there is no column count to check against, so the line is dropped
        // after being reported.
        if (current.empty()) {
            file.problems.push_back("numbers before any section header" + where);
            continue;
        }
        text_table& table = file.tables[current];
        std::istringstream fields(line);
        std::string token;
        int count = 0;
        while (fields >> token) {
            char* end = nullptr;
            const double value = std::strtod(token.c_str(), &end);
            // A token counts as a number only if strtod consumed all of it, so "0.5x" is reported.
            // The value is still stored, which keeps later values at their proper row and column.
            if (*end != '\0') {
                file.problems.push_back("bad number '" + token + "'" + where);
            }
            table.values.push_back(value);
            ++count;
        }
        // Checks one line's width. A line holding only blanks is not empty, so it reaches this
        // point and is reported as 0 numbers.
        if (count != table.cols) {
            file.problems.push_back(current + ": " + std::to_string(count) + " numbers on a line" + where);
        }
    }
    // The row count can only be judged once the whole file is read. This finds missing or extra
    // lines that the width check passes: a 2x10 section with one full line has 10 values, not 20.
    for (const auto& [name, table] : file.tables) {
        if (table.values.size() != static_cast<std::size_t>(table.rows * table.cols)) {
            file.problems.push_back(name + ": " + std::to_string(table.values.size()) + " values for a " +
                                    std::to_string(table.rows) + "x" + std::to_string(table.cols) + " section");
        }
    }
    return file;
}

// Widens integer and floating-point tables to one type for comparison. The pointer must lead to
// count contiguous elements; callers pass a multidimensional array's first element and its total
// size.
template <typename T>
std::vector<double> flatten(const T* values, std::size_t count)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<double>(values[i]));
    }
    return out;
}

// Reads the file once for the suite and shares the result through static members. The tests only
// read it, so their order does not matter.
class ReferenceTables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(G729_TABLES_FILE);
        present = static_cast<bool>(in);
        if (present) {
            file = read_tables(in);
        }
    }

    // Setup of the suite only records whether the file opened; the skip is issued here, so it
    // applies to each test of the fixture.
    void SetUp() override
    {
        if (!present) {
            GTEST_SKIP() << "reference table file not found: " << G729_TABLES_FILE;
        }
    }

    // Compares one section with a compiled table, shape first, so that the value loop can index
    // both vectors. The ASSERT macros return from this helper, not from the calling test, so a
    // later call in the same test still runs.
    static void expect_same(const std::string& section, int rows, int cols, const std::vector<double>& compiled)
    {
        const auto found = file.tables.find(section);
        ASSERT_NE(found, file.tables.end()) << "section missing from the file: " << section;
        const text_table& table = found->second;
        ASSERT_EQ(table.rows, rows) << section;
        ASSERT_EQ(table.cols, cols) << section;
        ASSERT_EQ(table.values.size(), compiled.size()) << section;
        int mismatches = 0;
        for (std::size_t i = 0; i < compiled.size(); ++i) {
            // Equality is exact: the file's decimal and the compiled constant must arrive at the
            // same double, with no tolerance to hide a changed digit.
            if (compiled[i] != table.values[i]) {
                ++mismatches;
                ADD_FAILURE() << section << " row " << i / cols << " column " << i % cols << ": compiled "
                              << compiled[i] << ", file " << table.values[i];
            }
            // Keeps a table that differs throughout from flooding the log.
            if (mismatches > 10) {
                FAIL() << section << ": stopping after 10 mismatches";
            }
        }
    }

    static inline bool present = false;
    static inline table_file file;
};

TEST_F(ReferenceTables, FileIsWellFormed)
{
    for (const std::string& problem : file.problems) {
        ADD_FAILURE() << problem;
    }
}

TEST_F(ReferenceTables, Stage1Codebook)
{
    expect_same("lspcb1", lsf_stage1_size, 10, flatten(&lsf_stage1_codebook[0][0], lsf_stage1_size * 10));
}

TEST_F(ReferenceTables, Stage2Codebook)
{
    expect_same("lspcb2", lsf_stage2_size, 10, flatten(&lsf_stage2_codebook[0][0], lsf_stage2_size * 10));
}

// The file lists fg[0][0..3] then fg[1][0..3], which is the compiled array's own memory order.
TEST_F(ReferenceTables, MaPredictor)
{
    // A reported row is p * ma_predictor_order + k, so with four rows per predictor row 5 means
    // ma_predictor[1][1].
    expect_same("fg", 2 * ma_predictor_order, 10, flatten(&ma_predictor[0][0][0], 2 * ma_predictor_order * 10));
}

TEST_F(ReferenceTables, MaPredictorSums)
{
    expect_same("fg_sum", 2, 10, flatten(&ma_predictor_sum[0][0], 20));
    expect_same("fg_sum_inv", 2, 10, flatten(&ma_predictor_sum_inv[0][0], 20));
}

TEST_F(ReferenceTables, SidMaps)
{
    expect_same("PtrTab_1", 1, 32, flatten(&sid_stage1_map[0], 32));
    expect_same("PtrTab_2", 2, 16, flatten(&sid_stage2_map[0][0], 32));
}

TEST_F(ReferenceTables, AnalysisWindow)
{
    // The window is one-dimensional but listed ten samples to a line, so a reported row r and
    // column c mean sample 10 * r + c; row 20, column 0 is sample 200.
    expect_same("hamwindow", 24, 10, flatten(&analysis_window[0], analysis_window_length));
}

TEST_F(ReferenceTables, LspGrid)
{
    expect_same("grid", lsp_grid_points, 1, flatten(&lsp_grid[0], lsp_grid_points));
}

// ---- values quoted independently of the file ------------------------------------------------

TEST(QuotedTableValues, LsfCodebooksAndPredictor)
{
    // These tests do not use the fixture, so they run even when the reference file is missing.
    EXPECT_EQ(lsf_stage1_codebook[0][0], 0.1814);
    EXPECT_EQ(lsf_stage1_codebook[0][1], 0.2647);
    EXPECT_EQ(lsf_stage1_codebook[0][2], 0.4580);
    EXPECT_EQ(lsf_stage1_codebook[0][3], 1.1077);
    EXPECT_EQ(lsf_stage2_codebook[0][0], -0.0532);
    EXPECT_EQ(lsf_stage2_codebook[0][1], -0.0995);
    EXPECT_EQ(lsf_stage2_codebook[0][2], -0.0906);
    EXPECT_EQ(ma_predictor[0][0][0], 0.257);
    EXPECT_EQ(ma_predictor[0][0][1], 0.278);
    EXPECT_EQ(ma_predictor[0][0][2], 0.28);
    EXPECT_EQ(ma_predictor_sum[0][0], 0.2380000054836);
    EXPECT_EQ(ma_predictor_sum[1][0], 0.4451000094414);
    EXPECT_EQ(ma_predictor_sum_inv[0][0], 4.2016806602478);
    EXPECT_EQ(ma_predictor_sum_inv[1][0], 2.2466859817505);
}

TEST(QuotedTableValues, StartVectors)
{
    // The lsf values are (j + 1) * pi / 11 rounded to six decimals, and lsp holds their cosines to
    // four: cos(0.285599) gives 0.9595. The equal spacing makes lsp antisymmetric about its
    // middle.
    const double lsf[10] = {0.285599, 0.571199, 0.856798, 1.142397, 1.427997,
                            1.713596, 1.999195, 2.284795, 2.570394, 2.855993};
    const double lsp[10] = {0.9595, 0.8413, 0.6549, 0.4154, 0.1423, -0.1423, -0.4154, -0.6549, -0.8413, -0.9595};
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(initial_lsf[j], lsf[j]) << j;
        EXPECT_EQ(initial_lsp[j], lsp[j]) << j;
    }
}

TEST(QuotedTableValues, WindowAndGrid)
{
    EXPECT_EQ(analysis_window[0], 0.08);
    EXPECT_EQ(analysis_window[200], 1.0);
    EXPECT_EQ(analysis_window[239], 0.02963307);
    EXPECT_EQ(lsp_grid[0], 0.9997559);
    EXPECT_EQ(lsp_grid[25], 0.0);
    EXPECT_EQ(lsp_grid[50], -0.9997559);
}

// ---- properties the algorithms rely on ------------------------------------------------------

TEST(TableProperties, Stage1RowsIncrease)
{
    for (int r = 0; r < lsf_stage1_size; ++r) {
        for (int j = 1; j < 10; ++j) {
            EXPECT_LT(lsf_stage1_codebook[r][j - 1], lsf_stage1_codebook[r][j]) << r << " " << j;
        }
    }
}

TEST(TableProperties, GridDecreasesSymmetrically)
{
    // Starting at 1 still covers both ends, since the last j pairs with index 0. The middle point
    // pairs with itself, so only zero can pass there.
    for (int j = 1; j < lsp_grid_points; ++j) {
        EXPECT_LT(lsp_grid[j], lsp_grid[j - 1]) << j;
        EXPECT_EQ(lsp_grid[j], -lsp_grid[lsp_grid_points - 1 - j]) << j;
    }
}

// The sums are tabulated in single precision, so they agree with the coefficients only that far.
TEST(TableProperties, PredictorSumsMatchCoefficients)
{
    // The tabulated sum is what the predictor leaves over, one minus its coefficients. For p = 0,
    // j = 0 it is about 0.238, so the coefficients add up to about 0.762 and the inverse is about
    // 4.2017.
    for (int p = 0; p < 2; ++p) {
        for (int j = 0; j < 10; ++j) {
            double sum = 0.0;
            for (int k = 0; k < ma_predictor_order; ++k) {
                sum += ma_predictor[p][k][j];
            }
            EXPECT_NEAR(ma_predictor_sum[p][j], 1.0 - sum, 1e-6) << p << " " << j;
            EXPECT_NEAR(ma_predictor_sum[p][j] * ma_predictor_sum_inv[p][j], 1.0, 1e-6) << p << " " << j;
        }
    }
}

TEST(TableProperties, SidMapsSelectExistingRows)
{
    // The entries serve as codebook row indices, so a value outside these bounds would read past
    // the table.
    for (const int row : sid_stage1_map) {
        EXPECT_GE(row, 0);
        EXPECT_LT(row, lsf_stage1_size);
    }
    for (const auto& half : sid_stage2_map) {
        for (const int row : half) {
            EXPECT_GE(row, 0);
            EXPECT_LT(row, lsf_stage2_size);
        }
    }
}

TEST(TableProperties, WindowRisesThenFalls)
{
    // Sample 200 is the single peak: this loop ends with the step from 199 to 200, and the next
    // starts with the step down to 201. Equal neighbours fail in both.
    for (int i = 1; i <= 200; ++i) {
        EXPECT_LT(analysis_window[i - 1], analysis_window[i]) << i;
    }
    for (int i = 201; i < analysis_window_length; ++i) {
        EXPECT_LT(analysis_window[i], analysis_window[i - 1]) << i;
    }
}

}  // namespace
}  // namespace g729
