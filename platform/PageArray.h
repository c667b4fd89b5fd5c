// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

// An array of plain values in pages of its own, for arrays of megabytes that change length with
// the file (the summary's buckets). A std::vector doubles its capacity as it grows and its
// allocator keeps the freed old block in the heap, so every growth left the process a copy
// larger; here the pages grow and shrink in place (mremap), what is cut goes back to the system
// at once, and only the pages in use are resident. New entries are zero.
template <class T> class PageArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    ~PageArray() { clear(); }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;

    T* data() { return m_p; }
    const T* data() const { return m_p; }
    size_t size() const { return m_n; }
    T& operator[](size_t i) { return m_p[i]; }
    const T& operator[](size_t i) const { return m_p[i]; }

    // nCount zero entries, in fresh pages.
    void assign_zero(size_t nCount)
    {
        clear();
        resize(nCount);
    }

    // Keeps the first min(size, nCount) entries; entries past the old size are zero. Throws
    // std::bad_alloc when the pages cannot be had; the array is then as it was.
    void resize(size_t nCount)
    {
        size_t nBytes = Pages(nCount * sizeof(T));
        if (nBytes == 0) {
            clear();
            return;
        }
        if (nBytes != m_nBytes) {
            void* p = m_nBytes == 0 ? ::mmap(nullptr, nBytes, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : ::mremap(m_p, m_nBytes, nBytes, MREMAP_MAYMOVE);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            m_p = static_cast<T*>(p);
            m_nBytes = nBytes;
        }
        // What lies past the last entry stays zero, so that growing needs no clearing: fresh
        // pages are zero.
        if (nCount < m_n) {
            size_t nEnd = std::min(m_n, m_nBytes / sizeof(T));
            std::memset(static_cast<void*>(m_p + nCount), 0, (nEnd - nCount) * sizeof(T));
        }
        m_n = nCount;
    }

    void clear()
    {
        if (m_nBytes)
            ::munmap(m_p, m_nBytes);
        m_p = nullptr;
        m_n = 0;
        m_nBytes = 0;
    }

private:
    static size_t Pages(size_t nBytes)
    {
        const size_t nPage = size_t(::sysconf(_SC_PAGESIZE));
        return (nBytes + nPage - 1) / nPage * nPage;
    }

    T* m_p = nullptr;
    size_t m_n = 0;
    size_t m_nBytes = 0; // mapped
};
