// SPDX-License-Identifier: MIT
#pragma once

#include "app/CChildFrame.h"
#include "app/CKelvoraApp.h"
#include "app/CMainFrame.h"
#include "document/CKelvoraDoc.h"
#include "tests/app/PlaceholderPanes.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QMdiArea>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// A whole editor for one test: message boxes that record, a private state folder and settings
// file, placeholder panes that count what the document asks of them, and no listening socket.
class AppFixture
{
public:
    // bWaitShown false: back once started, the window shown but not yet drawn.
    explicit AppFixture(bool bShow = true, const std::function<void(AppFixture&)>& beforeStart = {},
                        const QStringList& args = {"qorin"}, bool bWaitShown = true)
    {
        QCoreApplication::setOrganizationName("QorinTest");
        QCoreApplication::setApplicationName("QorinTest");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(files.File("settings")));
        PaneFactories::Current() = PaneFactories::MakePlaceholders;
        CKelvoraApp::Options options;
        options.bInstallMessageBoxes = false;
        options.bListen = false;
        options.bShow = bShow;
        if (beforeStart)
            beforeStart(*this);
        bStarted = app.InitInstance(args, options);
        if (bShow && bWaitShown && app.MainFrame())
            bActive = QTest::qWaitForWindowActive(app.MainFrame());
    }

    ~AppFixture() { PaneFactories::Current() = PaneFactories::MakeStandard; }

    CMainFrame& Main() { return *app.MainFrame(); }

    // A ramp file in the test folder, opened in a window.
    CKelvoraDoc* Open(const std::string& strName, int nFrames = 100, int nChannels = 2,
                      int nBits = 16)
    {
        testing_support::WriteRampWave(files.File(strName), 44100, nChannels, nBits, nFrames);
        return app.OpenDocumentFile(files.File(strName));
    }

    static CChildFrame* FrameOf(CKelvoraDoc* pDoc)
    {
        for (QWidget* pWidget : QApplication::allWidgets()) {
            if (auto* pFrame = qobject_cast<CChildFrame*>(pWidget);
                pFrame && pFrame->GetDocument() == pDoc)
                return pFrame;
        }
        return nullptr;
    }

    static PlaceholderInfoView* PanelOf(CKelvoraDoc* pDoc)
    {
        return dynamic_cast<PlaceholderInfoView*>(pDoc->InfoPanel());
    }

    void Activate(CKelvoraDoc* pDoc)
    {
        Main().MdiArea()->setActiveSubWindow(FrameOf(pDoc));
        FrameOf(pDoc)->ActivateWaveformPane();
    }

    int WindowCount() { return static_cast<int>(Main().MdiArea()->subWindowList().size()); }

    testing_support::AppRecorder recorder; // first: the state folder must exist before start-up
    testing_support::TempDir files;
    CKelvoraApp app;
    bool bStarted = false;
    bool bActive = false;
};

// Answers the next modal dialog once it is up: waits on the condition, never on a clock.
inline void AnswerNextModal(std::function<void(QWidget*)> answer)
{
    auto* pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, answer] {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!pModal)
            return;
        pTimer->stop();
        pTimer->deleteLater();
        answer(pModal);
    });
    pTimer->start();
}
