// The stream source without a server: the probe reply parser and body
// reading, request lines that must fit their buffers, CP932 and the
// listener count.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "ScriptedMessageBox.h"
#include "StreamSource.h"
#include "StreamSourceAccess.h"

using net::CStreamSource;

namespace {

struct ReplyCase {
    const char* name;
    std::string bytes;
    int complete;
    int32_t headerEnd;
    int16_t status;
    const char* reason;
};

// Feeds `bytes` to the probe's reply handler as receives of `step` bytes;
// returns whether the handler declared the reply complete.
int Feed(CStreamSource& source, const std::string& bytes, size_t step) {
    net::CSockClient& c = net::StreamSourceAccess::Connection(source);
    c.singleRecvBuffer = 1;
    c.replyHandler = &CStreamSource::OnSourceReply;
    c.running = 1;
    for (size_t at = 0; at < bytes.size() && c.running; at += step)
        EXPECT_EQ(c.AcceptReceived(bytes.data() + at, uint32_t(std::min(step, bytes.size() - at))), 1);
    return c.running == 0;
}

}  // namespace

class StreamSourceUnit : public testing::Test {
protected:
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
};

TEST_F(StreamSourceUnit, ReplyHandlerFindsTheEndOfTheHeaderAndTheStatus) {
    const ReplyCase cases[] = {
        {"crlf", "HTTP/1.0 200 OK\r\n\r\n0 ", 1, 19, 200, "OK"},
        {"bare line feeds", "HTTP/1.0 200 OK\n\n3600 ", 1, 17, 200, "OK"},
        {"line feed then crlf", "ICE/1.0 200 OK\nServer: x\n\r\n5 ", 1, 27, 200, "OK"},
        {"headers", "HTTP/1.0 403 Mountpoint in use\r\nContent-Type: text/html\r\n\r\n0 ", 1, 59, 403,
         "Mountpoint in use"},
        {"three bytes", "HTT", 0, 0, 0, nullptr},
        {"header not ended", "HTTP/1.0 200 OK\r\nServer: x\r\n", 0, 0, 0, nullptr},
        // The body has not yet reached the space after its number.
        {"no body", "HTTP/1.0 200 OK\r\n\r\n", 0, 0, 0, nullptr},
        {"number without its space", "HTTP/1.0 200 OK\r\n\r\n\t3600", 0, 0, 0, nullptr},
        {"number and more after its space", "HTTP/1.0 200 OK\r\n\r\n\t3600 x", 1, 19, 200, "OK"},
        {"no space", "HTTP/1.0\r\n\r\n0 ", 0, 0, 0, nullptr},
        // The body's space is not taken for the status line's second one.
        {"one space", "HTTP/1.0 200\r\n\r\n0 ", 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t(1), size_t(4096)}) {
            SCOPED_TRACE(testing::Message() << c.name << " in receives of " << step);
            CStreamSource source(clock, messages);
            EXPECT_EQ(Feed(source, c.bytes, step), c.complete);
            if (c.complete == 0) {
                // Nothing was cut: the received bytes are as they came.
                const Block* b = net::StreamSourceAccess::Connection(source).recvList.head;
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->position), c.bytes);
                continue;
            }
            EXPECT_EQ(source.headerEnd, c.headerEnd);
            EXPECT_EQ(source.status, c.status);
            EXPECT_STREQ(source.reason, c.reason);
            EXPECT_EQ(strncmp(source.statusLine, "HTTP", 4) == 0 || strncmp(source.statusLine, "ICE", 3) == 0, true);
            // The handler ends the probe as soon as the body holds its
            // number's space: the body is what had arrived, and a zero.
            std::string body = c.bytes.substr(size_t(c.headerEnd));
            if (step == 1) body.resize(body.find(' ') + 1);
            EXPECT_EQ(std::string(source.statusLine + source.headerEnd), body);
        }
    }
}

TEST_F(StreamSourceUnit, ProbeBodyGivesTheNumberBeforeTheFirstSpace) {
    struct Case {
        const char* body;
        int ok;
        int32_t offset;
    } cases[] = {
        {"0 ", 1, 0},       {"3600 ", 1, 3600},   {"3600 and more", 1, 3600}, {"3600", 0, 0},
        {"", 0, 0},         {" ", 1, 0},          {"abc ", 1, 0},             {"-5 ", 1, -5},
        {"12x34 ", 1, 12},  {"99999999999 ", 1, INT32_MAX},
        // White space before the number is skipped; the first space still
        // ends it.
        {"\t3600 ", 1, 3600}, {"\r\n\v\f12 ", 1, 12}, {"\t-5 ", 1, -5}, {"\t 7 ", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string body = c.body;
        int32_t offset = -77;
        EXPECT_EQ(CStreamSource::ReadProbeBody(body.data(), &offset), c.ok);
        if (c.ok) {
            EXPECT_EQ(offset, c.offset);
        }
    }
}

TEST_F(StreamSourceUnit, ValuesThatWouldNotFitTheirLineAreCutAtACharacter) {
    CStreamSource source(clock, messages);
    source.settings.serverId = "djtaro";
    source.settings.programName = std::string(3000, 'a');
    source.settings.programDesc.clear();
    for (int i = 0; i < 1000; ++i) source.settings.programDesc += "あ";  // 2 bytes each in CP932
    source.settings.programGenre = "x" + source.settings.programDesc;       // odd: one byte, then pairs
    source.settings.serverPass = std::string(500, 'p');
    std::string login = source.LoginRequest();

    std::vector<std::string> lines;
    for (size_t at = 0; at < login.size();) {
        size_t end = login.find("\r\n", at) + 2;
        lines.push_back(login.substr(at, end - at));
        at = end;
    }
    ASSERT_EQ(lines.size(), 13u);
    for (const auto& line : lines) EXPECT_LE(line.size(), CStreamSource::kLineSize - 1);
    EXPECT_EQ(lines[3], "ice-name: " + std::string(CStreamSource::kLineSize - 1 - 12, 'a') + "\r\n");
    // "ice-description: " is 17 bytes: 1,004 bytes are left, 502 characters.
    std::string desc;
    for (int i = 0; i < 502; ++i) desc += "\x82\xa0";
    EXPECT_EQ(lines[10], "ice-description: " + desc + "\r\n");
    // "ice-genre: " is 11 bytes: 1,010 left, "x" and 504 characters; the last
    // byte would split a character and stays out.
    std::string genre = "x";
    for (int i = 0; i < 504; ++i) genre += "\x82\xa0";
    EXPECT_EQ(lines[6], "ice-genre: " + genre + "\r\n");
    EXPECT_EQ(lines[11].rfind("ice-audio-info: ", 0), 0u);

    // The credential fits its 256 bytes and is the start of "source:ppp...".
    std::string credential = source.Credential();
    EXPECT_EQ(credential.size(), 252u);
    EXPECT_EQ(lines[2], "Authorization: Basic " + credential + "\r\n");
}

// The settings file is plain text: whatever it holds, a value never adds a
// line to a request nor carries a control character into one.
TEST_F(StreamSourceUnit, ControlCharactersInTheSettingsStayOutOfTheRequests) {
    CStreamSource source(clock, messages);
    auto& s = source.settings;
    const std::string injected = "\r\nice-public: 0\r\n\r\nX\ty\x01\x1f\x7f\xc2\x85z\n";
    s.serverId = "dj" + injected;
    s.serverPass = "pa\r\nss";
    s.programName = "名前" + injected;
    s.programUrl = "http://example.jp/" + injected;
    s.programUrl4bbs = "http://example.jp/bbs/" + injected;
    s.programGenre = "Talk" + injected;
    s.programDesc = "説明" + injected;
    s.bitrateKbps = 64;
    s.sampleRate = 44100;
    s.channelMode = 1;
    const std::string clean = "ice-public: 0Xyz";

    struct Request {
        const char* name;
        std::string text;
        size_t lines;
    } requests[] = {
        {"probe", source.ProbeRequest(), 6},
        {"login", source.LoginRequest(), 13},
        {"listener query", source.ListenerRequest(), 4},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> lines;
        for (size_t at = 0; at < r.text.size();) {
            size_t end = r.text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(r.text.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), r.lines);
        EXPECT_EQ(lines.back(), "");
        for (const auto& line : lines) {
            for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << testing::PrintToString(line);
            EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << testing::PrintToString(line);
        }
        EXPECT_EQ(lines[0].rfind("SOURCE /dj" + clean + ".", 0), 0u) << lines[0];
    }
    std::string login = requests[1].text;
    EXPECT_NE(login.find("\r\nice-url: http://example.jp/" + clean + "\r\n"), std::string::npos) << login;
    EXPECT_NE(login.find("\r\nice-genre: Talk" + clean + "\r\n"), std::string::npos) << login;
    EXPECT_NE(login.find("\r\nice-name: \x96\xbc\x91\x4f" + clean + "\r\n"), std::string::npos) << login;
    // The password travels as Base64, which needs nothing taken out.
    EXPECT_EQ(source.Credential(), "c291cmNlOnBhDQpzcw==");
}

TEST_F(StreamSourceUnit, Cp932ConversionAndCharacterCuts) {
    EXPECT_EQ(net::ToCp932("テスト放送 abc"), "\x83\x65\x83\x58\x83\x67\x95\xfa\x91\x97 abc");
    EXPECT_EQ(net::ToCp932("①ｱ"), "\x87\x40\xb1");  // a CP932 extension and a half-width kana
    // Not in CP932, malformed, and cut short: one '?' each.
    EXPECT_EQ(net::ToCp932("a😀b"), "a?b");
    EXPECT_EQ(net::ToCp932("a\xff" "b"), "a?b");
    EXPECT_EQ(net::ToCp932("a\xe3\x81"), "a?");
    // UTF-8 cuts keep whole sequences; CP932 cuts keep lead and trail together.
    EXPECT_EQ(net::CutAtCharacter("aあい", 5, false), 4u);
    EXPECT_EQ(net::CutAtCharacter("aあい", 7, false), 7u);
    EXPECT_EQ(net::CutAtCharacter("a\x82\xa0\x82\xa2", 4, true), 3u);
    EXPECT_EQ(net::CutAtCharacter("\xb1\xb2\x82\xa0", 3, true), 2u);
}

TEST_F(StreamSourceUnit, ListenerDisplayText) {
    EXPECT_EQ(net::ListenerText(5, 12), "現在 5 / 最高 12");
}

// The listener count is the number after the blank line of a closed
// query's answer, white space before it skipped.
TEST_F(StreamSourceUnit, ListenerCountSkipsWhiteSpaceBeforeTheNumber) {
    struct Case {
        const char* body;
        int complete;
        long count;
    } cases[] = {
        {"12", 1, 12}, {"\t3600 ", 1, 3600}, {" 7\r\n", 1, 7}, {"\r\n\t 9", 1, 9}, {"x", 1, 0}, {"", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.body)));
        CStreamSource source(clock, messages);
        net::CSockClient& poll = net::StreamSourceAccess::ListenerPoll(source);
        poll.singleRecvBuffer = 1;
        std::string reply = std::string("HTTP/1.0 200 OK\r\n\r\n") + c.body;
        ASSERT_EQ(poll.AcceptReceived(reply.data(), uint32_t(reply.size())), 1);
        long count = -1;
        EXPECT_EQ(source.ListenerReply(&count), c.complete);
        if (c.complete) {
            EXPECT_EQ(count, c.count);
        }
    }
}
