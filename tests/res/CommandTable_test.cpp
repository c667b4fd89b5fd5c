// SPDX-License-Identifier: MIT
#include "res/CommandTable.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {
struct KeyCase
{
    const char* pszText;
    char32_t key;
};

TEST(AccessKey, IsTheCharacterAfterASingleAmpersand)
{
    const KeyCase cases[] = {
        {"ﾌｧｲﾙ(&F)", U'F'},      {"開く(&o)...\tCtrl+O", U'O'},
        {"A && B(&C)", U'C'},    {"最新のﾌｧｲﾙ", 0},
        {"&1 a.wav", U'1'},      {"x\t&Y", 0},
        {"表示(&ﾋ)", U'\uFF8B'}, {nullptr, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(Cmd::AccessKey(c.pszText), c.key) << (c.pszText ? c.pszText : "null");
}

// Within the menu bar and within each popup, no two entries share an access key, so that Alt
// and a letter always reach one entry. The lists that a popup shows in place of its placeholder
// (recent files, open windows) take the digits.
TEST(Menus, AccessKeysAreUniqueInEveryPopup)
{
    for (size_t m = 0; m < Cmd::kMenuCount; ++m) {
        const Cmd::MenuResource& menu = Cmd::Menu(Cmd::kMenuIDs[m]);
        ASSERT_EQ(menu.nID, Cmd::kMenuIDs[m]);
        std::map<char32_t, std::string> bar;
        std::map<char32_t, std::string> popup;
        std::string strPopup;
        for (size_t i = 0; i < menu.nCount; ++i) {
            const Cmd::MenuEntry& e = menu.pEntries[i];
            std::string strWhere = "menu " + std::to_string(menu.nID) + ", ";
            if (e.nLevel == 0) {
                strPopup = e.pszText;
                popup.clear();
                char32_t key = Cmd::AccessKey(e.pszText);
                EXPECT_NE(key, 0u) << strWhere << e.pszText;
                EXPECT_TRUE(bar.emplace(key, e.pszText).second)
                    << strWhere << e.pszText << " and " << bar[key];
                continue;
            }
            if (!e.pszText)
                continue;
            std::map<char32_t, std::string> keys;
            if (e.nID == Cmd::ID_FILE_MRU_FILE1 || e.nID == Cmd::ID_WINDOW_LIST_FIRST) {
                for (char32_t d = U'1'; d <= U'9'; ++d)
                    keys[d] = std::string(e.pszText) + " " + char(d);
            } else if (char32_t key = Cmd::AccessKey(e.pszText)) {
                keys[key] = e.pszText;
            }
            for (const auto& [key, strText] : keys)
                EXPECT_TRUE(popup.emplace(key, strText).second)
                    << strWhere << strPopup << ": " << strText << " and " << popup[key];
        }
    }
}

// Every key of the accelerator table reaches one command.
TEST(Accelerators, NoKeyIsGivenTwice)
{
    std::map<std::string, unsigned> seen;
    for (size_t i = 0; i < Cmd::kAccelerators128Count; ++i) {
        const Cmd::Accelerator& a = Cmd::kAccelerators128[i];
        EXPECT_TRUE(seen.emplace(a.pszKey, a.nID).second) << a.pszKey;
    }
}
} // namespace
