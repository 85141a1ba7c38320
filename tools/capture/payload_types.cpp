/*
 * Answers from the payload type number alone what a stream is called and which codec it carries,
 * and from codec and size how far a payload moves the timestamp. A caller passes the result of
 * codec_of to payload_units. The functions keep no state, and whatever they cannot tell comes back
 * as an empty entry, as other or as 0.
 */
#include "tools/capture/payload_types.h"

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

// RFC 3551 tables 4 and 5; the gaps are reserved or unassigned.
constexpr payload_type_info static_types[35] = {
    {"PCMU", 8000}, {nullptr, 0},   {nullptr, 0},    {"GSM", 8000},   {"G723", 8000},  {"DVI4", 8000},  {"DVI4", 16000},
    {"LPC", 8000},  {"PCMA", 8000}, {"G722", 8000},  {"L16", 44100},  {"L16", 44100},  {"QCELP", 8000}, {"CN", 8000},
    {"MPA", 90000}, {"G728", 8000}, {"DVI4", 11025}, {"DVI4", 22050}, {"G729", 8000},  {nullptr, 0},    {nullptr, 0},
    {nullptr, 0},   {nullptr, 0},   {nullptr, 0},    {nullptr, 0},    {"CelB", 90000}, {"JPEG", 90000}, {nullptr, 0},
    {"nv", 90000},  {nullptr, 0},   {nullptr, 0},    {"H261", 90000}, {"MPV", 90000},  {"MP2T", 90000}, {"H263", 90000},
};

constexpr std::size_t gsm_frame_bytes = 33;
constexpr std::int64_t gsm_frame_units = 160;

}  // namespace

payload_type_info static_payload_type(std::uint8_t type)
{
    // The table ends at 34, so types from 35 up get the same empty entry as its gaps.
    return type < sizeof static_types / sizeof static_types[0] ? static_types[type] : payload_type_info{};
}

const char* payload_type_name(std::uint8_t type)
{
    if (const payload_type_info info = static_payload_type(type); info.name != nullptr) return info.name;
    if (type >= 96 && type <= 127) return "dynamic";
    // 72-76 would be read as RTCP packet types 200-204 with the marker set.
    if (type >= 72 && type <= 76) return "reserved";
    return "unassigned";
}

payload_codec codec_of(std::uint8_t type, int g729_payload_type)
{
    // Tested first, so the caller's choice wins over the static numbers: given 0, type 0 is G.729
    // and not PCMU. A negative choice matches no type.
    if (type == g729_payload_type) return payload_codec::g729;
    switch (type) {
        case 0:
            return payload_codec::pcmu;
        case 8:
            return payload_codec::pcma;
        case 9:
            return payload_codec::g722;
        case 3:
            return payload_codec::gsm;
        default:
            return payload_codec::other;
    }
}

std::int64_t payload_units(payload_codec codec, std::size_t bytes)
{
    switch (codec) {
        case payload_codec::g729: {
            // 22 bytes are two speech frames and one SID frame, so 3 * 80 = 240 units; 15 bytes
            // fit no layout and give 0.
            const payload_layout layout = layout_of_payload(bytes);
            return layout.valid ? static_cast<std::int64_t>(layout.speech + (layout.sid ? 1 : 0)) * samples_per_frame
                                : 0;
        }
        case payload_codec::pcmu:
        case payload_codec::pcma:
        case payload_codec::g722:
            return static_cast<std::int64_t>(bytes);
        case payload_codec::gsm:
            // Only whole frames count: 66 bytes give 320 units, 40 bytes give 0.
            return bytes % gsm_frame_bytes == 0 ? static_cast<std::int64_t>(bytes / gsm_frame_bytes) * gsm_frame_units
                                                : 0;
        case payload_codec::other:
            return 0;
    }
    return 0;
}

}  // namespace g729::tools::capture
