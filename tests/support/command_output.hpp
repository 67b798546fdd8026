// Runs a shell command and answers what it wrote to standard output, for
// tests that read our outputs back with another program.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace velk::test {

/// Everything `command` wrote to standard output; empty when it could not
/// be started.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace velk::test
