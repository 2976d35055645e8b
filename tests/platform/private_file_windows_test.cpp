// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;
// Checks which files ReadPrivateFile accepts, by creating files with chosen owners and access
// lists and comparing the text of each refusal. The descriptors are built as SDDL text around the
// current user's SID, and each file is created with its descriptor already in place. The list is
// then read back, because a system may drop part of it, and a case whose decisive part was lost is
// skipped. The limit is small so that a file one byte over it is cheap to write.
constexpr std::size_t kMaxBytes = 64;

// The user's SID as SDDL writes it (S-1-5-21-...).
std::wstring userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // The first call has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  // The SID pointer leads into the buffer, which must outlive this call.
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  // A failed conversion leaves the pointer null and gives an empty string, which the tests assert
  // against before building descriptors.
  std::wstring sid = text == nullptr ? L"" : text;
  LocalFree(text);
  return sid;
}

// The file's owner and access list as descriptor text.
std::wstring accessText(const fs::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return L"";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts, &text, nullptr);
  std::wstring result = text == nullptr ? L"" : text;
  // Both the text and the descriptor were allocated by the system calls and are released with
  // LocalFree, after the text has been copied.
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

// A new file with the security descriptor `sddl` (owner and access list), holding `bytes`.
// False when the system refuses that descriptor (another owner takes a privilege) or keeps it
// without `kept`, the part the case is about: Wine, for one, keeps only what Unix modes can say
// (the user and everyone).
bool writeWithAccess(const fs::path& file, const std::wstring& sddl, const std::string& bytes,
                     const std::wstring& kept = L"") {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    ADD_FAILURE() << "bad descriptor text";
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // CREATE_NEW fails if the file exists, so the descriptor is applied to a new file and never
  // ignored in favour of an old one's.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(handle);
  // An empty `kept` is found at position 0 of any text, so by default nothing more is required of
  // the stored list.
  return accessText(file).find(kept) != std::wstring::npos;
}

TEST(ReadPrivateFileWindowsTest, ReadsAFileOnlyItsUserCanRead) {
  test::TemporaryFolder folder;
  const std::wstring me = userSid();
  ASSERT_FALSE(me.empty());
  const struct Case {
    const wchar_t* name;
    std::wstring sddl;
  } accepted[] = {
      {L"mine", L"O:" + me + L"D:P(A;;FA;;;" + me + L")"},
      {L"with-system-and-administrators", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;FA;;;SY)(A;;FA;;;BA)"},
  };
  for (const Case& c : accepted) {
    const fs::path file = folder.path() / c.name;
    ASSERT_TRUE(writeWithAccess(file, c.sddl, "token\n"));
    const auto read = ReadPrivateFile(file, kMaxBytes);
    ASSERT_TRUE(read) << fs::path(c.name).string() << ": " << read.error().text;
    EXPECT_EQ(*read, "token\n");
  }
}

TEST(ReadPrivateFileWindowsTest, RefusesALinkAFolderALargeFileAndWhatAnotherUserCouldReadOrWrite) {
  test::TemporaryFolder folder;
  const std::wstring me = userSid();
  const std::wstring mine = L"O:" + me + L"D:P(A;;FA;;;" + me + L")";
  const struct Case {
    const wchar_t* name;
    std::wstring sddl;
    // The part of the descriptor that must survive in the file for the case to mean anything.
    const wchar_t* kept;
    const char* says;
  } refused[] = {
      {L"everyone-reads", mine + L"(A;;FR;;;WD)", L";WD)", "readable by other users"},
      {L"users-read", mine + L"(A;;GR;;;BU)", L";BU)", "readable by other users"},
      {L"everyone-writes", mine + L"(A;;FW;;;WD)", L";WD)", "writable by other users"},
      {L"users-write", mine + L"(A;;GW;;;BU)", L";BU)", "writable by other users"},
      {L"users-change-access", mine + L"(A;;WD;;;BU)", L";BU)", "writable by other users"},
      {L"no-access-list", L"O:" + me + L"D:NO_ACCESS_CONTROL", L"D:NO_ACCESS_CONTROL", "readable by other users"},
      {L"owned-by-users", L"O:BUD:P(A;;FA;;;" + me + L")", L"O:BU", "not owned"},
  };
  int tried = 0;
  for (const Case& c : refused) {
    const fs::path file = folder.path() / c.name;
    if (!writeWithAccess(file, c.sddl, "token", c.kept)) continue;
    ++tried;
    const auto read = ReadPrivateFile(file, kMaxBytes);
    ASSERT_FALSE(read) << fs::path(c.name).string();
    EXPECT_NE(read.error().text.find(c.says), std::string::npos) << read.error().text;
  }
  // Without this the test would pass with every case skipped.
  EXPECT_GT(tried, 0) << "the system kept none of the access lists";

  const fs::path large = folder.path() / L"large";
  // 65 bytes against a limit of 64, with an access list that would otherwise be accepted.
  ASSERT_TRUE(writeWithAccess(large, mine, std::string(kMaxBytes + 1, 'a')));
  fs::create_directory(folder.path() / L"folder");
  const fs::path link = folder.path() / L"link";
  // A link takes a privilege or developer mode; Wine answers success and makes none.
  const bool linked = CreateSymbolicLinkW(link.c_str(), large.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
                      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  const struct {
    fs::path file;
    const char* says;
  } others[] = {
      {large, "too large"},
      {folder.path() / L"folder", "not a regular file"},
      {folder.path() / L"none", "cannot open"},
      {link, "symbolic link"},
  };
  for (const auto& c : others) {
    if (c.file == link && !linked) continue;
    const auto read = ReadPrivateFile(c.file, kMaxBytes);
    ASSERT_FALSE(read) << c.file.string();
    EXPECT_NE(read.error().text.find(c.says), std::string::npos) << read.error().text;
  }
}

}  // namespace
}  // namespace kestrium::platform
