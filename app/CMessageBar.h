#pragma once

#include "platform/MessageBar.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QSizeGrip;

// The strip along the bottom of the main window on which the long edits report: the left half
// shows the text, the right half carries the progress bar. Every update repaints at once,
// because an edit blocks the event loop from its start to its end.
class CMessageBar : public QWidget, public MessageBar
{
    Q_OBJECT
public:
    explicit CMessageBar(QWidget* pParent = nullptr);

    void SetMessage(const std::string& strText) override;
    void SetProgressRange(int nMax) override;
    void SetProgressPos(int nPos) override;

    QString Text() const;
    QLabel* TextPart() const { return m_pText; }
    QProgressBar* ProgressBar() const { return m_wndProgress; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QLabel* m_pText;
    QProgressBar* m_wndProgress;
    QSizeGrip* m_pGrip;
};
