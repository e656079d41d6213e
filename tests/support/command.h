// Runs a shell command line for tests that drive a tool or read a file back
// with one (pdftotext, pdfinfo).
#pragma once

#include <filesystem>
#include <string>

namespace fm::test {

struct CommandResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // what it wrote on standard output
};

CommandResult RunCommand(const std::string& command);

// A path quoted for the shell.
std::string Quoted(const std::filesystem::path& path);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace fm::test
