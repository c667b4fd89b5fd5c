// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// The editor's commands by numeric id, declared once: their prompts ("status text\ntool tip"),
// the menus 128 and 129 that list them, the accelerator table 128 that reaches them by key and
// the tool bar 128 that shows them as buttons.
namespace Cmd {
enum : unsigned
{
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_LAST = 57631, // 16 places; the recent-file list uses the first 8
    ID_EDIT_COPY = 57634,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_EDIT_PASTE = 57637,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_SHORTCUT_LIST = 32773,
    ID_EDIT_DELETE = 32774,
    ID_COPY_TO_FILE = 32778,
    ID_OPERATE_PLAY = 32785,
    ID_OPERATE_STOP = 32786,
    ID_OPERATE_RECORD = 32787,
    ID_VIEW_OVERVIEW = 32790,
    ID_VIEW_WHOLE_FILE = 32791,
    ID_VIEW_SELECTION = 32792,
    ID_EDIT_SET_RANGE = 32793,
    ID_UNDO_BUDGET = 32794,
    ID_OPERATE_OUTPUT_DEVICE = 32795,
    ID_OPERATE_INPUT_DEVICE = 32796,
    ID_WINDOW_NEXT = 32810,
    ID_WINDOW_PREV = 32811,
    ID_OPERATE_PLAY_SELECTION = 32812,
    ID_OPERATE_LOOP_SELECTION = 32813,
    ID_VIEW_PLAYHEAD = 32814,
    ID_VIEW_SHADE_SELECTION = 32815,
    ID_VIEW_PEAKS = 32816,
    ID_VIEW_FIT_HEIGHT = 32817,
    ID_WINDOW_LIST_FIRST = 65280, // the open windows at the end of the window menu
    ID_WINDOW_LIST_LAST = 65311,
};

inline constexpr unsigned kRecentFileCount = 8;

// The string table's prompt of a command: status text, "\n", tool tip; nullptr when it has none.
const char* Prompt(unsigned nID);

// One line of a menu: a popup (nLevel 0), an item (nLevel 1) or a separator (item without text).
// The items ID_FILE_MRU_FILE1 and ID_WINDOW_LIST_FIRST stand for the recent-file list and the list
// of open windows: their text shows only while the list is empty.
struct MenuEntry
{
    int nLevel;
    unsigned nID;
    const char* pszText; // "&" marks the mnemonic, "\t" starts the key text
    bool bGrayed;
};

struct MenuResource
{
    unsigned nID;
    const MenuEntry* pEntries;
    size_t nCount;
};

// Menu 128 (no document window) and menu 129 (a document window is active).
const MenuResource& Menu(unsigned nID);
// Their ids, for the checks that go over every menu.
extern const unsigned kMenuIDs[];
extern const size_t kMenuCount;

// The access key of a menu text: the character after a single "&" (upper case for ASCII
// letters), 0 when it has none.
char32_t AccessKey(const char* pszText);

// Accelerator table 128. Keys in Qt's portable text form ("Ctrl+N", "Shift+Ins").
struct Accelerator
{
    const char* pszKey;
    unsigned nID;
};
extern const Accelerator kAccelerators128[];
extern const size_t kAccelerators128Count;

// Tool bar 128: button ids in order, 0 for a separator. The n-th non-zero entry shows the n-th
// picture of bitmap 128 (ToolBarBitmap.h).
extern const unsigned kToolBar128[];
extern const size_t kToolBar128Count;
} // namespace Cmd
