// SPDX-License-Identifier: MIT
#pragma once

// For the start-up benchmark (bench/start_bench.sh): ends the process once the first widget of a
// class has painted in its shown window and the frame has gone to the display, after printing
// "drawn_ms N" on stderr, N the milliseconds since QORIN_BENCH_T0 (CLOCK_MONOTONIC nanoseconds,
// set by bench/exec_mark just before the exec). It ends with _exit: the teardown is no part of
// the start.
namespace FirstPaint {
// pszClass: a widget class name ("WaveViewWidget"), or "QMdiArea" for the viewport of one.
void QuitWhenDrawn(const char* pszClass);
} // namespace FirstPaint
