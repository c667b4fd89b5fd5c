// SPDX-License-Identifier: MIT
#include "app/PaneSplitter.h"

PaneSplitter::PaneSplitter(QWidget* pParent) : QSplitter(Qt::Horizontal, pParent)
{
    setChildrenCollapsible(true);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, &PaneSplitter::OnSplitterMoved);
}

void PaneSplitter::SetMinimumPaneWidth(int nIndex, int nMinimum)
{
    if (nIndex >= static_cast<int>(m_minimum.size()))
        m_minimum.resize(nIndex + 1, 0);
    m_minimum[nIndex] = nMinimum;
}

void PaneSplitter::OnSplitterMoved()
{
    QList<int> sizes = this->sizes();
    bool bChanged = false;
    for (int i = 0; i < static_cast<int>(m_minimum.size()) && i < sizes.size(); ++i) {
        if (sizes[i] > 0 && sizes[i] < m_minimum[i]) {
            // The width goes to the neighbour on the far side of the dragged bar.
            int nOther = i + 1 < sizes.size() ? i + 1 : i - 1;
            if (nOther < 0)
                continue;
            sizes[nOther] += sizes[i];
            sizes[i] = 0;
            bChanged = true;
        }
    }
    if (bChanged)
        setSizes(sizes);
}
