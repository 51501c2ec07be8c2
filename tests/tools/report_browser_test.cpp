// The HTML page in a real browser: headless Chromium loads the page made
// from the fixture trace; the rendered DOM must hold the chart series, the
// table rows and the hostile caller texts as text. A screenshot is kept in
// the build folder. Skips when chromium is not on PATH.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using zemapcs_report_test::fixture;
using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;

#ifndef _WIN32
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list(path);
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

std::string shell_quote(const std::string& text) { return "'" + text + "'"; }
std::string shell_quote(const std::filesystem::path& path) { return shell_quote(path.string()); }

// The browser command with a fresh profile; --no-sandbox only as root,
// where Chromium's sandbox cannot start.
std::string chromium_command(const std::string& chromium, const std::filesystem::path& profile,
                             const std::string& action, const std::filesystem::path& page) {
  std::string command = "timeout 120 " + shell_quote(chromium) +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --user-data-dir=" + shell_quote(profile);
  if (geteuid() == 0) command += " --no-sandbox";
  command += " " + action + " " + shell_quote("file://" + page.string());
  command += " 2>" + shell_quote(profile.parent_path() / "chromium-stderr.txt");
  return command;
}

std::string capture(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

std::size_t count(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}
// The page the tool makes of `trace` at `page`, as the browser's DOM;
// empty, with a failure recorded, when either step fails.
std::string rendered_dom(const std::string& chromium, const TempDir& dir, const std::string& trace,
                         const std::filesystem::path& page) {
  std::string make_page = std::string("\"") + ZEMAPCS_REPORT_EXE + "\" --html " + shell_quote(page) + " " +
                          shell_quote(fixture(trace)) + " 2>/dev/null";
  if (std::system(make_page.c_str()) != 0) {
    ADD_FAILURE() << "the tool failed on " << trace;
    return {};
  }
  int status = 0;
  std::string dom = capture(chromium_command(chromium, dir.path() / "profile-dom", "--dump-dom", page), status);
  if (status != 0 || dom.find("</html>") == std::string::npos) {
    ADD_FAILURE() << "chromium: " << status << " " << read_file(dir.path() / "chromium-stderr.txt") << dom;
    return {};
  }
  return dom;
}
#endif

TEST(HtmlInBrowser, RendersChartsTablesAndInertCallerTexts) {
#ifdef _WIN32
  GTEST_SKIP() << "browser test runs on POSIX hosts";
#else
  std::string chromium = find_on_path("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH";

  TempDir dir;
  std::filesystem::path page = dir.path() / "report.html";
  std::string dom = rendered_dom(chromium, dir, "small_trace.log", page);
  ASSERT_FALSE(dom.empty());
  int status = 0;

  // Five charts in two labelled sections, one series each. The working set
  // and CPU series are rebuilt from "Chn:" and "Rel:" records on the
  // reference point before them; the machine's figures come only in "Abs:"
  // and "Ref:" records here.
  struct ChartCase {
    const char* section;
    const char* series;
    int samples;
    std::size_t references;
  };
  for (const ChartCase& c : {ChartCase{"process", "working-set", 9, 2}, ChartCase{"process", "private-usage", 9, 2},
                             ChartCase{"process", "cpu-time", 6, 1}, ChartCase{"machine", "commit", 3, 2},
                             ChartCase{"machine", "memory-load", 3, 2}}) {
    std::smatch section;
    ASSERT_TRUE(std::regex_search(dom, section, std::regex(std::string("<section id=\"charts-") + c.section +
                                                            "\">[\\s\\S]*?</section>")))
        << c.section;
    std::regex chart(std::string("<svg class=\"chart\" id=\"chart-") + c.series + "\"[^>]*data-samples=\"" +
                     std::to_string(c.samples) + "\"[\\s\\S]*?</svg>");
    std::smatch match;
    std::string in_section = section.str();
    ASSERT_TRUE(std::regex_search(in_section, match, chart)) << c.series;
    std::string svg = match.str();
    EXPECT_EQ(count(svg, std::regex("<polyline class=\"series")), 1u) << c.series;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(svg, line, std::regex("<polyline class=\"series[^>]*points=\"([^\"]*)\"")))
        << c.series;
    EXPECT_EQ(count(line[1].str(), std::regex("[0-9.]+,[0-9.]+")), static_cast<std::size_t>(c.samples)) << c.series;
    EXPECT_EQ(count(svg, std::regex("<line class=\"ref-mark\"")), c.references) << c.series;
    EXPECT_NE(svg.find(">R1</text>"), std::string::npos) << c.series;
    EXPECT_EQ(svg.find(">R2</text>") != std::string::npos, c.references == 2) << c.series;
  }
  EXPECT_NE(dom.find("<h3>this process</h3>"), std::string::npos);
  EXPECT_NE(dom.find("<h3>the machine</h3>"), std::string::npos);
  // Each sample's tooltip names its report.
  EXPECT_NE(dom.find("<title>136 MB, line 20, =&gt; Viewer:Open: file a~b.pdf</title>"), std::string::npos);
  EXPECT_NE(dom.find("<title>1180 MB, line 39, | Viewer:Save: after save</title>"), std::string::npos);

  // The step tree: the cost between steps and Viewer:Open; the hostile step
  // never closed and is listed as unmatched; three warnings.
  std::smatch steps;
  ASSERT_TRUE(std::regex_search(dom, steps, std::regex("<table id=\"step-tree\">[\\s\\S]*?</table>")));
  EXPECT_EQ(count(steps.str(), std::regex("<tr class=\"step-node")), 2u);
  EXPECT_NE(steps.str().find(">Viewer:Open</td>"), std::string::npos);
  std::smatch unmatched;
  ASSERT_TRUE(std::regex_search(dom, unmatched, std::regex("<table id=\"unmatched-table\">[\\s\\S]*?</table>")));
  EXPECT_EQ(count(unmatched.str(), std::regex("<tr class=\"unmatched\">")), 1u);
  std::smatch warnings;
  ASSERT_TRUE(std::regex_search(dom, warnings, std::regex("<table id=\"warnings-table\">[\\s\\S]*?</table>")));
  EXPECT_EQ(count(warnings.str(), std::regex("<tr class=\"warning\">")), 3u);

  // The hostile class, function and information are text: the browser made
  // no element of them and ran nothing.
  EXPECT_NE(unmatched.str().find("&lt;script&gt;document.title='pwned'&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(unmatched.str().find("&lt;img src=x onerror=\"document.body.dataset.pwned=1\"&gt;"),
            std::string::npos);
  EXPECT_NE(dom.find("<title>137 MB, line 33, =&gt; &lt;img src=x onerror=\"document.body.dataset.pwned=1\"&gt;:"
                     "&lt;script&gt;document.title='pwned'&lt;/script&gt;: &lt;b&gt;bold&lt;/b&gt; &amp; co</title>"),
            std::string::npos);
  EXPECT_NE(warnings.str().find("&lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_EQ(dom.find("data-pwned"), std::string::npos);
  EXPECT_NE(dom.find("<title>Resource footprint report</title>"), std::string::npos);

  // A screenshot for people to look at, kept as a test artifact.
  std::filesystem::path shot = std::filesystem::path(ZEMAPCS_REPORT_ARTIFACTS) / "report_screenshot.png";
  std::filesystem::remove(shot);
  capture(chromium_command(chromium, dir.path() / "profile-shot",
                           "--window-size=1280,1800 --screenshot=" + shell_quote(shot), page),
          status);
  ASSERT_EQ(status, 0) << read_file(dir.path() / "chromium-stderr.txt");
  std::string png = read_file(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
#endif
}

// A trace with microsecond stamps: the charts have time on their x axis,
// the step tree nests, crossed steps are flagged, and a step whose class and
// function are markup shows as text in the tree.
TEST(HtmlInBrowser, StepTreeAndTimeAxisOfAMicrosecondTrace) {
#ifdef _WIN32
  GTEST_SKIP() << "browser test runs on POSIX hosts";
#else
  std::string chromium = find_on_path("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH";

  TempDir dir;
  std::filesystem::path page = dir.path() / "steps.html";
  std::string dom = rendered_dom(chromium, dir, "steps_trace.log", page);
  ASSERT_FALSE(dom.empty());

  // Every chart: 13 reports, one series, time from the first report across
  // the plot (2.1 s over 480 px from x = 64).
  for (const char* series : {"working-set", "private-usage", "cpu-time", "commit", "memory-load"}) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dom, match, std::regex(std::string("<svg class=\"chart\" id=\"chart-") + series +
                                                          "\"[^>]*data-samples=\"13\"[\\s\\S]*?</svg>")))
        << series;
    std::string svg = match.str();
    EXPECT_EQ(count(svg, std::regex("<polyline class=\"series")), 1u) << series;
    EXPECT_NE(svg.find(">time from the first sample, s</text>"), std::string::npos) << series;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(svg, line, std::regex("<polyline class=\"series[^>]*points=\"([0-9.]+),[^\"]* ([0-9.]+),[0-9.]+\"")))
        << series;
    EXPECT_EQ(line[1].str(), "64.0") << series;
    EXPECT_EQ(line[2].str(), "544.0") << series;
  }
  // The "Abs:" report at 1.1 s, and its tooltip.
  EXPECT_TRUE(std::regex_search(dom, std::regex("<circle class=\"point working-set\" cx=\"315.4\"[^>]*>"
                                                "<title>148 MB, line 34, \\| Viewer:Open: half way</title>")));
  EXPECT_NE(dom.find("<title>110 MB, line 9, =&gt; Viewer:Open: file a~b.pdf</title>"), std::string::npos);

  std::smatch tree;
  ASSERT_TRUE(std::regex_search(dom, tree, std::regex("<table id=\"step-tree\">[\\s\\S]*?</table>")));
  std::vector<std::string> rows;
  std::string text = tree.str();
  std::regex row("<tr class=\"step-node[^\"]*\" data-depth=\"([0-9])\"><td class=\"step\"[^>]*>([^<]*)</td>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
    rows.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "0 Viewer:Open", "1 Ns::Render:Page",
                      "1 &lt;img src=x onerror=\"document.body.dataset.pwned=1\"&gt;:&lt;script&gt;document.title='pwned'&lt;/script&gt;",
                      "0 (between steps)", "0 Worker:B", "0 Worker:A"}));
  EXPECT_NE(dom.find("2 steps crossed others"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_EQ(dom.find("data-pwned"), std::string::npos);
#endif
}

}  // namespace

namespace {

#ifndef _WIN32
// A trace of `steps` steps with long names, each report with a memory load
// of 41% that never changes; with `threads`, each report has its thread's
// record, the steps taking turns on two threads, which gives the page its
// timeline.
std::string wide_trace(int steps, bool threads) {
  std::string trace =
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
  auto report = [&](int millis, const char* mark, const std::string& name, int ws, int tid) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "10:%02d:%02d.%03d", millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
    const std::string lead = std::string(stamp) + ",ZEMAPCSDETAILED::";
    const std::string fields = std::string(":,Abs:,0,") + mark + "," + name + ",x,";
    trace += lead + "ProcessSet" + fields + "0," + std::to_string(ws) + "," + std::to_string(ws) + "\n";
    trace += lead + "MemoryLoad" + fields + "41,16000,9000,24000,14000,134217727,134217600\n";
    if (threads) {
      trace += lead + "Thread" + fields + "100," + std::to_string(tid) + ",0," + std::to_string(millis * 100) +
               ",0,0," + (tid == 101 ? "loader" : "indexer") + "\n";
    }
  };
  for (int i = 0; i < steps; ++i) {
    const std::string name = "Host::RenderingSubsystem::DocumentLayoutEngine" + std::to_string(i) +
                             ":LoadEverythingTheDocumentNeeds" + std::to_string(i);
    report(20 * i, "=>", name, 100, 101 + i % 2);
    report(20 * i + 7, "<=", name, 100 + i, 101 + i % 2);
  }
  return trace;
}

// What a page in an iframe of `width` px measures of the report page: the
// page's own overflow, the step table's scroll container and its header,
// and the timeline, when there is one: inside the page, across most of its
// width, its thread names at their own size (not scaled down).
constexpr const char* kMeasuringPage = R"html(<!doctype html>
<html><head><style>body{margin:0}iframe{border:0;width:100%;height:900px}</style></head>
<body><iframe id="report" src="report.html"></iframe>
<script>
document.getElementById('report').onload = function () {
  var d = this.contentDocument, root = d.documentElement, r = [];
  var scroll = d.getElementById('step-tree-scroll');
  var head = d.querySelector('#step-tree thead th');
  r.push('page-overflows=' + (root.scrollWidth > root.clientWidth));
  r.push('container-inside=' + (scroll.getBoundingClientRect().right <= root.clientWidth));
  r.push('table-scrolls=' + (scroll.scrollHeight > scroll.clientHeight));
  var top = scroll.getBoundingClientRect().top;
  scroll.scrollTop = 400;
  r.push('header-stays=' + (Math.abs(head.getBoundingClientRect().top - top) <= 2));
  var timeline = d.getElementById('timeline');
  if (timeline) {
    var box = timeline.getBoundingClientRect();
    var label = timeline.querySelector('.thread-label').getBoundingClientRect();
    r.push('timeline-inside=' + (box.right <= root.clientWidth && box.width >= 0.9 * root.clientWidth));
    r.push('names-readable=' + (label.height >= 11));
  }
  var out = document.createElement('pre');
  out.id = 'measured';
  out.textContent = r.join(' ');
  document.body.appendChild(out);
};
</script></body></html>
)html";

// The page fits windows of 700 and 1400 px: the step table scrolls in its
// own box, and the timeline of a trace with thread records fits the width.
class PageWidth : public ::testing::TestWithParam<bool> {};

TEST_P(PageWidth, FitsNarrowAndWideWindowsWithAScrollingStepTable) {
  std::string chromium = find_on_path("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH";
  const bool threads = GetParam();
  TempDir dir;
  const std::filesystem::path trace = dir.path() / "wide.log";
  zemapcs_report_test::write_file(trace, wide_trace(200, threads));
  const std::filesystem::path page = dir.path() / "report.html";
  const std::string make_page = std::string("\"") + ZEMAPCS_REPORT_EXE + "\" --html " + shell_quote(page) + " " +
                                shell_quote(trace) + " 2>/dev/null";
  ASSERT_EQ(std::system(make_page.c_str()), 0);
  const std::string html = read_file(page);
  EXPECT_EQ(html.find("<svg class=\"timeline\"") != std::string::npos, threads);
  // The memory load never changes: one line of text, no chart.
  EXPECT_NE(html.find("id=\"chart-memory-load\" data-series=\"memory-load\" data-samples=\"400\">memory load "
                      "41% throughout</p>"),
            std::string::npos);
  EXPECT_EQ(html.find("<svg class=\"chart\" id=\"chart-memory-load\""), std::string::npos);
  const std::filesystem::path measuring = dir.path() / "measure.html";
  zemapcs_report_test::write_file(measuring, kMeasuringPage);
  const std::string expected = std::string("<pre id=\"measured\">page-overflows=false container-inside=true "
                                           "table-scrolls=true header-stays=true") +
                               (threads ? " timeline-inside=true names-readable=true" : "") + "</pre>";
  const std::string name = threads ? "report-threads-" : "report-";
  for (int width : {700, 1400}) {
    const std::string size = std::to_string(width) + ",1000";
    int status = 0;
    const std::string dom = capture(
        chromium_command(chromium, dir.path() / ("profile-" + std::to_string(width)),
                         "--allow-file-access-from-files --virtual-time-budget=10000 --window-size=" + size +
                             " --dump-dom",
                         measuring),
        status);
    ASSERT_EQ(status, 0) << read_file(dir.path() / "chromium-stderr.txt");
    EXPECT_NE(dom.find(expected), std::string::npos)
        << width << " px: " << dom.substr(dom.find("<pre") == std::string::npos ? 0 : dom.find("<pre"), 300);
    // A screenshot for a person to look at, tall enough to show the step
    // table below the summary and the charts.
    capture(chromium_command(chromium, dir.path() / ("profile-shot-" + std::to_string(width)),
                             "--window-size=" + std::to_string(width) + ",2400 --screenshot=" +
                                 shell_quote(std::filesystem::path(ZEMAPCS_REPORT_ARTIFACTS) /
                                             (name + std::to_string(width) + ".png")),
                             page),
            status);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, PageWidth, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithThreadRecords" : "WithoutThreadRecords");
                         });
#endif

}  // namespace
