// The image file under a name no ANSI code page holds.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/SystemErrorText.h"
#include "platform/WideText.h"
#include "update/ImageFile.h"

namespace qnf {
namespace {

namespace fs = std::filesystem;

// A folder "Прошивка 固件" of the test's own under the temporary folder, gone afterwards.
class NonAnsiFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    Root = fs::path(temp) / (L"qnf-" + std::to_wstring(::GetCurrentProcessId()));
    Folder = Root / L"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430 \u56FA\u4EF6";
    fs::create_directories(Folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }

  // The file's name as the front-ends hand it over.
  std::string Write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(Folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Utf8FromWide((Folder / name).native());
  }

  fs::path Root;
  fs::path Folder;
};

TEST_F(NonAnsiFolder, AnImageThereOpensAndReadsWhole) {
  std::vector<std::uint8_t> bytes(0x4000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  const std::string name = Write(L"x.QNF", bytes);
  ASSERT_NE(name.find("Прошивка 固件"), std::string::npos) << name;

  ImageFile file;
  ASSERT_TRUE(file.Open(name));
  EXPECT_EQ(file.Size(), static_cast<std::int64_t>(bytes.size()));
  std::vector<std::uint8_t> read(bytes.size());
  file.ReadFromStart(read);
  EXPECT_EQ(read, bytes);
  // Its identity, as sha256sum gives it for these bytes.
  EXPECT_EQ(ImageFile::Sha256Of(name),
            "a4d80cd14fd693919ee998c73c81d6e2b81f2b6247ab1e2a5a22453f3aab2a24");
}

TEST_F(NonAnsiFolder, NamesThatNameNoImageOpenNothing) {
  Write(L"caf\u00E9.QNF", {1, 2, 3});
  const std::string folder = Utf8FromWide(Folder.native());
  const std::string names[] = {
      folder + "\\missing.QNF",
      folder,  // a folder is no image
      // That file's name in Latin-1 bytes: not UTF-8, so it names no file at all.
      folder + "\\caf\xE9.QNF",
  };
  for (const std::string& name : names) {
    ImageFile file;
    EXPECT_FALSE(file.Open(name)) << name;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ImageFile::Sha256Of(name), std::nullopt) << name;
  }
  // A device opens, but is no image: nothing is read from it.
  EXPECT_EQ(ImageFile::Sha256Of("NUL"), std::nullopt);
}

TEST_F(NonAnsiFolder, AFileCutShortThrowsWithTheSystemsText) {
  const std::string name = Write(L"short.QNF", std::vector<std::uint8_t>(16, 0x5A));
  ImageFile file;
  ASSERT_TRUE(file.Open(name));
  std::vector<std::uint8_t> read(32);
  try {
    file.ReadFromStart(read);
    FAIL() << "a read past the end succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ERROR_HANDLE_EOF, std::system_category()));
    EXPECT_EQ(error.what(), SystemErrorText(error.code())) << "the system's text, once";
  }
}

}  // namespace
}  // namespace qnf
