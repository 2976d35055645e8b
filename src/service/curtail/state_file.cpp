// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/state_file.h"

#include "common/json_text.h"
#include "platform/platform.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <system_error>

namespace kestrium::service {
namespace {

using common::MakeError;

std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / kCurtailStateFile; }

}  // namespace

common::Result<void> WriteCurtailState(const std::filesystem::path& folder, const CurtailState& state) {
  std::error_code ec;
  // Only a folder created here gets its permissions set; one that was there keeps its own. Errors
  // are not looked at, because creating the file below fails if the folder is unusable.
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  const nlohmann::json body = {
      {"addresses", state.addresses},
      {"ends", std::chrono::ceil<std::chrono::seconds>(state.ends.time_since_epoch()).count()},
      {"own", state.own},
      {"untouched", state.untouched},
      {"window", state.window}};
  const std::string text = body.dump();
  auto file = platform::CreatePrivateFile(folder, std::string(kCurtailStateFile) + ".");
  if (!file) return MakeError("cannot write " + fileIn(folder).string() + ": " + file.error().text);
  const bool written = std::fwrite(text.data(), 1, text.size(), file->file) == text.size();
  // Closed even after a short write, so the handle is not leaked. Closing flushes the buffer, so a
  // full disk may show up only here.
  const bool closed = std::fclose(file->file) == 0;
  if (!written || !closed) {
    std::filesystem::remove(file->path, ec);
    return MakeError("cannot write " + fileIn(folder).string());
  }
  // The new file was made in the same folder, so the rename stays within one file system and a
  // reader finds either the old state or the new one, not half of one.
  std::filesystem::rename(file->path, fileIn(folder), ec);
  if (ec) {
    std::filesystem::remove(file->path, ec);
    return MakeError("cannot write " + fileIn(folder).string() + ": " + ec.message());
  }
  return {};
}

common::Result<std::optional<CurtailState>> ReadCurtailState(const std::filesystem::path& folder) {
  std::error_code ec;
  // Looks at the entry itself without following a link, so a dangling link counts as present and
  // is not taken for "no event".
  if (!std::filesystem::exists(std::filesystem::symlink_status(fileIn(folder), ec))) {
    return std::optional<CurtailState>();
  }
  auto bytes = platform::ReadPrivateFile(fileIn(folder), kMaxCurtailStateBytes);
  if (!bytes) return bytes.error();
  auto value = common::ParseJson(*bytes);
  const common::Error bad = MakeError(fileIn(folder).string() + " does not hold a curtailment");
  if (!value || !value->is_object()) return bad;
  // A missing key and a value of the wrong type both throw a json::exception, so a file lacking
  // one field is refused as a whole. Unknown keys are ignored.
  try {
    CurtailState state;
    state.window = value->at("window").get<std::string>();
    state.ends = std::chrono::system_clock::time_point(std::chrono::seconds(value->at("ends").get<std::int64_t>()));
    state.addresses = value->at("addresses").get<std::vector<std::string>>();
    state.own = value->at("own").get<std::set<std::string>>();
    state.untouched = value->at("untouched").get<std::set<std::string>>();
    return std::optional<CurtailState>(std::move(state));
  } catch (const nlohmann::json::exception&) {
    return bad;
  }
}

// A missing file is no error, and a failed removal goes unreported.
void RemoveCurtailState(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove(fileIn(folder), ec);
}

}  // namespace kestrium::service
