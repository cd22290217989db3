#include "StreamSource.h"

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "TextFunctions.h"

namespace net {

namespace {

// A request line "prefix value suffix" that fits, with its terminator, in
// CStreamSource::kLineSize bytes: the value is cut at a character boundary.
std::string Line(const char* prefix, const std::string& value, const char* suffix, bool cp932) {
    size_t fixed = strlen(prefix) + strlen(suffix);
    size_t room = CStreamSource::kLineSize - 1 > fixed ? CStreamSource::kLineSize - 1 - fixed : 0;
    return std::string(prefix) + value.substr(0, CutAtCharacter(value, room, cp932)) + suffix;
}

// A settings value as it may stand in a request line: without control
// characters (C0, DEL and, in UTF-8, C1), which the settings file may hold
// and which would end the line or add lines of their own.
std::string HeaderValue(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        uint8_t c = uint8_t(utf8[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 && uint8_t(utf8[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        out += char(c);
    }
    return out;
}

std::string IceLine(const char* name, const std::string& value) {
    return Line(name, ToCp932(HeaderValue(value)), "\r\n", true);
}

std::string RequestLine(const std::string& serverId, const char* suffix) {
    return Line("SOURCE /", HeaderValue(serverId), suffix, false);
}

std::string AudioInfoLine(const SourceSettings& s) {
    char line[CStreamSource::kLineSize];
    snprintf(line, sizeof line, "ice-audio-info: ice-samplerate=%lu;ice-bitrate=%u;ice-channels=%u\r\n",
             (unsigned long)s.sampleRate, unsigned(s.bitrateKbps), unsigned(s.channelMode));
    return line;
}

std::string BitrateLine(const SourceSettings& s) {
    char line[64];
    snprintf(line, sizeof line, "ice-bitrate: %u\r\n", unsigned(s.bitrateKbps));
    return line;
}

// The leading decimal number of `text` (white space, an optional sign, then
// digits; none gives 0), held within the range of T.
template <class T>
T LeadingNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (*text - '0');
        if (n > (long long)INT64_MAX / 20) break;
    }
    if (negative) n = -n;
    if (n > (long long)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    if (n < (long long)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    return T(n);
}

bool IsCp932Lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

size_t Utf8Length(uint8_t c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string ToCp932(const std::string& utf8) {
    std::string out;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) {
        // Without the converter only ASCII can be trusted to mean the same.
        for (char c : utf8) out += (uint8_t(c) < 0x80) ? c : '?';
        return out;
    }
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, size_t(to - buffer));
        if (result != size_t(-1)) continue;
        if (errno == E2BIG) continue;
        // A character CP932 lacks, or malformed or cut UTF-8: one '?' for it.
        size_t skip = Utf8Length(uint8_t(*in));
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
        out += '?';
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

size_t CutAtCharacter(const std::string& text, size_t room, bool cp932) {
    size_t at = 0;
    while (at < text.size()) {
        uint8_t c = uint8_t(text[at]);
        size_t length;
        if (cp932) {
            length = IsCp932Lead(c) ? 2 : 1;
        } else {
            length = Utf8Length(c);
            // A sequence that is not well formed counts byte by byte.
            for (size_t i = 1; i < length; ++i)
                if (at + i >= text.size() || (uint8_t(text[at + i]) & 0xC0) != 0x80) length = 1;
        }
        if (at + length > text.size()) length = text.size() - at;
        if (at + length > room) break;
        at += length;
    }
    return at;
}

std::string ListenerText(long count, long peak) {
    char text[96];
    snprintf(text, sizeof text, "現在 %ld / 最高 %ld", count, peak);
    return text;
}

CStreamSource::CStreamSource(plat::IClock& clock, plat::IMessageBox& messages) : clock_(clock), messages_(messages) {
    connection_.owner = this;
}

CStreamSource::~CStreamSource() {
    connection_.Reset();
    listenerPoll_.Reset();
}

std::string CStreamSource::Credential() const {
    // The Base64 form of n bytes takes 4 * ceil(n / 3) characters and a
    // terminator: at most 189 bytes of "source:" and the password fit.
    constexpr uint32_t kMaxPlain = (kCredentialSize - 1) / 4 * 3;
    std::string plain = "source:" + settings.serverPass;
    plain.resize(CutAtCharacter(plain, kMaxPlain, false));
    char encoded[kCredentialSize];
    Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), uint32_t(plain.size()), encoded, 0);
    return encoded;
}

std::string CStreamSource::ProbeRequest() const {
    std::string credential = Credential();
    return RequestLine(settings.serverId, ".rnx ICE/1.0\r\n") + "content-type: audio/mpeg\r\n" +
           Line("Authorization: Basic ", credential, "\r\n", false) + BitrateLine(settings) +
           AudioInfoLine(settings) + "\r\n";
}

std::string CStreamSource::LoginRequest() const {
    std::string credential = Credential();
    return RequestLine(settings.serverId, ".mp3 ICE/1.0\r\n") + "content-type: audio/mpeg\r\n" +
           Line("Authorization: Basic ", credential, "\r\n", false) + IceLine("ice-name: ", settings.programName) +
           IceLine("ice-url: ", settings.programUrl) + IceLine("ice-url4bbs: ", settings.programUrl4bbs) +
           IceLine("ice-genre: ", settings.programGenre) + BitrateLine(settings) + "ice-private: 0\r\n" +
           "ice-public: 1\r\n" + IceLine("ice-description: ", settings.programDesc) + AudioInfoLine(settings) +
           "\r\n";
}

std::string CStreamSource::ListenerRequest() const {
    return RequestLine(settings.serverId, ".nln HTTP/1.0\r\n") + "content-type: audio/mpeg\r\n" +
           Line("Authorization: Basic ", Credential(), "\r\n", false) + "\r\n";
}

int CStreamSource::Fail() {
    connection_.replyHandler = nullptr;
    connection_.Reset();
    return 0;
}

namespace {

// Queues a block of request lines one line at a time, as they are formatted.
int QueueLines(CSockClient& connection, const std::string& lines) {
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        end = end == std::string::npos ? lines.size() : end + 1;
        if (!connection.SetSendData(lines.data() + at, uint32_t(end - at))) return 0;
        at = end;
    }
    return 1;
}

// The numeric address a connected socket reached; empty when unknown.
std::string PeerAddress(int socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN];
    if (socket == -1 || getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET || !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return "";
    return text;
}

}  // namespace

int CStreamSource::Login(const char* toHost, uint16_t toPort) {
    host = toHost ? toHost : "";
    port = toPort;
    listenerHost_.clear();
    // A count asked for in the last broadcast must not show in this one, or
    // stand as its peak (a DJ may start again at once after a loss).
    listenerPoll_.Reset();
    queryOpen_ = false;
    connection_.owner = this;

    // The probe: is this an artist programme, and how long before it starts?
    connection_.singleSendBuffer = 0;
    connection_.singleRecvBuffer = 1;
    connection_.replyHandler = &CStreamSource::OnSourceReply;
    headerEnd = 0;
    statusLine = nullptr;
    reason = nullptr;
    status = 0;
    if (connection_.ConnectToHost(host.c_str(), port) != 0) return Fail();
    if (!QueueLines(connection_, ProbeRequest())) return Fail();
    if (!connection_.Pump(0)) return Fail();
    Block* received = connection_.recvList.head;
    if (!received || headerEnd <= 0 || uint32_t(headerEnd) > received->position) return Fail();
    int32_t offset = 0;
    if (!ReadProbeBody(reinterpret_cast<char*>(received->data) + headerEnd, &offset)) return Fail();
    connection_.replyHandler = nullptr;

    programOffset = offset > 0 ? offset : 0;
    if (programOffset > 0 && !(settings.bitrateKbps == 96 && settings.channelMode == 2 && settings.sampleRate == 44100)) {
        connection_.Reset();
        messages_.Show(kArtistFormatMessage, plat::Buttons::Ok);
        return 0;
    }

    // The source login. The server's answer is never read: a refusal shows
    // up as a lost connection at the next Flush or frame.
    connection_.singleSendBuffer = 0;
    connection_.singleRecvBuffer = 1;
    if (connection_.ConnectToHost(host.c_str(), port) != 0) return Fail();
    if (!QueueLines(connection_, LoginRequest())) return Fail();
    if (!connection_.Pump(1)) return Fail();
    // The listener query runs on the console tick: it goes to the address
    // this login reached, so the tick never waits for a name lookup.
    listenerHost_ = PeerAddress(connection_.socket);
    return 1;
}

int32_t CStreamSource::OnSourceReply(CSockClient& client) {
    auto* self = static_cast<CStreamSource*>(client.owner);
    Block* block = client.recvList.head;
    if (!self || !block || block->position <= 3) return 0;
    char* data = reinterpret_cast<char*>(block->data);
    uint32_t size = block->position;

    // The header ends at the first line feed followed by another, or by a
    // carriage return and a line feed.
    uint32_t end = 0;
    for (uint32_t i = 0; i < size && !end; ++i) {
        if (data[i] != '\n') continue;
        if (i + 1 < size && data[i + 1] == '\n') end = i + 2;
        else if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') end = i + 3;
    }
    if (!end) return 0;
    // A server may flush its header before it writes the body: the reply is
    // complete only once the body holds the space that ends its number.
    if (!memchr(data + end, ' ', size - end)) return 0;

    // The status line's two spaces are looked for in that line only, so that
    // a short status line never cuts into the body.
    uint32_t lineEnd = 0;
    while (lineEnd < end && data[lineEnd] != '\r' && data[lineEnd] != '\n') ++lineEnd;
    char* first = static_cast<char*>(memchr(data, ' ', lineEnd));
    if (!first) return 0;
    char* second = static_cast<char*>(memchr(first + 1, ' ', size_t(data + lineEnd - first - 1)));
    if (!second) return 0;
    // There is always room for the terminator: a receive leaves the last
    // byte of the buffer free.
    if (size >= block->length) return 0;
    *first = 0;
    *second = 0;
    data[lineEnd] = 0;
    data[size] = 0;
    self->headerEnd = int32_t(end);
    self->statusLine = data;
    self->status = LeadingNumber<int16_t>(first + 1);
    self->reason = second + 1;
    return 1;
}

int CStreamSource::ReadProbeBody(char* body, int32_t* offset) {
    char* space = strchr(body, ' ');
    if (!space) return 0;
    *space = 0;
    *offset = LeadingNumber<int32_t>(body);
    return 1;
}

int CStreamSource::Flush() {
    if (!connection_.HasPendingSend()) return 1;
    return connection_.Pump(1);
}

void CStreamSource::Disconnect() { connection_.Reset(); }

int CStreamSource::QueueFrame(const uint8_t* frame, uint32_t length) {
    if (!TakesFrames()) return 0;
    return connection_.SetSendData(frame, length);
}

void CStreamSource::ListenerQuery(bool onAir) {
    if (!onAir) return;
    uint32_t now = clock_.Now();
    // The query is only ever polled: its connect, its request and its answer
    // move when the socket is ready, and the tick never waits for them. The
    // difference, not the absolute time: the clock wraps every 49 days.
    if (queryOpen_) {
        // The server closes the query when it has sent its answer; that, or
        // a failure, ends it.
        if (!listenerPoll_.CheckSockets(0)) {
            queryOpen_ = false;
        } else if (now - lastListenerPoll_ >= kListenerLimitMs) {
            // A slow server or a lost connect: given up, and the next query
            // waits a whole interval from now, so none follows at once.
            listenerPoll_.Reset();
            queryOpen_ = false;
            lastListenerPoll_ = now;
        }
        return;
    }
    if (polled_ && now - lastListenerPoll_ < kListenerPollMs) return;
    polled_ = true;
    lastListenerPoll_ = now;
    listenerPoll_.singleSendBuffer = 1;
    listenerPoll_.singleRecvBuffer = 1;
    listenerPoll_.replyHandler = nullptr;
    if (listenerPoll_.ConnectToHost(ListenerHost().c_str(), port) != 0) return;
    if (!QueueLines(listenerPoll_, ListenerRequest())) {
        listenerPoll_.Reset();
        return;
    }
    queryOpen_ = listenerPoll_.CheckSockets(0) != 0;
}

int CStreamSource::ListenerReply(long* count) {
    if (queryOpen_ || listenerPoll_.writable) return 0;
    Block* block = listenerPoll_.recvList.head;
    if (!block || block->position <= 9 || block->position >= block->length) return 0;
    char* data = reinterpret_cast<char*>(block->data);
    data[block->position] = 0;
    const char* blank = static_cast<const char*>(memmem(data, block->position, "\r\n\r\n", 4));
    if (!blank) return 0;
    *count = LeadingNumber<long>(blank + 4);
    return 1;
}

}  // namespace net
