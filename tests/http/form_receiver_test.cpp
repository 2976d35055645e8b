// SPDX-License-Identifier: Apache-2.0
#include "http/form_receiver.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kestrium::http {
namespace {

std::string part(std::string_view disposition, std::string_view content) {
  return "--B\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n\r\n" +
         std::string(content) + "\r\n";
}

TEST(FormReceiver, SpoolsFilesByOffsetAndKeepsValuesInOrder) {
  auto spool = std::make_unique<SpoolFile>(*SpoolFile::Create());
  const std::filesystem::path path = spool->path();
  const std::string body = part("name=\"a\"", "1") + part("name=\"f\"; filename=\"x.bin\"", "hello") +
                           part("name=\"a\"", "2") + part("name=\"f\"; filename=\"y.bin\"", "abc") +
                           part("filename=\"nameless.bin\"", "dropped") + "--B--\r\n";
  FormReceiver receiver("B", spool->file(), path);
  for (std::size_t at = 0; at < body.size(); at += 5) {
    ASSERT_TRUE(receiver.Feed(std::string_view(body).substr(at, 5)));
  }
  auto form = receiver.Finish();
  ASSERT_TRUE(form) << form.error().text;

  EXPECT_EQ(form->values["a"], (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(form->files["f"].size(), 2u);
  const UploadedFile& x = form->files["f"][0];
  const UploadedFile& y = form->files["f"][1];
  EXPECT_EQ(x.fileName, "x.bin");
  EXPECT_EQ(y.fileName, "y.bin");
  EXPECT_EQ(x.path, path);
  const std::string spooled = test::ReadFile(path);
  EXPECT_EQ(spooled.substr(x.offset, x.size), "hello");
  EXPECT_EQ(spooled.substr(y.offset, y.size), "abc");
  EXPECT_EQ(spooled.size(), 8u);  // nothing but file contents

  spool.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FormReceiver, RefusesBodiesOverItsBound) {
  auto spool = SpoolFile::Create();
  ASSERT_TRUE(spool);
  FormReceiver receiver("B", spool->file(), spool->path(), 100);
  EXPECT_FALSE(receiver.Admit(101));
  EXPECT_TRUE(receiver.Admit(100));
  ASSERT_TRUE(receiver.Feed(std::string(60, 'x')));
  auto fed = receiver.Feed(std::string(60, 'x'));
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().text, "the multipart body is larger than 100 bytes");
}

TEST(FormReceiver, RefusesValuesOverTheirBound) {
  auto spool = SpoolFile::Create();
  ASSERT_TRUE(spool);
  FormReceiver receiver("B", spool->file(), spool->path());
  const std::string body = part("name=\"v\"", std::string(kMaxFormValueBytes + 1, 'v')) + "--B--\r\n";
  EXPECT_FALSE(receiver.Feed(body));
}

TEST(FormReceiver, ReportsAFullDisk) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  FormReceiver receiver("B", full, "/dev/full");
  auto fed = receiver.Feed(part("name=\"f\"; filename=\"fw.bin\"", "firmware") + "--B--\r\n");
  auto form = fed ? receiver.Finish() : Result<MultipartForm>(fed.error());
  std::fclose(full);
  ASSERT_FALSE(form);
  EXPECT_EQ(form.error().text, "cannot store the upload: No space left on device");
}

}  // namespace
}  // namespace kestrium::http
