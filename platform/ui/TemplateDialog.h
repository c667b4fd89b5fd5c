// SPDX-License-Identifier: MIT
#pragma once

#include "res/DialogTemplates.h"

#include <QDialog>
#include <map>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;

// A dialog built from one of the dialog templates: every control sits where the template puts
// it, in pixels from the dialog font, named by its id. Buttons end the dialog with their id (1
// through OnOK, 2 through OnCancel); Escape and the close box give 2, like the Cancel button.
class TemplateDialog : public QDialog
{
    Q_OBJECT
public:
    TemplateDialog(int nTemplateID, QWidget* pParent = nullptr);

    // Runs modally and returns the id of the button that ended the dialog.
    int DoModal();

    QWidget* Control(int nID) const;
    QLineEdit* Edit(int nID) const;

    // Index of the checked button in the radio group that starts at nFirstID, -1 for none.
    int RadioIndex(int nFirstID) const;
    void SetRadioIndex(int nFirstID, int nIndex);

    void reject() override;

protected:
    // Builds the controls; subclasses call it from their constructors once their own members
    // are set up, so MakeEdit can hand out their edit classes.
    void CreateControls();
    virtual QLineEdit* MakeEdit(int nID);
    // The 32 x 32 picture of an icon control; the template names the icon by its resource id.
    virtual QPixmap IconPicture(int nID) const;
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnButton(int nID); // any other button: ends the dialog with its id

private:
    const DialogTemplates::Template* m_pTemplate;
    std::map<int, QWidget*> m_controls;
    std::map<int, QButtonGroup*> m_groups; // by the id of the group's first button
};
