// SPDX-License-Identifier: MIT
#pragma once

namespace testing_support {
// Ends the test program with a line naming the test when one test runs longer than nSeconds: for
// tests whose waits end inside a library that may block for good (the sound device layer's
// start-up waits on locks of other processes). Call it from a namespace-scope initialiser; it
// installs itself once per program and returns true.
bool BoundEachTest(unsigned nSeconds);
} // namespace testing_support
