// SPDX-License-Identifier: Apache-2.0
// Receives a multipart/form-data body as it streams in: file parts go to a spool file (never to
// memory), values are kept in memory within kMaxFormValueBytes, and the whole body is bounded.
#pragma once

#include "http/context.h"
#include "http/limits.h"
#include "http/multipart_parser.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace kestrium::http {

// A temporary file in the system's temporary folder, readable and writable by its owner only
// (0600), closed and removed when this object dies.
class SpoolFile {
 public:
  static Result<SpoolFile> Create();
  SpoolFile(SpoolFile&& other) noexcept;
  SpoolFile& operator=(SpoolFile&&) = delete;
  ~SpoolFile();

  const std::filesystem::path& path() const { return path_; }
  std::FILE* file() const { return file_; }

 private:
  SpoolFile(std::filesystem::path path, std::FILE* file);
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

class FormReceiver final : private MultipartSink {
 public:
  // File parts are appended to `spool`, which is known to handlers as `spoolPath`.
  FormReceiver(std::string_view boundary, std::FILE* spool, std::filesystem::path spoolPath,
               std::uint64_t maxBodyBytes = kMaxUploadBytes);

  // Refuses a body whose declared size is over the bound before any of it is read.
  Result<void> Admit(std::uint64_t declaredBytes) const;
  // The error for a body over `maxBodyBytes`.
  static common::Error TooLarge(std::uint64_t maxBodyBytes);
  Result<void> Feed(std::string_view bytes);
  // The body has ended: the form, with every file flushed to the spool.
  Result<MultipartForm> Finish();

 private:
  Result<void> PartBegin(const PartHeader& header) override;
  Result<void> PartData(std::string_view bytes) override;
  Result<void> PartEnd() override;
  common::Error writeFailed() const;

  MultipartParser parser_;
  std::FILE* spool_;
  std::filesystem::path spoolPath_;
  std::uint64_t maxBodyBytes_;
  std::uint64_t received_ = 0;
  std::uint64_t spooled_ = 0;
  std::size_t parts_ = 0;
  std::size_t valueBytes_ = 0;

  PartHeader part_;
  std::string value_;
  UploadedFile file_;
  MultipartForm form_;
};

}  // namespace kestrium::http
