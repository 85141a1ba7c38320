// Puts fragmented IPv4 datagrams back together, within fixed bounds of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "tools/capture/packet_layers.h"

namespace g729::tools::capture {

struct fragment_key {
    ip_address source;
    ip_address destination;
    std::uint16_t identification = 0;
    std::uint8_t protocol = 0;

    bool operator<(const fragment_key& other) const
    {
        return std::tie(source, destination, identification, protocol) <
               std::tie(other.source, other.destination, other.identification, other.protocol);
    }
};

struct pending_datagram {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> present;  // per byte of bytes
    std::size_t covered = 0;    // bytes present
    std::size_t total = 0;      // known once the last fragment came; 0 before
    std::size_t fragments = 0;
    std::uint64_t last_seen = 0;  // order of arrival, for evicting the stalest
};

struct ipv4_reassembler {
    std::map<fragment_key, pending_datagram> pending;
    std::uint64_t arrivals = 0;
    std::size_t reassembled = 0;  // datagrams completed
    std::size_t abandoned = 0;    // fragments that never became part of a whole datagram
};

// Datagrams waiting for their other pieces at once; the stalest is abandoned beyond this.
inline constexpr std::size_t max_pending_datagrams = 64;

// Takes one fragment. Returns true when it completes a datagram, whose payload then is in whole.
[[nodiscard]] bool add_fragment(ipv4_reassembler& table, const ipv4_fragment& fragment,
                                std::vector<std::uint8_t>& whole);
// Abandons whatever is still incomplete at the end of the capture.
void finish_reassembly(ipv4_reassembler& table);

}  // namespace g729::tools::capture
