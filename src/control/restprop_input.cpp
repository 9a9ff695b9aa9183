// Acting on the user's input: each button, list and slider writes through the settings
// interface at once and then refreshes what it affects.
#include <iterator>

#include "commctrl.h"
#include "control/restprop.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "rules/rule_table.h"
#include "signal/window_tables.h"

void CRestorationPropertyPage::OnCommand(int id, int code) {
    auto checked = [&](int box) -> uint8_t {
        return IsDlgButtonChecked(m_hwnd, box) == BST_CHECKED ? 1 : 0;
    };
    auto selection = [&](int list) {
        return static_cast<int>(SendDlgItemMessageW(m_hwnd, list, CB_GETCURSEL, 0, 0));
    };
    switch (id) {
        case IDC_FILTER_NOTIFY:
            UpdateControls(0);
            return;
        case IDC_GET_NOISEPRINT:
            m_pSettings->SetCaptureNoisePrint(checked(IDC_GET_NOISEPRINT));
            UpdateControls(0);
            return;
        case IDC_ABOUT:
            ShowAbout();
            UpdateControls(IDC_ABOUT);
            return;
        case IDC_KEEP_ONLY_NOISE:
            m_pSettings->SetKeepOnlyNoise(checked(IDC_KEEP_ONLY_NOISE));
            UpdateControls(IDC_KEEP_ONLY_NOISE);
            return;
        case IDC_RESET_NOISEPRINT:
            m_pSettings->ResetNoisePrint();
            UpdateControls(0);
            return;
        default:
            break;
    }
    // A list's entry is only looked up when one of its entries is selected.
    if (code == CBN_SELCHANGE && id == IDC_WINDOW) {
        int index = selection(IDC_WINDOW);
        if (const auto window = WindowTypeOf(index))
            m_pSettings->SetWindowType(static_cast<int8_t>(*window));
    } else if (code == CBN_SELCHANGE && id == IDC_RULE) {
        int index = selection(IDC_RULE);
        if (index >= 0 && index < RuleCount) {
            m_pSettings->SetRule(static_cast<int8_t>(index));
            EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), RuleOffersAlphaOnPage(index));
        }
    } else if (code == CBN_SELCHANGE && id == IDC_FRAME_SIZE) {
        int index = selection(IDC_FRAME_SIZE);
        if (index >= 0 && index < static_cast<int>(std::size(FrameSizes))) {
            m_pSettings->SetFrameSize(FrameSizes[index]);
            // The hop was computed for the old size; the overlap shown sets it again.
            auto overlap = SendDlgItemMessageW(m_hwnd, IDC_OVERLAP, TBM_GETPOS, 0, 0);
            m_pSettings->SetOverlap(static_cast<int8_t>(overlap));
        }
    }
    UpdateControls(id);
}

void CRestorationPropertyPage::OnScroll(UINT uMsg, HWND control) {
    const int id = GetDlgCtrlID(control);
    // Dragging sends a stream of notifications; each takes the thumb's current position.
    const int pos = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
    if (uMsg == WM_HSCROLL) {
        if (id == IDC_OVERLAP)
            m_pSettings->SetOverlap(static_cast<int8_t>(pos));
        else if (id == IDC_NOISE_OVERESTIMATION)
            m_pSettings->SetNoiseOverestimation(NoiseFactorFromPosition(pos));
    } else {
        if (id == IDC_ALPHA)
            m_pSettings->SetEmsrAlpha(AlphaFromPosition(pos));
        else if (id >= IDC_BAND_FIRST && id <= IDC_BAND_LAST)
            m_pSettings->SetBandOverestimation(static_cast<int8_t>(id - (IDC_BAND_FIRST - 1)),
                                               BandFactorFromPosition(pos));
    }
    UpdateControls(id);
}
