// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WaveDevice.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;

// 操作 → 出力ﾃﾞﾊﾞｲｽ / 入力ﾃﾞﾊﾞｲｽ: the ALSA device string of playback or recording, kept in the
// settings file. Lists the PCMs that ALSA's configuration names, with their descriptions; the
// name box takes any other device string. Tells when the environment variable wins.
class CAudioDeviceDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAudioDeviceDlg(WaveDirection direction, QWidget* pParent = nullptr);

    QListWidget* List() const { return m_pList; }
    QLineEdit* NameBox() const { return m_pName; }
    // The note that the environment variable wins; null when it is not set.
    QLabel* EnvironmentNote() const { return m_pEnvironment; }
    // The OK button's work: the name box written to the settings file (removed when empty).
    void Apply();

protected:
    void accept() override;

private:
    WaveDirection m_direction;
    QListWidget* m_pList;
    QLineEdit* m_pName;
    QLabel* m_pEnvironment = nullptr;
};
