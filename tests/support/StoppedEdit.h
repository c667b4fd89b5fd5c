// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {
// Leaves a delete of frames [nLeft, nRight) of the wave file at strPath stopped part way, as a
// full disk stops it: its journal is written, then the first write into the samples after
// nWritesDone of them fails. The journal finishes the delete at the next open. Returns the
// samples the finished delete leaves.
std::vector<uint8_t> StopDeletePartWay(const std::string& strPath, int nLeft, int nRight,
                                       int nWritesDone = 0);
} // namespace testing_support
