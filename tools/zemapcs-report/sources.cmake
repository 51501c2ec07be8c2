# Sources of the report's core (everything but main), shared by the tool,
# its tests, the fuzzer and the benchmark.
set(ZEMAPCS_REPORT_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/series.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock_stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steps_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
# The tool's own headers, and the library's header-only trace texts and
# metric catalogue (ZEMACommon/TraceTexts.h, ZEMACommon/sampling/Metrics.h).
get_filename_component(ZEMAPCS_REPORT_LIBRARY_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(ZEMAPCS_REPORT_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR} ${ZEMAPCS_REPORT_LIBRARY_ROOT})
