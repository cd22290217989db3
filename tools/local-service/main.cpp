// local-service: the service's web site and streaming server on one machine,
// for running the programs and for the tests.
//
//   local-service [--listen ADDRESS:PORT] [--root FOLDER] [--exit-with-parent]
//
// Serves GET and HEAD from FOLDER (by default the service root inside the
// build, whose version text names the current version), and SOURCE as the
// streaming server through its own Icecast (StreamSide.h). Port 0 picks a
// free port; the first line on standard output names the address bound, the
// second Icecast's port.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "IcecastProcess.h"
#include "Service.h"
#include "StreamSide.h"
#include "WebSite.h"

namespace {

void Usage() {
    fprintf(stderr, "usage: local-service [--listen ADDRESS:PORT] [--root FOLDER] [--icecast-port N]\n"
                    "                     [--source-password WORD] [--programme-offset ID=SECONDS]...\n"
                    "                     [--exit-with-parent]\n"
                    "  --listen  address and port to serve (default 127.0.0.1:80; port 0 picks one)\n"
                    "  --root    folder served as the web site (default %s)\n"
                    "  --icecast-port      loopback port of the service's own Icecast (default 8000; 0 picks one)\n"
                    "  --source-password   the source password Icecast accepts for every mount (default tsbdj)\n"
                    "  --programme-offset  makes ID an artist programme starting SECONDS after the login\n"
                    "  --exit-with-parent  ends when the process that started it ends, however that ends\n",
            TSBDJ_SERVICE_ROOT);
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:80";
    std::string root = TSBDJ_SERVICE_ROOT;
    uint16_t icecastPort = 8000;
    std::string sourcePassword = "tsbdj";
    std::map<std::string, long> offsets;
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

    service::Service server;
    if (!server.Listen(listen)) return 1;
    service::WebSite site(root);
    auto web = [&site](service::Request& request) { return site.Answer(request); };
    server.Handle("GET", web);
    server.Handle("HEAD", web);
    service::InstallExtensions(server);
    printf("local-service: listening on %s, serving %s\n", server.BoundAddress().c_str(), root.c_str());
    fflush(stdout);

    // The streaming side relays sources to our own Icecast, which ends with
    // this process however it ends.
    service::IcecastProcess icecast;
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
