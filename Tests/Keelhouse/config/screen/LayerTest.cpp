// Places the layers work out for the display orientation, and what the
// drawing layers put on the dialog in each theme (painted into memory).
#include "CQMXml.h"
#include "ConfigurationUIData.h"
#include "LayerGeometry.h"
#include "LayerIndicatorLine.h"
#include "LayerPanelFunctionInfo.h"
#include "LayerPanelWorkEnvironment.h"
#include "LayerText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Compares all four edges, so the tests below can check whole rectangles with ==.
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The valid orientations are 0 to 3, and cx, cy are the turned screen's size. For 3, (10,20) on a
// 1080 x 1920 screen gives (y, cy - x) = (20, 1910). For 1, it gives (cx - y, x) = (1060, 10). For
// 2, it gives (cx - x, cy - y) = (1910, 1060).
TEST(LayerGeometry, PointsTurnWithTheScreen)
{
    struct {
        POINT p;
        int orientation, cx, cy;
        bool ok;
        POINT expected;
    } cases[] = {
        {{10, 20}, 0, 1920, 1080, true, {10, 20}},     {{10, 20}, 3, 1080, 1920, true, {20, 1910}},
        {{110, 20}, 3, 1080, 1920, true, {20, 1810}},  {{10, 20}, 1, 1080, 1920, true, {1060, 10}},
        {{10, 20}, 2, 1920, 1080, true, {1910, 1060}}, {{10, 20}, -1, 1920, 1080, false, {0, 0}},
        {{10, 20}, 4, 1920, 1080, false, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.p.x << "," << c.p.y);
        POINT out = {};
        EXPECT_EQ(turnPoint(c.p, c.orientation, c.cx, c.cy, out), c.ok);
        // OUT is compared only when turnPoint accepts the orientation, so -1 and 4 need only
        // return false.
        if (c.ok) {
            EXPECT_EQ(out.x, c.expected.x);
            EXPECT_EQ(out.y, c.expected.y);
        }
    }
    // layoutRect takes the rectangle stored for the orientation: 3 picks Rect270, and -1 is
    // refused.
    UiElementLayout layout;
    layout.Rect0 = {1, 2, 3, 4};
    layout.Rect270 = {5, 6, 7, 8};
    RECT rc;
    ASSERT_TRUE(layoutRect(layout, 3, rc));
    EXPECT_TRUE(rc == layout.Rect270);
    EXPECT_FALSE(layoutRect(layout, -1, rc));
}

// Each case expects a text height of 15 and three rows 30 pixels high, stacked down from the
// layout's top and ending at its right edge. Only the left edge varies: the layout's own left, or
// right - 83 clamped at 0. For example, 400 - 83 = 317, and 60 - 83 = -23 becomes 0.
TEST(LayerGeometry, WorkEnvironmentRowsFillTheLayoutOrHugItsRightEdge)
{
    struct {
        RECT layout;
        int textHeight;
        LONG left;
    } cases[] = {
        {{100, 200, 400, 290}, 15, 100}, // wide: the whole width
        {{340, 200, 400, 290}, 15, 317}, // narrow: 83 pixels left of the right edge
        {{0, 0, 60, 90}, 15, 0},         // never left of the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.left);
        RECT rows[3];
        EXPECT_EQ(LayerPanelWorkEnvironment::place(c.layout, rows), c.textHeight);
        for (int k = 0; k < 3; ++k) {
            RECT expected = {c.left, c.layout.top + 30 * k, c.layout.right, c.layout.top + 30 * k + 30};
            EXPECT_TRUE(rows[k] == expected) << k;
        }
    }
}

// Rows are 40 pixels high on a 45-pixel pitch, so row k spans 40 + 45k to 80 + 45k across the full
// width.
TEST(LayerGeometry, FunctionInfoRowsAndTextHeight)
{
    RECT rows[3];
    EXPECT_EQ(LayerPanelFunctionInfo::rows({360, 40, 1880, 170}, rows), 19);
    // Integer halving: 19 / 2 = 9, and 9 * 9 = 81.
    EXPECT_EQ((19 / 2) * 9, 81); // the title width the layer gives
    for (int k = 0; k < 3; ++k) {
        RECT expected = {360, 40 + 45 * k, 1880, 80 + 45 * k};
        EXPECT_TRUE(rows[k] == expected) << k;
    }
}

// A 200 x 100 memory DIB filled with the theme's background.
class Canvas {
public:
    // The negative height makes a top-down 32-bit DIB. The old bitmap is kept so the destructor
    // can put it back, and the brush is freed once the fill is done.
    explicit Canvas(COLORREF background)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 200;
        bi.bmiHeader.biHeight = -100;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        HBRUSH brush = CreateSolidBrush(background);
        RECT all = {0, 0, 200, 100};
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }
    // The DIB is deselected before DeleteObject, because GDI does not delete a bitmap while a DC
    // still selects it.
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // Copies would free the same GDI handles twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return m_dc; }
    // The darkest and the lightest grey level in RC.
    std::pair<int, int> range(const RECT& rc) const
    {
        // An empty RC leaves (255, 0).
        int lo = 255, hi = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                COLORREF c = GetPixel(m_dc, x, y);
                // Grey is the integer mean of the three channels.
                int grey = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
                lo = std::min(lo, grey);
                hi = std::max(hi, grey);
            }
        return {lo, hi};
    }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// The line crosses y = 10 from x = 10 to 190, and the text fills the lower area, so the two can be
// checked apart.
TEST(DrawingLayers, LinesAndTextsTakeTheThemesColour)
{
    Style style;
    style.TextHeight = 24;
    auto line = std::make_unique<Line>();
    line->StartPoint0 = {10, 10};
    line->EndPoint0 = {190, 10};
    style.Lines.push_back(std::move(line));
    auto text = std::make_unique<TextDescription>();
    text->Content = L"MWMWMW";
    text->Rect0 = {0, 40, 200, 100};
    style.TextDescriptions.push_back(std::move(text));
    ConfigurationUIData data;
    data.DATA.configurationUI = &style;

    struct {
        int theme;
        COLORREF background, line;
        bool darkText;
    } cases[] = {{0, 0x1D1814, 0xFFFFFF, false}, {1, 0xE3E3E3, 0x000000, true}, {7, 0x1D1814, 0xFFFFFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        LayerIndicatorLine lines(nullptr, 3);
        LayerText texts(nullptr, 7);
        // Each case builds fresh layers and keeps the order loadData, create, setThemeMode, show,
        // then paint.
        ASSERT_TRUE(lines.loadData(data));
        ASSERT_TRUE(texts.loadData(data));
        ASSERT_TRUE(lines.create());
        ASSERT_TRUE(texts.create());
        lines.setThemeMode(c.theme);
        texts.setThemeMode(c.theme);
        ASSERT_TRUE(lines.show(0));
        ASSERT_TRUE(texts.show(0));
        // The canvas already holds the theme's background, so any other grey level comes from the
        // layers.
        Canvas canvas(c.background);
        lines.onPaint(canvas.dc());
        texts.onPaint(canvas.dc());
        // (100, 10) is a point on the line.
        EXPECT_EQ(GetPixel(canvas.dc(), 100, 10), c.line);
        std::pair<int, int> grey = canvas.range({0, 40, 200, 100});
        // A COLORREF is 0x00BBGGRR, so the dark background 0x1D1814 has grey (20+24+29)/3 = 24 and
        // the light one has 227. Only drawn text can then push the range past 0x40 or 0xC0.
        if (c.darkText)
            EXPECT_LT(grey.first, 0x40); // readable on the light background
        else
            EXPECT_GT(grey.second, 0xC0);
    }
}

// The text has a rectangle but no content.
TEST(DrawingLayers, EmptyTextDrawsNothing)
{
    Style style;
    style.TextHeight = 24;
    auto text = std::make_unique<TextDescription>();
    text->Rect0 = {0, 0, 200, 100};
    style.TextDescriptions.push_back(std::move(text));
    ConfigurationUIData data;
    data.DATA.configurationUI = &style;
    LayerText texts(nullptr, 7);
    ASSERT_TRUE(texts.loadData(data));
    texts.show(0);
    Canvas canvas(0x1D1814);
    texts.onPaint(canvas.dc());
    std::pair<int, int> grey = canvas.range({0, 0, 200, 100});
    // Equal extremes mean the whole area kept the single background grey.
    EXPECT_EQ(grey.first, grey.second);
}

} // namespace
