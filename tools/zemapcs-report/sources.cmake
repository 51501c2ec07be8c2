# Sources of the report's core (everything but main and the command line),
# shared by the tool, its tests, the fuzzer and the benchmark.
set(ZEMAPCS_REPORT_CORE_SOURCES
  # read: the trace's lines, stamps and inputs
  ${CMAKE_CURRENT_LIST_DIR}/read/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/clock_stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/line_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/bounded_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/trace_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/block_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read/kept_line.cpp
  # model: reports, steps and the Summary every writer reads
  ${CMAKE_CURRENT_LIST_DIR}/model/text_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/step_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/series.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/report_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/spill_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/step_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/step_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/trace_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/run_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/run_from_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/growth_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/summary_json.cpp
  # write: text, CSV, HTML, JSON and the files they go to
  ${CMAKE_CURRENT_LIST_DIR}/write/text_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/write_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/text_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/text_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/background_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/steps_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/html_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/html_timeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/html.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/html_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/json_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/summary_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/terminal_width.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/compare_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/compare_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/compare_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write/compare_html.cpp
  # the run: inputs to Summary to outputs
  ${CMAKE_CURRENT_LIST_DIR}/trace_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threaded_run_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
# Putting an output in place is the platform's.
if(WIN32)
  list(APPEND ZEMAPCS_REPORT_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/write/replace_file_windows.cpp)
else()
  list(APPEND ZEMAPCS_REPORT_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/write/replace_file_posix.cpp)
endif()
# The command line (CLI11), apart from the core: only the tool and its tests
# parse one.
# The terminal's questions (is it one, how wide) are the platform's.
set(ZEMAPCS_REPORT_CLI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli.cpp)
if(WIN32)
  list(APPEND ZEMAPCS_REPORT_CLI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_windows.cpp)
else()
  list(APPEND ZEMAPCS_REPORT_CLI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_posix.cpp)
endif()
# The tool's own headers, and the library's header-only trace texts and
# metric catalogue (ZEMACommon/TraceTexts.h, ZEMACommon/sampling/Metrics.h).
get_filename_component(ZEMAPCS_REPORT_LIBRARY_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(ZEMAPCS_REPORT_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR} ${ZEMAPCS_REPORT_LIBRARY_ROOT})
