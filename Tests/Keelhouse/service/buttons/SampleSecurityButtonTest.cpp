// The shipped Quillmark.xml, family by family, through the service's start-up
// adjustments and device classes: every family keeps a logon-screen
// Ctrl+Alt+Del that a user's assignment cannot replace, whatever parts the
// unit has and whatever the Security-button setting and the firmware's icon
// byte say.
#include "ButtonsFixture.h"
#include "Device.h"
#include "SmartChangeQmXmlData.h"

#include <set>

using kh_buttons_test::ButtonsFixture;

namespace {

// Every model name of the shipped file, in document order.
std::vector<std::wstring> sampleModels()
{
    std::vector<std::wstring> models;
    std::string xml = kh_test::readFileBytes(kh_test::binDir() + L"\\Quillmark.xml");
    const std::string attribute = "ModelName=\"";
    for (size_t at = xml.find(attribute); at != std::string::npos; at = xml.find(attribute, at + 1)) {
        size_t begin = at + attribute.size();
        size_t end = xml.find('"', begin);
        if (end == std::string::npos)
            break;
        std::string list = xml.substr(begin, end - begin);
        for (size_t from = 0; from <= list.size();) {
            size_t comma = list.find(',', from);
            if (comma == std::string::npos)
                comma = list.size();
            if (comma > from)
                models.push_back(std::wstring(list.begin() + from, list.begin() + comma));
            from = comma + 1;
        }
    }
    return models;
}

class SampleSecurityButton : public ButtonsFixture {
protected:
    void TearDown() override
    {
        CQMXml& xml = CQMXml::getInstance();
        xml.m_functions.clear();
        xml.m_deviceButtons.clear();
        xml.m_styles.clear();
        gQMSettings.securityButtonProgramable = 0xFFFFFFFF;
        ButtonsFixture::TearDown();
    }
};

TEST_F(SampleSecurityButton, EveryFamilyKeepsALogonScreenCtrlAltDelNoUserCanReplace)
{
    // docs/system-account.md names these buttons; a family added to the file must be added here.
    struct Family {
        const wchar_t* firstModel;
        DWORD button;
    } families[] = {{L"VKA1", 3}, {L"VKC1", 3}, {L"WSA1", 4}};
    const wchar_t* const parts[] = {L"Scanner", L"NvisSwitch", L"NetworkSwitch", L"EETIPCAPTouch"};
    const DWORD allParts = 0xF;

    // One start of MODEL on a unit with the PARTS (bits in the order above):
    // a user clears every button's logon-screen function; BUTTON must keep its
    // Ctrl+Alt+Del.
    auto check = [&](const std::wstring& model, DWORD button, DWORD detected, DWORD setting, BYTE icons) {
        SCOPED_TRACE(testing::Message() << kh_test::utf8(model) << " parts=0x" << std::hex << detected << std::dec
                                        << " SecurityButtonProgramable=" << setting << " icon byte=" << int(icons));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        QMReg reg;
        for (size_t i = 0; i < 4; ++i) {
            DetectFunctionInfo info;
            copyFixedText(info.name, parts[i]);
            info.support = (detected >> i) & 1;
            ASSERT_TRUE(reg.writeDetectFunctionInfo(info));
        }
        setNvram(0xE1, icons);
        gQMSettings.securityButtonProgramable = setting;
        DeviceInfo info;
        copyFixedText(info.modelName, model.c_str());
        CQMXml& xml = CQMXml::getInstance();
        ASSERT_TRUE(xml.load(&info));
        SmartChangeQmXmlData(&xml).adjustForDetectedFunctions();
        std::unique_ptr<Device> d(DeviceFactory().create(&info, DeviceFileTrust(xml.getXmlFilePath(), L"")));
        ASSERT_TRUE(d && d->init());
        std::vector<Button*> buttons;
        for (const auto& db : xml.m_deviceButtons) {
            buttons.push_back(d->onBtnEvent(db->ButtonEvent, 0));
            ASSERT_NE(buttons.back(), nullptr);
            writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Winlogon", db->Id, 0x01, L"Unused");
        }
        d->onFreshBtnFunctionsEvent();
        std::set<DWORD> kept, taken;
        for (Button* b : buttons) {
            FuncData wl = d->copyCurrentFuncData(b, WT_WINLOGON);
            if (b->defaultFuncs[WT_WINLOGON].FunctionCode == 0x0A && wl.FunctionCode == 0x0A)
                kept.insert(b->id);
            if (wl.FunctionCode == 0x01)
                taken.insert(b->id);
        }
        EXPECT_EQ(kept.count(button), 1u) << "Button" << button << " lost its Ctrl+Alt+Del";
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", button), L"<none>");
        // The refresh did take the user's other records: button 1 (volume)
        // is the user's everywhere.
        EXPECT_EQ(taken.count(1), 1u) << "the user's records never reached the refresh";
        d->unInit();
    };

    // Every model of the file belongs to a listed family.
    std::vector<std::wstring> models = sampleModels();
    ASSERT_FALSE(models.empty());
    DWORD button = 0;
    for (const std::wstring& model : models) {
        for (const Family& f : families)
            if (model == f.firstModel)
                button = f.button;
        ASSERT_NE(button, 0u) << "the file's first family is not listed";
        check(model, button, allParts, 0xFFFFFFFF, 0);
    }
    // Each family, and the simulator's own class, on every mix of parts.
    struct Representative {
        const wchar_t* model;
        DWORD button;
        bool oldIcons; // its class reads the icon byte
    } representatives[] = {{L"QM-T10", 3, false}, {L"VKA1", 3, true}, {L"VKC1", 3, true}, {L"WSA1", 4, false}};
    for (const Representative& r : representatives)
        for (DWORD detected = 0; detected <= allParts; ++detected)
            for (DWORD setting : {0xFFFFFFFFu, 1u}) // 0 keeps at least what unset keeps
                for (BYTE icons : {BYTE(0), BYTE(2)}) // new icons, old icons (0x13 becomes Security)
                    if (icons == 0 || r.oldIcons)
                        check(r.model, r.button, detected, setting, icons);
}

} // namespace
