/*
 * Draws the Style's fixed texts. loadData keeps raw pointers to the TextDescriptions and the
 * Style's text height, show only records the orientation, and onPaint draws each text into its
 * rectangle for that orientation. create and destory only log.
 */
#include "LayerText.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIData.h"
#include "WlGdi.h"

bool LayerText::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerText::loadData fail, NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    m_descriptions.clear();
    for (const auto& text : style->TextDescriptions)
        m_descriptions.push_back(text.get());
    m_textHeight = static_cast<int>(style->TextHeight);
    return true;
}

bool LayerText::create()
{
    gLog.log(L"LayerText::create");
    return true;
}

void LayerText::destory()
{
    gLog.log(L"LayerText::destory");
}

bool LayerText::show(int orientation)
{
    m_orientation = orientation;
    gLog.log(L"LayerText::show m_orientation:%d", m_orientation);
    return true;
}

void LayerText::onPaint(HDC dc)
{
    wl::Font font(CreateFontW(m_textHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"MS Shell Dlg 2"));
    wl::Selection selected(dc, font.get());
    // A transparent background lets the text sit on whatever the dialog has already painted.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColor());
    for (const TextDescription* d : m_descriptions) {
        const RECT* rects[] = {&d->Rect0, &d->Rect90, &d->Rect180, &d->Rect270};
        // An orientation outside 0..3 gives an empty rectangle.
        RECT rc = (m_orientation >= 0 && m_orientation <= 3) ? *rects[m_orientation] : RECT{};
        if (d->Content.empty())
            continue;
        RECT measured = rc;
        DrawTextW(dc, d->Content.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT);
        // Centres a band one text height high: a 60-pixel rectangle with text height 20 loses 20
        // pixels at the top and 20 at the bottom.
        int shrink = ((rc.bottom - rc.top) - m_textHeight) / 2;
        rc.top += shrink;
        rc.bottom -= shrink;
        DrawTextW(dc, d->Content.c_str(), -1, &rc, DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
}
