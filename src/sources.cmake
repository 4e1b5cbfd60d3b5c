# The program above the host layer, shared by every build: the native one
# and MORV.EXE for DOS (dos/). Paths are relative to this folder.
set(morv_core_sources
  command_line.cc
  messages.cc
  text_stream.cc
  text_rules.cc
  load_job.cc
  edit_line.cc
  run_job.cc
  backup.cc
  rewrite.cc
  block_rewrite.cc
  edits/delete_line.cc
  edits/insert_line.cc
  edits/replace_line.cc
  unified_diff.cc
  preview.cc
)
list(TRANSFORM morv_core_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# The run record and the undo, where the program has room for them; MORV.EXE
# takes undo_left_out.cc instead (its code segment is full).
set(morv_undo_sources
  ${CMAKE_CURRENT_LIST_DIR}/run_record.cc
  ${CMAKE_CURRENT_LIST_DIR}/undo.cc
)
set(morv_no_undo_sources ${CMAKE_CURRENT_LIST_DIR}/undo_left_out.cc)
