// Device configuration model: matching, parsing and bad input, on small
// fixtures written beside a private install path, and on the sample file.
#include "CQMXml.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kh_model_test;

namespace {

// Parts not given stay empty, which the matching test below treats as an unknown value.
DeviceInfo identity(const wchar_t* model, const wchar_t* board = L"", const wchar_t* bios = L"",
                    const wchar_t* ec = L"")
{
    DeviceInfo d;
    copyFixedText(d.modelName, model);
    copyFixedText(d.boardVersion, board);
    copyFixedText(d.biosVersion, bios);
    copyFixedText(d.ecVersion, ec);
    return d;
}

void replaceOnce(std::string& text, const std::string& what, const std::string& with)
{
    size_t pos = text.find(what);
    // ASSERT only returns from this helper, so the calling test goes on after a missing text is
    // reported.
    ASSERT_NE(pos, std::string::npos) << what;
    text.replace(pos, what.size(), with);
}

// Removes the text from START up to END (not included) and returns it.
std::string cutBlock(std::string& text, const char* start, const char* end)
{
    // Both markers are searched from the start of the text, so END must first occur after START.
    size_t a = text.find(start);
    size_t b = text.find(end);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << start;
    std::string block = text.substr(a, b - a);
    text.erase(a, b - a);
    return block;
}

// One device entry with two buttons and one Style; tests change it by text.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Quillmark ConfigurationVersion="9.8">
  <FunctionType>
    <Function Id="1" Name="Volume" FunctionCode="5" AppPath="%InstallPath%\Osd.exe" AppParameter="Up"/>
    <Function Id="2" Name="Scanner" FunctionCode="d" AppPath="%HomeDrive%\a;%SystemRoot%\b" AppParameter="0,1,0,3"/>
    <Function Id="1" Name="Shadowed" FunctionCode="26"/>
  </FunctionType>
  <DeviceButtonShapeType><ButtonShape Id="4" Description="Round"/></DeviceButtonShapeType>
  <Device ModelName="VKA1">
    <Function>
      <NormalFunctionIds>1,2</NormalFunctionIds>
      <WinLogonFunctionIds>1</WinLogonFunctionIds>
      <FnFunctionIds>2</FnFunctionIds>
    </Function>
    <DeviceButton>
      <Button Id="7" ButtonEvent="3" Dedicated="0" EcAddress="3a" BitNumber="5">
        <NormalDefaultConfiguration FunctionId="1" AppParameter="Down"/>
        <WinlogonDefaultConfiguration FunctionId="1" AppPath="C:\x.exe"/>
        <FnDefaultConfiguration FunctionId="2"/>
      </Button>
      <Button Id="8" ButtonEvent="4" EcAddress="0x36" BitNumber="2">
        <NormalDefaultConfiguration FunctionId="2"/>
        <WinlogonDefaultConfiguration FunctionId="2"/>
        <FnDefaultConfiguration FunctionId="1"/>
      </Button>
    </DeviceButton>
    <ConfigurationUI>
      <Style ScreenResolution="1920x1080" TextHeight="20">
        <DeviceButton>
          <Button Id="7" Rect0="1,2,3,4" Shape="4" Programable="1" ExcludeFunctionIds="2"/>
          <Button Id="8" Rect0="5,,6,7,8" TextHeight="0"/>
        </DeviceButton>
        <Panel>
          <FunctionInfo Rect0="10,20,30,40" Rect90="11,21,31,41" Rect180="12,22,32,42" Rect270="13,23,33,43"/>
          <FunctionTile Rect0="0,0,9,9" TileSize="96x96" TextHeight="30"/>
          <WorkEnvironment Rect0="1,2,3"/>
        </Panel>
        <ActionButton>
          <OkButton Rect0="100,200,300,260"/>
          <CancelButton/>
          <DefaultButton TextHeight=""/>
        </ActionButton>
        <IndicatorLine><Line Id="1" StartPoint0="10,20" EndPoint0="110"/></IndicatorLine>
        <Text><TextDescription Id="3" Content="A &amp; B" Rect270="-1,-2,-3,-4"/></Text>
      </Style>
    </ConfigurationUI>
  </Device>
</Quillmark>
)";

class CQMXmlTest : public ::testing::Test {
protected:
    kh_test::ScratchDir dir{L"qmxml"};

    // A fresh model that reads Quillmark.xml from the scratch folder.
    std::unique_ptr<CQMXml> load(const std::string& xml, const DeviceInfo& id, bool expectOk = true)
    {
        // Called before each load, as the sample test does too.
        logPath();
        EXPECT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), xml));
        std::unique_ptr<CQMXml> model(new CQMXml());
        // Points the model at the scratch folder, so Quillmark.xml is read from there and
        // %InstallPath% expands to it.
        model->m_installPath = dir.path();
        // The model is returned even when load fails, so tests can check loadProblem and that
        // nothing was kept.
        EXPECT_EQ(model->load(&id), expectOk);
        return model;
    }
};

} // namespace

TEST_F(CQMXmlTest, ParsesEveryPartOfTheChosenEntry)
{
    std::unique_ptr<CQMXml> m = load(kFixture, identity(L"VKA1"));
    EXPECT_EQ(m->m_configurationVersion, L"9.8");
    EXPECT_EQ(m->m_normalFunctionIds, L"1,2");
    EXPECT_EQ(m->m_winLogonFunctionIds, L"1");
    EXPECT_EQ(m->m_fnFunctionIds, L"2");

    // All three Function entries are kept although two share Id 1.
    ASSERT_EQ(m->m_functions.size(), 3u);
    EXPECT_EQ(m->findFunction(1)->Name, L"Volume"); // the first of two equal Ids
    // FunctionCode is hexadecimal: "5" is 5, "d" is 13, and "26" is 0x26, 38.
    EXPECT_EQ(m->m_functions[0]->FunctionCode, 0x05u);
    EXPECT_EQ(m->m_functions[1]->FunctionCode, 0x0Du);
    EXPECT_EQ(m->m_functions[2]->FunctionCode, 0x26u); // always hexadecimal
    EXPECT_EQ(m->m_functions[0]->AppPath, dir.path() + L"\\Osd.exe");
    // Only the first kind of placeholder present is replaced.
    EXPECT_EQ(m->m_functions[1]->AppPath, m->m_homeDrive + L"\\a;%SystemRoot%\\b");
    ASSERT_EQ(m->m_buttonShapes.size(), 1u);
    EXPECT_EQ(m->m_buttonShapes[0]->Description, L"Round");

    ASSERT_EQ(m->m_deviceButtons.size(), 2u);
    const DeviceButton& b7 = *m->m_deviceButtons[0];
    EXPECT_EQ(b7.Id, 7u);
    EXPECT_EQ(b7.ButtonEvent, 3u);
    EXPECT_EQ(b7.Dedicated, 0);
    EXPECT_EQ(b7.EcAddress, 0x3A); // read because Dedicated is present, even as 0
    EXPECT_EQ(b7.BitNumber, 5);
    EXPECT_EQ(b7.DefaultConfigurations[WT_NORMAL].AppParameter, L"Down");
    EXPECT_EQ(b7.DefaultConfigurations[WT_NORMAL].AppPath, L""); // defaults are taken as written
    EXPECT_EQ(b7.DefaultConfigurations[WT_WINLOGON].AppPath, L"C:\\x.exe");
    EXPECT_EQ(b7.DefaultConfigurations[WT_FN].FunctionId, 2u);
    const DeviceButton& b8 = *m->m_deviceButtons[1];
    // Button 8 has no Dedicated attribute, so its EcAddress "0x36" and BitNumber 2 are not read,
    // and both stay 0.
    EXPECT_EQ(b8.EcAddress, 0);
    EXPECT_EQ(b8.BitNumber, 0);

    ASSERT_EQ(m->m_styles.size(), 1u);
    const Style& s = *m->m_styles[0];
    EXPECT_EQ(s.ScreenResolution, L"1920x1080");
    ASSERT_EQ(s.ButtonStyles.size(), 2u);
    EXPECT_EQ(s.ButtonStyles[0]->TextHeight, 20u); // from the Style
    EXPECT_EQ(s.ButtonStyles[0]->Shape, 4u);
    EXPECT_EQ(s.ButtonStyles[0]->ExcludeFunctionIds, L"2");
    EXPECT_EQ(s.ButtonStyles[1]->TextHeight, 0u); // an explicit 0 stays
    const RECT r8 = s.ButtonStyles[1]->Rect0;     // a doubled comma does no harm
    EXPECT_EQ(std::vector<LONG>({r8.left, r8.top, r8.right, r8.bottom}), std::vector<LONG>({5, 6, 7, 8}));
    EXPECT_EQ(s.FunctionInfo.Rect90.left, 11);
    EXPECT_EQ(s.FunctionInfo.Rect270.bottom, 43);
    EXPECT_EQ(s.FunctionTile.TileSize, L"96x96");
    EXPECT_EQ(s.FunctionTile.TextHeight, 30u);
    EXPECT_EQ(s.WorkEnvironment.Rect0.right, 0); // three numbers: left zero
    EXPECT_EQ(s.OkButton.Rect0.bottom, 260);
    EXPECT_EQ(s.DefaultButton.TextHeight, 20u); // empty takes the Style's
    ASSERT_EQ(s.Lines.size(), 1u);
    EXPECT_EQ(s.Lines[0]->StartPoint0.x, 10);
    // EndPoint0="110" holds one number, so the point is left zero.
    EXPECT_EQ(s.Lines[0]->EndPoint0.x, 0);
    ASSERT_EQ(s.TextDescriptions.size(), 1u);
    // The XML entity is decoded.
    EXPECT_EQ(s.TextDescriptions[0]->Content, L"A & B");
    // Negative numbers are taken as written.
    EXPECT_EQ(s.TextDescriptions[0]->Rect270.right, -3);
}

TEST_F(CQMXmlTest, BadRectanglesAndPointsAreLoggedButDoNotFailTheLoad)
{
    LogMark mark;
    load(kFixture, identity(L"VKA1"));
    // count(3) comes from WorkEnvironment's "1,2,3", and count(0) from a rectangle that yields no
    // numbers. paresePoint's count(1) comes from EndPoint0="110". The load still succeeds.
    EXPECT_TRUE(mark.has(L"CQMXml::pareseRect fail, parse count(3) != 4"));
    EXPECT_TRUE(mark.has(L"CQMXml::pareseRect fail, parse count(0) != 4"));
    EXPECT_TRUE(mark.has(L"CQMXml::paresePoint fail, parse count(1) != 2"));
    EXPECT_TRUE(mark.has(L"CQMXml::parseXml success"));

    RECT r = {1, 2, 3, 4};
    // The text fails and r keeps its old values.
    EXPECT_FALSE(CQMXml::pareseRect(std::wstring(1020, L',') + L"1,2,3,4", r)); // 1,027 characters
    EXPECT_EQ(r.left, 1);
    // Leading spaces and a plus sign are accepted, and the x after 7 ends that number without
    // failing the parse.
    EXPECT_TRUE(CQMXml::pareseRect(L" -5, +6,7x,8", r));
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({-5, 6, 7, 8}));
}

TEST_F(CQMXmlTest, TopLevelSectionsMayStandInAnyOrder)
{
    std::string xml = kFixture;
    // Moves the FunctionType block from before the device entry to the end of the root element.
    std::string functions = cutBlock(xml, "  <FunctionType>", "  <Device ModelName");
    replaceOnce(xml, "</Quillmark>", functions + "</Quillmark>");
    std::unique_ptr<CQMXml> m = load(xml, identity(L"VKA1"));
    EXPECT_EQ(m->m_functions.size(), 3u);
    EXPECT_EQ(m->m_deviceButtons.size(), 2u);
}

TEST_F(CQMXmlTest, StructuralFaultsFailTheLoadWithTheirLineAndLeaveNoModel)
{
    struct Case {
        const char* what;
        const char* with;
        const wchar_t* line;
    } cases[] = {
        {"<Panel>", "<Panel/><Panel>", L"CQMXml::parseConfigurationUI fail, not found Panel->FunctionInfo"},
        {"          <Button Id=\"8\" Rect0=\"5,,6,7,8\" TextHeight=\"0\"/>\n", "",
         L"CQMXml::parseConfigurationUI fail, DeviceButton Count(1) in style is not equal with DeviceButton Count(2) "
         L"in Device"},
        {"<CancelButton/>", "", L"CQMXml::parseConfigurationUI fail, not found ActionButton->CancelButton"},
        {"<FnDefaultConfiguration FunctionId=\"2\"/>", "",
         L"CQMXml::parseDeviceButton fail, not found FnDefaultConfiguration"},
        {"<WinLogonFunctionIds>1</WinLogonFunctionIds>", "",
         L"CQMXml::parseFunction fail, not found WinLogonFunctionIds"},
        {"<DeviceButtonShapeType><ButtonShape Id=\"4\" Description=\"Round\"/></DeviceButtonShapeType>",
         "<DeviceButtonShapeType/>", L"CQMXml::parseDeviceButtonShapeType fail, not found ButtonShape"},
        {"<Quillmark ConfigurationVersion=\"9.8\">", "<Quillmarks>", L"CQMXml::parseXml parseConfigurationVersion fail"},
    };
    for (const Case& c : cases) {
        std::string xml = kFixture;
        replaceOnce(xml, c.what, c.with);
        // Renaming the root tag also needs the closing tag renamed. Otherwise the text is not
        // well-formed and fails earlier, in m_xml.Load, instead of in parseConfigurationVersion.
        if (std::string(c.what) == "<Quillmark ConfigurationVersion=\"9.8\">")
            replaceOnce(xml, "</Quillmark>", "</Quillmarks>");
        LogMark mark;
        std::unique_ptr<CQMXml> m = load(xml, identity(L"VKA1"), false);
        if (c.line != nullptr) {
            EXPECT_TRUE(mark.has(c.line)) << c.what;
        }
        EXPECT_TRUE(mark.has(L"CQMXml::load parseXml fail")) << c.what;
        // A failed load keeps no buttons, styles, functions or NormalFunctionIds.
        EXPECT_TRUE(m->m_deviceButtons.empty() && m->m_styles.empty() && m->m_functions.empty() &&
                    m->m_normalFunctionIds.empty())
            << c.what;
    }
}

// A read file that cannot serve this device names why, for the service's
// error line and the program's message alike; other faults claim no kind.
TEST_F(CQMXmlTest, AButtonTwiceNoButtonsOrNoEntryIsTheFilesProblem)
{
    std::string copy = kFixture;
    // The device's own button list, cut from a copy. Cases use it as the text to remove, or to
    // replace with an empty DeviceButton element.
    const std::string deviceList = cutBlock(copy, "    <DeviceButton>", "    <ConfigurationUI>");
    struct Case {
        const char* what; // replaced in the fixture, first occurrence; null: the fixture as it is
        std::string with;
        const wchar_t* model;
        CQMXml::FileProblem problem;
        const wchar_t* detail;
        const wchar_t* line;
    } cases[] = {
        {"<Button Id=\"8\" ButtonEvent", "<Button Id=\"7\" ButtonEvent", L"VKA1", CQMXml::FileProblem::ButtonListedTwice,
         L"lists button 7 twice in this device's button list", L"CQMXml::parseDeviceButton fail, Button Id(7) listed twice"},
        {"<Button Id=\"8\" Rect0", "<Button Id=\"7\" Rect0", L"VKA1", CQMXml::FileProblem::ButtonListedTwice,
         L"lists button 7 twice in its screen layout for 1920x1080",
         L"CQMXml::parseConfigurationUI fail, Button Id(7) listed twice in Style 1920x1080"},
        // One slot more as well: the repeated button is named, not the count.
        {"<Button Id=\"8\" Rect0", "<Button Id=\"7\"/><Button Id=\"8\" Rect0", L"VKA1",
         CQMXml::FileProblem::ButtonListedTwice, L"lists button 7 twice in its screen layout for 1920x1080", nullptr},
        {deviceList.c_str(), "", L"VKA1", CQMXml::FileProblem::NoButtons, L"lists no buttons for this device",
         L"CQMXml::parseDeviceButton fail, not found DeviceButton"},
        {deviceList.c_str(), "<DeviceButton/>\n", L"VKA1", CQMXml::FileProblem::NoButtons,
         L"lists no buttons for this device", L"CQMXml::parseDeviceButton fail, not found Button"},
        {nullptr, "", L"VKZ9", CQMXml::FileProblem::DeviceNotDescribed,
         L"does not describe this device (VKZ9)", nullptr},
        {"<CancelButton/>", "", L"VKA1", CQMXml::FileProblem::Incomplete,
         L"lacks ActionButton->CancelButton in its screen layout for 1920x1080", nullptr},
        {"<FnDefaultConfiguration FunctionId=\"2\"/>", "", L"VKA1", CQMXml::FileProblem::Incomplete,
         L"lacks FnDefaultConfiguration of button 7 in this device's button list", nullptr},
        {"<DeviceButtonShapeType><ButtonShape Id=\"4\" Description=\"Round\"/></DeviceButtonShapeType>", "", L"VKA1",
         CQMXml::FileProblem::Incomplete, L"lacks the button shape list DeviceButtonShapeType", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what != nullptr ? c.what : "as it is");
        std::string xml = kFixture;
        if (c.what != nullptr)
            replaceOnce(xml, c.what, c.with);
        LogMark mark;
        std::unique_ptr<CQMXml> m = load(xml, identity(c.model), false);
        std::wstring detail;
        EXPECT_EQ(m->loadProblem(&detail), c.problem);
        EXPECT_EQ(detail, c.detail);
        if (c.line != nullptr) {
            EXPECT_TRUE(mark.has(c.line));
        }
        // No buttons or styles are kept after a refused file.
        EXPECT_TRUE(m->m_deviceButtons.empty() && m->m_styles.empty());
        // The next load of the same model starts without the old problem.
        EXPECT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), kFixture));
        DeviceInfo id = identity(L"VKA1");
        EXPECT_TRUE(m->load(&id));
        EXPECT_EQ(m->loadProblem(), CQMXml::FileProblem::None);
    }
}

// A button is served by its Id (its registry key, its slot on the screen)
// and its ButtonEvent (its bit of the status word): a number read any other
// way than as written, a bit shared, or a layout that is not the device's
// buttons exactly would serve another button than the file names. Each is
// refused in the file's own words.
TEST_F(CQMXmlTest, ButtonNumbersAndLayoutsThatAreNotTheDevicesButtonsAreRefused)
{
    const CQMXml::FileProblem bad = CQMXml::FileProblem::BadButtonNumber;
    const CQMXml::FileProblem layout = CQMXml::FileProblem::LayoutNotButtons;
    struct Case {
        const char* what; // replaced in the fixture, first occurrence
        const char* with;
        CQMXml::FileProblem problem;
        const wchar_t* detail;
    } cases[] = {
        {"<Button Id=\"7\" Rect0", "<Button Id=\"9\" Rect0", layout,
         L"lists button 9 in its screen layout for 1920x1080, which this device's button list does not have"},
        {"          <Button Id=\"8\" Rect0=\"5,,6,7,8\" TextHeight=\"0\"/>\n", "", layout,
         L"lacks button 8 of this device's button list in its screen layout for 1920x1080"},
        {"ButtonEvent=\"4\"", "ButtonEvent=\"3\"", CQMXml::FileProblem::ButtonEventTwice,
         L"gives buttons 7 and 8 the same ButtonEvent 3 in this device's button list"},
        // Saturated, wrapped or signed numbers are not read as some other button.
        {"<Button Id=\"7\" ButtonEvent", "<Button Id=\"99999999999\" ButtonEvent", bad,
         L"gives a button the Id \"99999999999\" in this device's button list, which is not a number from 0 to "
         L"2147483647"},
        {"<Button Id=\"7\" ButtonEvent", "<Button Id=\"4294967296\" ButtonEvent", bad,
         L"gives a button the Id \"4294967296\" in this device's button list, which is not a number from 0 to "
         L"2147483647"},
        {"<Button Id=\"7\" ButtonEvent", "<Button Id=\"2147483648\" ButtonEvent", bad,
         L"gives a button the Id \"2147483648\" in this device's button list, which is not a number from 0 to "
         L"2147483647"},
        {"<Button Id=\"7\" ButtonEvent", "<Button Id=\"-1\" ButtonEvent", bad,
         L"gives a button the Id \"-1\" in this device's button list, which is not a number from 0 to 2147483647"},
        {"<Button Id=\"7\" ButtonEvent", "<Button ButtonEvent", bad,
         L"gives a button the Id \"\" in this device's button list, which is not a number from 0 to 2147483647"},
        {"ButtonEvent=\"4\"", "ButtonEvent=\"32\"", bad,
         L"gives button 8 the ButtonEvent \"32\", which is not a number from 0 to 31"},
        {"ButtonEvent=\"4\"", "ButtonEvent=\" 4\"", bad,
         L"gives button 8 the ButtonEvent \" 4\", which is not a number from 0 to 31"},
        {"<Button Id=\"8\" Rect0", "<Button Id=\"0x8\" Rect0", bad,
         L"gives a button the Id \"0x8\" in its screen layout for 1920x1080, which is not a number from 0 to "
         L"2147483647"},
        {"<Button Id=\"8\" Rect0", "<Button Id=\"88888888888\" Rect0", bad,
         L"gives a button the Id \"88888888888\" in its screen layout for 1920x1080, which is not a number from 0 "
         L"to 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " -> " + c.with);
        std::string xml = kFixture;
        replaceOnce(xml, c.what, c.with);
        std::unique_ptr<CQMXml> m = load(xml, identity(L"VKA1"), false);
        std::wstring detail;
        EXPECT_EQ(m->loadProblem(&detail), c.problem);
        EXPECT_EQ(detail, c.detail);
        EXPECT_TRUE(m->m_deviceButtons.empty() && m->m_styles.empty());
    }

    // The ends of both ranges, written plainly, are served as written.
    std::string xml = kFixture;
    // The list and the layout are changed together, so the layout still names exactly the device's
    // buttons.
    replaceOnce(xml, "<Button Id=\"7\" ButtonEvent=\"3\"", "<Button Id=\"2147483647\" ButtonEvent=\"31\"");
    replaceOnce(xml, "<Button Id=\"7\" Rect0", "<Button Id=\"2147483647\" Rect0");
    replaceOnce(xml, "<Button Id=\"8\" ButtonEvent=\"4\"", "<Button Id=\"0\" ButtonEvent=\"0\"");
    replaceOnce(xml, "<Button Id=\"8\" Rect0", "<Button Id=\"0\" Rect0");
    std::unique_ptr<CQMXml> m = load(xml, identity(L"VKA1"));
    ASSERT_NE(m->findDeviceButton(2147483647), nullptr);
    EXPECT_EQ(m->findDeviceButton(2147483647)->ButtonEvent, 31u);
    ASSERT_NE(m->findDeviceButton(0), nullptr);
    // The layout keeps its written order, so the first style button is the one with Id 2147483647.
    EXPECT_EQ(m->m_styles[0]->ButtonStyles[0]->Id, 2147483647u);
}

TEST_F(CQMXmlTest, PanelBeforeDeviceButtonIsNotFound)
{
    std::string xml = kFixture;
    std::string panel = cutBlock(xml, "        <Panel>", "        <ActionButton>");
    const char styleButtons[] = "        <DeviceButton>\n          <Button Id=\"7\" Rect0";
    // The Panel is moved ahead of the Style's DeviceButton. Unlike the top-level sections, a
    // Style's parts are found only in the written order, and this Panel counts as missing.
    replaceOnce(xml, styleButtons, panel + styleButtons);
    LogMark mark;
    load(xml, identity(L"VKA1"), false);
    EXPECT_TRUE(mark.has(L"CQMXml::parseConfigurationUI fail, not found Panel"));
    EXPECT_TRUE(mark.has(L"CQMXml::parseDevice parseConfigurationUI fail"));
}

TEST_F(CQMXmlTest, MissingFileBadXmlAndMissingIdentity)
{
    std::unique_ptr<CQMXml> m(new CQMXml());
    m->m_installPath = dir.path();
    DeviceInfo id = identity(L"VKA1");
    {
        LogMark mark;
        // Nothing has been written to the fresh scratch folder, so the file is missing. The logged
        // line names the full path.
        EXPECT_FALSE(m->load(&id));
        EXPECT_TRUE(mark.has(L"CQMXml::load m_xml.Load fail xmlFilePath=" + dir.path() + L"\\Quillmark.xml"));
    }
    {
        LogMark mark;
        std::string cut = kFixture;
        // Half the fixture is not well-formed XML. Only the start of the logged line is fixed.
        cut.resize(cut.size() / 2);
        load(cut, id, false);
        EXPECT_TRUE(mark.hasPrefix(L"CQMXml::load m_xml.Load fail"));
    }
    {
        LogMark mark;
        DeviceInfo empty;
        EXPECT_FALSE(m->load(nullptr));
        EXPECT_FALSE(m->load(&empty));
        // Exactly these two lines are logged, one for each missing identity.
        EXPECT_EQ(mark.lines(), (std::vector<std::wstring>{L"CQMXml::load fail NULL == deviceInfo",
                                                           L"CQMXml::load fail deviceInfo->get()->modelName is empty"}));
    }
    // No identity is not the file's fault, and no earlier load's problem
    // stands for it.
    std::string twice = kFixture;
    replaceOnce(twice, "<Button Id=\"8\" ButtonEvent", "<Button Id=\"7\" ButtonEvent");
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), twice));
    DeviceInfo empty;
    const DeviceInfo* identities[] = {nullptr, &empty};
    for (const DeviceInfo* missing : identities) {
        // A fresh ButtonListedTwice is recorded before each missing identity, so the check shows
        // the problem being replaced, not left over.
        ASSERT_FALSE(m->load(&id));
        ASSERT_EQ(m->loadProblem(), CQMXml::FileProblem::ButtonListedTwice);
        std::wstring detail;
        EXPECT_FALSE(m->load(missing));
        EXPECT_EQ(m->loadProblem(&detail), CQMXml::FileProblem::NoDeviceIdentity);
        EXPECT_EQ(detail, missing == nullptr ? L"no device identity" : L"an empty model name");
    }
}

TEST(CQMXmlMatchTest, CompareDeviceAttribute)
{
    struct Case {
        const wchar_t* attribute;
        const wchar_t* value;
        int result;
    } cases[] = {
        {L"", L"", 0},          {L"", L"VKA1", 0},     {L"VKA1", L"", -1},      {L"vka1", L"VKA1", 1},
        {L"VKA1", L"vka1", 1},  {L"VKA1,VKC1", L"VKC1", 1}, {L"VKA12", L"VKA", 1}, {L"VKA1", L"VKA12", -1},
        {L"VKB1", L"VKA1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQMXml::compareDeviceAttribute(c.attribute, c.value), c.result) << c.attribute << L"/" << c.value;
}

TEST_F(CQMXmlTest, TheBestScoringEntryIsChosenFirstOnTies)
{
    // Each entry marks itself by its NormalFunctionIds text.
    auto entry = [](const std::string& attrs, const std::string& mark) {
        // A minimal entry with one button. Its mark is its 1-based position, and the case's chosen
        // value names that mark.
        return "<Device " + attrs + "><Function><NormalFunctionIds>" + mark +
               "</NormalFunctionIds><WinLogonFunctionIds/><FnFunctionIds/></Function>"
               "<DeviceButton><Button Id=\"1\" ButtonEvent=\"0\"><NormalDefaultConfiguration/>"
               "<WinlogonDefaultConfiguration/><FnDefaultConfiguration/></Button></DeviceButton><ConfigurationUI>"
               "<Style><DeviceButton><Button Id=\"1\"/>"
               "</DeviceButton><Panel><FunctionInfo/><FunctionTile/><WorkEnvironment/></Panel><ActionButton>"
               "<OkButton/><CancelButton/><DefaultButton/></ActionButton></Style></ConfigurationUI></Device>";
    };
    struct Case {
        std::vector<std::string> attrs;
        DeviceInfo id;
        const char* chosen; // null: no entry
        const wchar_t* line;
    } cases[] = {
        {{"ModelName=\"vka1\""}, identity(L"VKA1"), "1", nullptr},
        {{"ModelName=\"VKA1\" BoardVersion=\"B1\"", "ModelName=\"VKA1\""}, identity(L"VKA1"), "2", nullptr},
        {{"ModelName=\"VKA1\"", "ModelName=\"VKA1\" BiosVersion=\"R2\"", "ModelName=\"VKA1\" BiosVersion=\"R2\""},
         identity(L"VKA1", L"", L"R2"), "2",
         L"CQMXml::isFindDevieConfiguration find out device configure count=3, maxMatchIndex=2 maxMatchCount=2"},
        {{"ModelName=\"VKA1\"", "ModelName=\"VKA1\" BiosVersion=\"\""}, identity(L"VKA1", L"", L"R2"), "1", nullptr},
        {{"ModelName=\"WSA2\"", "ModelName=\"VKA12,VKA13\""}, identity(L"VKA1"), "2",
         L"CQMXml::isFindDevieConfiguration success, matchIndex=2, modelName:VKA1 boardVersion: biosVersion: ecVersion:"},
        {{"ModelName=\"VKA1\" BoardVersion=\"B1\" ECVersion=\"E9\"", "ModelName=\"VKA1\""},
         identity(L"VKA1", L"B1", L"", L"E1"), "2", nullptr},
        {{"BoardVersion=\"B1\"", "ModelName=\"WSA2\""}, identity(L"VKA1", L"B1", L"R", L"E"), nullptr,
         L"CQMXml::isFindDevieConfiguration fail, not found device configuration, modelName:VKA1 boardVersion:B1 "
         L"biosVersion:R ecVersion:E"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        std::string xml = "<Quillmark><FunctionType><Function Id=\"1\"/></FunctionType>"
                          "<DeviceButtonShapeType><ButtonShape/></DeviceButtonShapeType>";
        int mark = 0;
        for (const std::string& a : c.attrs)
            xml += entry(a, std::to_string(++mark));
        xml += "</Quillmark>";
        LogMark log;
        // A load is expected to succeed only where the case names an entry.
        std::unique_ptr<CQMXml> m = load(xml, c.id, c.chosen != nullptr);
        if (c.chosen != nullptr) {
            EXPECT_EQ(m->m_normalFunctionIds, std::wstring(c.chosen, c.chosen + strlen(c.chosen))) << "case " << n;
        } else {
            EXPECT_TRUE(log.has(L"CQMXml::parseDevice fail, not found this device configuration in Quillmark.xml"));
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(log.has(c.line)) << "case " << n;
        }
    }
}

TEST(CQMXmlSampleTest, TheSampleServesEveryFamily)
{
    logPath();
    struct Case {
        const wchar_t* model;
        size_t buttons;
    } cases[] = {{L"VKA1", 6}, {L"VKC4", 5}, {L"WSA2", 4}};
    for (const Case& c : cases) {
        CQMXml m; // reads Quillmark.xml beside the test program
        DeviceInfo id = identity(c.model, L"B1", L"R1", L"E1");
        // Each family is checked for its button count, for two styles each with one layout slot
        // per button, and for non-empty tile and OK rectangles. Every default configuration must
        // name a function the file has.
        ASSERT_TRUE(m.load(&id)) << c.model;
        EXPECT_EQ(m.m_deviceButtons.size(), c.buttons) << c.model;
        ASSERT_EQ(m.m_styles.size(), 2u) << c.model;
        for (const auto& s : m.m_styles) {
            EXPECT_EQ(s->ButtonStyles.size(), c.buttons);
            for (const RECT* r : {&s->FunctionTile.Rect0, &s->FunctionTile.Rect90, &s->FunctionTile.Rect180,
                                  &s->FunctionTile.Rect270, &s->OkButton.Rect270})
                EXPECT_TRUE(r->right > r->left && r->bottom > r->top) << c.model << L" " << s->ScreenResolution;
        }
        for (const auto& b : m.m_deviceButtons)
            for (const DefaultConfiguration& d : b->DefaultConfigurations)
                EXPECT_NE(m.findFunction(d.FunctionId), nullptr) << c.model << L" button " << b->Id;
    }
    CQMXml m;
    DeviceInfo id = identity(L"VKA1");
    ASSERT_TRUE(m.load(&id));
    // Every function code once, and the default model lists all of them.
    ASSERT_EQ(m.m_functions.size(), 26u);
    // The functions stand in code order, so function n has code n, from 1 to 0x1A.
    for (DWORD code = 1; code <= 0x1A; ++code)
        EXPECT_EQ(m.m_functions[code - 1]->FunctionCode, code);
    EXPECT_EQ(parseFunctionIds(m.m_normalFunctionIds).size(), 26u);
    EXPECT_EQ(m.m_styles[0]->ScreenResolution, L"1920x1080");
    EXPECT_EQ(m.m_styles[1]->ScreenResolution, L"1280x800");
    // The fourth button is dedicated, so its EcAddress is read.
    EXPECT_EQ(m.m_deviceButtons[3]->Dedicated, 3);
    EXPECT_EQ(m.m_deviceButtons[3]->EcAddress, 0x35);
}
