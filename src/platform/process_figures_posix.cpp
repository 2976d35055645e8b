// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kestrium::platform {
namespace {

// The fields of /proc/self/stat after the command name (which may hold blanks), from field 3 on.
std::vector<std::string> statFields() {
  std::ifstream file("/proc/self/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

// When the system started, in Unix seconds: "btime" of /proc/stat.
double bootTime() {
  std::ifstream file("/proc/stat");
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("btime ")) return std::stod(line.substr(6));
  }
  return 0;
}

std::size_t openDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count > 0 ? count - 1 : 0;  // less the one reading the folder
}

}  // namespace

ProcessFigures OwnProcessFigures() {
  ProcessFigures figures;
  const std::vector<std::string> fields = statFields();
  // Field N of stat(5) is fields[N - 3]: utime 14, stime 15, starttime 22, rss 24 (pages).
  if (fields.size() > 21) {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    figures.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    figures.startTime = bootTime() + std::stod(fields[19]) / ticks;
    figures.residentBytes = std::stoull(fields[21]) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  figures.openDescriptors = openDescriptors();
  return figures;
}

}  // namespace kestrium::platform
