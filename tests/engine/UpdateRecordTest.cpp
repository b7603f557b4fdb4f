// What an update leaves in the history and its trace, against the simulator: the bytes it
// programmed by their SHA-256, its start on record before the first entry command, and a record
// that cannot be written a warning, never the update's failure. (That only an update that reached
// the controller is recorded is the command line's history tests' to show.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ScratchFolder.h"
#include "update/UpdateHistory.h"

namespace engine_test {
namespace {

class UpdateRecordTest : public EngineTest {
 protected:
  void SetUp() override {
    StartController(TwoMcuApplication());
    FrontEnd.FileName = Images.Write("image.QNF", Image);
    Request.History = History;
    Request.Label = "van 7";
    Request.Trace = Folder.Path() / "update.log";
    Request.TraceTitle = "update";
  }

  std::string TraceText() const {
    std::ifstream in(*Request.Trace, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const std::vector<std::uint8_t> Image = TwoMcuImage();
  ImageFiles Images;
  ScratchFolder Folder;
  const std::filesystem::path History = Folder.Path() / "state" / "history.jsonl";
};

TEST_F(UpdateRecordTest, NamesTheBytesProgrammedEvenWhenTheFileChangesDuringDetection) {
  // Another image put in the file's place while the controller is looked for.
  std::vector<std::uint8_t> other = Image;
  constexpr std::size_t kChanged = 0x610;  // in the first block
  other[kChanged] ^= 0xFF;
  FrontEnd.OnStatus = [&](std::string_view text) {
    if (text.starts_with("Trying")) Images.Write("image.QNF", other);
  };
  Update();
  ASSERT_EQ(Result.Outcome, qnf::CommandOutcome::Complete) << Result.LastBoxDetails;
  const std::string programmed = qnf::Sha256Hex(Image);
  EXPECT_EQ(Result.ImageSha256, programmed);
  for (int mcu = 1; mcu <= 2; ++mcu) {
    const std::vector<std::uint8_t> flash = Sim->Flash(mcu);
    ASSERT_GT(flash.size(), kChanged);
    EXPECT_EQ(flash[kChanged], Image[kChanged]) << "MCU " << mcu << " holds the bytes read first";
  }
  const qnf::HistoryReading reading = qnf::ReadUpdateHistory(History);
  ASSERT_EQ(reading.Records.size(), 1u);
  EXPECT_EQ(reading.Records[0].ImageSha256, programmed);
  EXPECT_NE(TraceText().find(programmed), std::string::npos) << "the trace's header names them";
}

TEST_F(UpdateRecordTest, IsOnRecordAsUnfinishedBeforeTheFirstEntryCommandThenEnded) {
  std::vector<qnf::UpdateRecord> whileProgramming;
  FrontEnd.OnStatus = [&](std::string_view text) {
    if (text.ends_with("% of MCU 1") && whileProgramming.empty()) {
      whileProgramming = qnf::ReadUpdateHistory(History).Records;
    }
  };
  Update();
  ASSERT_EQ(Result.Outcome, qnf::CommandOutcome::Complete) << Result.LastBoxDetails;
  ASSERT_EQ(whileProgramming.size(), 1u);
  const qnf::UpdateRecord& started = whileProgramming[0];
  EXPECT_EQ(started.Outcome, "unfinished");
  EXPECT_EQ(started.Address, "127.0.0.1");
  EXPECT_EQ(started.Model, "0x04");
  EXPECT_EQ(started.Mcus, 2);
  EXPECT_EQ(started.VersionBefore, "1.3.04");
  EXPECT_EQ(started.ImageSha256, qnf::Sha256Hex(Image));
  EXPECT_EQ(started.Label, "van 7");
  EXPECT_TRUE(started.Id.has_value());

  const qnf::HistoryReading reading = qnf::ReadUpdateHistory(History);
  ASSERT_EQ(reading.Records.size(), 1u) << "the ending stands for the start";
  EXPECT_EQ(reading.Records[0].Outcome, "complete");
  EXPECT_EQ(reading.Records[0].Id, started.Id);
  EXPECT_EQ(reading.Records[0].Time, started.Time);
  ASSERT_TRUE(reading.Records[0].Trace);
  EXPECT_TRUE(reading.Records[0].Trace->ends_with("update.log"));
}

TEST_F(UpdateRecordTest, ARecordThatCannotBeWrittenIsAWarningNeverTheUpdatesFailure) {
  // A file where the history's folder should be: the update completes all the same.
  std::ofstream(Folder.Path() / "blocked") << "x";
  Request.History = Folder.Path() / "blocked" / "history.jsonl";
  Update();
  EXPECT_EQ(Result.Outcome, qnf::CommandOutcome::Complete);
  ASSERT_TRUE(Result.HistoryFailure);
  EXPECT_FALSE(Result.HistoryFailure->empty());
  EXPECT_NE(TraceText().find("history not recorded in \""), std::string::npos) << TraceText();
}

}  // namespace
}  // namespace engine_test
