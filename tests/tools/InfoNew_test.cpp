// SPDX-License-Identifier: MIT
#include "platform/Format.h"
#include "res/Strings.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace testing_support;

namespace {
struct ToolTest : ::testing::Test
{
    TempDir dir;
    void SetUp() override
    {
        if (ToolPath().empty())
            GTEST_SKIP() << "QORIN_BIN does not hold qorin-edit";
    }
};

std::map<std::string, std::string> Keys(const std::string& strOut)
{
    std::map<std::string, std::string> m;
    std::istringstream in(strOut);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(": ");
        if (at != std::string::npos)
            m[line.substr(0, at)] = line.substr(at + 2);
    }
    return m;
}

bool Contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}
} // namespace

TEST_F(ToolTest, NewWritesThe58BytesInAllTwelveFormats)
{
    for (int nRate : {44100, 22050, 11025}) {
        for (int nChannels : {2, 1}) {
            for (int nBits : {16, 8}) {
                SCOPED_TRACE(testing::Message() << nRate << "/" << nChannels << "/" << nBits);
                std::string path = dir.File("new.wav");
                ::unlink(path.c_str());
                std::vector<std::string> args = {"new", path};
                if (nRate != 44100 || nChannels == 1) // defaults and explicit options alike
                    args.insert(args.end(), {"--rate", std::to_string(nRate)});
                if (nChannels == 1)
                    args.push_back("--mono");
                if (nBits == 8)
                    args.push_back("--8bit");
                ToolResult r = RunTool(args);
                EXPECT_EQ(r.nStatus, 0) << r.strErr;
                EXPECT_EQ(ReadBytes(path), Header58(nRate, nChannels, nBits, 0));
            }
        }
    }
}

// An existing file (a recording, say) is never emptied unless --force asks for it.
TEST_F(ToolTest, NewRefusesAnExistingFileWithoutForce)
{
    const std::string path = dir.File("take.wav");
    const Bytes take = Concat({Header58(44100, 2, 16, 400), Bytes(400, 0x55)});
    for (const std::string& strWhere : {path, dir.File("link.wav")}) {
        SCOPED_TRACE(strWhere);
        WriteBytes(path, take);
        if (strWhere != path) {
            ASSERT_EQ(symlink(path.c_str(), strWhere.c_str()), 0);
        }
        ToolResult r = RunTool({"new", strWhere, "--mono"});
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.strErr, "qorin-edit: " + strWhere
                                + " はすでにあります。空のファイルで置き換えるには --force "
                                  "を指定してください\n");
        EXPECT_EQ(ReadBytes(path), take);
        r = RunTool({"new", strWhere, "--mono", "--force"});
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(ReadBytes(path), Header58(44100, 1, 16, 0));
    }
}

// new in every format and at the two added rates: the header File New writes (58 bytes, tag 3 for
// floats; extensible for 24 and 32 bits) and info's format line, in text and JSON.
TEST_F(ToolTest, NewMakesEveryFormatAndInfoNamesIt)
{
    const std::string path = dir.File("new.wav");
    size_t nFormats = 0;
    const SampleFormat* pFormats = SampleFormat::All(&nFormats);
    for (size_t i = 0; i < nFormats; ++i) {
        const SampleFormat f = pFormats[i];
        for (auto [nRate, nChannels] : {std::pair{48000, 2}, {96000, 1}}) {
            SCOPED_TRACE(testing::Message() << f.Name() << " " << nRate << "/" << nChannels);
            std::vector<std::string> args = {"new",      path,     "--rate", std::to_string(nRate),
                                             "--format", f.Name(), "--force"};
            if (nChannels == 1)
                args.push_back("--mono");
            ToolResult r = RunTool(args);
            ASSERT_EQ(r.nStatus, 0) << r.strErr;
            WaveHeader h{};
            h.wFormatTag = uint16_t(f.Tag());
            h.nChannels = uint16_t(nChannels);
            h.nSamplesPerSec = uint32_t(nRate);
            h.wBitsPerSample = uint16_t(f.Bits());
            EXPECT_EQ(ReadBytes(path), CWaveFile::OwnHeaderImage(h, 0));
            EXPECT_EQ(ReadBytes(path).size(), size_t(CWaveFile::OwnHeaderSize(f)));
            if (f.Bits() <= 16 && !f.IsFloat()) {
                EXPECT_EQ(ReadBytes(path), Header58(nRate, nChannels, f.Bits(), 0));
            }
            r = RunTool({"info", path});
            EXPECT_EQ(Keys(r.strOut)["format"], f.Name());
            EXPECT_EQ(Keys(r.strOut)["bits"], std::to_string(f.Bits()));
            r = RunTool({"info", path, "--json"});
            EXPECT_TRUE(Contains(r.strOut, std::string("\"format\": \"") + f.Name() + "\""))
                << r.strOut;
        }
    }
    // --8bit stays the same as --format pcm8.
    ASSERT_EQ(RunTool({"new", path, "--8bit", "--mono", "--force"}).nStatus, 0);
    EXPECT_EQ(ReadBytes(path), Header58(44100, 1, 8, 0));
}

TEST_F(ToolTest, UsageErrorsExitWith2)
{
    std::string path = dir.File("u.wav");
    const std::vector<std::vector<std::string>> cases = {
        {"new"},
        {"new", path, "--rate"},
        {"new", path, "--rate", "32000"},
        {"new", path, "--format", "float16"},
        {"new", path, "--stereo"},
        {"new", path, path},
        {"info"},
        {"info", path, path},
        {"info", "--rate"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.nStatus, 2);
        EXPECT_TRUE(Contains(r.strErr, "usage")) << r.strErr;
    }
    EXPECT_FALSE(std::ifstream(path).good()) << "a usage error created the file";
}

TEST_F(ToolTest, InfoReadsEveryLayoutAndChangesNoByte)
{
    Bytes s16 = RampSamples(441, 2, 16); // 1764 bytes, 0.01 s at 44100
    Bytes s8 = RampSamples(2205, 1, 8);  // 0.1 s at 22050
    Bytes list = Chunk("LIST", Bytes(301, 'L'));
    struct Case
    {
        const char* name;
        Bytes file;
        std::map<std::string, std::string> expect;
    };
    const Case cases[] = {
        {"own layout",
         Concat({Header58(44100, 2, 16, 1764), s16}),
         {{"rate", "44100"},
          {"channels", "2"},
          {"bits", "16"},
          {"data_offset", "58"},
          {"data_bytes", "1764"},
          {"frames", "441"},
          {"duration", "0.010"},
          {"layout", "own"},
          {"padding_bytes", "0"}}},
        {"44-byte layout",
         Wave44(22050, 1, 8, s8),
         {{"rate", "22050"},
          {"channels", "1"},
          {"bits", "8"},
          {"data_offset", "44"},
          {"data_bytes", "2205"},
          {"frames", "2205"},
          {"duration", "0.100"}}},
        {"chunks before the data",
         RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), list, Chunk("data", s16)}),
         {{"data_offset", std::to_string(12 + 24 + list.size() + 8)},
          {"data_bytes", "1764"},
          {"frames", "441"}}},
        {"chunks after the data",
         RiffFile({Chunk("fmt ", FmtBody(1, 1, 22050, 8)), Chunk("data", s8), list}),
         {{"data_offset", "44"},
          {"data_bytes", "2205"},
          {"trailer_bytes", std::to_string(list.size())}}},
        {"padding before the data",
         RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), list, Chunk("JUNK", Bytes(4000, 0)),
                   Chunk("data", s16)}),
         {{"data_offset", std::to_string(12 + 24 + list.size() + 4008 + 8)},
          {"data_bytes", "1764"},
          {"layout", "other"},
          {"padding_bytes", "4008"}}},
        {"extensible PCM",
         RiffFile({Chunk("fmt ", ExtensibleFmtBody(2, 48000, 16, true)), Chunk("data", s16)}),
         {{"rate", "48000"}, {"data_offset", "68"}, {"frames", "441"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("in.wav");
        WriteBytes(path, c.file);
        ToolResult r = RunTool({"info", path});
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
        std::map<std::string, std::string> got = Keys(r.strOut);
        for (const char* key :
             {"rate", "channels", "bits", "data_offset", "data_bytes", "frames", "duration"})
            EXPECT_EQ(got.count(key), 1u) << key;
        for (const auto& [key, value] : c.expect)
            EXPECT_EQ(got[key], value) << key;
        EXPECT_EQ(ReadBytes(path), c.file);
    }
}

TEST_F(ToolTest, InfoAndNewReportFilesTheyCannotUse)
{
    std::string held = dir.File("held.wav");
    WriteRampWave(held, 44100, 2, 16, 10);
    Bytes before = ReadBytes(held);
    std::string floatFile = dir.File("float.wav");
    WriteBytes(floatFile,
               RiffFile({Chunk("fmt ", FmtBody(3, 2, 44100, 16)), Chunk("data", Bytes(16, 0))}));

    CWaveFile window; // another window holds this file
    ASSERT_TRUE(window.OpenWave(held, CFile::modeReadWrite));
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"record", held, "--from", "0", "--seconds", "1"}, " は他のウィンドウで使用中です"},
        {{"new", held, "--mono", "--force"}, " は他のウィンドウで使用中です"},
        {{"info", dir.File("missing.wav")}, " が見つかりません"},
        {{"new", dir.File("no/folder/x.wav")}, " を作成できません"},
        {{"info", floatFile}, Strings::kWaveCannotEdit},
        {{"info", dir.Path()}, " を開けません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_TRUE(Contains(r.strErr, c.message)) << r.strErr;
        EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
    }
    EXPECT_EQ(ReadBytes(held), before);
}

// Damaged headers of every kind, made from a valid file with a fixed seed: the tool answers 0 or
// 1, never crashes, and never changes a byte; the store itself reads each of them too.
TEST_F(ToolTest, DamagedHeadersNeverCrashOrChangeTheFile)
{
    std::mt19937 rng(20261220);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Bytes samples = RampSamples(64, 2, 16);
    const Bytes bases[] = {
        Concat({Header58(44100, 2, 16, 256), samples}),
        Wave44(22050, 1, 8, RampSamples(100, 1, 8)),
        RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(40, 'i')),
                  Chunk("data", samples), Chunk("id3 ", Bytes(7, 3))}),
        RiffFile({Chunk("fmt ", ExtensibleFmtBody(2, 48000, 16, true)), Chunk("data", samples)}),
    };
    std::vector<Bytes> cases;
    for (const Bytes& base : bases) {
        for (int i = 0; i < 40; ++i) { // cut short
            cases.push_back(
                Bytes(base.begin(), base.begin() + pick(std::min(120, int(base.size())))));
        }
        for (int i = 0; i < 50; ++i) { // random bytes in the first 70
            Bytes f = base;
            for (int n = 1 + pick(8); n > 0; --n)
                f[pick(70)] = static_cast<uint8_t>(rng());
            cases.push_back(f);
        }
        for (int i = 0; i < 10; ++i) { // a random 32-bit size in one of the first chunk fields
            Bytes f = base;
            PutLe32(f, 4 * (1 + pick(16)), static_cast<uint32_t>(rng()));
            cases.push_back(f);
        }
    }
    for (int nBits : {0, 24, 32, 12, 1}) {
        for (int nChannels : {0, 1, 2, 3, 255}) {
            for (int wTag : {1, 3, 0xFFFE, 0}) {
                Bytes f = RiffFile({Chunk("fmt ", FmtBody(static_cast<uint16_t>(wTag),
                                                          static_cast<uint16_t>(nChannels), 44100,
                                                          static_cast<uint16_t>(nBits))),
                                    Chunk("data", Bytes(60, 7))});
                cases.push_back(f);
            }
        }
    }
    ASSERT_GE(cases.size(), 300u);

    std::string path = dir.File("fuzz.wav");
    int nRefused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        WriteBytes(path, cases[i]);
        {
            CWaveFile wave;
            ASSERT_TRUE(wave.OpenWave(path, CFile::modeRead));
            std::string refusal = wave.CheckEditable();
            if (refusal.empty()) {
                Bytes buf(256);
                wave.ReadData(buf.data(), 0, 256);
                wave.SetConversion(16, 22050, 1, 8);
                wave.ReadConverted(buf.data(), 0, 16);
            }
        }
        ToolResult r = RunTool({"info", path});
        EXPECT_EQ(r.nSignal, 0);
        EXPECT_TRUE(r.nStatus == 0 || r.nStatus == 1) << r.nStatus << " " << r.strErr;
        if (r.nStatus == 1) {
            ++nRefused;
            EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
        } else {
            EXPECT_TRUE(Contains(r.strOut, "frames: ")) << r.strOut;
        }
        ASSERT_EQ(ReadBytes(path), cases[i]);
    }
    EXPECT_GT(nRefused, 0);
    EXPECT_LT(nRefused, static_cast<int>(cases.size()));
}

// Samples a killed recorder left behind a header that says 0 bytes: info counts them and tells
// so without changing the file; an edit keeps them, and the notice is no failure.
TEST_F(ToolTest, SamplesBehindAStaleHeaderAreCountedToldAndKept)
{
    const std::string path = dir.File("k.wav");
    const Bytes samples = RampSamples(6, 2, 16);
    const Bytes file = Concat({Header58(44100, 2, 16, 0), samples, Bytes{9}});
    WriteBytes(path, file);
    // On one line: the box's line break joins its two sentences.
    std::string strNotice = Format(Strings::kWaveLeftover, 6LL);
    strNotice.erase(strNotice.find("\r\n"), 2);

    ToolResult info = RunTool({"info", path});
    EXPECT_EQ(info.nStatus, 0) << info.strErr;
    EXPECT_EQ(Keys(info.strOut)["frames"], "6");
    EXPECT_TRUE(Contains(info.strErr, strNotice)) << info.strErr;
    EXPECT_EQ(ReadBytes(path), file);

    ToolResult del = RunTool({"delete", path, "0", "1"});
    EXPECT_EQ(del.nStatus, 0) << del.strErr;
    EXPECT_TRUE(Contains(del.strErr, strNotice)) << del.strErr;
    EXPECT_EQ(ReadBytes(path),
              Concat({Header58(44100, 2, 16, 20), Bytes(samples.begin() + 4, samples.end())}));
}
