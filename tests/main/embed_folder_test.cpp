// SPDX-License-Identifier: Apache-2.0
#include "main/embed_folder.h"

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrium::main {
namespace {

using Bytes = std::vector<unsigned char>;

// Checks a file view that serves one folder of a set of embedded files as its root. The first
// tests use the program's own page files, the later ones small trees that show how folders follow
// from file paths and where the view ends. Open takes a name relative to that folder and returns
// an entry or an error, while Exists takes a request path with a leading slash.
std::string text(std::span<const unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(EmbedFolder, ServesThePageFilesAtTheRoot) {
  const auto files = EmbedFolder(embedded_ui::Files(), "static/dist");
  // One leading slash is dropped or may be missing, so "/logo.png" and "logo.png" both exist.
  // Nothing else is tidied: a second slash, a dot segment, a trailing slash or other letter case
  // makes the path unknown. "/" is the root, but the empty path is not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/", true},
      {"/index.html", true},
      {"/index.js", true},
      {"/index.css", true},
      {"/logo.png", true},
      {"logo.png", true},
      {"/static/dist/index.html", false},
      {"/static/dist", false},
      {"/../x", false},
      {"/../static/dist/logo.png", false},
      {"//logo.png", false},
      {"/./logo.png", false},
      {"/logo.png/", false},
      {"/Logo.png", false},
      {"/api/v1/version", false},
      {"", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(files->Exists("/", path), exists) << path;
}

TEST(EmbedFolder, OpensThePageFiles) {
  const auto files = EmbedFolder(embedded_ui::Files(), "static/dist");

  const auto root = files->Open("");
  ASSERT_TRUE(root) << root.error().text;
  EXPECT_TRUE(root->isFolder);

  const auto page = files->Open("index.html");
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_FALSE(page->isFolder);
  EXPECT_NE(text(page->bytes).find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(text(page->bytes).find("<title>Kestrium Tool</title>"), std::string::npos);

  const auto logo = files->Open("logo.png");
  ASSERT_TRUE(logo) << logo.error().text;
  std::ifstream icon(std::string(test::kSourceDir) + "/resources/icon.png", std::ios::binary);
  // The page's logo has to be the same bytes as the icon in the source tree.
  EXPECT_EQ(Bytes(logo->bytes.begin(), logo->bytes.end()),
            Bytes(std::istreambuf_iterator<char>(icon), {}));
}

TEST(EmbedFolder, ImpliesFoldersAndKeepsToItsOwn) {
  const Bytes a = {'a'}, b = {'b'}, c = {'c'};
  // "static/distant" begins with the letters of "static/dist", so a plain prefix comparison would
  // let b.txt in. The folders have no entries of their own and are derived from the path of a.txt.
  const EmbeddedFile tree[] = {
      {"static/dist/deep/er/a.txt", a},
      {"static/distant/b.txt", b},
      {"static/c.txt", c},
  };
  const auto files = EmbedFolder(tree, "static/dist");

  for (const std::string folder : {"", "deep", "deep/er"}) {
    const auto entry = files->Open(folder);
    ASSERT_TRUE(entry) << folder << ": " << entry.error().text;
    EXPECT_TRUE(entry->isFolder) << folder;
  }
  const auto file = files->Open("deep/er/a.txt");
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(text(file->bytes), "a");

  EXPECT_TRUE(files->Exists("/", "/deep/er"));
  // "de" is a prefix of "deep" but not a whole segment, so it is no folder.
  for (const std::string name :
       {"b.txt", "../distant/b.txt", "../c.txt", "deep/", "deep//er", "deep/./er", "de"}) {
    EXPECT_FALSE(files->Open(name)) << name;
  }
  EXPECT_EQ(files->Open("nope").error().text, "open nope: file does not exist");
  // A well-formed name that is absent and a name that climbs out of the folder give different
  // errors.
  EXPECT_EQ(files->Open("../c.txt").error().text, "open ../c.txt: invalid argument");
}

TEST(EmbedFolder, AnEmptyFolderHasNoRoot) {
  const Bytes c = {'c'};
  const EmbeddedFile tree[] = {{"static/c.txt", c}};
  // A valid folder name without files below it is accepted at construction, but its root does not
  // exist.
  EXPECT_FALSE(EmbedFolder(tree, "static/dist")->Exists("/", "/"));
}

TEST(EmbedFolder, RefusesAnInvalidFolder) {
  // Folder names with an empty, "." or ".." segment, or with a slash at either end, throw at
  // construction instead of giving an empty view.
  for (const std::string folder :
       {"", "/static/dist", "static/dist/", "static/../dist", "./static"}) {
    EXPECT_THROW(EmbedFolder(embedded_ui::Files(), folder), std::invalid_argument) << folder;
  }
}

}  // namespace
}  // namespace kestrium::main
