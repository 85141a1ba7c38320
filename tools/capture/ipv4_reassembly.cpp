/*
 * Collects the pieces of IPv4 datagrams in a table keyed by addresses, identification and
 * protocol, and hands back the payload once no byte of it is missing. Pieces may come in any order
 * and may overlap. add_fragment keeps the entry while it is incomplete, erases it on completion
 * and abandons it on a contradiction. finish_reassembly has to run after the last packet, so that
 * leftover pieces reach the abandoned count.
 */
#include "tools/capture/ipv4_reassembly.h"

#include <algorithm>

namespace g729::tools::capture {

namespace {

constexpr std::size_t max_datagram = 65535;

void abandon(ipv4_reassembler& table, std::map<fragment_key, pending_datagram>::iterator it)
{
    table.abandoned += it->second.fragments;
    table.pending.erase(it);
}

void evict_stalest(ipv4_reassembler& table)
{
    auto stalest = table.pending.begin();
    for (auto it = table.pending.begin(); it != table.pending.end(); ++it) {
        if (it->second.last_seen < stalest->second.last_seen) {
            stalest = it;
        }
    }
    abandon(table, stalest);
}

// Marks the fragment's bytes present, counting those that were not: each byte of each fragment is
// looked at once, so a datagram of many small fragments costs time in its length, not its square.
void mark_present(pending_datagram& datagram, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        if (!datagram.present[i]) {
            datagram.present[i] = true;
            ++datagram.covered;
        }
    }
}

bool complete(const pending_datagram& datagram)
{
    return datagram.total != 0 && datagram.covered == datagram.total;
}

}  // namespace

bool add_fragment(ipv4_reassembler& table, const ipv4_fragment& fragment, std::vector<std::uint8_t>& whole)
{
    const fragment_key key{fragment.source, fragment.destination, fragment.identification, fragment.protocol};
    const std::size_t end = fragment.offset + fragment.data.size;
    auto it = table.pending.find(key);
    if (it == table.pending.end()) {
        if (table.pending.size() >= max_pending_datagrams) {
            // Room is made before the insertion, so that it leaves at most max_pending_datagrams
            // entries.
            evict_stalest(table);
        }
        it = table.pending.emplace(key, pending_datagram{}).first;
    }
    pending_datagram& datagram = it->second;
    // Counted before the checks, so that a piece that spoils its datagram is itself part of what
    // abandon adds.
    ++datagram.fragments;
    datagram.last_seen = ++table.arrivals;
    // A piece that the capture cut short, or one past the largest datagram, spoils the whole one.
    if (fragment.cut || end > max_datagram || (datagram.total != 0 && end > datagram.total)) {
        abandon(table, it);
        return false;
    }
    if (!fragment.more) {
        // The last piece fixes the length, so it must agree with an earlier last piece and with
        // the bytes already held: after a piece reaching 2960, a last one ending at 2000 spoils
        // the datagram.
        if ((datagram.total != 0 && datagram.total != end) || datagram.bytes.size() > end) {
            abandon(table, it);
            return false;
        }
        datagram.total = end;
    }
    if (datagram.bytes.size() < end) {
        datagram.bytes.resize(end);
        datagram.present.resize(end, false);
    }
    std::copy(fragment.data.data, fragment.data.data + fragment.data.size,
              datagram.bytes.begin() + static_cast<std::ptrdiff_t>(fragment.offset));
    // Overlapping bytes are overwritten above but not counted twice, so covered reaches total only
    // when no gap is left.
    mark_present(datagram, fragment.offset, end);
    if (!complete(datagram)) {
        return false;
    }
    whole.assign(datagram.bytes.begin(), datagram.bytes.begin() + static_cast<std::ptrdiff_t>(datagram.total));
    ++table.reassembled;
    table.pending.erase(it);
    return true;
}

void finish_reassembly(ipv4_reassembler& table)
{
    while (!table.pending.empty()) {
        abandon(table, table.pending.begin());
    }
}

}  // namespace g729::tools::capture
