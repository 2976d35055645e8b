// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

namespace kestrium::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The SIDs this process's files carry as their owner: the user's own and the token's default
// owner (the Administrators group for an elevated administrator).
std::vector<std::vector<unsigned char>> ownSids() {
  std::vector<std::vector<unsigned char>> sids;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return sids;
  const Handle token(raw);
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) continue;
    // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
    const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    sids.emplace_back(bytes, bytes + GetLengthSid(sid));
  }
  return sids;
}

bool isOneOf(PSID sid, const std::vector<std::vector<unsigned char>>& sids) {
  for (const auto& own : sids) {
    if (EqualSid(sid, const_cast<unsigned char*>(own.data()))) return true;
  }
  return false;
}

// Who may read or write a file without that being another user's access: the system itself and the
// administrators, who can take any file anyway (root's place on Linux), and the owner's own entry.
bool isSystemOrOwner(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

constexpr ACCESS_MASK kReadAccess = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
// Whoever may write the file, or give themselves that right, may choose the secret.
constexpr ACCESS_MASK kWriteAccess =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

// Whether an entry of the access list grants someone other than `own` any of `access`.
bool grantsOthers(const ACE_HEADER* ace, ACCESS_MASK access, const std::vector<std::vector<unsigned char>>& own) {
  if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->AceFlags & INHERIT_ONLY_ACE) != 0) return false;
  const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
  const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
  return (allowed->Mask & access) != 0 && !isOneOf(sid, own) && !isSystemOrOwner(sid);
}

// Whether the access list (none at all lets everyone in) grants someone other than `own` any of
// `access`.
bool othersMay(PACL list, ACCESS_MASK access, const std::vector<std::vector<unsigned char>>& own) {
  if (list == nullptr) return true;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(list, i, &ace) && grantsOthers(static_cast<const ACE_HEADER*>(ace), access, own)) return true;
  }
  return false;
}

}  // namespace

Result<std::string> ReadPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const std::string name = Utf8(file.native());
  const auto failed = [&name](const char* doing) {
    return common::MakeError(std::string(doing) + " " + name + ": " + SystemMessage(GetLastError()));
  };
  // A link is opened as itself (not followed) and refused; the checks look at what was opened, so
  // nothing can be swapped in between. Folders open too, to be refused by name.
  const HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return failed("cannot open");
  const Handle handle(opened);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) return failed("cannot read");
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return common::MakeError(name + " is a symbolic link");
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return common::MakeError(name + " is not a regular file");
  }

  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD got = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, parts, &owner, nullptr, &access, nullptr, &raw);
  if (got != ERROR_SUCCESS) return common::MakeError("cannot read the access of " + name + ": " + SystemMessage(got));
  const std::unique_ptr<void, LocalFreer> descriptor(raw);
  const auto own = ownSids();
  if (owner == nullptr || !isOneOf(owner, own)) return common::MakeError(name + " is not owned by the program's user");
  const std::string onlyYours =
      " (let only your account read it: icacls \"" + name + "\" /inheritance:r /grant:r %USERNAME%:R)";
  if (othersMay(access, kReadAccess, own)) return common::MakeError(name + " is readable by other users" + onlyYours);
  if (othersMay(access, kWriteAccess, own)) return common::MakeError(name + " is writable by other users" + onlyYours);

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) return failed("cannot read");
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return common::MakeError(name + " is too large");
  std::string bytes(maxBytes + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(handle.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &read, nullptr)) {
      return failed("cannot read");
    }
    if (read == 0) break;
    total += read;
  }
  if (total > maxBytes) return common::MakeError(name + " is too large");
  bytes.resize(total);
  return bytes;
}

}  // namespace kestrium::platform
