// SPDX-License-Identifier: MIT
#include "app/FileDialogs.h"

#include "res/AppStrings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QTreeView>

namespace {
// Qt's own dialog gives the size, type and date columns fixed widths that cut "100.0 MiB" and
// "WAV Audio" short; they follow their contents instead.
void FitDetailColumns(QFileDialog& dlg)
{
    auto* pTree = dlg.findChild<QTreeView*>("treeView");
    if (!pTree)
        return;
    for (int i = 1; i < pTree->header()->count(); ++i)
        pTree->header()->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    // Room for the name column beside them.
    QSize size = dlg.sizeHint();
    dlg.resize(qMax(size.width(), 720), size.height());
}
constexpr const char* kLastFolderKey = "Folders/Last";

void KeepFolderOf(const QString& strFile)
{
    QSettings().setValue(kLastFolderKey, QFileInfo(strFile).absolutePath());
}
} // namespace

namespace FileDialogs {
QString LastFolder()
{
    // The folder of the file chosen last, while it is still there.
    QString strFolder = QSettings().value(kLastFolderKey).toString();
    if (!strFolder.isEmpty() && QFileInfo(strFolder).isDir())
        return strFolder;
    return QDir::currentPath();
}

QString FilterFromPairs(const std::string& strPairs)
{
    QStringList parts = QString::fromStdString(strPairs).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString strName = parts[i].trimmed();
        QString strPattern = parts[i + 1].trimmed();
        if (strName.isEmpty())
            continue;
        if (strPattern == "*.*")
            filters << strName + " (*)";
        else if (strName.endsWith("(" + strPattern + ")"))
            filters << strName;
        else
            filters << strName + " (" + strPattern + ")";
    }
    return filters.join(";;");
}

std::string AskSavePath(const std::string& strFilter, const std::string& strDefaultExt)
{
    QFileDialog dlg(nullptr);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(FilterFromPairs(strFilter));
    dlg.setDefaultSuffix(QString::fromStdString(strDefaultExt));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setDirectory(LastFolder());
    FitDetailColumns(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    KeepFolderOf(dlg.selectedFiles().first());
    return dlg.selectedFiles().first().toStdString();
}

QStringList AskOpenPaths()
{
    // The filter name of the document type, then every file.
    QString strType = QString::fromUtf8(AppStrings::kDocTemplate).section('\n', 3, 3);
    QString strFilter = strType + ";;" + QString::fromUtf8(AppStrings::kAllFilesFilter);
    QFileDialog dlg(nullptr);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(strFilter);
    dlg.setDirectory(LastFolder());
    FitDetailColumns(dlg);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    if (!dlg.selectedFiles().isEmpty())
        KeepFolderOf(dlg.selectedFiles().first());
    return dlg.selectedFiles();
}
} // namespace FileDialogs
