// SPDX-License-Identifier: MIT
// What the two programs print and where: --version and --help without a display, a stdout that
// cannot be written, "-" for stdin and stdout, the reason of every failure in Japanese and the
// file it is about, file names a shell would quote, and record making its file.
#include "tests/support/RiffBuilder.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {
std::string FirstLine(const std::string& s)
{
    return s.substr(0, s.find('\n'));
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The folder's files: @ramp (1000 frames of 1000 Hz mono), @x12 (a 12-bit file, which the
// editor refuses), @folder (a folder), @loop (a symbolic link to itself); @new is not there.
struct ToolOutputTest : ::testing::Test
{
    TempDir dir;
    void SetUp() override
    {
        if (ToolPath().empty())
            GTEST_SKIP() << "QORIN_BIN does not hold qorin-edit";
        ::setenv("QORIN_STATE_DIR", dir.File("state").c_str(), 1);
        WriteRampWave(dir.File("ramp.wav"), 1000, 1, 16, 1000);
        WriteBytes(dir.File("x12.wav"), Wave44(1000, 1, 12, Bytes(300, 1)));
        WriteBytes(dir.File("a\nb12.wav"), Wave44(1000, 1, 12, Bytes(300, 1)));
        ASSERT_EQ(::mkdir(dir.File("folder.wav").c_str(), 0700), 0);
        ASSERT_EQ(::symlink("loop.wav", dir.File("loop.wav").c_str()), 0);
    }
    std::vector<std::string> Expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(a.size() > 1 && a[0] == '@' ? dir.File(a.substr(1) + ".wav") : a);
        return out;
    }
    std::string Expanded(std::string s) const
    {
        for (size_t at; (at = s.find("<dir>")) != std::string::npos;)
            s.replace(at, 5, dir.Path());
        return s;
    }
};

ToolStreams Program(const char* pszName, bool bNoDisplay = true)
{
    ToolStreams s;
    s.strProgram = pszName;
    s.bNoDisplay = bNoDisplay;
    return s;
}

ToolStreams FullStdout(const char* pszProgram = "qorin-edit")
{
    ToolStreams s;
    s.strProgram = pszProgram;
    s.strOutPath = "/dev/full";
    return s;
}

ToolStreams Stdin(const std::string& strBytes, bool bPipe)
{
    ToolStreams s;
    s.strIn = strBytes;
    s.bInPipe = bPipe;
    return s;
}

const char* const kFull = "標準出力 を書き込めません (ディスクの空き容量が不足しています)";
} // namespace

TEST_F(ToolOutputTest, StatusAndFirstLineOfEachCommandLine)
{
    const std::string ramp = AsText(ReadBytes(dir.File("ramp.wav")));
    const std::string kZoom = "は指定できません (1, 2, 3 または -2 … -500)";
    struct Case
    {
        std::vector<std::string> args;
        ToolStreams streams;
        int nStatus;
        bool bStdout;      // the first line is on stdout (else on stderr)
        std::string first; // what that line starts with (<dir> is the folder)
    };
    const Case cases[] = {
        // Without a display: answered before the window system is asked for.
        {{"--version"}, Program("qorin"), 0, true, "qorin 0."},
        {{"--help"}, Program("qorin"), 0, true, "usage: qorin [FILE...]"},
        {{"-h"}, Program("qorin"), 0, true, "usage: qorin [FILE...]"},
        // A stdout that takes nothing: the text did not get there.
        {{"--version"}, FullStdout("qorin"), 1, false, std::string("qorin: ") + kFull},
        {{"--help"}, FullStdout(), 1, false, std::string("qorin-edit: ") + kFull},
        {{"--version"}, FullStdout(), 1, false, std::string("qorin-edit: ") + kFull},
        {{"info", "--help"}, FullStdout(), 1, false, std::string("qorin-edit: ") + kFull},
        {{"info", "@ramp"}, FullStdout(), 1, false, std::string("qorin-edit: ") + kFull},
        {{"render", "@ramp", "--out", "-"},
         FullStdout(),
         1,
         false,
         std::string("qorin-edit: ") + kFull},
        {{"copy-to", "@ramp", "0", "10", "-"},
         FullStdout(),
         1,
         false,
         "qorin-edit: 標準出力 の書き込みに失敗しました。ディスクの空き容量が不足しています"},
        // "-" is stdin for info, stdout for copy-to, nothing else.
        {{"info", "-"}, Stdin(ramp, false), 0, true, "rate: 1000"},
        {{"info", "-"}, Stdin(ramp, true), 0, true, "rate: 1000"},
        {{"info", "-"},
         Stdin("not a wave file", true),
         1,
         false,
         "qorin-edit: 標準入力: Waveファイルではありません"},
        {{"info", "-"},
         Stdin("", false),
         1,
         false,
         "qorin-edit: 標準入力: Waveファイルではありません"},
        {{"copy-to", "@ramp", "0", "10", "-", "--messages"},
         {},
         2,
         false,
         "qorin-edit: copy-to: --messages と NEWFILE の - は一緒に使えません"},
        {{"new", "-"}, {}, 2, false, "qorin-edit: new: FILE に - は使えません"},
        {{"delete", "-", "0", "1"}, {}, 2, false, "qorin-edit: delete: FILE に - は使えません"},
        {{"copy-to", "-", "0", "1", "@new"}, {}, 2, false, "qorin-edit: copy-to: FILE に - は"},
        {{"record", "-", "--seconds", "1"}, {}, 2, false, "qorin-edit: record: FILE に - は"},
        {{"undo", "-"}, {}, 2, false, "qorin-edit: undo: FILE に - は"},
        // The reason in Japanese, after the file it is about.
        {{"info", "@folder"},
         {},
         1,
         false,
         "qorin-edit: <dir>/folder.wav を開けません (フォルダです)"},
        {{"delete", "@folder", "0", "1"},
         {},
         1,
         false,
         "qorin-edit: <dir>/folder.wav を読み書きできるように開けません (フォルダです)"},
        {{"new", "@folder"},
         {},
         1,
         false,
         "qorin-edit: <dir>/folder.wav を作成できません (フォルダです)"},
        {{"new", "<dir>/no/such.wav"},
         {},
         1,
         false,
         "qorin-edit: <dir>/no/such.wav を作成できません (ファイルまたはフォルダがありません)"},
        {{"info", "@loop"},
         {},
         1,
         false,
         "qorin-edit: <dir>/loop.wav を開けません "
         "(シンボリックリンクが多すぎるか、ループしています)"},
        {{"info", "<dir>/" + std::string(300, 'n') + ".wav"},
         {},
         1,
         false,
         "qorin-edit: <dir>/" + std::string(300, 'n')
             + ".wav を開けません (ファイル名が長すぎます)"},
        {{"delete", "@x12", "0", "1"},
         {},
         1,
         false,
         "qorin-edit: <dir>/x12.wav: このフォーマットは編集できません (12ビット)"},
        {{"info", "@x12"},
         {},
         1,
         false,
         "qorin-edit: <dir>/x12.wav: このフォーマットは編集できません (12ビット)"},
        // Names a shell would quote: quoted and escaped, on one line.
        {{"delete", "<dir>/a\nb12.wav", "0", "1"},
         {},
         1,
         false,
         "qorin-edit: '<dir>/a'$'\\n''b12.wav': このフォーマットは編集できません (12ビット)"},
        {{"info", "<dir>/caf\xe9\n.wav"},
         {},
         1,
         false,
         "qorin-edit: '<dir>/caf'$'\\351\\n''.wav' が見つかりません"},
        {{"info", "<dir>/it's here.wav"},
         {},
         1,
         false,
         "qorin-edit: '<dir>/it'\\''s here.wav' が見つかりません"},
        {{"info", "<dir>/録音.wav"}, {}, 1, false, "qorin-edit: <dir>/録音.wav が見つかりません"},
        // One range for every zoom outside it.
        {{"render", "@ramp", "--out", "-", "--zoom", "0"},
         {},
         2,
         false,
         "qorin-edit: --zoom に 0 " + kZoom},
        {{"render", "@ramp", "--out", "-", "--zoom", "-1000"},
         {},
         2,
         false,
         "qorin-edit: --zoom に -1000 " + kZoom},
        {{"render", "@ramp", "--out", "-", "--zoom", "4"},
         {},
         2,
         false,
         "qorin-edit: --zoom に 4 " + kZoom},
        // record makes FILE only when it is not there; the format is new's, for a new file.
        {{"record", "@ramp", "--seconds", "1"},
         {},
         2,
         false,
         "qorin-edit: record: <dir>/ramp.wav はすでにあるので、上書きを始める位置を --from で"},
        {{"record", "@ramp", "--from", "0", "--seconds", "1", "--mono"},
         {},
         2,
         false,
         "qorin-edit: record: --rate、--mono、--8bit、--format はファイルを作るときだけ"},
        {{"record", "@new", "--seconds", "1", "--rate", "32000"},
         {},
         2,
         false,
         "qorin-edit: --rate に 32000 は指定できません"},
    };
    const auto before = ReadBytes(dir.File("ramp.wav"));
    for (const Case& c : cases) {
        std::vector<std::string> args = Expand(c.args);
        for (std::string& a : args)
            a = Expanded(a);
        SCOPED_TRACE(testing::PrintToString(args) + " " + c.streams.strProgram);
        ToolResult r = RunTool(args, c.streams);
        EXPECT_EQ(r.nStatus, c.nStatus) << r.strErr;
        const std::string strLine = FirstLine(c.bStdout ? r.strOut : r.strErr);
        const std::string strWant = Expanded(c.first);
        EXPECT_EQ(strLine.substr(0, strWant.size()), strWant) << strLine;
        if (c.nStatus == 1) {
            EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
        }
    }
    EXPECT_EQ(ReadBytes(dir.File("ramp.wav")), before);
    EXPECT_NE(::access(dir.File("new.wav").c_str(), F_OK), 0) << "a refused command made a file";
    EXPECT_NE(::access("-", F_OK), 0) << "a file named -";
}

// copy-to ... - writes into a pipe and into a file what copy-to into a file writes, sizes in the
// header first; info - reads through a pipe what info reads in the file, of any layout (chunks
// after the data, a stream's data size that says more than follows).
TEST_F(ToolOutputTest, DashStreamsTheSameBytesBothWays)
{
    ToolResult r = RunTool({"copy-to", dir.File("ramp.wav"), "10", "300", dir.File("part.wav")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    const std::string want = AsText(ReadBytes(dir.File("part.wav")));
    ToolStreams pipe;
    pipe.bOutPipe = true;
    r = RunTool({"copy-to", dir.File("ramp.wav"), "10", "300", "-"}, pipe);
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, want);
    r = RunTool({"copy-to", dir.File("ramp.wav"), "10", "300", "-"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, want);

    Bytes trailer = Wave44(22050, 2, 16, Bytes(4000, 7));
    const Bytes list = Chunk("LIST", Bytes(30, 'x'));
    trailer.insert(trailer.end(), list.begin(), list.end());
    PutLe32(trailer, 4, static_cast<uint32_t>(trailer.size() - 8));
    Bytes stream = Wave44(44100, 1, 8, Bytes(3000, 9));
    PutLe32(stream, 4, 0xFFFFFFFF);
    PutLe32(stream, 40, 0xFFFFFFF0);
    // The two infos are compared whole: the undo budget, which follows the free space, is pinned.
    ::setenv("QORIN_UNDO_BUDGET", "123456789", 1);
    for (const auto& [pszName, bytes] : {std::pair{"ramp.wav", ReadBytes(dir.File("ramp.wav"))},
                                         {"trailer.wav", trailer},
                                         {"stream.wav", stream}}) {
        SCOPED_TRACE(pszName);
        WriteBytes(dir.File(pszName), bytes);
        ToolResult file = RunTool({"info", dir.File(pszName)});
        ASSERT_EQ(file.nStatus, 0) << file.strErr;
        ToolResult piped = RunTool({"info", "-"}, Stdin(AsText(bytes), true));
        EXPECT_EQ(piped.nStatus, 0) << piped.strErr;
        EXPECT_EQ(piped.strOut, file.strOut);
    }
    ::unsetenv("QORIN_UNDO_BUDGET");
}

// record without --from on a FILE that is not there makes it in new's format and records from
// frame 0; the capture device is ALSA's file device, which plays a file's bytes as its input.
TEST_F(ToolOutputTest, RecordWithoutFromMakesTheFile)
{
    const std::string home = dir.File("home");
    ::mkdir(home.c_str(), 0700);
    Bytes input(200000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 7 + i / 251);
    WriteBytes(dir.File("in.raw"), input);
    const std::string rc =
        "pcm.qorin_capture {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
        " infile \""
        + dir.File("in.raw") + "\"\n format \"raw\"\n}\n";
    WriteBytes(home + "/.asoundrc", Bytes(rc.begin(), rc.end()));
    const char* pszHome = std::getenv("HOME");
    const std::string oldHome = pszHome ? pszHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QORIN_AUDIO_INPUT", "qorin_capture", 1);
    ToolResult r =
        RunTool({"record", dir.File("new.wav"), "--seconds", "0.5", "--rate", "22050", "--mono"});
    ::setenv("QORIN_AUDIO_INPUT", "qorin_no_such_device", 1);
    ToolResult failed = RunTool({"record", dir.File("gone.wav"), "--seconds", "0.5"});
    ::unsetenv("QORIN_AUDIO_INPUT");
    ::setenv("HOME", oldHome.c_str(), 1);

    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    ToolResult info = RunTool({"info", dir.File("new.wav")});
    EXPECT_NE(info.strOut.find("rate: 22050\nchannels: 1\nbits: 16\n"), std::string::npos)
        << info.strOut;
    const Bytes recorded = ReadBytes(dir.File("new.wav"));
    // At least the half second; an unpaced device may give more before the stop.
    ASSERT_GE(recorded.size(), 58u + 22050u);
    const size_t n = std::min(recorded.size() - 58, input.size());
    EXPECT_TRUE(std::equal(recorded.begin() + 58, recorded.begin() + 58 + long(n), input.begin()))
        << "the recording does not begin at frame 0 with the input";
    // A recording that could not begin leaves no file behind; the line names it.
    EXPECT_EQ(failed.nStatus, 1) << failed.strErr;
    EXPECT_EQ(FirstLine(failed.strErr).rfind("qorin-edit: " + dir.File("gone.wav") + ": ", 0), 0u)
        << failed.strErr;
    EXPECT_NE(::access(dir.File("gone.wav").c_str(), F_OK), 0);
}
