// SPDX-License-Identifier: MIT
#include "res/CommandTable.h"

namespace Cmd {
namespace {
struct PromptEntry
{
    unsigned nID;
    const char* pszPrompt;
};

const PromptEntry kPrompts[] = {
    {ID_FILE_NEW, "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ"},
    {ID_FILE_OPEN, "既存のﾌｧｲﾙを開く\n開く"},
    {ID_FILE_CLOSE, "作業中のﾌｧｲﾙを閉じる\n閉じる"},
    {ID_WINDOW_ARRANGE, "ｳｨﾝﾄﾞｳの下部にｱｲｺﾝを整列\nｱｲｺﾝの整列"},
    {ID_WINDOW_CASCADE, "ｳｨﾝﾄﾞｳを重ねて表示\n重ねて表示"},
    {ID_WINDOW_TILE_HORZ, "ｳｨﾝﾄﾞｳを上下に並べて表示\n上下に並べて表示"},
    {ID_APP_ABOUT, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
    {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
    {ID_NEXT_PANE, "次のｳｨﾝﾄﾞｳに切り替える\n次ﾍﾟｰｼﾞ"},
    {ID_PREV_PANE, "前のｳｨﾝﾄﾞｳに切り替える\n前ﾍﾟｰｼﾞ"},
    {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示"},
    // The tool tips end in an ASCII hyphen, as the program has always shown them.
    {ID_EDIT_COPY, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-"},
    {ID_EDIT_UNDO, "直前の操作を元に戻す\n元に戻す"},
    {ID_EDIT_REDO, "元に戻した操作をやり直す\nやり直し"},
    {ID_UNDO_BUDGET, "元に戻すためのﾃﾞｰﾀに使うﾃﾞｨｽｸ領域の上限を設定\n元に戻す領域の上限"},
    {ID_EDIT_PASTE, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け"},
    {ID_EDIT_DELETE, "選択範囲を削除\n選択範囲を削除"},
    {ID_COPY_TO_FILE, "選択範囲をｺﾋﾟｰしてﾌｧｲﾙに保存\nﾌｧｲﾙにｺﾋﾟ-"},
    {ID_VIEW_OVERVIEW, "ﾌｧｲﾙ全体のｵｰﾊﾞｰﾋﾞｭｰの表示/非表示\nｵｰﾊﾞｰﾋﾞｭｰ"},
    {ID_VIEW_WHOLE_FILE, "ﾌｧｲﾙ全体をｳｨﾝﾄﾞｳに表示\n全体を表示"},
    {ID_VIEW_SELECTION, "選択範囲をｳｨﾝﾄﾞｳに表示\n選択範囲を表示"},
    {ID_EDIT_SET_RANGE, "選択範囲を時間かﾌﾚｰﾑ数で指定\n範囲を指定"},
    {ID_OPERATE_OUTPUT_DEVICE, "再生に使うｻｳﾝﾄﾞ ﾃﾞﾊﾞｲｽを選択\n出力ﾃﾞﾊﾞｲｽ"},
    {ID_OPERATE_INPUT_DEVICE, "録音に使うｻｳﾝﾄﾞ ﾃﾞﾊﾞｲｽを選択\n入力ﾃﾞﾊﾞｲｽ"},
    {ID_WINDOW_NEXT, "次のｳｨﾝﾄﾞｳをｱｸﾃｨﾌﾞにする\n次のｳｨﾝﾄﾞｳ"},
    {ID_WINDOW_PREV, "前のｳｨﾝﾄﾞｳをｱｸﾃｨﾌﾞにする\n前のｳｨﾝﾄﾞｳ"},
    {ID_OPERATE_PLAY_SELECTION, "選択範囲を Left から Right まで再生\n選択範囲を再生"},
    {ID_OPERATE_LOOP_SELECTION, "選択範囲を繰り返し再生\nﾙｰﾌﾟ再生"},
    {ID_VIEW_PLAYHEAD, "再生中の位置を波形に縦線で表示/非表示\n再生位置の線"},
    {ID_VIEW_SHADE_SELECTION, "選択範囲の波形に網掛けを表示/非表示\n選択範囲の網掛け"},
    {ID_VIEW_PEAKS, "縮小表示をいつもﾋﾟｰｸで表示\nﾋﾟｰｸ表示"},
    {ID_VIEW_FIT_HEIGHT, "波形の縦の目盛りをｳｨﾝﾄﾞｳの高さに合わせる\n高さに合わせる"},
};

const MenuEntry kMenu128[] = {
    {0, 0, "ﾌｧｲﾙ(&F)", false},
    {1, ID_FILE_NEW, "新規作成(&N)\tCtrl+N", false},
    {1, ID_FILE_OPEN, "開く(&O)...\tCtrl+O", false},
    {1, 0, nullptr, false},
    {1, ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ", true},
    {1, 0, nullptr, false},
    {1, ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", false},
    {0, 0, "表示(&V)", false},
    {1, ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", false},
    {0, 0, "ﾍﾙﾌﾟ(&H)", false},
    {1, ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(Kelvora)(&A)...", false},
    {1, ID_SHORTCUT_LIST, "ｼｮｰﾄｶｯﾄｷｰ一覧(&S)", false},
};

const MenuEntry kMenu129[] = {
    {0, 0, "ﾌｧｲﾙ(&F)", false},
    {1, ID_FILE_NEW, "新規作成(&N)\tCtrl+N", false},
    {1, ID_FILE_OPEN, "開く(&O)...\tCtrl+O", false},
    {1, ID_FILE_CLOSE, "閉じる(&C)", false},
    {1, 0, nullptr, false},
    {1, ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ", true},
    {1, 0, nullptr, false},
    {1, ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", false},
    {0, 0, "編集(&E)", false},
    {1, ID_EDIT_UNDO, "元に戻す(&U)\tCtrl+Z", false},
    {1, ID_EDIT_REDO, "やり直し(&R)\tCtrl+Y", false},
    {1, ID_UNDO_BUDGET, "元に戻す領域の上限(&L)...", false},
    {1, 0, nullptr, false},
    {1, ID_EDIT_COPY, "ｺﾋﾟｰ(&C)\tCtrl+C", false},
    {1, ID_EDIT_PASTE, "貼り付け(&P)\tCtrl+V", false},
    {1, 0, nullptr, false},
    {1, ID_EDIT_DELETE, "削除(&D)\tDelete", false},
    {1, ID_COPY_TO_FILE, "ﾌｧｲﾙにｺﾋﾟｰ(&F)", false},
    {1, 0, nullptr, false},
    {1, ID_EDIT_SET_RANGE, "範囲を指定(&S)...", false},
    {0, 0, "操作(&C)", false},
    {1, ID_OPERATE_PLAY, "再生(&P)\tCtrl+P", false},
    {1, ID_OPERATE_STOP, "停止(&S)\tCtrl+S", false},
    {1, ID_OPERATE_RECORD, "録音(&R)\tCtrl+R", false},
    {1, 0, nullptr, false},
    {1, ID_OPERATE_PLAY_SELECTION, "選択範囲を再生(&E)\tCtrl+Shift+P", false},
    {1, ID_OPERATE_LOOP_SELECTION, "選択範囲をﾙｰﾌﾟ再生(&L)\tCtrl+Shift+L", false},
    {1, 0, nullptr, false},
    {1, ID_OPERATE_OUTPUT_DEVICE, "出力ﾃﾞﾊﾞｲｽ(&O)...", false},
    {1, ID_OPERATE_INPUT_DEVICE, "入力ﾃﾞﾊﾞｲｽ(&I)...", false},
    {0, 0, "表示(&V)", false},
    {1, ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", false},
    {1, ID_VIEW_OVERVIEW, "ｵｰﾊﾞｰﾋﾞｭｰ(&O)", false},
    {1, 0, nullptr, false},
    {1, ID_VIEW_WHOLE_FILE, "全体を表示(&W)", false},
    {1, ID_VIEW_SELECTION, "選択範囲を表示(&S)", false},
    {1, 0, nullptr, false},
    {1, ID_VIEW_PLAYHEAD, "再生位置の線(&H)", false},
    {1, ID_VIEW_SHADE_SELECTION, "選択範囲の網掛け(&B)", false},
    {1, ID_VIEW_PEAKS, "ﾋﾟｰｸ表示(&K)", false},
    {1, ID_VIEW_FIT_HEIGHT, "高さに合わせる(&F)", false},
    {0, 0, "ｳｨﾝﾄﾞｳ(&W)", false},
    {1, ID_WINDOW_CASCADE, "重ねて表示(&C)", false},
    {1, ID_WINDOW_TILE_HORZ, "並べて表示(&T)", false},
    {1, ID_WINDOW_ARRANGE, "ｱｲｺﾝの整列(&A)", false},
    {1, 0, nullptr, false},
    {1, ID_WINDOW_NEXT, "次のｳｨﾝﾄﾞｳ(&N)\tCtrl+Tab", false},
    {1, ID_WINDOW_PREV, "前のｳｨﾝﾄﾞｳ(&P)\tCtrl+Shift+Tab", false},
    {1, 0, nullptr, false},
    {1, ID_WINDOW_LIST_FIRST, "ｳｨﾝﾄﾞｳ一覧", true},
    {0, 0, "ﾍﾙﾌﾟ(&H)", false},
    {1, ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(Kelvora) (&A)...", false},
    {1, ID_SHORTCUT_LIST, "ｼｮｰﾄｶｯﾄｷｰ一覧(&S)", false},
};

const MenuResource kMenus[] = {
    {128, kMenu128, sizeof kMenu128 / sizeof kMenu128[0]},
    {129, kMenu129, sizeof kMenu129 / sizeof kMenu129[0]},
};
} // namespace

const unsigned kMenuIDs[] = {128, 129};
const size_t kMenuCount = sizeof kMenuIDs / sizeof kMenuIDs[0];

const Accelerator kAccelerators128[] = {
    {"Ctrl+N", ID_FILE_NEW},
    {"Ctrl+O", ID_FILE_OPEN},
    {"Ctrl+C", ID_EDIT_COPY},
    {"Ctrl+Ins", ID_EDIT_COPY},
    {"Ctrl+V", ID_EDIT_PASTE},
    {"Shift+Ins", ID_EDIT_PASTE},
    {"Del", ID_EDIT_DELETE},
    {"Ctrl+Z", ID_EDIT_UNDO},
    {"Ctrl+Y", ID_EDIT_REDO},
    {"Ctrl+Shift+Z", ID_EDIT_REDO},
    {"Ctrl+P", ID_OPERATE_PLAY},
    {"Ctrl+S", ID_OPERATE_STOP},
    {"Ctrl+R", ID_OPERATE_RECORD},
    {"F6", ID_NEXT_PANE},
    {"Shift+F6", ID_PREV_PANE},
    // The window system's keys for the document windows, and the editor's own additions.
    {"Ctrl+Tab", ID_WINDOW_NEXT},
    {"Ctrl+F6", ID_WINDOW_NEXT},
    {"Ctrl+Shift+Tab", ID_WINDOW_PREV},
    {"Ctrl+Shift+Backtab", ID_WINDOW_PREV},
    {"Ctrl+Shift+F6", ID_WINDOW_PREV},
    {"Ctrl+Shift+P", ID_OPERATE_PLAY_SELECTION},
    {"Ctrl+Shift+L", ID_OPERATE_LOOP_SELECTION},
};
const size_t kAccelerators128Count = sizeof kAccelerators128 / sizeof kAccelerators128[0];

const unsigned kToolBar128[] = {
    ID_FILE_NEW,     ID_FILE_OPEN,   0, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
    ID_COPY_TO_FILE, ID_EDIT_DELETE, 0, ID_APP_ABOUT,
};
const size_t kToolBar128Count = sizeof kToolBar128 / sizeof kToolBar128[0];

const char* Prompt(unsigned nID)
{
    if (nID >= ID_FILE_MRU_FILE1 && nID <= ID_FILE_MRU_LAST)
        return "指定のﾌｧｲﾙを開く";
    if (nID >= ID_WINDOW_LIST_FIRST && nID <= ID_WINDOW_LIST_LAST)
        return "このｳｨﾝﾄﾞｳをｱｸﾃｨﾌﾞにする";
    for (const PromptEntry& e : kPrompts) {
        if (e.nID == nID)
            return e.pszPrompt;
    }
    return nullptr;
}

const MenuResource& Menu(unsigned nID)
{
    for (const MenuResource& m : kMenus) {
        if (m.nID == nID)
            return m;
    }
    return kMenus[0];
}
} // namespace Cmd

namespace Cmd {
char32_t AccessKey(const char* pszText)
{
    if (!pszText)
        return 0;
    for (const char* p = pszText; *p && *p != '\t'; ++p) {
        if (*p != '&')
            continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        auto c = static_cast<unsigned char>(p[1]);
        if (c == 0)
            return 0;
        if (c < 0x80)
            return char32_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        // A multi-byte character: its code point.
        int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        char32_t u = c & (0x3F >> nMore);
        for (int i = 0; i < nMore && p[2 + i]; ++i)
            u = (u << 6) | (static_cast<unsigned char>(p[2 + i]) & 0x3F);
        return u;
    }
    return 0;
}
} // namespace Cmd
