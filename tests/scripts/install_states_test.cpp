// The install logic of scripts/engine and scripts/dev in each state a machine can be in, run
// against stand-ins for dpkg-query, apt-cache, apt-get and dpkg-deb (tests/scripts/standins)
// that record their calls and answer as the state says. The scripts run from a copy of the
// tree's scripts, with a PATH that holds only the stand-ins and the few real tools a shell
// script needs: nothing of the machine is read or changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::file_text;
using testing::TestDirectory;

// What the stand-ins answer: the machine's packages, its apt sources and what fails.
struct Machine {
    std::string installed{};                          // libunicorn-dev installed, "" none
    std::string candidate{};                          // apt's candidate, "" none
    std::string mirror = "http://mirror.test/debian"; // "" no Debian mirror in the sources
    std::string trixie_version = "2.1.1-1";           // what Debian 13 offers
    std::string fail{};                               // update, download, unpack or install
    bool root = true;
    bool sudo = false;
    bool others_installed = true; // every other package the build needs
    bool cache = false;           // build/engine already holds an unpacked 2.1.1
};

// The full path of a real tool, found on the test's own PATH.
std::string real_tool(const std::string &name) {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A copy of the scripts with a PATH of its own, on a machine as `Machine` describes.
class Sandbox {
  public:
    Sandbox(const fs::path &dir, const Machine &machine) : tree_(dir / "tree"), machine_(machine) {
        fs::create_directories(tree_ / "scripts");
        for (const char *script : {"engine", "dev", "common.sh"})
            fs::copy_file(fs::path(VORN_SOURCE_DIR) / "scripts" / script,
                          tree_ / "scripts" / script);
        for (const char *script : {"engine", "dev"})
            fs::permissions(tree_ / "scripts" / script, fs::perms::owner_all,
                            fs::perm_options::add);
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        for (const char *tool : {"bash", "env", "sed", "awk", "grep", "cat", "rm", "mkdir", "mv",
                                 "dirname", "basename", "tail", "head", "dpkg", "ls", "touch"}) {
            const std::string real = real_tool(tool);
            EXPECT_FALSE(real.empty()) << tool;
            fs::create_symlink(real, bin / tool);
        }
        const fs::path standins = fs::path(VORN_SOURCE_DIR) / "tests/scripts/standins";
        for (const char *standin :
             {"common.sh", "dpkg-query", "apt-cache", "apt-get", "dpkg-deb", "id"})
            fs::create_symlink(standins / standin, bin / standin);
        if (machine.sudo)
            fs::create_symlink(standins / "sudo", bin / "sudo");
        if (machine.cache) {
            fs::create_directories(cache() / "root/usr");
            std::ofstream(cache() / "root/.version") << "2.1.1-1\n";
        }
        path_ = bin.string();
        log_ = dir / "calls.txt";
        std::ofstream{log_};
    }

    fs::path cache() const { return tree_ / "build/engine"; }
    const fs::path &tree() const { return tree_; }

    // Runs scripts/SCRIPT ARGS with nothing of the test's environment but what is set here.
    CommandResult run(const std::string &script, const std::string &args = "") const {
        const std::string env =
            "env -i PATH='" + path_ + "' HOME='" + tree_.string() + "' STANDIN_LOG='" +
            log_.string() + "' STANDIN_INSTALLED='" + machine_.installed + "' STANDIN_CANDIDATE='" +
            machine_.candidate + "' STANDIN_MIRROR='" + machine_.mirror +
            "' STANDIN_TRIXIE_VERSION='" + machine_.trixie_version + "' STANDIN_FAIL='" +
            machine_.fail + "' STANDIN_UID=" + (machine_.root ? "0" : "1000") +
            " STANDIN_OTHERS_INSTALLED=" + (machine_.others_installed ? "1" : "0");
        return testing::run_in(tree_.parent_path(),
                               env + " '" + (tree_ / "scripts" / script).string() + "' " + args);
    }

    // The stand-ins' calls, one a line: "apt-get -o ... update -q".
    std::vector<std::string> calls() const { return lines_of(file_text(log_)); }

  private:
    fs::path tree_;
    Machine machine_;
    std::string path_;
    fs::path log_;
};

bool has_call(const std::vector<std::string> &calls, const std::string &part) {
    for (const std::string &call : calls)
        if (call.find(part) != std::string::npos)
            return true;
    return false;
}

// What a script said on stderr: one line for each entry of `said`, holding its words (a
// progress line, then the one line of a failure, say).
using Said = std::vector<std::vector<std::string>>;
void expect_said(const std::string &err, const Said &said) {
    const std::vector<std::string> lines = lines_of(err);
    ASSERT_EQ(lines.size(), said.size()) << err;
    for (size_t i = 0; i < said.size(); ++i)
        for (const std::string &word : said[i])
            EXPECT_NE(lines[i].find(word), std::string::npos) << "'" << word << "' in " << lines[i];
}

// apt-get's update and download read and write only the private configuration under
// build/engine, never the machine's sources, lists or archives.
void expect_private_apt(const Sandbox &box) {
    const std::string apt = (box.cache() / "apt").string();
    for (const std::string &call : box.calls()) {
        if (!call.starts_with("apt-get") || call.find(" indextargets") != std::string::npos ||
            call.find(" install ") != std::string::npos)
            continue;
        SCOPED_TRACE(call);
        for (const std::string &option : std::vector<std::string>{
                 "Dir::Etc::SourceList=" + apt + "/sources.list", "Dir::Etc::SourceParts=" + apt,
                 "Dir::State::Lists=" + apt + "/lists", "Dir::Cache=" + apt,
                 "Dir::Etc::Preferences=/dev/null"})
            EXPECT_NE(call.find(option), std::string::npos) << option;
    }
}

struct EngineCase {
    const char *state;
    Machine machine;
    int status;
    enum { kSystem, kCache, kNone } prefix;
    Said said;
    std::vector<std::string> calls; // stand-in calls made, by a part of each
    std::vector<std::string> no_calls;
};

TEST(InstallStatesTest, TheEngineStepInEachStateOfTheMachine) {
    const std::string old = "2.0.1.post1-1+b1", fresh = "2.1.1-1";
    const std::vector<std::string> fetching = {"downloading", "libunicorn-dev", "trixie"};
    // clang-format off
    const EngineCase cases[] = {
        {"nothing installed, 2.0.1 the candidate", {.candidate = old},
         0, EngineCase::kCache, {fetching},
         {"apt-get", " update", " download", "libunicorn-dev/trixie", "dpkg-deb -x"}, {" install "}},
        {"2.0.1 installed and the candidate", {.installed = old, .candidate = old},
         0, EngineCase::kCache, {fetching}, {" update", " download"}, {" install "}},
        {"2.1 installed", {.installed = fresh, .candidate = fresh},
         0, EngineCase::kSystem, {}, {"dpkg-query"}, {"apt-get", "dpkg-deb"}},
        {"2.1 the candidate, as root", {.candidate = fresh},
         0, EngineCase::kSystem, {{"installing libunicorn-dev 2.1.1-1"}},
         {"apt-get install -y -q libunicorn-dev"}, {" update", " download", "sudo"}},
        {"2.1 the candidate, through sudo", {.candidate = fresh, .root = false, .sudo = true},
         0, EngineCase::kSystem, {{"installing"}}, {"sudo env", "apt-get install"}, {" update"}},
        {"2.1 the candidate, neither root nor sudo", {.candidate = fresh, .root = false},
         1, EngineCase::kNone, {{"root", "sudo", "apt-get install libunicorn-dev"}}, {}, {"apt-get"}},
        {"2.1 the candidate, its install fails", {.candidate = fresh, .fail = "install"},
         1, EngineCase::kNone,
         {{"installing"}, {"apt-get install libunicorn-dev failed", "Unable to locate"}},
         {"apt-get install"}, {}},
        {"the unpacked cache already there", {.candidate = old, .cache = true},
         0, EngineCase::kCache, {}, {"apt-cache policy"}, {"apt-get", "dpkg-deb"}},
        {"the download fails", {.candidate = old, .fail = "download"},
         1, EngineCase::kNone,
         {fetching, {"could not download", "Unable to locate package", "download.log"}},
         {" download"}, {"dpkg-deb -x", " install "}},
        {"the package lists cannot be read (offline)", {.candidate = old, .fail = "update"},
         1, EngineCase::kNone,
         {fetching, {"could not read Debian trixie's package lists", "Temporary failure resolving"}},
         {" update"}, {" download", "dpkg-deb"}},
        {"no Debian mirror in the sources", {.candidate = old, .mirror = ""},
         1, EngineCase::kNone, {{"no Debian mirror"}}, {"indextargets"},
         {" update", " download", " install "}},
        {"the disk fills while unpacking", {.candidate = old, .fail = "unpack"},
         1, EngineCase::kNone, {fetching, {"could not unpack", "No space left on device"}},
         {"dpkg-deb -x"}, {}},
        {"Debian 13 offers an older engine", {.candidate = old, .trixie_version = "2.0.9-1"},
         1, EngineCase::kNone, {fetching, {"2.0.9-1", "older than 2.1"}},
         {" download"}, {"dpkg-deb -x"}},
    };
    // clang-format on
    for (const EngineCase &c : cases) {
        SCOPED_TRACE(c.state);
        TestDirectory dir("vorn-install-states");
        const Sandbox box(dir.path(), c.machine);
        const CommandResult r = box.run("engine");
        EXPECT_EQ(r.status, c.status) << r.err;
        switch (c.prefix) {
        case EngineCase::kSystem:
            EXPECT_EQ(r.out, "\n");
            break;
        case EngineCase::kCache:
            EXPECT_EQ(r.out, (box.cache() / "root/usr").string() + "\n");
            break;
        case EngineCase::kNone:
            EXPECT_EQ(r.out, "");
            break;
        }
        expect_said(r.err, c.said);
        const std::vector<std::string> calls = box.calls();
        for (const std::string &part : c.calls)
            EXPECT_TRUE(has_call(calls, part)) << "a call with '" << part << "'";
        for (const std::string &part : c.no_calls)
            EXPECT_FALSE(has_call(calls, part)) << "no call with '" << part << "'";
        expect_private_apt(box);
        // A failed fetch leaves no engine the next run would take for a good one.
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(box.cache() / "root/.version"));
        }
        if (c.prefix == EngineCase::kCache) {
            EXPECT_EQ(file_text(box.cache() / "root/.version"), fresh + "\n");
        }
    }
}

TEST(InstallStatesTest, HelpInstallsAndBuildsNothing) {
    struct Case {
        const char *script, *args;
        std::string shown;
    };
    const Case cases[] = {
        {"engine", "--help", "prints the prefix"},
        {"dev", "--help", "scripts/dev run"},
        {"dev", "run --help", "vorn is not built yet"},
        {"dev", "test -R x --help", "ctest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.args);
        TestDirectory dir("vorn-install-states");
        const Sandbox box(dir.path(), {.others_installed = false});
        const CommandResult r = box.run(c.script, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(box.calls().empty()) << box.calls().front();
        EXPECT_FALSE(fs::exists(box.tree() / "build"));
    }
}

TEST(InstallStatesTest, TheDevScriptStopsInOneLineBeforeItBuilds) {
    struct Case {
        const char *state;
        Machine machine;
        std::vector<std::string> first_line; // of stderr, by its words
        bool one_line;                       // or the line and the end of the stage's log
        std::vector<std::string> no_calls;
    };
    // clang-format off
    const Case cases[] = {
        {"packages missing, neither root nor sudo", {.root = false, .others_installed = false},
         {"missing packages", "gtkwave", "root", "sudo"}, true, {"apt-get"}},
        {"packages missing, their lists cannot be read",
         {.fail = "update", .others_installed = false},
         {"installing", "failed", "Failed to fetch", "Temporary failure resolving"}, false, {}},
        {"the engine cannot be had", {.candidate = "2.0.1.post1-1+b1", .mirror = ""},
         {"engine:", "no Debian mirror"}, true, {"apt-get update", "apt-get -o"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        TestDirectory dir("vorn-install-states");
        const Sandbox box(dir.path(), c.machine);
        const CommandResult r = box.run("dev", "test");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find("configuring"), std::string::npos) << r.out;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        if (c.one_line) {
            EXPECT_EQ(lines.size(), 1u) << r.err;
        }
        for (const std::string &word : c.first_line)
            EXPECT_NE(lines.front().find(word), std::string::npos)
                << "'" << word << "' in " << lines.front();
        for (const std::string &part : c.no_calls)
            EXPECT_FALSE(has_call(box.calls(), part)) << "no call with '" << part << "'";
    }
}

} // namespace
} // namespace vorn
