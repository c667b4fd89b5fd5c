// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Dialog templates 100, 137, 144 and 146 as data. Places and sizes are in dialog units of the
// template's font; the editor turns them into pixels from that font's metrics.
namespace DialogTemplates {
enum class Kind
{
    Static,
    Button,
    DefaultButton,
    Edit,
    Radio,
    Icon,
};

enum Style : unsigned
{
    None = 0,
    Group = 1,       // a radio button that starts a group
    ReadOnly = 2,    // an edit box the user cannot change
    AutoHScroll = 4, // an edit box that scrolls horizontally
    AcceptFiles = 8, // takes files dropped from the desktop
};

struct Item
{
    Kind kind;
    int nID; // -1 for none
    const char* pszText;
    int x, y, cx, cy;
    unsigned nStyle;
};

struct Template
{
    int nID;
    const char* pszCaption;
    int x, y, cx, cy;
    const char* pszFont; // the face the template names
    int nPointSize;
    const Item* pItems;
    size_t nItemCount;
};

// Template by id (100, 137, 144, 146); nullptr for an unknown id.
const Template* Find(int nID);
} // namespace DialogTemplates
