// local-service: the service's web site and streaming server on one machine,
// for running the programs and for the tests.
//
//   local-service [--listen ADDRESS:PORT] [--root FOLDER]
//
// Serves GET and HEAD from FOLDER (by default the service root inside the
// build, whose version text names the current version). Port 0 picks a free
// port; the first line on standard output names the address bound.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "Service.h"
#include "WebSite.h"

namespace {

void Usage() {
    fprintf(stderr, "usage: local-service [--listen ADDRESS:PORT] [--root FOLDER]\n"
                    "  --listen  address and port to serve (default 127.0.0.1:80; port 0 picks one)\n"
                    "  --root    folder served as the web site (default %s)\n",
            TSBDJ_SERVICE_ROOT);
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:80";
    std::string root = TSBDJ_SERVICE_ROOT;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if ((option == "--listen" || option == "--root") && i + 1 < argc) {
            (option == "--listen" ? listen : root) = argv[++i];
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
    server.Run();
    return 1;
}
