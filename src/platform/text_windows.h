// SPDX-License-Identifier: Apache-2.0
// Text at the Windows seam: the program keeps UTF-8, Windows' own calls take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::platform {

std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
// The system's message for an error code of GetLastError() or WSAGetLastError(), in UTF-8.
std::string SystemMessage(unsigned long code);

}  // namespace kestrium::platform
