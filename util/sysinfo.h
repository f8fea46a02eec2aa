// Process and system queries of the tqn library.
#pragma once

#include <cstdint>
#include <string>

namespace tqn {

// The process id, read on first use and cached.
uint32_t get_process_id();
// The calling thread's operating-system id.
uint32_t current_thread_id();

// The executable's file name without folder and without anything from its first ".".
std::string get_process_name();

// Size-in/out forms: *size receives the needed size (length + 1); 2 for null arguments, 3 when
// the buffer is too small, else 0 and the text with its zero in buffer.
int get_appdata_dir(uint32_t* size, char* buffer);   // the app-data folder (created when missing)
int get_process_name(uint32_t* size, char* buffer);
int get_module_dir(uint32_t* size, char* buffer);    // the executable's folder with a trailing "/"
// <app-data>/Larkel/logs/ into a buffer of 1024 bytes; 2 for null.
int log_dir(char* buffer);

bool dir_exists(const char* path);
bool file_exists(const char* path);
// Creates every folder along the path; 0.
int create_path(const char* path);
// Trims "\r\n \t" from both ends; the folder is everything up to and including the last
// separator ("/" or "\\"), the name the rest. Both outputs are zeroed first; the sizes report
// the lengths. 2 for null arguments or an empty path, 24 when an output is too small, else 0.
int split_path(char* dir, char* name, uint32_t* dir_size, const char* path, uint32_t* name_size);

// Logical processors, read once.
uint32_t processor_count();
// This process's CPU use in percent of the whole machine since the previous measurement,
// elapsed_ms being the time since then; -1 when elapsed is 0 or the times cannot be read.
int process_cpu_usage(uint32_t elapsed_ms);
// The same with the elapsed time taken from the millisecond tick since the previous call.
int process_cpu_usage_since_last();

// Logs data at INFO in pieces of 1024 bytes (each cut at its first zero byte), framed by
// BEGIN/END lines when framed, each line followed by ", obj = " and the object when given.
void log_dump(const char* data, uint32_t length, bool framed, const void* object);

// Version, product type (1 workstation), product info and suite mask as the system reports them
// (GetVersionEx and GetProductInfo; the product info only for major 6 and above, else 0).
void _get_system_info(uint32_t* major, uint32_t* minor, uint32_t* product_type,
                      uint32_t* product_info, uint32_t* suite_mask);
// True when major and minor equal the system's, and product type and product info where they
// are given (non-zero).
bool is_os_version(uint32_t major, uint32_t minor, uint32_t product_type, uint32_t product_info);
bool is_64bits_system();
// The system's name and edition ("Windows 7, 64bits, Ultimate Edition") into a 256-byte buffer.
void system_description(char* buffer);
// The version of the system's HTML engine: 2 for null arguments, 999 when there is none (this
// system has none).
int html_engine_version(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision);
// "major.minor.build.revision" or "not installed"; 2 for a null buffer or a size below 65.
int html_engine_version_text(char* buffer, uint32_t size);

}  // namespace tqn
