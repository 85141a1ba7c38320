// Names of RTP's static audio payload types (RFC 3551, table 4).
#pragma once

namespace g729::tools::analysis {

// The encoding name of a static payload type; null for dynamic (96-127), unassigned or video ones.
[[nodiscard]] constexpr const char* static_payload_name(int type)
{
    switch (type) {
        case 0:
            return "PCMU";
        case 3:
            return "GSM";
        case 4:
            return "G723";
        case 5:
            return "DVI4";
        case 6:
            return "DVI4";
        case 7:
            return "LPC";
        case 8:
            return "PCMA";
        case 9:
            return "G722";
        case 10:
            return "L16";
        case 11:
            return "L16";
        case 12:
            return "QCELP";
        case 13:
            return "CN";
        case 14:
            return "MPA";
        case 15:
            return "G728";
        case 16:
            return "DVI4";
        case 17:
            return "DVI4";
        case 18:
            return "G729";
        default:
            return nullptr;
    }
}

}  // namespace g729::tools::analysis
