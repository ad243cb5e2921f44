// Touch device records and the discovery of the device to switch, over the
// device console stand-in's table read as the device tree.
#include "DevconTable.h"
#include "FileSecurity.h"
#include "StandinTools.h"
#include "TableDeviceTree.h"
#include "TouchSwitchUtil.h"

#include <gtest/gtest.h>

using touch_test::TableDeviceTree;
using touch_test::ToolFolder;

namespace {

typedef std::vector<std::wstring> Strings;

// parseHardwareIdItem splits hwid into its prefix and its items in place.
HardwareIdItem item(const std::wstring& hwid)
{
    HardwareIdItem h;
    h.hwid = hwid;
    parseHardwareIdItem(h);
    return h;
}

TouchDevice deviceWith(const Strings& ids)
{
    TouchDevice d;
    for (const std::wstring& id : ids)
        d.HardwareIds.push_back(item(id));
    return d;
}

// A device table in a folder with the device console beside it.
class Discovery : public ::testing::Test {
protected:
    // devcon runs with the service's token; Wine makes file security up.
    void SetUp() override
    {
        // Points the discovery at the tool folder and installs simulated file security. TearDown
        // undoes both in the opposite order.
        TouchSwitchUtil::setFolderForTest(tools.path());
        setFileSecurityPortForTest(&security);
    }
    void TearDown() override
    {
        setFileSecurityPortForTest(nullptr);
        TouchSwitchUtil::setFolderForTest(L"");
    }

    void table(const std::string& text) { tools.write(L"devcon.devices.txt", text); }
    std::vector<devcontable::Device> devices()
    {
        return devcontable::parse(devcontable::readFile(tools.file(L"devcon.devices.txt")));
    }

    // Declaration order matters: tree is initialised from tools.file(...), and members are built
    // in the order they are declared, so tools must stay above tree.
    SimulatedFileSecurity security; // every file as an administrator installed it
    ToolFolder tools{L"devcon.exe"};
    TableDeviceTree tree{tools.file(L"devcon.devices.txt")};
};

} // namespace

// The prefix is everything before the last backslash, and the rest splits at '&'. "A\B\C&D" gives
// prefix "A\B". A doubled "&&" yields an empty item, a trailing '&' adds none, and an id without a
// backslash has an empty prefix.
TEST(TouchRecords, HardwareIdsComeApartIntoPrefixAndItems)
{
    struct Case {
        std::wstring hwid, prefix;
        Strings items;
    };
    const Case cases[] = {
        {L"ACPI\\VEN_X&DEV_Y", L"ACPI", {L"VEN_X", L"DEV_Y"}},
        {L"A\\B\\C&D", L"A\\B", {L"C", L"D"}},
        {L"VID_1&&PID_2&", L"", {L"VID_1", L"", L"PID_2"}},
        {L"", L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.hwid));
        HardwareIdItem h = item(c.hwid);
        EXPECT_EQ(h.prefix, c.prefix);
        EXPECT_EQ(h.items, c.items);
    }
    // An empty id ends the list; nothing past 2048 characters is read.
    const wchar_t buffer[] = L"HID\\A\0HID\\B\0\0HID\\C\0";
    // The buffer holds HID\A, HID\B, an empty id, then HID\C. Parsing stops at the empty id, so
    // two items come back.
    std::vector<HardwareIdItem> ids = parseHardwareIds(buffer, sizeof buffer / sizeof buffer[0]);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1].hwid, L"HID\\B");
    std::wstring longId(3000, L'X');
    longId.push_back(L'\0');
    // The over-long id is not cut down to 2048 characters; the whole list comes back empty.
    EXPECT_TRUE(parseHardwareIds(longId.c_str(), longId.size()).empty());

    TouchDevice d = deviceWith({L"USB_X", L"HID\\AB", L"HID\\CD", L"LONGER_WITHOUT_SLASH"});
    // HID\AB and HID\CD are both six characters long, so the first one wins. LONGER_WITHOUT_SLASH
    // is longer but has no backslash, so it only counts when no id has one, as with AB and ABC,
    // where the longest is taken.
    EXPECT_EQ(getDevconHwid(d), L"HID\\AB") << "an id with a backslash first, the first of equal length";
    EXPECT_EQ(getDevconHwid(deviceWith({L"AB", L"ABC"})), L"ABC");
    // The match is a case-insensitive substring test, and an empty needle is found in any text.
    EXPECT_TRUE(containsIgnoreCase(L"HID\\Vid_1234", L"VID_12"));
    EXPECT_TRUE(containsIgnoreCase(L"x", L""));
    EXPECT_EQ(keywordsItemsToString({L"a", L"b"}), L"[a, b]");
    EXPECT_EQ(keywordsItemsToString({}), L"[]");
}

// Each keyword of a group must match a different item of the id. Two keywords inside one item fail
// the group, and an empty keyword fails it too. The first group that matches fixes KeywordsItems,
// and among matching ids the longest becomes HwidForCtl. With no match both stay empty.
TEST(TouchRecords, KeywordGroupsPickTheItemsAndTheLongestMatchingId)
{
    struct Case {
        const char* what;
        KeywordGroups groups;
        Strings ids;
        Strings keywordsItems;
        std::wstring hwidForCtl;
    };
    const Case cases[] = {
        {"every keyword in its own item", {{L"VID_1234", L"PID_5678"}}, {L"HID\\VID_1234&PID_5678&Col02"},
         {L"VID_1234", L"PID_5678"}, L"HID\\VID_1234&PID_5678&Col02"},
        {"two keywords in one item count once", {{L"VID_1234", L"PID_5678"}}, {L"HID\\VID_1234PID_5678&Col01"}, {},
         L""},
        {"the first matching group wins", {{L"col"}, {L"vid"}}, {L"HID\\VID_1&COL02"}, {L"COL02"},
         L"HID\\VID_1&COL02"},
        {"an empty keyword never matches but counts", {{L"VID_1", L""}}, {L"HID\\VID_1&X"}, {}, L""},
        {"the longer id wins", {{L"VID_1234", L"PID_5678"}},
         {L"HID\\VID_1234&PID_5678&REV_0001&Col02", L"HID\\VID_1234&PID_5678&Col02"}, {L"VID_1234", L"PID_5678"},
         L"HID\\VID_1234&PID_5678&REV_0001&Col02"},
        {"no group", {}, {L"HID\\VID_1"}, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchDevice d = deviceWith(c.ids);
        fillKeywordsItems(d, c.groups);
        EXPECT_EQ(d.KeywordsItems, c.keywordsItems);
        EXPECT_EQ(d.HwidForCtl.hwid, c.hwidForCtl);
    }
}

TEST(TouchRecords, SameItemsAreDroppedAndTheClosestCandidateWins)
{
    TouchDevice a, b, c, e;
    a.KeywordsItems = {L"A", L"B"};
    b.KeywordsItems = {L"B", L"A"};
    c.KeywordsItems = {L"A", L"B"};
    // The comparison of KeywordsItems ignores order: a, b and c all hold A and B, so only a is
    // kept, followed by e with its empty items.
    std::vector<TouchDevice> kept = removeSameHwidItemsTouchDevices({a, b, c, e});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].KeywordsItems, a.KeywordsItems);
    EXPECT_TRUE(kept[1].KeywordsItems.empty());
    EXPECT_EQ(removeSameHwidItemsTouchDevices({e, e}).size(), 1u) << "two failed matchings count as the same";
    // Each item on one side pairs with at most one on the other, so the two x's count twice and y
    // finds no partner: 2.
    EXPECT_EQ(countCommonItems({L"x", L"x", L"y"}, {L"x", L"x", L"X"}), 2u);

    // Candidates are scored by the items they share with base's HwidForCtl, in any order. USB\NONE
    // scores 0, and both VID_1/PID_2 ids score 2, so the earlier one is chosen. An empty candidate
    // list returns false.
    TouchDevice base;
    base.HwidForCtl = item(L"HID\\VID_1&PID_2&COL01");
    std::vector<TouchDevice> candidates(3);
    candidates[0].HwidForCtl = item(L"USB\\NONE");
    candidates[1].HwidForCtl = item(L"USB\\VID_1&PID_2");
    candidates[2].HwidForCtl = item(L"USB\\PID_2&VID_1&REV");
    TouchDevice chosen;
    ASSERT_TRUE(TouchSwitchUtil::findClosestTouchInterfaceDevice(base, candidates, chosen));
    EXPECT_EQ(chosen.HwidForCtl.hwid, L"USB\\VID_1&PID_2") << "scores 0, 2, 2: the first best";
    EXPECT_FALSE(TouchSwitchUtil::findClosestTouchInterfaceDevice(base, {}, chosen));
}

TEST_F(Discovery, TheDeviceToSwitchFollowsEnumeratorClassAndKeywords)
{
    // Table rows are ids separated by ';', then '=' and a state, then '|'-separated attributes.
    const std::string touch = "HID\\VID_1234&PID_5678&Col02=running\r\n";
    // The configured id comes back as configured.
    const std::wstring configured = L"hid\\vid_1234&pid_5678&col02";
    const std::string mouseGuid = "{4D36E96F-E325-11CE-BFC1-08002BE10318}";
    struct Case {
        const char* what;
        std::string table;
        std::wstring expected;
    };
    const Case cases[] = {
        {"the related device of another enumerator",
         touch + "USB\\VID_1234&PID_5678&REV_0100=running\r\nHID\\VID_1234&PID_5678&Col01=running\r\n",
         L"USB\\VID_1234&PID_5678&REV_0100"},
        {"its longest matching id",
         touch + "USB\\VID_1234&PID_5678;USB\\VID_1234&PID_5678&REV_0100&MI_00=running\r\n",
         L"USB\\VID_1234&PID_5678&REV_0100&MI_00"},
        {"the one of the touch device's class",
         touch + "USB\\VID_1234&PID_5678&MI_01=running|guid=" + mouseGuid +
             "\r\nI2C\\VID_1234&PID_5678=running\r\n",
         L"I2C\\VID_1234&PID_5678"},
        {"the closest when no class matches",
         touch + "USB\\VID_1234&PID_5678&MI_01=running|guid=" + mouseGuid + "\r\nI2C\\VID_1234&PID_5678&Col02=running|guid=" +
             mouseGuid + "\r\n",
         L"I2C\\VID_1234&PID_5678&Col02"},
        {"no related device: the configured id", touch + "USB\\VID_9999&PID_5678=running\r\n",
         configured},
        {"related devices all of its enumerator: the configured id",
         touch + "HID\\VID_1234&PID_5678&Col01=running\r\n", configured},
        {"a related device not present is no candidate",
         touch + "USB\\VID_1234&PID_5678&REV_0100=running|present=0\r\n", configured},
        {"a chosen device that matches no group", touch + "USB\\VID_1234PID_5678=running\r\n", L""},
        {"no touch device", "USB\\VID_1234&PID_5678=running\r\n", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is rewritten for each case, and the tree rereads it at the next listing.
        table(c.table);
        EXPECT_EQ(TouchSwitchUtil::findTouchInterfaceDevice(configured, {{L"VID_1234", L"PID_5678"}}),
                  c.expected);
    }
    EXPECT_TRUE(tools.calls(L"devcon").empty()) << "a present touch device needs no device console";
}

// The touch id only on devices that are not present: the disabled HID-class
// devices of other enumerators are enabled for one more search and disabled
// again afterwards.
TEST_F(Discovery, HiddenTouchDeviceIsFoundBehindADisabledParentThatIsDisabledAgain)
{
    table("HID\\VID_1234&PID_5678&Col02=running|present=0|desc=stale\r\n"
          "HID\\VID_1234&PID_5678&Col02=running|parent=ACPI\\PNP0C50|desc=live\r\n"
          "ACPI\\PNP0C50=disabled\r\n"
          "USB\\VID_1234&PID_5678&REV_0100=running|parent=ACPI\\PNP0C50\r\n"
          "HID\\MOUSE=disabled\r\n");
    // The live touch row hangs under a disabled ACPI parent, so the first search finds only the
    // stale row. The USB row shares that parent but is running, so only the parent needs enabling.
    std::vector<TouchDevice> found = TouchSwitchUtil::smartFindTouchDevices(L"HID\\VID_1234&PID_5678&Col02");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].DeviceDesc, L"live");
    std::vector<devcontable::Device> after = devices();
    // after[2] is the ACPI parent and after[4] is HID\MOUSE. The table keeps its rows in order, so
    // the indices follow the rows as written.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[2].state, "disabled") << "the parent is disabled again";
    EXPECT_EQ(after[4].state, "disabled") << "a device of the HID enumerator is never touched";
    std::vector<std::string> verbs;
    for (auto& call : tools.calls(L"devcon")) {
        verbs.push_back(call["verb"] + " " + call["id"]);
        EXPECT_EQ(call["extra"], "0") << "the id reaches the device console as one argument";
    }
    EXPECT_EQ(verbs, (std::vector<std::string>{"status ACPI\\PNP0C50", "enable ACPI\\PNP0C50",
                                               "disable ACPI\\PNP0C50"}));

    // With nothing to enable every touch device is used.
    table("HID\\VID_1234&PID_5678&Col02=running|present=0|desc=a\r\n"
          "HID\\VID_1234&PID_5678&Col02=running|present=0|desc=b\r\n");
    // No row is disabled, so no devcon call happens, and both non-present touch rows are returned.
    EXPECT_EQ(TouchSwitchUtil::smartFindTouchDevices(L"HID\\VID_1234&PID_5678&Col02").size(), 2u);
}

TEST_F(Discovery, AnUnreadableTreeGivesNoDevices)
{
    table("HID\\VID_1234&PID_5678&Col02=running\r\n");
    // With the listing failing, both the plain search and the interface search return empty
    // results instead of using the configured id.
    tree.failWith(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(TouchSwitchUtil::findTouchDevices(L"HID\\VID_1234&PID_5678&Col02", false).empty());
    EXPECT_EQ(TouchSwitchUtil::findTouchInterfaceDevice(L"HID\\VID_1234&PID_5678&Col02", {{L"VID"}}), L"");
}

// SetupAPI's registry properties answer under Wine where the device-property
// calls do not: the real tree lists devices with readable hardware ids.
TEST(RealDeviceTree, ListsPresentDevicesWithTheirHardwareIds)
{
    std::vector<DeviceProperties> devices;
    DWORD error = 0;
    // No TableDeviceTree is alive in this test, so deviceTree() answers from the system, asked
    // only for present devices.
    ASSERT_TRUE(deviceTree().listDevices(true, devices, error)) << error;
    size_t withIds = 0;
    for (const DeviceProperties& d : devices) {
        // A device counts only when its ids were read without error and at least one id parses out
        // of the multi-string.
        if (d.hardwareIdsError == 0 && !parseHardwareIds(d.hardwareIds.data(), d.hardwareIds.size()).empty())
            ++withIds;
        // Wine does not answer the enumerator property; the instance id gives it.
        EXPECT_EQ(d.enumeratorError, 0u);
        EXPECT_FALSE(d.enumerator.empty());
    }
    EXPECT_GT(withIds, 0u) << devices.size() << " devices";
}
