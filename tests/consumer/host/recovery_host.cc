// Lists a folder through the modern interface: what the README shows.
#include <tabrix/recovery.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto folder = tabrix::Folder::Open(argv[1]);
  if (!folder.ok()) {
    std::fprintf(stderr, "%s\n", folder.status().words().c_str());
    return 1;
  }
  std::printf("%s folder, %zu messages\n", tabrix::KindName(folder->kind()), folder->size());
  for (const tabrix::Message& m : *folder) {
    std::printf("%zu: %s, %llu bytes in %zu segments\n", m.index(), tabrix::KindName(m.kind()),
                static_cast<unsigned long long>(m.size()), m.segments().size());
    for (const tabrix::Damage& d : m.damage()) {
      std::printf("  %s at %llu, %llu bytes (%s)\n", tabrix::CauseName(d.cause),
                  static_cast<unsigned long long>(d.position),
                  static_cast<unsigned long long>(d.length), d.known ? "known" : "inferred");
    }
    auto bytes = m.Data();  // the whole message, as the library reads it
    if (!bytes.ok()) return 1;
  }
  return 0;
}
