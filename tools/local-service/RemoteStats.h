// The listener counts of the DJ's server, read from its own statistics on a
// thread of their own, so that a slow or silent server never holds up the
// relay or the console's listener query: the query answers at once with the
// last count read.
//   Icecast:   /status-json.xsl, the "listeners" of the source whose
//              listen URL ends in the mount;
//   Shoutcast: /7.html (currentlisteners is its first field); with a mount
//              in the uplink URL (an Icecast's Shoutcast-compatible port)
//              Icecast's statistics as above.
#pragma once
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "UplinkUrl.h"

namespace service {

class RemoteStats {
public:
    RemoteStats(UplinkUrl url, std::string caFile, int periodMs = 3000);
    ~RemoteStats();
    RemoteStats(const RemoteStats&) = delete;
    RemoteStats& operator=(const RemoteStats&) = delete;

    // Mounts are read while they are watched (counted: two watches of one
    // mount need two Unwatch calls). Any thread.
    void Watch(const std::string& mount);
    void Unwatch(const std::string& mount);
    // The last count read for `mount`; -1 when none has been read yet.
    long Listeners(const std::string& mount) const;

    // Reads the count of `mount` once, now, waiting at most `timeoutMs`;
    // -1 when it cannot be read.
    static long ReadOnce(const UplinkUrl& url, const std::string& caFile, const std::string& mount, int timeoutMs);

    // The count of `mount` in Icecast's status JSON; -1 when it is not there.
    static long FromIcecastJson(const std::string& json, const std::string& mount);
    // The first field of Shoutcast's /7.html; -1 when it is not one.
    static long FromShoutcastSevenHtml(const std::string& page);

private:
    void Loop();
    // The page at `path` of the server, or "" when it cannot be read.
    static std::string Fetch(const UplinkUrl& url, const std::string& caFile, const std::string& path,
                             int timeoutMs);

    UplinkUrl url_;
    std::string caFile_;
    int periodMs_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool refresh_ = false;  // a new mount: read at once
    std::map<std::string, int> watched_;     // mount -> watch count
    std::map<std::string, long> listeners_;  // mount -> last count
    std::thread thread_;
};

}  // namespace service
