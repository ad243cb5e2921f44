// Adjustments for missing functions, on models built in memory.
#include "ModelTestSupport.h"
#include "SmartChangeQmXmlData.h"

#include <gtest/gtest.h>

using namespace kh_model_test;

namespace {

// One window type's default configuration for a button: function id, program and parameter.
struct Cfg {
    DWORD id;
    const wchar_t* path;
    const wchar_t* param;
};

// A CQMXml built in memory with seven functions, three id lists and two styles. button() also adds
// a ButtonStyle to every style, so the tests can see that a deleted button leaves every style.
class Model {
public:
    // The parameters of codes 0x0D, 0x12 and 0x1A hold the replacement ids read by
    // getReplacementFunctionId.
    Model()
    {
        // Id, code, program, parameter
        function(5, 0x05, L"C:\\Osd.exe", L"Up");
        function(11, 0x0B, L"C:\\Osd.exe", L"Up");
        function(13, 0x0D, L"", L"0,14,0,3");
        function(14, 0x0E, L"C:\\Cam.exe", L"cam");
        function(18, 0x12, L"", L"11,1");
        function(22, 0x16, L"", L"Keep WiFi Only");
        function(26, 0x1A, L"", L"14,Disable Touch Only");
        m.m_normalFunctionIds = L"5,11,13,14,18,22,26";
        m.m_winLogonFunctionIds = L"13,5";
        m.m_fnFunctionIds = L"22,13";
        // Two styles, so that styleIds(0) and styleIds(1) both show a deletion.
        for (int i = 0; i < 2; ++i)
            m.m_styles.emplace_back(new Style());
    }
    void function(DWORD id, DWORD code, const wchar_t* path, const wchar_t* param)
    {
        std::unique_ptr<FuncData> f(new FuncData());
        f->Id = id;
        f->FunctionCode = code;
        f->AppPath = path;
        f->AppParameter = param;
        m.m_functions.push_back(std::move(f));
    }
    // ButtonEvent is id + 100, which the delete log shows (id 4 gives ButtonEvent=104). The
    // returned reference stays valid as more buttons are added, because the vector holds owning
    // pointers and the buttons themselves never move.
    DeviceButton& button(DWORD id, Cfg normal, Cfg winlogon, Cfg fn)
    {
        std::unique_ptr<DeviceButton> b(new DeviceButton());
        b->Id = id;
        b->ButtonEvent = id + 100;
        // The three configurations follow the window type order: normal, winlogon, fn.
        const Cfg cfgs[WT_COUNT] = {normal, winlogon, fn};
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            b->DefaultConfigurations[wt].FunctionId = cfgs[wt].id;
            b->DefaultConfigurations[wt].AppPath = cfgs[wt].path;
            b->DefaultConfigurations[wt].AppParameter = cfgs[wt].param;
        }
        for (auto& s : m.m_styles) {
            std::unique_ptr<ButtonStyle> bs(new ButtonStyle());
            bs->Id = id;
            s->ButtonStyles.push_back(std::move(bs));
        }
        m.m_deviceButtons.push_back(std::move(b));
        return *m.m_deviceButtons.back();
    }
    std::vector<DWORD> buttonIds() const
    {
        std::vector<DWORD> ids;
        for (const auto& b : m.m_deviceButtons)
            ids.push_back(b->Id);
        return ids;
    }
    std::vector<DWORD> styleIds(size_t style) const
    {
        std::vector<DWORD> ids;
        for (const auto& b : m.m_styles[style]->ButtonStyles)
            ids.push_back(b->Id);
        return ids;
    }
    CQMXml m;
};

// Flattens a configuration, so that one EXPECT_EQ prints all three values when it fails.
std::vector<std::wstring> configTexts(const DefaultConfiguration& c)
{
    return {std::to_wstring(c.FunctionId), c.AppPath, c.AppParameter};
}

} // namespace

TEST(SmartChangeTest, FillingCompletesOnlyEmptyValuesOfKnownFunctions)
{
    // Switches the debug log on before the code under test writes to it.
    logPath();
    Model model;
    // Function 5 gets only its program, because "Down" is already set; function 11 gets only its
    // parameter; id 99 names no function and stays empty.
    DeviceButton& b = model.button(1, {5, L"", L"Down"}, {11, L"D:\\Own.exe", L""}, {99, L"", L""});
    SmartChangeQmXmlData(&model.m).fillEmptyDefaultAppPathAndParameter();
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_NORMAL]), (std::vector<std::wstring>{L"5", L"C:\\Osd.exe", L"Down"}));
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_WINLOGON]),
              (std::vector<std::wstring>{L"11", L"D:\\Own.exe", L"Up"}));
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_FN]), (std::vector<std::wstring>{L"99", L"", L""}));
}

// Code 0x0D takes the second piece, while 0x12 and 0x1A take the first; -1 means there is no such
// piece or the code has no replacement, and a piece that is not a number reads as 0.
TEST(SmartChangeTest, ReplacementIdsComeFromTheParameterOfEachCode)
{
    struct Case {
        DWORD code;
        const wchar_t* param;
        int id;
    } cases[] = {
        {0x0D, L"0,14,0,3", 14}, {0x0D, L"0", -1},    {0x0D, L"", -1},          {0x0D, L"1,x", 0},
        {0x12, L"11,1", 11},     {0x12, L"", -1},     {0x1A, L" 7,Disable", 7}, {0x1A, L",Disable", 0},
        {0x16, L"5,6", -1},      {0x05, L"5", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartChangeQmXmlData::getReplacementFunctionId(c.code, c.param), c.id) << c.code << L" " << c.param;
}

// The replacement id is read from the configuration's own parameter, not from the function's:
// winlogon's "0" has no second piece, so it is kept even though function 13's parameter has one.
// The replacement takes that function's program and parameter, when it has one.
TEST(SmartChangeTest, MissingFunctionMovesDefaultsToTheirReplacement)
{
    logPath();
    Model model;
    DeviceButton& a = model.button(1, {13, L"", L"0,14,0,3"}, {13, L"", L"0"}, {13, L"X", L"1,99"});
    DeviceButton& b = model.button(2, {18, L"", L"5,1"}, {26, L"", L"11,Disable Touch Only"}, {77, L"", L"0,14"});
    SmartChangeQmXmlData change(&model.m);
    // The mark is set after construction, so only lines from the call itself are compared.
    LogMark mark;
    change.ifNotSupportFunctionChangeButtonDefaultConfiguration(0x0D);
    EXPECT_EQ(configTexts(a.DefaultConfigurations[WT_NORMAL]), (std::vector<std::wstring>{L"14", L"C:\\Cam.exe", L"cam"}));
    EXPECT_EQ(configTexts(a.DefaultConfigurations[WT_WINLOGON]), (std::vector<std::wstring>{L"13", L"", L"0"}));
    // An Id that names no function changes only the Id.
    EXPECT_EQ(configTexts(a.DefaultConfigurations[WT_FN]), (std::vector<std::wstring>{L"99", L"X", L"1,99"}));
    // Lines are compared exactly and in order: one enter line with the code as four hex digits,
    // then one line for each configuration that changed, and none for winlogon, which kept its
    // values.
    EXPECT_EQ(mark.lines(),
              (std::vector<std::wstring>{
                  L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration enter functionCode=0x000d",
                  L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration button "
                  L"NormalDefaultConfiguration change to FunctionId=14 AppPath=C:\\Cam.exe AppParameter=cam",
                  L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration button "
                  L"FnDefaultConfiguration change to FunctionId=99 AppPath=X AppParameter=1,99"}));

    // Each pass moves only the configurations of its own code: 0x12 moves normal (18 to 5, from
    // "5,1") and 0x1A moves winlogon (26 to 11), while id 77 is no function of either code.
    change.ifNotSupportFunctionChangeButtonDefaultConfiguration(0x12);
    change.ifNotSupportFunctionChangeButtonDefaultConfiguration(0x1A);
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_NORMAL]), (std::vector<std::wstring>{L"5", L"C:\\Osd.exe", L"Up"}));
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_WINLOGON]), (std::vector<std::wstring>{L"11", L"C:\\Osd.exe", L"Up"}));
    EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_FN]), (std::vector<std::wstring>{L"77", L"", L"0,14"}));
}

// Any button with a configuration on function 22 (code 0x16) is deleted, here buttons 1 and 3, and
// so are its styles. Button 2 survives because 77 names no function.
TEST(SmartChangeTest, ButtonsUsingTheMissingNetworkSwitchGoWithTheirLayouts)
{
    logPath();
    Model model;
    model.button(1, {5, L"", L""}, {5, L"", L""}, {22, L"", L""});
    model.button(2, {77, L"", L""}, {5, L"", L""}, {5, L"", L""});
    model.button(3, {22, L"", L""}, {13, L"", L""}, {13, L"", L""});
    model.button(4, {11, L"", L""}, {11, L"", L""}, {11, L"", L""});
    SmartChangeQmXmlData change(&model.m);
    LogMark mark;
    change.ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration();
    EXPECT_EQ(model.buttonIds(), (std::vector<DWORD>{2, 4}));
    EXPECT_EQ(model.styleIds(0), (std::vector<DWORD>{2, 4}));
    EXPECT_EQ(model.styleIds(1), (std::vector<DWORD>{2, 4}));
    EXPECT_TRUE(mark.has(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration delete "
                         L"DeviceButton id=3"));
    EXPECT_TRUE(mark.has(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration after "
                         L"delete, DeviceButton Id=4 ButtonEvent=104"));

    // A second run finds nothing to delete and logs that instead.
    LogMark again;
    change.ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration();
    EXPECT_EQ(model.buttonIds(), (std::vector<DWORD>{2, 4}));
    EXPECT_TRUE(again.has(
        L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration do not need to delete"));
}

// Both helpers rebuild the list from trimmed pieces, where an empty piece becomes 0 ("3,5,,7"
// without 5 gives "3,0,7"), except that removeFunctionIdsByFunctionCode returns the text as
// written when no id of the code is present.
TEST(SmartChangeTest, IdListsLoseTheIdsOfTheCode)
{
    logPath();
    Model model;
    SmartChangeQmXmlData change(&model.m);
    struct Case {
        DWORD id;
        const wchar_t* list;
        const wchar_t* result;
    } fromIds[] = {{5, L"3,5,,7", L"3,0,7"}, {5, L"5,5", L""}, {5, L"", L""}, {9, L" 3, 7", L"3,7"}};
    for (const Case& c : fromIds)
        EXPECT_EQ(SmartChangeQmXmlData::removeFunctionIdFromIds(c.id, c.list), c.result) << c.list;

    struct ByCode {
        const wchar_t* list;
        DWORD code;
        const wchar_t* result;
    } byCode[] = {
        {L" 5, 11", 0x0D, L" 5, 11"}, // nothing of the code: the text stays as written
        {L"13", 0x0D, L""},
        {L"5,13,,13,99", 0x0D, L"5,0,99"},
        {L"99,22", 0x16, L"99"},
    };
    for (const ByCode& c : byCode)
        EXPECT_EQ(change.removeFunctionIdsByFunctionCode(c.list, c.code), c.result) << c.list;

    // All three model lists lose function 13, the one function with code 0x0D.
    change.noSupportRemoveFromFunctionIds(0x0D);
    EXPECT_EQ(model.m.m_normalFunctionIds, L"5,11,14,18,22,26");
    EXPECT_EQ(model.m.m_winLogonFunctionIds, L"5");
    EXPECT_EQ(model.m.m_fnFunctionIds, L"22");
}

// The product key keeps the detection results written through QMReg under a registry key of this
// test program alone.
TEST(SmartChangeTest, TheSequenceFollowsTheDetectionResults)
{
    TestProductKey product(L"adjust");
    QMReg reg;
    const wchar_t* names[] = {L"Scanner", L"NvisSwitch", L"NetworkSwitch", L"EETIPCAPTouch"};

    auto build = [](Model& model) {
        model.button(1, {13, L"", L""}, {18, L"", L""}, {26, L"", L""});
        model.button(2, {5, L"", L""}, {5, L"", L""}, {22, L"", L""});
    };
    {
        for (const wchar_t* n : names) {
            DetectFunctionInfo info;
            copyFixedText(info.name, n);
            info.support = TRUE;
            ASSERT_TRUE(reg.writeDetectFunctionInfo(info));
        }
        Model model;
        build(model);
        // Even with every function supported, empty parameters are filled, so button 1's normal
        // configuration gains "0,14,0,3".
        SmartChangeQmXmlData(&model.m).adjustForDetectedFunctions();
        EXPECT_EQ(model.buttonIds(), (std::vector<DWORD>{1, 2}));
        EXPECT_EQ(configTexts(model.m.m_deviceButtons[0]->DefaultConfigurations[WT_NORMAL]),
                  (std::vector<std::wstring>{L"13", L"", L"0,14,0,3"}));
        EXPECT_EQ(model.m.m_normalFunctionIds, L"5,11,13,14,18,22,26");
    }
    {
        // Nothing detected: the keys are gone, which reads as not supported.
        reg.deleteDetectFunctionInfo();
        Model model;
        build(model);
        // Filling comes before replacement: button 1's empty parameters first take those of
        // functions 13, 18 and 26, and then lead to ids 14, 11 and 14.
        SmartChangeQmXmlData(&model.m).adjustForDetectedFunctions();
        EXPECT_EQ(model.buttonIds(), (std::vector<DWORD>{1}));
        EXPECT_EQ(model.styleIds(1), (std::vector<DWORD>{1}));
        const DeviceButton& b = *model.m.m_deviceButtons[0];
        EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_NORMAL]), (std::vector<std::wstring>{L"14", L"C:\\Cam.exe", L"cam"}));
        EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_WINLOGON]), (std::vector<std::wstring>{L"11", L"C:\\Osd.exe", L"Up"}));
        EXPECT_EQ(configTexts(b.DefaultConfigurations[WT_FN]), (std::vector<std::wstring>{L"14", L"C:\\Cam.exe", L"cam"}));
        // Every id of codes 0x0D, 0x12, 0x16 and 0x1A has left the lists.
        EXPECT_EQ(model.m.m_normalFunctionIds, L"5,11,14");
        EXPECT_EQ(model.m.m_winLogonFunctionIds, L"5");
        EXPECT_EQ(model.m.m_fnFunctionIds, L"");
    }
}
