#pragma once

// Every text the program shows, in one place, so the editor and qorin-edit say the same things.
// Texts are UTF-8. Texts fixed by the program's design are kept byte for byte; add new ones here.
namespace Strings
{
// File layer errors: "<path> の<operation>に失敗しました<reason> (<OS error>)".
inline constexpr const char* kFileUnnamed = "(名前のないファイル)";
inline constexpr const char* kFileErrorJoin = " の";
inline constexpr const char* kFileErrorFailed = "に失敗しました";
inline constexpr const char* kFileOpOpen = "オープン";
inline constexpr const char* kFileOpSeek = "シーク";
inline constexpr const char* kFileOpRead = "読み込み";
inline constexpr const char* kFileOpWrite = "書き込み";
inline constexpr const char* kFileOpLength = "サイズの取得";
inline constexpr const char* kFileOpSetLength = "サイズの変更";
inline constexpr const char* kFileOpAllocate = "領域の確保";
inline constexpr const char* kFileOpClose = "クローズ";
inline constexpr const char* kFileDiskFull = "。ディスクの空き容量が不足しています";
inline constexpr const char* kFileTooBig = "。ファイルが大きすぎます";
} // namespace Strings
