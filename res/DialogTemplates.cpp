// SPDX-License-Identifier: MIT
#include "res/DialogTemplates.h"

namespace DialogTemplates {
namespace {
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// CVersionDlg. The icons carry the resource id in nID: 128 the application, 143 the second one.
const Item kItems100[] = {
    {Kind::Icon, 128, nullptr, 8, 15, 21, 20, None},
    {Kind::Icon, 143, nullptr, 30, 15, 21, 20, None},
    {Kind::Static, -1, "Qorin Version 1.08", 54, 10, 119, 8, None},
    {Kind::DefaultButton, 1, "OK", 178, 7, 32, 14, Group},
    {Kind::Static, -1, "HomePage to:", 60, 40, 41, 8, None},
    {Kind::Edit, 1003, nullptr, 104, 37, 106, 12, ReadOnly | AutoHScroll},
};

// CNewWaveDlg, controls in tab order.
// The rates 48000 and 96000, 24 bits and 32-bit float go below the first ones of their groups,
// at their spacing; OK and Cancel below the longest group.
const Item kItems144[] = {
    {Kind::DefaultButton, 1, "OK", 65, 105, 35, 14, None},
    {Kind::Button, 2, "ｷｬﾝｾﾙ", 105, 105, 35, 14, None},
    {Kind::Edit, 1019, nullptr, 10, 15, 115, 14, AutoHScroll | AcceptFiles},
    {Kind::Static, -1, "新規作成ﾌｧｲﾙ名", 5, 5, 51, 8, None},
    {Kind::Button, 1017, "参照", 127, 15, 20, 14, None},
    {Kind::Radio, 1006, "44100KHz", 10, 40, 45, 10, Group},
    {Kind::Radio, 1021, "22050KHz", 10, 55, 45, 10, None},
    {Kind::Radio, 1022, "11025KHz", 10, 70, 45, 10, None},
    {Kind::Radio, 1027, "48000KHz", 10, 85, 45, 10, None},
    {Kind::Radio, 1028, "96000KHz", 10, 100, 45, 10, None},
    {Kind::Radio, 1023, "ステレオ", 55, 40, 39, 10, Group},
    {Kind::Radio, 1024, "モノラル", 55, 55, 41, 10, None},
    {Kind::Radio, 1007, "16Bit", 99, 40, 31, 10, Group},
    {Kind::Radio, 1026, "8Bit", 99, 55, 28, 10, None},
    {Kind::Radio, 1029, "24Bit", 99, 70, 31, 10, None},
    {Kind::Radio, 1030, "32Bit float", 99, 85, 50, 10, None},
};

// CStartPosDlg.
const Item kItems146[] = {
    {Kind::Static, -1, "開始位置を選択して下さい", 7, 7, 78, 8, None},
    {Kind::Button, 1, "ファイル先端", 5, 24, 45, 14, None},
    {Kind::Button, 3, "ファイル終端", 55, 24, 45, 14, None},
    {Kind::Button, 4, "表示の左端", 105, 24, 45, 14, None},
    {Kind::DefaultButton, 2, "ｷｬﾝｾﾙ", 75, 45, 80, 14, None},
};

const Template kTemplates[] = {
    {100, "ﾊﾞｰｼﾞｮﾝ情報 Qorin", 0, 0, 217, 55, kFont, 9, kItems100,
     sizeof kItems100 / sizeof kItems100[0]},
    // The text viewer has no controls of its own; its edit control is made at run time.
    {137, "スタックファイルの表示", 20, 50, 134, 303, kFont, 9, nullptr, 0},
    {144, "新規作成", 0, 0, 151, 125, kFont, 9, kItems144, sizeof kItems144 / sizeof kItems144[0]},
    {146, "選択範囲確認", 0, 0, 163, 65, kFont, 9, kItems146,
     sizeof kItems146 / sizeof kItems146[0]},
};
} // namespace

const Template* Find(int nID)
{
    for (const Template& t : kTemplates) {
        if (t.nID == nID)
            return &t;
    }
    return nullptr;
}
} // namespace DialogTemplates
