"""Reads a capture that g729 encode wrote with scapy and checks every packet's headers: Ethernet,
IPv4 and UDP with valid checksums, then RTP version 2 with the expected payload type and a
constant SSRC, sequence numbers in steps of one (or more, for a lossy capture), timestamps in steps
of the frames sent (more across a DTX gap), capture times at the timestamps' own times, and the
marker bit exactly on the first packet of each talkspurt.

Usage: check_rtp_headers.py CAPTURE PAYLOAD_TYPE SSRC PTIME_MS LOSSY(0|1) MIN_TALKSPURTS"""
import sys

from scapy.all import IP, RTP, UDP, Ether, rdpcap


def frames_in(payload):
    speech, rest = divmod(len(payload), 10)
    if rest not in (0, 2):
        raise AssertionError("payload of %d bytes is no G.729 layout" % len(payload))
    return speech, rest == 2


def check_checksums(packet, index):
    rebuilt = Ether(bytes(packet))
    del rebuilt[IP].chksum
    del rebuilt[UDP].chksum
    rebuilt = Ether(bytes(rebuilt))
    assert rebuilt[IP].chksum == packet[IP].chksum, "packet %d: IPv4 checksum" % index
    assert rebuilt[UDP].chksum == packet[UDP].chksum, "packet %d: UDP checksum" % index


def main():
    path, payload_type, ssrc, ptime, lossy, min_talkspurts = sys.argv[1:7]
    payload_type, ssrc, ptime = int(payload_type), int(ssrc, 0), int(ptime)
    lossy, min_talkspurts = lossy == "1", int(min_talkspurts)
    packets = rdpcap(path)
    assert len(packets) > 0, "no packets"
    previous = None
    talkspurts = 0
    first_time = float(packets[0].time)
    first_timestamp = None
    for index, packet in enumerate(packets, 1):
        assert packet.haslayer(Ether) and packet.haslayer(IP) and packet.haslayer(UDP), "packet %d: not Ether/IP/UDP" % index
        check_checksums(packet, index)
        rtp = RTP(bytes(packet[UDP].payload))
        payload = bytes(rtp.payload)
        assert rtp.version == 2, "packet %d: version %d" % (index, rtp.version)
        assert rtp.padding == 0 and rtp.extension == 0 and rtp.numsync == 0, "packet %d: unexpected header parts" % index
        assert rtp.payload_type == payload_type, "packet %d: payload type %d" % (index, rtp.payload_type)
        assert rtp.sourcesync == ssrc, "packet %d: SSRC %#x" % (index, rtp.sourcesync)
        speech, sid = frames_in(payload)
        assert 1 <= speech + sid <= ptime // 10, "packet %d: %d frames for ptime %d" % (index, speech + sid, ptime)
        if first_timestamp is None:
            first_timestamp = rtp.timestamp
        elapsed = ((rtp.timestamp - first_timestamp) & 0xFFFFFFFF) / 8000.0
        assert abs(float(packet.time) - first_time - elapsed) < 1e-6, "packet %d: capture time off its timestamp" % index
        starts_talkspurt = speech > 0
        if previous is not None:
            p_rtp, p_speech, p_sid = previous
            sequence_step = (rtp.sequence - p_rtp.sequence) & 0xFFFF
            timestamp_step = (rtp.timestamp - p_rtp.timestamp) & 0xFFFFFFFF
            sent = 80 * (p_speech + p_sid)
            assert timestamp_step % 80 == 0, "packet %d: timestamp step %d" % (index, timestamp_step)
            if lossy:
                assert 1 <= sequence_step < 1000, "packet %d: sequence step %d" % (index, sequence_step)
                assert timestamp_step >= sent, "packet %d: timestamp step %d" % (index, timestamp_step)
            else:
                assert sequence_step == 1, "packet %d: sequence step %d" % (index, sequence_step)
                # Only a SID may be followed by silence, which moves the timestamp on further.
                if p_sid:
                    assert timestamp_step >= sent, "packet %d: timestamp step %d" % (index, timestamp_step)
                else:
                    assert timestamp_step == sent, "packet %d: timestamp step %d, sent %d" % (index, timestamp_step, sent)
                starts_talkspurt = speech > 0 and (p_sid or timestamp_step > sent)
        if not lossy:
            assert bool(rtp.marker) == starts_talkspurt, "packet %d: marker %d" % (index, rtp.marker)
        talkspurts += 1 if rtp.marker else 0
        previous = (rtp, speech, sid)
    assert talkspurts >= min_talkspurts, "%d talkspurts, wanted at least %d" % (talkspurts, min_talkspurts)
    print("%s: %d packets, %d talkspurts: headers as expected" % (path, len(packets), talkspurts))


if __name__ == "__main__":
    main()
