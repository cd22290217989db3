// The gateway's parts that need no server: the uplink URL, the service's
// settings file, cutting the console's bytes into whole frames, the
// servers' statistics pages and the console's CP932 texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FrameCutter.h"
#include "Gateway.h"
#include "RemoteStats.h"
#include "ServiceSettings.h"
#include "TempDir.h"
#include "UplinkUrl.h"

using service::UplinkUrl;

TEST(UplinkUrl, ParsesTheDocumentedFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        UplinkUrl::Kind kind;
        bool tls;
        const char *host, *user, *password, *mount;
        uint16_t port, sourcePort;
    } cases[] = {
        {"icecast://source:hackme@radio.example.org:8000/live.mp3", UplinkUrl::Kind::Icecast, false,
         "radio.example.org", "source", "hackme", "/live.mp3", 8000, 8000},
        {"icecast://radio.example.org", UplinkUrl::Kind::Icecast, false, "radio.example.org", "source", "", "",
         8000, 8000},
        {"icecast+tls://dj:p%40ss%3Aword@[2001:db8::1]:8443/", UplinkUrl::Kind::Icecast, true, "2001:db8::1",
         "dj", "p@ss:word", "", 8443, 8443},
        {"icecast://:secret@10.0.0.2:80/a", UplinkUrl::Kind::Icecast, false, "10.0.0.2", "source", "secret", "/a",
         80, 80},
        {"shoutcast://:secret@sc.example.org:8010", UplinkUrl::Kind::Shoutcast, false, "sc.example.org", "source",
         "secret", "", 8010, 8011},
        {"shoutcast://:secret@127.0.0.1:9000/sc.mp3", UplinkUrl::Kind::Shoutcast, false, "127.0.0.1", "source",
         "secret", "/sc.mp3", 9000, 9001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UplinkUrl url;
        std::string why;
        ASSERT_TRUE(service::ParseUplinkUrl(c.text, url, why)) << why;
        EXPECT_EQ(url.kind, c.kind);
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.mount, c.mount);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.SourcePort(), c.sourcePort);
        // What is logged and shown never carries the password.
        // Printed, it reads as it was written, less the password.
        UplinkUrl again;
        ASSERT_TRUE(service::ParseUplinkUrl(url.Printable(), again, why)) << url.Printable();
        EXPECT_EQ(again.host, url.host);
        EXPECT_EQ(again.port, url.port);
        EXPECT_EQ(again.mount, url.mount);
        if (*c.password) {
            EXPECT_EQ(url.Printable().find(c.password), std::string::npos);
        }
    }
    UplinkUrl v6;
    std::string why;
    ASSERT_TRUE(service::ParseUplinkUrl("icecast+tls://[::1]:8443/m.mp3", v6, why));
    EXPECT_EQ(v6.ListenUrl("/m.mp3"), "https://[::1]:8443/m.mp3");
    for (const char* text : {"http://radio.example.org:8000/live", "radio.example.org:8000", "icecast://:pw@:8000/m",
                             "icecast://host:0/m", "icecast://host:65536/m", "icecast://host:80x/m", "icecast://host:/m",
                             "icecast://host/m?x=1", "icecast://u:bad%zz@host/m", "shoutcast://host:65535"}) {
        UplinkUrl url;
        EXPECT_FALSE(service::ParseUplinkUrl(text, url, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

TEST(ServiceSettings, AMissingFileIsCreatedForItsOwnerOnlyAndReadBack) {
    TempDir dir;
    std::string path = dir.File("config/Kumoyama/local-service.conf");
    service::ServiceSettings settings;
    std::string why;
    ASSERT_TRUE(service::LoadServiceSettings(path, settings, why)) << why;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(settings.uplink, "");
    EXPECT_EQ(settings.outageLimitSeconds, 300);
    std::string text = TempDir::Read(path);
    EXPECT_NE(text.find("URL="), std::string::npos);
    EXPECT_NE(text.find("CAFile="), std::string::npos);
    EXPECT_NE(text.find("OutageLimitSeconds=300"), std::string::npos);

    // The DJ's edit, in a file others could read: read, and made private.
    dir.Write("config/Kumoyama/local-service.conf",
              "[Other]\nURL=ignored\n[Uplink]\n  URL = icecast://source:pw@host:8000/m \nCAFile=/etc/ca.pem\n"
              "OutageLimitSeconds=45\n# URL=commented\n");
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(service::LoadServiceSettings(path, settings, why)) << why;
    EXPECT_EQ(settings.uplink, "icecast://source:pw@host:8000/m");
    EXPECT_EQ(settings.caFile, "/etc/ca.pem");
    EXPECT_EQ(settings.outageLimitSeconds, 45);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ServiceSettings, ValuesItDoesNotUnderstandAreRefusedWithTheLine) {
    for (const char* text : {"[Uplink]\nOutageLimitSeconds=0\n", "[Uplink]\nOutageLimitSeconds=5m\n",
                             "[Uplink]\nnonsense\n"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        std::string path = dir.Write("local-service.conf", text);
        service::ServiceSettings settings;
        std::string why;
        EXPECT_FALSE(service::LoadServiceSettings(path, settings, why));
        EXPECT_NE(why.find(path + ":2"), std::string::npos) << why;
    }
}

namespace {

// A Layer III frame of `length` bytes: MPEG-1, 44.1 kHz, at the bit rate
// that gives that length (417 for 128 kbit/s, 418 with padding).
std::string Frame(char fill, bool padded) {
    std::string frame(padded ? 418 : 417, fill);
    frame[0] = char(0xff);
    frame[1] = char(0xfb);
    frame[2] = char(0x90 | (padded ? 0x02 : 0));
    frame[3] = char(0x44);
    return frame;
}

}  // namespace

TEST(FrameCutter, HandsOnWholeFramesHoweverTheBytesArriveAndSkipsWhatIsNoFrame) {
    std::string frames = Frame('a', false) + Frame('b', true) + Frame('c', false).substr(0, 200);
    std::string stream = std::string("junk") + frames;
    for (size_t piece : {size_t(1), size_t(3), size_t(416), size_t(417), size_t(5000)}) {
        SCOPED_TRACE(piece);
        service::FrameCutter cutter;
        std::vector<std::string> out;
        for (size_t at = 0; at < stream.size(); at += piece)
            cutter.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), std::min(piece, stream.size() - at),
                        [&](const uint8_t* frame, size_t length) {
                            out.emplace_back(reinterpret_cast<const char*>(frame), length);
                        });
        ASSERT_EQ(out.size(), 2u) << "a frame is handed on only once it is whole";
        EXPECT_EQ(out[0], Frame('a', false));
        EXPECT_EQ(out[1], Frame('b', true));
        EXPECT_EQ(cutter.Skipped(), 4u);
    }
}

TEST(RemoteStats, ReadsTheListenersOfTheMountFromEachServersPage) {
    const std::string one =
        R"({"icestats":{"host":"h","source":{"listeners":7,"listenurl":"http://h:8000/dj.mp3","server_name":"x"}}})";
    const std::string many =
        R"({"icestats":{"source":[{"audio_info":"a","listeners":3,"listenurl":"http://h:8000/other.mp3"},)"
        R"({"listener_peak":9,"listeners":12,"listenurl":"https://h:8443/dj.mp3","dummy":null}]}})";
    EXPECT_EQ(service::RemoteStats::FromIcecastJson(one, "/dj.mp3"), 7);
    EXPECT_EQ(service::RemoteStats::FromIcecastJson(many, "/dj.mp3"), 12);
    EXPECT_EQ(service::RemoteStats::FromIcecastJson(many, "/other.mp3"), 3);
    EXPECT_EQ(service::RemoteStats::FromIcecastJson(many, "/dj"), -1);
    EXPECT_EQ(service::RemoteStats::FromIcecastJson(R"({"icestats":{"dummy":null}})", "/dj.mp3"), -1);
    EXPECT_EQ(service::RemoteStats::FromIcecastJson("", "/dj.mp3"), -1);

    EXPECT_EQ(service::RemoteStats::FromShoutcastSevenHtml(
                  "<HTML><meta http-equiv=\"Pragma\" content=\"no-cache\"></head><body>4,1,10,100,4,128,Song</body></html>"),
              4);
    EXPECT_EQ(service::RemoteStats::FromShoutcastSevenHtml("<html><body>Invalid resource</body></html>"), -1);
    EXPECT_EQ(service::RemoteStats::FromShoutcastSevenHtml(""), -1);
}

TEST(Gateway, TheConsolesCp932TextsBecomeUtf8) {
    // 試験放送 in CP932, and the characters CP932 has beyond Shift-JIS.
    EXPECT_EQ(service::Gateway::ToUtf8("\x8e\x8e\x8c\xb1\x95\xfa\x91\x97"), "試験放送");
    EXPECT_EQ(service::Gateway::ToUtf8("\x87\x40\x81\x60"), "①～");
    EXPECT_EQ(service::Gateway::ToUtf8("DJ \xb1\xb2"), "DJ ｱｲ");
    // A byte that starts no character is left out, not passed on.
    EXPECT_EQ(service::Gateway::ToUtf8("a\x80" "b"), "ab");
}
