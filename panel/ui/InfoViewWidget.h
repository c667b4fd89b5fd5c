// SPDX-License-Identifier: MIT
#pragma once

#include "panel/CInfoView.h"
#include "panel/InfoPanelHost.h"
#include "platform/PaintThrottle.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>
#include <map>

class CKelvoraDoc;

// The information panel's window: the controls of template 101 placed in pixels from the dialog
// font, each control event handed to CInfoView, and the panel's precise 5 ms timer. The view
// object goes into the document's view list first; whoever builds the child frame adds it, and
// the widget takes it out again when it goes.
class InfoViewWidget : public QWidget, public InfoPanelHost
{
    Q_OBJECT
public:
    explicit InfoViewWidget(CKelvoraDoc* pDoc, QWidget* pParent = nullptr);
    ~InfoViewWidget() override;

    CInfoView& Panel() { return m_view; }
    // The control with this id of template 101; nullptr for an unknown id.
    QWidget* Control(int nID) const;
    const QTimer& Timer() const { return m_timer; }

    QSize sizeHint() const override { return m_formSize; }

    // InfoPanelHost.
    void SetControlText(int nID, const std::string& strText) override;
    void SetSliderRange(int nID, int nMin, int nMax) override;
    void SetSliderPos(int nID, int nPos) override;
    int GetSliderPos(int nID) const override;
    void SetCheck(int nID, bool bChecked) override;
    bool IsChecked(int nID) const override;
    void StartTimer(int nElapseMs) override;
    void StopTimer() override;
    int AskStartPosition() override;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    void CreateControls();
    void ConnectButton(int nID, void (CInfoView::*pfnHandler)());
    void ShowControlText(int nID, const std::string& strText);
    void ShowPendingTexts();
    void FitText(QWidget* pControl, const QString& strText);
    int TextWidth(const QString& strText, int nStretch);

    // How a control's text was last fitted: the room of its box (while its width is nWidth)
    // and the stretch of its font; -1 while unknown.
    struct Fit
    {
        int nRoom = -1;
        int nWidth = -1;
        int nStretch = -1;
    };
    std::map<const QWidget*, Fit> m_fits;
    std::map<int, QFontMetrics> m_metrics; // of the panel's font, by stretch

    CInfoView m_view;
    std::map<int, QWidget*> m_controls;
    QTimer m_timer;
    QSize m_formSize;
    // While the timer runs, texts are shown at most once a frame; the latest of each waits here.
    std::map<int, std::string> m_pendingTexts;
    PaintThrottle m_textThrottle;
    QTimer m_textTimer;
    QElapsedTimer m_clock;
};
