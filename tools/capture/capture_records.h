// The packet records of a pcap or pcapng file, one at a time from a stream read front to back:
// classic pcap of either byte order in micro- or nanoseconds, and pcapng with any number of
// sections (of either byte order) and interfaces (each of its own link type and time resolution).
// Anything that contradicts the format is a fault that says where the file stopped making sense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace g729::tools::capture {

struct capture_record {
    std::int64_t capture_ns = 0;
    int linktype = 0;
    const std::uint8_t* data = nullptr;  // valid until the next record is read
    std::size_t captured = 0;
    std::size_t original = 0;  // length on the wire
};

struct pcapng_interface {
    int linktype = 0;
    std::uint32_t snap_length = 0;
    std::int64_t units_per_second = 1000000;  // 0: a power of two, in power_of_two
    int power_of_two = 0;
    std::int64_t offset_seconds = 0;
};

struct record_reader {
    std::FILE* stream = nullptr;  // not owned
    bool pcapng = false;
    bool swapped = false;  // the current section's byte order is not the machine's
    bool nanoseconds = false;
    int linktype = -1;  // of a classic pcap; of the first interface of a pcapng; -1 before one
    std::uint32_t snap_length = 0;
    std::vector<pcapng_interface> interfaces;
    std::vector<std::uint8_t> block;
    std::uint64_t offset = 0;   // bytes read so far
    std::uint64_t packets = 0;  // records handed out
};

enum class record_status { record, end, fault };

// Largest captured length of one packet and largest pcapng block believed.
inline constexpr std::uint32_t max_record_bytes = 262144;
inline constexpr std::uint32_t max_block_bytes = 16 * 1024 * 1024;

// Reads the file header (a pcapng's first section header). False with a message when the stream
// is no pcap or pcapng file.
[[nodiscard]] bool open_records(record_reader& reader, std::FILE* stream, std::string& error);
// The next packet record; fault with a message naming the byte offset where the file went wrong.
[[nodiscard]] record_status next_record(record_reader& reader, capture_record& record, std::string& error);

// Recognises pcap (either byte order, micro- or nanosecond) and pcapng by their first four bytes.
[[nodiscard]] bool is_capture_magic(const std::uint8_t* bytes, std::size_t size);

}  // namespace g729::tools::capture
