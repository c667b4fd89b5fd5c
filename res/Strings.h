// SPDX-License-Identifier: MIT
#pragma once

// Every text the program shows, in one place, so the editor and qorin-edit say the same things.
// Texts are UTF-8. Texts fixed by the program's design are kept byte for byte; add new ones here.
namespace Strings {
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
inline constexpr const char* kFileInUse = "。ほかのウィンドウかプログラムが使用中です";
// The reasons of the system's errors met most often (ErrorText); others keep the C library's text.
inline constexpr const char* kErrorNoEntry = "ファイルまたはフォルダがありません";
inline constexpr const char* kErrorAccess = "アクセスが許可されていません";
inline constexpr const char* kErrorIsFolder = "フォルダです";
inline constexpr const char* kErrorReadOnly = "読み取り専用のファイルシステムです";
inline constexpr const char* kErrorNoSpace = "ディスクの空き容量が不足しています";
inline constexpr const char* kErrorBusy = "デバイスかファイルが使用中です";
inline constexpr const char* kErrorLoop = "シンボリックリンクが多すぎるか、ループしています";
inline constexpr const char* kErrorNameTooLong = "ファイル名が長すぎます";
inline constexpr const char* kErrorIo = "ディスクの読み書きでエラーが発生しました";
// A command that could not have the memory it needed.
inline constexpr const char* kOutOfMemory = "メモリ不足です";

// The document's edits: progress texts of the message bar and the refusals of the edits.
inline constexpr const char* kDeleteStart = "選択範囲を削除中...";
inline constexpr const char* kDeleteProgress = "選択範囲を削除中...%dMB";
inline constexpr const char* kDeleteDone = "選択範囲を削除中... 完了";
inline constexpr const char* kCopyToFileProgress = "選択範囲をファイルにコピー中...%dMB";
inline constexpr const char* kCopyToFileDone = "選択範囲をファイルにコピー中... 完了";
inline constexpr const char* kMoveProgress = "移動中...%dMB";
inline constexpr const char* kPasteStart = "選択範囲にコピー中...0MB";
inline constexpr const char* kPasteProgress = "選択範囲にコピー中...%d.%dMB";
inline constexpr const char* kPasteDone = "選択範囲にコピー中... 完了";
// A paste of float samples into an integer format that limited some of them to its range.
inline constexpr const char* kPasteClipped =
    "選択範囲にコピー中... 完了 (%lld サンプルがクリップされました)";
// The save dialog of Copy to file, also the one of the new-file dialog's browse button.
inline constexpr const char* kCopyToFileFilter =
    "Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*||";
inline constexpr const char* kCopyToFileDefaultExt = "fda";
inline constexpr const char* kClipboardTextFormat = "Qorin\r\n%s\r\n%d\r\n%lld\r\n%lld\r\n";
inline constexpr const char* kClipboardMagic = "Qorin";
inline constexpr const char* kStateDirUnavailable =
    "クリップボード用のフォルダを作成できないため、この操作は実行できません";
inline constexpr const char* kClipboardPathTooLong =
    "ファイルのパスが長すぎるため、クリップボードにコピーできません";
inline constexpr const char* kClipboardPathLineBreak =
    "ファイルのパスに改行が含まれているため、クリップボードにコピーできません";
// The per-user folder refused; %s is the folder.
inline constexpr const char* kStateDirOtherOwner =
    "クリップボード用のフォルダ %s はほかのユーザーのものなので使えません";
inline constexpr const char* kStateDirOpenToOthers =
    "クリップボード用のフォルダ %s はほかのユーザーも書き込めるので使えません";
inline constexpr const char* kPasteSourceUnavailable =
    "クリップボードのコピー元ファイルを開けないため、貼り付けできません。"
    "ほかのプログラムが使用中か、ファイルが見つかりません";
inline constexpr const char* kPasteTooLarge =
    "貼り付けるとファイルが4GB以上になるため、貼り付けできません";
inline constexpr const char* kCopyTooLarge =
    "コピー先のファイルが4GB以上になるため、コピーできません";
// Information panel.
inline constexpr const char* kPanelErrorCaption = "エラー";
inline constexpr const char* kRecConfirm =
    "選択範囲(Left)から上書きで録音します\r\nよろしいですか？";
inline constexpr const char* kRecConfirmCaption = "上書き録音の確認";
// The bits read-out beside "Bit": "%d" of the bits for integer samples, this for float ones
// ("32f", "64f"), so that 32-bit float and 32-bit integer files tell apart.
inline constexpr const char* kBitsFloat = "%df";
inline constexpr const char* kChannelsMono = "MONO";
inline constexpr const char* kChannelsStereo = "STEREO";
inline constexpr const char* kEditCannotOpen = " を読み書きできるように開けません";
inline constexpr const char* kEditBadRange = "範囲がファイルの中にありません";
inline constexpr const char* kEditNoClipboard = "クリップボードに貼り付けられるデータがありません";
inline constexpr const char* kReadUnfinishedEdit =
    "%s には途中で中断された編集が残っているため、読み取れません。編集できるように開くと完了します";
inline constexpr const char* kEditClipboardTemporary =
    "このファイルはクリップボードのデータを保存している一時ファイルのため、編集できません";
// Edits that a crash, a signal or a file error stopped, and their completion at the next open.
inline constexpr const char* kJournalUnavailable =
    "編集の記録を置くフォルダを作成できないため、編集できません";
inline constexpr const char* kPasteConvertTooLarge =
    "変換後のデータが大きすぎるため、貼り付けできません";
inline constexpr const char* kEditUnfinishedNote =
    "。編集は完了していません。次にこのファイルを開くときに完了します";
inline constexpr const char* kRecoverFailedNote =
    "。中断された編集を完了できないため、ファイルを開けません";
inline constexpr const char* kEditStoppedUnchanged =
    "編集を中断しました。ファイルは変更されていません";
inline constexpr const char* kEditStoppedUnfinished =
    "編集を中断しました。編集は完了していません。次にこのファイルを開くときに完了します";
inline constexpr const char* kEditStoppedDone =
    "中断の指示を受けましたが、その前に編集は完了しました";
inline constexpr const char* kCopyStopped =
    "コピーを中断しました。コピー元は変更されていません。コピー先のファイルは不完全です";
inline constexpr const char* kRecoverOpDelete = "選択範囲の削除";
inline constexpr const char* kRecoverOpPaste = "貼り付け";
inline constexpr const char* kRecoverCompleted =
    "%s は前回の%sが途中で中断されていたため、続きを行って完了しました";
inline constexpr const char* kRecoverUnchanged =
    "%s の前回の編集はファイルを変更する前に中断されていました。ファイルは編集前のままです";
inline constexpr const char* kRecoverKeptAside =
    "%s の中断された編集の記録がファイルと合わないため、適用しませんでした。記録は %s "
    "に残してあります";
inline constexpr const char* kRecoverFileGone =
    "%s が見つからないため、その中断された編集の記録は適用せず、%s に残しました";
inline constexpr const char* kRecoverFileReplaced =
    "%s はほかのファイルに置き換えられているため、その中断された編集の記録は適用せず、%s "
    "に残しました";
inline constexpr const char* kRecoverFolderAway =
    "%s のフォルダが見つからないため、その中断された編集の記録はそのまま残しました。"
    "フォルダのあるディスクをつないでからファイルを開くと完了します";
inline constexpr const char* kRecoverUnreadable =
    "%s の中断された編集の記録が読めないため、適用しませんでした。記録は %s に残してあります";
inline constexpr const char* kRecoverUnreadableJournal =
    "中断された編集の記録 %s が読めないため、適用せず、%s に残しました";
inline constexpr const char* kRecoverNothing = "%s に中断された編集はありません";
// Undo and redo of the edits, and their history in the state folder.
// Before a delete or a paste: the frames it removes are saved for its undo.
inline constexpr const char* kUndoSaveProgress = "元に戻す情報を保存中...%dMB";
inline constexpr const char* kUndoProgress = "元に戻しています...%dMB";
inline constexpr const char* kUndoDone = "元に戻しています... 完了";
inline constexpr const char* kRedoProgress = "やり直しています...%dMB";
inline constexpr const char* kRedoDone = "やり直しています... 完了";
inline constexpr const char* kUndoImpossible = "この操作は元に戻せません。続けますか？";
inline constexpr const char* kUndoImpossibleTool =
    "この操作は元に戻せません。元に戻せないまま実行するには --no-undo を付けてください";
inline constexpr const char* kUndoHistoryDropped =
    "%s はほかのプログラムで変更されたため、元に戻す操作の履歴を消去しました";
inline constexpr const char* kUndoNothing = "元に戻せる操作がありません";
inline constexpr const char* kRedoNothing = "やり直せる操作がありません";
} // namespace Strings

// The waveform view.
namespace Strings {
inline constexpr const char* kViewOutOfMemory = "メモリ不足です";
inline constexpr const char* kViewErrorCaption = "エラー";
} // namespace Strings

// Audio engine (playback and recording).
namespace Strings {
inline constexpr const char* kAudioHeaderAlloc = "ヘッダー確保失敗";
inline constexpr const char* kAudioHeaderLock = "ヘッダーロック失敗";
inline constexpr const char* kAudioFormatAlloc = "極度のメモリ不足です。";
inline constexpr const char* kAudioFormatLock = "メモリのロックに失敗しました。";
inline constexpr const char* kAudioCannotPlayFormat =
    "サウンドドライバは、この形式を再生できません。";
inline constexpr const char* kAudioCannotOpenOutput = "音声出力デバイスを開けません。";
inline constexpr const char* kAudioNoOutputDevice = "音声出力デバイスがありません。";
inline constexpr const char* kAudioOutputBusy =
    "音声出力デバイスは、ほかのプログラムが使用中です。";
inline constexpr const char* kAudioNoInputDevice = "音声入力デバイスがありません。";
inline constexpr const char* kAudioInputBusy = "音声入力デバイスは、ほかのプログラムが使用中です。";
// The engine's boxes have no caption of their own: they take the system's error caption.
inline constexpr const char* kAudioErrorCaption = "エラー";
inline constexpr const char* kAudioNoMemory = "メモリ不足です。";
inline constexpr const char* kAudioBufferLock = "データ チャンクのロックに失敗しました。";
inline constexpr const char* kAudioOutputFailed = "デバイスへの出力に失敗しました。";
inline constexpr const char* kAudioBadDeviceId = "デバイスIDがおかしい";
inline constexpr const char* kAudioAllocated = "すでに割り当てられている";
inline constexpr const char* kAudioNoDriver = "ドライバが無い";
inline constexpr const char* kAudioNoMem = "メモリの割り当てやロックができない";
inline constexpr const char* kAudioCannotRecordFormat =
    "サウンドドライバは、この形式を録音できません。";
inline constexpr const char* kAudioSync = "WAVE_ALLOWSYNCフラグを指定してない";
// Any other result code of the input device's format query; %d is the code.
inline constexpr const char* kAudioInputError = "音声入力デバイスがエラーを返しました (%d)";
inline constexpr const char* kAudioCannotOpenInput = "音声入力デバイスを開けません。";
inline constexpr const char* kAudioAddBufferFailed = "バッファの登録に失敗";
inline constexpr const char* kAudioRecordFailed = "録音失敗";
inline constexpr const char* kAudioDiskFull = "ディスクが一杯になりました\r\n録音を中止します";
inline constexpr const char* kAudioFileTooBig = "ファイルが大きすぎます\r\n録音を中止します";
inline constexpr const char* kAudioUndoSaveFailed =
    "元に戻すためのデータを保存できません\r\n録音を中止します";
// qorin-edit play and record: the read-out line and the end by Ctrl+C.
inline constexpr const char* kToolPlaying = "再生中";
inline constexpr const char* kToolRecording = "録音中";
inline constexpr const char* kToolStopped = "停止しました";

// qorin-edit's command line: what was wrong with an argument (the argument's name, then what was
// given), the forms and ranges it takes, and the one-line help of each command.
inline constexpr const char* kToolUnknownCommand = "不明なコマンドです: %s";
inline constexpr const char* kToolUnknownOption = "%s: 不明なオプションです: %s";
inline constexpr const char* kToolNeedsValue = "%s: %s には値が必要です";
inline constexpr const char* kToolMissingArg = "%s: %s がありません";
inline constexpr const char* kToolExtraArg = "%s: 余分な引数です: %s";
// "-" where it stands for no stream: the command, the argument.
inline constexpr const char* kToolNoDash =
    "%s: %s に - は使えません (- という名前のファイルは ./- と書きます)";
// "<argument> に <given> は指定できません (<what it allows>)"
inline constexpr const char* kToolBadValue = "%s に %s は指定できません (%s)";
// A position given as a time: the frame it rounds to.
inline constexpr const char* kToolGivenFrames = "%s (%lld フレーム)";
inline constexpr const char* kToolPositionForms =
    "フレーム数 44100、サンプル数 44100s、秒 1.5、時刻 1:02:03.250";
inline constexpr const char* kToolFrameRange = "%lld … %lld フレーム";
inline constexpr const char* kToolEmptyRange = "範囲が空です: ファイルは %lld フレーム";
inline constexpr const char* kToolNumberRange = "%lld … %lld";
inline constexpr const char* kToolPositiveSeconds = "0 より大きい秒数 (1.5 など)";
inline constexpr const char* kToolChoices = "%s のどれか";
inline constexpr const char* kToolNeedsBoth = "--left と --right は両方指定します";
inline constexpr const char* kToolActiveNeedsRange = "--active には --left と --right が必要です";
inline constexpr const char* kToolHelpOptions = "オプション:";
inline constexpr const char* kToolHelpPositions =
    "位置: フレーム数 (44100)、サンプル数 (44100s)、秒 (1.5)、[[時:]分:]秒[.ミリ秒] (1:02:03.250)。"
    "時刻はファイルのサンプリングレートで一番近いフレームに丸めます";
inline constexpr const char* kToolHelpStatus = "終了ステータス: 0 完了、1 失敗、2 使い方の誤り";
inline constexpr const char* kToolHelpHelp = "このヘルプを表示します";
inline constexpr const char* kToolHelpVersion = "バージョンを表示します";
inline constexpr const char* kToolHelpMain = "コマンドごとのヘルプ: qorin-edit COMMAND --help";
inline constexpr const char* kToolHelpInfo = "ファイルの形式と長さを key: value の行で表示します";
inline constexpr const char* kToolHelpInfoJson = "同じキーを一つの JSON オブジェクトで表示します";
inline constexpr const char* kToolHelpNew =
    "空の Wave ファイルを作ります (省くと 44100 Hz、ステレオ、16 ビット)";
inline constexpr const char* kToolHelpRate = "サンプリングレート";
inline constexpr const char* kToolHelpMono = "モノラル";
inline constexpr const char* kToolHelpForce = "既存のファイルを空のファイルで置き換えます";
inline constexpr const char* kToolHelp8Bit = "8 ビット (--format pcm8 と同じ)";
inline constexpr const char* kToolHelpFormat =
    "サンプルの形式 (整数 8/16/24/32 ビット、浮動小数点 32/64 ビット)";
inline constexpr const char* kToolFormatOr8Bit = "--8bit と --format はどちらか一方だけ指定します";
inline constexpr const char* kToolHelpDelete = "フレーム [LEFT, RIGHT) を削除します";
inline constexpr const char* kToolHelpCopyTo =
    "フレーム [LEFT, RIGHT) を新しいファイル NEWFILE に書きます";
inline constexpr const char* kToolHelpCopy =
    "フレーム [LEFT, RIGHT) をクリップボードにコピーします";
inline constexpr const char* kToolHelpPaste = "クリップボードを [LEFT, RIGHT) に貼り付けます (LEFT "
                                              "= RIGHT で挿入、-1 -1 でフレーム 0 に挿入)";
inline constexpr const char* kToolHelpResample =
    "レートの変換: soxr は帯域を制限して変換 (既定)、hold は各サンプルをそのまま並べます";
inline constexpr const char* kToolHelpMessages = "メッセージバーの表示を一行ずつ標準出力に出します";
inline constexpr const char* kToolHelpRender =
    "波形を波形ビューと同じに PNG に描きます (--out - で標準出力へ)";
inline constexpr const char* kToolHelpOut = "書き出す PNG ファイル (- は標準出力)";
inline constexpr const char* kToolHelpWidth = "幅 (ピクセル)";
inline constexpr const char* kToolHelpHeight = "高さ (ピクセル)";
inline constexpr const char* kToolHelpZoom = "ズーム (1, 2, 3 または -2 … -500)";
inline constexpr const char* kToolZoomRange = "1, 2, 3 または -2 … -500";
inline constexpr const char* kToolHelpStart = "表示開始位置";
inline constexpr const char* kToolHelpScale = "縦の倍率";
inline constexpr const char* kToolHelpLeft = "選択範囲の左端";
inline constexpr const char* kToolHelpRight = "選択範囲の右端";
inline constexpr const char* kToolHelpActive = "アクティブなマーカー (1 か 2)";
inline constexpr const char* kToolHelpPlayPos = "再生カーソルの位置";
// The 表示 menu's options, as the editor draws them.
inline constexpr const char* kToolHelpPlayhead = "再生中として再生位置に縦線を引きます";
inline constexpr const char* kToolHelpShadeSelection = "選択範囲の波形に網掛けをします";
inline constexpr const char* kToolHelpPeaks = "縮小表示をいつもピークで描きます";
inline constexpr const char* kToolHelpFitHeight =
    "縦の倍率 1.00 でチャンネルの高さいっぱいに描きます";
inline constexpr const char* kToolHelpPlay = "ファイルを出力デバイスで再生します";
inline constexpr const char* kToolHelpFrom = "開始位置";
inline constexpr const char* kToolHelpVolume = "音量 (0 … 150 %)";
inline constexpr const char* kToolHelpRecord = "入力デバイスから上書き録音します";
inline constexpr const char* kToolHelpSeconds = "録音する秒数";
inline constexpr const char* kToolHelpRecordFrom =
    "上書きを始める位置 (ないファイルは省くと new の形式で作り、先頭から録音します)";
inline constexpr const char* kToolHelpRecordRate = "サンプリングレート (ファイルを作るとき)";
inline constexpr const char* kToolRecordNeedsFrom =
    "record: %s はすでにあるので、上書きを始める位置を --from で指定してください";
inline constexpr const char* kToolFormatOnlyNew =
    "record: --rate、--mono、--8bit、--format はファイルを作るときだけ (--from なしで) "
    "指定できます";
inline constexpr const char* kToolHelpRecover =
    "中断された編集を仕上げて、どうしたかを表示します (FILE "
    "を省くと、記録の残っているすべての編集について)";
inline constexpr const char* kToolHelpNoUndo =
    "元に戻すためのデータを残さずに実行します (それまでの履歴も消えます)";
inline constexpr const char* kToolHelpUndo = "直前の操作を元に戻します";
inline constexpr const char* kToolHelpRedo = "元に戻した操作をやり直します";

// Wave files a document cannot edit (CWaveFile::CheckEditable): a main text, for formats a detail.
inline constexpr const char* kWaveNotWave = "Waveファイルではありません";
inline constexpr const char* kWaveDamaged = "Waveファイルが壊れています";
inline constexpr const char* kWaveTooLarge = "4GB以上のファイルは編集できません";
inline constexpr const char* kWaveCannotEdit = "このフォーマットは編集できません";
inline constexpr const char* kWaveDetailNotPcm = " (PCM以外の形式 0x%04X)";
inline constexpr const char* kWaveDetailChannels = " (チャンネル数 %d)";
inline constexpr const char* kWaveDetailBits = " (%dビット)";
inline constexpr const char* kWaveDetailBlockAlign = " (ブロックサイズ %d)";
inline constexpr const char* kWaveDetailRate = " (サンプリングレート %u)";
inline constexpr const char* kWaveDetailTrailer = " (データの後ろのチャンクが大きすぎます)";
// Samples behind a stale data size, as a killed recorder leaves them (%lld is their frame count).
inline constexpr const char* kWaveLeftover =
    "データ チャンクの後ろに、ヘッダーに記録されていない %lld フレームがありました。\r\n"
    "録音が途中で終わったものとして、波形に含めます";

// qorin-edit info and new: opening and creating files (%s is the path).
inline constexpr const char* kToolFileInUse = "%s は他のウィンドウで使用中です";
inline constexpr const char* kToolFileNotFound = "%s が見つかりません";
inline constexpr const char* kToolNewExists =
    "%s はすでにあります。空のファイルで置き換えるには --force を指定してください";
inline constexpr const char* kToolCannotOpen = "%s を開けません (%s)";
inline constexpr const char* kToolCannotCreate = "%s を作成できません (%s)";
inline constexpr const char* kToolCannotWrite = "%s を書き込めません (%s)";
inline constexpr const char* kStandardOutput = "標準出力";
inline constexpr const char* kToolStdoutTerminal =
    "標準出力が端末なので書き出しません (ファイルかパイプにリダイレクトしてください)";
inline constexpr const char* kToolStdinTerminal =
    "標準入力が端末なので読みません (ファイルかパイプからリダイレクトしてください)";
inline constexpr const char* kToolDashMessages =
    "copy-to: --messages と NEWFILE の - は一緒に使えません (どちらも標準出力に書きます)";
inline constexpr const char* kStandardInput = "標準入力";
inline constexpr const char* kToolOutOfMemory = "メモリ不足です";
// The overview strip and the range dialog.
inline constexpr const char* kSummaryProgress = "ｵｰﾊﾞｰﾋﾞｭｰを作成中... %1%";
inline constexpr const char* kRangeCaption = "範囲を指定";
inline constexpr const char* kRangeLeft = "開始(&L):";
inline constexpr const char* kRangeRight = "終了(&R):";
inline constexpr const char* kRangeHint = "時:分:秒.ﾐﾘ秒 (例 1:02:03.500) またはﾌﾚｰﾑ数";
// What is wrong with which field; %s: the file's length as a time.
inline constexpr const char* kRangeLeftUnreadable =
    "開始の位置が読めません。時:分:秒.ﾐﾘ秒 かﾌﾚｰﾑ数で指定してください";
inline constexpr const char* kRangeRightUnreadable =
    "終了の位置が読めません。時:分:秒.ﾐﾘ秒 かﾌﾚｰﾑ数で指定してください";
inline constexpr const char* kRangeLeftPastEnd = "開始がﾌｧｲﾙの終わり (%s) 以降です";
inline constexpr const char* kRangeRightPastEnd = "終了がﾌｧｲﾙの終わり (%s) より後です";
inline constexpr const char* kRangeEmpty = "終了は開始より後にしてください";
} // namespace Strings
