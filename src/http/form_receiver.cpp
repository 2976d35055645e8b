// SPDX-License-Identifier: Apache-2.0
#include "http/form_receiver.h"

#include "platform/platform.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace kestrium::http {

// Streams a multipart body into an owner-only temporary file and an in-memory form. Bytes enter
// through Feed, which counts them and passes them to the parser; the parser calls back PartBegin,
// PartData and PartEnd, which sort each part into the spool or a string. Finish comes after the
// last Feed and gives the collected form away. The receiver only borrows the FILE it writes to, so
// the owning SpoolFile must stay alive while the receiver is in use.
Result<SpoolFile> SpoolFile::Create() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return common::MakeError("no temporary folder for the upload: " + ec.message());
  // A new file (never one already there, nor a link planted under the name) that only this user
  // may read: uploads are firmware images and may carry credentials.
  auto created = platform::CreatePrivateFile(folder, "kestrium-upload-");
  if (!created) return common::MakeError("cannot create the upload file: " + created.error().text);
  return SpoolFile(std::move(created->path), created->file);
}

SpoolFile::SpoolFile(std::filesystem::path path, std::FILE* file)
    : path_(std::move(path)), file_(file) {}

// The source is left with a null file_, which its destructor takes as nothing to do; the file is
// thus closed and removed once, by the new owner.
SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : path_(std::move(other.path_)), file_(std::exchange(other.file_, nullptr)) {}

SpoolFile::~SpoolFile() {
  if (file_ == nullptr) return;
  // Closed before the removal, since Windows by default does not delete a file that is still open.
  std::fclose(file_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

FormReceiver::FormReceiver(std::string_view boundary, std::FILE* spool,
                           std::filesystem::path spoolPath, std::uint64_t maxBodyBytes)
    : parser_(boundary, *this), spool_(spool), spoolPath_(std::move(spoolPath)),
      maxBodyBytes_(maxBodyBytes) {}

common::Error FormReceiver::TooLarge(std::uint64_t maxBodyBytes) {
  return common::MakeError("the multipart body is larger than " + std::to_string(maxBodyBytes) +
                           " bytes");
}

common::Error FormReceiver::writeFailed() const {
  // Reads errno, so it must be called right after the stdio call that failed.
  return common::MakeError("cannot store the upload: " + std::generic_category().message(errno));
}

Result<void> FormReceiver::Admit(std::uint64_t declaredBytes) const {
  if (declaredBytes > maxBodyBytes_) return TooLarge(maxBodyBytes_);
  return {};
}

Result<void> FormReceiver::Feed(std::string_view bytes) {
  // Counts the raw body, delimiters and part headers included, so the bound holds even when the
  // declared size was absent or wrong.
  received_ += bytes.size();
  if (received_ > maxBodyBytes_) return TooLarge(maxBodyBytes_);
  return parser_.Feed(bytes);
}

Result<MultipartForm> FormReceiver::Finish() {
  if (auto finished = parser_.Finish(); !finished) return finished.error();
  // fwrite may only have filled the stdio buffer, so a full disk can first show up here.
  if (std::fflush(spool_) != 0) return writeFailed();
  return std::move(form_);
}

Result<void> FormReceiver::PartBegin(const PartHeader& header) {
  if (++parts_ > kMaxFormParts) return common::MakeError("the multipart form has too many parts");
  part_ = header;
  value_.clear();
  // All files share one spool, told apart by offset and size: after a first file of 100 bytes, the
  // next starts at offset 100.
  file_ = UploadedFile{.fileName = header.fileName.value_or(""),
                       .path = spoolPath_,
                       .offset = spooled_,
                       .size = 0};
  return {};
}

Result<void> FormReceiver::PartData(std::string_view bytes) {
  // A part without a field name belongs to no field: its bytes are dropped.
  if (part_.name.empty() || bytes.empty()) return {};
  if (part_.fileName) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), spool_) != bytes.size()) return writeFailed();
    spooled_ += bytes.size();
    file_.size += bytes.size();
    return {};
  }
  // Summed over all value parts and not reset by PartBegin, so many small values meet the same
  // bound as one large one.
  valueBytes_ += bytes.size();
  if (valueBytes_ > kMaxFormValueBytes) {
    return common::MakeError("the multipart form values are larger than " +
                             std::to_string(kMaxFormValueBytes) + " bytes");
  }
  value_.append(bytes);
  return {};
}

Result<void> FormReceiver::PartEnd() {
  if (part_.name.empty()) return {};
  if (part_.fileName) {
    // A repeated field name adds another entry in body order, and a file without content still
    // gets one, of size 0.
    form_.files[part_.name].push_back(std::move(file_));
  } else {
    form_.values[part_.name].push_back(std::move(value_));
  }
  return {};
}

}  // namespace kestrium::http
