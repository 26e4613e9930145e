/*
 * Builds the list of SANE options for one handle and keeps their current values. The constructor
 * fills the string, resolution and range tables first and then adds descriptors that point into
 * them, so those tables must stay unchanged afterwards. A front end reaches an option by its
 * position in the list; control checks the request and passes it to getValue or setValue, and
 * setValue leaves the frame corners to setFrame. Values that are numerically out of reach are
 * moved to an allowed one and reported as inexact, while unknown strings and bad booleans are
 * refused. Paper size and frame are tied together: choosing a paper sets the corners, and moving a
 * corner turns the paper back to user_define.
 */
#include "ScanOptions.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Sizes are in millimetres, portrait. A width of 0 marks the entry that has no size of its own.
struct PaperSize {
    const char* name;
    double width;
    double height;
};

// "user_define" keeps the frame as set; every other entry sets the frame to that paper at the origin.
const PaperSize kPaperSizes[] = {
    {"user_define", 0, 0}, {"business_card", 54, 90}, {"Check", 80, 170}, {"A4", 210, 297}, {"A5", 148, 210},
    {"A6", 105, 148},      {"Letter", 215.9, 279.4},  {"B5", 176, 250},   {"B6", 125, 176},
};

// Upper limits for the frame corners, in millimetres. Every paper in the table above fits inside
// them, so choosing one needs no clamping; a larger paper added there would need a larger bed.
constexpr double kBedWidth = 216.0;
constexpr double kBedHeight = 356.0;

// The lengths are compared first because std::equal reads as many characters from b as a has. The
// unsigned char parameters keep tolower defined for bytes above 127.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Shows the readable value and the raw fixed-point word side by side for the log: 210 mm gives
// "210.000 (13762560)", since the word counts 1/65536 mm.
std::string millimetres(SANE_Fixed word) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%d)", SANE_UNFIX(word), int(word));
    return text;
}

// A heading only: it has no value, so its size and capabilities are zero and control refuses both
// reading and setting it.
SANE_Option_Descriptor groupDescriptor(const char* title) {
    SANE_Option_Descriptor desc{};
    desc.name = "";
    desc.title = title;
    desc.desc = "";
    desc.type = SANE_TYPE_GROUP;
    desc.cap = 0;
    desc.size = 0;
    desc.constraint_type = SANE_CONSTRAINT_NONE;
    return desc;
}

// Starts every option as one settable word without a constraint. String options must replace the
// size afterwards, or getValue would cut their text to the length of a word.
SANE_Option_Descriptor valueDescriptor(const char* name, const char* title, const char* description,
                                       SANE_Value_Type type, SANE_Unit unit) {
    SANE_Option_Descriptor desc{};
    desc.name = name;
    desc.title = title;
    desc.desc = description;
    desc.type = type;
    desc.unit = unit;
    desc.size = sizeof(SANE_Word);
    desc.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    desc.constraint_type = SANE_CONSTRAINT_NONE;
    return desc;
}

} // namespace

// All texts are copied before the first c_str() is taken, because a growing vector may move its
// strings and leave earlier pointers dangling. The closing null is how SANE marks the end of a
// string list.
void ScanOptions::StringList::assign(const std::vector<std::string>& list) {
    texts = list;
    pointers.clear();
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
}

// Longest text plus its terminator: for "Color" and "Gray" the result is 6. An empty list gives 1,
// so there is room for a terminator in any case.
size_t ScanOptions::StringList::maxSize() const {
    size_t size = 1;
    for (const std::string& text : texts)
        size = std::max(size, text.size() + 1);
    return size;
}

// The configuration must offer at least one mode, one resolution and one source, since front() is
// taken of each list below. The order of the add calls is the order in which a front end sees the
// options, and the option count has to come first because SANE reserves index 0 for it.
ScanOptions::ScanOptions(const EmulatorConfig& config) {
    m_modes.assign(config.modes);
    m_sources.assign(config.sources);
    std::vector<std::string> papers;
    for (const PaperSize& paper : kPaperSizes)
        papers.push_back(paper.name);
    m_paperSizes.assign(papers);
    // A SANE word list starts with its own length: resolutions 100, 200 and 300 are stored as 3,
    // 100, 200, 300. Code that searches the list must therefore begin at index 1.
    m_resolutionList.push_back(SANE_Word(config.resolutions.size()));
    for (int dpi : config.resolutions)
        m_resolutionList.push_back(dpi);
    // The third number is the step. Lengths have 0, meaning any value in the range will do; the
    // brightness and contrast levels move in whole steps of 1.
    m_xRange = {SANE_FIX(0.0), SANE_FIX(kBedWidth), 0};
    m_yRange = {SANE_FIX(0.0), SANE_FIX(kBedHeight), 0};
    m_levelRange = {-100, 100, 1};

    // Defaults: colour if offered, 200 dpi or the nearest listed, the first source of the list.
    m_mode = std::find(config.modes.begin(), config.modes.end(), "Color") != config.modes.end()
                 ? "Color"
                 : config.modes.front();
    m_resolution = config.resolutions.front();
    // The strict comparison keeps the earlier entry on a tie: with 100 and 300 on offer both are
    // 100 away from 200, and the one listed first stays.
    for (int dpi : config.resolutions) {
        if (std::abs(dpi - 200) < std::abs(m_resolution - 200))
            m_resolution = dpi;
    }
    m_source = config.sources.front();

    SANE_Option_Descriptor count = valueDescriptor(SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS,
                                                   SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT, SANE_UNIT_NONE);
    // Without the soft-select capability control turns away any attempt to set the count.
    count.cap = SANE_CAP_SOFT_DETECT;
    add(Id::NumOptions, count, config);

    add(Id::ModeGroup, groupDescriptor("Scan Mode"), config);
    SANE_Option_Descriptor mode = valueDescriptor(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE,
                                                  SANE_DESC_SCAN_MODE, SANE_TYPE_STRING, SANE_UNIT_NONE);
    mode.size = SANE_Int(m_modes.maxSize());
    mode.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    // The descriptor stores the address of the pointer array, not a copy, so m_modes must not be
    // reassigned once this is set. The same holds for the other lists and ranges below.
    mode.constraint.string_list = m_modes.pointers.data();
    add(Id::Mode, mode, config);

    SANE_Option_Descriptor resolution =
        valueDescriptor(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION, SANE_DESC_SCAN_RESOLUTION,
                        SANE_TYPE_INT, SANE_UNIT_DPI);
    resolution.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution.constraint.word_list = m_resolutionList.data();
    add(Id::Resolution, resolution, config);

    SANE_Option_Descriptor source = valueDescriptor(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE,
                                                    SANE_DESC_SCAN_SOURCE, SANE_TYPE_STRING, SANE_UNIT_NONE);
    source.size = SANE_Int(m_sources.maxSize());
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = m_sources.pointers.data();
    add(Id::Source, source, config);

    add(Id::GeometryGroup, groupDescriptor("Geometry"), config);
    SANE_Option_Descriptor paper =
        valueDescriptor("paper-size", "Paper size",
                        "Sets the scan area to a paper size; user_define keeps the "
                        "area set with the geometry options.",
                        SANE_TYPE_STRING, SANE_UNIT_NONE);
    paper.size = SANE_Int(m_paperSizes.maxSize());
    paper.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    paper.constraint.string_list = m_paperSizes.pointers.data();
    add(Id::PaperSize, paper, config);

    // The two x corners share one range and the two y corners the other. Nothing here keeps the
    // top-left corner above and to the left of the bottom-right one; a crossed frame can be set
    // and is refused only when a scan starts.
    const struct {
        Id id;
        const char* name;
        const char* title;
        const char* description;
        const SANE_Range* range;
    } corners[] = {
        {Id::TlX, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &m_xRange},
        {Id::TlY, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &m_yRange},
        {Id::BrX, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &m_xRange},
        {Id::BrY, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &m_yRange},
    };
    for (const auto& corner : corners) {
        SANE_Option_Descriptor desc =
            valueDescriptor(corner.name, corner.title, corner.description, SANE_TYPE_FIXED, SANE_UNIT_MM);
        desc.constraint_type = SANE_CONSTRAINT_RANGE;
        desc.constraint.range = corner.range;
        add(corner.id, desc, config);
    }

    add(Id::EnhancementGroup, groupDescriptor("Enhancement"), config);
    SANE_Option_Descriptor brightness = valueDescriptor(SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS,
                                                        SANE_DESC_BRIGHTNESS, SANE_TYPE_INT, SANE_UNIT_NONE);
    brightness.constraint_type = SANE_CONSTRAINT_RANGE;
    brightness.constraint.range = &m_levelRange;
    add(Id::Brightness, brightness, config);
    SANE_Option_Descriptor contrast = valueDescriptor(SANE_NAME_CONTRAST, SANE_TITLE_CONTRAST,
                                                      SANE_DESC_CONTRAST, SANE_TYPE_INT, SANE_UNIT_NONE);
    contrast.constraint_type = SANE_CONSTRAINT_RANGE;
    contrast.constraint.range = &m_levelRange;
    add(Id::Contrast, contrast, config);
    // Needs no constraint entry, as setValue itself accepts only the two SANE boolean values.
    add(Id::ColorRegister,
        valueDescriptor("color-register", "Colour registration",
                        "Aligns the colour channels of the sensor line by line.", SANE_TYPE_BOOL,
                        SANE_UNIT_NONE),
        config);
}

// A dropped option takes no place in the list, so the ones after it move up by one; indices must
// not be assumed to match the order of Id. Group headings and the option count cannot be dropped.
// Names are lowered before the lookup, so the configured sets have to hold lower-case names.
void ScanOptions::add(Id id, SANE_Option_Descriptor desc, const EmulatorConfig& config) {
    if (desc.type != SANE_TYPE_GROUP && id != Id::NumOptions &&
        config.droppedOptions.count(lowered(desc.name)))
        return;
    // Only the published constraint goes away. setValue still checks against the device's own
    // lists and ranges, so a front end can send a value it was not told about and see how it is
    // answered.
    if (desc.type != SANE_TYPE_GROUP && config.unconstrainedOptions.count(lowered(desc.name)))
        desc.constraint_type = SANE_CONSTRAINT_NONE;
    m_options.push_back({id, desc});
}

// The returned pointer stays valid as long as this object lives, because options are added only in
// the constructor. An index outside the list gives null, which is how a front end can find the
// end.
const SANE_Option_Descriptor* ScanOptions::descriptor(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return &m_options[size_t(index)].desc;
}

// Clears info first, so a refused request reports no flags. For a set action logLine must not be
// null, since setValue writes through it.
SANE_Status ScanOptions::control(int index, SANE_Action action, void* value, SANE_Int* info,
                                 std::string* logLine) {
    if (info)
        *info = 0;
    if (index < 0 || index >= count() || !value)
        return SANE_STATUS_INVAL;
    const Option& option = m_options[size_t(index)];
    if (option.desc.type == SANE_TYPE_GROUP)
        return SANE_STATUS_INVAL;
    switch (action) {
    case SANE_ACTION_GET_VALUE:
        return getValue(option, value);
    case SANE_ACTION_SET_VALUE:
        if (!SANE_OPTION_IS_SETTABLE(option.desc.cap))
            return SANE_STATUS_INVAL;
        return setValue(option, value, info, logLine);
    // No descriptor built here has the automatic capability, so this request falls through to
    // INVAL.
    case SANE_ACTION_SET_AUTO:
        break;
    }
    return SANE_STATUS_INVAL;
}

// The caller's buffer must hold desc.size bytes: one word for numbers, the longest list entry plus
// terminator for strings.
SANE_Status ScanOptions::getValue(const Option& option, void* value) const {
    auto* word = static_cast<SANE_Word*>(value);
    auto copyString = [&](const std::string& text) {
        // Clearing the whole buffer and copying at most size - 1 bytes leaves the text terminated
        // whatever its length.
        std::memset(value, 0, size_t(option.desc.size));
        std::memcpy(value, text.c_str(), std::min(text.size(), size_t(option.desc.size) - 1));
        return SANE_STATUS_GOOD;
    };
    switch (option.id) {
    case Id::NumOptions:
        *word = count();
        return SANE_STATUS_GOOD;
    case Id::Mode:
        return copyString(m_mode);
    case Id::Resolution:
        *word = m_resolution;
        return SANE_STATUS_GOOD;
    case Id::Source:
        return copyString(m_source);
    case Id::PaperSize:
        return copyString(m_paperSize);
    case Id::TlX:
        *word = m_tl[0];
        return SANE_STATUS_GOOD;
    case Id::TlY:
        *word = m_tl[1];
        return SANE_STATUS_GOOD;
    case Id::BrX:
        *word = m_br[0];
        return SANE_STATUS_GOOD;
    case Id::BrY:
        *word = m_br[1];
        return SANE_STATUS_GOOD;
    case Id::Brightness:
        *word = m_brightness;
        return SANE_STATUS_GOOD;
    case Id::Contrast:
        *word = m_contrast;
        return SANE_STATUS_GOOD;
    case Id::ColorRegister:
        *word = m_colorRegister;
        return SANE_STATUS_GOOD;
    // Groups never get here through control; they are listed so that the switch names every Id.
    case Id::ModeGroup:
    case Id::GeometryGroup:
    case Id::EnhancementGroup:
        break;
    }
    return SANE_STATUS_INVAL;
}

// Collects the reload and inexact flags in a local and hands them out only at the end, so an early
// INVAL return leaves info at the 0 that control wrote. In those refused cases the stored value is
// unchanged too.
SANE_Status ScanOptions::setValue(const Option& option, void* value, SANE_Int* info, std::string* logLine) {
    const std::string name = option.desc.name;
    SANE_Int flags = 0;
    SANE_Status status = SANE_STATUS_GOOD;

    if (option.desc.type == SANE_TYPE_STRING) {
        // Read at most the descriptor's size: the caller's buffer need not be terminated within it.
        const char* raw = static_cast<const char*>(value);
        const std::string text(raw, strnlen(raw, size_t(option.desc.size)));
        *logLine = "set " + name + "=" + text;
        // The paper list serves as the fallback, so a new string option needs its own branch here
        // and in the assignment below.
        const StringList& list = option.id == Id::Mode     ? m_modes
                                 : option.id == Id::Source ? m_sources
                                                           : m_paperSizes;
        // Letter case is ignored, but the list's own spelling is what gets stored: "color" sent by
        // the caller becomes "Color" if that is the listed form. Later comparisons can thus rely
        // on the listed spelling.
        auto match = std::find_if(list.texts.begin(), list.texts.end(),
                                  [&](const std::string& entry) { return sameText(entry, text); });
        if (match == list.texts.end()) {
            *logLine += " -> INVAL";
            return SANE_STATUS_INVAL;
        }
        if (option.id == Id::Mode) {
            m_mode = *match;
            flags |= SANE_INFO_RELOAD_PARAMS;
        } else if (option.id == Id::Source) {
            m_source = *match;
        } else {
            m_paperSize = *match;
            for (const PaperSize& paper : kPaperSizes) {
                // user_define has a width of 0 and passes by without touching the corners.
                // Choosing A4 puts the top-left corner at 0, 0 and the bottom-right one at 210,
                // 297.
                if (m_paperSize == paper.name && paper.width > 0) {
                    m_tl[0] = m_tl[1] = 0;
                    m_br[0] = SANE_FIX(paper.width);
                    m_br[1] = SANE_FIX(paper.height);
                    // The corners changed behind the front end's back, so it must read the options
                    // again as well as the scan parameters.
                    flags |= SANE_INFO_RELOAD_PARAMS | SANE_INFO_RELOAD_OPTIONS;
                }
            }
        }
    } else {
        // Only a word option's buffer is known to hold a whole word; a string may be shorter than one.
        const SANE_Word word = *static_cast<const SANE_Word*>(value);
        switch (option.id) {
        case Id::Resolution: {
            *logLine = "set " + name + "=" + std::to_string(word);
            // A resolution the device lacks becomes the nearest one it has.
            SANE_Word nearest = m_resolutionList[1];
            // With 100, 200 and 300 listed, a request for 240 ends at 200, and an even 250 also
            // stays at 200 because only a strictly smaller distance replaces the choice. The
            // differences are taken in long long since two far-apart words could overflow an int.
            for (size_t i = 1; i < m_resolutionList.size(); ++i) {
                if (std::llabs(static_cast<long long>(m_resolutionList[i]) - word) <
                    std::llabs(static_cast<long long>(nearest) - word))
                    nearest = m_resolutionList[i];
            }
            if (nearest != word) {
                flags |= SANE_INFO_INEXACT;
                *logLine += " -> INEXACT " + std::to_string(nearest);
            }
            m_resolution = nearest;
            flags |= SANE_INFO_RELOAD_PARAMS;
            break;
        }
        case Id::TlX:
        case Id::TlY:
        case Id::BrX:
        case Id::BrY:
            // Passes the local flags, so setFrame can write to them without a null test even when
            // the caller gave no info pointer.
            status = setFrame(option.id, word, &flags, logLine);
            break;
        case Id::Brightness:
        case Id::Contrast: {
            *logLine = "set " + name + "=" + std::to_string(word);
            // A level of 150 is stored as 100 and flagged inexact; the request still succeeds.
            const int clamped = std::clamp(int(word), m_levelRange.min, m_levelRange.max);
            if (clamped != word) {
                flags |= SANE_INFO_INEXACT;
                *logLine += " -> INEXACT " + std::to_string(clamped);
            }
            (option.id == Id::Brightness ? m_brightness : m_contrast) = clamped;
            break;
        }
        case Id::ColorRegister:
            *logLine = "set " + name + "=" + std::to_string(word);
            if (word != SANE_FALSE && word != SANE_TRUE) {
                *logLine += " -> INVAL";
                return SANE_STATUS_INVAL;
            }
            m_colorRegister = word;
            break;
        // Catches a word option that has no case here. The log line stays empty then, so the entry
        // point writes its generic one.
        default:
            return SANE_STATUS_INVAL;
        }
    }
    if (info)
        *info = flags;
    return status;
}

// The info pointer must be valid here, and flags are added to it rather than assigned. The corner
// is always accepted, if need be after moving it to the edge of the bed: 300 mm for br-x becomes
// 216.
SANE_Status ScanOptions::setFrame(Id id, SANE_Word word, SANE_Int* info, std::string* logLine) {
    const SANE_Range& range = (id == Id::TlX || id == Id::BrX) ? m_xRange : m_yRange;
    const char* name = id == Id::TlX ? "tl-x" : id == Id::TlY ? "tl-y" : id == Id::BrX ? "br-x" : "br-y";
    *logLine = std::string("set ") + name + "=" + millimetres(word);
    const SANE_Word clamped = std::clamp(word, range.min, range.max);
    if (clamped != word) {
        *info |= SANE_INFO_INEXACT;
        *logLine += " -> INEXACT " + millimetres(clamped);
    }
    SANE_Fixed& target = id == Id::TlX   ? m_tl[0]
                         : id == Id::TlY ? m_tl[1]
                         : id == Id::BrX ? m_br[0]
                                         : m_br[1];
    // Compared after clamping, so asking for 300 mm when the corner already sits at 216 does not
    // count as a change.
    const bool changed = target != clamped;
    target = clamped;
    *info |= SANE_INFO_RELOAD_PARAMS;
    // An area changed by hand is no longer one of the paper sizes; restating the same corner keeps it.
    if (changed && m_paperSize != "user_define") {
        // The front end still shows the old paper name, which is why the options have to be
        // reloaded.
        m_paperSize = "user_define";
        *info |= SANE_INFO_RELOAD_OPTIONS;
    }
    return SANE_STATUS_GOOD;
}
