// SPDX-License-Identifier: MIT
#pragma once

#include "app/PaneFactory.h"
#include "panel/FrameLink.h"
#include "platform/CommandTarget.h"

#include <QMdiSubWindow>
#include <memory>

class CKelvoraDoc;
class CKelvoraView;
class NavStripWidget;
class PaneSplitter;
class ViewBase;

// The window of one open file inside the main window: the information panel, a splitter bar,
// the amplitude scale, a second bar and the waveform view. It owns its document and the panes;
// closing it stops playback (and a recording) first and never asks to save.
class CChildFrame : public QMdiSubWindow, public FrameLink, public CommandTarget
{
    Q_OBJECT
public:
    // The least size of a new window where the client area has room for it.
    static constexpr int kLeastWidth = 480;
    static constexpr int kLeastHeight = 305;
    static constexpr int kPanelWidth = 135;
    static constexpr int kPanelMinimum = 50;
    static constexpr int kScaleWidth = 3;

    explicit CChildFrame(std::unique_ptr<CKelvoraDoc> pDoc, QWidget* pParent = nullptr);

    // Where the window system's cascade puts the nIndex-th new window (from 0) in a client area
    // of the given size: three quarters of the area each way, stepping down and right by nStep,
    // back to the corner once a step would leave the area.
    static QRect DefaultGeometry(const QSize& area, int nIndex, int nStep);
    ~CChildFrame() override;

    // Builds the panes and puts their views into the document's view list in pane order.
    // Returns false when a pane could not be made; the frame is then not used.
    bool OnCreateClient(const PaneFactory& factory);

    CKelvoraDoc* GetDocument() const { return m_pDoc.get(); }
    const Panes& GetPanes() const { return m_panes; }
    PaneSplitter* OuterSplitter() const { return m_wndSplitter; }
    PaneSplitter* InnerSplitter() const { return m_wndSplitter2; }
    // The overview and time ruler above the scale and the waveform; nullptr without a waveform
    // view.
    NavStripWidget* NavStrip() const { return m_pNavStrip; }
    // The view whose pane has the keyboard focus; the waveform view when none has.
    ViewBase* GetActiveView() const;

    void ActivateWaveformPane() override;
    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;

    void OnFileClose();
    void OnNextPane();
    void OnPrevPane();
    void OnViewOverview();
    void OnUpdateViewOverview(CCmdUI* pCmdUI);
    void OnViewWholeFile();
    void OnViewSelection();
    void OnUpdateViewSelection(CCmdUI* pCmdUI);
    void OnEditSetRange();
    void OnUpdateHasFile(CCmdUI* pCmdUI);

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void StopSoundBeforeClose();
    void SetInitialPaneWidths();
    void ActivatePane(int nStep);
    CKelvoraView* WaveView() const;

    std::unique_ptr<CKelvoraDoc> m_pDoc;
    PaneSplitter* m_wndSplitter = nullptr;
    PaneSplitter* m_wndSplitter2 = nullptr;
    NavStripWidget* m_pNavStrip = nullptr;
    Panes m_panes;
    bool m_bSoundStopped = false;
    bool m_bPanesPlaced = false;
};
