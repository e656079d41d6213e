// What the closing benchmark's parts share: the clock, failing loudly,
// DOS-style names, child processes, and the files of a directory by name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fm::bench {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Since(Clock::time_point from);
double Between(Clock::time_point from, Clock::time_point to);

[[noreturn]] void Die(const std::string& what);

std::string Upper(std::string name);

// Runs `f` in a child process and waits for it; a child that fails ends the
// benchmark.
void InChild(const std::function<void()>& f);

// `to` made a copy of `from` (what was there removed), flushed to the disk,
// so that every copy starts with the same files on the disk and in memory.
void CopyTree(const fs::path& from, const fs::path& to);

// The regular files directly in a directory, by their names in upper case.
struct HostFile {
  fs::path path;
  std::uint64_t size = 0;
};
std::map<std::string, HostFile> FilesByName(const fs::path& dir);

// The median of some runs' figures (0 when there are none).
double Median(std::vector<double> values);

}  // namespace fm::bench
