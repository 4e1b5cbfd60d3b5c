// The program's messages: formatted texts and the error report.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morv {

class Host;

// Replaces each "%s" or "%d" of fmt, in order, by the next argument. The
// arguments are never read as formats themselves.
std::string format(std::string_view fmt,
                   std::initializer_list<std::string_view> args);

// The system's text for an errno value.
std::string error_text(int err);

// The error report: the message, ": ", the system's text and a line feed,
// on the error stream.
void error_report(Host& host, std::string_view message, int err);
void error_report(Host& host, std::string_view message,
                  std::string_view system_text);

}  // namespace morv
