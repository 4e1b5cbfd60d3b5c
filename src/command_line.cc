#include "command_line.h"

#include "host/console.h"
#include "host/host.h"
#include "load_job.h"
#include "preview.h"
#include "reported_run.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

namespace {

const char* const page1[] = {
    "The purpose of the program is to allow modification of up to 10\n",
    "text files at one time.  A format file (also a text file) is\n",
    "first created by the user using a format that is understood \n",
    "by MORVANE v1.2b.  That format file is then loaded with the program\n",
    "from the command line.  EX: C:> morv myfile.fmt , where \n",
    "myfile.fmt is any text file named anyway you wish that follows\n",
    "the correct format.  IMPORTANT: Any deviation from the correct\n",
    "format can cause unusual results and is usually unexpected.\n",
    "Note carefully the following format.\n",
};

// A text split over two source lines has no comma between its halves, so it stays one entry and
// prints as one line.
const char* const page2[] = {
    "The command 'MORV ' must be followed by only one text file.\n",
    "To create the format file, use any text editor.  The following\n",
    "format is necessary for the program to function as desired:\n",
    "\n ~ full pathname of file ~\n",
    " text to delete ^\n",
    " text to replace ^ with this text\n",
    " @@Partial text to find ^ to replace with this text\n",
    " text to replace ^ with this ^ or insert after this if not found (use @ "
    "to append to end.\n",
    " ^ insert this text ^ after this text\n",
    "\n Example:\n",
    "~c:\\autoexec.bat~\n",
    "echo on ^ echo off                 (this replaces 'echo on' with 'echo "
    "off')\n",
    "mouse.com ^                        (delete this line if found)\n",
    "^ set temp = c:\\temp ^ prompt $p$g (insert 'set' after 'prompt' "
    "command)\n",
    "\nA space is REQUIRED between text and carets (^).  Use '#' to \n",
    "signify a comment line.  No empty lines between text lines.\n",
    "Place the FULL pathname between the tildes (~) without spaces.\n",
    "Example: #This is a comment line.\n",
    "         ~full path of text file to modify~\n",
    "The format file must end with '#end'.\n",
};

const char* const page3[] = {
    "\nSome helpful suggestions (I hope!). Be careful not to put \n",
    "excessive spaces at end of your text to search for deletion, \n",
    "replacement or insertion.  Although these will be stripped \n",
    "off, it is a good habit to get into.  Also, NO blank lines!\n",
    "\nThe text to delete, replace, or insert starts on the left,\n",
    "followed by the text to replace it with, place it after or\n",
    "blank for deletion. Have any questions, ask the person behind you.\n",
};

// What the three pages leave out, shown after them when help is asked for.
const char* const options_part[] = {
    "\nOptions, given before the format file (an argument given alone is the\n",
    "format file, but for --help, -h, /? and --version):\n",
    " --dry-run or -n  show what the run would change, as unified diffs;\n",
    "                  nothing is written.\n",
    " --color=WHEN     colour those diffs: auto (on a terminal), always\n",
    "                  or never.\n",
    " --version        show the program's name and version only.\n",
};

const char* const drives_part[] = {
    "Drives: MORV_DRIVE_C=/srv/dos/c makes that directory drive C:, and\n",
    "so on for each letter.  Without MORV_DRIVE_C, drive C: is the\n",
    "directory morv is started in.\n",
};

// These numbers are the exit_ok, exit_fatal and exit_failures of command_line.h written out by
// hand, so a change there has to be made here too.
const char* const exit_part[] = {
    "Exit status: 0 when every edit line took effect (or help was asked\n",
    "for), 1 when an error ended the run or the command line is wrong,\n",
    "2 when the run went on past edit lines that failed.\n",
};

template <size_t N>
void show_part(Console& console, const char* const (&texts)[N]) {
  for (const char* text : texts) console.out(text);
}

// Clears the screen first, which is why help waits for a key between pages; show_part leaves the
// screen alone, so its text follows the last page.
template <size_t N>
void show_page(Console& console, const char* const (&texts)[N]) {
  console.clear_screen();
  for (const char* text : texts) console.out(text);
}

void banner(Console& console) {
  console.out("\nMorvane V1.2b - Copyright (c) the MORV developers.\n");
  console.out("                    Free to use and share; no warranty.\n\n");
}

bool asks_for_help(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "/?";
}

enum class Colour { automatic, always, never };

// A command line: the format file and how it is to be run.
struct Command {
  std::string format_file;
  bool preview = false;
  bool undo = false;
  Colour colour = Colour::automatic;
  // --report, --if-needed, --lock-wait (format_file, preview and colour
  // above).
  ReportedCommand reported;
  bool reported_given = false;
};

// The options of a run for programs (reported_run.h), each at most once;
// false for any other word.
bool take_reported_option(const std::string& arg, Command* command) {
  ReportedCommand& reported = command->reported;
  if (arg.compare(0, 9, "--report=") == 0 && reported.report_file.empty()) {
    reported.report_file = arg.substr(9);
    if (reported.report_file.empty()) return false;
  } else if (arg == "--if-needed" && !reported.if_needed) {
    reported.if_needed = true;
  } else if (arg.compare(0, 12, "--lock-wait=") == 0 && reported.lock_wait < 0) {
    if (!parse_lock_wait(arg.substr(12), &reported.lock_wait)) return false;
  } else {
    return false;
  }
  command->reported_given = true;
  return true;
}

// A run's options with a run, not an undo; a preview takes a report only.
bool reported_options_fit(const Command& command, bool colour_given) {
  const ReportedCommand& reported = command.reported;
  if (command.undo) return false;
  if (command.preview) return !reported.if_needed && reported.lock_wait < 0;
  return !colour_given;
}

// One format file, last; before it, in any order, "--undo", and for a
// preview "--dry-run" or "-n" and at most one "--color=auto|always|never".
// False for any other command line, and wherever a help word stands.
// (Here and below undo_built_in and reports_built_in are asked first: a
// build without the part, MORV.EXE, then has no call of it to link.)
bool parse_command(const std::vector<std::string>& args, Command* command) {
  const size_t max_args = reports_built_in ? 7 : 4;
  if (args.empty() || args.size() > max_args) return false;
  for (const std::string& arg : args)
    if (asks_for_help(arg)) return false;
  command->format_file = args.back();
  if (args.size() == 1) return true;
  // An option where the format file belongs is a misspelt command line.
  const std::string& last = args.back();
  if (last == "--dry-run" || last == "-n" || last == "--version" ||
      last == "--undo" || last.compare(0, 7, "--color") == 0)
    return false;
  if (reports_built_in && (last.compare(0, 8, "--report") == 0 || last == "--if-needed" ||
                           last.compare(0, 11, "--lock-wait") == 0))
    return false;
  bool colour_given = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--dry-run" || arg == "-n") && !command->preview) {
      command->preview = true;
    } else if (undo_built_in && arg == "--undo" && !command->undo) {
      command->undo = true;
    } else if (reports_built_in && take_reported_option(arg, command)) {
    } else if (arg.compare(0, 8, "--color=") == 0 && !colour_given) {
      colour_given = true;
      std::string when = arg.substr(8);
      if (when == "always")
        command->colour = Colour::always;
      else if (when == "never")
        command->colour = Colour::never;
      else if (when != "auto")
        return false;
    } else {
      return false;
    }
  }
  if (reports_built_in && command->reported_given)
    return reported_options_fit(*command, colour_given);
  return command->preview || (command->undo && !colour_given);
}

bool colour_of(const Command& command, Console& console) {
  return command.colour == Colour::always ||
         (command.colour == Colour::automatic && console.console_colours());
}

Outcome run(Host& host, Console& console, const Command& command,
            const Checksum& job, const std::vector<FileBlock>& blocks) {
  bool colour = colour_of(command, console);
  if (undo_built_in && command.undo)
    return undo_job(host, console, job, blocks, command.preview, colour);
  if (!command.preview) return recorded_run(host, console, job, blocks);
  return preview(host, console, blocks, colour);
}

}  // namespace

// The prompt after a page. On a screen whose text that scrolls off is gone
// (DOS's), a page that would push its own first line off with the prompt's
// blank line (page 2 has a line wider than 80 columns) gets the prompt on
// the row after its last line, so that the whole page stays in sight.
template <size_t N>
void prompt_after(Console& console, const char* const (&texts)[N], const char* prompt) {
  int rows = 0, columns = 0;
  if (console.screen_size(&rows, &columns)) {
    int used = 1;  // the row the prompt is written on
    for (const char* text : texts)
      for (const char* line = text; *line;) {
        const char* end = line;
        while (*end && *end != '\n') ++end;
        int width = static_cast<int>(end - line);
        if (*end) used += width / columns + 1;  // a full row moves the cursor on too
        line = *end ? end + 1 : end;
      }
    if (used + 1 > rows && prompt[0] == '\n') ++prompt;
  }
  console.out(prompt);
}

void help(Console& console) {
  show_page(console, page1);
  prompt_after(console, page1, "\nPress any key..");
  console.wait_key();
  show_page(console, page2);
  prompt_after(console, page2, "\nPress any key...");
  console.wait_key();
  show_page(console, page3);
}

void help_options(Host& host, Console& console) {
  show_part(console, options_part);
  console.out(undo_option_help);
  console.out(reported_options_help);
  if (host.maps_drives()) show_part(console, drives_part);
  show_part(console, exit_part);
  if (reports_built_in) console.out("3 when --lock-wait ran out before the run began.\n");
}

int morv_main(Host& host, Console& console,
              const std::vector<std::string>& args) {
  Command command;
  if (!parse_command(args, &command)) {
    help(console);
    // Help asked for ends well; help shown for a command line the program
    // does not take tells a script that nothing was done.
    if (args.size() == 1 && asks_for_help(args[0])) {
      help_options(host, console);
      return exit_ok;
    }
    return args.empty() ? exit_ok : exit_fatal;
  }
  // Before the first drive is opened: a preview's images are opened for
  // reading only.
  if (command.preview) host.reads_only();
  banner(console);
  if (args.size() == 1 && args[0] == "--version") return exit_ok;
  if (reports_built_in && command.reported_given) {
    ReportedCommand reported = command.reported;
    reported.format_file = command.format_file;
    reported.preview = command.preview;
    reported.colour = colour_of(command, console);
    return reported_main(host, console, reported);
  }
  std::vector<FileBlock> blocks;
  JobSum job;
  if (!load_job(host, console, command.format_file, &blocks, job.seen())) return exit_fatal;
  return exit_status(run(host, console, command, job.sum, blocks));
}

}  // namespace morv
