// SPDX-License-Identifier: MIT
// A hundred edits in the window with two large files open: the memory the editor holds after the
// first round of edits on each does not grow with the edits that follow. Under the sanitizers the
// same run is the leak check's (their allocator replaces the one measured here).
#include "res/CommandTable.h"
#include "tests/app/AppFixture.h"
#include "tests/support/FileSystems.h"
#include "waveview/CKelvoraView.h"

#include <QtTest/QtTest>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace {
// Stated in the notes: what the allocator holds after 100 edits is at most this much over what it
// held once each file had its first round of edits (its first undo data, its view's buffers).
constexpr double kMostGrowthMiB = 2.0;
constexpr int kFirstRounds = 12;

// The allocator gives a thread that finds the others' arenas busy one of its own, up to eight per
// core, and each keeps its free blocks: how many there are follows the load and the core count,
// not the program. One arena, set before the first thread, leaves only what the program does.
const bool g_bOneArena = mallopt(M_ARENA_MAX, 1) == 1;

// The bytes the allocator has from the system: those in use and the free blocks it keeps, where
// memory the edits leave behind shows. Thread stacks and the page cache, whose resident share
// follows the scheduling, are not in it.
double HeldMiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.arena + m.hblkhd) / 1048576.0;
}

double ResidentMiB()
{
    std::ifstream in("/proc/self/statm");
    long nPages = 0, nResident = 0;
    in >> nPages >> nResident;
    return double(nResident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A sparse file (no disk space, no time to write) in the folder, opened in a window.
CKelvoraDoc* OpenSparse(AppFixture& f, const testing_support::TempDir& dir,
                        const std::string& strName, int nRate, int nChannels, int64_t nBytes)
{
    std::string strPath = dir.File(strName);
    testing_support::WriteBytes(strPath,
                                testing_support::Header58(nRate, nChannels, 16, uint32_t(nBytes)));
    if (truncate(strPath.c_str(), 58 + nBytes) != 0)
        return nullptr;
    return f.app.OpenDocumentFile(strPath);
}
} // namespace

class MemoryTest : public QObject
{
    Q_OBJECT
private slots:
    void HundredEditsOnTwoLargeFilesHoldNoMoreMemory();
};

void MemoryTest::HundredEditsOnTwoLargeFilesHoldNoMoreMemory()
{
    AppFixture f(true, [](AppFixture&) { PaneFactories::Current() = PaneFactories::MakeStandard; });
    f.Main().resize(1900, 1000);
    // Two files of 1.9 GiB, and a short one at another rate and channel count for pastes that
    // convert, where the file system inserts and collapses ranges: elsewhere (a tmpfs) a paste
    // near the start moves the whole tail, gigabytes of it.
    const testing_support::TempDir dir(testing_support::ShiftingFolderOr(f.files.Path()));
    CKelvoraDoc* docs[] = {OpenSparse(f, dir, "a.wav", 44100, 2, int64_t(1900) << 20),
                           OpenSparse(f, dir, "b.wav", 44100, 2, int64_t(1900) << 20),
                           OpenSparse(f, dir, "c.wav", 22050, 1, 22050 * 2 * 120)};
    for (CKelvoraDoc* pDoc : docs) {
        QVERIFY(pDoc);
        AppFixture::FrameOf(pDoc)->resize(1800, 700);
    }
    for (CKelvoraDoc* pDoc : docs)
        QTRY_VERIFY_WITH_TIMEOUT(pDoc->m_summary.HasFile() && pDoc->m_summary.IsComplete(), 120000);

    // Near the start of the files, so that only a little moves whatever the file system, in
    // rounds of six on one file and then the other: pastes that convert and that do not, undo,
    // redo, delete, at zooms from the whole file to 1/500 and back in.
    double dFirst = 0, dFirstResident = 0;
    for (int k = 0; k < 100; ++k) {
        CKelvoraDoc* pDoc = docs[(k / 6) % 2];
        f.Activate(pDoc);
        auto* pView = dynamic_cast<CKelvoraView*>(pDoc->WaveView());
        QVERIFY(pView);
        switch (k % 6) {
        case 0:
            f.Activate(docs[2]);
            docs[2]->m_nLeft = 1000;
            docs[2]->m_nRight = 22050 * 60;
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_COPY));
            f.Activate(pDoc);
            pDoc->m_nLeft = 2000;
            pDoc->m_nRight = 3000 + k * 441;
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_PASTE));
            break;
        case 1:
            QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_WHOLE_FILE));
            pDoc->m_nLeft = 500;
            pDoc->m_nRight = 600 + 44100 * 5;
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_COPY));
            pDoc->m_nLeft = pDoc->m_nRight = 100;
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_PASTE));
            break;
        case 2:
            pView->ZoomAround(-40, 100);
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_UNDO));
            break;
        case 3:
            pView->ZoomAround(-3, 100);
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_REDO));
            break;
        case 4:
            pDoc->m_nLeft = 700;
            pDoc->m_nRight = 50000 + 44100 * 10;
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_DELETE));
            break;
        case 5:
            pView->ZoomAround(20, 100);
            QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_UNDO));
            break;
        }
        QCoreApplication::processEvents();
        if (k == kFirstRounds - 1) {
            dFirst = HeldMiB();
            dFirstResident = ResidentMiB();
        }
    }
    QVERIFY(f.recorder.boxes.shown.empty());
    const double dLast = HeldMiB();
    qInfo("allocator after the first rounds %.1f MiB, after 100 edits %.1f MiB; resident %.1f MiB, "
          "%.1f MiB",
          dFirst, dLast, dFirstResident, ResidentMiB());
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY(g_bOneArena);
    QVERIFY2(dLast - dFirst <= kMostGrowthMiB,
             qPrintable(QString("grew by %1 MiB").arg(dLast - dFirst, 0, 'f', 1)));
#endif
}

QTEST_MAIN(MemoryTest)
#include "memory_qtest.moc"
