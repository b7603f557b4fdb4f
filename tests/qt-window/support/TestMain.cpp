#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "support/PrivateUserFolders.h"

// Window tests run headless unless told otherwise, and in English whatever the language of the
// person running them; a test of another language sets it.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  setenv("LANG", "C.UTF-8", 1);
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
