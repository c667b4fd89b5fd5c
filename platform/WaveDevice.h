// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The wave device layer: one sound output or input device driven through queued buffers, in the
// terms of the wave-audio interface the engine was designed for. Finished buffers come back
// through a notification function on a notification thread of the layer (never on the thread
// that moves the sound); the notification may call back into the device (queue the next buffer,
// stop, reset, close). Every operation returns 0 or one of the WaveResult codes.
namespace WaveResult {
enum : int
{
    NoError = 0,
    Error = 1,       // unspecified
    BadDeviceId = 2, // no such device
    Allocated = 4,   // the device is busy
    InvalidHandle = 5,
    NoDriver = 6,
    NoMem = 7,
    BadFormat = 32,    // the device cannot play or record the format
    StillPlaying = 33, // the buffer is still queued
    Unprepared = 34,
    Sync = 35,
    // Not a code of the wave-audio interface: a wait was cut short by WaveDevices::Interrupt.
    // The engine says nothing of it; the process is ending.
    Interrupted = 0x100,
};
}

// The 16-byte PCM format record (format tag 1).
struct WaveFormat
{
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
};

// A buffer header: the data stays owned by the caller and at a fixed address while queued.
struct WaveHdr
{
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0; // input: bytes the device put into the buffer
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
};

namespace WaveHdrFlags {
enum : uint32_t
{
    Done = 0x01,
    Prepared = 0x02,
    InQueue = 0x10,
};
}

// Notification messages, numbered as the wave-audio interface numbers them.
namespace WaveMsg {
enum : unsigned
{
    OutOpen = 0x3BB,
    OutClose = 0x3BC,
    OutDone = 0x3BD, // an output buffer has been played
    InOpen = 0x3BE,
    InClose = 0x3BF,
    InData = 0x3C0, // an input buffer has been filled (or returned by a reset)
};
}

// Capability figures of a device, as far as the sound system reports them.
struct WaveCaps
{
    std::string strName;
    uint32_t dwFormats = 0; // WaveCapsFormats bits the device accepts
    uint16_t wChannels = 0; // most channels
};

namespace WaveCapsFormats {
// Bit for rate r (0: 11025, 1: 22050, 2: 44100), stereo s, 16 bits b: 1 << (4r + 2b + s).
inline constexpr uint32_t Bit(int nRateIndex, bool bStereo, bool b16)
{
    return 1u << (4 * nRateIndex + 2 * (b16 ? 1 : 0) + (bStereo ? 1 : 0));
}
} // namespace WaveCapsFormats

enum class WaveDirection
{
    Output,
    Input,
};

class WaveDevice;
using WaveNotify = void (*)(WaveDevice* pDevice, unsigned nMsg, void* pInstance, WaveHdr* pHdr);

// One direction's device. The object lives as long as its owner and is opened and closed for
// each transfer; the notification thread it may keep ends with the object. All operations may be
// called from any thread, including from inside a notification.
class WaveDevice
{
public:
    virtual ~WaveDevice() = default;

    WaveDirection Direction() const { return m_direction; }

    // 0 when the device can play (record) the format, else a WaveResult code. Opens nothing.
    virtual int QueryFormat(const WaveFormat& format) = 0;
    virtual int Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance) = 0;
    virtual int Prepare(WaveHdr* pHdr) = 0;
    virtual int Unprepare(WaveHdr* pHdr) = 0;
    // Output: queues a buffer to be played (playing starts with the first one).
    // Input: adds a buffer to be filled once the device has been started.
    virtual int Queue(WaveHdr* pHdr) = 0;
    virtual int Start() = 0; // input only
    virtual int Stop() = 0;  // input: stops filling; the buffer in progress comes back
    // Stops at once and returns every queued buffer through the notification (input buffers with
    // the bytes recorded so far). A buffer counts as queued, and Unprepare refuses it, until its
    // notification has been delivered, which may be after Reset has returned.
    virtual int Reset() = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    // Closed, and every notification (those of a reset included) has been delivered.
    virtual bool IsIdle() const = 0;

    // Number of devices of this direction (0 or more) and the default device's figures.
    virtual int GetNumDevs() = 0;
    virtual int GetCaps(WaveCaps* pCaps) = 0;

protected:
    explicit WaveDevice(WaveDirection direction) : m_direction(direction) {}

private:
    WaveDirection m_direction;
};

using WaveDeviceFactory = std::function<std::unique_ptr<WaveDevice>(WaveDirection)>;

// A PCM that ALSA's configuration names, as a device picker lists it.
struct WaveDeviceInfo
{
    std::string strName;        // the device string ("default", "pulse", "hw:CARD=PCH,DEV=0")
    std::string strDescription; // ALSA's description, lines separated by '\n'; may be empty
};

namespace WaveDevices {
// Creates a device of the installed factory; ALSA's unless a test installed another.
std::unique_ptr<WaveDevice> Create(WaveDirection direction);
// nullptr restores ALSA.
void SetFactory(WaveDeviceFactory factory);

// The PCMs of this direction that ALSA's configuration lists (snd_device_name_hint), in its
// order. Opens no device.
std::vector<WaveDeviceInfo> List(WaveDirection direction);

// For a signal handler (async-signal-safe): the process is ending. Waits for a device's set-up
// end at once with WaveResult::Interrupted; the other waits end within half a second.
void Interrupt();

// The device string a device of this direction opens ("" for ALSA's "default"): the environment
// variable (QORIN_AUDIO_OUTPUT, QORIN_AUDIO_INPUT) when set and not empty, else the settings
// file's choice, read anew at every call so that a choice made in the editor counts at the next
// start of any instance.
std::string DeviceName(WaveDirection direction);
// The environment variable of a direction.
const char* DeviceVariable(WaveDirection direction);
} // namespace WaveDevices

// alsa-lib's PCM interface (AlsaWaveDevice).
std::unique_ptr<WaveDevice> CreateAlsaDevice(WaveDirection direction);
