// SPDX-License-Identifier: MIT
// For the script tests, which cannot know where an edit left the samples:
//   wave_content same ACTUAL EXPECTED  exit 0 when ACTUAL is a valid wave file with EXPECTED's
//                                      chunks before the data (padding aside), format, samples
//                                      and bytes after the data; else 1 and why on stderr
//   wave_content samples FILE          the sample bytes to stdout (1 when FILE is not valid)
//   wave_content offset FILE           where the samples begin, in bytes, to stdout
#include "tests/support/TestFiles.h"
#include "tests/support/WaveContent.h"

#include <cstdio>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace testing_support;
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) {
        const testing::AssertionResult r = SameWaveFile(argv[2], argv[3]);
        if (!r)
            std::cerr << r.message() << "\n";
        return r ? 0 : 1;
    }
    const bool bSamples = argc == 3 && std::strcmp(argv[1], "samples") == 0;
    if (bSamples || (argc == 3 && std::strcmp(argv[1], "offset") == 0)) {
        const WaveContent w = ParseWave(ReadBytes(argv[2]));
        if (!w.strError.empty()) {
            std::cerr << argv[2] << ": " << w.strError << "\n";
            return 1;
        }
        if (bSamples)
            std::fwrite(w.samples.data(), 1, w.samples.size(), stdout);
        else
            std::printf("%lld\n", static_cast<long long>(w.nDataOffset));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::cerr << "usage: wave_content same ACTUAL EXPECTED | samples FILE | offset FILE\n";
    return 2;
}
