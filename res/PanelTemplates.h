// SPDX-License-Identifier: MIT
#pragma once

// Dialog template 101 of the information panel, as data, with the ids of its controls.
// Positions and sizes are dialog units; the widgets convert them with the dialog font's metrics.
namespace PanelTemplates {
enum class ItemKind
{
    Static,      // plain text, left-aligned
    RightStatic, // right-aligned text
    Button,
    CheckBox,
    Slider, // horizontal, no tick marks
};

struct DialogItem
{
    ItemKind kind;
    int nID; // -1: never changes, no identifier
    const char* pszText;
    int x, y, cx, cy;
};

// Controls of template 101.
enum InfoIds : int
{
    IDC_SIZE = 1001,      // size read-out
    IDC_LENGTH = 1002,    // total length read-out
    IDC_LEFTSIDE = 1003,  // time at the waveform's left edge
    IDC_PLAYPOS = 1004,   // play position
    IDC_LEFTTIME = 1005,  // time of the Left marker
    IDC_RATE = 1006,      // sample rate (a button that only displays)
    IDC_BITS = 1007,      // bits (display only)
    IDC_CHANNELS = 1008,  // channels (display only)
    IDC_RIGHTTIME = 1009, // time of the Right marker
    IDC_PLAY = 1010,
    IDC_XSLIDER = 1011, // horizontal zoom
    IDC_ZOOM = 1012,    // zoom read-out
    IDC_YSLIDER = 1013, // vertical scale
    IDC_YSCALE = 1014,  // vertical scale read-out
    IDC_SYNC = 1015,    // check box "ｳｨﾝﾄﾞｳと同期"
    IDC_STOP = 1016,
    IDC_MOVELEFT = 1017,
    IDC_MOVERIGHT = 1018,
    IDC_REALTIME = 1019, // check box "ﾘｱﾙﾀｲﾑｽｸﾛｰﾙ"
    IDC_REC = 1020,
    IDC_HOMELEFT = 1021,
    IDC_ENDLEFT = 1022,
    IDC_HOMERIGHT = 1023,
    IDC_ENDRIGHT = 1024,
    IDC_VOLSLIDER = 1025, // playback volume
    IDC_VOLUME = 1027,    // volume read-out
};

inline constexpr int kInfoWidth = 77; // template 101 is a child form of 77 x 181 units
inline constexpr int kInfoHeight = 181;
inline constexpr const char* kFontFace = "ＭＳ Ｐゴシック";
inline constexpr int kFontPoints = 9;

inline constexpr DialogItem kInfoItems[] = {
    {ItemKind::Static, IDC_SIZE, "0", 2, 3, 71, 8},
    {ItemKind::RightStatic, IDC_LENGTH, "( 0時間 0分 0秒 )", 0, 13, 73, 8},
    {ItemKind::Static, -1, "Leftside Position", 2, 23, 66, 8},
    {ItemKind::RightStatic, IDC_LEFTSIDE, "0時間 0分 0秒", 0, 33, 73, 8},
    {ItemKind::Static, -1, "Left", 2, 43, 12, 8},
    {ItemKind::Button, IDC_MOVELEFT, "MOVE", 18, 42, 20, 10},
    {ItemKind::Button, IDC_HOMELEFT, "HOME", 40, 42, 20, 10},
    {ItemKind::Button, IDC_ENDLEFT, "END", 60, 42, 17, 10},
    {ItemKind::RightStatic, IDC_LEFTTIME, "0時間 0分 0秒", 0, 53, 73, 8},
    {ItemKind::Static, -1, "Right", 2, 66, 16, 8},
    {ItemKind::Button, IDC_MOVERIGHT, "MOVE", 18, 64, 20, 10},
    {ItemKind::Button, IDC_HOMERIGHT, "HOME", 40, 64, 20, 10},
    {ItemKind::Button, IDC_ENDRIGHT, "END", 60, 64, 17, 10},
    {ItemKind::RightStatic, IDC_RIGHTTIME, "0時間 0分 0秒", 0, 76, 73, 8},
    {ItemKind::Button, IDC_RATE, "44100", 5, 88, 25, 10},
    {ItemKind::Static, -1, "KHz", 32, 90, 12, 8},
    {ItemKind::Button, IDC_BITS, "16", 48, 88, 15, 10},
    {ItemKind::Static, -1, "Bit", 65, 90, 8, 8},
    {ItemKind::Static, -1, "Vol.", 1, 98, 12, 8},
    {ItemKind::Button, IDC_CHANNELS, "STEREO", 47, 99, 30, 10},
    {ItemKind::Slider, IDC_VOLSLIDER, "", 12, 101, 34, 11},
    {ItemKind::Static, IDC_VOLUME, "100", 2, 105, 11, 8},
    {ItemKind::Static, -1, "X", 5, 114, 8, 8},
    {ItemKind::RightStatic, IDC_ZOOM, "1.00", 12, 114, 15, 8},
    {ItemKind::Slider, IDC_XSLIDER, "", 30, 114, 45, 11},
    {ItemKind::Static, -1, "Y", 5, 124, 8, 8},
    {ItemKind::RightStatic, IDC_YSCALE, "1.00", 15, 124, 12, 8},
    {ItemKind::Slider, IDC_YSLIDER, "", 30, 124, 45, 11},
    {ItemKind::CheckBox, IDC_SYNC, "ｳｨﾝﾄﾞｳと同期", 5, 134, 62, 10},
    {ItemKind::CheckBox, IDC_REALTIME, "ﾘｱﾙﾀｲﾑｽｸﾛｰﾙ", 13, 144, 62, 10},
    {ItemKind::Button, IDC_PLAY, "PLAY", 5, 157, 20, 12},
    {ItemKind::Button, IDC_STOP, "STOP", 27, 157, 20, 12},
    {ItemKind::Button, IDC_REC, "REC", 50, 157, 18, 12},
    {ItemKind::RightStatic, IDC_PLAYPOS, "0時間 0分 0秒", 0, 172, 73, 8},
};

// Results of the start-position dialog (template 146 in res/DialogTemplates.h): the id of the
// button that ended it.
enum StartPosIds : int
{
    IDC_STARTPOS_TOP = 1,    // "ファイル先端": the framework's OK
    IDC_STARTPOS_CANCEL = 2, // "ｷｬﾝｾﾙ": the default button
    IDC_STARTPOS_END = 3,    // "ファイル終端"
    IDC_STARTPOS_VIEW = 4,   // "表示の左端"
};
} // namespace PanelTemplates
