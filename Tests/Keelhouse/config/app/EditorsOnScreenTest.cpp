// Every parameter editor inside the real configuration screen, over the
// sample device configuration, for every device and every layout the screen
// of this run can show (its resolution, upright and turned over): each
// control of the editor lies whole on the screen and beside the info items,
// never over them; and the whole screen, laid out for the screen's shape
// whatever orientation the display reports. Screenshots of each editor go
// to build/artifacts.
#include "CTunewellDlg.h"
#include "ConfigurationUIBase.h"
#include "DisplayOrientation.h"
#include "HvnFunctionInfoControl0002Customize.h"
#include "HvnFunctionInfoRadioControl.h"
#include "HvnFunctionInfoSettingsControl.h"
#include "LayerDeviceButton.h"
#include "LayerPanelFunctionInfo.h"
#include "LayerPanelFunctionTile.h"
#include "QMVersion.h"
#include "CQMXml.h"
#include "TunewellGlobals.h"
#include "WlGdi.h"

#include "ConfigTestSupport.h"
#include "MainDialogRun.h"
#include "MainDialogSupport.h"
#include "ScreenDriving.h"
#include "PaintProbe.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace cfg_test;

namespace {

DWORD gOrientation = 0;

bool orientationOfTest(DWORD& o)
{
    o = gOrientation;
    return true;
}

// The editor controls (ids from 0x2200) anywhere below the dialog: the
// visible ones, or all of them, hidden ones laid out as well.
std::vector<HWND> editorControls(HWND dialog, bool visibleOnly)
{
    struct Walk {
        bool visibleOnly;
        std::vector<HWND> found;
    } walk{visibleOnly, {}};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            int id = GetDlgCtrlID(child);
            if (id >= 0x2200 && id < 0x2300 && (!w->visibleOnly || IsWindowVisible(child)))
                w->found.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.found;
}

std::wstring textOf(HWND h)
{
    // The control belongs to the UI thread: SendMessage, never a search by text.
    wchar_t text[64] = {};
    SendMessageW(h, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    return text;
}

bool inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

std::string str(const RECT& r)
{
    char b[64];
    std::snprintf(b, sizeof b, "(%ld,%ld,%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return b;
}

// The editors with controls of their own; the others only fill the items.
bool hasControls(HvnFunctionInfoControlBase* editor)
{
    return dynamic_cast<HvnFunctionInfoRadioControl*>(editor) ||
           dynamic_cast<HvnFunctionInfoSettingsControl*>(editor) ||
           dynamic_cast<HvnFunctionInfoControl0002Customize*>(editor);
}

struct Finding {
    DWORD code;
    std::wstring control;
    std::string problem;
};

class EditorsOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearAssignments();
        setExeFolderPath();
        setWmiOSVersionQueryForTest(&windows11Version);
        setDisplayOrientationQueryForTest(&orientationOfTest);
        CQMXml::getInstance().m_installPath = kh_test::binDir();
    }
    void TearDown() override
    {
        setWmiOSVersionQueryForTest(nullptr);
        setDisplayOrientationQueryForTest(nullptr);
        cfg_test::closeReadyEvent();
        clearAssignments();
    }
};

} // namespace

TEST_F(EditorsOnScreen, EveryControlOfEveryEditorLiesWholeOnTheScreenBesideTheItems)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const RECT screen = {0, 0, cx, cy};
    const bool portrait = cx < cy;
    // One device of each of the sample's families.
    const wchar_t* models[] = {L"QM-T10", L"VKC1", L"WSA1"};
    for (const wchar_t* model : models) {
        for (DWORD orientation : {portrait ? 1u : 0u, portrait ? 3u : 2u}) {
            SCOPED_TRACE(testing::Message() << kh_test::utf8(model) << " " << cx << "x" << cy << " orientation "
                                            << orientation);
            ASSERT_TRUE(cfg_test::writeServiceValues(model, true));
            gOrientation = orientation;
            // Screenshots of the first device as the tablet is usually held.
            const bool shoot = model == models[0] && orientation < 2;
            gNcPaintHideCount = 2;
            cfg_test::openReadyEvent();
            std::vector<Finding> findings;
            std::vector<DWORD> shown;
            bool opened = false;
            CTunewellDlg dlg;
            auto drive = [&] {
                if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
                    return;
                HWND h = dlg.hwnd();
                PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
                opened = kh_test::waitFor([&] { return IsWindowVisible(h) != FALSE; }, 10000);
                auto* info = layerOf<LayerPanelFunctionInfo>(dlg);
                HvnDeviceButtonIcon* button = deviceButton(dlg, 1);
                if (!opened || !info || !button)
                    return;
                RECT items[3];
                for (int k = 0; k < 3; ++k)
                    GetWindowRect(info->item(k).hwnd(), &items[k]);
                auto check = [&](DWORD code, HWND c) {
                    RECT r;
                    GetWindowRect(c, &r);
                    std::wstring name = textOf(c);
                    if (!inside(r, screen))
                        findings.push_back({code, name, "off the screen " + str(r)});
                    HWND parent = GetParent(c);
                    for (int k = 0; k < 3; ++k) {
                        RECT common;
                        bool onItem = parent == info->item(k).hwnd();
                        if (onItem && !inside(r, items[k]))
                            findings.push_back({code, name, "leaves its item " + str(r)});
                        if (!onItem && IntersectRect(&common, &r, &items[k]))
                            findings.push_back({code, name, "over an info item " + str(r)});
                    }
                };
                for (int k = 0; k < 3; ++k)
                    if (!inside(items[k], screen))
                        findings.push_back({0, L"info item", "off the screen " + str(items[k])});
                // Every editor's controls as laid out, shown or not.
                for (HWND c : editorControls(h, false))
                    check(0, c);
                for (HvnFunctionInfoControlBase* editor : info->editors()) {
                    DWORD code = editor->functionCode();
                    HWND tile = tileOf(dlg, code);
                    if (!tile || !hasControls(editor))
                        continue;
                    click(button->hwnd());
                    click(tile);
                    if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == code; }, 5000))
                        continue; // a tile the button cannot take
                    // The click's handling has ended once the UI thread answers.
                    SendMessageW(h, WM_NULL, 0, 0);
                    std::vector<HWND> controls = editorControls(h, true);
                    if (controls.empty()) {
                        findings.push_back({code, L"", "no control shown"});
                        continue;
                    }
                    shown.push_back(code);
                    for (HWND c : controls)
                        check(code, c);
                    if (shoot) {
                        onUiThread([&] {
                            RedrawWindow(h, nullptr, nullptr,
                                         RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                        });
                        // What the picture shows: the buttons' fill inside their left end.
                        for (HWND c : controls) {
                            if (GetParent(c) != h)
                                continue;
                            RECT r;
                            GetWindowRect(c, &r);
                            if (!kh_test::waitFor(
                                    [&] {
                                        return static_cast<bool>(kh_test::colourNear(
                                            screenPixelOnUi(r.left + 6, (r.top + r.bottom) / 2), 0x333333, 8));
                                    },
                                    5000))
                                findings.push_back({code, textOf(c), "not painted at " + str(r)});
                        }
                        wchar_t name[64];
                        std::swprintf(name, 64, L"\\editor-0x%02lX-%dx%d.png", code, cx, cy);
                        bool saved = false;
                        onUiThread([&] {
                            wl::GdiplusSession gdiplus;
                            gdiplus.start();
                            saved = wl::saveScreenPng(screen, (cfg_test::artifactsDir() + name).c_str());
                        });
                        if (!saved)
                            findings.push_back({code, name, "screenshot not saved"});
                    }
                }
            };
            runMainDialog(dlg, drive);
            cfg_test::closeReadyEvent();

            EXPECT_TRUE(opened);
            for (const Finding& f : findings)
                ADD_FAILURE() << "code 0x" << std::hex << f.code << " " << kh_test::utf8(f.control.c_str()) << ": "
                              << f.problem;
            // Every editor with controls of its own that the device's tiles
            // offer (the network switches' tiles cannot be chosen).
            std::vector<DWORD> expected;
            for (DWORD code : {0x02u, 0x04u, 0x05u, 0x07u, 0x0Bu, 0x0Cu, 0x0Du, 0x11u, 0x14u, 0x1Au})
                if (std::wstring(model) == L"QM-T10")
                    expected.push_back(code);
            if (!expected.empty())
                EXPECT_EQ(shown, expected);
            else
                EXPECT_GE(shown.size(), 5u);
        }
    }
}

// Whatever orientation the display reports, the screen is laid out for the
// screen's shape (Wine, like a panel whose native mode is portrait, reports 0
// on a portrait screen): every control of the screen and of every editor
// lies whole on it, and the tiles are not cut. A report that fits the shape
// is kept; the two that do not still turn the picture opposite ways.
// Screenshots of the screen as reported 0 go to build/artifacts.
TEST_F(EditorsOnScreen, TheScreenTakesTheScreensShapeWhateverOrientationIsReported)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const RECT screen = {0, 0, cx, cy};
    const bool portrait = cx < cy;
    const wchar_t* models[] = {L"QM-T10", L"VKC1", L"WSA1"};
    for (const wchar_t* model : models) {
        SCOPED_TRACE(testing::Message() << kh_test::utf8(model) << " " << cx << "x" << cy);
        ASSERT_TRUE(cfg_test::writeServiceValues(model, true));
        gOrientation = 0;
        gNcPaintHideCount = 2;
        cfg_test::openReadyEvent();
        std::vector<std::string> findings;
        int laidOut[4] = {-1, -1, -1, -1};
        bool opened = false;
        CTunewellDlg dlg;
        auto drive = [&] {
            // A loaded machine can hold a fresh prefix's start for long.
            if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 90000)) {
                findings.push_back("the screen was not created within 90 s");
                return;
            }
            HWND h = dlg.hwnd();
            PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
            opened = kh_test::waitFor([&] { return IsWindowVisible(h) != FALSE; }, 30000);
            if (!opened) {
                findings.push_back("the screen was not shown within 30 s of the tray click");
                return;
            }
            for (DWORD reported : {0u, 1u, 2u, 3u}) {
                const std::string at = "reported " + std::to_string(reported) + ": ";
                gOrientation = reported;
                // A turn while shown: laid out again before the call returns.
                SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy));
                laidOut[reported] = dlg.configurationUI()->getOrientation();
                // The screen's own controls, shown ones.
                for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    RECT r;
                    GetWindowRect(c, &r);
                    if (IsWindowVisible(c) && !inside(r, screen))
                        findings.push_back(at + "control " + std::to_string(GetDlgCtrlID(c)) + " \"" +
                                           kh_test::utf8(textOf(c).c_str()) + "\" off the screen " + str(r));
                }
                // Every editor's controls as laid out, shown or not.
                for (HWND c : editorControls(h, false)) {
                    RECT r;
                    GetWindowRect(c, &r);
                    if (!inside(r, screen))
                        findings.push_back(at + "editor control " + kh_test::utf8(textOf(c).c_str()) +
                                           " off the screen " + str(r));
                }
                // The tiles side by side within the screen (below it only
                // when the panel scrolls).
                if (auto* tiles = layerOf<LayerPanelFunctionTile>(dlg)) {
                    HvnFunctionTilePanel& panel = tiles->getTileDlg().panel();
                    for (const auto& tile : panel.tiles(panel.getCurrentSet())) {
                        RECT r;
                        GetWindowRect(tile->hwnd(), &r);
                        if (r.left < 0 || r.right > cx)
                            findings.push_back(at + "tile " + kh_test::utf8(tile->getCaption().c_str()) + " cut " +
                                               str(r));
                    }
                }
                if (reported == 0 && model == models[0]) {
                    wchar_t name[64];
                    std::swprintf(name, 64, L"\\screen-reported-0-%dx%d.png", cx, cy);
                    bool saved = false;
                    onUiThread([&] {
                        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                        wl::GdiplusSession gdiplus;
                        gdiplus.start();
                        saved = wl::saveScreenPng(screen, (cfg_test::artifactsDir() + name).c_str());
                    });
                    if (!saved)
                        findings.push_back(at + "screenshot not saved");
                }
            }
        };
        runMainDialog(dlg, drive, 180000);
        cfg_test::closeReadyEvent();

        for (const std::string& f : findings)
            ADD_FAILURE() << f;
        ASSERT_TRUE(opened);
        // Laid out for the shape: the portrait turns are 1 and 3.
        for (int reported = 0; reported < 4; ++reported) {
            SCOPED_TRACE(testing::Message() << "reported " << reported);
            EXPECT_EQ(laidOut[reported] % 2 == 1, portrait) << "laid out for " << laidOut[reported];
            if ((reported % 2 == 1) == portrait) {
                EXPECT_EQ(laidOut[reported], reported);
            }
        }
        // The two reports that do not fit the shape turn it opposite ways.
        EXPECT_NE(laidOut[portrait ? 0 : 1], laidOut[portrait ? 2 : 3]);
    }
}
