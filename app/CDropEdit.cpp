// SPDX-License-Identifier: MIT
#include "app/CDropEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {
// Keeps only the URLs that name local files, in their order. Null data or data without URLs gives
// an empty list, which the callers take as "nothing to accept".
QStringList LocalFiles(const QMimeData* pData)
{
    QStringList paths;
    if (!pData || !pData->hasUrls())
        return paths;
    for (const QUrl& url : pData->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}
} // namespace

CDropEdit::CDropEdit(QWidget* pParent) : QLineEdit(pParent)
{
    setAcceptDrops(true);
}

void CDropEdit::OnDropFiles(const QStringList& paths)
{
    for (const QString& strPath : paths)
        setText(QFileInfo(strPath).absoluteFilePath());
}

void CDropEdit::dragEnterEvent(QDragEnterEvent* pEvent)
{
    // Entering follows the same rule as moving, so the two cannot disagree.
    dragMoveEvent(pEvent);
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* pEvent)
{
    // QLineEdit's own handler is not called, so dragged plain text is refused.
    if (!LocalFiles(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

void CDropEdit::dropEvent(QDropEvent* pEvent)
{
    QStringList paths = LocalFiles(pEvent->mimeData());
    // A refused drop leaves the text unchanged.
    if (paths.isEmpty()) {
        pEvent->ignore();
        return;
    }
    OnDropFiles(paths);
    pEvent->acceptProposedAction();
}
