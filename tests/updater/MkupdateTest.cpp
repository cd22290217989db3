// The package builder program: names stored exactly as given, the layout the
// updater reads, and the arguments it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "UpdaterFixture.h"
#include "XzDecompressor.h"

using namespace updtest;

namespace {

int RunMkupdate(const std::string& arguments) {
    // std::system runs the command through the shell, and the callers single-quote each argument.
    // The result is the exit code, or -1 when the program did not exit normally, for example when
    // a signal killed it.
    int status = std::system(("'" + Bin("mkupdate") + "' " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs mkupdate; its exit code and what it wrote to standard error.
std::pair<int, std::string> RunMkupdateWithErrors(const TempDir& t, const std::string& arguments) {
    std::string errors = t.File("stderr");
    // Standard error is written to a file in t and read back after the run; each call overwrites
    // the earlier contents.
    int status = std::system(("'" + Bin("mkupdate") + "' " + arguments + " >/dev/null 2>'" + errors + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(errors)};
}

}  // namespace

TEST(Mkupdate, RefusesTheLoadedLibraryAndWarnsAboutNamesThatCannotWorkHere) {
    TempDir t;
    std::string f = t.Write("f", "x");
    std::string out = t.File("out.upd");
    const std::string noUpdater = "no _updater";
    struct Case {
        const char* name;
        std::vector<std::string> names;
        int exitCode;
        // An exit code of 2 refuses the package and writes no file. A package accepted with
        // warnings must say "warning", and a case with no expected warnings must leave standard
        // error empty.
        std::vector<std::string> warnings;  // each must appear in what it says
    } cases[] = {
        {"the library the updater has loaded", {"_updater", "cps.kyl"}, 2, {"cps.kyl", "_cps.kyl"}},
        {"the same in capitals", {"_updater", "CPS.KYL"}, 2, {"CPS.KYL", "_cps.kyl"}},
        {"the updater itself", {"_updater", "updater"}, 0, {"updater", "_updater"}},
        {"a Windows program name", {"_updater", "tsbdj.exe"}, 0, {"tsbdj.exe", "tsbdj"}},
        {"a Windows library name", {"_updater", "lame_enc.DLL"}, 0, {"lame_enc.DLL"}},
        {"no new updater", {"tsbdj", "liblame_enc.so"}, 0, {noUpdater}},
        {"only a new library", {"_cps.kyl"}, 0, {noUpdater}},
        {"a new updater in capitals", {"tsbdj", "_UPDATER"}, 0, {}},
        {"a new updater and library", {"_updater", "_cps.kyl", "tsbdj", "help/index.html"}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = "'" + out + "'";
        // Each name is paired with the same one-byte file as a 'name=path' argument after the
        // output path.
        for (const std::string& name : c.names) arguments += " '" + name + "=" + f + "'";
        auto [exitCode, errors] = RunMkupdateWithErrors(t, arguments);
        EXPECT_EQ(exitCode, c.exitCode) << errors;
        // The package file must exist exactly when the exit code is 0, so a refused run leaves
        // nothing behind.
        EXPECT_EQ(std::filesystem::exists(out), c.exitCode == 0);
        for (const std::string& w : c.warnings) EXPECT_NE(errors.find(w), std::string::npos) << errors;
        if (c.warnings.empty()) {
            EXPECT_EQ(errors, "");
        } else if (c.exitCode == 0) {
            EXPECT_NE(errors.find("warning"), std::string::npos) << errors;
        }
        // The package is removed after each case so that the next case's existence check starts
        // clean.
        std::filesystem::remove(out);
    }
}

TEST(Mkupdate, RefusesAPackageTheUpdaterWouldRefuseAsTooLarge) {
    TempDir t;
    // A sparse file: nothing is read before the sizes are added up.
    std::string huge = t.File("huge");
    // truncate grows the empty file to kMaxUnpackedSize bytes without writing any data. The run
    // must exit with 1, name 256 MiB in its error and write no package.
    ASSERT_EQ(truncate(t.Write("huge", "").c_str(), off_t(upd::kMaxUnpackedSize)), 0);
    auto [exitCode, errors] = RunMkupdateWithErrors(t, "'" + t.File("out.upd") + "' '_updater=" + huge + "'");
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(errors.find("256 MiB"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(t.File("out.upd")));
}

TEST(Mkupdate, StoresEachFileUnderItsNameExactly) {
    TempDir t;
    std::string a = t.Write("a.bin", SampleBytes(300000, 9));
    std::string b = t.Write("with=sign.txt", "text\r\n");
    std::string empty = t.Write("empty", "");
    // The names contain a slash, non-ASCII characters and a space, one is a self-update name in
    // capitals, and one file is empty. The path of b contains '=', so only the first '=' in an
    // argument may split the name from the path.
    ASSERT_TRUE(Mkupdate(t.File("out.upd"), {"Help/ページ 1.html=" + a, "_CPS.KYL=" + b, "zero=" + empty}));

    std::string package = TempDir::Read(t.File("out.upd"));
    const auto* body = reinterpret_cast<const uint8_t*>(package.data());
    upd::PackageHeader h;
    ASSERT_TRUE(upd::ReadHeader(body, uint32_t(package.size()), &h));
    // The header takes the first 10 bytes, and packedSize must cover the rest of the package
    // exactly.
    EXPECT_EQ(h.packedSize + 10, package.size());
    EXPECT_EQ(h.fileCount, 3);
    std::unique_ptr<uint8_t[]> out(new uint8_t[h.unpackedSize]);
    Decompressor* d = NewXzDecompressor();
    ASSERT_TRUE(upd::UnpackStream(*d, body + 10, h.packedSize, out.get(), h.unpackedSize));
    d->Release();
    std::vector<upd::Entry> entries;
    ASSERT_TRUE(upd::WalkEntries(out.get(), h.unpackedSize, h.fileCount, &entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Help/ページ 1.html");
    EXPECT_EQ(entries[1].name, "_CPS.KYL");
    EXPECT_EQ(entries[2].name, "zero");
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(entries[0].data), entries[0].size) == TempDir::Read(a));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[1].data), entries[1].size), "text\r\n");
    EXPECT_EQ(entries[2].size, 0u);
    // Each entry costs a 4-byte length and a zero after its name, which gives 3 * 5, plus the
    // UTF-8 bytes of the three names and the data: 300000, 6 and 0.
    EXPECT_EQ(h.unpackedSize, 3 * 5 + std::string("Help/ページ 1.html_CPS.KYLzero").size() + 300000 + 6);
}

TEST(Mkupdate, RefusesWhatTheUpdaterWouldRefuse) {
    TempDir t;
    std::string f = t.Write("f", "x");
    std::string out = t.File("out.upd");
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"no files", "'" + out + "'", 2},
        {"no equals sign", "'" + out + "' '" + f + "'", 2},
        {"empty name", "'" + out + "' '=" + f + "'", 2},
        {"name climbing out", "'" + out + "' '../tsbdj=" + f + "'", 2},
        {"absolute name", "'" + out + "' '/tmp/tsbdj=" + f + "'", 2},
        {"missing file", "'" + out + "' 'tsbdj=" + t.File("missing") + "'", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunMkupdate(c.arguments), c.exitCode);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}
