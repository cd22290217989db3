/*
 * Polls a remote server's listener counts on one background thread. Watch and Unwatch keep a
 * counted set of mounts. Loop wakes every periodMs_, or at once after a Watch, and copies the
 * mount names. It then fetches one statistics page with libcurl outside the lock and stores a
 * count per mount in listeners_, which Listeners reads under the same mutex.
 */
#include "RemoteStats.h"

#include <curl/curl.h>

#include <cstdlib>
#include <vector>

namespace service {

namespace {

constexpr int kTimeoutMs = 2500;

size_t Collect(char* data, size_t size, size_t count, void* into) {
    auto* page = static_cast<std::string*>(into);
    // Once the page has grown past 4u << 20 bytes (4 MiB), the next chunk is refused. Returning
    // less than was offered makes libcurl abort the transfer, so Fetch returns "".
    if (page->size() > (4u << 20)) return 0;  // no statistics page is this large
    page->append(data, size * count);
    return size * count;
}

}  // namespace

RemoteStats::RemoteStats(UplinkUrl url, std::string caFile, int periodMs)
    : url_(std::move(url)), caFile_(std::move(caFile)), periodMs_(periodMs) {
    // curl_global_init runs before the thread's first curl_easy_init. The thread is started only
    // after every member has been initialized.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    thread_ = std::thread(&RemoteStats::Loop, this);
}

RemoteStats::~RemoteStats() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // stopping_ is set under the lock so Loop cannot miss it between its predicate check and
        // its wait. The join then also waits out any fetch in progress, which lasts up to
        // kTimeoutMs.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RemoteStats::Watch(const std::string& mount) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++watched_[mount];
        refresh_ = true;
    }
    wake_.notify_all();
}

void RemoteStats::Unwatch(const std::string& mount) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = watched_.find(mount);
    // listeners_ keeps the mount's last count, so Listeners still answers for it after the last
    // Unwatch.
    if (it != watched_.end() && --it->second <= 0) watched_.erase(it);
}

long RemoteStats::Listeners(const std::string& mount) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = listeners_.find(mount);
    return it == listeners_.end() ? -1 : it->second;
}

long RemoteStats::FromIcecastJson(const std::string& json, const std::string& mount) {
    // Each source is one flat object; its listen URL is
    // "scheme://host:port/mount".
    const std::string key = "\"listenurl\":";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        size_t open = json.find('"', at + key.size());
        size_t close = open == std::string::npos ? open : json.find('"', open + 1);
        if (close == std::string::npos) break;
        std::string listenUrl = json.substr(open + 1, close - open - 1);
        size_t scheme = listenUrl.find("://");
        size_t path = scheme == std::string::npos ? std::string::npos : listenUrl.find('/', scheme + 3);
        if (path == std::string::npos || listenUrl.substr(path) != mount) continue;
        size_t begin = json.rfind('{', at);
        size_t end = json.find('}', at);
        size_t listeners = json.find("\"listeners\":", begin == std::string::npos ? 0 : begin);
        if (listeners == std::string::npos || (end != std::string::npos && listeners > end)) return -1;
        const char* number = json.c_str() + listeners + 12;
        char* after = nullptr;
        long count = strtol(number, &after, 10);
        return after == number || count < 0 ? -1 : count;
    }
    return -1;
}

long RemoteStats::FromShoutcastSevenHtml(const std::string& page) {
    size_t body = page.find("<body>");
    // For "<html><body>7,1,..." the number starts 6 characters past "<body>" and gives 7. Without
    // that tag, reading starts at the page's beginning. The number must be followed by a comma.
    const char* number = page.c_str() + (body == std::string::npos ? 0 : body + 6);
    char* after = nullptr;
    long count = strtol(number, &after, 10);
    if (after == number || *after != ',' || count < 0) return -1;
    return count;
}

std::string RemoteStats::Fetch(const UplinkUrl& url, const std::string& caFile, const std::string& path,
                               int timeoutMs) {
    CURL* curl = curl_easy_init();
    if (!curl) return "";
    std::string page;
    std::string address = url.ListenUrl(path);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // NOSIGNAL keeps libcurl's timeouts from using signals, which matters off the main thread.
    // FAILONERROR turns an HTTP error status into a failure, so that case also yields "".
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Shoutcast answers /7.html only to browsers.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; TsubameDJ-local-service)");
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? page : "";
}

long RemoteStats::ReadOnce(const UplinkUrl& url, const std::string& caFile, const std::string& mount,
                          int timeoutMs) {
    if (url.kind == UplinkUrl::Kind::Shoutcast && url.mount.empty())
        return FromShoutcastSevenHtml(Fetch(url, caFile, "/7.html", timeoutMs));
    return FromIcecastJson(Fetch(url, caFile, "/status-json.xsl", timeoutMs), mount);
}

void RemoteStats::Loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stopping_) {
        std::vector<std::string> mounts;
        for (const auto& [mount, count] : watched_) mounts.push_back(mount);
        if (!mounts.empty()) {
            hold.unlock();
            std::map<std::string, long> read;
            // A Shoutcast server without a mount has one count for the whole server, and it is
            // given to every watched mount. Otherwise one JSON page serves all mounts. A failed
            // read leaves the previous count in place.
            if (url_.kind == UplinkUrl::Kind::Shoutcast && url_.mount.empty()) {
                long count = FromShoutcastSevenHtml(Fetch(url_, caFile_, "/7.html", kTimeoutMs));
                if (count >= 0)
                    for (const auto& mount : mounts) read[mount] = count;
            } else {
                std::string json = Fetch(url_, caFile_, "/status-json.xsl", kTimeoutMs);
                for (const auto& mount : mounts) {
                    long count = FromIcecastJson(json, mount);
                    if (count >= 0) read[mount] = count;
                }
            }
            hold.lock();
            for (const auto& [mount, count] : read) listeners_[mount] = count;
        }
        wake_.wait_for(hold, std::chrono::milliseconds(periodMs_), [this] { return stopping_ || refresh_; });
        refresh_ = false;
    }
}

}  // namespace service
