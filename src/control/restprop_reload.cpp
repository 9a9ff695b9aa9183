// Showing the settings in force: after a change only what it affects, on a stream's start
// or stop and after a reset everything.
#include <cstdio>
#include <iterator>

#include "commctrl.h"
#include "control/page_text.h"
#include "control/restprop.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "print/noise_print.h"
#include "rules/rule_table.h"

namespace {

// 1065 - 1041 + 1 = 25. The same number is the distance from a band's slider to its label, so the
// identifiers must stay contiguous.
constexpr int BandCount = IDC_BAND_LAST - IDC_BAND_FIRST + 1;
static_assert(BandCount == BarkBandCount, "one slider per band of the noise print");

// A size that is not in the list (the filter stores any size in range) shows the last
// entry.
int FrameSizeIndex(int32_t frameSize) {
    constexpr int count = static_cast<int>(std::size(FrameSizes));
    // The last entry needs no comparison, because a match there and no match at all give the same
    // index.
    for (int i = 0; i < count - 1; ++i)
        if (FrameSizes[i] == frameSize) return i;
    return count - 1;
}

}  // namespace

// Needs a connected settings object, which both callers check first. Returns the rule so that
// InitControls can decide the alpha slider's state without reading it again.
int8_t CRestorationPropertyPage::SelectListEntries() {
    int8_t rule = 0, window = 0;
    int32_t frameSize = 0;
    m_pSettings->GetRule(&rule);
    m_pSettings->GetWindowType(&window);
    m_pSettings->GetFrameSize(&frameSize);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so showing a setting does not write it back to the
    // filter. A rule or window type with no list entry leaves the list without a selection.
    SendDlgItemMessageW(m_hwnd, IDC_RULE, CB_SETCURSEL, static_cast<WPARAM>(rule), 0);
    SendDlgItemMessageW(m_hwnd, IDC_WINDOW, CB_SETCURSEL, static_cast<WPARAM>(window), 0);
    SendDlgItemMessageW(m_hwnd, IDC_FRAME_SIZE, CB_SETCURSEL,
                        static_cast<WPARAM>(FrameSizeIndex(frameSize)), 0);
    return rule;
}

void CRestorationPropertyPage::SetDbLabel(int id, float factor) {
    char text[32];
    // FormatDb keeps two significant digits: 6.02 dB becomes "6", then "6.", and is shown as
    // "6.0".
    FormatDb(FactorToDb(factor), text, sizeof text);
    SetDlgItemTextW(m_hwnd, id, Widen(text).c_str());
}

void CRestorationPropertyPage::ApplyCaptureStates() {
    uint8_t capture = 0;
    int8_t rule = 0;
    m_pSettings->GetCaptureNoisePrint(&capture);
    m_pSettings->GetRule(&rule);
    for (int id : {IDC_RULE, IDC_KEEP_ONLY_NOISE, IDC_NOISE_OVERESTIMATION, IDC_RESET_NOISEPRINT})
        EnableWindow(GetDlgItem(m_hwnd, id), !capture);
    // The alpha slider depends on two conditions, capture being off and the rule using it, so it
    // cannot join the loop above.
    EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), !capture && RuleOffersAlphaOnPage(rule));
}

void CRestorationPropertyPage::UpdateControls(int id) {
    // The object and the dialog may arrive in either order. Whichever comes second triggers the
    // full reload, and calls made before that do nothing.
    if (!m_pSettings || !m_hwnd) return;
    // From here on, 0 means reload everything.
    if (id == IDC_FILTER_NOTIFY) id = 0;
    char text[32];
    auto setPos = [&](int slider, int pos) {
        SendDlgItemMessageW(m_hwnd, slider, TBM_SETPOS, TRUE, pos);
    };
    // The label helpers hand the value they read back to the caller, so a full reload can place
    // the slider from the same reading.
    auto overlapLabel = [&](int8_t* overlap) {
        m_pSettings->GetOverlap(overlap);
        std::snprintf(text, sizeof text, "%d %%", *overlap);
        SetDlgItemTextW(m_hwnd, IDC_OVERLAP_LABEL, Widen(text).c_str());
    };
    auto noiseLabel = [&](float* factor) {
        m_pSettings->GetNoiseOverestimation(factor);
        SetDbLabel(IDC_NOISE_OVERESTIMATION_LABEL, *factor);
    };
    auto alphaLabel = [&](float* alpha) {
        m_pSettings->GetEmsrAlpha(alpha);
        FormatDecimal(*alpha, 4, text, sizeof text);
        SetDlgItemTextW(m_hwnd, IDC_ALPHA_LABEL, Widen(text).c_str());
    };
    auto keepBox = [&] {
        uint8_t keep = 0;
        m_pSettings->GetKeepOnlyNoise(&keep);
        CheckDlgButton(m_hwnd, IDC_KEEP_ONLY_NOISE, keep ? BST_CHECKED : BST_UNCHECKED);
    };

    // After a single change only the label or state is refreshed; the thumb is left where the user
    // put it. Identifiers without a branch, such as the lists and the About button, need nothing
    // more and just return.
    if (id != 0) {
        int8_t overlap;
        float value;
        if (id == IDC_OVERLAP)
            overlapLabel(&overlap);
        else if (id == IDC_NOISE_OVERESTIMATION)
            noiseLabel(&value);
        else if (id == IDC_ALPHA)
            alphaLabel(&value);
        else if (id >= IDC_BAND_FIRST && id <= IDC_BAND_LAST)
            UpdateBandControls(id - (IDC_BAND_FIRST - 1), id);
        else if (id == IDC_GET_NOISEPRINT)
            ApplyCaptureStates();
        else if (id == IDC_KEEP_ONLY_NOISE)
            keepBox();
        return;
    }

    SelectListEntries();

    int8_t overlap = 0;
    // The percentage is derived from the hop: a frame of 4096 with a hop of 1024 gives 3072 * 100
    // / 4096 = 75.
    overlapLabel(&overlap);
    setPos(IDC_OVERLAP, overlap);

    float noise = 1.0f;
    noiseLabel(&noise);
    setPos(IDC_NOISE_OVERESTIMATION, NoisePositionFromFactor(noise));

    float alpha = 0.0f;
    alphaLabel(&alpha);
    setPos(IDC_ALPHA, AlphaPositionFromSetting(alpha));

    // Passing 0 as the identifier makes each band move its slider as well as rewrite its label.
    for (int band = 1; band <= BandCount; ++band) UpdateBandControls(band, 0);

    uint8_t capture = 0;
    m_pSettings->GetCaptureNoisePrint(&capture);
    CheckDlgButton(m_hwnd, IDC_GET_NOISEPRINT, capture ? BST_CHECKED : BST_UNCHECKED);
    ApplyCaptureStates();

    keepBox();

    uint8_t streaming = 0;
    m_pSettings->GetStreaming(&streaming);
    // This must follow ApplyCaptureStates: the reset button is in both lists, and the later call,
    // based on streaming, settles its state. The start and stop notifications bring the page back
    // here, which locks and unlocks these controls.
    for (int c : {IDC_FRAME_SIZE, IDC_OVERLAP, IDC_RESET_NOISEPRINT, IDC_GET_NOISEPRINT})
        EnableWindow(GetDlgItem(m_hwnd, c), !streaming);

    uint8_t present = 0;
    int32_t printSize = 0;
    m_pSettings->GetNoisePrintInfo(&present, &printSize);
    // The number is the frame size the print was captured with, which may differ from the size now
    // selected.
    if (present)
        std::snprintf(text, sizeof text, "Present (%d)", printSize);
    else
        std::snprintf(text, sizeof text, "Not present");
    SetDlgItemTextW(m_hwnd, IDC_NOISEPRINT_STATUS, Widen(text).c_str());

    // The channel label describes the running (or last) stream, so it only changes
    // while one runs.
    if (streaming) {
        uint8_t stereo = 0;
        m_pSettings->GetStereo(&stereo);
        SetDlgItemTextW(m_hwnd, IDC_CHANNELS, stereo ? WSTR("Stereo") : WSTR("Mono"));
    }
}

// Band counts from 1. A nonzero id is the slider the user just moved, so only its label changes;
// with 0 the slider is worked out from the band and moved too. Band 3, for example, has slider
// 1040 + 3 = 1043 and label 1043 + 25 = 1068.
void CRestorationPropertyPage::UpdateBandControls(int band, int id) {
    float factor = 1.0f;
    m_pSettings->GetBandOverestimation(band, &factor);
    int control = id;
    if (id == 0) {
        control = IDC_BAND_FIRST - 1 + band;
        SendDlgItemMessageW(m_hwnd, control, TBM_SETPOS, TRUE, BandPositionFromFactor(factor));
    }
    // Each band's label sits BandCount ids after its slider.
    if (GetDlgItem(m_hwnd, control)) SetDbLabel(control + BandCount, factor);
}
