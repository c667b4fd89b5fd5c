// SPDX-License-Identifier: MIT
#pragma once

#include <QSplitter>
#include <vector>

// A splitter whose panes have a minimum width below which they are not shown at all: a pane
// dragged narrower than its minimum gets width 0 until it is dragged out past it again.
class PaneSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit PaneSplitter(QWidget* pParent = nullptr);
    void SetMinimumPaneWidth(int nIndex, int nMinimum);

private:
    void OnSplitterMoved();
    std::vector<int> m_minimum;
};
