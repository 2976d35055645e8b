// SPDX-License-Identifier: Apache-2.0
// Owning wrappers of libcurl's handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace kestrium::transport {

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;
// Shared: a transfer in flight keeps its easy handle alive even if the client that owns the
// handle's cookie store is dropped meanwhile.
using EasyHandle = std::shared_ptr<CURL>;

// A fresh easy handle; null when libcurl is out of memory.
inline EasyHandle NewEasyHandle() {
  CURL* easy = curl_easy_init();
  return easy != nullptr ? EasyHandle(easy, curl_easy_cleanup) : EasyHandle();
}

}  // namespace kestrium::transport
