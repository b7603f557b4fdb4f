// Appends records to a history file one after another, for the test that kills it in the middle
// of an append:
//   history_writer FILE COUNT LABEL     COUNT records labelled "LABEL 0", "LABEL 1", ...; 0: until
//                                       killed, a millisecond apart, so that a disk whose syncs
//                                       cost nothing (a tmpfs) does not fill with gigabytes first

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "update/UpdateHistory.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: history_writer FILE COUNT LABEL\n", stderr);
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  qnf::UpdateRecord record;
  record.Time = "2026-12-16T18:32:29+01:00";
  record.ToolVersion = QNF_SHOWN_VERSION;
  record.Address = "127.0.0.1";
  record.Model = "0x0B";
  record.Mcus = 1;
  // Long enough that a line takes more than one block of the disk.
  record.Image = std::string(5000, 'i') + ".QNF";
  record.ImageSize = 16384;
  record.Outcome = "complete";
  try {
    for (long i = 0; count == 0 || i < count; ++i) {
      record.Label = std::string(argv[3]) + " " + std::to_string(i);
      qnf::AppendUpdateRecord(argv[1], record);
      if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "history_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
