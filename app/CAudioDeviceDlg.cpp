// SPDX-License-Identifier: MIT
#include "app/CAudioDeviceDlg.h"

#include "platform/UserSettings.h"
#include "res/AppStrings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QVBoxLayout>
#include <cstdlib>

namespace {
QString Key(WaveDirection direction)
{
    return QString("%1/%2").arg(UserSettings::kAudioGroup, direction == WaveDirection::Output
                                                               ? UserSettings::kAudioOutputKey
                                                               : UserSettings::kAudioInputKey);
}
} // namespace

CAudioDeviceDlg::CAudioDeviceDlg(WaveDirection direction, QWidget* pParent)
    : QDialog(pParent), m_direction(direction), m_pList(new QListWidget), m_pName(new QLineEdit)
{
    setWindowTitle(QString::fromUtf8(direction == WaveDirection::Output
                                         ? AppStrings::kOutputDeviceCaption
                                         : AppStrings::kInputDeviceCaption));
    // Each entry shows the name and the first line of ALSA's description; its data is the name
    // ("" for the default entry).
    auto* pDefault = new QListWidgetItem(QString::fromUtf8(AppStrings::kDeviceDefault), m_pList);
    pDefault->setData(Qt::UserRole, QString());
    for (const WaveDeviceInfo& info : WaveDevices::List(direction)) {
        const QString strName = QString::fromStdString(info.strName);
        const QString strDesc = QString::fromStdString(info.strDescription);
        auto* pItem = new QListWidgetItem(
            strDesc.isEmpty() ? strName : strName + "  " + strDesc.section('\n', 0, 0), m_pList);
        pItem->setData(Qt::UserRole, strName);
        pItem->setToolTip(strDesc);
    }
    const QString strSet = QSettings().value(Key(direction)).toString();
    m_pName->setText(strSet);
    for (int i = 0; i < m_pList->count(); ++i) {
        if (m_pList->item(i)->data(Qt::UserRole).toString() == strSet)
            m_pList->setCurrentRow(i);
    }
    connect(m_pList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* pItem) {
        if (pItem)
            m_pName->setText(pItem->data(Qt::UserRole).toString());
    });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CAudioDeviceDlg::accept);

    auto* pListLabel = new QLabel(QString::fromUtf8(AppStrings::kDeviceList));
    pListLabel->setBuddy(m_pList);
    auto* pNameLabel = new QLabel(QString::fromUtf8(AppStrings::kDeviceName));
    pNameLabel->setBuddy(m_pName);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CAudioDeviceDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CAudioDeviceDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pListLabel);
    pLayout->addWidget(m_pList);
    pLayout->addWidget(pNameLabel);
    pLayout->addWidget(m_pName);
    const char* pszVariable = WaveDevices::DeviceVariable(direction);
    if (const char* psz = std::getenv(pszVariable); psz && *psz) {
        QString strText = QString::fromUtf8(AppStrings::kDeviceFromEnvironment);
        for (const QString& strArg :
             {QString::fromLatin1(pszVariable), QString::fromLocal8Bit(psz)})
            strText.replace(strText.indexOf("%s"), 2, strArg);
        m_pEnvironment = new QLabel(strText);
        pLayout->addWidget(m_pEnvironment);
    }
    pLayout->addWidget(pButtons);
    resize(480, 360);
}

void CAudioDeviceDlg::Apply()
{
    QSettings settings;
    const QString strName = m_pName->text().trimmed();
    if (strName.isEmpty())
        settings.remove(Key(m_direction));
    else
        settings.setValue(Key(m_direction), strName);
    // The engine reads the file itself, at the next start of any instance's playback.
    settings.sync();
}

void CAudioDeviceDlg::accept()
{
    Apply();
    QDialog::accept();
}
