/*
 * Maps a controller number to a fixed English name through one switch, with no state and no
 * allocation.
 */
#include "smf/controller_names.h"

namespace mkmid::smf {

// The views refer to string literals, so a caller may keep one for the whole run.
std::string_view controllerName(int number) {
    switch (number) {
        case 0:
            return "bank select";
        case 1:
            return "modulation";
        case 2:
            return "breath";
        case 4:
            return "foot pedal";
        case 5:
            return "portamento time";
        case 6:
            return "data entry";
        case 7:
            return "volume";
        case 8:
            return "balance";
        case 10:
            return "pan";
        case 11:
            return "expression";
        // Controllers 32 to 63 carry the low seven bits of 0 to 31, so 32 pairs with 0 and 38 with
        // 6.
        case 32:
            return "bank select, fine";
        case 38:
            return "data entry, fine";
        case 65:
            return "portamento";
        case 66:
            return "sostenuto";
        case 67:
            return "soft pedal";
        case 71:
            return "resonance";
        case 72:
            return "release time";
        case 73:
            return "attack time";
        case 74:
            return "brightness";
        case 91:
            return "reverb";
        case 93:
            return "chorus";
        // Here the fine half has the lower number: 98 goes with 99, and 100 with 101.
        case 98:
            return "NRPN, fine";
        case 99:
            return "NRPN";
        case 100:
            return "RPN, fine";
        case 101:
            return "RPN";
        case 120:
            return "all sound off";
        case 121:
            return "reset all controllers";
        case 123:
            return "all notes off";
        // Numbers without a case, such as 3, 128 or -1, give an empty view.
        default:
            return "";
    }
}

}  // namespace mkmid::smf
