// The job table: the target paths and edit lines of one run, filled by
// list_load before any target is touched, only read afterwards.
#pragma once

#include <string>

namespace morv {

struct JobTable {
  static constexpr int max_files = 10;
  static constexpr int max_edit_lines = 29;

  // filelist[x][0] is the path of file block x, filelist[x][1] to
  // filelist[x][linecount[x]] its edit lines as read, line feed included.
  std::string filelist[max_files][max_edit_lines + 1];
  int linecount[max_files] = {};
  int filecount = 0;
};

}  // namespace morv
