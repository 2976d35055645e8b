// SPDX-License-Identifier: Apache-2.0
#include "http/static_files.h"

#include "common/boundary.h"
#include "http/header_text.h"
#include "http/limits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace kestrium::http {
namespace {

// Turns a request path into an answer: a redirect, a 404, or the bytes of a file, whole or in
// part. ServeFile settles the name first, since the folder cases decide which entry is opened,
// then takes the type from ContentTypeOf and the wanted parts from ParseRange. ParseRange clips
// ranges to the file's size, so the code that slices the bytes and writes Content-Range does no
// bounds checks of its own. Nothing is kept between requests.
constexpr std::string_view kIndexFile = "index.html";
// Bytes looked at when the extension does not tell the type.
constexpr std::size_t kSniffBytes = 512;

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array kTypes{
    TypeByExtension{".html", "text/html; charset=utf-8"},
    TypeByExtension{".htm", "text/html; charset=utf-8"},
    TypeByExtension{".js", "text/javascript; charset=utf-8"},
    TypeByExtension{".mjs", "text/javascript; charset=utf-8"},
    TypeByExtension{".css", "text/css; charset=utf-8"},
    TypeByExtension{".txt", "text/plain; charset=utf-8"},
    TypeByExtension{".json", "application/json"},
    TypeByExtension{".map", "application/json"},
    TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},
    TypeByExtension{".jpeg", "image/jpeg"},
    TypeByExtension{".gif", "image/gif"},
    TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".ico", "image/x-icon"},
    TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".woff2", "font/woff2"},
    TypeByExtension{".wasm", "application/wasm"},
};

// The whole text must be digits. A sign, a blank, trailing characters or a value past 64 bits
// gives nullopt, which ParseRange treats as a malformed header. So in "1-2-3" the last position
// "2-3" is refused.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Tab, line feed, form feed, carriage return and escape (0x1B) are left out, as they occur in
// plain text; a zero byte counts as binary.
bool isBinaryControl(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// UTF-8 where a sequence cut off by the end of `bytes` still counts as valid.
bool looksLikeUtf8(std::span<const unsigned char> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = bytes[i];
    std::size_t extra = 0;
    // C0 and C1 could only start overlong forms, and lead bytes above F4 would pass the end of
    // Unicode, so both fall through to false.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      // The sniffed head may end inside a character: E2 82 without its third byte AC still passes.
      if (i + k >= bytes.size()) return true;
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The last position is inclusive: first 800 and length 200 of 1000 bytes give "bytes
// 800-999/1000". The length must be at least 1, which ParseRange ensures.
std::string contentRange(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" +
         std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
}

Answer redirect(std::string location, std::string_view rawQuery) {
  if (!rawQuery.empty()) location.append("?").append(rawQuery);
  Answer answer;
  answer.status = 301;
  answer.SetHeader("Location", std::move(location));
  return answer;
}

Answer notFound() { return PlainAnswer(404, kNotFoundText); }

std::string_view asText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  RangeRequest whole;
  header = TrimBlanks(header);
  if (header.size() < kUnit.size() || !EqualsIgnoringCase(header.substr(0, kUnit.size()), kUnit)) return whole;
  header.remove_prefix(kUnit.size());

  // Stays unsatisfiable unless a range survives. Ranges outside the file are skipped, while a
  // syntax error anywhere drops the good ranges too and returns the whole file.
  RangeRequest request{.kind = RangeRequest::Kind::kUnsatisfiable};
  std::size_t asked = 0;
  std::uint64_t total = 0;
  while (!header.empty()) {
    // Without a further comma this is the rest of the header, and the clamp below keeps
    // remove_prefix from running past its end.
    const std::size_t comma = std::min(header.find(','), header.size());
    const std::string_view rangeText = TrimBlanks(header.substr(0, comma));
    header.remove_prefix(std::min(comma + 1, header.size()));
    if (rangeText.empty()) continue;
    // Counts skipped ranges as well, so the limit bounds the parsing and not just the result.
    if (++asked > kMaxByteRanges) return whole;
    const std::size_t dash = rangeText.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view firstText = rangeText.substr(0, dash);
    const std::string_view lastText = rangeText.substr(dash + 1);
    ByteRange range;
    if (firstText.empty()) {
      const auto suffix = parseNumber(lastText);
      if (!suffix) return whole;
      if (*suffix == 0 || size == 0) continue;
      // "-200" asks for the last 200 bytes: of 1000 bytes it gives first 800, of 150 bytes the
      // whole file from 0.
      range.length = std::min(*suffix, size);
      range.first = size - range.length;
    } else {
      const auto first = parseNumber(firstText);
      if (!first) return whole;
      // An open or too distant end is clipped to the last byte: "500-5000" of 1000 bytes becomes
      // 500 to 999, length 500. The placeholder 0 for an empty file is not used, because any first
      // position is then skipped below.
      std::uint64_t last = size == 0 ? 0 : size - 1;
      if (!lastText.empty()) {
        const auto askedLast = parseNumber(lastText);
        if (!askedLast || *askedLast < *first) return whole;
        last = std::min(last, *askedLast);
      }
      if (*first >= size) continue;
      range.first = *first;
      range.length = last - *first + 1;
    }
    total += range.length;
    request.ranges.push_back(range);
  }
  if (asked == 0) return whole;
  if (request.ranges.empty()) return request;
  // Overlapping ranges that add up to more than the file are a way to make us send more than
  // the file: send it once instead.
  if (total > size) return whole;
  request.kind = RangeRequest::Kind::kRanges;
  return request;
}

std::string_view ContentTypeOf(std::string_view name, std::span<const unsigned char> bytes) {
  const std::size_t dot = name.rfind('.');
  // A dot followed by a slash belongs to a folder name: "v1.2/readme" has no extension and is
  // judged by its bytes.
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const auto& known : kTypes) {
      if (EqualsIgnoringCase(known.extension, extension)) return known.type;
    }
  }
  // Unknown extensions end up here too. An empty file passes both tests and counts as text.
  const auto head = bytes.first(std::min(bytes.size(), kSniffBytes));
  if (std::any_of(head.begin(), head.end(), isBinaryControl) || !looksLikeUtf8(head)) {
    return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

Answer ServeFile(const FileSystem& files, const FileRequest& request) {
  const std::string_view path = request.path;
  // The slash before the name matters: "/docs/index.html" goes to "./", which the client resolves
  // to "/docs/", while "/myindex.html" is served as a file.
  if (path.ends_with("/" + std::string(kIndexFile))) return redirect("./", request.rawQuery);

  // Names in the tree have no leading or trailing "/"; "" is the root folder.
  std::string name(path.substr(path.starts_with('/') ? 1 : 0));
  if (name.ends_with('/')) name.pop_back();
  auto entry = files.Open(name);
  if (!entry) return notFound();
  if (entry->isFolder) {
    if (!path.ends_with('/')) {
      // Relative links inside the folder's page resolve against the folder only with the slash.
      const std::string_view base = path.substr(path.rfind('/') + 1);
      return redirect(std::string(base) + "/", request.rawQuery);
    }
    // The root's name is empty and must not gain a leading slash. The extended name also gives
    // ContentTypeOf its ".html".
    if (!name.empty()) name += '/';
    name += kIndexFile;
    entry = files.Open(name);
    if (!entry || entry->isFolder) return notFound();
  }

  const std::span<const unsigned char> bytes = entry->bytes;
  const std::string_view type = ContentTypeOf(name, bytes);
  Answer answer;
  answer.SetHeader("Accept-Ranges", "bytes");
  answer.SetHeader("Content-Type", std::string(type));

  // If-Range names a validator; these files have none, so it never matches and the whole file
  // is sent.
  const RangeRequest ranges = request.ifRange.empty() ? ParseRange(request.range, bytes.size())
                                                      : RangeRequest{};
  switch (ranges.kind) {
    case RangeRequest::Kind::kWhole:
      answer.body = asText(bytes);
      break;
    case RangeRequest::Kind::kUnsatisfiable:
      answer.status = 416;
      // Tells the client the real size, so that it can ask again within it.
      answer.SetHeader("Content-Range", "bytes */" + std::to_string(bytes.size()));
      answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
      answer.body = "requested range not satisfiable";
      break;
    case RangeRequest::Kind::kRanges:
      answer.status = 206;
      // A single range is sent bare with its Content-Range in the main header; only several need
      // the multipart wrapping.
      if (ranges.ranges.size() == 1) {
        const ByteRange& range = ranges.ranges.front();
        answer.SetHeader("Content-Range", contentRange(range, bytes.size()));
        answer.body = asText(bytes.subspan(range.first, range.length));
        break;
      }
      const std::string boundary = common::NewBoundary();
      answer.SetHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
      for (const ByteRange& range : ranges.ranges) {
        // Each part carries the file's own type, since the answer's Content-Type now describes the
        // multipart wrapping.
        answer.body += "--" + boundary + "\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Range: " + contentRange(range, bytes.size()) + "\r\n\r\n";
        answer.body += asText(bytes.subspan(range.first, range.length));
        // This line break belongs to the delimiter that follows, not to the file's bytes.
        answer.body += "\r\n";
      }
      answer.body += "--" + boundary + "--\r\n";
      break;
  }
  return answer;
}

}  // namespace kestrium::http
