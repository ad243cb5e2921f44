/*
 * Runs the function-info panel: three items (Function, AppPath, Parameter) and one parameter
 * editor per function code. loadData builds the editors once from the three function lists and
 * takes the Style's layout. create makes the item windows and lets each editor create its controls
 * against those items. show lays out the items for the orientation and hands the panel rectangle
 * to the editors. showFunction fills the items and shows only the matching editor; destory deletes
 * the editors and also runs from the destructor.
 */
#include "LayerPanelFunctionInfo.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIBase.h"
#include "HvnFunctionInfoControlFactory.h"
#include "LayerGeometry.h"

#include <algorithm>

LayerPanelFunctionInfo::LayerPanelFunctionInfo(ConfigurationUIBase* owner, int type)
    : LayerBase(owner, type), m_layout(nullptr)
{
}

void LayerPanelFunctionInfo::addFunctionInfoControl(DWORD functionCode)
{
    // There is at most one editor per function code, so a code that appears in several lists is
    // added only once.
    for (HvnFunctionInfoControlBase* c : m_controls)
        if (c->functionCode() == functionCode)
            return;
    HvnFunctionInfoControlBase* control = HvnFunctionInfoControlFactory::create(functionCode);
    // The factory may give no editor for a code; such functions then have none.
    if (!control)
        return;
    control->setOwner(this);
    m_controls.push_back(control);
}

bool LayerPanelFunctionInfo::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerPanelFunctionInfo::loadData fail, NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    // Editors are built only on the first load; later loads just refresh the layout and the text
    // height.
    if (!m_layout) {
        for (const auto* list : {&data.normalFunctions, &data.winlogonFunctions, &data.fnFunctions})
            for (FuncData* f : *list)
                addFunctionInfoControl(f->FunctionCode);
    }
    m_layout = &style->FunctionInfo;
    for (int k = 0; k < 3; ++k)
        item(k).m_textHeight = static_cast<int>(m_layout->TextHeight);
    return true;
}

bool LayerPanelFunctionInfo::create()
{
    const wchar_t* titles[] = {L"Function", L"AppPath", L"Parameter"};
    const wchar_t* names[] = {L"m_itemFunction", L"m_itemAppPath", L"m_itemParameter"};
    int height = m_layout ? static_cast<int>(m_layout->TextHeight) : 0;
    RECT empty = {};
    for (int k = 0; k < 3; ++k) {
        item(k).m_owner = this;
        // Items start with an empty rectangle and IDs 4618 to 4620, and show places them later. On
        // failure, the windows already made stay until destory.
        if (!item(k).create(m_owner->getOwnerDlg(), 4618 + k, empty, titles[k], L"", height)) {
            gLog.log(L"LayerPanelFunctionInfo::create %s.create fail GetLastError=%d", names[k], GetLastError());
            return false;
        }
        // The title width is nine half-heights, so a height of 20 gives 90.
        item(k).m_titleWidth = (height / 2) * 9;
    }
    UINT nextId = 0x2200;
    for (HvnFunctionInfoControlBase* c : m_controls) {
        c->setItems(&m_itemFunction, &m_itemAppPath, &m_itemParameter);
        // Each editor takes its control IDs from nextId, which starts at 0x2200 and is passed by
        // pointer so each editor can move it on past its own IDs.
        if (!c->create(m_owner->getOwnerDlg(), &nextId)) {
            gLog.log(L"LayerPanelFunctionInfo::create create FunctionInfoControl fail GetLastError=%d", GetLastError());
            return false;
        }
    }
    return true;
}

void LayerPanelFunctionInfo::applyTheme()
{
    for (int k = 0; k < 3; ++k)
        item(k).setTheme(themeMode);
    for (HvnFunctionInfoControlBase* c : m_controls)
        c->setTheme(themeMode);
}

bool LayerPanelFunctionInfo::show(int orientation)
{
    applyTheme();
    RECT rc;
    if (!m_layout || !layoutRect(*m_layout, orientation, rc))
        return false;
    RECT places[3];
    int m = rows(rc, places);
    // The editors' buttons beside the items stay inside the panel the
    // layout gives: the items leave room for the widest of them.
    int side = 0;
    for (HvnFunctionInfoControlBase* c : m_controls)
        side = std::max(side, c->sideWidth(places[0].bottom - places[0].top, m));
    // Each row's right edge moves in by the widest editor's side width, but the row is never
    // narrower than it is high.
    for (int k = 0; k < 3; ++k) {
        int h = places[k].bottom - places[k].top;
        places[k].right = std::max(places[k].left + h, places[k].right - side);
        item(k).m_textHeight = m;
        item(k).m_titleWidth = (m / 2) * 9;
        // Where the editors place their controls: the item in the dialog,
        // and the value area right of the title pill in the item itself.
        item(k).m_rect = places[k];
        item(k).m_valueRect = {h + item(k).m_titleWidth, 0, places[k].right - places[k].left, h};
        moveTo(item(k).hwnd(), item(k).m_rect);
    }
    for (HvnFunctionInfoControlBase* c : m_controls)
        c->layout(rc);
    return true;
}

int LayerPanelFunctionInfo::rows(const RECT& panel, RECT out[3])
{
    // Two 5-pixel gaps come off the height before it is split in three. A 130-pixel panel gives
    // rows 40 high at offsets 0, 45 and 90, and a text height of 19.
    int g = panel.bottom - panel.top - 10;
    int h = g / 3;
    for (int k = 0; k < 3; ++k) {
        int top = panel.top + k * (h + 5);
        out[k] = {panel.left, top, panel.right, top + h};
    }
    return static_cast<int>(h * 0.5 - 1);
}

void LayerPanelFunctionInfo::showFunction(const FuncData& function)
{
    m_itemFunction.setText(function.Name);
    m_itemAppPath.setText(function.AppPath);
    m_itemParameter.setText(function.AppParameter);
    m_itemParameter.m_showText = FALSE; // the editor switches it on when it shows a plain text
    for (int k = 0; k < 3; ++k)
        wl::repaint(item(k).hwnd());
    for (HvnFunctionInfoControlBase* c : m_controls) {
        // Only the editor for this record's function code is shown; every other editor is hidden.
        if (c->functionCode() == function.FunctionCode)
            c->show(function);
        else
            c->hide();
    }
}

void LayerPanelFunctionInfo::destory()
{
    // The editors are deleted here and the list is cleared, so a second call, such as the one from
    // the destructor, finds none.
    for (HvnFunctionInfoControlBase* c : m_controls) {
        c->destroy();
        delete c;
    }
    m_controls.clear();
    for (int k = 0; k < 3; ++k)
        item(k).destroy();
}
