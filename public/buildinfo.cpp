// Reading build records from ELF files: section headers parsed by hand, every
// offset and size checked against the file's length before it is read.
#include "public/buildinfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace zarvo {
namespace {

// Finds a build record inside an ELF file without loading it. readBuildInfo opens the file, checks
// its kind, byte order and class, and picks the 32-bit or 64-bit form of readSections, which
// locates the section by name and passes its octets to parseBuildRecord. File contents are read
// through one fileReader over the open descriptor. A failure returns at once as a Result with its
// reason, which programBuildInfo drops.
constexpr std::uint64_t kMaxSections = 1u << 18;      // section headers read at most
constexpr std::uint64_t kMaxNames = 1u << 22;         // octets of section names read at most
constexpr std::uint64_t kMaxRecord = 1u << 16;        // octets of a build record read at most

Result<BuildInfo> fail(std::string reason) { return {BuildInfo(), Status::text(std::move(reason))}; }

class fileReader {
 public:
  explicit fileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const { return size_; }
  // Whether the n octets at off are all in the file.
  bool holds(std::uint64_t off, std::uint64_t n) const { return off <= size_ && n <= size_ - off; }
  // Reads n octets at off into out; false when they are not all in the file.
  bool read(std::uint64_t off, std::uint64_t n, void* out) const {
    if (!holds(off, n)) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      // pread may return fewer octets than asked, so the loop advances by what came. A result of 0
      // is end of file, possible if the file shrank after its size was taken, and must fail or the
      // loop would never end.
      ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(off));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      off += static_cast<std::uint64_t>(got);
      n -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

template <class Ehdr, class Shdr>
Result<BuildInfo> readSections(const fileReader& f) {
  Ehdr eh;
  if (!f.read(0, sizeof eh, &eh)) return fail("truncated ELF header");
  if (eh.e_shoff == 0) return fail("no section headers");
  // The headers are read below as an array of Shdr, so another entry size would misplace every
  // header after the first.
  if (eh.e_shentsize != sizeof(Shdr)) return fail("unexpected section header size");
  Shdr first;
  if (!f.read(eh.e_shoff, sizeof first, &first)) return fail("section headers outside the file");
  // ELF keeps large numbers in section header 0: e_shnum 0 puts the count in its sh_size, and
  // SHN_XINDEX puts the name table's index in its sh_link. That is why the first header is read
  // before the array.
  std::uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
  std::uint64_t strndx = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
  if (count == 0 || count > kMaxSections) return fail("bad number of sections");
  // Dividing avoids an overflow of count times the header size, and the subtraction cannot wrap
  // because the first header was read at e_shoff. With 64-octet headers, a file of 1000 octets and
  // e_shoff 872 leave 128, so at most 2 sections.
  if (count > (f.size() - eh.e_shoff) / sizeof(Shdr)) return fail("section headers outside the file");
  std::vector<Shdr> sh(static_cast<std::size_t>(count));
  if (!f.read(eh.e_shoff, count * sizeof(Shdr), sh.data())) return fail("section headers outside the file");
  if (strndx >= count) return fail("bad section name table index");
  const Shdr& names = sh[static_cast<std::size_t>(strndx)];
  if (names.sh_type == SHT_NOBITS || names.sh_size > kMaxNames) return fail("bad section name table");
  if (!f.holds(names.sh_offset, names.sh_size)) return fail("section name table outside the file");
  std::vector<char> strtab(static_cast<std::size_t>(names.sh_size));
  if (!f.read(names.sh_offset, names.sh_size, strtab.data())) return fail("section name table outside the file");
  for (const Shdr& s : sh) {
    if (s.sh_name >= strtab.size()) continue;
    const char* name = strtab.data() + s.sh_name;
    std::size_t maxLen = strtab.size() - s.sh_name;
    std::size_t len = strnlen(name, maxLen);
    // len equals maxLen when no NUL comes before the table's end; such a section is skipped, like
    // one whose name starts outside the table, and the search goes on.
    if (len == maxLen || std::string_view(name, len) != kBuildSection) continue;
    if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxRecord) return fail("bad build record section");
    if (!f.holds(s.sh_offset, s.sh_size)) return fail("build record outside the file");
    std::string text(static_cast<std::size_t>(s.sh_size), '\0');
    if (!f.read(s.sh_offset, s.sh_size, text.data())) return fail("build record outside the file");
    return parseBuildRecord(text);
  }
  return fail("no build record");
}

}  // namespace

std::string_view toolchainVersion() noexcept { return ZARVO_TOOLCHAIN; }

Result<BuildInfo> parseBuildRecord(std::string_view text) {
  // Several objects may each bring a copy; the first record counts.
  text = text.substr(0, text.find('\0'));
  BuildInfo info;
  bool magic = false, toolchain = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!magic) {
      if (line != kBuildMagic) break;
      magic = true;
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key a and value b=c. A line without one, an
    // empty line included, rejects the whole record.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("malformed build record");
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "toolchain") {
      info.toolchain = std::string(value);
      toolchain = true;
    } else {
      // emplace keeps the first value of a repeated key, whereas a repeated toolchain line
      // overwrites the earlier one.
      info.settings.emplace(std::string(key), std::string(value));
    }
  }
  if (!magic || !toolchain) return fail("malformed build record");
  return {std::move(info), Status()};
}

Result<BuildInfo> readBuildInfo(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer (for ever, with the
  // loader's mutex held); the kind is checked on the open descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closeOnExit{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  fileReader f(fd, static_cast<std::uint64_t>(st.st_size));
  unsigned char ident[EI_NIDENT];
  if (!f.read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr unsigned char host = ELFDATA2LSB;
#else
  constexpr unsigned char host = ELFDATA2MSB;
#endif
  // readSections copies header fields as they lie in the file and swaps no octets, so the file
  // must have the host's order.
  if (ident[EI_DATA] != host) return fail("an ELF file of another byte order");
  if (ident[EI_CLASS] == ELFCLASS64) return readSections<Elf64_Ehdr, Elf64_Shdr>(f);
  if (ident[EI_CLASS] == ELFCLASS32) return readSections<Elf32_Ehdr, Elf32_Shdr>(f);
  return fail("an ELF file of unknown class");
}

std::optional<BuildInfo> programBuildInfo() {
  auto r = readBuildInfo("/proc/self/exe");
  if (!r.ok()) return std::nullopt;
  return std::move(r.value);
}

}  // namespace zarvo
