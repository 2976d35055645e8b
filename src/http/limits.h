// SPDX-License-Identifier: Apache-2.0
// Bounds of the HTTP server: memory per request, time limits on reading requests (a client that
// stops sending never holds a connection for long), and the number of client connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kestrium::http {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// Request line plus header fields of one request.
inline constexpr std::size_t kMaxHeaderBytes = 64 * kKiB;
// The read buffer of one connection. The parser bounds header fields, but not a chunk-size line,
// a chunk extension or a trailer, which must each fit here whole (431 in a head, 400 in a body).
inline constexpr std::size_t kMaxReadBufferBytes = kMaxHeaderBytes + 16 * kKiB;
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
// All spool files together. An upload reserves its declared size (the upload bound when it
// declares none) and waits, in arrival order, until that fits beside the others: the page sends
// one upload per selected machine at once.
inline constexpr std::uint64_t kSpoolBudgetBytes = 2 * kMaxUploadBytes;

// One WebSocket message received from a client: a job's one request. The largest real request, a
// refresh of 65,536 addresses, is about 1.2 MB. A frame that declares more is refused from its
// header, before any of its payload is read, and the connection is closed at once.
inline constexpr std::size_t kMaxWsMessageBytes = 2 * kMiB;

// Ranges asked for in one request; more are ignored and the whole file is sent.
inline constexpr std::size_t kMaxByteRanges = 32;

// After an answer that leaves part of a request body unread, the connection is closed once the
// client had a chance to read the answer: at most this long, discarding at most this much.
inline constexpr std::chrono::milliseconds kLingerTime{500};
inline constexpr std::size_t kMaxLingerBytes = 1 * kMiB;

// Time limits on reading requests. A request head must arrive whole within kRequestHeadTime of
// the connection's start or, on a kept-alive connection, of its first byte; a kept-alive
// connection waits kKeepAliveIdleTime for that first byte. A body that stops arriving for
// kBodyStallTime, and an answer the client does not take within kAnswerWriteTime, end the
// connection.
inline constexpr std::chrono::seconds kRequestHeadTime{30};
inline constexpr std::chrono::seconds kKeepAliveIdleTime{120};
inline constexpr std::chrono::seconds kBodyStallTime{30};
inline constexpr std::chrono::seconds kAnswerWriteTime{120};
// A WebSocket job's one request message must arrive within this of the upgrade; the job then
// runs as long as it needs and reads nothing more.
inline constexpr std::chrono::seconds kWsRequestTime{30};

// Client connections served at once. At the bound, the oldest connection waiting for a request
// is closed to make room; when every one has a request in progress the newcomer is closed.
inline constexpr std::size_t kMaxConnections = 1024;

// The metrics listener's connections at once: a few scrapers, never the operator's whole bound.
inline constexpr std::size_t kMaxScrapeConnections = 64;

// The answer that refuses a stranger (a client not yet identified, see guard.h) must be written
// within this; its connection is closed then, written or not.
inline constexpr std::chrono::seconds kStrangerWriteTime{1};

// A log of refusals writes at most one line per client address in this interval, and keeps
// count of this many addresses at most in one interval.
inline constexpr std::chrono::seconds kRefusalLogInterval{60};
inline constexpr std::size_t kMaxRefusalLogAddresses = 4096;

// Pause after a failed accept (out of descriptors, for example) before the next one.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

}  // namespace kestrium::http
