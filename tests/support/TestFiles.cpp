// SPDX-License-Identifier: MIT
#include "tests/support/TestFiles.h"

#include "platform/Application.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <dirent.h>

namespace testing_support {
TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qorin-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = tmpl;
}

TempDir::TempDir(const std::string& strUnder)
{
    std::string tmpl = strUnder + "/qorin-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}

static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

std::vector<uint8_t> Header58(int nRate, int nChannels, int nBits, uint32_t nDataBytes)
{
    std::vector<uint8_t> h(58, 0);
    auto id = [&](size_t at, const char* s) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<uint8_t>(s[i]);
    };
    int nAlign = nChannels * nBits / 8;
    id(0, "RIFF");
    Put32(h, 4, 50 + nDataBytes);
    id(8, "WAVE");
    id(12, "fmt ");
    Put32(h, 16, 18);
    Put16(h, 20, 1);
    Put16(h, 22, static_cast<uint16_t>(nChannels));
    Put32(h, 24, static_cast<uint32_t>(nRate));
    Put32(h, 28, static_cast<uint32_t>(int64_t(nAlign) * nRate)); // wraps as a 32-bit field does
    Put16(h, 32, static_cast<uint16_t>(nAlign));
    Put16(h, 34, static_cast<uint16_t>(nBits));
    Put16(h, 36, 0);
    id(38, "fact");
    Put32(h, 42, 4);
    Put32(h, 46, nAlign ? nDataBytes / nAlign : 0);
    id(50, "data");
    Put32(h, 54, nDataBytes);
    return h;
}

std::vector<uint8_t> RampSamples(int nFrames, int nChannels, int nBits, int nFirstFrame)
{
    std::vector<uint8_t> v;
    v.reserve(static_cast<size_t>(nFrames) * nChannels * nBits / 8);
    for (int f = nFirstFrame; f < nFirstFrame + nFrames; ++f) {
        for (int c = 0; c < nChannels; ++c) {
            if (nBits == 8) {
                uint8_t s = static_cast<uint8_t>(f & 0xFF);
                v.push_back(c == 0 ? s : static_cast<uint8_t>(255 - s));
            } else {
                int16_t s = static_cast<int16_t>(f & 0x7FFF);
                if (c == 1)
                    s = static_cast<int16_t>(-s - 1);
                v.push_back(static_cast<uint8_t>(s & 0xFF));
                v.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            }
        }
    }
    return v;
}

std::string Output(const std::string& strCmd)
{
    std::string out;
    FILE* pipe = popen(strCmd.c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

bool Have(const char* pszTool)
{
    return std::system((std::string("command -v ") + pszTool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RealPath(const std::string& strPath)
{
    char sz[PATH_MAX];
    return realpath(strPath.c_str(), sz) ? sz : strPath;
}

bool Exists(const std::string& strPath)
{
    return access(strPath.c_str(), F_OK) == 0;
}

std::vector<std::string> Named(const std::string& strDir, const std::string& strPart)
{
    std::vector<std::string> v;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).find(strPart) != std::string::npos)
                v.push_back(e->d_name);
        }
        closedir(d);
    }
    return v;
}

void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& bytes)
{
    // Over the old bytes, then cut to the length: a truncate to nothing frees every block, and on
    // a file system mounted with discard each freed block waits for the disk (the crash tables
    // write their files again at each of hundreds of stops).
    int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    bool bWritten = fd >= 0;
    for (size_t nDone = 0; bWritten && nDone < bytes.size();) {
        ssize_t n = ::pwrite(fd, bytes.data() + nDone, bytes.size() - nDone, off_t(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        bWritten = n > 0;
        nDone += bWritten ? size_t(n) : 0;
    }
    bWritten = bWritten && ::ftruncate(fd, off_t(bytes.size())) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        bWritten = false;
    if (!bWritten)
        throw std::runtime_error("cannot write " + strPath);
}

std::vector<uint8_t> ReadBytes(const std::string& strPath)
{
    // In one read where the length is known: byte by byte, a 96 MiB file took half a minute in
    // the sanitizers' unoptimised build.
    std::ifstream in(strPath, std::ios::binary | std::ios::ate);
    const std::streamoff nLength = in ? std::streamoff(in.tellg()) : -1;
    if (nLength < 0) {
        std::ifstream again(strPath, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(again), {});
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(nLength));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void WriteRampWave(const std::string& strPath, int nRate, int nChannels, int nBits, int nFrames)
{
    std::vector<uint8_t> samples = RampSamples(nFrames, nChannels, nBits);
    std::vector<uint8_t> file =
        Header58(nRate, nChannels, nBits, static_cast<uint32_t>(samples.size()));
    file.insert(file.end(), samples.begin(), samples.end());
    WriteBytes(strPath, file);
}

std::vector<std::string> RecordingBar::Messages() const
{
    std::vector<std::string> m;
    for (const std::string& c : calls) {
        if (c.rfind("M:", 0) == 0)
            m.push_back(c.substr(2));
    }
    return m;
}

int RecordingBoxes::Show(const std::string& strText, const std::string& strCaption, unsigned nFlags)
{
    shown.push_back({strText, strCaption, nFlags});
    if (!answers.empty()) {
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    unsigned kind = nFlags & 0x0F;
    return kind == MB::YESNO || kind == MB::YESNOCANCEL ? MB::IDYES : MB::IDOK;
}

AppRecorder::AppRecorder()
{
    Application::Get().SetMessageBar(&bar);
    Application::Get().SetMessageBoxes(&boxes);
    setenv("QORIN_STATE_DIR", state.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
}

AppRecorder::~AppRecorder()
{
    Application::Get().SetMessageBar(nullptr);
    Application::Get().SetMessageBoxes(nullptr);
    unsetenv("QORIN_STATE_DIR");
    unsetenv("XDG_CACHE_HOME");
}
} // namespace testing_support
