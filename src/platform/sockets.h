// SPDX-License-Identifier: Apache-2.0
// The system's socket address functions (inet_pton, inet_ntop, AF_INET, INET6_ADDRSTRLEN), from
// whichever header the system keeps them in.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#endif
