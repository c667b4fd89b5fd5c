// SPDX-License-Identifier: MIT
#include "platform/PageArray.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>

namespace {
// Growing keeps what was there and adds zeros, also where a shrink cut entries inside a page
// that stays; a length the system cannot give leaves the array as it was.
TEST(PageArray, ResizeKeepsEntriesAndAddsZeros)
{
    PageArray<uint16_t> a;
    EXPECT_EQ(a.size(), 0u);
    a.assign_zero(3000);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], 0) << i;
        a[i] = uint16_t(i + 1);
    }
    a.resize(10);   // within the first page
    a.resize(5000); // across pages
    for (size_t i = 0; i < 5000; ++i)
        ASSERT_EQ(a[i], i < 10 ? i + 1 : 0) << i;
    a.resize(0);
    EXPECT_EQ(a.data(), nullptr);
    a.resize(4);
    EXPECT_EQ(a[3], 0);
    a[3] = 7;
    EXPECT_THROW(a.resize(size_t(1) << 60), std::bad_alloc);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a[3], 7);
}
} // namespace
