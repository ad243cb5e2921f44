// What the hot-key and scanner editors share: one "Settings" button beside
// the Parameter item that opens the function's dialog, and the parameter
// shown in the item as that dialog describes it.
#pragma once

#include "HvnButton.h"
#include "HvnFunctionInfoControlBase.h"

class HvnFunctionInfoSettingsControl : public HvnFunctionInfoControlBase {
public:
    // CLASS_NAME names the editor in its failure lines.
    HvnFunctionInfoSettingsControl(DWORD code, const wchar_t* className);
    ~HvnFunctionInfoSettingsControl() override;

    bool create(HWND parent, UINT* nextId) override;
    void destroy() override;
    void layout(const RECT& panelRect) override;
    void show(const FuncData& record) override;
    void hide() override;
    bool setTheme(int mode) override;
    int sideWidth(int rowHeight, int textHeight) const override;

    // Runs the dialog; a changed parameter goes to the listeners.
    void onSettingsClicked();

    HvnButton m_appParameterSetButton;

protected:
    // The Parameter item's text for APP_PARAMETER.
    virtual std::wstring displayText(const std::wstring& appParameter) = 0;
    // Edits PARAMETER in the function's dialog over OWNER; false when cancelled.
    virtual bool runDialog(HWND owner, std::wstring& parameter) = 0;
    // runDialog with a dialog of type DLG, which parses and formats the parameter.
    template <class Dlg>
    static bool runParameterDialog(HWND owner, std::wstring& parameter)
    {
        Dlg dlg;
        dlg.parseParameter(parameter);
        if (dlg.doModal(owner) != IDOK)
            return false;
        parameter = dlg.formatParameter();
        return true;
    }

private:
    const wchar_t* m_className;
};
