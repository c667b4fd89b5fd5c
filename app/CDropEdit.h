// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>

// The new-file dialog's name box: an edit box that also takes files dropped on it from the
// desktop. Each dropped file in turn becomes its text, so after a drop of several it shows the
// last one.
class CDropEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CDropEdit(QWidget* pParent = nullptr);

    void OnDropFiles(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
};
