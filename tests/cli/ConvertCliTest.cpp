// parcelink-cli convert, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

const std::string kBin = PARCELINK_BIN_DIR;

TEST(ConvertCli, ConvertsANamedDocumentAndRefusesBadArguments) {
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::runCommand(kBin + "/parcelink-setup --quiet " + dir.path().string()).status, 0);
  // Runs the installation's own copy, so the conversion works on this folder.
  auto cli = [&](const std::string& args) {
    return testsupport::runCommand((dir / "parcelink-cli").string() + " " + args, true);
  };
  auto made = cli("new-document sales --category Quote");
  ASSERT_EQ(made.status, 0) << made.out;
  // new-document prints the new document's number on its first line.
  std::string number = made.out.substr(0, made.out.find('\n'));

  auto r = cli("convert sales " + number + " --to paradox --mode AppUpd");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Data Convert success.\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "ConvertDB/CQuo.db"));

  // The number exists only as a sales document, so purchase finds nothing: status 1 and a message
  // naming I_No.
  auto missing = cli("convert purchase " + number + " --to dbase");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "No purchase document with I_No = " + number + "\n");
  // A missing --to, an unknown target, an unknown mode and an unknown document kind are usage
  // errors with status 2.
  for (const char* bad : {"convert sales 1", "convert sales 1 --to access", "convert sales 1 --to dbase --mode Append",
                          "convert quotes 1 --to dbase"})
    EXPECT_EQ(cli(bad).status, 2) << bad;
  // No refused or failed dbase conversion may have written CQuo.dbf.
  EXPECT_FALSE(std::filesystem::exists(dir / "ConvertDB/CQuo.dbf"));
}

}  // namespace
