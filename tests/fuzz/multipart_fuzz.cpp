// SPDX-License-Identifier: Apache-2.0
// The multipart receiver: a body fed whole and the same body cut into random pieces give the same
// outcome: the same form (values, file names, offsets, sizes and spooled bytes) or the same error.
#include "fuzz_check.h"
#include "http/form_receiver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

using kestrium::http::FormReceiver;
using kestrium::http::MultipartForm;

struct Outcome {
  std::string error;
  MultipartForm form;
  std::string spooled;
};

// The spool is a memory stream: what a file part writes is read back from it.
Outcome receive(std::string_view body, const std::vector<std::size_t>& cuts) {
  char* spoolBytes = nullptr;
  std::size_t spoolSize = 0;
  std::FILE* spool = open_memstream(&spoolBytes, &spoolSize);
  FUZZ_CHECK(spool != nullptr);
  Outcome outcome;
  {
    FormReceiver receiver("b0undary", spool, "spool", /*maxBodyBytes=*/1 << 20);
    kestrium::common::Result<void> fed;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
      if (fed) fed = receiver.Feed(body.substr(at, cut - at));
      at = cut;
    }
    if (fed) fed = receiver.Feed(body.substr(at));
    if (!fed) {
      outcome.error = fed.error().text;
    } else if (auto form = receiver.Finish(); form) {
      outcome.form = std::move(*form);
    } else {
      outcome.error = form.error().text;
    }
  }
  std::fclose(spool);
  outcome.spooled.assign(spoolBytes, spoolSize);
  std::free(spoolBytes);
  return outcome;
}

bool sameFiles(const MultipartForm& a, const MultipartForm& b) {
  if (a.files.size() != b.files.size()) return false;
  for (auto ia = a.files.begin(), ib = b.files.begin(); ia != a.files.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.size() != ib->second.size()) return false;
    for (std::size_t i = 0; i < ia->second.size(); ++i) {
      const auto& fa = ia->second[i];
      const auto& fb = ib->second[i];
      if (fa.fileName != fb.fileName || fa.offset != fb.offset || fa.size != fb.size) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte seeds where the body is cut; the rest is the body.
  if (size < 1) return 0;
  std::minstd_rand random(data[0] + 1);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; !body.empty();) {
    at += 1 + random() % 16;
    if (at >= body.size()) break;
    cuts.push_back(at);
  }
  const Outcome whole = receive(body, {});
  const Outcome pieces = receive(body, cuts);
  FUZZ_CHECK(whole.error == pieces.error);
  if (!whole.error.empty()) return 0;
  FUZZ_CHECK(whole.form.values == pieces.form.values);
  FUZZ_CHECK(sameFiles(whole.form, pieces.form));
  FUZZ_CHECK(whole.spooled == pieces.spooled);
  for (const auto& [name, files] : whole.form.files) {
    for (const auto& file : files) FUZZ_CHECK(file.offset + file.size <= whole.spooled.size());
  }
  return 0;
}
