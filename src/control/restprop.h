// CRestorationPropertyPage: the filter's property page. Every control writes through
// IRestorationSettings at once; the filter's stream start and stop notifications, posted
// to the page's window, reload all controls.
//
// The page's members are spread over units by what they do: restprop.cpp (the object, its
// connection and message dispatch), restprop_build.cpp (filling the dialog's controls),
// restprop_input.cpp (acting on the user's input) and restprop_reload.cpp (showing the
// settings in force).
#pragma once

#include "control/notifications.h"
#include "control/restoration_settings_iface.h"
#include "proppage.h"

// Resources and control identifiers of the page's dialog.
enum : int {
    IDD_RESTORATION_PAGE = 106,
    IDS_RESTORATION_TITLE = 1,
    IDB_RESTORATION_PICTURE = 113,
    IDC_RULE = 1002,
    IDC_FRAME_SIZE = 1003,
    IDC_WINDOW = 1004,
    IDC_RESET_NOISEPRINT = 1006,
    IDC_OVERLAP = 1008,
    IDC_NOISE_OVERESTIMATION = 1009,
    IDC_ALPHA = 1010,
    IDC_GET_NOISEPRINT = 1013,
    IDC_KEEP_ONLY_NOISE = 1014,
    IDC_NOISE_OVERESTIMATION_LABEL = 1018,
    IDC_OVERLAP_LABEL = 1019,
    IDC_NOISEPRINT_STATUS = 1021,
    IDC_ALPHA_LABEL = 1022,
    IDC_ABOUT = 1033,
    IDC_BAND_FIRST = 1041,  // band k: slider 1040 + k, label 1065 + k
    IDC_BAND_LAST = 1065,
    IDC_BAND_LABEL_FIRST = 1066,
    IDC_CHANNELS = 1091,
    IDC_FILTER_NOTIFY = 32700,  // notifications from the filter carry this id
};

class CRestorationPropertyPage : public CBasePropertyPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    explicit CRestorationPropertyPage(LPUNKNOWN pUnk);
    ~CRestorationPropertyPage() override;

    void InitControls();
    void EnableActingControls(BOOL enable);

    void OnCommand(int id, int code);
    void OnScroll(UINT uMsg, HWND control);
    void ShowAbout();

    void UpdateControls(int id);
    void UpdateBandControls(int band, int id);
    int8_t SelectListEntries();
    void ApplyCaptureStates();
    void SetDbLabel(int id, float factor);

    IRestorationSettings* m_pSettings = nullptr;
};
