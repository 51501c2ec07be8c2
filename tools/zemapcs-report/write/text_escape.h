// Making trace texts safe for each output: HTML text and attribute values,
// CSV fields and the terminal. The caller's class, function and information
// texts reach us unchecked, so every output goes through one of these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemapcs_report {

// Appends `text` as HTML character data, fit for element content and quoted
// attribute values alike: & < > " ' become references, control characters
// other than tab and line break, and bytes that are not UTF-8, become
// U+FFFD.
void append_html_escaped(std::string& out, std::string_view text);
std::string html_escaped(std::string_view text);

// Appends `text` as a JSON string, quotes included: " and \ escaped,
// control characters as \n, \t or \u00XX, and bytes that are not UTF-8
// as U+FFFD, so the document is valid UTF-8 whatever the trace holds.
void append_json_string(std::string& out, std::string_view text);

// Appends `text` as one CSV field (RFC 4180): quoted, with doubled quotes,
// when it holds a comma, a quote, CR or LF; as it is otherwise.
void append_csv_field(std::string& out, std::string_view text);

// Appends `text` as one CSV cell that a spreadsheet shows and never runs. A
// decimal number ("-62", "3.5") stays a number; any other text that begins
// with "=", "+", "-", "@", a tab or a carriage return (the starts of a
// formula) gets a leading "'". Then as append_csv_field.
void append_csv_cell(std::string& out, std::string_view text);

// The most bytes append_csv_cell and write_csv_cell write for `text`.
inline std::size_t csv_cell_bound(std::string_view text) { return 2 * text.size() + 3; }
// As append_csv_cell, into `at`, which has room for csv_cell_bound(text)
// bytes; returns the end of what it wrote.
char* write_csv_cell(char* at, std::string_view text);

// `text` made safe to print on a terminal: line breaks and tabs as \n and
// \t, other control characters and bytes that are not UTF-8 as \xNN.
std::string terminal_safe(std::string_view text);

// Number of code points of a UTF-8 text (its width on a terminal, near
// enough for aligning columns).
std::size_t display_width(std::string_view text);

}  // namespace zemapcs_report
