/*
 * Runs the feedthrough checks on designs built as DEF text and compares results, reports and
 * viewer data with exact values. Data goes from parse() through run_def_checks to a DefCheckRun,
 * which the text, JSON, CSV and viewer writers read. A run keeps views into its designs, so they
 * must outlive it. The same work can be done in stages, in the order start_def_checks,
 * run_placement_checks, run_routed_checks. The large generated designs near the end hold the
 * output to the same bytes on different numbers of threads.
 */
#include "checks/def_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "readers/def_parser.h"
#include "viewer/viewer_data.h"

namespace tavrin {
namespace {

using testing::HasSubstr;

// The default die is 2000 by 1500 um at 1000 units per micron. The die matters even to tests that
// do not mention it, because the close-pair limit depends on its shorter side: here 10 % is 150
// um.
DefFile parse(std::string_view body,
              std::string_view die = "( 0 0 ) ( 2000000 1500000 )",
              int units = 1000) {
  return parse_def_text("DESIGN t ;\nUNITS DISTANCE MICRONS " + std::to_string(units) +
                            " ;\nDIEAREA " + std::string(die) + " ;\n" +
                            std::string(body),
                        "t.def");
}

// Pins "<id>_in" at (0, 0) and "<id>_out" at (dist, 0) for each (id, dist).
std::string pair_pins(std::initializer_list<std::pair<const char*, long long>> pairs) {
  std::string text = "PINS 1 ;\n";
  for (const auto& [id, dist] : pairs) {
    text += "- " + std::string(id) + "_in + NET " + id +
            "_h0 + DIRECTION INPUT + PLACED ( 0 0 ) N ;\n";
    // Both pins have y = 0, so dist is the full Manhattan distance of the pair and the ideal
    // length for the deviation check. A dist of 0 puts the two pins on one spot.
    text += "- " + std::string(id) + "_out + NET " + id +
            "_h0 + DIRECTION OUTPUT + PLACED ( " + std::to_string(dist) + " 0 ) N ;\n";
  }
  return text + "END PINS\n";
}

// With routed set, one model plays both parts, so the placement checks and the routing checks see
// the same pins and nets. Otherwise the routing checks get no model and are skipped.
DefCheckRun run_all(const DefFile& d, bool routed, const DefCheckOptions& options = {}) {
  return run_def_checks(d, routed ? &d : nullptr, nullptr, options);
}
// A run views into its design: a temporary design would leave it dangling.
DefCheckRun run_all(DefFile&& d,
                    bool routed,
                    const DefCheckOptions& options = {}) = delete;

TEST(DefChecksTest, ClosePairLimitsAndRules) {
  // 1000 x 200 um die: 10 % of 200 um is 20 um; the absolute 100 um rule dominates.
  const DefFile d = parse(pair_pins({{"a", 50000}, {"b", 100000}, {"c", 10000}}),
                          "( 0 0 ) ( 1000000 200000 )");
  const DefCheckRun run = run_all(d, false);
  EXPECT_DOUBLE_EQ(run.close.limits.pct_limit_um, 20.0);
  EXPECT_EQ(run.close.limits.abs_limit_um, 100.0);
  // The larger of the two limits applies: max(20, 100) = 100 um.
  EXPECT_EQ(run.close.limits.effective_limit_um, 100.0);
  ASSERT_EQ(run.close.results.size(), 3u);
  const ClosePairResult& a = run.close.results[0];
  EXPECT_EQ(a.dist_dbu, 50000);
  EXPECT_EQ(a.dist_um, 50.0);
  // At 50 um pair a is under the absolute 100 um but not under the 20 um share of the die, so one
  // rule trips without the other. Pair c at 10 um is under both.
  EXPECT_TRUE(a.violated && a.tripped_abs_rule && !a.tripped_pct_rule);
  EXPECT_FALSE(run.close.results[1].violated);  // exactly at the limit
  EXPECT_TRUE(run.close.results[2].tripped_pct_rule &&
              run.close.results[2].tripped_abs_rule);
}

TEST(DefChecksTest, CensusCountsCellsAndDistinctRelays) {
  const DefFile d = parse(
      "COMPONENTS 1 ;\n- r1 DFFX1 + PLACED ( 0 0 ) N ;\n- r2 BUFX1 + PLACED ( 0 0 ) N ;\n"
      "- u3 SDFFX2 + PLACED ( 0 0 ) N ;\n- u4 BUFX1 + PLACED ( 0 0 ) N ;\nEND "
      "COMPONENTS\n" +
      pair_pins({{"a", 1}, {"b", 1}}) +
      "NETS 1 ;\n- a_h0 ( PIN a_in ) ( r1 D ) ;\n- a_h1 ( r1 Q ) ( r2 A ) ( ghost A ) ;\n"
      "- b_h0 ( PIN b_in ) ( r2 A ) ;\nEND NETS\n");
  // Relay cells are counted once for the whole design, although r2 lies on hops of both a and b.
  // "ghost" has no component record, so it is no flop and falls among the combinational relays: 3
  // relays less 1 flop gives 2. The standard cell counts come from the component list instead, so
  // u3 and u4 count there without being on any hop.
  const Census c = run_all(d, false).census;
  EXPECT_EQ(c.n_feedthroughs, 2);
  EXPECT_EQ(c.n_stdcells_total, 4);
  EXPECT_EQ(c.n_stdcells_flop, 2);
  EXPECT_EQ(c.n_stdcells_combo, 2);
  EXPECT_EQ(c.n_relay_cells, 3);  // r1, r2 (shared), ghost
  EXPECT_EQ(c.n_repeater_flops, 1);
  EXPECT_EQ(c.n_relay_combo, 2);
  EXPECT_THAT(c.by_type,
              testing::ElementsAre(testing::Pair("BUFX1", 2), testing::Pair("DFFX1", 1),
                                   testing::Pair("SDFFX2", 1)));
}

TEST(DefChecksTest, RoutingDeviationCases) {
  const DefFile d =
      parse(pair_pins({{"none", 1000}, {"same", 0}, {"samer", 0}, {"long", 1000}}) +
            "NETS 1 ;\n- none_h0 ( PIN none_in ) ;\n- none_h1 ( a b ) ;\n"
            "- samer_h0 ( PIN samer_in ) + ROUTED M2 ( 0 0 ) ( 10 0 ) NEW M2 ( 10 0 ) ( "
            "0 0 ) ;\n"
            "- long_h0 ( PIN long_in ) + ROUTED M2 ( 0 0 ) ( 1200 0 ) ;\nEND NETS\n");
  const DefCheckRun run = run_all(d, true);
  ASSERT_EQ(run.deviation.results.size(), 4u);
  // Results come in id order, not in the order of the pins: long, none, same, samer. Routed 1200
  // against an ideal 1000 is (1200 - 1000) / 1000 = 20 %.
  const DeviationResult& long_ft = run.deviation.results[0];
  EXPECT_EQ(long_ft.actual_dbu, 1200);
  EXPECT_DOUBLE_EQ(long_ft.deviation_pct, 20.0);
  EXPECT_TRUE(long_ft.violated);
  const DeviationResult& none = run.deviation.results[1];
  // Nothing is routed, so the length is 0 against 1000, or -100 %. Being shorter than ideal is no
  // violation; the two hops without routing are reported as a count instead.
  EXPECT_EQ(none.deviation_pct, -100.0);
  EXPECT_EQ(none.n_unrouted_hops, 2);
  EXPECT_FALSE(none.violated);
  EXPECT_EQ(run.deviation.results[2].deviation_pct, 0.0);  // same spot, no routing
  // Out and back makes 20 units of wire over an ideal length of 0. The division has no finite
  // result, so the deviation is set to infinity and counts as a violation, while 0 over 0 in the
  // case above is 0 %.
  EXPECT_EQ(run.deviation.results[3].deviation_pct,
            std::numeric_limits<double>::infinity());
  EXPECT_TRUE(run.deviation.results[3].violated);
}

struct ReversalCase {
  const char* name;
  std::vector<RouteSeg> route;
  std::vector<Reversal> expected;
  // GoogleTest finds this function through the type of its argument and prints the case name
  // instead of the contents of the struct.
  friend void PrintTo(const ReversalCase& c, std::ostream* os) { *os << c.name; }
};

// An expected reversal holds the index of the first of two neighbouring segments, the layer, the
// start, turn and end points, both lengths and the waste. Waste is twice the shorter length: 100
// out and 60 back gives 2 * 60 = 120. Only direct neighbours are compared, so in ZeroLengthBetween
// the empty segment hides the turn, and a middle segment can belong to two reversals, as in
// Zigzag. Diagonal segments are not reported even when they retrace exactly.
const std::vector<ReversalCase> REVERSAL_CASES = {
    {"PartialRetrace",
     {{"M2", {0, 0}, {100, 0}}, {"M2", {100, 0}, {40, 0}}},
     {{0, "M2", {0, 0}, {100, 0}, {40, 0}, 100, 60, 120}}},
    {"LayerChange", {{"M2", {0, 0}, {100, 0}}, {"M3", {100, 0}, {40, 0}}}, {}},
    {"NotConnected", {{"M2", {0, 0}, {100, 0}}, {"M2", {100, 5}, {40, 5}}}, {}},
    {"ZeroLengthBetween",
     {{"M2", {0, 0}, {100, 0}}, {"M2", {100, 0}, {100, 0}}, {"M2", {100, 0}, {0, 0}}},
     {}},
    {"LShape", {{"M2", {0, 0}, {100, 0}}, {"M2", {100, 0}, {100, 50}}}, {}},
    {"Overshoot",
     {{"M2", {0, 0}, {0, 10}}, {"M2", {0, 10}, {0, -50}}},
     {{0, "M2", {0, 0}, {0, 10}, {0, -50}, 10, 60, 20}}},
    {"Zigzag",
     {{"M2", {0, 0}, {10, 0}}, {"M2", {10, 0}, {5, 0}}, {"M2", {5, 0}, {20, 0}}},
     {{0, "M2", {0, 0}, {10, 0}, {5, 0}, 10, 5, 10},
      {1, "M2", {10, 0}, {5, 0}, {20, 0}, 5, 15, 10}}},
    {"Diagonal", {{"M2", {0, 0}, {10, 10}}, {"M2", {10, 10}, {0, 0}}}, {}},
    {"SpecExample",
     {{"M2", {166600, 459000}, {234142, 459000}},
      {"M2", {234142, 459000}, {166600, 459000}}},
     {{0,
       "M2",
       {166600, 459000},
       {234142, 459000},
       {166600, 459000},
       67542,
       67542,
       135084}}},
};

class ReversalFinderTest : public testing::TestWithParam<ReversalCase> {};

TEST_P(ReversalFinderTest, FindsSameLayerReversals) {
  EXPECT_EQ(find_route_backtracks(GetParam().route), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DefChecks,
                         ReversalFinderTest,
                         testing::ValuesIn(REVERSAL_CASES),
                         [](const testing::TestParamInfo<ReversalCase>& info) {
                           // The name becomes part of the test's name, so GoogleTest needs it to
                           // be unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

TEST(DefChecksTest, BacktracksOnEveryNetByName) {
  const DefFile d = parse(
      "NETS 1 ;\n- z ( a b ) + ROUTED M1 ( 0 0 ) ( 10 0 ) NEW M1 ( 10 0 ) ( 0 0 ) ;\n"
      "- ok ( a b ) + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\n"
      "- b ( a b ) + ROUTED M1 ( 0 0 ) ( 0 20 ) NEW M1 ( 0 20 ) ( 0 5 ) ;\nEND NETS\n");
  // This check goes over the nets themselves and needs no pins or feedthroughs. Nets without a
  // reversal are left out, and the rest come sorted by name, so b precedes z although it is
  // written last.
  const std::vector<BacktrackResult> r = check_route_backtracks(d);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].net, "b");
  // Net b runs 20 up and 15 back: the waste is 2 * 15 = 30 and the route 20 + 15 = 35.
  EXPECT_EQ(r[0].wasted_dbu, 30);
  EXPECT_EQ(r[0].route_dbu, 35);
  EXPECT_EQ(r[0].wasted_um, 0.03);
  EXPECT_EQ(r[1].net, "z");
}

TEST(DefChecksTest, PyFloatAppendMatchesPyFloatRepr) {
  std::mt19937_64 rng(7);
  // These values sit where the notation changes. Python's repr uses an exponent below 0.0001 and
  // from 1e16 on, so 1e-05 and 1e16 are written with one, while 0.0001, 1e15 and
  // 9999999999999998.0, the last double before 1e16, are not. Negative zero and the smallest
  // subnormal, 5e-324, are there too.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                1e-05,
                                0.0001,
                                1e16,
                                1e15,
                                123.5,
                                1e22,
                                -2.5,
                                5e-324,
                                1e308,
                                0.6000000000000001,
                                2186.3999999999996,
                                1234567.0,
                                9999999999999998.0};
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  // Random values from tiny to huge supplement the hand-picked ones. The seed is fixed, so a
  // failure can be repeated with the same library.
  for (int i = 0; i < 2000; ++i)
    values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  for (const double v : values) {
    // A fresh string per value, because the function appends to what is already there.
    std::string got;
    append_py_float_repr(got, v);
    ASSERT_EQ(got, py_float_repr(v)) << v;
  }
}

// The pins are 10, 20, 10 and 0 units apart, so c1 to c3 lie 0.01 or 0.02 um apart. Pair z has
// distance 0 and counts as a close pair too, which is why the reports speak of four.
DefFile report_design() {
  // Three close pairs, one deviation of +inf, one reversal.
  return parse(pair_pins({{"c1", 10}, {"c2", 20}, {"c3", 10}, {"z", 0}}) +
               "NETS 1 ;\n- z_h0 ( PIN z_in ) + ROUTED M2 ( 0 0 ) ( 10 0 ) NEW M2 ( 10 0 "
               ") ( 0 0 ) ;\n"
               "END NETS\n");
}

TEST(DefChecksTest, TextReportTruncatesAndSorts) {
  const DefFile d = report_design();
  DefCheckOptions options;
  options.top_n = 2;
  const DefCheckRun run = run_all(d, true, options);
  const std::string text = format_check_sections(run, options);
  // Rows go from the closest pair upwards: z at 0.00, then c1 at 0.01, which comes before c3 at
  // the same distance. With top_n = 2 the remaining 4 - 2 = 2 are only counted.
  EXPECT_THAT(text, HasSubstr("  4 / 4 feedthrough(s) violate the close-pair limit\n"
                              "  [pct+abs] z: 0.00um apart\n"
                              "  [pct+abs] c1: 0.01um apart\n"
                              "  ... and 2 more (see def_checks_report.json/.csv)\n\n"));
  EXPECT_THAT(text,
              HasSubstr("  z: routed 0.02um vs ideal 0.00um (+inf%, 0 relay cell(s): "
                        "0 combo / 0 repeater_flop)\n"));
  // The net runs 10 units out and 10 back, so the waste, 2 * 10 = 20 units or 0.02 um, equals the
  // whole routed length.
  EXPECT_THAT(
      text, HasSubstr("  1 net(s) have at least one same-layer reversal (0.02um of dead "
                      "wire total)\n  z_h0: 1 reversal(s), 0.02um wasted (of 0.02um "
                      "routed)\n"));
  // The limit on rows is read when the text is made, so one run can be formatted again with
  // another value without repeating the checks.
  options.top_n = 0;
  const std::string none = format_check_sections(run, options);
  EXPECT_THAT(none,
              HasSubstr("limit\n  ... and 4 more (see def_checks_report.json/.csv)\n\n"));
}

TEST(DefChecksTest, NegativeTopNShowsNoRowsAndNoMoreLineWithoutViolations) {
  DefCheckOptions options;
  // A negative limit has to act like 0. Used as it is in a subtraction, it would announce 4 + 3 =
  // 7 more rows, and 3 more for a design without violations.
  options.top_n = -3;
  // The runs view into their designs, which must outlive them.
  const DefFile flagged_design = report_design();
  const DefCheckRun flagged = run_all(flagged_design, true, options);
  EXPECT_THAT(format_check_sections(flagged, options),
              HasSubstr("limit\n  ... and 4 more (see def_checks_report.json/.csv)\n\n"));
  const DefFile clean_design = parse("", "( 0 0 ) ( 2000000 1500000 )");
  const DefCheckRun clean = run_all(clean_design, true, options);
  // Not needs no qualifier here, because its argument is a type from the testing namespace, where
  // the compiler then looks as well.
  EXPECT_THAT(format_check_sections(clean, options), Not(HasSubstr("more (see")));
}

TEST(DefChecksTest, TextReportWithoutRoutingOrFeedthroughs) {
  const DefFile d = parse("", "( 0 0 ) ( 2000000 1500000 )");
  const DefCheckOptions options;
  const DefCheckRun run = run_all(d, false);
  const std::string text = format_check_sections(run, options);
  // Here the share of the die governs: 10 % of 1500 um is 150 um, above the absolute 100 um.
  // ClosePairLimitsAndRules has the opposite case.
  EXPECT_THAT(
      text, HasSubstr("CHECK 2 -- Manhattan distance close-pair check (limit: max(10% of "
                      "min die dim = 150.0um, abs 100.0um) = 150.0um)\n"));
  EXPECT_THAT(text, HasSubstr("  0 / 0 feedthrough(s) violate the close-pair limit\n"));
  EXPECT_THAT(text, HasSubstr("  by cell type: \n"));
  // The number of line breaks pins down the whole layout of an empty report, including blank lines
  // that the substring checks would miss.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
  const std::string skipped = "  SKIPPED -- no --routed DEF given\n";
  // The first and the last place of the message must differ, so it appears at least twice: both
  // routing checks have to say that they were skipped.
  EXPECT_NE(text.find(skipped), text.rfind(skipped));
  EXPECT_FALSE(has_violations(run));
}

TEST(DefChecksTest, ReportFilesInfinityAndEmptyTotals) {
  const DefFile d = report_design();
  const DefCheckOptions options;
  const DefCheckRun run = run_all(d, true, options);
  const std::string json = json_report_text(run, options);
  // Infinity is written as a bare word, as Python's json module does. Strict JSON has no such
  // value, so a reader must accept this extension.
  EXPECT_THAT(json, HasSubstr("\"deviation_pct\": Infinity,"));
  EXPECT_THAT(json, HasSubstr("\"total_wasted_um\": 0.02,"));
  EXPECT_EQ(json.back(), '}');
  const std::string csv = csv_report_text(run);
  EXPECT_THAT(csv, HasSubstr("\nrouting_deviation,z,0.020,0.000,inf%,True\n"));
  EXPECT_THAT(csv, HasSubstr("\nroute_backtrack,z_h0,0.020,0.020,1 reversal(s),True\n"));
  // The CSV writes lengths with three decimals, and a close pair has an empty note column, hence
  // the two commas in a row.
  EXPECT_THAT(csv, HasSubstr("\nclose_pair,c2,0.020,150.000,,True\n"));

  const DefFile clean = parse("");
  const DefCheckRun clean_run = run_all(clean, true, options);
  // With nothing to add up the total is written as the integer 0, not as 0.0, and the list closes
  // on the same line.
  EXPECT_THAT(json_report_text(clean_run, options),
              HasSubstr("\"total_wasted_um\": 0,\n    \"results\": []\n"));
  EXPECT_EQ(csv_report_text(clean_run),
            "check,id,metric_um,limit_or_ideal_um,deviation_or_note,violated\n");
}

TEST(DefChecksTest, ViewerDataWithoutRouting) {
  const DefFile d = parse(
      "COMPONENTS 1 ;\n- u1 ODDCELL + PLACED ( 1 2 ) N ;\n- r1 BUFX1 + PLACED ( 3 4 ) N "
      ";\n"
      "END COMPONENTS\n" +
          pair_pins({{"a", 100}}) +
          "NETS 1 ;\n- a_h0 ( PIN a_in ) ( r1 A ) ( gone A ) ;\nEND NETS\n",
      "( 0 0 ) ( 1000 1000 )", 2000);
  const DefCheckOptions options;
  // Cell sizes are in DEF units, 2000 to the micron here. ODDCELL is not in the built-in table and
  // gets the default outline of 800 by 4000, that is 0.4 by 2.0 um.
  const std::string v = viewer_data_text(run_all(d, false, options), options);
  EXPECT_THAT(
      v, HasSubstr("\"components\": [{\"inst\": \"u1\", \"x\": 1, \"y\": 2, \"type\": "
                   "\"ODDCELL\", \"w\": 800.0, \"h\": 4000.0, \"flop\": false}, "));
  // Without a routed model the deviation fields are null rather than 0, so "not checked" cannot be
  // taken for "no deviation". The instance "gone" has no component and is left out of both the
  // relay chain and its counts, unlike in the census, where such a cell counts. BUFX1 is
  // 0.6000000000000001 um wide, and times 2000 this shows as 1200.0000000000002.
  EXPECT_THAT(
      v, HasSubstr("\"deviation_pct\": null, \"dev_violation\": false, \"ideal_um\": "
                   "null, \"actual_um\": null, \"n_relay_cells\": 1, \"n_relay_combo\": "
                   "1, \"n_repeater_flops\": 0, \"n_backtracks\": 0, "
                   "\"backtrack_wasted_um\": 0.0, \"backtrack_violation\": false, "
                   "\"route_pts\": [], \"relay_chain\": [{\"inst\": \"r1\", \"type\": "
                   "\"BUFX1\", \"flop\": false, \"x\": 3, \"y\": 4, \"w\": "
                   "1200.0000000000002, \"h\": 4000.0}]}]"));
  // The viewer data is a single line.
  EXPECT_EQ(v.find('\n'), std::string::npos);
}

TEST(DefChecksTest, ViewerRecordsAreWhatTheViewerFileReadsBackAs) {
  const DefFile d = parse(
      "COMPONENTS 1 ;\n- r1 BUFX1 + PLACED ( 3 4 ) N ;\nEND COMPONENTS\n" +
      pair_pins({{"f", 150}, {"g", 90000}}) +
      "NETS 1 ;\n- f_h0 ( PIN f_in ) ( r1 A ) + ROUTED M3 ( 0 0 ) ( 0 100 ) ( 0 50 ) ;\n"
      "END NETS\n");
  const DefCheckOptions options;
  const DefCheckRun run = run_all(d, true, options);
  const ViewerData records = viewer_data_of(run, options);
  // The records can be had directly or by writing the file and reading it back, and both ways must
  // agree field by field. A field added to one path but not to the other shows up here, as long as
  // the design gives it a value.
  EXPECT_EQ(records, parse_viewer_data(viewer_data_text(run, options)));
  ASSERT_EQ(records.components.size(), 1u);
  ViewerData without_cells = records;
  without_cells.components.clear();
  // With false as the last argument only the component list is dropped; the feedthroughs and their
  // relay chains stay as they were.
  EXPECT_EQ(viewer_data_of(run, options, false), without_cells);
}

// The outline of a placed cell in the viewer file: its LEF macro's SIZE (across it when
// the cell is turned a quarter), else the built-in table, else the default width and, in
// full syntax, the height of the DEF's rows.
TEST(DefChecksTest, ViewerCellOutlinesFromLefRowsOrTable) {
  struct Case {
    std::string name;
    std::string type;
    std::string orient;
    bool with_lef;
    Syntax syntax;
    double w;
    double h;
  };
  // The expected sizes are in DEF units at 2000 per micron. The LEF size 0.76 by 1.4 um gives 1520
  // by 2800, and E and FW swap the two, while FS only mirrors the cell. INVX1 takes 1000 by 2000
  // from the LEF over its table size. BUFX1 keeps the table height of 4000 although the rows are
  // 2800 high, and in subset syntax the rows do not affect the default height.
  const std::vector<Case> cases = {
      {"LefSize", "NAND2_X1", "N", true, Syntax::full, 1520.0, 2800.0},
      {"LefSizeFlipped", "NAND2_X1", "FS", true, Syntax::full, 1520.0, 2800.0},
      {"LefSizeTurned", "NAND2_X1", "E", true, Syntax::full, 2800.0, 1520.0},
      {"LefSizeTurnedFlipped", "NAND2_X1", "FW", true, Syntax::full, 2800.0, 1520.0},
      {"LefOverTable", "INVX1", "N", true, Syntax::full, 1000.0, 2000.0},
      {"LefWithoutSize", "NOSIZE", "N", true, Syntax::full, 800.0, 2800.0},
      {"NotInLefRowHeight", "ODDCELL", "N", true, Syntax::full, 800.0, 2800.0},
      {"RowHeightWithoutLef", "NAND2_X1", "N", false, Syntax::full, 800.0, 2800.0},
      {"TableBeforeRows", "BUFX1", "N", false, Syntax::full, 1200.0000000000002, 4000.0},
      {"DefaultSyntaxKeepsDefault", "NAND2_X1", "N", false, Syntax::subset, 800.0,
       4000.0},
      {"DefaultSyntaxWithLef", "NAND2_X1", "N", true, Syntax::subset, 1520.0, 2800.0},
  };
  LefLibrary lef;
  lef.insert_or_assign({.name = "NAND2_X1",
                        .cell_class = "CORE",
                        .width_um = 0.76,
                        .height_um = 1.4,
                        .has_size = true});
  lef.insert_or_assign({.name = "INVX1",
                        .cell_class = "CORE",
                        .width_um = 0.5,
                        .height_um = 1.0,
                        .has_size = true});
  // This macro is in the library but is given no size, so it must be treated like a cell that the
  // LEF does not know.
  lef.insert_or_assign({.name = "NOSIZE", .cell_class = "COVER"});
  for (const Case& c : cases) {
    // A ROW statement gives no height, so it has to come from the spacing of the rows: 0, 2800 and
    // 5600 lie 2800 apart. This equals the LEF height of NAND2_X1, so it takes RowHeightWithoutLef
    // to show that the rows are used.
    const DefFile d = parse_def_text(
        "DESIGN t ;\nUNITS DISTANCE MICRONS 2000 ;\nDIEAREA ( 0 0 ) ( 90000 90000 ) ;\n"
        "ROW r0 core 0 0 N DO 10 BY 1 STEP 380 0 ;\n"
        "ROW r1 core 0 2800 FS DO 10 BY 1 STEP 380 0 ;\n"
        "ROW r2 core 0 5600 N DO 10 BY 1 STEP 380 0 ;\n"
        "COMPONENTS 1 ;\n- u1 " +
            c.type + " + PLACED ( 0 0 ) " + c.orient + " ;\nEND COMPONENTS\n",
        "t.def", c.syntax);
    DefCheckOptions options;
    // Only a pointer goes into the options, so the library must live until the viewer data has
    // been made.
    options.lef = c.with_lef ? &lef : nullptr;
    const ViewerData v = viewer_data_of(run_all(d, false, options), options);
    ASSERT_EQ(v.components.size(), 1u) << c.name;
    // The comparison is exact, so the width has to be the same double that 0.6000000000000001 *
    // 2000 gives, not a rounded 1200.
    EXPECT_EQ(v.components[0].w, c.w) << c.name;
    EXPECT_EQ(v.components[0].h, c.h) << c.name;
  }
}

TEST(DefChecksTest, ViewerRoutePolylineAcrossHops) {
  const DefFile d = parse(
      pair_pins({{"f", 150}}) +
      "NETS 1 ;\n- f_h1 ( a b ) + ROUTED M2 ( 0 100 ) ( 50 100 ) ;\n- f_h2 ( a b ) ;\n"
      "- f_h0 ( a b ) + ROUTED M3 ( 0 0 ) ( 0 100 ) ;\nEND NETS\n");
  const DefCheckOptions options;
  const std::string v = viewer_data_text(run_all(d, true, options), options);
  // The hops are joined by number, not as written in the file: h0 goes from (0, 0) to (0, 100) and
  // h1 goes on from there. The point they share appears once, and h2, which has no routing, adds
  // none.
  EXPECT_THAT(v, HasSubstr("\"route_pts\": [[0, 0], [0, 100], [50, 100]]"));
}

TEST(DefChecksTest, PinsWithoutPositionAreNamedNotInvented) {
  const DefFile d = parse(
      "PINS 1 ;\n- a_in + NET n + DIRECTION INPUT ;\n"
      "- a_out + NET n + DIRECTION OUTPUT + PLACED ( 5 5 ) N ;\n"
      "- b_in + NET n + DIRECTION INPUT + FIXED ( 5 5 ) N ;\nEND PINS\n");
  const DefCheckOptions options;
  const DefCheckRun run = run_all(d, true, options);
  // Pair a has an entry pin without a position, so there is no distance to check. It must be
  // listed as left out, because taking (0, 0) instead would report a violation that is not there.
  EXPECT_TRUE(run.close.results.empty());
  EXPECT_EQ(run.close.unplaced, std::vector<std::string_view>{"a"});
  EXPECT_EQ(run.deviation.unchecked, std::vector<std::string_view>{"a"});
  const std::string text = format_check_sections(run, options);
  EXPECT_THAT(
      text, HasSubstr("  note: 1 feedthrough(s) not checked -- entry or exit pin has no "
                      "PLACED position: 'a'\n"));
  const std::string v = viewer_data_text(run, options);
  // Neither a nor b is drawn. b_in would be an unpaired entry port, but it is FIXED rather than
  // PLACED and does not appear in that list.
  EXPECT_THAT(
      v,
      HasSubstr("\"feedthroughs\": [], \"unpaired_ports\": {\"in\": [], \"out\": []}"));
  EXPECT_THAT(json_report_text(run, options),
              HasSubstr("\"not_checked_unplaced_pins\": [\n"));
}

TEST(DefChecksTest, FeedthroughPinMissingFromSeparateRoutedModel) {
  const DefFile placed = parse(pair_pins({{"a", 10}}));
  const DefFile routed = parse(
      "PINS 1 ;\n- a_in + NET n + DIRECTION INPUT + PLACED ( 0 0 ) N ;\n"
      "END PINS\n");
  const DefCheckOptions options;
  // The exit pin is missing only from the routed model. The pair is still found in the placement
  // model, so the deviation check has to report it as unchecked rather than use the placed
  // position or drop it silently.
  const DefCheckRun run = run_def_checks(placed, &routed, nullptr, options);
  EXPECT_TRUE(run.deviation.results.empty());
  EXPECT_THAT(
      format_check_sections(run, options),
      HasSubstr("  note: 1 feedthrough(s) not checked -- entry or exit pin missing from "
                "the routed DEF or without a PLACED position there: 'a'\n"));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A block of `n_ft` feedthroughs with two hop nets each; with `routed`, every hop is
// routed and one in seven turns back on itself, and the exit pins sit elsewhere.
std::string pair_design(int n_ft, bool routed) {
  std::string comps = "COMPONENTS 1 ;\n", pins = "PINS 1 ;\n", nets = "NETS 1 ;\n";
  for (int i = 0; i < n_ft; ++i) {
    const std::string id = "ft" + std::to_string(i);
    const std::string y = std::to_string(1000 + i * 10);
    // In the routed model the exit pins shift by 0 to 4000 units, so the models differ in their
    // pin distances: the exit of ft1 is at 901000 there and at 900000 in the other. A check that
    // reads the wrong model then gives other numbers.
    const std::string x_out = std::to_string(routed ? 900000 + i % 5 * 1000 : 900000);
    comps += "- " + id + "_r " + (i % 3 == 0 ? "DFFX1" : "BUFX2") +
             " + PLACED ( 400000 " + y + " ) N ;\n";
    pins += "- " + id + "_in + NET " + id + "_h0 + DIRECTION INPUT + PLACED ( 0 " + y +
            " ) N ;\n- " + id + "_out + NET " + id +
            "_h1 + DIRECTION OUTPUT + PLACED ( " + x_out + " " + y + " ) N ;\n";
    // The extra segment goes from 400000 back to 300000 and so makes one reversal with a waste of
    // 2 * 100000 units. It sits on ft0, ft7, ft14 and so on.
    const std::string back =
        i % 7 == 0 ? " NEW M2 ( 400000 " + y + " ) ( 300000 " + y + " )" : "";
    nets +=
        "- " + id + "_h0 ( PIN " + id + "_in ) ( " + id + "_r A )" +
        (routed ? " + ROUTED M2 ( 0 " + y + " ) ( 400000 " + y + " )" + back : "") +
        " ;\n- " + id + "_h1 ( " + id + "_r Y ) ( PIN " + id + "_out )" +
        (routed ? " + ROUTED M2 ( 400000 " + y + " ) ( " + x_out + " " + y + " )" : "") +
        " ;\n";
  }
  return comps + "END COMPONENTS\n" + pins + "END PINS\n" + nets + "END NETS\n";
}

TEST(DefChecksTest, LargePairChecksEachModelAsOnItsOwn) {
  // Enough nets for the two models to be checked side by side.
  constexpr int N_FT = 4200;
  const DefFile placed = parse(pair_design(N_FT, false));
  const DefFile routed = parse(pair_design(N_FT, true));
  DefCheckOptions options;
  options.jobs = 2;
  const std::string pair =
      csv_report_text(run_def_checks(placed, &routed, nullptr, options));
  // Close pairs come from the placement model, checks 4 and 5 from the routed one.
  const std::string placed_only = csv_report_text(run_all(placed, false));
  const std::string routed_only = csv_report_text(run_all(routed, true));
  // Cuts the routed model's own report where the deviation rows start. The match begins at the
  // line break before that row, and routed_part + 1 skips it, because placed_only already ends its
  // last line.
  const std::size_t routed_part = routed_only.find("\nrouting_deviation,");
  ASSERT_NE(routed_part, std::string::npos);
  EXPECT_EQ(pair, placed_only + routed_only.substr(routed_part + 1));
  EXPECT_THAT(pair, HasSubstr("\nroute_backtrack,ft0_h0,"));
}

// One table of cell types per run, of the placement model's components: the census
// counts from it, and a relay cell whose type only the routed model uses is still
// classified (a flop here).
TEST(DefChecksTest, OneCellTypeTablePerRun) {
  const DefFile placed = parse(
      "COMPONENTS 2 ;\n- r1 DFFX1 + PLACED ( 10 0 ) N ;\n- x BUFX1 + PLACED ( 0 0 ) N ;\n"
      "END COMPONENTS\n" +
      pair_pins({{"a", 100}}) +
      "NETS 1 ;\n- a_h0 ( PIN a_in ) ( r1 D ) ( PIN a_out ) ;\n"
      "END NETS\n");
  // The same instance r1 has another cell type here, one that the table made from the placement
  // model does not contain.
  const DefFile routed = parse(
      "COMPONENTS 1 ;\n- r1 routed_only_ff + PLACED ( 10 0 ) N ;\nEND COMPONENTS\n" +
      pair_pins({{"a", 100}}) +
      "NETS 1 ;\n- a_h0 ( PIN a_in ) ( r1 D ) ( PIN a_out ) ;\n"
      "END NETS\n");
  const DefCheckOptions options;
  const DefCheckRun run = run_def_checks(placed, &routed, nullptr, options);
  ASSERT_EQ(run.cell_types.size(), 2u);
  EXPECT_EQ(run.cell_types[0].name, "DFFX1");
  EXPECT_EQ(run.census.n_stdcells_flop, 1);
  // The census uses the placement model's type of r1, DFFX1. The deviation result below classifies
  // r1 by its routed type, whose name contains "ff", so both arrive at one flop by different ways.
  EXPECT_EQ(run.census.n_repeater_flops, 1);
  ASSERT_EQ(run.deviation.results.size(), 1u);
  EXPECT_EQ(run.deviation.results[0].n_repeater_flops, 1);
  EXPECT_EQ(run.cell_types.size(), 2u);  // the look-ups added nothing
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// `n_ft` feedthroughs "ft00000", ... with one relay cell each, routed; the pins of those
// from `unplaced_from` to `unplaced_to` have no position (the viewer file leaves them
// out).
std::string padded_pair_design(int n_ft, int unplaced_from, int unplaced_to) {
  std::string comps = "COMPONENTS 1 ;\n", pins = "PINS 1 ;\n", nets = "NETS 1 ;\n";
  for (int i = 0; i < n_ft; ++i) {
    std::string id = std::to_string(i);
    // Pads the number to five digits, so that sorting ids by bytes equals sorting them by number,
    // which later tests use to name an id by its position. n_ft may be at most 100000; a longer
    // number would make the count 5 - id.size() wrap around.
    id = "ft" + std::string(5 - id.size(), '0') + id;
    const std::string y = std::to_string(1000 + i * 10);
    // The upper bound is not included: 1000 and 2100 leave out ft01000 to ft02099, which is 1100
    // ids.
    const bool placed = i < unplaced_from || i >= unplaced_to;
    const std::string at = placed ? " + PLACED ( 0 " + y + " ) N" : "";
    comps += "- " + id + "_r " + (i % 3 == 0 ? "DFFX1" : "BUFX2") +
             " + PLACED ( 400000 " + y + " ) N ;\n";
    pins += "- " + id + "_in + NET " + id + "_h0 + DIRECTION INPUT" + at + " ;\n- " + id +
            "_out + NET " + id + "_h1 + DIRECTION OUTPUT" +
            (placed ? " + PLACED ( 900000 " + y + " ) N" : "") + " ;\n";
    // The first hop goes out to 400000 and back to 300000, so it has a reversal, and the second
    // hop has no routing at all, so it adds one unrouted hop to the result.
    nets += "- " + id + "_h0 ( PIN " + id + "_in ) ( " + id + "_r A ) + ROUTED M2 ( 0 " +
            y + " ) ( 400000 " + y + " ) NEW M2 ( 400000 " + y + " ) ( 300000 " + y +
            " ) ;\n- " + id + "_h1 ( " + id + "_r Y ) ( PIN " + id + "_out ) ;\n";
  }
  return comps + "END COMPONENTS\n" + pins + "END PINS\n" + nets + "END NETS\n";
}

// The viewer file and the reports are the same bytes on 1, 2 and 8 threads, with lists
// long enough to be cut into many pieces, some of which have nothing to draw.
TEST(DefChecksTest, OutputsAreTheSameOnAnyNumberOfThreads) {
  const DefFile d = parse(padded_pair_design(40000, 1000, 2100));
  std::vector<std::string> texts;
  for (const unsigned jobs : {1U, 2U, 8U}) {
    DefCheckOptions options;
    options.jobs = jobs;
    const DefCheckRun run = run_def_checks(d, &d, nullptr, options);
    std::string csv;
    // Chunks are simply appended without a lock, so the writer has to hand them over one at a time
    // and in their final order, however many threads produce them.
    write_csv_report(
        run, [&](std::string_view chunk) { csv += chunk; }, jobs);
    texts.push_back(viewer_data_text(run, options) + "\n" +
                    json_report_text(run, options) + "\n" + csv);
  }
  // The two ids are the last one before the gap and the first one inside it, which confirms that
  // the gap is where the test wants it.
  EXPECT_THAT(texts[0], HasSubstr("\"id\": \"ft00999\""));
  EXPECT_THAT(texts[0], testing::Not(HasSubstr("\"id\": \"ft01000\"")));
  // The text made with one job is the reference for the other two.
  for (std::size_t k = 1; k < texts.size(); ++k) {
    // The texts are megabytes long: only where they part is shown.
    const auto parted =
        std::mismatch(texts[0].begin(), texts[0].end(), texts[k].begin(), texts[k].end());
    // Compared inside EXPECT_TRUE so that a failure does not print both texts; the message gives
    // the position and at most 80 bytes from there.
    EXPECT_TRUE(texts[k] == texts[0])
        << "run " << k << " parts at byte " << (parted.first - texts[0].begin()) << ": '"
        << std::string(parted.second, texts[k].end()).substr(0, 80) << "'";
  }
}

// A run that gives back the placement model's nets once the placement checks are done
// and the routed model's components once its feedthroughs are traced writes the same
// viewer file and reports as one that keeps both models whole.
TEST(DefChecksTest, ModelPartsGivenBackAfterTheirChecksLeaveTheOutputsAsTheyWere) {
  const std::string design = padded_pair_design(6000, 100, 250);
  const DefFile whole_placed = parse(design);
  const DefFile whole_routed = parse(design);
  for (const unsigned jobs : {1U, 2U, 8U}) {
    DefCheckOptions options;
    options.jobs = jobs;
    const auto texts = [&](const DefCheckRun& run) {
      std::string csv;
      write_csv_report(
          run, [&](std::string_view chunk) { csv += chunk; }, jobs);
      return viewer_data_text(run, options) + "\n" + json_report_text(run, options) +
             "\n" + csv + "\n" + format_check_sections(run, options);
    };
    // The run is a temporary, but the models it views are declared outside the loop and live on,
    // so its texts can be made within this statement.
    const std::string kept =
        texts(run_def_checks(whole_placed, &whole_routed, nullptr, options));
    // Parsed anew for each number of jobs, because the stages below empty parts of these models.
    // They are not const for the same reason.
    DefFile placed = parse(design);
    DefFile routed = parse(design);
    // The stages must run in this order: the placement checks need the nets of the placed model
    // and give them back when done, and the routed checks come last and give back the routed
    // components.
    DefCheckRun run = start_def_checks(placed, nullptr);
    run_placement_checks(run, placed, options);
    run_routed_checks(run, routed, options);
    // Confirms that the parts really were released; otherwise equal texts would prove nothing. The
    // nets of the routed model have to remain.
    EXPECT_TRUE(placed.nets.empty());
    EXPECT_TRUE(placed.connection_pool.empty());
    EXPECT_TRUE(routed.components.empty());
    EXPECT_TRUE(routed.connection_pool.empty());
    EXPECT_FALSE(routed.nets.empty());
    // What the writers need from the released parts must already be in the run at this point,
    // since the texts are made after the release.
    EXPECT_TRUE(texts(run) == kept) << "jobs " << jobs;
  }
}

// Check 4 on a separate routed model gives the same results and the same ids left out on
// 1, 2 and 8 threads, with the ids left out spread over several of the runs it is cut in.
TEST(DefChecksTest, DeviationCheckIsTheSameOnAnyNumberOfThreads) {
  // The gaps of the two models lie apart on purpose. ft01000 to ft02099 have no position in the
  // placement model only, and check 4 still covers them, because it takes the pins from the routed
  // model.
  const DefFile placed = parse(padded_pair_design(40000, 1000, 2100));
  const DefFile routed = parse(padded_pair_design(40000, 9000, 31000));
  std::vector<std::string> texts;
  for (const unsigned jobs : {1U, 2U, 8U}) {
    DefCheckOptions options;
    options.jobs = jobs;
    DefCheckRun run = start_def_checks(placed, nullptr);
    run_placement_checks(run, options, false);
    run_routed_checks(run, &routed, options);
    // The routed gap from 9000 up to 31000 holds 22000 ids, and 40000 - 22000 = 18000 remain.
    ASSERT_EQ(run.deviation.results.size(), 18000u);
    ASSERT_EQ(run.deviation.unchecked.size(), 22000u);
    EXPECT_EQ(run.deviation.unchecked.front(), "ft09000");
    EXPECT_EQ(run.deviation.unchecked.back(), "ft30999");
    // Positions 8999 and 9000 lie on either side of the gap: the list goes straight from ft08999
    // to ft31000, so pieces made on different threads are joined in id order with no holes.
    EXPECT_EQ(run.deviation.results[8999].id, "ft08999");
    EXPECT_EQ(run.deviation.results[9000].id, "ft31000");
    texts.push_back(json_report_text(run, options) + "\n" + csv_report_text(run));
  }
  // Each feedthrough checked has one hop without routing, so this text shows that the compared
  // reports do contain deviation results.
  EXPECT_THAT(texts[0], HasSubstr("\"n_unrouted_hops\": 1"));
  EXPECT_TRUE(texts[1] == texts[0]);
  EXPECT_TRUE(texts[2] == texts[0]);
}

}  // namespace
}  // namespace tavrin
