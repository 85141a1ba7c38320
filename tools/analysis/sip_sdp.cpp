/*
 * Recognises a SIP message by its start line, reads the few headers it needs, then reads the SDP
 * body line by line into audio media with a receiving address and port. parse_sip_sdp drives this:
 * the helpers work on string views into the caller's payload, and the message keeps its own
 * copies. add_message then merges an accepted message into a directory keyed by receiving
 * endpoint, which is how media from several messages of a call come together.
 */
#include "tools/analysis/sip_sdp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace g729::tools::analysis {

namespace {

constexpr std::size_t max_line = 1024;

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool equal_folded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The next line (without its CR LF or LF); false at the end.
bool next_line(std::string_view& rest, std::string_view& line)
{
    if (rest.empty()) return false;
    const std::size_t end = rest.find('\n');
    // With no newline left, end is npos and substr takes the whole remainder as the last line.
    line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

bool whole_number(std::string_view text, long low, long high, long& value)
{
    // Nine digits at most keeps the sum below 10^9, so it cannot overflow even a 32-bit long.
    // Signs and blanks fail the digit test.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

// Cuts the word off the caller's view, so repeated calls walk the fields: "audio 4000 RTP/AVP 18"
// gives "audio" and leaves " 4000 RTP/AVP 18". Past the end it returns an empty word, which the
// callers' checks reject.
std::string_view first_word(std::string_view& text)
{
    text = trim(text);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text = text.substr(end);
    return word;
}

// "IN IP4 192.0.2.1" or "IN IP6 2001:db8::1"; a multicast TTL suffix is cut off.
bool connection_address(std::string_view value, capture::ip_address& address)
{
    if (first_word(value) != "IN") return false;
    const std::string_view family = first_word(value);
    if (family != "IP4" && family != "IP6") return false;
    std::string_view text = first_word(value);
    text = text.substr(0, std::min(text.find('/'), text.size()));
    // The family must agree with the parsed address, so an IPv6 address under IP4 is refused.
    return capture::parse_address(std::string(text), address) && address.v6 == (family == "IP6");
}

// Gathers one m= section until the next m= line or the end of the body, since its c= and rtpmap
// lines follow the m= line.
struct media_draft {
    bool audio = false;
    long port = 0;
    bool has_address = false;
    capture::ip_address address;
    std::map<int, std::string> names;
};

void rtpmap(std::string_view value, media_draft& media)
{
    long type = 0;
    const std::string_view number = first_word(value);
    if (!whole_number(number, 0, 127, type) || media.names.size() >= max_rtpmaps_per_media) return;
    std::string_view encoding = first_word(value);
    // From "18 G729/8000" this keeps G729; clock rate and channel count are dropped.
    encoding = encoding.substr(0, std::min(encoding.find('/'), encoding.size()));
    if (encoding.empty() || encoding.size() > 32) return;
    std::string name;
    for (const char c : encoding) {
        // One character outside this set drops the whole entry, so stored names hold only letters,
        // digits, '-', '.' and '_'.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return;
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    media.names[static_cast<int>(type)] = name;
}

void finish_media(const media_draft& draft, bool session_has_address, const capture::ip_address& session_address,
                  sip_message& message)
{
    // Port 0 stands for a refused medium in SDP and also for an unreadable port here; either way
    // there is nowhere to receive.
    if (!draft.audio || draft.port == 0 || message.media.size() >= max_media_per_message) return;
    if (!draft.has_address && !session_has_address) return;
    sdp_media media;
    media.receiver.address = draft.has_address ? draft.address : session_address;
    media.receiver.port = static_cast<std::uint16_t>(draft.port);
    media.names = draft.names;
    message.media.push_back(std::move(media));
}

void parse_sdp(std::string_view body, sip_message& message)
{
    bool session_has_address = false;
    capture::ip_address session_address;
    media_draft media;
    bool in_media = false;
    std::string_view line;
    while (next_line(body, line)) {
        if (line.size() < 2 || line[1] != '=' || line.size() > max_line) continue;
        const char type = line[0];
        const std::string_view value = line.substr(2);
        if (type == 'm') {
            if (in_media) finish_media(media, session_has_address, session_address, message);
            media = media_draft{};
            in_media = true;
            std::string_view rest = value;
            media.audio = first_word(rest) == "audio";
            std::string_view port = first_word(rest);
            port = port.substr(0, std::min(port.find('/'), port.size()));
            // whole_number can leave a rejected value behind, such as 70000, so the port is set
            // back to 0 for finish_media to drop.
            if (!whole_number(port, 1, 65535, media.port)) media.port = 0;
            // Static payload types of the m= line are named by their number; only rtpmap adds names.
        } else if (type == 'c') {
            capture::ip_address address;
            if (!connection_address(value, address)) continue;
            // Before the first m= line a c= sets the default for the whole session; after it, the
            // current medium's own address.
            if (in_media) {
                media.address = address;
                media.has_address = true;
            } else {
                session_address = address;
                session_has_address = true;
            }
        } else if (type == 'a' && in_media && starts_with(value, "rtpmap:")) {
            rtpmap(value.substr(7), media);
        }
    }
    if (in_media) finish_media(media, session_has_address, session_address, message);
}

// Accepts a response such as "SIP/2.0 200 OK", or a request with an upper-case method of 1 to 16
// letters and " SIP/2.0" as its last 8 characters.
bool is_sip_start(std::string_view first)
{
    if (starts_with(first, "SIP/2.0 ")) return true;
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 16) return false;
    for (std::size_t i = 0; i < space; ++i) {
        if (!std::isupper(static_cast<unsigned char>(first[i]))) return false;
    }
    return first.size() > 8 && first.substr(first.size() - 8) == " SIP/2.0";
}

}  // namespace

bool parse_sip_sdp(const std::uint8_t* payload, std::size_t size, sip_message& message)
{
    message = sip_message{};
    if (payload == nullptr || size == 0 || size > max_sip_bytes) return false;
    std::string_view rest(reinterpret_cast<const char*>(payload), size);
    std::string_view line;
    if (!next_line(rest, line) || line.size() > max_line || !is_sip_start(line)) return false;
    bool sdp = false;
    long content_length = -1;
    // The blank line ends the headers and leaves rest at the body; without one, rest runs empty
    // and no media are found.
    while (next_line(rest, line) && !line.empty()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.size() > max_line) continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equal_folded(name, "Call-ID") || equal_folded(name, "i")) {
            message.call_id = std::string(value.substr(0, 256));
        } else if (equal_folded(name, "Content-Type") || equal_folded(name, "c")) {
            sdp = equal_folded(value.substr(0, std::min(value.find(';'), value.size())), "application/sdp");
        } else if (equal_folded(name, "Content-Length") || equal_folded(name, "l")) {
            // -1 means no usable length: the body then runs to the end of the datagram.
            if (!whole_number(value, 0, static_cast<long>(max_sip_bytes), content_length)) content_length = -1;
        }
    }
    if (!sdp || message.call_id.empty()) return false;
    std::string_view body = rest;
    // A length beyond the bytes present is ignored; a shorter one cuts off whatever trails the
    // body.
    if (content_length >= 0 && static_cast<std::size_t>(content_length) < body.size()) {
        body = body.substr(0, static_cast<std::size_t>(content_length));
    }
    parse_sdp(body, message);
    return !message.media.empty();
}

void add_message(sdp_directory& directory, const sip_message& message)
{
    for (const sdp_media& media : message.media) {
        const bool known = directory.by_receiver.count(media.receiver) != 0;
        // A full directory still updates receivers it knows and turns away new ones.
        if (!known && directory.by_receiver.size() >= max_directory_receivers) continue;
        sdp_media& entry = directory.by_receiver[media.receiver];
        entry.receiver = media.receiver;
        // A re-INVITE or an answer may name more; earlier names stay unless renamed.
        for (const auto& [type, name] : media.names) entry.names[type] = name;
        directory.call_of_receiver[media.receiver] = message.call_id;
    }
}

}  // namespace g729::tools::analysis
