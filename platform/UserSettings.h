// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The editor's settings file (QSettings' INI file, which also holds the recent-file list), read
// without Qt so that qorin-edit honours the same settings. Only the editor writes it.
namespace UserSettings {
// The undo budget in bytes; missing or 0: the default (the smaller of 4 GiB and a quarter of the
// state folder's free space).
inline constexpr const char* kUndoGroup = "Undo";
inline constexpr const char* kUndoBudgetKey = "Budget";
// How a paste changes the rate: "hold" keeps each sample as the converting read gives it;
// missing or anything else: the resampler.
inline constexpr const char* kPasteGroup = "Paste";
inline constexpr const char* kResampleKey = "Resample";
// The ALSA device strings of playback and recording; missing or empty: ALSA's "default". The
// environment variables QORIN_AUDIO_OUTPUT and QORIN_AUDIO_INPUT win over them.
inline constexpr const char* kAudioGroup = "Audio";
inline constexpr const char* kAudioOutputKey = "Output";
inline constexpr const char* kAudioInputKey = "Input";

// The file: the one SetPath named (the editor gives QSettings' own), else
// $XDG_CONFIG_HOME/Qorin/Qorin.conf, else ~/.config/Qorin/Qorin.conf.
std::string Path();
void SetPath(const std::string& strPath);

// The value of strKey in [strGroup] as the file holds it now (quotes and escapes of QSettings
// taken off); empty when the file, the group or the key is missing.
std::string Value(const std::string& strGroup, const std::string& strKey);
} // namespace UserSettings
