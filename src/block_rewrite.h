// A block of edit lines written once. Run one by one, each edit line
// rewrites the target: 29 edit lines are 29 reads, writes, syncs and
// renames. Here the edit lines are a chain instead: each works on the lines
// the one before it hands on, exactly as its own rewrite would read them
// from the file the one before wrote, and only the last one writes to
// "temp.ffp", which is synced and renamed into place once.
#pragma once

#include <string>
#include <vector>

#include "edit_line.h"
#include "outcome.h"

namespace morv {

class Console;
class Host;

// Applies edits to target as their rewrites one after another would. True
// when it did, with the outcome in *outcome. False when it did nothing: a
// failure before the new text is in place (the target is then as it was,
// and "temp.ffp" gone or, after a failed rename, left for the rewrites one
// by one to take up), or a block it does not take; the edit lines are then
// to run one by one, the way that reports every failure.
//
// A replace-or-insert line inserts only when its search text matched no
// line, which is known only after the last line. The chain assumes first
// that nothing matches; when a line does, the block is written again with
// that edit line replacing, so a rewrite is kept only when every such
// assumption held: no text is held in memory for it.
bool rewrite_block(Host& host, Console& console, const std::string& target,
                   const std::vector<EditLine>& edits, Outcome* outcome);

}  // namespace morv
