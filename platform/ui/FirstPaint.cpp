// SPDX-License-Identifier: MIT
#include "platform/ui/FirstPaint.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
class Watcher : public QObject
{
public:
    explicit Watcher(const char* pszClass) : QObject(qApp), m_pszClass(pszClass) {}

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Paint || m_bSeen || !pObject->isWidgetType())
            return false;
        auto* pWidget = static_cast<QWidget*>(pObject);
        const bool bTarget = std::string(m_pszClass) == "QMdiArea"
                                 ? qobject_cast<QMdiArea*>(pWidget->parentWidget()) != nullptr
                                 : pWidget->inherits(m_pszClass);
        QWindow* pWindow = pWidget->window()->windowHandle();
        if (!bTarget || !pWindow || !pWindow->isExposed())
            return false;
        m_bSeen = true;
        // The painted frame goes to the display when this paint returns.
        QTimer::singleShot(0, [] {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const char* pszT0 = std::getenv("QORIN_BENCH_T0");
            const long long nNow = ts.tv_sec * 1000000000LL + ts.tv_nsec;
            const long long nT0 = pszT0 ? std::atoll(pszT0) : nNow;
            std::fprintf(stderr, "drawn_ms %.2f\n", double(nNow - nT0) / 1e6);
            std::fflush(stderr);
            _exit(0);
        });
        return false;
    }

private:
    const char* m_pszClass;
    bool m_bSeen = false;
};
} // namespace

namespace FirstPaint {
void QuitWhenDrawn(const char* pszClass)
{
    qApp->installEventFilter(new Watcher(pszClass));
}
} // namespace FirstPaint
