// The local service's web site: GET and HEAD of files below one root folder
// (the version text, update packages, help pages), with Content-Length, and
// 404 for whatever is missing. Paths that leave the root are refused.
#pragma once
#include <string>

#include "Service.h"

namespace service {

class WebSite {
public:
    explicit WebSite(std::string root) : root_(std::move(root)) {}
    Outcome Answer(Request& request);

    // The file a request target names below the root, or "" when the target
    // is not a plain path inside it.
    std::string FileFor(const std::string& target) const;

private:
    std::string root_;
};

}  // namespace service
