// One restoration filter created from a module, with the interfaces the program drives:
// IRestorationSettings for every setting (as the property page sets them) and
// IPersistStream for the saved settings record.
#pragma once

#include <string>

#include "common/filter_options.h"
#include "control/restoration_settings_iface.h"
#include "graph/module_host.h"

struct IPersistStream;

class RestorationFilter {
public:
    explicit RestorationFilter(FilterModule& module);  // CliError(2) on failure
    ~RestorationFilter();
    RestorationFilter(RestorationFilter&& other) noexcept;
    RestorationFilter(const RestorationFilter&) = delete;
    RestorationFilter& operator=(const RestorationFilter&) = delete;

    IUnknown* Unknown() const { return m_unknown; }
    IRestorationSettings* Settings() const { return m_settings; }

    // Sets the preset's values, loads --settings, then sets each option given, in the
    // page's order of calls.
    void Apply(const FilterOptions& options);
    // The filter's persisted settings record.
    std::string SaveSettings();
    void LoadSettings(const std::string& record, const std::string& name);

    bool NoisePrintPresent(int32_t* frameSize = nullptr);

private:
    void Check(HRESULT hr, const char* what);
    void SetValues(const FilterOptions& options);     // the values given, not the file
    void CheckRecordValues(const std::string& name);  // ProcessingError naming the value

    IUnknown* m_unknown = nullptr;
    IRestorationSettings* m_settings = nullptr;
    IPersistStream* m_persist = nullptr;
};
