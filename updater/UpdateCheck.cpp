#include "UpdateCheck.h"

#include <memory>
#include <new>
#include <vector>

#include "Decompressor.h"
#include "FileBatch.h"
#include "HttpClient.h"
#include "UpdatePackage.h"
#include "VersionCheck.h"

namespace upd {

CUpdateCheck::CUpdateCheck(plat::IClock& clock, plat::IMessageBox& messages, plat::IShell& shell,
                           Decompressor& decompressor, std::string installDir, std::string host, uint16_t port)
    : clock_(clock),
      messages_(messages),
      shell_(shell),
      decompressor_(decompressor),
      installDir_(std::move(installDir)),
      host_(std::move(host)),
      port_(port) {}

CheckResult CUpdateCheck::Fail(const char* text) {
    messages_.Show(text, plat::Buttons::Ok, plat::Icon::Warning);
    return kCheckFailed;
}

CheckResult CUpdateCheck::Run(IProgress& progress) {
    written.clear();
    net::CHttpClient client;
    auto fetch = [&](const std::string& url) {
        progress.SetRange(0, net::kFetchAttempts);
        progress.SetPosition(0);
        bool ok = net::FetchWithRetries(client, url.c_str(), clock_,
                                        [&](int attempts) { progress.SetPosition(uint32_t(attempts)); });
        progress.SetPosition(net::kFetchAttempts);
        return ok;
    };

    if (!fetch(net::WebUrl(host_, port_, net::kVersionTextPath))) return Fail(net::kCommunicationFailedText);
    uint32_t version = 0;
    if (!net::ReadVersionText(client.body, client.bodyLength, &version)) return Fail(net::kMaintenanceText);
    // Only the low 16 bits count here.
    if ((version & 0xFFFF) == net::kOwnVersion) return kCheckCurrent;

    if (!fetch(net::WebUrl(host_, port_, PackagePath(net::kOwnVersion).c_str())))
        return Fail(net::kCommunicationFailedText);
    PackageHeader header;
    if (!ReadHeader(client.body, client.bodyLength, &header)) return Fail(net::kMaintenanceText);

    progress.SetRange(0, header.unpackedSize);
    progress.SetPosition(0);
    // An unpacked size beyond any real package, or one that cannot be had,
    // ends like a damaged package.
    if (header.unpackedSize > kMaxUnpackedSize) return Fail(kUnpackFailedText);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[header.unpackedSize ? header.unpackedSize : 1]);
    if (!buffer) return Fail(kUnpackFailedText);
    bool unpacked = UnpackStream(decompressor_, client.body + kHeaderSize, header.packedSize, buffer.get(),
                                 header.unpackedSize, [&](uint32_t position) { progress.SetPosition(position); });
    std::vector<Entry> entries;
    // Every entry is checked before the first file is touched, so a damaged
    // package leaves the installation as it was.
    if (!unpacked || !WalkEntries(buffer.get(), header.unpackedSize, header.fileCount, &entries))
        return Fail(kUnpackFailedText);

    // Every file is written whole and flushed before the first is put in
    // place: a failure, or the updater killed, on the way leaves the old
    // files working, and the next round starts again from the version text.
    bool selfUpdate = false;
    CFileBatch files;
    for (const Entry& entry : entries) {
        if (IsSelfUpdateName(entry.name)) selfUpdate = true;
        std::string path = installDir_ + std::string(InstalledName(entry.name));
        shell_.SetNormalAttributes(path);
        if (!files.Add(path, entry.data, entry.size)) return Fail(kCreateFailedText);
    }
    bool committed = files.Commit();
    written = files.committed;
    if (!committed) return Fail(kCreateFailedText);
    return selfUpdate ? kCheckCurrent : kCheckAgain;
}

}  // namespace upd
