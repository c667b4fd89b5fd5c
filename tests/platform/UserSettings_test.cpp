// SPDX-License-Identifier: MIT
#include "platform/UserSettings.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {
struct IniCase
{
    const char* pszName;
    const char* pszText; // nullptr: no file
    const char* pszGroup;
    const char* pszKey;
    const char* pszWant;
};

// The forms QSettings writes its INI files in, and what they must not be taken for.
const IniCase kIniCases[] = {
    {"Plain", "[Undo]\nBudget=1048576\n", "Undo", "Budget", "1048576"},
    {"AmongOtherGroups",
     "[General]\nHomePage=http://example.invalid/\n\n[Recent%20File%20List]\nFile1=/a "
     "b.wav\n\n[Undo]\nBudget=5\n\n[Zzz]\nBudget=7\n",
     "Undo", "Budget", "5"},
    {"EscapedGroupName", "[Recent%20File%20List]\nFile1=/tmp/x.wav\n", "Recent File List", "File1",
     "/tmp/x.wav"},
    {"KeysWithoutGroupAreGeneral", "HomePage=x\n[Undo]\nBudget=1\n", "General", "HomePage", "x"},
    {"CrLfAndSpaces", "[Undo]\r\n  Budget = 42 \r\n", "Undo", "Budget", "42"},
    {"QuotedWithEscapes", "[Undo]\nNote=\"a \\\"b\\\", c\"\n", "Undo", "Note", "a \"b\", c"},
    {"LastOneCounts", "[Undo]\nBudget=1\nBudget=2\n", "Undo", "Budget", "2"},
    {"SameKeyInAnotherGroup", "[Other]\nBudget=9\n", "Undo", "Budget", ""},
    {"CommentsAndNoEnd", "; Budget=3\n[Undo]\n#Budget=4\nBudget=8", "Undo", "Budget", "8"},
    {"CaseMatters", "[undo]\nbudget=9\n", "Undo", "Budget", ""},
    {"NoFile", nullptr, "Undo", "Budget", ""},
};

class UserSettingsTest : public testing::TestWithParam<IniCase>
{
protected:
    TempDir dir;
    void TearDown() override { UserSettings::SetPath(""); }
};

TEST_P(UserSettingsTest, ReadsTheValueAsQSettingsWroteIt)
{
    const IniCase& c = GetParam();
    const std::string strPath = dir.File("Qorin.conf");
    if (c.pszText) {
        std::string s = c.pszText;
        WriteBytes(strPath, std::vector<uint8_t>(s.begin(), s.end()));
    }
    UserSettings::SetPath(strPath);
    EXPECT_EQ(UserSettings::Value(c.pszGroup, c.pszKey), c.pszWant);
}

INSTANTIATE_TEST_SUITE_P(Ini, UserSettingsTest, testing::ValuesIn(kIniCases),
                         [](const testing::TestParamInfo<IniCase>& param) {
                             return std::string(param.param.pszName);
                         });

// Without the editor's word the file is QSettings' default for organisation and application
// "Qorin"; a folder at the name is no file.
TEST(UserSettingsPathTest, FollowsTheConfigurationFolder)
{
    TempDir dir;
    const char* pszOld = std::getenv("XDG_CONFIG_HOME");
    const std::string strOld = pszOld ? pszOld : "";
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(UserSettings::Path(), dir.Path() + "/Qorin/Qorin.conf");
    std::filesystem::create_directories(dir.Path() + "/Qorin/Qorin.conf");
    EXPECT_EQ(UserSettings::Value("Undo", "Budget"), "");
    if (pszOld)
        setenv("XDG_CONFIG_HOME", strOld.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
} // namespace
