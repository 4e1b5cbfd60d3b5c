// A format file saved as UTF-16, read as its text: UTF-8 after a UTF-8
// byte order mark, as an editor on Windows would have saved it, so that
// the rest of the program knows one encoding of names. DOS, whose names
// have no Unicode form, reads none (format_text_dos.cc).
#pragma once

#include <memory>
#include <string_view>

namespace morv {

class HostFile;

// Reads the rest of file, the UTF-16 text whose first code units (after
// the mark) are units, and makes *text the file to read in its place. Text
// that is not valid UTF-16 (an odd number of bytes, a surrogate without its
// other half) fails with EILSEQ; a read error is left for the reader of
// *text to meet.
int read_utf16_text(std::unique_ptr<HostFile> file, std::string_view units,
                    bool big_endian, std::unique_ptr<HostFile>* text);

}  // namespace morv
