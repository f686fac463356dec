// The plug-in checks that need no loading: build records (parsed, read from
// ELF files, and from damaged copies of one) and their comparison.
#include "public/loader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace zarvo {
namespace {

std::vector<char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch file removed at the end of the test.
class scratchFile {
 public:
  explicit scratchFile(const std::vector<char>& bytes) {
    char name[] = "/tmp/zarvo-loader-test-XXXXXX";
    int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    if (!bytes.empty()) {
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
  }
  ~scratchFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(BuildRecord, Parse) {
  auto r = parseBuildRecord("zarvo-build\ntoolchain=gcc 1.2\nnative-plugins=1\ntrim-paths=true\n");
  ASSERT_TRUE(r.ok()) << r.status.message();
  EXPECT_EQ(r.value.toolchain, "gcc 1.2");
  ASSERT_NE(r.value.setting("native-plugins"), nullptr);
  EXPECT_EQ(*r.value.setting("native-plugins"), "1");
  EXPECT_EQ(*r.value.setting("trim-paths"), "true");
  EXPECT_EQ(r.value.setting("other"), nullptr);
  // The first of several records counts.
  using namespace std::string_literals;
  auto two = parseBuildRecord("zarvo-build\ntoolchain=a\n\0zarvo-build\ntoolchain=b\n\0"s);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.value.toolchain, "a");
  EXPECT_TRUE(parseBuildRecord("zarvo-build\ntoolchain=x").ok());  // no final newline
  for (std::string_view bad : {"", "zarvo-build\n", "zarvo\ntoolchain=x\n", "zarvo-build\ntoolchain\n",
                               "toolchain=x\nzarvo-build\n"}) {
    auto b = parseBuildRecord(bad);
    EXPECT_FALSE(b.ok()) << bad;
    EXPECT_EQ(b.status.message(), "malformed build record");
  }
}

TEST(BuildRecord, OfThePluginAndOfTheProgram) {
  for (const char* path : {ZARVO_PLUGIN_FILE, "/proc/self/exe"}) {
    SCOPED_TRACE(path);
    auto r = readBuildInfo(path);
    ASSERT_TRUE(r.ok()) << r.status.message();
    EXPECT_EQ(r.value.toolchain, toolchainVersion());
    ASSERT_NE(r.value.setting(kSettingNative), nullptr);
    EXPECT_EQ(*r.value.setting(kSettingNative), "1");
    ASSERT_NE(r.value.setting(kSettingTrim), nullptr);
    EXPECT_EQ(*r.value.setting(kSettingTrim), "true");  // the build trims source paths
  }
  auto program = programBuildInfo();
  ASSERT_TRUE(program);
  EXPECT_EQ(program->toolchain, toolchainVersion());
  auto foreign = readBuildInfo(ZARVO_FOREIGN_FILE);
  ASSERT_TRUE(foreign.ok());
  EXPECT_EQ(foreign.value.toolchain, "gcc 0.0.1");
  auto untrimmed = readBuildInfo(ZARVO_UNTRIMMED_FILE);
  ASSERT_TRUE(untrimmed.ok());
  EXPECT_EQ(*untrimmed.value.setting(kSettingTrim), "false");
}

TEST(BuildRecord, FilesWithout) {
  EXPECT_EQ(readBuildInfo("/no-such-dir/zarvo.so").status.message(), "No such file or directory");
  EXPECT_EQ(readBuildInfo("/tmp").status.message(), "not a regular file");
  scratchFile empty({});
  EXPECT_EQ(readBuildInfo(empty.path()).status.message(), "not an ELF file");
  scratchFile text({'h', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(readBuildInfo(text.path()).status.message(), "not an ELF file");
  scratchFile magicOnly({0x7f, 'E', 'L', 'F'});
  EXPECT_EQ(readBuildInfo(magicOnly.path()).status.message(), "not an ELF file");
  // An ELF program of the system, built without a record.
  auto sh = readBuildInfo("/bin/sh");
  EXPECT_FALSE(sh.ok());
  EXPECT_EQ(sh.status.message(), "no build record");
}

// Damaged copies of a small module with a build record: every prefix length
// that cuts a part the reader needs, and random corruption of the header and
// section headers. The reader never reads outside the file (the sanitizer
// build checks that) and either finds the record intact or refuses. The number
// of copies is bounded, whatever the size of the module.
TEST(BuildRecord, DamagedFiles) {
  const std::vector<char> whole = fileBytes(ZARVO_EMPTY_FILE);
  ASSERT_GT(whole.size(), 1024u);
  auto check = [&](const std::vector<char>& bytes) {
    scratchFile f(bytes);
    auto r = readBuildInfo(f.path());
    if (r.ok()) {
      EXPECT_EQ(r.value.toolchain, toolchainVersion());
    } else {
      EXPECT_FALSE(r.status.message().empty());
    }
  };
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < 256; ++n) cuts.push_back(n);
  const std::size_t step = std::max<std::size_t>(4093, whole.size() / 128);
  for (std::size_t n = 256; n < whole.size(); n += step) cuts.push_back(n);
  for (std::size_t back = 1; back < 4096 && back < whole.size(); back *= 2) cuts.push_back(whole.size() - back);
  for (std::size_t n : cuts) {
    check(std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  scratchFile truncatedAtEnd(std::vector<char>(whole.begin(), whole.end() - 1));
  EXPECT_FALSE(readBuildInfo(truncatedAtEnd.path()).ok());  // the section headers stand at the end

  std::mt19937 rng(12345);
  std::uint64_t shoff = 0;
  std::memcpy(&shoff, whole.data() + 0x28, sizeof shoff);  // e_shoff of an ELF64 header
  ASSERT_LT(shoff, whole.size());
  for (int i = 0; i < 300; ++i) {
    std::vector<char> bytes = whole;
    for (int k = 0; k < 4; ++k) {
      std::size_t at = (i % 2 == 0) ? rng() % 64 : shoff + rng() % (whole.size() - shoff);
      bytes[at] = static_cast<char>(rng());
    }
    check(bytes);
  }
}

// Section headers that point beyond the end of the file are refused by name,
// before anything of that size is allocated or read.
TEST(BuildRecord, SectionsBeyondTheFile) {
  const std::vector<char> whole = fileBytes(ZARVO_EMPTY_FILE);
  ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr eh;
  std::memcpy(&eh, whole.data(), sizeof eh);
  ASSERT_EQ(eh.e_shentsize, sizeof(Elf64_Shdr));
  ASSERT_LE(eh.e_shoff + std::uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr), whole.size());
  auto header = [&](const std::vector<char>& bytes, std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  auto patched = [&](std::size_t i, auto change) {
    std::vector<char> bytes = whole;
    Elf64_Shdr sh = header(bytes, i);
    change(sh);
    std::memcpy(bytes.data() + eh.e_shoff + i * sizeof sh, &sh, sizeof sh);
    scratchFile f(bytes);
    return readBuildInfo(f.path()).status.message();
  };
  const Elf64_Shdr names = header(whole, eh.e_shstrndx);
  std::size_t record = 0;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(whole, i);
    if (std::string_view(whole.data() + names.sh_offset + sh.sh_name) == ".zarvo_build") record = i;
  }
  ASSERT_NE(record, 0u);
  const std::uint64_t size = whole.size();
  EXPECT_EQ(patched(eh.e_shstrndx, [](Elf64_Shdr& sh) { sh.sh_size = std::uint64_t{1} << 22; }),
            "section name table outside the file");
  EXPECT_EQ(patched(eh.e_shstrndx, [&](Elf64_Shdr& sh) { sh.sh_offset = size; }),
            "section name table outside the file");
  EXPECT_EQ(patched(eh.e_shstrndx, [](Elf64_Shdr& sh) { sh.sh_offset = ~std::uint64_t{0}; }),
            "section name table outside the file");
  EXPECT_EQ(patched(record, [](Elf64_Shdr& sh) { sh.sh_size = std::uint64_t{1} << 16; }),
            "build record outside the file");
  EXPECT_EQ(patched(record, [&](Elf64_Shdr& sh) { sh.sh_offset = size - 1; }), "build record outside the file");
  EXPECT_EQ(patched(record, [](Elf64_Shdr& sh) { sh.sh_size = (std::uint64_t{1} << 16) + 1; }),
            "bad build record section");
}

TEST(CompareBuilds, Checks) {
  auto info = [](std::string toolchain, std::map<std::string, std::string, std::less<>> settings) {
    BuildInfo b;
    b.toolchain = std::move(toolchain);
    b.settings = std::move(settings);
    return b;
  };
  const BuildInfo plugin = info("gcc 1", {{"native-plugins", "1"}, {"trim-paths", "true"}});
  const BuildInfo same = plugin;
  const BuildInfo noNative = info("gcc 1", {{"native-plugins", "0"}, {"trim-paths", "true"}});
  const BuildInfo untrimmed = info("gcc 1", {{"native-plugins", "1"}, {"trim-paths", "false"}});
  const BuildInfo unrecorded = info("gcc 1", {});
  struct Row {
    const BuildInfo& plug;
    const BuildInfo* program;
    const char* toolchain;
    const char* want;
  };
  const Row rows[] = {
      {plugin, &same, "gcc 1", ""},
      {plugin, nullptr, "gcc 1", ""},  // without the program's record only the toolchain counts
      {untrimmed, nullptr, "gcc 1", ""},
      {plugin, &same, "gcc 2",
       "zarvo: plug-in zarvo.so was built with gcc 1 but the program with gcc 2; build the program with gcc 1"},
      {plugin, &noNative, "gcc 2",  // the toolchain is checked first
       "zarvo: plug-in zarvo.so was built with gcc 1 but the program with gcc 2; build the program with gcc 1"},
      {plugin, &noNative, "gcc 1",
       "zarvo: cannot use plug-in zarvo.so: the program was built without support for loading native plug-ins; "
       "rebuild the program with that support and a native compiler"},
      {untrimmed, &noNative, "gcc 1",  // native support is checked before trimming
       "zarvo: cannot use plug-in zarvo.so: the program was built without support for loading native plug-ins; "
       "rebuild the program with that support and a native compiler"},
      {plugin, &untrimmed, "gcc 1",
       "zarvo: plug-in zarvo.so was built with trimmed source paths and the program without; build the program "
       "with trimmed source paths"},
      {untrimmed, &same, "gcc 1",
       "zarvo: the program was built with trimmed source paths and plug-in zarvo.so without"},
      // A program that records no native setting passes; no trim setting counts as off.
      {plugin, &unrecorded, "gcc 1",
       "zarvo: plug-in zarvo.so was built with trimmed source paths and the program without; build the program "
       "with trimmed source paths"},
      {unrecorded, &unrecorded, "gcc 1", ""},
      {untrimmed, &untrimmed, "gcc 1", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(compareBuilds("zarvo.so", row.plug, row.program, row.toolchain).message(), row.want);
}

TEST(CheckBuild, Files) {
  EXPECT_TRUE(checkBuild(ZARVO_PLUGIN_FILE).ok());
  const std::string foreign = ZARVO_FOREIGN_FILE;
  EXPECT_EQ(checkBuild(foreign).message(),
            "zarvo: plug-in loader_foreign_module.so was built with gcc 0.0.1 but the program with " +
                std::string(toolchainVersion()) + "; build the program with gcc 0.0.1");
  scratchFile text({'x'});
  EXPECT_EQ(checkBuild(text.path()).message(),
            "zarvo: " + text.path() + " is not a plug-in of the toolchain that built this program: not an ELF file");
  EXPECT_EQ(checkBuild("/bin/sh").message(),
            "zarvo: /bin/sh is not a plug-in of the toolchain that built this program: no build record");
}

}  // namespace
}  // namespace zarvo
