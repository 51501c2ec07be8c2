# Sources of the report's core (everything but main), shared by the tool,
# its tests, the fuzzer and the benchmark.
set(ZEMAPCS_REPORT_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/series.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
set(ZEMAPCS_REPORT_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR})
