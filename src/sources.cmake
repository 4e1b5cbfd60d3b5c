# Every source of the program that more than one build compiles, listed once:
# the native builds (src/, src/host/) and MORV.EXE for DOS (dos/) include
# this file. Paths are made absolute from this folder.

# The program above the host layer.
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

# The parts a build may leave out: each has a list of its sources and a
# list that a build without it links in their place, which tells the rest
# of the program that the part is not there. Which parts a build has is
# chosen by its link list alone: no source is compiled another way for it.
# MORV.EXE leaves out both (dos/CMakeLists.txt).
#
# The run record and the undo, and the run's options for programs (its
# JSON report, the plan first, the bound on the wait for the lock), where
# the program has room for them.
set(morv_undo_sources run_record.cc undo.cc run_report_json.cc reported_run.cc)
set(morv_no_undo_sources undo_left_out.cc)
# A backup copy by the host's own copy, where the host has one (DOS has
# none).
set(morv_host_copy_sources host/host_copy.cc)
set(morv_no_host_copy_sources host/host_copy_left_out.cc)

# The host layer. Every build has the shared parts (the one rule of when a
# file may be written among them); each platform adds its own host and
# console.
set(morv_host_shared_sources host/host.cc host/write_rule.cc host/file_replacement.cc
  host/overlay_host.cc host/terminal_text.cc)
# What every build but DOS has: memory that runs out as an exception, the
# DOS path parser the drive maps and the in-memory test host read paths by,
# the CRC-32 of the run record and an image's journal, and drives that are
# disk images (each platform adds its own way of holding an image file).
set(morv_host_native_sources host/drive_path.cc host/memory_exceptions.cc host/crc32.cc)
set(morv_host_image_sources
  host/image/journal.cc host/image/volume_location.cc host/image/fat_names.cc
  host/image/fat_volume.cc host/image/fat_check.cc host/image/image_host.cc
  host/image/image_errors.cc host/image/vm_disk_format.cc)
# Virtual machine disks (vm_disk.h): through qemu-nbd where the build has
# libnbd (POSIX), refused with what they need where it has not.
set(morv_host_vm_disk_sources host/image/vm_disk_store.cc host/image/qemu_tools.cc
  host/image/nbd_requests.cc host/image/nbd_server.cc host/image/libnbd_calls.cc)
set(morv_host_vm_disk_missing_sources host/image/vm_disk_missing.cc)
set(morv_host_posix_sources
  host/posix/posix_host.cc host/posix/posix_console.cc host/posix/posix_drives.cc host/posix/posix_dir.cc
  host/posix/posix_interrupts.cc
  host/image/posix_image_store.cc)
set(morv_host_win32_sources
  host/win32/win32_host.cc host/win32/win32_calls.cc host/win32/win32_access_rules.cc
  host/win32/win32_console.cc host/win32/win32_lines.cc host/win32/win32_interrupts.cc
  host/win32/win32_paths.cc
  host/image/win32_image_store.cc)
# The DOS host's own logic, which its unit tests run over an in-memory DOS
# on any machine, and what MORV.EXE adds to it: the console and the real
# DOS calls and memory.
set(morv_host_dos_logic_sources host/dos/dos_host.cc)
set(morv_host_dos_sources
  ${morv_host_dos_logic_sources} host/dos/dos_console.cc host/dos/dos_calls.cc
  host/dos/dos_memory.cc)

foreach(list morv_core_sources morv_host_shared_sources morv_host_native_sources
        morv_host_image_sources morv_host_vm_disk_sources morv_host_vm_disk_missing_sources
        morv_host_posix_sources morv_host_win32_sources
        morv_host_dos_logic_sources morv_host_dos_sources morv_undo_sources
        morv_no_undo_sources morv_host_copy_sources morv_no_host_copy_sources)
  list(TRANSFORM ${list} PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
