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
#endif

TEST(HtmlInBrowser, RendersChartsTablesAndInertCallerTexts) {
#ifdef _WIN32
  GTEST_SKIP() << "browser test runs on POSIX hosts";
#else
  std::string chromium = find_on_path("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH";

  TempDir dir;
  std::filesystem::path page = dir.path() / "report.html";
  std::string make_page = std::string("\"") + ZEMAPCS_REPORT_EXE + "\" --html " + shell_quote(page) + " " +
                          shell_quote(fixture("small_trace.log")) + " 2>/dev/null";
  ASSERT_EQ(std::system(make_page.c_str()), 0);

  int status = 0;
  std::string dom = capture(chromium_command(chromium, dir.path() / "profile-dom", "--dump-dom", page), status);
  ASSERT_EQ(status, 0) << read_file(dir.path() / "chromium-stderr.txt");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;

  // Four charts, each with its series of three samples (two "Ref:" and one
  // "Abs:" record) and the two reference points marked.
  for (const char* series : {"working-set", "private-usage", "commit", "memory-load"}) {
    std::regex chart(std::string("<svg class=\"chart\" id=\"chart-") + series +
                     "\"[^>]*data-samples=\"3\"[\\s\\S]*?</svg>");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dom, match, chart)) << series;
    std::string svg = match.str();
    std::smatch line;
    ASSERT_TRUE(std::regex_search(svg, line, std::regex("<polyline class=\"series[^>]*points=\"([^\"]*)\"")))
        << series;
    EXPECT_EQ(count(line[1].str(), std::regex("[0-9.]+,[0-9.]+")), 3u) << series;
    EXPECT_EQ(count(svg, std::regex("<line class=\"ref-mark\"")), 2u) << series;
    EXPECT_NE(svg.find(">R1</text>"), std::string::npos) << series;
    EXPECT_NE(svg.find(">R2</text>"), std::string::npos) << series;
  }

  // The step-cost table has its four steps, the warnings table its three.
  std::smatch steps;
  ASSERT_TRUE(std::regex_search(dom, steps, std::regex("<table id=\"steps-table\">[\\s\\S]*?</table>")));
  EXPECT_EQ(count(steps.str(), std::regex("<tr class=\"step\">")), 4u);
  std::smatch warnings;
  ASSERT_TRUE(std::regex_search(dom, warnings, std::regex("<table id=\"warnings-table\">[\\s\\S]*?</table>")));
  EXPECT_EQ(count(warnings.str(), std::regex("<tr class=\"warning\">")), 3u);

  // The hostile class, function and information are text: the browser made
  // no element of them and ran nothing.
  EXPECT_NE(steps.str().find("&lt;script&gt;document.title='pwned'&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(steps.str().find("&lt;img src=x onerror=\"document.body.dataset.pwned=1\"&gt;"),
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

}  // namespace
