// SPDX-License-Identifier: Apache-2.0
#include "service/rollout/firmware_store.h"

#include "service/base/json_threads.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace kestrium::service {
namespace {

// This is 1,048,576 bytes, the most of the image that is in memory at once while it is hashed.
constexpr std::size_t kHashChunkBytes = 1 << 20;

// Hashes exactly `size` bytes from `offset` on, so anything else in the same file stays out of the
// sum. It blocks on file reads, which is why Sha256Of hands it to a thread pool.
common::Result<std::string> sha256Of(const common::UploadedFile& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.path.string().c_str(), "rb"), std::fclose);
  if (!in) return common::MakeError("cannot open the image");
  if (std::fseek(in.get(), static_cast<long>(file.offset), SEEK_SET) != 0) {
    return common::MakeError("cannot read the image");
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return common::MakeError("SHA-256 unavailable");
  }
  std::vector<unsigned char> chunk(kHashChunkBytes);
  for (std::uint64_t left = file.size; left > 0;) {
    // The last read is cut to what is left: 2.5 MiB are read as 1 MiB, 1 MiB and 0.5 MiB.
    const std::size_t want = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    const std::size_t got = std::fread(chunk.data(), 1, want, in.get());
    // A short read only makes the loop go round again; a read of nothing means the end or an
    // error, and without this return the loop would never finish.
    if (got == 0) return common::MakeError("the image is shorter than it was");
    EVP_DigestUpdate(digest.get(), chunk.data(), got);
    left -= got;
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), sum, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte goes first: 0xAF becomes "af", and the 32 bytes of a SHA-256
    // become 64 characters.
    hex += kHex[sum[i] >> 4];
    hex += kHex[sum[i] & 15];
  }
  return hex;
}

}  // namespace

boost::asio::awaitable<common::Result<std::string>> Sha256Of(transport::BlockingPool& threads,
                                                             common::UploadedFile file) {
  // Not a coroutine: g++ 12 destroys a lambda inside a co_await expression twice.
  return OnJsonThread(threads, [file = std::move(file)] { return sha256Of(file); });
}

// Ids count up from "1" and are not used again after Remove, so an old id cannot come to name a
// newer image.
std::shared_ptr<const FirmwareImage> FirmwareStore::Add(common::UploadedFile file, std::string sha256,
                                                        std::shared_ptr<const void> spool) {
  auto image = std::make_shared<const FirmwareImage>(
      FirmwareImage{std::to_string(next_++), std::move(file), std::move(sha256), std::move(spool)});
  images_.emplace(image->id, image);
  return image;
}

std::shared_ptr<const FirmwareImage> FirmwareStore::Find(const std::string& id) const {
  const auto it = images_.find(id);
  return it == images_.end() ? nullptr : it->second;
}

// Drops only the store's own reference; a holder of the pointer from Add or Find keeps the image
// and its spool.
bool FirmwareStore::Remove(const std::string& id) { return images_.erase(id) > 0; }

}  // namespace kestrium::service
