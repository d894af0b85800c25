// The limit of the file system for an extraction: writes the files a manifest names, from
// memory, with the fewest calls a file needs (each folder made once; open, write in 256 KiB
// pieces, fchmod, close; no fsync). Prints the seconds the writing took.
//
//   vrh-tree-writer MANIFEST OUTPUT_FOLDER [THREADS [by-folder]]
//
// With THREADS above 1 the folders are made first, then that many threads take the files in
// the manifest's order, each the next one not yet taken. With "by-folder" each thread takes
// the next folder's files whole instead (runs of files of one folder in the manifest), so no
// two threads create files in one folder at once: they do not wait on its lock in the kernel.
//
// MANIFEST: one entry a line, "<octal mode> <size> <name>" (a name ending in "/" is a folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kPiece = 256 * 1024;

struct Entry {
  mode_t mode;
  unsigned long long size;
  std::string name;
};

bool ReadManifest(const char *path, std::vector<Entry> &entries) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Entry e{};
    char *end = nullptr;
    e.mode = static_cast<mode_t>(std::strtoul(line.c_str(), &end, 8));
    e.size = std::strtoull(end, &end, 10);
    if (*end != ' ') return false;
    e.name = end + 1;
    entries.push_back(std::move(e));
  }
  return !entries.empty();
}

// Makes every missing folder on the way to path (relative to the current folder), each once.
bool MakeParents(const std::string &path, std::unordered_set<std::string> &made) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (!made.insert(folder).second) continue;
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

bool WriteFile(const Entry &e, const char *piece) {
  int fd = open(e.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (unsigned long long left = e.size; ok && left > 0;) {
    size_t n = left < kPiece ? static_cast<size_t>(left) : kPiece;
    ssize_t w = write(fd, piece, n);
    ok = w == static_cast<ssize_t>(n);
    left -= n;
  }
  ok = ok && fchmod(fd, e.mode ? e.mode & 07777 : 0644) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  const bool byFolder = argc == 5 && std::strcmp(argv[4], "by-folder") == 0;
  if (argc < 3 || argc > 5 || (argc == 5 && !byFolder)) {
    std::fprintf(stderr, "usage: vrh-tree-writer MANIFEST OUTPUT_FOLDER [THREADS [by-folder]]\n");
    return 2;
  }
  const unsigned threads = argc >= 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1;
  std::vector<Entry> entries;
  if (threads < 1 || !ReadManifest(argv[1], entries) || chdir(argv[2]) != 0) {
    std::fprintf(stderr, "vrh-tree-writer: cannot read %s or enter %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<char> piece(kPiece);
  for (size_t i = 0; i < piece.size(); i++) piece[i] = static_cast<char>(i * 2654435761u >> 24);

  auto start = std::chrono::steady_clock::now();
  std::unordered_set<std::string> made;
  if (threads == 1) {
    for (const Entry& e : entries) {
      bool folder = !e.name.empty() && e.name.back() == '/';
      if (!MakeParents(e.name, made) || (!folder && !WriteFile(e, piece.data()))) {
        std::fprintf(stderr, "vrh-tree-writer: %s: %s\n", e.name.c_str(), std::strerror(errno));
        return 1;
      }
    }
  } else {
    for (const Entry& e : entries) {
      if (!MakeParents(e.name, made)) {
        std::fprintf(stderr, "vrh-tree-writer: %s: %s\n", e.name.c_str(), std::strerror(errno));
        return 1;
      }
    }
    // What a thread takes at once: one file, or (by folder) one run of files of one folder.
    std::vector<size_t> starts;
    for (size_t i = 0; i < entries.size(); i++) {
      if (!byFolder || i == 0 || FolderOf(entries[i].name) != FolderOf(entries[i - 1].name)) starts.push_back(i);
    }
    starts.push_back(entries.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (unsigned t = 0; t < threads; t++) {
      writers.emplace_back([&] {
        for (size_t run; !failed && (run = next.fetch_add(1)) + 1 < starts.size();) {
          for (size_t i = starts[run]; !failed && i < starts[run + 1]; i++) {
            const Entry& e = entries[i];
            if (!e.name.empty() && e.name.back() == '/') continue;
            if (!WriteFile(e, piece.data())) {
              std::fprintf(stderr, "vrh-tree-writer: %s: %s\n", e.name.c_str(), std::strerror(errno));
              failed = true;
            }
          }
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    if (failed) return 1;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds %.6f\n", took.count());
  return 0;
}
