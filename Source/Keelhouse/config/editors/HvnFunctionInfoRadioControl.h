// What the radio editors share: one HvnRadioButton per choice on the
// Parameter item, the choice that the AppParameter names marked, a tap on
// another choice written as the new AppParameter.
#pragma once

#include "HvnFunctionInfoControlBase.h"
#include "HvnRadioButton.h"

#include <memory>
#include <string>
#include <vector>

class HvnFunctionInfoRadioControl : public HvnFunctionInfoControlBase {
public:
    struct Choice {
        const wchar_t* member;  // for the creation failure line
        const wchar_t* handler; // the click line, or null for none
    };

    // CHOICES match radioChoicesOf(code) one to one; K divides the width.
    HvnFunctionInfoRadioControl(DWORD code, const wchar_t* className, std::vector<Choice> choices, int k);
    ~HvnFunctionInfoRadioControl() override;

    bool create(HWND parent, UINT* nextId) override;
    void destroy() override;
    void layout(const RECT& panelRect) override;
    void show(const FuncData& record) override;
    void hide() override;
    bool setTheme(int mode) override;

    // The tap on choice INDEX, as its radio reports it.
    virtual void onChoiceClicked(size_t index);

    HvnRadioButton* radio(size_t index) { return index < m_radios.size() ? m_radios[index].get() : nullptr; }
    size_t choiceCount() const { return m_choices.size(); }
    // The marked choice, or -1.
    int markedChoice() const;

protected:
    // Background from the owner's theme; false when the record is not ours.
    bool beginShow(const FuncData& record);
    // Marks INDEX only (none for -1) and repaints.
    void mark(int index);

    const wchar_t* m_className;
    std::vector<Choice> m_choices;
    int m_k;
    std::vector<std::unique_ptr<HvnRadioButton>> m_radios;

private:
    struct Tap {
        HvnFunctionInfoRadioControl* editor;
        size_t index;
    };
    static void onRadioClicked(void* context);
    std::vector<std::unique_ptr<Tap>> m_taps;
};
