// The program's messages: formatted texts and the error report.
//
// A failed file operation is reported in two halves on purpose, as the
// program always has: the error report (message and system text) on the
// error stream, then the detail line naming the file on the output stream.
// Both streams are unbuffered, so the two keep their order when they share
// a pipe or file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morv {

class Console;

// Replaces each "%s" or "%d" of fmt, in order, by the next argument. The
// arguments are never read as formats themselves.
std::string format(std::string_view fmt,
                   std::initializer_list<std::string_view> args);

// The system's text for an errno value or a failure of the host layer.
std::string error_text(int err);

// The error report: the message, ": ", the system's text and a line feed,
// on the error stream.
void error_report(Console& console, std::string_view message, int err);
void error_report(Console& console, std::string_view message,
                  std::string_view system_text);

// The error report of a text file, then on the output stream the line
// that names it: "\nFilename - %s\n".
void filename_report(Console& console, std::string_view message, int err,
                     const std::string& file);
void filename_report(Console& console, std::string_view message,
                     std::string_view system_text, const std::string& file);

}  // namespace morv
