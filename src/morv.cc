/*
 * Takes the program from its arguments to its exit status. A single argument names the format
 * file, which load_job reads whole before run_job starts on the targets; any other count of
 * arguments, or a request for help, shows the help pages instead. All text of this code goes out
 * through the Host it is given.
 */
#include "morv.h"

#include "host/host.h"
#include "load_job.h"
#include "run_job.h"

namespace morv {

namespace {

// The strings carry their own line feeds; show_page adds nothing between them.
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

// Adjacent literals with no comma between them are one element, split only to keep the source
// narrow. A comma lost between two lines would join them just as silently.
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

// Taking the array by reference lets N follow from the page itself, so a line can be added without
// keeping a count.
template <size_t N>
void show_page(Host& host, const char* const (&texts)[N]) {
  host.clear_screen();
  for (const char* text : texts) host.out(text);
}

void banner(Host& host) {
  host.out("\nMorvane V1.2b - Copyright (c) the MORV developers.\n");
  host.out("                    Free to use and share; no warranty.\n\n");
}

// The comparison is exact: "-H", for one, is taken as the name of a format file.
bool asks_for_help(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "/?";
}

}  // namespace

void help(Host& host) {
  show_page(host, page1);
  host.out("\nPress any key..");
  // Each page clears the screen first, so without the wait before it the previous page would be
  // gone before it could be read.
  host.wait_key();
  show_page(host, page2);
  host.out("\nPress any key...");
  host.wait_key();
  show_page(host, page3);
}

int morv_main(Host& host, const std::vector<std::string>& args) {
  // The count is tested first, since args[0] exists only when there is an argument.
  if (args.size() != 1 || asks_for_help(args[0])) {
    help(host);
    return exit_ok;
  }
  banner(host);
  // The banner just shown holds the version, so nothing more is printed.
  if (args[0] == "--version") return exit_ok;
  std::vector<FileBlock> blocks;
  // Returning here keeps a malformed format file from touching any target; load_job has already
  // reported the reason.
  if (!load_job(host, args[0], &blocks)) return exit_fatal;
  switch (run_job(host, blocks)) {
    case Outcome::done:
      return exit_ok;
    case Outcome::failed:
      return exit_failures;
    // A fatal outcome leaves the switch for the return below, which also gives exit_fatal for a
    // value that no case names.
    case Outcome::fatal:
      break;
  }
  return exit_fatal;
}

}  // namespace morv
