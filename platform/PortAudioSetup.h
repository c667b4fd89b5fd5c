// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WaveDevice.h"

#include <portaudio.h>

#include <mutex>
#include <string>

// PortAudio's process-wide state for the wave device layer: its initialisation (once, on first
// use, with ALSA's and JACK's complaints about absent devices and servers silenced and the
// converter plug-ins left out of its device scan), its re-initialisation, and the translation of
// its answers into WaveResult codes.
namespace PortAudioSetup {
// Held around every PortAudio call of the layer except the stream's own start and stop, so
// initialisation, queries and the opening and closing of streams never overlap.
std::mutex& Mutex();
// Under Mutex(). True when PortAudio is (now) initialised.
bool Ensure();
// Under Mutex(). A sound server started after initialisation is only seen after a new
// initialisation, which is only allowed while no stream is open; otherwise nothing happens.
void Reinitialise();
// Under Mutex(): counts the open streams for Reinitialise.
void StreamOpened();
void StreamClosed();

int ResultOf(PaError err);
// PortAudio answers "illegal combination of devices" for every ALSA device string it cannot
// open, so ALSA itself is asked whether the device is there before the format is blamed.
int ClassifyOpenFailure(const std::string& strDevice, WaveDirection direction);

// Debian's PortAudio reports every failed ALSA call on stderr ("Expression ... failed"); a
// device that is not there is an answer here, not an error to print. While a QuietCall lives,
// what the thread that made it writes through stdio's stderr goes nowhere; other threads' output
// and everything written to file descriptor 2 directly (sanitizer reports among it) pass as
// always. Under Mutex(), never nested; nothing is silenced when QORIN_AUDIO_DEBUG is set.
class QuietCall
{
public:
    QuietCall();
    ~QuietCall();
    QuietCall(const QuietCall&) = delete;
    QuietCall& operator=(const QuietCall&) = delete;

private:
    FILE* m_pSaved = nullptr;
};
} // namespace PortAudioSetup
