#pragma once
// Whole-file helpers for tests.
#include <filesystem>
#include <string>
#include <vector>

namespace vantoril::test {

// The file's bytes; empty when it cannot be opened, and what was read when a
// read fails midway (a /proc file of a process that ended meanwhile).
std::string read_file(const std::filesystem::path& path);

// Replaces the file's bytes (the folder must exist).
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The same, creating the folders it lies in first.
void write_file_with_folders(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries of a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace vantoril::test
