// SPDX-License-Identifier: MIT
#pragma once

// The editor's own texts: the string table entries of the application shell and the messages of
// start-up, the main frame and the dialogs. UTF-8.
namespace AppStrings {
inline constexpr const char* kMainTitle = "Qorin"; // string 128
inline constexpr const char* kAppTitle = "Qorin";  // string 57344
// String 129, the document type: window title, base name, type name for File New, filter name,
// extension, shell type id, shell type name.
inline constexpr const char* kDocTemplate =
    "\nTamsel\nTamsel\nWaveﾌｧｲﾙ (*.wav)\n.WAV\nKelvora.Document\nWaveﾌｧｲﾙ";
inline constexpr const char* kIdleMessage = "ﾚﾃﾞｨ";
inline constexpr const char* kIndicators[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
inline constexpr const char* kAllFilesFilter = "すべてのファイル (*)";
inline constexpr const char* kShortcutFile = "sk.txt";
inline constexpr const char* kShortcutCaption = "ｼｮｰﾄｶｯﾄｷｰ 一覧";
inline constexpr int kShortcutMaxBytes = 10000;
// Start-up could not create the clipboard data file; %s is its path, the second line the reason.
inline constexpr const char* kNoClipboardFile =
    "クリップボードデータファイルを作成できません。\n%s\n"
    "コピーと貼り付けは使えませんが、このまま起動します。";
// The document template could not open a file for reading; the reason follows on its own line.
inline constexpr const char* kCannotOpenFile = "ファイルを開けません。\n%s";
// 編集 → 元に戻す領域の上限: the undo data's budget in the settings file. %s: megabytes.
inline constexpr const char* kUndoBudgetCaption = "元に戻す領域の上限";
inline constexpr const char* kUndoBudgetUse = "使用中: %s (すべてのﾌｧｲﾙの元に戻すためのﾃﾞｰﾀ)";
inline constexpr const char* kUndoBudgetAuto =
    "自動(&A): 4096MB か空き領域の 1/4 の小さいほう (%s)";
inline constexpr const char* kUndoBudgetLimit = "指定(&S):";
inline constexpr const char* kUndoBudgetUnit = "MB";
// The budget in force does not come from the setting: $QORIN_UNDO_BUDGET is set.
inline constexpr const char* kUndoBudgetFromEnvironment =
    "環境変数 QORIN_UNDO_BUDGET の %s がこの設定より優先されます。";
// 操作 → 出力ﾃﾞﾊﾞｲｽ / 入力ﾃﾞﾊﾞｲｽ: the ALSA device strings of playback and recording in the
// settings file.
inline constexpr const char* kOutputDeviceCaption = "出力ﾃﾞﾊﾞｲｽ";
inline constexpr const char* kInputDeviceCaption = "入力ﾃﾞﾊﾞｲｽ";
inline constexpr const char* kDeviceList = "ALSA のﾃﾞﾊﾞｲｽ(&D):";
inline constexpr const char* kDeviceName = "ﾃﾞﾊﾞｲｽ名(&N):";
// The list's entry of an empty setting: ALSA's own default device.
inline constexpr const char* kDeviceDefault = "(既定) ALSA の default";
// The device in force does not come from the setting; %s: the variable, then its value.
inline constexpr const char* kDeviceFromEnvironment =
    "環境変数 %s の %s がこの設定より優先されます。";
// `qorin --help`, answered before the window system is asked for.
inline constexpr const char* kCommandLineHelp =
    "usage: qorin [FILE...]\n"
    "  qorin --open FILE...\n"
    "  qorin --version\n"
    "FILE を開きます。同じユーザーの qorin がすでに動いていれば、そのウィンドウで開きます\n"
    "  --version                バージョンを表示します\n"
    "  -h, --help               このヘルプを表示します\n"
    "くわしくは man qorin を見てください\n";
} // namespace AppStrings
