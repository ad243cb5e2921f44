// 0x0C: a configured key combination, sent by the hot-key tool that runs as
// the system account; the button's press and release choose the tool's mode.
#pragma once

#include "FuncBase.h"

#include <string>
#include <vector>

class Func000cHotKey : public FuncBase {
public:
    ~Func000cHotKey() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;

    // The five key fields as decimal numbers joined by ",": the text goes to a
    // tool run as the system account, so nothing but numbers may reach it.
    static std::wstring getHotKeyToolParameter(const std::vector<std::wstring>& appParameters);
    // A field of decimal digits that fits 32 bits, else 0.
    static DWORD fieldNumber(const std::wstring& field);

private:
    void executeHotKey(DWORD weType, const std::wstring& hotKeyParameter);
    void executeHotKeyOnNormal(const std::wstring& hotKeyParameter);
    void executeHotKeyOnWinlogon(const std::wstring& hotKeyParameter);
};
