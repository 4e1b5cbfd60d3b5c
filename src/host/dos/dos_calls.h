// The DOS services the DOS host uses, one function each, with DOS error
// codes turned into the errno values the other hosts report: 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morv::dos {

// The errno value for a DOS error code.
int errno_of(uint16_t dos_error);

// File attributes (INT 21h AX=4300h, set by AX=4301h).
constexpr uint16_t attribute_read_only = 0x01;
constexpr uint16_t attribute_hidden = 0x02;
constexpr uint16_t attribute_system = 0x04;
constexpr uint16_t attribute_directory = 0x10;
constexpr uint16_t attribute_archive = 0x20;
int get_attributes(const std::string& path, uint16_t* attributes);
int set_attributes(const std::string& path, uint16_t attributes);

int open_file(const std::string& path, uint16_t* handle);    // 3Dh, reading
int create_file(const std::string& path, uint16_t* handle);  // 3Ch
int read_file(uint16_t handle, char* buf, uint16_t n, uint16_t* got);
int write_file(uint16_t handle, const char* data, uint16_t n, uint16_t* put);
int commit_file(uint16_t handle);  // 68h; no error where DOS lacks it
int close_file(uint16_t handle);
void flush_buffers();  // 0Dh: every buffer of every drive to its disk
int delete_file(const std::string& path);                       // 41h
int delete_name(const char* name);  // the same, allocating nothing
int rename_file(const std::string& from, const std::string& to);  // 56h
int make_directory(const std::string& path);                    // 39h
// The fully qualified name of a path, in capitals (60h). A name with "*"
// or "?" names no one file: delete, rename and true_name refuse it.
int true_name(const std::string& path, std::string* name);

// Device information (IOCTL 4400h).
constexpr uint16_t device_is_device = 0x80;
constexpr uint16_t device_console_in = 0x01;
constexpr uint16_t device_console_out = 0x02;
uint16_t device_information(uint16_t handle);

void select_drive(int n);  // 0Eh
int current_drive();       // 19h

// The console.
uint8_t read_key();      // 08h: one key, no echo
void discard_keys();     // 0Ch: what was typed ahead is dropped
void blank_screen();     // BIOS: the video mode set again, cursor home
void screen_size(int* rows, int* columns);  // BIOS: 25 rows where it cannot tell

}  // namespace morv::dos
