/*
 * Turns classic pcap and pcapng files into one sequence of packet records with times in
 * nanoseconds. open_records reads the magic number and file header and settles the format;
 * next_record then yields a packet, the end or a fault. The reader carries the byte order, the
 * offset, the packet count and, for pcapng, the interfaces of the current section, which packet
 * blocks refer to by index. All record data sits in one reused block buffer, so a record is valid
 * only until the next call. Lengths are checked before the buffer grows, so a corrupt length
 * cannot demand a huge allocation.
 */
#include "tools/capture/capture_records.h"

#include <algorithm>

namespace g729::tools::capture {

namespace {

// These magic numbers are compared with a little-endian load, so a big-endian file shows up as
// swap32 of them.
constexpr std::uint32_t pcap_micro = 0xA1B2C3D4;
constexpr std::uint32_t pcap_nano = 0xA1B23C4D;
// Its bytes read the same in both directions, so a section header is recognised before the byte
// order is known.
constexpr std::uint32_t block_section = 0x0A0D0D0A;
constexpr std::uint32_t block_interface = 1;
constexpr std::uint32_t block_obsolete_packet = 2;
constexpr std::uint32_t block_simple_packet = 3;
constexpr std::uint32_t block_enhanced_packet = 6;
constexpr std::uint32_t byte_order_magic = 0x1A2B3C4D;
constexpr std::uint16_t option_end = 0;
constexpr std::uint16_t option_tsresol = 9;
constexpr std::uint16_t option_tsoffset = 14;
// Beyond year 2262 nanoseconds no longer fit in 64 bits, and no capture is from then.
constexpr std::int64_t max_capture_seconds = 9000000000;

std::uint32_t swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

std::uint32_t load32(const std::uint8_t* p, bool swapped)
{
    // The top byte is cast first because a promoted int shifted by 24 would run into the sign bit
    // for values from 0x80.
    const std::uint32_t little = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return swapped ? swap32(little) : little;
}

std::uint16_t load16(const std::uint8_t* p, bool swapped)
{
    return swapped ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// "Swapped" here means: not little-endian, as the loads read little-endian by default.
bool read_bytes(record_reader& reader, std::uint8_t* out, std::size_t size)
{
    // The offset advances even on a short read, so messages can say where the file really ended.
    const std::size_t got = std::fread(out, 1, size, reader.stream);
    reader.offset += got;
    return got == size;
}

// packets counts finished records, so the one being read is the next number. The offset is passed
// in because reader.offset has already moved past the start.
std::string where(const record_reader& reader, std::uint64_t offset)
{
    return "at byte " + std::to_string(offset) + ", in packet " + std::to_string(reader.packets + 1) + ": ";
}

// At the limit of 9000000000 seconds the product with 1000000000 is 9e18, which leaves room below
// the 64-bit maximum of about 9.22e18 for the fraction added afterwards.
std::int64_t clamp_seconds(std::int64_t seconds)
{
    return std::clamp<std::int64_t>(seconds, -max_capture_seconds, max_capture_seconds);
}

// Splits a count of units into whole seconds and a rest. At 1000000 units per second, 1500000
// units give 1 second and 500000000 ns.
std::int64_t pcapng_time(const pcapng_interface& face, std::uint64_t units)
{
    std::int64_t seconds = 0;
    std::int64_t fraction_ns = 0;
    if (face.units_per_second > 0) {
        const auto per = static_cast<std::uint64_t>(face.units_per_second);
        // The limit is applied while the value is unsigned; a huge count at one unit per second
        // would turn negative in the cast.
        seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(units / per, max_capture_seconds));
        // The rest can come close to 10^18, and times 10^9 it needs more than 64 bits.
        fraction_ns = static_cast<std::int64_t>(static_cast<unsigned __int128>(units % per) * 1000000000 / per);
    } else {
        // Binary resolution: with a shift of 10, 1536 units give 1 second and a rest of 512, which
        // becomes 500000000 ns.
        const int shift = face.power_of_two;
        seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(units >> shift, max_capture_seconds));
        const std::uint64_t rest = shift >= 64 ? units : units & ((std::uint64_t{1} << shift) - 1);
        fraction_ns = static_cast<std::int64_t>((static_cast<unsigned __int128>(rest) * 1000000000) >> shift);
    }
    // The offset can push the sum past the limit again, hence the second clamp before multiplying.
    return clamp_seconds(seconds + face.offset_seconds) * 1000000000 + fraction_ns;
}

// Walks the options of an interface description: a 16-bit code, a 16-bit length, then the value.
// The list may also end without an end option, when fewer than 4 bytes remain. False means that a
// value runs past the body or that the time resolution is out of range.
bool read_section_options(pcapng_interface& face, const std::uint8_t* p, std::size_t size, bool swapped)
{
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint16_t code = load16(p + at, swapped);
        const std::uint16_t length = load16(p + at + 2, swapped);
        at += 4;
        if (code == option_end) break;
        if (at + length > size) return false;
        if (code == option_tsresol && length >= 1) {
            const std::uint8_t v = p[at];
            // The high bit chooses the base: 0x8A means 2^10 units per second, while plain 6 means
            // 10^6.
            if ((v & 0x80) != 0) {
                face.units_per_second = 0;
                face.power_of_two = v & 0x7F;
                // Shifting a 64-bit value by 64 or more is undefined in C++, so 63 is the largest
                // exponent accepted.
                if (face.power_of_two > 63) return false;
            } else {
                // 10^18 still fits in a signed 64-bit integer, but 10^19 does not.
                if (v > 18) return false;
                face.units_per_second = 1;
                for (int i = 0; i < v; ++i) face.units_per_second *= 10;
            }
        } else if (code == option_tsoffset && length >= 8) {
            // The names fit little-endian files; in a big-endian file the first word is the high
            // half, so the two change places below.
            const std::uint64_t low = load32(p + at, swapped);
            const std::uint64_t high = load32(p + at + 4, swapped);
            face.offset_seconds =
                clamp_seconds(static_cast<std::int64_t>(swapped ? (low << 32) | high : (high << 32) | low));
        }
        // Values are padded to 4 bytes: a length of 1 advances by 4, a length of 6 by 8.
        at += (static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
    }
    return true;
}

// open_records has already taken the 4 magic bytes, so only 20 of the 24 header bytes remain and
// the field offsets below count from after the magic.
bool open_classic(record_reader& reader, std::uint32_t magic, std::string& error)
{
    std::uint8_t header[20];
    if (!read_bytes(reader, header, sizeof header)) {
        error = "the pcap file header ends after " + std::to_string(reader.offset) + " bytes";
        return false;
    }
    reader.swapped = magic == swap32(pcap_micro) || magic == swap32(pcap_nano);
    reader.nanoseconds = magic == pcap_nano || magic == swap32(pcap_nano);
    const std::uint16_t major = load16(header, reader.swapped);
    if (major != 2) {
        error = "pcap version " + std::to_string(major) + " is not 2";
        return false;
    }
    reader.snap_length = load32(header + 12, reader.swapped);
    // The upper bits carry the FCS length and reserved flags.
    reader.linktype = static_cast<int>(load32(header + 16, reader.swapped) & 0xFFFF);
    return true;
}

record_status next_classic(record_reader& reader, capture_record& record, std::string& error)
{
    std::uint8_t header[16];
    const std::uint64_t start = reader.offset;
    // Uses fread directly to tell no bytes at all, a normal end, from 1 to 15 bytes, a record
    // broken off.
    const std::size_t got = std::fread(header, 1, sizeof header, reader.stream);
    reader.offset += got;
    if (got == 0) return record_status::end;
    if (got < sizeof header) {
        error = where(reader, start) + "the file ends inside its record header";
        return record_status::fault;
    }
    const std::uint32_t seconds = load32(header, reader.swapped);
    const std::uint32_t fraction = load32(header + 4, reader.swapped);
    const std::uint32_t captured = load32(header + 8, reader.swapped);
    const std::uint32_t original = load32(header + 12, reader.swapped);
    // A snap length of 0 sets no limit of its own, leaving max_record_bytes as the bound.
    const std::uint32_t limit =
        reader.snap_length == 0 ? max_record_bytes : std::min(reader.snap_length, max_record_bytes);
    if (captured > limit) {
        error = where(reader, start) + "it claims " + std::to_string(captured) +
                " captured bytes, more than the snap length of " + std::to_string(limit);
        return record_status::fault;
    }
    // A fraction of a full second or more marks a corrupt header, and refusing it keeps the
    // nanosecond part below 1000000000.
    if (fraction >= (reader.nanoseconds ? 1000000000u : 1000000u)) {
        error = where(reader, start) + "its time has a fraction of a second of " + std::to_string(fraction) +
                (reader.nanoseconds ? " ns" : " us");
        return record_status::fault;
    }
    reader.block.resize(captured);
    if (!read_bytes(reader, reader.block.data(), captured)) {
        error = where(reader, start) + "the file ends inside it (" + std::to_string(captured) + " bytes claimed)";
        return record_status::fault;
    }
    // 10 seconds and 250000 us become 10250000000 ns. Even the largest 32-bit second count stays
    // near 4.3e18, within 64 bits.
    record.capture_ns = static_cast<std::int64_t>(seconds) * 1000000000 +
                        static_cast<std::int64_t>(reader.nanoseconds ? fraction : fraction * 1000ull);
    record.linktype = reader.linktype;
    record.data = reader.block.data();
    record.captured = captured;
    // Keeps original from ever being less than captured, even if the header says otherwise.
    record.original = std::max(original, captured);
    ++reader.packets;
    return record_status::record;
}

// Reads one pcapng block whose first four bytes (its type, as stored) are already in type_bytes.
// On success block holds the body, without type, lengths and trailer.
bool read_block(record_reader& reader, const std::uint8_t* type_bytes, std::uint32_t& type, std::string& error)
{
    // The caller has already counted the 4 type bytes, so the block began that much earlier.
    const std::uint64_t start = reader.offset - 4;
    std::uint8_t length_bytes[4];
    if (!read_bytes(reader, length_bytes, 4)) {
        error = where(reader, start) + "the file ends inside a block header";
        return false;
    }
    std::uint32_t raw_type = load32(type_bytes, false);
    // The length bytes have been read but cannot be decoded yet, since this section may differ in
    // byte order from the one before it.
    if (raw_type == block_section) {
        // A new section states its own byte order after its length.
        std::uint8_t magic[4];
        if (!read_bytes(reader, magic, 4)) {
            error = where(reader, start) + "the file ends inside a section header";
            return false;
        }
        const std::uint32_t order = load32(magic, false);
        if (order != byte_order_magic && order != swap32(byte_order_magic)) {
            error = where(reader, start) + "a section header without the byte-order mark";
            return false;
        }
        reader.swapped = order != byte_order_magic;
        // Interface numbers start again at 0 in each section.
        reader.interfaces.clear();
    }
    type = load32(type_bytes, reader.swapped);
    const std::uint32_t length = load32(length_bytes, reader.swapped);
    // Type and length take 8 bytes, and a section header's byte-order mark 4 more.
    const std::uint32_t consumed = type == block_section ? 12 : 8;
    // The smallest length is 12 for an ordinary block and 16 for a section header, as the closing
    // length must fit too. This also keeps the subtraction below from wrapping round.
    if (length < 12 || length % 4 != 0 || length > max_block_bytes || length < consumed + 4) {
        error = where(reader, start) + "a block of type " + std::to_string(type) + " claims a length of " +
                std::to_string(length) + " bytes";
        return false;
    }
    reader.block.resize(length - consumed);
    if (!read_bytes(reader, reader.block.data(), reader.block.size())) {
        error = where(reader, start) + "the file ends inside a block of " + std::to_string(length) + " bytes";
        return false;
    }
    // The repeated length at the end shows whether the opening length led to the right place; a
    // mismatch means that block boundaries can no longer be relied on.
    const std::uint32_t trailer = load32(reader.block.data() + reader.block.size() - 4, reader.swapped);
    if (trailer != length) {
        error = where(reader, start) + "a block's closing length " + std::to_string(trailer) +
                " differs from its opening length " + std::to_string(length);
        return false;
    }
    reader.block.resize(reader.block.size() - 4);
    if (type == block_section) {
        // Body: version major and minor, then the section length; the byte-order mark was read.
        if (reader.block.size() < 12 || load16(reader.block.data(), reader.swapped) != 1) {
            error = where(reader, start) + "a section header of a pcapng version other than 1";
            return false;
        }
    }
    return true;
}

// The body holds the link type at byte 0, the snap length at byte 4 and options from byte 8.
bool take_interface(record_reader& reader, std::uint64_t start, std::string& error)
{
    const std::vector<std::uint8_t>& body = reader.block;
    if (body.size() < 8) {
        error = where(reader, start) + "an interface description shorter than its fields";
        return false;
    }
    pcapng_interface face;
    face.linktype = load16(body.data(), reader.swapped);
    face.snap_length = load32(body.data() + 4, reader.swapped);
    if (!read_section_options(face, body.data() + 8, body.size() - 8, reader.swapped)) {
        error = where(reader, start) + "an interface description with broken options";
        return false;
    }
    // The file's first interface stands for the whole capture in the result; later interfaces and
    // sections do not replace it.
    if (reader.linktype < 0) {
        reader.linktype = face.linktype;
        reader.snap_length = face.snap_length;
    }
    // Order matters: the position in this list is the number that packet blocks use.
    reader.interfaces.push_back(face);
    return true;
}

// Handles three layouts and then checks them together: interface known, captured bytes inside the
// block. Padding after the packet is left out because captured, not the body size, sets the
// length.
record_status take_packet_block(record_reader& reader, std::uint32_t type, std::uint64_t start, capture_record& record,
                                std::string& error)
{
    const std::vector<std::uint8_t>& body = reader.block;
    const bool swapped = reader.swapped;
    std::size_t interface_id = 0;
    std::uint64_t units = 0;
    std::size_t captured = 0;
    std::size_t original = 0;
    std::size_t header = 0;
    if (type == block_enhanced_packet || type == block_obsolete_packet) {
        if (body.size() < 20) {
            error = where(reader, start) + "a packet block shorter than its fields";
            return record_status::fault;
        }
        // The obsolete block stores its interface number in 16 bits, so a 32-bit load would take
        // in the field after it.
        interface_id = type == block_enhanced_packet ? load32(body.data(), swapped) : load16(body.data(), swapped);
        // The high word comes first in both byte orders; only the bytes within each word are
        // swapped.
        units = (static_cast<std::uint64_t>(load32(body.data() + 4, swapped)) << 32) | load32(body.data() + 8, swapped);
        captured = load32(body.data() + 12, swapped);
        original = load32(body.data() + 16, swapped);
        header = 20;
    } else {
        if (body.size() < 4) {
            error = where(reader, start) + "a simple packet block shorter than its fields";
            return record_status::fault;
        }
        original = load32(body.data(), swapped);
        header = 4;
        // A simple block states only the original length. For 61 bytes in a 68-byte body, the 64
        // bytes after the length field include 3 of padding, and captured becomes 61; a snap
        // length of 96 cuts an original of 1500 to 96.
        captured = std::min(original, body.size() - header);
        if (!reader.interfaces.empty() && reader.interfaces[0].snap_length != 0) {
            captured = std::min<std::size_t>(captured, reader.interfaces[0].snap_length);
        }
    }
    // A simple block uses interface 0, so it also fails here when no interface has been described
    // yet.
    if (interface_id >= reader.interfaces.size()) {
        error = where(reader, start) + "a packet of interface " + std::to_string(interface_id) +
                ", but the section has " + std::to_string(reader.interfaces.size()) + " interfaces";
        return record_status::fault;
    }
    if (captured > body.size() - header || captured > max_record_bytes) {
        error = where(reader, start) + "it claims " + std::to_string(captured) + " captured bytes in a block of " +
                std::to_string(body.size() - header);
        return record_status::fault;
    }
    const pcapng_interface& face = reader.interfaces[interface_id];
    // Simple packet blocks carry no time, so theirs is 0.
    record.capture_ns = type == block_simple_packet ? 0 : pcapng_time(face, units);
    record.linktype = face.linktype;
    record.data = body.data() + header;
    record.captured = captured;
    record.original = std::max(original, captured);
    ++reader.packets;
    return record_status::record;
}

// Reads block after block until one holds a packet. Interface blocks are recorded on the way, and
// read_block has already applied a new section header by the time it reaches the default case.
record_status next_pcapng(record_reader& reader, capture_record& record, std::string& error)
{
    for (;;) {
        std::uint8_t type_bytes[4];
        const std::uint64_t start = reader.offset;
        const std::size_t got = std::fread(type_bytes, 1, 4, reader.stream);
        reader.offset += got;
        // The file may end only between blocks; 1 to 3 stray bytes are a fault.
        if (got == 0) return record_status::end;
        if (got < 4) {
            error = where(reader, start) + "the file ends inside a block header";
            return record_status::fault;
        }
        std::uint32_t type = 0;
        if (!read_block(reader, type_bytes, type, error)) return record_status::fault;
        switch (type) {
            case block_interface:
                if (!take_interface(reader, start, error)) return record_status::fault;
                break;
            case block_enhanced_packet:
            case block_obsolete_packet:
            case block_simple_packet:
                return take_packet_block(reader, type, start, record, error);
            default:
                break;  // sections, statistics, name resolution, custom blocks: nothing for RTP
        }
    }
}

}  // namespace

bool is_capture_magic(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 4) return false;
    const std::uint32_t little = load32(bytes, false);
    // Tries the value both ways round, as the writer's byte order is not known yet.
    for (const std::uint32_t magic : {little, swap32(little)}) {
        if (magic == pcap_micro || magic == pcap_nano || magic == block_section) return true;
    }
    return false;
}

// On success the stream stands at the first record or at the first block after the section header,
// ready for next_record. For pcapng the link type is not known until an interface block is read.
bool open_records(record_reader& reader, std::FILE* stream, std::string& error)
{
    reader = record_reader{};
    reader.stream = stream;
    std::uint8_t magic_bytes[4];
    if (!read_bytes(reader, magic_bytes, 4)) {
        error = reader.offset == 0 ? "empty file, not a capture" : "too short for a capture";
        return false;
    }
    const std::uint32_t magic = load32(magic_bytes, false);
    if (magic == block_section) {
        reader.pcapng = true;
        std::uint32_t type = 0;
        if (!read_block(reader, magic_bytes, type, error)) return false;
        return true;
    }
    if (magic == pcap_micro || magic == pcap_nano || magic == swap32(pcap_micro) || magic == swap32(pcap_nano)) {
        return open_classic(reader, magic, error);
    }
    error = "not a pcap or pcapng capture (it begins with no capture's magic number)";
    return false;
}

// After a fault the stream may stand in the middle of a record, so the caller has to stop there.
record_status next_record(record_reader& reader, capture_record& record, std::string& error)
{
    return reader.pcapng ? next_pcapng(reader, record, error) : next_classic(reader, record, error);
}

}  // namespace g729::tools::capture
