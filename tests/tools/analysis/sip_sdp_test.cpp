// SIP with SDP as a capture carries it: what names dynamic payload types and where each side wants
// its RTP, and the messages it must pass over without harm.
#include "tools/analysis/sip_sdp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace g729::tools::analysis;

// Builds SIP messages as plain text, passes them through parse to parse_sip_sdp, and checks the
// call id, the audio media and the payload names that come out. The invite helper wraps an SDP
// body in a complete request, and offer is the body shared by several tests. A message that sets
// up no call must make the parser return false. The last test carries parsed messages on into an
// sdp_directory, which files them by receiving address.
std::string invite(const std::string& body, const std::string& content_type = "application/sdp")
{
    // Content-Length is computed from the body, so a case built here fails for its body or content
    // type and not for a wrong length.
    return "INVITE sip:bob@203.0.113.2 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 198.51.100.1:5060;branch=z9hG4bK776asdhds\r\n"
           "From: <sip:alice@198.51.100.1>;tag=1928301774\r\n"
           "To: <sip:bob@203.0.113.2>\r\n"
           "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
           "CSeq: 314159 INVITE\r\n"
           "Content-Type: " +
           content_type +
           "\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The video line comes first with its own port and payload type, so a parser that took the first
// media line would be caught. The only address stands at session level and has to carry down to
// the audio line.
const std::string offer =
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 198.51.100.1\r\n"
    "s=-\r\n"
    "c=IN IP4 198.51.100.1\r\n"
    "t=0 0\r\n"
    "m=video 51372 RTP/AVP 99\r\n"
    "a=rtpmap:99 H264/90000\r\n"
    "m=audio 4000 RTP/AVP 96 0 101\r\n"
    "a=rtpmap:96 g729/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:96 annexb=yes\r\n";

bool parse(const std::string& text, sip_message& message)
{
    return parse_sip_sdp(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), message);
}

TEST(SipSdp, AnInviteNamesItsDynamicTypesAndWhereItReceives)
{
    sip_message message;
    ASSERT_TRUE(parse(invite(offer), message));
    EXPECT_EQ("a84b4c76e66710@pc33.example.com", message.call_id);
    ASSERT_EQ(1u, message.media.size());  // the video line is no audio
    const sdp_media& audio = message.media[0];
    // The address is from the session's c= line and the port from the audio line, not the video
    // line's 51372.
    EXPECT_EQ("198.51.100.1:4000", g729::tools::capture::format_endpoint(audio.receiver));
    // The offer writes g729/8000 in lower case: the name is kept in upper case and without its
    // clock rate.
    EXPECT_EQ("G729", audio.names.at(96));
    EXPECT_EQ("TELEPHONE-EVENT", audio.names.at(101));
    // Type 0 is listed on the audio line but has no rtpmap, so it gets no entry.
    EXPECT_EQ(0u, audio.names.count(0));
}

TEST(SipSdp, AnAnswerWithTheAddressOnItsMediaLineAndCompactHeaders)
{
    // Lines end in a bare LF here, and the c= line under the media line must win over the IPv4 one
    // above it.
    const std::string body =
        "v=0\n"
        "o=bob 1 1 IN IP6 2001:db8::2\n"
        "c=IN IP4 192.0.2.99\n"
        "m=audio 5000 RTP/AVP 96\n"
        "c=IN IP6 2001:db8::2\n"
        "a=rtpmap:96 G729/8000\n";
    // The compact forms i, c and l stand for Call-ID, Content-Type and Content-Length.
    const std::string answer =
        "SIP/2.0 200 OK\ni: xyz@host\nc: application/sdp\nl: " + std::to_string(body.size()) + "\n\n" + body;
    sip_message message;
    ASSERT_TRUE(parse(answer, message));
    EXPECT_EQ("xyz@host", message.call_id);
    ASSERT_EQ(1u, message.media.size());
    EXPECT_EQ("[2001:db8::2]:5000", g729::tools::capture::format_endpoint(message.media[0].receiver));
}

TEST(SipSdp, PassesOverWhatIsNoCallSetup)
{
    const std::string cases[] = {
        "",
        "OPTIONS sip:x SIP/2.0\r\nCall-ID: 1\r\n\r\n",                           // no body
        invite(offer, "text/plain"),                                             // no SDP
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",                                     // not SIP
        invite("v=0\r\nm=audio 4000 RTP/AVP 96\r\na=rtpmap:96 G729/8000\r\n"),   // no address
        invite("v=0\r\nc=IN IP4 198.51.100.1\r\nm=audio 0 RTP/AVP 96\r\n"),      // port 0: refused
        invite("v=0\r\nc=IN IP4 999.1.1.1\r\nm=audio 4000 RTP/AVP 96\r\n"),      // no address
        invite("v=0\r\nc=IN IP4 198.51.100.1\r\nm=audio 70000 RTP/AVP 96\r\n"),  // no port
        std::string("INVITE sip:x SIP/2.0\r\nCall-ID: 1\r\nContent-Type: application/sdp\r\n\r\n") +
            std::string(70000, 'm'),  // beyond any SIP over UDP
    };
    for (const std::string& text : cases) {
        // Cutting to 60 characters keeps the 70000-byte case out of the trace, and it works for
        // the empty text too.
        SCOPED_TRACE(text.substr(0, 60));
        sip_message message;
        EXPECT_FALSE(parse(text, message));
    }
}

TEST(SipSdp, BadRtpmapsAreSkippedAndTheRestKept)
{
    sip_message message;
    // Of four rtpmaps only AMR survives: 200 is beyond the 7-bit payload type, the name for 97 has
    // characters no encoding name may hold, and the one for 96 names nothing.
    ASSERT_TRUE(parse(invite("c=IN IP4 198.51.100.1\r\nm=audio 4000 RTP/AVP 96 97 98\r\n"
                             "a=rtpmap:200 G729/8000\r\na=rtpmap:97 <script>/8000\r\na=rtpmap:98 AMR/8000\r\n"
                             "a=rtpmap:96\r\n"),
                      message));
    ASSERT_EQ(1u, message.media.size());
    EXPECT_EQ(1u, message.media[0].names.size());
    EXPECT_EQ("AMR", message.media[0].names.at(98));
}

TEST(SipSdp, TheDirectoryKeepsBothSidesOfACall)
{
    sdp_directory directory;
    sip_message message;
    ASSERT_TRUE(parse(invite(offer), message));
    add_message(directory, message);
    const std::string body = "c=IN IP4 203.0.113.2\r\nm=audio 5000 RTP/AVP 96\r\na=rtpmap:96 G729/8000\r\n";
    // This answer has no Content-Length, so its body runs to the end of the text.
    ASSERT_TRUE(
        parse("SIP/2.0 200 OK\r\nCall-ID: a84b4c76e66710@pc33.example.com\r\n"
              "Content-Type: application/sdp\r\n\r\n" +
                  body,
              message));
    add_message(directory, message);
    ASSERT_EQ(2u, directory.by_receiver.size());
    for (const auto& [receiver, call] : directory.call_of_receiver) {
        EXPECT_EQ("a84b4c76e66710@pc33.example.com", call);
    }
}

}  // namespace
