// SPDX-License-Identifier: MIT
#include "document/ViewOptions.h"
#include "tests/waveview/ViewFixture.h"
#include "waveview/ui/WaveViewWidget.h"

#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QtTest/QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
QString ToolPath()
{
    const char* pszBin = std::getenv("QORIN_BIN");
    return QString::fromUtf8(pszBin ? pszBin : "bin") + "/qorin-edit";
}

int RunTool(const QStringList& args, QString* pErr = nullptr)
{
    QProcess p;
    p.start(ToolPath(), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (pErr)
        *pErr = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A loud, uneven signal: a slow sine under a faster one, so every zoom shows structure.
void WriteSignal(const std::string& strPath, int nChannels, int nBits, int nFrames)
{
    std::vector<int> samples;
    samples.reserve(size_t(nFrames) * nChannels);
    for (int f = 0; f < nFrames; ++f)
        for (int c = 0; c < nChannels; ++c) {
            double v = 0.6 * std::sin(f / (700.0 + 300 * c)) * std::sin(f / 50000.0)
                       + 0.3 * std::sin(f / 9.0);
            samples.push_back(nBits == 8 ? int(128 + 127 * v) : int(32767 * v));
        }
    WriteWave(strPath, nChannels, nBits, samples);
}
} // namespace

class RenderAgreementTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureIsWhatTheWidgetShows_data();
    void pictureIsWhatTheWidgetShows();
    void refusedFilesAndBadArguments();
};

void RenderAgreementTest::pictureIsWhatTheWidgetShows_data()
{
    QTest::addColumn<int>("nChannels");
    QTest::addColumn<int>("nBits");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("defaults, stereo") << 2 << 16 << QStringList{};
    QTest::newRow("mono 8-bit, peaks, markers, cursor")
        << 1 << 8
        << QStringList{"--width", "500",  "--height", "200",  "--zoom",   "-60", "--start", "3000",
                       "--left",  "5000", "--right",  "9000", "--active", "2",   "--play",  "6000"};
    QTest::newRow("stereo zoomed in, scale 1.5")
        << 2 << 16 << QStringList{"--zoom", "3",   "--start", "100", "--scale",  "1.5",
                                  "--left", "120", "--right", "180", "--active", "1"};
    QTest::newRow("stereo 8-bit at -500, wide")
        << 2 << 8
        << QStringList{"--zoom", "-500", "--width", "1200", "--height", "250", "--play", "100000"};
    // The 表示 menu's options, each with an option of its own.
    QTest::newRow("peaks at 1/10, height fitted")
        << 1 << 16 << QStringList{"--zoom", "-10", "--start", "2000", "--peaks", "--fit-height"};
    QTest::newRow("shaded selection, playhead, stereo")
        << 2 << 16 << QStringList{"--zoom", "-20",    "--left", "3000",       "--right",
                                  "9000",   "--play", "6000",   "--playhead", "--shade-selection"};
    QTest::newRow("start past the end, mono 16-bit")
        << 1 << 16
        << QStringList{"--zoom", "-2", "--start", "99999999", "--left", "0", "--right", "400000"};
}

void RenderAgreementTest::pictureIsWhatTheWidgetShows()
{
    QFETCH(int, nChannels);
    QFETCH(int, nBits);
    QFETCH(QStringList, options);
    TempDir dir;
    std::string strWave = dir.File("a.wav");
    WriteSignal(strWave, nChannels, nBits, 400000);
    QString strPng = QString::fromStdString(dir.File("a.png"));
    QStringList args{"render", QString::fromStdString(strWave), "--out", strPng};
    QString strErr;
    QCOMPARE(RunTool(args + options, &strErr), 0);
    QImage picture(strPng);
    QVERIFY2(!picture.isNull(), qPrintable(strErr));

    // The same settings on the widget, as the editor's controls would leave them.
    auto option = [&](const char* pszName, int nDefault) {
        int i = int(options.indexOf(pszName));
        return i < 0 ? nDefault : options[i + 1].toInt();
    };
    int nWidth = option("--width", 800), nHeight = option("--height", 300);
    const ViewOptions saved = ViewOptions::Current();
    ViewOptions& viewOptions = ViewOptions::Current();
    viewOptions.bPlayhead = options.contains("--playhead");
    viewOptions.bShadeSelection = options.contains("--shade-selection");
    viewOptions.bPeaks = options.contains("--peaks");
    viewOptions.bFitHeight = options.contains("--fit-height");
    struct Restore
    {
        ViewOptions saved;
        ~Restore() { ViewOptions::Current() = saved; }
    } restore{saved};
    FakePanel panel;
    panel.nMode = viewOptions.bPlayhead ? EngineMode::Playing : EngineMode::Idle;
    BlankScale scale;
    CKelvoraDoc doc; // goes before its views, detaching them
    doc.AddView(&panel);
    doc.AddView(&scale);
    auto widget = std::make_unique<WaveViewWidget>(&doc);
    widget->resize(nWidth, nHeight + widget->ScrollBar()->sizeHint().height());
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    doc.OnOpenDocument(strWave);
    doc.m_nZoom = int16_t(option("--zoom", 1));
    doc.OpenPendingWave();
    int iScale = int(options.indexOf("--scale"));
    doc.m_dYScale = iScale < 0 ? panel.nYScalePos / 100.0 : options[iScale + 1].toDouble();
    doc.m_nDisplayStart = option("--start", 0);
    doc.m_nLeft = option("--left", -1);
    doc.m_nRight = option("--right", -1);
    doc.m_nActiveMarker = uint8_t(option("--active", 255));
    doc.m_nPlayPos = option("--play", 0);
    widget->InvalidateAll();
    QImage shown =
        widget->grab(QRect(0, 0, nWidth, nHeight)).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), picture.size());
    QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    int nDiffer = 0;
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            nDiffer += shown.pixel(x, y) != expected.pixel(x, y);
    QCOMPARE(nDiffer, 0);
    // The picture is not trivially empty: waveform and background both show.
    QVERIFY(expected.pixel(nWidth / 2, 5) != 0);
}

void RenderAgreementTest::refusedFilesAndBadArguments()
{
    TempDir dir;
    std::string strBad = dir.File("bad.wav");
    testing_support::WriteBytes(strBad, std::vector<uint8_t>(100, 'x'));
    QString strPng = QString::fromStdString(dir.File("p.png"));
    QCOMPARE(RunTool({"render", QString::fromStdString(strBad), "--out", strPng}), 1);
    QCOMPARE(RunTool({"render", QString::fromStdString(dir.File("none.wav")), "--out", strPng}), 1);
    QVERIFY(!QFile::exists(strPng));
    std::string strGood = dir.File("g.wav");
    WriteSignal(strGood, 1, 16, 1000);
    QString g = QString::fromStdString(strGood);
    QCOMPARE(RunTool({"render", g}), 2);
    QCOMPARE(RunTool({"render", g, "--out", strPng, "--zoom", "0"}), 2);
    QCOMPARE(RunTool({"render", g, "--out", strPng, "--left", "5"}), 2);
    QCOMPARE(RunTool({"render", g, "--out", strPng, "--width", "abc"}), 2);
    QCOMPARE(
        RunTool({"render", g, "--out", strPng, "--active", "3", "--left", "1", "--right", "9"}), 2);
    // Read-only files draw too: a picture needs no write access.
    QFile::setPermissions(g, QFileDevice::ReadOwner);
    QCOMPARE(RunTool({"render", g, "--out", strPng}), 0);
    QVERIFY(QFile::exists(strPng));
}

QTEST_MAIN(RenderAgreementTest)
#include "RenderAgreement_qtest.moc"
