// SPDX-License-Identifier: Apache-2.0
// Firmware images uploaded once for rollouts. An image stays in the upload spool it arrived in
// (under the spool's bound and budget) until its rollout ends, it is deleted, or the program ends;
// it is never held in memory. A rollout keeps the image it runs on even when the image is deleted
// meanwhile. Used on the network thread only.
#pragma once

#include "common/result.h"
#include "common/uploaded_file.h"
#include "transport/blocking_pool.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestrium::service {

struct FirmwareImage {
  std::string id;
  common::UploadedFile file;
  std::string sha256;  // lower-case hex
  std::shared_ptr<const void> spool;  // keeps the file
};

// The SHA-256 of the file's bytes, in lower-case hex, read on `threads` (the JSON threads).
boost::asio::awaitable<common::Result<std::string>> Sha256Of(transport::BlockingPool& threads,
                                                             common::UploadedFile file);

class FirmwareStore {
 public:
  std::shared_ptr<const FirmwareImage> Add(common::UploadedFile file, std::string sha256,
                                           std::shared_ptr<const void> spool);
  std::shared_ptr<const FirmwareImage> Find(const std::string& id) const;
  // Whether there was such an image.
  bool Remove(const std::string& id);

 private:
  std::uint64_t next_ = 1;
  std::map<std::string, std::shared_ptr<const FirmwareImage>> images_;
};

}  // namespace kestrium::service
