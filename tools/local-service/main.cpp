// local-service: the service's web site and streaming server on one machine,
// for running the programs and for the tests.
//
//   local-service [--listen ADDRESS:PORT] [--root FOLDER] [--exit-with-parent]
//                 [--uplink URL] [--uplink-ca FILE] [--outage-limit SECONDS]
//                 [--settings FILE]
//
// Serves GET and HEAD from FOLDER (by default the service root inside the
// build, whose version text names the current version), and SOURCE as the
// streaming server: through its own Icecast, or, with an uplink (from the
// command line or the settings file), through the gateway to the DJ's own
// server (StreamSide.h, Gateway.h). Port 0 picks a free port; the first line
// on standard output names the address bound, the second Icecast's port or
// the uplink. /status is the gateway's status page, for this machine only.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Gateway.h"
#include "IcecastProcess.h"
#include "Service.h"
#include "ServiceSettings.h"
#include "StreamSide.h"
#include "UplinkUrl.h"
#include "WebSite.h"

namespace {

void Usage() {
    fprintf(stderr, "usage: local-service [--listen ADDRESS:PORT] [--root FOLDER] [--icecast-port N]\n"
                    "                     [--source-password WORD] [--programme-offset ID=SECONDS]...\n"
                    "                     [--exit-with-parent] [--uplink URL] [--uplink-ca FILE]\n"
                    "                     [--outage-limit SECONDS] [--settings FILE]\n"
                    "  --listen  address and port to serve (default 127.0.0.1:80; port 0 picks one)\n"
                    "  --root    folder served as the web site (default %s)\n"
                    "  --icecast-port      loopback port of the service's own Icecast (default 8000; 0 picks one)\n"
                    "  --source-password   the source password Icecast accepts for every mount (default tsbdj)\n"
                    "  --programme-offset  makes ID an artist programme starting SECONDS after the login\n"
                    "  --exit-with-parent  ends when the process that started it ends, however that ends\n"
                    "  --uplink        the DJ's own server; broadcasts go there and no Icecast is started:\n"
                    "                  icecast://USER:PASSWORD@HOST:PORT/MOUNT, icecast+tls://...,\n"
                    "                  shoutcast://:PASSWORD@HOST:PORT (an empty password or mount means the\n"
                    "                  console's password and /ID.mp3); overrides the settings file\n"
                    "  --uplink-ca     certificates that sign the server's (icecast+tls)\n"
                    "  --outage-limit  seconds the uplink may stay down before the broadcast ends (300)\n"
                    "  --settings      the service's settings file (default %s)\n",
            TSBDJ_SERVICE_ROOT, service::DefaultSettingsPath().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:80";
    std::string root = TSBDJ_SERVICE_ROOT;
    uint16_t icecastPort = 8000;
    std::string sourcePassword = "tsbdj";
    std::map<std::string, long> offsets;
    std::string uplinkOption, caOption, settingsPath = service::DefaultSettingsPath();
    int outageOption = 0;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if ((option == "--listen" || option == "--root") && i + 1 < argc) {
            (option == "--listen" ? listen : root) = argv[++i];
        } else if (option == "--icecast-port" && i + 1 < argc) {
            char* end = nullptr;
            long port = strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535) {
                Usage();
                return 2;
            }
            icecastPort = uint16_t(port);
        } else if (option == "--source-password" && i + 1 < argc) {
            sourcePassword = argv[++i];
        } else if (option == "--programme-offset" && i + 1 < argc) {
            std::string value = argv[++i];
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                Usage();
                return 2;
            }
            offsets[value.substr(0, equals)] = atol(value.c_str() + equals + 1);
        } else if ((option == "--uplink" || option == "--uplink-ca" || option == "--settings") && i + 1 < argc) {
            (option == "--uplink" ? uplinkOption : option == "--uplink-ca" ? caOption : settingsPath) = argv[++i];
        } else if (option == "--outage-limit" && i + 1 < argc) {
            char* end = nullptr;
            long seconds = strtol(argv[++i], &end, 10);
            if (*end || seconds < 1 || seconds > 86400) {
                Usage();
                return 2;
            }
            outageOption = int(seconds);
        } else if (option == "--exit-with-parent") {
            // A test killed at its time-out, or a script killed outright,
            // leaves no service (and so no Icecast) behind.
            const pid_t parent = getppid();
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) return 1;  // the parent has already gone
        } else if (option == "--help" || option == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    signal(SIGPIPE, SIG_IGN);

    service::ServiceSettings settings;
    std::string why;
    if (!service::LoadServiceSettings(settingsPath, settings, why)) {
        fprintf(stderr, "local-service: %s\n", why.c_str());
        if (uplinkOption.empty()) return 1;
    }
    service::GatewayOptions uplink;
    std::string uplinkText = uplinkOption.empty() ? settings.uplink : uplinkOption;
    if (!uplinkText.empty() && !service::ParseUplinkUrl(uplinkText, uplink.url, why)) {
        fprintf(stderr, "local-service: the uplink %s: %s\n", uplinkOption.empty() ? ("in " + settingsPath).c_str() : "",
                why.c_str());
        return 2;
    }
    uplink.caFile = caOption.empty() ? settings.caFile : caOption;
    uplink.outageLimitSeconds = outageOption ? outageOption : settings.outageLimitSeconds;

    service::Service server;
    if (!server.Listen(listen)) return 1;
    service::WebSite site(root);
    std::unique_ptr<service::Gateway> gateway;
    if (!uplinkText.empty())
        gateway = std::make_unique<service::Gateway>(uplink, [&server](const std::string& line) { server.Log(line); });
    auto web = [&site, &gateway](service::Request& request) {
        std::string path = request.target.substr(0, request.target.find('?'));
        if (path != "/status") return site.Answer(request);
        // The page names the server and the programmes: this machine only.
        if (request.peer.compare(0, 4, "127.") != 0)
            return service::SendSimple(request.fd, 403, "Forbidden", "the status page is for this machine only\n");
        std::string page = gateway ? gateway->StatusPage()
                                   : "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>Tsubame DJ "
                                     "配信状況</title></head><body><h1>配信状況</h1><p>配信サーバー: このマシンの "
                                     "Icecast</p></body></html>\n";
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                           std::to_string(page.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        bool headOnly = request.method == "HEAD";
        service::SendAll(request.fd, head.data(), head.size());
        if (!headOnly) service::SendAll(request.fd, page.data(), page.size());
        return service::Outcome{200, headOnly ? 0 : page.size()};
    };
    server.Handle("GET", web);
    server.Handle("HEAD", web);
    printf("local-service: listening on %s, serving %s\n", server.BoundAddress().c_str(), root.c_str());
    fflush(stdout);

    service::IcecastProcess icecast;
    if (gateway) {
        const service::UplinkUrl& url = gateway->Options().url;
        std::string mount = !url.mount.empty()                                ? url.mount
                            : url.kind == service::UplinkUrl::Kind::Shoutcast ? "/"
                                                                              : "/ID.mp3";
        printf("local-service: uplink %s (outage limit %d s); listeners hear programme ID at %s\n",
               url.Printable().c_str(), uplink.outageLimitSeconds, url.ListenUrl(mount).c_str());
        fflush(stdout);
        service::StreamSide stream(*gateway, icecast, offsets);
        server.Handle("SOURCE", [&stream](service::Request& request) { return stream.Answer(request); });
        server.Run();
        return 1;
    }
    // The streaming side relays sources to our own Icecast, which ends with
    // this process however it ends.
    bool icecastUp = icecast.Start(icecastPort, sourcePassword);
    if (icecastUp)
        printf("local-service: icecast on 127.0.0.1:%u (pid %d); listeners hear programme ID at "
               "http://127.0.0.1:%u/ID.mp3\n",
               unsigned(icecast.Port()), int(icecast.Pid()), unsigned(icecast.Port()));
    else
        printf("local-service: icecast not running; source logins are refused\n");
    fflush(stdout);
    service::StreamSide stream(icecast, icecastUp, offsets);
    server.Handle("SOURCE", [&stream](service::Request& request) { return stream.Answer(request); });
    server.Run();
    return 1;
}
