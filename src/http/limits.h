// Bounds of the HTTP server. The local server has no read or write time limits on requests;
// memory is bounded instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kestrium::http {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// Request line plus header fields of one request.
inline constexpr std::size_t kMaxHeaderBytes = 64 * kKiB;
// Any body held in memory (JSON and everything that is not a multipart form).
inline constexpr std::size_t kMaxBodyBytes = 1 * kMiB;
// A multipart body, spooled to disk.
inline constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{1024} * kMiB;
// What a multipart form keeps in memory: the header block of one part, all non-file values
// together, and the number of parts.
inline constexpr std::size_t kMaxPartHeaderBytes = 16 * kKiB;
inline constexpr std::size_t kMaxFormValueBytes = 1 * kMiB;
inline constexpr std::size_t kMaxFormParts = 1000;
// Size of one read while streaming an upload to disk.
inline constexpr std::size_t kUploadChunkBytes = 64 * kKiB;

// One WebSocket message received from a client.
inline constexpr std::size_t kMaxWsMessageBytes = 16 * kMiB;

// Ranges asked for in one request; more are ignored and the whole file is sent.
inline constexpr std::size_t kMaxByteRanges = 32;

// After an answer that leaves part of a request body unread, the connection is closed once the
// client had a chance to read the answer: at most this long, discarding at most this much.
inline constexpr std::chrono::milliseconds kLingerTime{500};
inline constexpr std::size_t kMaxLingerBytes = 1 * kMiB;

// Pause after a failed accept (out of descriptors, for example) before the next one.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

}  // namespace kestrium::http
