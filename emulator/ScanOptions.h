#pragma once

#include "EmulatorConfig.h"

#include <sane/sane.h>

#include <string>
#include <vector>

// The option set of one open handle: descriptors with real constraints, the current values and the rules
// for setting them. Built from the configuration when the handle is opened (dropped options are left out,
// the mode, source and resolution lists follow the configuration).
class ScanOptions {
public:
    explicit ScanOptions(const EmulatorConfig& config);
    ScanOptions(const ScanOptions&) = delete;
    ScanOptions& operator=(const ScanOptions&) = delete;

    int count() const { return int(m_options.size()); }
    const SANE_Option_Descriptor* descriptor(int index) const;
    SANE_Status control(int index, SANE_Action action, void* value, SANE_Int* info, std::string* logLine);

    const std::string& mode() const { return m_mode; }
    int resolution() const { return m_resolution; }
    const std::string& source() const { return m_source; }
    const std::string& paperSize() const { return m_paperSize; }
    // The scan frame in millimetres (top-left and bottom-right corners).
    double tlX() const { return SANE_UNFIX(m_tl[0]); }
    double tlY() const { return SANE_UNFIX(m_tl[1]); }
    double brX() const { return SANE_UNFIX(m_br[0]); }
    double brY() const { return SANE_UNFIX(m_br[1]); }

private:
    enum class Id {
        NumOptions,
        ModeGroup,
        Mode,
        Resolution,
        Source,
        GeometryGroup,
        PaperSize,
        TlX,
        TlY,
        BrX,
        BrY,
        EnhancementGroup,
        Brightness,
        Contrast,
        ColorRegister,
    };
    struct Option {
        Id id;
        SANE_Option_Descriptor desc;
    };

    struct StringList {
        std::vector<std::string> texts;
        std::vector<SANE_String_Const> pointers;
        void assign(const std::vector<std::string>& list);
        size_t maxSize() const;
    };

    void add(Id id, SANE_Option_Descriptor desc, const EmulatorConfig& config);
    SANE_Status getValue(const Option& option, void* value) const;
    SANE_Status setValue(const Option& option, void* value, SANE_Int* info, std::string* logLine);
    SANE_Status setFrame(Id id, SANE_Word word, SANE_Int* info, std::string* logLine);

    std::vector<Option> m_options;
    StringList m_modes, m_sources, m_paperSizes;
    std::vector<SANE_Word> m_resolutionList;
    SANE_Range m_xRange{}, m_yRange{}, m_levelRange{};

    std::string m_mode = "Color";
    int m_resolution = 200;
    std::string m_source = "Auto";
    std::string m_paperSize = "A4";
    SANE_Fixed m_tl[2] = {0, 0};
    SANE_Fixed m_br[2] = {SANE_FIX(210.0), SANE_FIX(297.0)};
    int m_brightness = 0;
    int m_contrast = 0;
    SANE_Bool m_colorRegister = SANE_FALSE;
};
