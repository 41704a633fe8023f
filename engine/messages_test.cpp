/*
 * Checks the message helpers against literal expected strings. It covers unknown and known ids in
 * SetMessage, how file-error detail joins with no added separator, and that warnings reach a
 * handler installed with platform::SetWarningHandler.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellum {
namespace {

TEST(Messages, ReplaceTheTextAndTakeTheFileErrorDirectly) {
  WString text = u"earlier";
  SetMessage(text, 9999);  // not in the table: the text stays
  EXPECT_EQ(u"earlier", text);

  SetMessage(text, IDS_R02_CREATE_DESTINATION);
  AppendFileError(text, platform::FileError{platform::FileCause::NotFound, u"/b/Docs_full_c1_s1.twa"});
  // R02's trailing space separates it from the path.
  EXPECT_EQ(u"Error R02:Fail to create destination file. /b/Docs_full_c1_s1.twa was not found.", text);

  SetMessage(text, IDS_R03_OPEN_SETTINGS);
  AppendFileError(text, platform::FileError{platform::FileCause::SharingViolation, u"/p/Docs.dat"});
  // R03 has no trailing space, so the cause text runs on directly.
  EXPECT_EQ(u"Error R03:Fail to open backup settings file.Encountered a sharing violation while accessing /p/Docs.dat.",
            text);

  EXPECT_EQ(u"Error R36:Backup version chain is incomplete.", MessageText(IDS_R36_CHAIN_INCOMPLETE));
  EXPECT_EQ(u"Error R37:Fail to get file or directory size", MessageText(IDS_R37_PATH_SIZE));
}

TEST(Messages, WarningsGoToTheInstalledHandler) {
  // Static so that the lambda, which captures nothing, can still reach the vector.
  static std::vector<WString> shown;
  platform::SetWarningHandler([](const char16_t* text, void*) { shown.emplace_back(text); }, nullptr);
  ShowWarningMessage(IDS_W02_BACKUP_SPACE);
  // Removes the handler before asserting, so a failed check leaves no handler pointing into this
  // test.
  platform::SetWarningHandler(nullptr, nullptr);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(u"Warning W02:Backup path free space size may be not enough, because tempoary file could be generated.",
            shown[0]);
}

}  // namespace
}  // namespace pellum
