// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// A lock-free ring of N - 1 values for one producer thread and one consumer thread: Push only
// from the producer, Pop only from the consumer, Empty from either. No allocation, no waiting,
// so an audio callback may be either end. Several producers (or consumers) must be serialised
// by their owner, and a change of the thread that plays a role must pass through a
// synchronisation (a mutex, a thread start or join) of the two.
template <class T, size_t N> class SpscRing
{
    static_assert(N >= 2, "a ring of N slots holds N - 1 values");

public:
    // False when the ring is full; the value is not stored then.
    bool Push(T value)
    {
        const size_t nTail = m_nTail.load(std::memory_order_relaxed);
        const size_t nNext = (nTail + 1) % N;
        if (nNext == m_nHead.load(std::memory_order_acquire))
            return false;
        m_slots[nTail] = value;
        m_nTail.store(nNext, std::memory_order_release);
        return true;
    }

    // False when the ring is empty.
    bool Pop(T& value)
    {
        const size_t nHead = m_nHead.load(std::memory_order_relaxed);
        if (nHead == m_nTail.load(std::memory_order_acquire))
            return false;
        value = m_slots[nHead];
        m_nHead.store((nHead + 1) % N, std::memory_order_release);
        return true;
    }

    bool Empty() const
    {
        return m_nHead.load(std::memory_order_acquire) == m_nTail.load(std::memory_order_acquire);
    }

private:
    std::array<T, N> m_slots{};
    std::atomic<size_t> m_nHead{0}; // next slot to read; written by the consumer
    std::atomic<size_t> m_nTail{0}; // next slot to write; written by the producer
};
