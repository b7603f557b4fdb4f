// The durable append's flush on Windows: for the length of a test, this program's import of
// FlushFileBuffers points at a stand-in that notes what the file held when its flush was asked
// for, or has the disk refuse it, and then calls the system's.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/DurableAppend.h"
#include "tests/support/ScratchFolder.h"

namespace qnf {
namespace {

namespace fs = std::filesystem;

using Flush = BOOL(WINAPI*)(HANDLE);

// One flush asked for while a test watched: whether of the watched file, and what it held then.
struct Flushed {
  bool OfTheFile = false;
  std::string Content;
};

// Only the test's own thread appends while these are set.
fs::path WatchedFile;
std::vector<Flushed> Flushes;
DWORD RefuseWith = 0;  // the error every flush gives, 0: none
Flush RealFlush = nullptr;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same file: the same volume and the same index on it.
bool SameFile(HANDLE handle, const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION flushed{};
  BY_HANDLE_FILE_INFORMATION named{};
  const HANDLE other = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool known =
      GetFileInformationByHandle(handle, &flushed) && GetFileInformationByHandle(other, &named);
  CloseHandle(other);
  return known && flushed.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         flushed.nFileIndexHigh == named.nFileIndexHigh &&
         flushed.nFileIndexLow == named.nFileIndexLow;
}

BOOL WINAPI StandInFlush(HANDLE handle) {
  Flushes.push_back({SameFile(handle, WatchedFile), Read(WatchedFile)});
  if (RefuseWith != 0) {
    SetLastError(RefuseWith);
    return FALSE;
  }
  return RealFlush(handle);
}

// The slot of this program's import table through which its code calls kernel32's
// FlushFileBuffers, found by the import's name.
Flush* FlushImportSlot() {
  const auto base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
    auto names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "FlushFileBuffers") == 0) {
        return reinterpret_cast<Flush*>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

// Points the import at `to` while it lives, then back.
class ImportedFlush {
 public:
  explicit ImportedFlush(Flush to) : Slot(FlushImportSlot()) {
    if (Slot == nullptr) return;
    RealFlush = *Slot;
    Set(to);
  }
  ~ImportedFlush() {
    if (Slot != nullptr) Set(RealFlush);
  }
  ImportedFlush(const ImportedFlush&) = delete;
  ImportedFlush& operator=(const ImportedFlush&) = delete;
  bool Found() const { return Slot != nullptr; }

 private:
  void Set(Flush to) {
    DWORD was = 0;
    VirtualProtect(Slot, sizeof *Slot, PAGE_READWRITE, &was);
    *Slot = to;
    VirtualProtect(Slot, sizeof *Slot, was, &was);
  }
  Flush* Slot;
};

// Appends with every flush noted, and refused with `refuseWith` when it is not 0.
void WatchedAppend(const fs::path& file, const std::string& line, DWORD refuseWith = 0) {
  Flushes.clear();
  WatchedFile = file;
  RefuseWith = refuseWith;
  const ImportedFlush standIn(&StandInFlush);
  ASSERT_TRUE(standIn.Found()) << "no import of FlushFileBuffers in this program";
  AppendLineDurably(file, line);
}

// A line appended is on the disk when the append returns: the file was flushed after its last
// write.
TEST(AppendLineDurably, FlushesTheFileAfterItsLastWrite) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
  };
  const Case cases[] = {{"a new file", nullptr}, {"after a line cut short", "one\ntw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const fs::path file = folder.Path() / "history.jsonl";
    if (c.before) std::ofstream(file, std::ios::binary) << c.before;

    WatchedAppend(file, "new\n");

    const Flushed* last = nullptr;
    for (const Flushed& flushed : Flushes) {
      if (flushed.OfTheFile) last = &flushed;
    }
    ASSERT_NE(last, nullptr) << "the file was never flushed";
    EXPECT_EQ(last->Content, Read(file)) << "the file was last flushed before its last write";
  }
}

// A flush the disk refuses leaves the line unsure, which the caller must hear of.
TEST(AppendLineDurably, ReportsAFlushThatFailedWithTheSystemsCode) {
  const ScratchFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  std::ofstream(file, std::ios::binary) << "one\n";
  try {
    WatchedAppend(file, "new\n", ERROR_IO_DEVICE);
    FAIL() << "the append returned although its flush failed";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ERROR_IO_DEVICE, std::system_category()));
  }
}

}  // namespace
}  // namespace qnf
