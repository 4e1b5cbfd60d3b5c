/*
 * Turns message templates and error codes into the text written to the console. The reports that
 * take an int look it up through error_text and pass the result to their text overload, so both
 * forms give the same layout.
 */
#include "messages.h"

#include <cerrno>
#include <cstring>

#include "host/console.h"
#include "host/host.h"

namespace morv {

std::string format(std::string_view fmt,
                   std::initializer_list<std::string_view> args) {
  std::string text;
  auto arg = args.begin();
  // A marker with no argument left is copied as it stands, and surplus arguments are ignored: "%s
  // in %s" with only "A" gives "A in %s".
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() &&
        (fmt[i + 1] == 's' || fmt[i + 1] == 'd') && arg != args.end()) {
      text += *arg++;
      ++i;
    } else {
      text += fmt[i];
    }
  }
  return text;
}

std::string error_text(int err) {
  if (const char* text = image_error_text(err)) return text;
  // A system error is coded as its distance below the base, so system_error_base - 5 asks for the
  // text of system error 5.
  if (err <= system_error_base)
    return system_error_text(static_cast<unsigned>(system_error_base - err));
  switch (err) {
    case not_regular_error:
      return "not a regular file";
    case other_links_error:
      return "the file has other links";
    case in_use_error:
      return "the file is in use by another program";
    case swapped_error:
      return "the file was replaced by another program";
    case ELOOP:  // a link refused; not every C library has a text for it
      return "Too many levels of symbolic links";
    default:
      return std::strerror(err);
  }
}

void error_report(Console& console, std::string_view message,
                  std::string_view system_text) {
  // Built whole first, so the console gets the report in one write.
  std::string line(message);
  line += ": ";
  line += system_text;
  line += '\n';
  console.err(line);
}

void error_report(Console& console, std::string_view message, int err) {
  error_report(console, message, error_text(err));
}

void filename_report(Console& console, std::string_view message,
                     std::string_view system_text, const std::string& file) {
  error_report(console, message, system_text);
  console.out(format("\nFilename - %s\n", {file}));
}

void filename_report(Console& console, std::string_view message, int err,
                     const std::string& file) {
  filename_report(console, message, error_text(err), file);
}

}  // namespace morv
