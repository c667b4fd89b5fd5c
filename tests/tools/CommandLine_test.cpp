// SPDX-License-Identifier: MIT
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace testing_support;

namespace {
std::string FirstLine(const std::string& s)
{
    return s.substr(0, s.find('\n'));
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// Files the command lines name: @ramp is 1000 frames at 1000 Hz (a frame is a millisecond, so
// rounding shows in whole frames), @empty has no frame, @new does not exist yet.
struct CommandLineTest : ::testing::Test
{
    TempDir dir;
    void SetUp() override
    {
        if (ToolPath().empty())
            GTEST_SKIP() << "QORIN_BIN does not hold qorin-edit";
        ::setenv("QORIN_STATE_DIR", dir.File("state").c_str(), 1);
        WriteRampWave(dir.File("ramp.wav"), 1000, 1, 16, 1000);
        WriteRampWave(dir.File("empty.wav"), 44100, 2, 16, 0);
    }
    std::vector<std::string> Expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(a.size() > 1 && a[0] == '@' ? dir.File(a.substr(1) + ".wav") : a);
        return out;
    }
};

struct Case
{
    std::vector<std::string> args;
    int nStatus;
    bool bStdout;      // the first line is on stdout (else on stderr)
    std::string first; // what that line starts with
};
} // namespace

TEST_F(CommandLineTest, StatusAndFirstLineOfEachCommandLine)
{
    const std::string kForms = "(フレーム数 44100、サンプル数 44100s、秒 1.5、時刻 1:02:03.250)";
    const Case cases[] = {
        // The program and its help.
        {{"--version"}, 0, true, "qorin-edit "},
        {{"--help"}, 0, true, "usage: qorin-edit COMMAND ARGS..."},
        {{}, 2, false, "usage: qorin-edit COMMAND ARGS..."},
        {{"frobnicate"}, 2, false, "qorin-edit: 不明なコマンドです: frobnicate"},
        {{"info", "--help"}, 0, true, "usage: qorin-edit info FILE [--json]"},
        {{"new", "-h"},
         0,
         true,
         "usage: qorin-edit new FILE [--rate 44100|22050|11025|48000|96000]"},
        {{"delete", "@ramp", "--help"}, 0, true, "usage: qorin-edit delete FILE LEFT RIGHT"},
        {{"copy-to", "--help"}, 0, true, "usage: qorin-edit copy-to FILE LEFT RIGHT NEWFILE"},
        {{"copy", "--help"}, 0, true, "usage: qorin-edit copy FILE LEFT RIGHT"},
        {{"paste", "--help"}, 0, true, "usage: qorin-edit paste FILE LEFT RIGHT"},
        {{"render", "--help"}, 0, true, "usage: qorin-edit render FILE --out PICTURE.png"},
        {{"play", "--help"}, 0, true, "usage: qorin-edit play FILE [--from POS]"},
        {{"record", "--help"}, 0, true, "usage: qorin-edit record FILE --seconds S [--from POS]"},
        {{"recover", "--help"}, 0, true, "usage: qorin-edit recover [FILE]"},
        {{"recover", "@ramp", "@ramp"}, 2, false, "qorin-edit: recover: 余分な引数です: "},
        // "--" ends the options: what follows is a file name even when it looks like one.
        {{"info", "--", "@ramp"}, 0, true, "rate: 1000"},
        {{"info", "--", "--json"}, 1, false, "qorin-edit: --json が見つかりません"},
        {{"info", "@ramp", "--json"}, 0, true, "{\"rate\": 1000, \"channels\": 1, \"bits\": 16"},
        // Bad words: named, with what was given.
        {{"info"}, 2, false, "qorin-edit: info: FILE がありません"},
        {{"info", "@ramp", "@ramp"}, 2, false, "qorin-edit: info: 余分な引数です: "},
        {{"info", "@ramp", "--jsn"}, 2, false, "qorin-edit: info: 不明なオプションです: --jsn"},
        {{"delete", "@ramp", "1", "2", "-x"},
         2,
         false,
         "qorin-edit: delete: 不明なオプションです: -x"},
        {{"delete", "@ramp", "1"}, 2, false, "qorin-edit: delete: RIGHT がありません"},
        {{"delete", "@ramp", "abc", "5"},
         2,
         false,
         "qorin-edit: LEFT に abc は指定できません " + kForms},
        {{"delete", "@ramp", "1", "1:60"}, 2, false, "qorin-edit: RIGHT に 1:60 は指定できません"},
        {{"delete", "@ramp", "1", "1:2:3:4"}, 2, false, "qorin-edit: RIGHT に 1:2:3:4 は"},
        {{"delete", "@ramp", "-5", "1"}, 2, false, "qorin-edit: LEFT に -5 は指定できません"},
        {{"new", "@new", "--rate"}, 2, false, "qorin-edit: new: --rate には値が必要です"},
        {{"new", "@new", "--rate", "32000"},
         2,
         false,
         "qorin-edit: --rate に 32000 は指定できません"},
        {{"new", "@new", "--rate=32000"}, 2, false, "qorin-edit: --rate に 32000 は指定できません"},
        {{"new", "@new", "--format", "pcm12"},
         2,
         false,
         "qorin-edit: --format に pcm12 は指定できません (pcm8, pcm16, pcm24, pcm32, float32, "
         "float64 のどれか)"},
        {{"new", "@new", "--format", "pcm8", "--8bit"},
         2,
         false,
         "qorin-edit: --8bit と --format はどちらか一方だけ指定します"},
        {{"play", "@ramp", "--volume=151"},
         2,
         false,
         "qorin-edit: --volume に 151 は指定できません (0 … 150)"},
        {{"paste", "@ramp", "0", "0", "--resample", "sinc"},
         2,
         false,
         "qorin-edit: --resample に sinc は指定できません (soxr, hold のどれか)"},
        {{"render", "@ramp"}, 2, false, "qorin-edit: render: --out がありません"},
        {{"render", "@ramp", "--out", "-", "--zoom", "-1"},
         2,
         false,
         "qorin-edit: --zoom に -1 は"},
        {{"record", "@ramp", "--from", "0", "--seconds", "0"},
         2,
         false,
         "qorin-edit: --seconds に 0 は"},
        // Positions outside the file: the frame a time rounds to, and the frames allowed.
        {{"delete", "@ramp", "100", "100"},
         1,
         false,
         "qorin-edit: RIGHT に 100 は指定できません (101 … 1000 フレーム)"},
        {{"delete", "@ramp", "0", "1001"},
         1,
         false,
         "qorin-edit: RIGHT に 1001 は指定できません (1 … 1000 フレーム)"},
        {{"delete", "@ramp", "1000", "1001"},
         1,
         false,
         "qorin-edit: LEFT に 1000 は指定できません (0 … 999 フレーム)"},
        {{"delete", "@ramp", "2", "0.0015"},
         1,
         false,
         "qorin-edit: RIGHT に 0.0015 (2 フレーム) は指定できません (3 … 1000 フレーム)"},
        {{"delete", "@ramp", "2", "0.0024"},
         1,
         false,
         "qorin-edit: RIGHT に 0.0024 (2 フレーム) は"},
        {{"copy", "@ramp", "1001s", "1002"},
         1,
         false,
         "qorin-edit: LEFT に 1001s (1001 フレーム) は指定できません (0 … 999 フレーム)"},
        {{"copy-to", "@ramp", "0", "1:02:03.250", "@new"},
         1,
         false,
         "qorin-edit: RIGHT に 1:02:03.250 (3723250 フレーム) は"},
        {{"delete", "@ramp", "0", "99999999999999999999999"},
         1,
         false,
         "qorin-edit: RIGHT に 99999999999999999999999 は指定できません (1 … 1000 フレーム)"},
        {{"delete", "@empty", "0", "1"},
         1,
         false,
         "qorin-edit: LEFT に 0 は指定できません (範囲が空です: ファイルは 0 フレーム)"},
        {{"paste", "@ramp", "5", "1001"},
         1,
         false,
         "qorin-edit: RIGHT に 1001 は指定できません (5 … 1000 フレーム)"},
        {{"paste", "@ramp", "-1", "-1"},
         1,
         false,
         "qorin-edit: クリップボードに貼り付けられるデータがありません"},
        {{"play", "@ramp", "--from", "1.001"},
         1,
         false,
         "qorin-edit: --from に 1.001 (1001 フレーム) は指定できません (0 … 1000 フレーム)"},
        {{"record", "@ramp", "--from=2.0", "--seconds", "1"},
         1,
         false,
         "qorin-edit: --from に 2.0 (2000 フレーム) は"},
        {{"render", "@ramp", "--out", "-", "--start", "9999999999999999999"},
         1,
         false,
         "qorin-edit: --start に 9999999999999999999 は指定できません (0 … 4611686018427387903 "
         "フレーム)"},
    };
    const auto before = ReadBytes(dir.File("ramp.wav"));
    for (const Case& c : cases) {
        const std::vector<std::string> args = Expand(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.nStatus, c.nStatus) << r.strErr;
        const std::string strLine = FirstLine(c.bStdout ? r.strOut : r.strErr);
        EXPECT_TRUE(StartsWith(strLine, c.first)) << strLine;
        if (c.nStatus == 1) {
            EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
        }
        if (c.nStatus == 2 && c.args.size() > 1) {
            EXPECT_TRUE(Contains(r.strErr, "\nusage: qorin-edit " + c.args[0])) << r.strErr;
        }
    }
    EXPECT_EQ(ReadBytes(dir.File("ramp.wav")), before);
    EXPECT_FALSE(std::ifstream(dir.File("new.wav")).good()) << "a refused command made a file";
}

// Every form reaches the edit as the frame it names: copy-to from 0 to the form writes exactly
// that many frames.
TEST_F(CommandLineTest, PositionFormsRoundToTheNearestFrameWithTheFilesRate)
{
    const struct
    {
        const char* form;
        int nFrames;
    } cases[] = {
        {"734", 734},    {"734s", 734},    {"0.5", 500},     {"0.7344", 734},
        {"0.7345", 735}, {"0:00.25", 250}, {"0:0:0.9", 900}, {"1", 1},
        {"0.", 0},       {"0.0005", 1},    {"0.000499", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string out = dir.File("part.wav");
        ToolResult r = RunTool({"copy-to", dir.File("ramp.wav"), "0", c.form, out});
        if (c.nFrames == 0) { // an empty selection is refused, as the editor offers none
            EXPECT_EQ(r.nStatus, 1) << r.strErr;
            continue;
        }
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
        std::vector<uint8_t> want = Header58(1000, 1, 16, static_cast<uint32_t>(c.nFrames * 2));
        const std::vector<uint8_t> samples = RampSamples(c.nFrames, 1, 16);
        want.insert(want.end(), samples.begin(), samples.end());
        EXPECT_EQ(ReadBytes(out), want);
    }
    // A time counts in seconds at the file's own rate, in the middle of the file too.
    WriteRampWave(dir.File("cd.wav"), 44100, 2, 16, 100000);
    ToolResult r = RunTool({"copy-to", dir.File("cd.wav"), "1.0", "0:01.5", dir.File("part.wav")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    std::vector<uint8_t> want = Header58(44100, 2, 16, 22050 * 4);
    const std::vector<uint8_t> samples = RampSamples(22050, 2, 16, 44100);
    want.insert(want.end(), samples.begin(), samples.end());
    EXPECT_EQ(ReadBytes(dir.File("part.wav")), want);
}

// Another window (here the store of this process, which another process's open meets as any
// qorin-edit or editor would) holds the file: info reads it and says so; every command that
// writes still refuses it and changes nothing.
TEST_F(CommandLineTest, InfoReadsAHeldFileAndWritingCommandsRefuseIt)
{
    const std::string held = dir.File("ramp.wav");
    const std::vector<uint8_t> before = ReadBytes(held);
    ToolResult r = RunTool({"info", held});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(Contains(r.strOut, "\nheld: no\n")) << r.strOut;

    CWaveFile window;
    ASSERT_TRUE(window.OpenWave(held, CFile::modeReadWrite));
    r = RunTool({"info", held});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(Contains(r.strOut, "\nframes: 1000\n")) << r.strOut;
    EXPECT_TRUE(Contains(r.strOut, "\nheld: yes\n")) << r.strOut;
    r = RunTool({"info", "--json", held});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(Contains(r.strOut, "\"frames\": 1000, ")) << r.strOut;
    EXPECT_TRUE(Contains(r.strOut, "\"held\": \"yes\"}\n")) << r.strOut;

    const std::vector<std::vector<std::string>> writers = {
        {"delete", held, "0", "10"},
        {"copy-to", held, "0", "10", dir.File("part.wav")},
        {"paste", held, "0", "0"},
        {"new", held},
        {"record", held, "--from", "0", "--seconds", "1"},
    };
    for (const auto& args : writers) {
        SCOPED_TRACE(args[0]);
        r = RunTool(args);
        EXPECT_EQ(r.nStatus, 1) << r.strErr;
        EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
    }
    EXPECT_EQ(ReadBytes(held), before);
}
