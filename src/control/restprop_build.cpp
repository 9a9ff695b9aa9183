// Filling the page's dialog: slider ranges, list entries and the first selections.
#include <cstdio>
#include <string>

#include "commctrl.h"
#include "control/page_text.h"
#include "control/restprop.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "rules/rule_table.h"
#include "signal/window_tables.h"

void CRestorationPropertyPage::InitControls() {
    auto configure = [&](int id, const SliderRange& r) {
        HWND slider = GetDlgItem(m_hwnd, id);
        SendMessageW(slider, TBM_SETRANGEMIN, FALSE, r.min);
        SendMessageW(slider, TBM_SETRANGEMAX, TRUE, r.max);
        SendMessageW(slider, TBM_SETTICFREQ, static_cast<WPARAM>(r.ticFrequency), 0);
        SendMessageW(slider, TBM_SETPAGESIZE, 0, r.pageSize);
    };
    configure(IDC_OVERLAP, OverlapSlider);
    configure(IDC_NOISE_OVERESTIMATION, NoiseSlider);
    configure(IDC_ALPHA, AlphaSlider);
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id) configure(id, BandSlider);

    auto add = [&](int list, const char* entry) {
        WString name = Widen(entry);
        SendDlgItemMessageW(m_hwnd, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    };
    for (int32_t size : FrameSizes) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", size);
        add(IDC_FRAME_SIZE, text);
    }
    for (const WindowTypeNames& window : WindowTypeList) add(IDC_WINDOW, window.label);
    for (const RuleEntry& rule : RuleTable) add(IDC_RULE, rule.label);

    if (!m_pSettings) {
        // A frame that activates the page before giving it an object: the lists are
        // filled but nothing is selected, and every control that would act is greyed
        // until an object arrives (OnConnect).
        EnableActingControls(FALSE);
        return;
    }
    const int8_t rule = SelectListEntries();
    EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), RuleOffersAlphaOnPage(rule));
}
