// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What an audio engine is doing, the values of its m_nMode (and of the panel's EngineMode()).
namespace EngineMode {
enum : int32_t
{
    Idle = 0,
    Playing = 1,
    Recording = 2,
};
} // namespace EngineMode
